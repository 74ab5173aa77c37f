#pragma once

#include <string>

namespace platform {

// Tells the user about an error: always on standard error as "title: text",
// and in a box with an OK button when a display exists (waits for the user
// then). Works with or without video started.
void show_error_box(const std::string& title, const std::string& text);

}  // namespace platform
