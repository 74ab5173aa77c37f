#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/file.h"

class DataStream;

// A text split into trimmed, non-empty lines (resource rules, INI files, text data).
class TextLines {
public:
    static constexpr int32_t kMaxText = 1048576;

    // Takes at most 1 MB from the stream's position (up to a NUL byte, leaving
    // the stream just behind it) and appends its lines.
    void read(DataStream& stream);
    // Reads a whole file and keeps its last-write time; false when it cannot be opened.
    bool read_file(const char* path);
    void release();

    int32_t count() const { return static_cast<int32_t>(lines_.size()); }
    const std::string& line(int32_t index) const { return lines_[static_cast<size_t>(index)]; }
    const platform::FileTime& file_time() const { return file_time_; }

private:
    std::vector<std::string> lines_;
    std::string text_;
    platform::FileTime file_time_;
};

constexpr int32_t kTextLineBufferSize = 2048;

// Reads one line into a buffer of kTextLineBufferSize characters, without its
// line end; CR LF, LF CR, CR CR and LF LF each end a line, and a lone CR or LF
// ends one too. Longer lines are cut. Counts the line on the stream and returns
// the bytes taken from it, or the stream's error when nothing could be read.
int32_t read_text_line(DataStream& stream, char* buffer);

// Reads keyed lines ("key value") until the key, the end key or another key
// decides: 0 found, -2 end of data or unexpected empty line, -3 another key,
// -4 the end key; every negative result restores the position and line counter.
int32_t readValidData(DataStream& stream, const char* key, const char* end_key, int32_t* consumed,
                      char* destination, int32_t destination_size, const char* source_name,
                      bool allow_empty_lines);

// Logs "[source] line N: message" as a resource error, N the stream's line
// counter, the message cut to 1023 characters; false.
bool report_text_error(DataStream& text, const char* source_name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
