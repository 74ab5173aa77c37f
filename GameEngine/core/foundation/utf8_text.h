#pragma once

#include <string>

// UTF-8, the form texts take at the window layer's boundary (titles,
// clipboard), to and from UTF-16 and the engine's 8-bit texts.

// A lone surrogate becomes U+FFFD.
std::string utf8_from_wide(const std::u16string& text);

// Each malformed sequence (a stray continuation byte, a cut-off, overlong or
// surrogate form, a value above U+10FFFF) becomes one U+FFFD.
std::u16string wide_from_utf8(const std::string& text);

// Through UTF-16 with the code page's conversions; a character the code page
// lacks becomes "?".
std::string utf8_from_narrow(const std::string& text);
std::string narrow_from_utf8(const std::string& text);
