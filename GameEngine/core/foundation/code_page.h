#pragma once

#include <string>

// Conversions between the engine's 8-bit texts (Windows-1251) and UTF-16.

// One UTF-16 unit per byte; the code page's one unassigned byte, 0x98, keeps
// its value as U+0098 so that every byte comes back unchanged.
std::u16string to_wide(const std::string& text);

// One byte per character; a character the code page lacks, including a
// surrogate pair or a lone surrogate, becomes "?".
std::string to_narrow(const std::u16string& text);

// The small letter of a capital of the code page: ASCII, the Cyrillic block
// 0xC0..0xDF and the capitals scattered through 0x80..0xBF; any other byte
// stays as it is.
char lower_1251(char c);
