#pragma once

#include <string>

namespace platform {

// Tells the user about an error: always on standard error as "title: text",
// and in a box with an OK button when a display exists. The box belongs to a
// child process, waited for until the user closes it; SIGTERM or SIGINT end
// the wait and the box. Works with or without video started.
void show_error_box(const std::string& title, const std::string& text);

// The button a question box was closed with.
enum class BoxAnswer { Abort, Retry, Ignore };

// Asks with the buttons Abort, Retry and Ignore; standard error gets
// "title: text" as above. Without a display (or a box that cannot be shown)
// the answer is Ignore.
BoxAnswer ask_abort_retry_ignore(const std::string& title, const std::string& text);

// Test mode: the function answers instead of a box; null shows boxes again.
// Returns the function it replaces.
using BoxAnswerSource = BoxAnswer (*)(const std::string& title, const std::string& text);
BoxAnswerSource set_box_answer_source(BoxAnswerSource source);

}  // namespace platform
