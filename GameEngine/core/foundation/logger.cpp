/*
 * Keeps log entries in memory and writes them as stamped lines to a file, to the debug output and,
 * while capturing, to a history string. The log functions format straight into the text store,
 * commit_entry records the entry, and flush writes the entries not yet written. Entries sit in
 * fixed blocks and texts in chunks, so neither moves when more are added. The channel is stored
 * with the entry, but the lines all go to the general channel's file. Adding, flushing, clearing
 * and closing hold one recursive lock, as these calls nest.
 */
#include "core/foundation/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/foundation/file_path.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/log_format.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "platform/system/environment.h"
#include "platform/system/file.h"

namespace {

// Indexed by severity; the labels have equal lengths, so the texts after them line up.
const char* const kSeverityLabels[] = {" SysError |", " Error    |", " Warning  |", " Info     |"};
const char* const kInvalidMessage = "INVALID MESSAGE (EXCEPTION)";

const char* severity_label(LogSeverity severity) {
    // A severity outside 0..3 gets the last label.
    return severity >= 0 && severity <= 3 ? kSeverityLabels[severity] : kSeverityLabels[3];
}

void add_formatted(LogChannel channel, LogSeverity severity, const char* format, va_list args) {
    if (Logger* logger = Logger::instance()) logger->add_formatted(channel, severity, format, args);
}

bool same_second(const platform::LocalTime& a, const platform::LocalTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

}  // namespace

Logger::Logger() {
    std::memset(format_buffer_, 0, sizeof(format_buffer_));
    std::memset(line_buffer_, 0, sizeof(line_buffer_));
}

Logger::~Logger() {
    // Order matters: clear still writes the waiting entries when the log is enabled, while
    // close_files frees the entries without writing them.
    clear();
    close_files();
    // Only the installed logger takes itself out, so the end of another one leaves the
    // installation alone.
    if (instance() == this) set_instance(nullptr);
}

int32_t Logger::entry_count() const {
    platform::RecursiveLockScope held(lock_);
    return entry_count_;
}

// An index out of range gives a shared blank entry. The reference is used after the lock is let
// go; it holds because blocks do not move, but only until the entries are cleared.
const LogEntry& Logger::entry(int32_t index) const {
    static const LogEntry kNoEntry{};
    // A new block moves the block pointers while an entry is added.
    platform::RecursiveLockScope held(lock_);
    return index >= 0 && index < entry_count_ ? stored_entry(index) : kNoEntry;
}

void Logger::add_entry(LogChannel channel, LogSeverity severity, const char* text) {
    platform::RecursiveLockScope held(lock_);
    size_t length = text ? std::strlen(text) : 0;
    // An empty text, or one that finds no memory, still makes an entry, only without text.
    char* copy = length > 0 ? text_room(length + 1) : nullptr;
    if (copy) std::memcpy(copy, text, length);
    commit_entry(channel, severity, copy, copy ? length : 0);
}

void Logger::add_formatted(LogChannel channel, LogSeverity severity, const char* format, va_list args) {
    platform::RecursiveLockScope held(lock_);
    if (!format) return commit_entry(channel, severity, nullptr, 0);
    // Up to kBufferSize bytes may be written here. In the current chunk commit_entry claims only
    // what the text used, so the next text follows right behind it.
    char* target = text_space();
    target[0] = '\0';
    int written = format_log_text(target, kBufferSize, format, args);
    size_t length = static_cast<size_t>(written);
    // On a failed format whatever was written is kept; the last byte is set first so that strlen
    // is sure to find an end.
    if (written < 0) {
        target[kBufferSize - 1] = '\0';
        length = std::strlen(target);
    } else if (length > static_cast<size_t>(kBufferSize - 1)) {
        // The result counts the uncut text, so it is brought down to what the buffer holds.
        length = static_cast<size_t>(kBufferSize - 1);
    }
    commit_text(channel, severity, target, length);
}

char* Logger::text_space() {
    // Without room in the store the text goes through the format buffer.
    char* text = text_room(kBufferSize);
    return text ? text : format_buffer_;
}

void Logger::commit_text(LogChannel channel, LogSeverity severity, char* text, size_t length) {
    if (text != format_buffer_) return commit_entry(channel, severity, length > 0 ? text : nullptr, length);
    // The format buffer is used again by later texts, so this one has to be copied. add_entry asks
    // for the text's own size only, which may still fit where kBufferSize bytes did not.
    add_entry(channel, severity, format_buffer_);
}

// Offers room without claiming it: until commit_entry moves text_end_, another call may give the
// same place. Null when there is no memory.
char* Logger::text_room(size_t bytes) {
    if (text_end_ && static_cast<size_t>(text_limit_ - text_end_) >= bytes) return text_end_;
    // A text longer than a chunk gets a block of its own; the current chunk stays current.
    const bool own_block = bytes > kTextChunkSize;
    const size_t size = own_block ? bytes : kTextChunkSize;
    char* chunk = static_cast<char*>(std::malloc(size));
    if (!chunk) return nullptr;
    // reset_texts frees what this list holds, so a chunk that cannot be listed is not used.
    if (!text_chunks_.append(chunk)) {
        std::free(chunk);
        return nullptr;
    }
    if (!own_block) {
        text_end_ = chunk;
        text_limit_ = chunk + size;
    }
    return chunk;
}

void Logger::commit_entry(LogChannel channel, LogSeverity severity, char* text, size_t length) {
    const int32_t block = entry_count_ >> kEntryBlockShift;
    // True only when the next entry falls past the last block. After clear the count is 0 and the
    // first block is still there, so it is filled again without an allocation.
    if (block == entry_blocks_.count()) {
        LogEntry* entries = static_cast<LogEntry*>(std::calloc(kEntryBlockSize, sizeof(LogEntry)));
        // Leaves before the count moves, so that each counted entry has its storage.
        if (!entries) return;
        if (!entry_blocks_.append(entries)) return std::free(entries);
    }
    LogEntry& entry = stored_entry(entry_count_++);
    entry.channel = channel;
    entry.severity = severity;
    entry.text = nullptr;
    entry.text_capacity = 0;
    if (text && length > 0) {
        // The text's room must hold length + 1 bytes.
        text[length] = '\0';
        entry.text = text;
        entry.text_capacity = static_cast<uint32_t>(length + 1);
        // Claims the bytes only for a text at the end of the current chunk; one in a block of its
        // own leaves the chunk as it was.
        if (text == text_end_) text_end_ += length + 1;
    }
    entry.time = platform::local_time_coarse();
    // While the log is disabled entries pile up, and the first one added after it is enabled takes
    // them all out with it.
    if (enabled_ && !flushing_) flush();
}

void Logger::reset_entries(bool keep) {
    for (int32_t block = keep ? 1 : 0; block < entry_blocks_.count(); ++block)
        std::free(entry_blocks_[block]);
    if (keep && entry_blocks_.count() > 1) entry_blocks_.resize_exact(1);
    if (!keep) entry_blocks_.free();
    entry_count_ = 0;
    // The texts go together with the entries, which point into them.
    reset_texts(keep);
}

void Logger::reset_texts(bool keep_first) {
    // The current chunk is always a whole one: texts larger than a chunk never become current.
    char* kept = keep_first && text_limit_ ? text_limit_ - kTextChunkSize : nullptr;
    for (char* chunk : text_chunks_) {
        if (chunk != kept) std::free(chunk);
    }
    text_chunks_.remove_first(text_chunks_.count());
    if (kept && text_chunks_.append(kept)) {
        // text_limit_ needs no change, as it still marks the end of this same chunk.
        text_end_ = kept;
        return;
    }
    // Reached with null, which free accepts, or with a chunk that could not be listed again.
    std::free(kept);
    text_chunks_.free();
    text_end_ = nullptr;
    text_limit_ = nullptr;
}

// The returned text is the logger's own buffer and is overwritten when a time in another second
// comes.
const char* Logger::stamp_for(const platform::LocalTime& time) {
    if (stamp_made_ && same_second(time, stamp_time_)) return stamp_;
    int written = std::snprintf(stamp_, sizeof(stamp_), "%04i-%02i-%02i %02i-%02i-%02i", time.year,
                                time.month, time.day, time.hour, time.minute, time.second);
    stamp_length_ = written < 0 ? 0 : static_cast<size_t>(written);
    stamp_time_ = time;
    stamp_made_ = true;
    return stamp_;
}

void Logger::flush() {
    platform::RecursiveLockScope held(lock_);
    // Opening the file may log; the entry it adds is written by this same loop.
    if (!enabled_ || flushing_) return;
    flushing_ = true;
    for (int32_t i = written_index_[kLogGeneral]; i < entry_count_; ++i) {
        const LogEntry& entry = stored_entry(i);
        // An entry without text had a null or empty message, or found no memory for it.
        write_line(entry.time, entry.severity, entry.text ? entry.text : kInvalidMessage);
    }
    // The indexes move together, though the loop above starts from the general one alone.
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) written_index_[channel] = entry_count_;
    flushing_ = false;
}

void Logger::write_line(const platform::LocalTime& time, LogSeverity severity, const char* text) {
    DataStream* file = open_channel_file(kLogGeneral);
    // "<stamp> <label> <text>\r\n", put together by hand: the stamp is reused within a second.
    const char* stamp = stamp_for(time);
    const char* label = severity_label(severity);
    const char* body = text_or_empty(text);
    size_t length = 0;
    bool cut = false;
    auto put = [&](const char* part, size_t size) {
        // One byte of the buffer is held back for the terminator.
        const size_t room = static_cast<size_t>(kBufferSize - 1) - length;
        if (size > room) {
            size = room;
            cut = true;
        }
        std::memcpy(line_buffer_ + length, part, size);
        length += size;
    };
    put(stamp, stamp_length_);
    put(" ", 1);
    put(label, std::strlen(label));
    put(" ", 1);
    put(body, std::strlen(body));
    put("\r\n", 2);
    if (cut) {
        // Cut to the buffer but keep the line end, so the next line starts on its own.
        line_buffer_[length - 2] = '\r';
        line_buffer_[length - 1] = '\n';
    }
    line_buffer_[length] = '\0';
    // Without a file the line still reaches the history and the debug output.
    if (file) file->write(line_buffer_, static_cast<int32_t>(length));
    if (capture_) {
        history_.append(line_buffer_, length);
        history_ += '\n';
    }
    platform::debug_output(line_buffer_);
}

// Opens the file at the first line that needs it. Only the general channel has one; the others
// give null.
DataStream* Logger::open_channel_file(LogChannel channel) {
    if (channel < 0 || channel >= kLogChannelCount) return nullptr;
    if (channel_file_[channel]) return channel_file_[channel];
    if (channel_failed_[channel] || channel != kLogGeneral) return nullptr;

    GamePaths* paths = GamePaths::instance();
    const char* path = paths ? paths->get(GamePaths::kLogFile) : "";
    // Not marked as failed, so a later line tries again once a path is there.
    if (!path || !*path) return nullptr;

    // Each opening starts an empty file, also one that follows close_files.
    if (platform::file_exists(path)) platform::delete_file(path);
    create_file_folders(path);
    std::unique_ptr<WinFileStream> stream = WinFileStream::open_write(path);
    if (!stream) {
        // Remembered so that the opening is not tried again for every line; close_files clears the
        // mark.
        channel_failed_[channel] = true;
        return nullptr;
    }
    stream_printf(*stream, "Source from [%s]\r\n\r\n\r\n", path);
    // The logger owns the stream from here until close_files deletes it.
    channel_file_[channel] = stream.release();
    return channel_file_[channel];
}

void Logger::clear() {
    platform::RecursiveLockScope held(lock_);
    // Must come before the reset, or entries not yet written would be lost.
    flush();
    // The storage stays for the entries to come.
    reset_entries(true);
    // Left at the old count, the indexes would make flush skip the new entries.
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) written_index_[channel] = 0;
}

void Logger::close_files() {
    platform::RecursiveLockScope held(lock_);
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) {
        delete channel_file_[channel];
        channel_file_[channel] = nullptr;
        channel_failed_[channel] = false;
    }
    reset_entries(false);
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) written_index_[channel] = 0;
}

// The bool functions return a constant false, so a caller can log and fail in one statement. An
// empty result makes the plain return of the void ones.
#define LOG_ENTRY_POINT(name, result_type, channel, severity, result) \
    result_type name(const char* format, ...) {                       \
        va_list args;                                                 \
        va_start(args, format);                                       \
        add_formatted(channel, severity, format, args);               \
        va_end(args);                                                 \
        return result;                                                \
    }

LOG_ENTRY_POINT(log_message, void, kLogGeneral, kSeverityInformation, )
LOG_ENTRY_POINT(log_warning, void, kLogGeneral, kSeverityWarning, )
LOG_ENTRY_POINT(log_system, void, kLogSystem, kSeverityInformation, )
LOG_ENTRY_POINT(log_system_error, bool, kLogSystem, kSeveritySystemError, false)
LOG_ENTRY_POINT(log_resource, void, kLogResource, kSeverityInformation, )
LOG_ENTRY_POINT(log_resource_error, bool, kLogResource, kSeveritySystemError, false)
LOG_ENTRY_POINT(log_script, bool, kLogScript, kSeverityInformation, false)
LOG_ENTRY_POINT(log_script_error, bool, kLogScript, kSeverityError, false)
LOG_ENTRY_POINT(log_quest, bool, kLogQuest, kSeverityInformation, false)
LOG_ENTRY_POINT(log_quest_error, bool, kLogQuest, kSeverityError, false)
LOG_ENTRY_POINT(log_dialog, bool, kLogDialog, kSeverityInformation, false)
LOG_ENTRY_POINT(log_dialog_error, bool, kLogDialog, kSeverityError, false)

#undef LOG_ENTRY_POINT

bool log_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_formatted(kLogError, kSeverityError, format, args);
    va_end(args);
    if (Logger* logger = Logger::instance()) logger->flush();
    return false;
}

// The text is stored as it is and not read as a format, so a '%' in it stays a '%'.
bool log_script_output(const char* text) {
    if (Logger* logger = Logger::instance()) logger->add_entry(kLogScriptOutput, kSeverityInformation, text);
    return false;
}

namespace ms {

void ms_assert(bool condition, const char* expression, const char* source_file, int line) {
    if (condition) return;
    // Gives, for example, "ms::ms_assert:a.cpp(line_12):x > 0 isn't correct", thrown as a
    // std::runtime_error for the caller to catch.
    std::string text = "ms::ms_assert:";
    text += source_file ? source_file : "null";
    text += "(line_" + std::to_string(line) + "):";
    text += expression ? expression : "null";
    text += " isn't correct";
    throw std::runtime_error(text);
}

}  // namespace ms
