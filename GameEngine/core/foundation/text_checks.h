#pragma once

// Small tests on texts and characters that several readers share.

// A text that is neither null nor empty.
inline bool has_text(const char* text) {
    return text && *text;
}

// A space or a tab.
inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The halves of a UTF-16 surrogate pair.
inline bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
