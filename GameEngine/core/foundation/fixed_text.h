#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// A zero-terminated text in a fixed field of N bytes, at most N - 1 characters.
// Every assignment zeroes the whole field first and cuts longer texts.
template <size_t N>
class FixedText {
public:
    static constexpr size_t kCapacity = N;

    FixedText() { clear(); }
    FixedText(const char* text) { assign(text); }  // NOLINT: texts convert freely
    FixedText(const std::string& text) { assign(text.c_str()); }

    void clear() { std::memset(text_, 0, N); }

    void assign(const char* text) {
        clear();
        if (!text) return;
        size_t n = strnlen(text, N - 1);
        std::memcpy(text_, text, n);
    }
    void assign(const std::string& text) { assign(text.c_str()); }

    // printf-style; the text is cut to fit the field.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        vformat(format, args);
        va_end(args);
    }
    void vformat(const char* format, va_list args) {
        clear();
        if (format) std::vsnprintf(text_, N, format, args);
    }

    const char* c_str() const { return text_; }
    char* data() { return text_; }
    size_t length() const { return strnlen(text_, N); }
    bool empty() const { return text_[0] == '\0'; }
    std::string str() const { return std::string(text_, length()); }

    bool operator==(const char* other) const { return other && std::strcmp(text_, other) == 0; }
    bool operator!=(const char* other) const { return !(*this == other); }
    template <size_t M>
    bool operator==(const FixedText<M>& other) const {
        return std::strcmp(text_, other.c_str()) == 0;
    }
    template <size_t M>
    bool operator!=(const FixedText<M>& other) const {
        return !(*this == other);
    }

private:
    char text_[N];
};

using Name128 = FixedText<128>;
using Text512 = FixedText<512>;
using PathText = FixedText<1024>;
