#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// A zero-terminated text in a fixed field of N bytes, at most N - 1 characters.
// Every assignment zeroes the whole field first and cuts longer texts.
//
// The name rule of every store that keeps names in such fields: the store
// keeps what `kept` gives, and each lookup, test and delete cuts the name it
// is handed the same way (`holds`, `order`, or a key of this type), so a
// longer name always reaches what was stored under it.
template <size_t N>
class FixedText {
public:
    static constexpr size_t kCapacity = N;

    // What a field of this size keeps of the text: its first N - 1 characters
    // (empty for none).
    static std::string_view kept(std::string_view text) { return text.substr(0, N - 1); }
    static std::string_view kept(const char* text) {
        return text ? kept(std::string_view(text, strnlen(text, N - 1))) : std::string_view();
    }

    FixedText() { clear(); }
    FixedText(const char* text) { assign(text); }  // NOLINT: texts convert freely
    FixedText(const std::string& text) { assign(text.c_str()); }

    void clear() { std::memset(text_, 0, N); }

    void assign(const char* text) {
        clear();
        const std::string_view keep = kept(text);
        if (!keep.empty()) std::memcpy(text_, keep.data(), keep.size());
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
    std::string_view view() const { return std::string_view(text_, length()); }

    // Whether the field holds what it would keep of the text; false for none.
    bool holds(const char* text) const { return text && view() == kept(text); }
    // Byte order of the field against what it would keep of the text, for
    // stores sorted by name: below, at or above 0.
    int order(const char* text) const { return view().compare(kept(text)); }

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
