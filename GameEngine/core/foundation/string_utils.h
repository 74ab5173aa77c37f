#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A configuration number: only digits, "-", "." and "," may appear, with at
// most one "," (read as ".") and one "."; anything else gives -12345. The
// number is read up to the first character that does not fit; "" gives 0.
float parse_float(const char* text);
// Whether parse_float reads the text as a number, not as malformed.
bool is_config_number(const char* text);

// The text without leading and trailing spaces; a text of spaces only gives
// one space.
std::string trim_blanks(const char* text);

// The first position at or after the given one that holds no space, CR or
// LF; -1 when the text ends first.
int32_t skip_blanks(const char* text, int32_t position);

// Each byte as two upper-case hex digits, high nibble first.
std::string hex_encode(const uint8_t* bytes, size_t n);

// Reads n bytes from a text of exactly 2n hex digits; false for any other
// length. Only 0-9 and A-F are digits, any other character counts as 0.
bool hex_decode(const char* text, size_t n, uint8_t* out);

// Texts for people and files: ASCII case only, A-Z to a-z; every other byte
// stays as it is (the Windows-1251 folding is the code page's, code_page.h).
char lower_ascii(char c);
std::string to_lower_ascii(std::string text);
// Up to the terminating zero; null does nothing.
void lower_ascii_in_place(char* text);
void lower_ascii_in_place(std::string& text);

// Whether the text begins with the prefix, case counting; null reads as "".
bool starts_with(const char* text, const char* prefix);

// Equal, or ending with the suffix, but for ASCII case.
bool equal_ignoring_case(const std::string& a, const std::string& b);
bool ends_with_ignoring_case(const std::string& text, const char* suffix);

// The text, or "" for none.
inline const char* text_or_empty(const char* text) {
    return text ? text : "";
}
