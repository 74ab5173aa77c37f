#pragma once

#include <string>

// The text with every run of decimal digits replaced by one "#", to compare
// texts whose figures vary from run to run (times, memory sizes).
std::string digits_as_hash(const std::string& text);

// True when the text is one or more lower-case hexadecimal digits.
bool is_lower_hex(const std::string& text);
