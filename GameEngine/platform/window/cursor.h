#pragma once

namespace platform {

// Shows or hides the system pointer by a count: showing adds one, hiding
// takes one away, and the pointer is visible while the count is 0 or more.
// Returns the new count. The count starts at 0 and again when video stops.
int show_cursor(bool show);
int cursor_show_count();

// Relative mouse motion for the focused window: the pointer hidden and held
// in the window, and each motion reported as the mouse makes it, with no
// screen edge to stop it. Off, the pointer moves and shows as usual. The
// request is kept even where the driver has no such mode (headless), and
// is off again when video stops.
void set_relative_mouse(bool on);
bool relative_mouse();

}  // namespace platform
