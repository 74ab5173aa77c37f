#include "core/foundation/text_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

bool is_line_end(char c) {
    return c == kCR || c == kLF;
}

// Appends the lines of a text: a line ends at CR or LF, then one LF and one CR
// are skipped. Lines lose their leading and trailing spaces (a line of spaces
// keeps one); empty lines are dropped.
void split_lines(const std::string& text, std::vector<std::string>& lines) {
    std::string padded = text;
    padded += kCR;
    size_t at = 0;
    while (at < padded.size()) {
        size_t end = padded.find_first_of("\r\n", at);
        std::string line = padded.substr(at, end - at);
        at = end + 1;
        if (at < padded.size() && padded[at] == kLF) ++at;
        if (at < padded.size() && padded[at] == kCR) ++at;

        size_t first = 0;
        while (first + 1 < line.size() && line[first] == ' ') ++first;
        size_t last = line.size();
        while (last > first + 1 && line[last - 1] == ' ') --last;
        if (last > first) lines.push_back(line.substr(first, last - first));
    }
}

// Logs a reader's complaint with the source and the line it stopped on.
void report(DataStream& stream, const char* source_name, const char* format, const char* a, const char* b) {
    char message[1024];
    std::snprintf(message, sizeof(message), format, a, b);
    log_resource_error("[%s] line %i: %s", text_or_empty(source_name), stream.line_counter, message);
}

}  // namespace

void TextLines::read(DataStream& stream) {
    int32_t start = stream.tell();
    int32_t wanted = stream.remaining();
    if (wanted > kMaxText) wanted = kMaxText;
    if (wanted <= 0) return;

    std::string text(static_cast<size_t>(wanted), '\0');
    int32_t got = stream.read(&text[0], wanted);
    if (got <= 0) return;
    text.resize(static_cast<size_t>(got));

    // Several texts may follow each other in one stream, each ended by a NUL.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
        stream.set_position(start + static_cast<int32_t>(nul) + 1);
    }
    split_lines(text, lines_);
}

bool TextLines::read_file(const char* path) {
    if (!path || !*path) return false;
    FilePath file_path(path);
    std::unique_ptr<WinFileStream> stream = open_file_stream_for_entry(file_path);
    if (!stream) return false;
    read(*stream);
    platform::file_write_time(file_path.build(), file_time_);
    return true;
}

void TextLines::release() {
    lines_.clear();
    lines_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
}

int32_t read_text_line(DataStream& stream, char* buffer) {
    int32_t consumed = 0;
    int32_t stored = 0;
    char previous = 0;
    bool have_previous = false;
    bool previous_stored = false;
    // A line longer than the buffer is cut: the rest of it is read and dropped.
    const int32_t room = kTextLineBufferSize - 1;
    buffer[0] = '\0';

    for (;;) {
        char c = 0;
        int32_t got = stream.read(&c, 1);
        // A memory stream answers -1 at its end: once the line has bytes that
        // only means the data ended without a line end.
        if (got < 0 && consumed == 0) return got;
        if (got <= 0) {
            // A line end with no partner at the end of the data still ends the line.
            if (have_previous && is_line_end(previous) && previous_stored) --stored;
            break;
        }
        ++consumed;
        if (have_previous && is_line_end(previous)) {
            if (previous_stored) --stored;
            if (!is_line_end(c)) {
                stream.seek(-1, 1);
                --consumed;
            }
            break;
        }
        previous_stored = stored < room;
        if (previous_stored) buffer[stored++] = c;
        previous = c;
        have_previous = true;
    }
    buffer[stored] = '\0';
    ++stream.line_counter;
    return consumed;
}

int32_t readValidData(DataStream& stream, const char* key, const char* end_key, int32_t* consumed,
                      char* destination, int32_t destination_size, const char* source_name,
                      bool allow_empty_lines) {
    const int32_t start = stream.tell();
    const int32_t start_line = stream.line_counter;
    auto give_back = [&](int32_t result) {
        stream.set_position(start);
        stream.line_counter = start_line;
        return result;
    };
    if (!key) key = "";
    const bool has_end_key = end_key && *end_key;
    char line[kTextLineBufferSize];

    for (;;) {
        if (stream.tell() >= stream.size()) return give_back(-2);
        int32_t got = read_text_line(stream, line);
        if (got < 0) return give_back(got);
        // A stream that stops giving bytes before its size is at its end too.
        if (got == 0) return give_back(-2);

        if (line[0] == '\0') {
            if (allow_empty_lines) continue;
            report(stream, source_name, "readValidData: Unexpected empty line. Expected field [%s]", key, "");
            return give_back(-2);
        }
        const char* blank = std::strchr(line, ' ');
        if (!blank || blank == line) continue;

        std::string found(line, static_cast<size_t>(blank - line));
        if (found == key) {
            const char* value = blank;
            while (*value == ' ') ++value;
            if (destination && destination_size > 0) {
                std::memset(destination, 0, static_cast<size_t>(destination_size));
                size_t length = strnlen(value, static_cast<size_t>(destination_size - 1));
                std::memcpy(destination, value, length);
            }
            if (consumed) *consumed = stream.tell() - start;
            return 0;
        }
        if (has_end_key && found == end_key) return give_back(-4);
        report(stream, source_name, "readValidData: Expected [%s] field, but found [%s].", key,
               found.c_str());
        return give_back(-3);
    }
}

bool report_text_error(DataStream& text, const char* source_name, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    return log_resource_error("[%s] line %i: %s", source_name ? source_name : "", text.line_counter, message);
}
