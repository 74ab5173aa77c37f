#include "core/foundation/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/foundation/file_path.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "platform/system/environment.h"
#include "platform/system/file.h"

namespace {

const char* const kSeverityLabels[] = {" SysError |", " Error    |", " Warning  |", " Info     |"};
const char* const kInvalidMessage = "INVALID MESSAGE (EXCEPTION)";

const char* severity_label(LogSeverity severity) {
    return severity >= 0 && severity <= 3 ? kSeverityLabels[severity] : kSeverityLabels[3];
}

void add_formatted(LogChannel channel, LogSeverity severity, const char* format, va_list args) {
    Logger* logger = Logger::instance();
    if (!logger) return;
    platform::RecursiveLockScope held(logger->lock());
    char* buffer = logger->format_buffer();
    // vsnprintf ends the text; clearing the whole buffer per entry is wasted time.
    buffer[0] = '\0';
    if (format) std::vsnprintf(buffer, Logger::kBufferSize, format, args);
    logger->add_entry(channel, severity, buffer);
}

}  // namespace

Logger::Logger() {
    std::memset(format_buffer_, 0, sizeof(format_buffer_));
    std::memset(line_buffer_, 0, sizeof(line_buffer_));
    entries_.reserve(1024);
}

Logger::~Logger() {
    clear();
    close_files();
    if (instance() == this) set_instance(nullptr);
}

const LogEntry& Logger::entry(int32_t index) const {
    static const LogEntry kNoEntry{};
    return index >= 0 && index < entries_.count() ? entries_[index] : kNoEntry;
}

void Logger::add_entry(LogChannel channel, LogSeverity severity, const char* text) {
    platform::RecursiveLockScope held(lock_);
    LogEntry entry{};
    entry.channel = channel;
    entry.severity = severity;
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0) {
        entry.text = static_cast<char*>(std::calloc(length + 1, 1));
        if (entry.text) {
            std::memcpy(entry.text, text, length);
            entry.text_capacity = static_cast<uint32_t>(length + 1);
        }
    }
    entry.time = platform::local_time();
    if (!entries_.append(entry)) {
        std::free(entry.text);
        return;
    }
    flush();
}

void Logger::flush() {
    platform::RecursiveLockScope held(lock_);
    // Opening the file may log; the entry it adds is written by this same loop.
    if (!enabled_ || flushing_) return;
    flushing_ = true;
    for (int32_t i = written_index_[kLogGeneral]; i < entries_.count(); ++i) {
        // A copy: writing may add entries and move the array.
        LogEntry entry = entries_[i];
        write_line(entry.time, entry.severity, entry.text ? entry.text : kInvalidMessage);
    }
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel)
        written_index_[channel] = entries_.count();
    flushing_ = false;
}

void Logger::write_line(const platform::LocalTime& time, LogSeverity severity, const char* text) {
    DataStream* file = open_channel_file(kLogGeneral);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04i-%02i-%02i %02i-%02i-%02i", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    int written = std::snprintf(line_buffer_, sizeof(line_buffer_), "%s %s %s\r\n", stamp,
                                severity_label(severity), text_or_empty(text));
    int length = written < 0 ? 0 : written;
    if (length >= kBufferSize) {
        // Cut to the buffer but keep the line end, so the next line starts on its own.
        length = kBufferSize - 1;
        line_buffer_[length - 2] = '\r';
        line_buffer_[length - 1] = '\n';
    }
    if (file) file->write(line_buffer_, length);
    if (capture_) {
        history_.append(line_buffer_, static_cast<size_t>(length));
        history_ += '\n';
    }
    platform::debug_output(line_buffer_);
}

DataStream* Logger::open_channel_file(LogChannel channel) {
    if (channel < 0 || channel >= kLogChannelCount) return nullptr;
    if (channel_file_[channel]) return channel_file_[channel];
    if (channel_failed_[channel] || channel != kLogGeneral) return nullptr;

    GamePaths* paths = GamePaths::instance();
    const char* path = paths ? paths->get(GamePaths::kLogFile) : "";
    if (!path || !*path) return nullptr;

    if (platform::file_exists(path)) platform::delete_file(path);
    create_file_folders(path);
    std::unique_ptr<WinFileStream> stream = WinFileStream::open_write(path);
    if (!stream) {
        channel_failed_[channel] = true;
        return nullptr;
    }
    stream_printf(*stream, "Source from [%s]\r\n\r\n\r\n", path);
    channel_file_[channel] = stream.release();
    return channel_file_[channel];
}

void Logger::clear() {
    flush();
    for (LogEntry& entry : entries_) std::free(entry.text);
    entries_.free();
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) written_index_[channel] = 0;
}

void Logger::close_files() {
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) {
        delete channel_file_[channel];
        channel_file_[channel] = nullptr;
        channel_failed_[channel] = false;
    }
    for (LogEntry& entry : entries_) std::free(entry.text);
    entries_.free();
    for (int32_t channel = 0; channel < kLogChannelCount; ++channel) written_index_[channel] = 0;
}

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

bool log_script_output(const char* text) {
    if (Logger* logger = Logger::instance()) logger->add_entry(kLogScriptOutput, kSeverityInformation, text);
    return false;
}

namespace ms {

void ms_assert(bool condition, const char* expression, const char* source_file, int line) {
    if (condition) return;
    std::string text = "ms::ms_assert:";
    text += source_file ? source_file : "null";
    text += "(line_" + std::to_string(line) + "):";
    text += expression ? expression : "null";
    text += " isn't correct";
    throw std::runtime_error(text);
}

}  // namespace ms
