#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A configuration number: only digits, "-", "." and "," may appear, with at
// most one "," (read as ".") and one "."; anything else gives -12345. The
// number is read up to the first character that does not fit; "" gives 0.
float parse_float(const char* text);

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
