#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/log_format.h"
#include "core/foundation/singleton.h"
#include "platform/system/clock.h"
#include "platform/system/recursive_lock.h"

class DataStream;

enum LogChannel : int32_t {
    kLogGeneral = 0,
    kLogSystem = 1,
    kLogResource = 2,
    kLogError = 3,
    kLogScript = 4,
    kLogQuest = 5,
    kLogDialog = 6,
    kLogUnused = 7,
    kLogScriptOutput = 8,
};
constexpr int32_t kLogChannelCount = 9;

enum LogSeverity : int32_t {
    kSeveritySystemError = 0,
    kSeverityError = 1,
    kSeverityWarning = 2,
    kSeverityInformation = 3,
};

struct LogEntry {
    LogChannel channel;
    LogSeverity severity;
    uint32_t text_capacity;  // length + 1, 0 without text
    char* text;              // in the logger's text store; null when the text was empty
    platform::LocalTime time;
};

// The single engine log. Entries are kept for the whole run and, once
// enabled, written to the run's log file as they are added.
class Logger : public EngineSingleton<Logger> {
public:
    static constexpr int32_t kBufferSize = 16192;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void add_entry(LogChannel channel, LogSeverity severity, const char* text);
    // Expands the format straight into the entry's text, cut to kBufferSize - 1 characters.
    void add_formatted(LogChannel channel, LogSeverity severity, const char* format, va_list args);
    void flush();
    // For a fault report that may have interrupted a flush on this thread:
    // the next flush writes what is pending instead of leaving it to the
    // interrupted one, which will not come back.
    void forget_interrupted_flush() { flushing_ = false; }
    void write_line(const platform::LocalTime& time, LogSeverity severity, const char* text);
    DataStream* open_channel_file(LogChannel channel);
    void clear();
    void close_files();

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

    // Capture of written lines for the fatal report.
    bool capture() const { return capture_; }
    void set_capture(bool capture) { capture_ = capture; }
    const std::string& history() const { return history_; }
    void clear_history() { history_.clear(); }

    // Reading back by index, for the developer console. Both take the lock,
    // as other threads add entries; an entry read stays where it is.
    int32_t entry_count() const;
    // An index outside the list reads as an empty entry.
    const LogEntry& entry(int32_t index) const;

    // A format buffer for callers holding lock(); the entry points expand into the text store.
    char* format_buffer() { return format_buffer_; }
    // Room for a text of up to kBufferSize - 1 characters put together in
    // place, then added by commit_text(); hold lock() from one to the other.
    char* text_space();
    // Adds the entry of a text made at text_space(), length characters long.
    void commit_text(LogChannel channel, LogSeverity severity, char* text, size_t length);
    // Held around every entry added: the streaming and loading threads log too.
    platform::RecursiveLock& lock() const { return lock_; }

private:
    // Texts live in large chunks and entries in blocks that never move, so an
    // entry costs no allocation of its own.
    static constexpr size_t kTextChunkSize = 256 * 1024;
    static constexpr int32_t kEntryBlockShift = 10;
    static constexpr int32_t kEntryBlockSize = 1 << kEntryBlockShift;

    // Room for at least the given bytes at the store's end; null when memory runs out.
    char* text_room(size_t bytes);
    // Adds an entry whose text (length characters, ended) was made at text_room().
    void commit_entry(LogChannel channel, LogSeverity severity, char* text, size_t length);
    // Forgets every entry and text; with keep, the storage stays for the next ones.
    void reset_entries(bool keep);
    void reset_texts(bool keep_first);
    LogEntry& stored_entry(int32_t index) const {
        return entry_blocks_[index >> kEntryBlockShift][index & (kEntryBlockSize - 1)];
    }
    // The "YYYY-MM-DD hh-mm-ss" stamp of a time, made again only when the second changes.
    const char* stamp_for(const platform::LocalTime& time);

    bool enabled_ = false;
    char format_buffer_[kBufferSize];
    char line_buffer_[kBufferSize];
    int32_t written_index_[kLogChannelCount] = {};
    DataStream* channel_file_[kLogChannelCount] = {};
    bool channel_failed_[kLogChannelCount] = {};
    std::string history_;
    bool capture_ = false;
    bool flushing_ = false;
    DynamicArray<LogEntry*> entry_blocks_;
    int32_t entry_count_ = 0;
    DynamicArray<char*> text_chunks_;
    char* text_end_ = nullptr;  // the free part of the last chunk
    char* text_limit_ = nullptr;
    platform::LocalTime stamp_time_{};
    bool stamp_made_ = false;
    char stamp_[64] = {};
    size_t stamp_length_ = 0;
    mutable platform::RecursiveLock lock_;
};

// An entry whose text is put together in place, in the log's own store, and
// added when this ends: for lines logged often (see LogTextBuilder).
class LogEntryText {
public:
    LogEntryText(Logger& logger, LogChannel channel, LogSeverity severity)
        : logger_(logger),
          channel_(channel),
          severity_(severity),
          held_(logger.lock()),
          text_(logger.text_space(), Logger::kBufferSize) {}
    ~LogEntryText() { logger_.commit_text(channel_, severity_, text_.data(), text_.length()); }
    LogEntryText(const LogEntryText&) = delete;
    LogEntryText& operator=(const LogEntryText&) = delete;

    LogTextBuilder& text() { return text_; }

private:
    Logger& logger_;
    LogChannel channel_;
    LogSeverity severity_;
    platform::RecursiveLockScope held_;
    LogTextBuilder text_;
};

#define LOG_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))

// printf-style entry points, each bound to one channel and severity. Those
// returning bool always return false, so that a failing operation logs and
// returns in one statement.
void log_message(const char* format, ...) LOG_PRINTF_FORMAT;
void log_warning(const char* format, ...) LOG_PRINTF_FORMAT;
void log_system(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_system_error(const char* format, ...) LOG_PRINTF_FORMAT;
void log_resource(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_resource_error(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_error(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_script(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_script_error(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_quest(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_quest_error(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_dialog(const char* format, ...) LOG_PRINTF_FORMAT;
bool log_dialog_error(const char* format, ...) LOG_PRINTF_FORMAT;
// Adds the text as it is, without format expansion.
bool log_script_output(const char* text);

namespace ms {

// Throws std::runtime_error with "ms::ms_assert:<file>(line_<line>):<expression> isn't correct"
// when the condition is false.
void ms_assert(bool condition, const char* expression, const char* source_file, int line);

}  // namespace ms

#define MS_ASSERT(expression) ms::ms_assert((expression), #expression, __FILE__, __LINE__)
