#pragma once

#include <string>

namespace platform {

// The clipboard's text, UTF-8 at this boundary; conversion from and to the
// engine's 8-bit code page is the caller's. Text ends at its first zero byte.
// False when video does not run or the clipboard holds no text.
bool get_clipboard_text(std::string& text);
bool set_clipboard_text(const std::string& text);

}  // namespace platform
