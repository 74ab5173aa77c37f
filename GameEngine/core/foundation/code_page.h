#pragma once

#include <string>

// Conversions between the engine's 8-bit texts (Windows-1251) and UTF-16.

// One UTF-16 unit per byte; the code page's one unassigned byte, 0x98, keeps
// its value as U+0098 so that every byte comes back unchanged.
std::u16string to_wide(const std::string& text);

// One byte per character; a character the code page lacks, including a
// surrogate pair or a lone surrogate, becomes "?".
std::string to_narrow(const std::u16string& text);
