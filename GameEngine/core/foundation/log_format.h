#pragma once

#include <cstdarg>
#include <cstddef>

// vsnprintf for log texts: the same output and result, faster on the
// conversions log lines use (%s %c %d %i %u %x %X %f, widths, "-" and "0",
// string and float precisions); any other format is handed to vsnprintf.
int format_log_text(char* out, size_t capacity, const char* format, va_list args);

// A log text put together piece by piece, each piece as its conversion would
// print it: for lines logged often enough that reading their format shows.
// Cut at the capacity as format_log_text cuts; the text stays terminated.
class LogTextBuilder {
public:
    LogTextBuilder(char* out, size_t capacity);
    LogTextBuilder(const LogTextBuilder&) = delete;
    LogTextBuilder& operator=(const LogTextBuilder&) = delete;

    // "%s".
    LogTextBuilder& text(const char* text, size_t size) {
        if (size <= static_cast<size_t>(limit_ - at_)) {
            __builtin_memcpy(at_, text, size);
            at_ += size;
            *at_ = '\0';
            return *this;
        }
        return cut(text, size);
    }
    LogTextBuilder& text(const char* text) { return this->text(text, __builtin_strlen(text)); }
    // "%<width>s".
    LogTextBuilder& right(const char* text, size_t width);
    // "%<width>.<precision>f", the precision kept to 0..40.
    LogTextBuilder& fixed(double value, size_t width, int precision);
    // "%lli".
    LogTextBuilder& integer(long long value);

    const char* c_str() const { return out_; }
    char* data() { return out_; }
    size_t length() const { return static_cast<size_t>(at_ - out_); }

private:
    LogTextBuilder& cut(const char* text, size_t size);

    char* out_;
    char* at_;
    char* limit_;
    char nowhere_[1];
};
