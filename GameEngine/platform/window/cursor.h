#pragma once

namespace platform {

// Shows or hides the system pointer by a count: showing adds one, hiding
// takes one away, and the pointer is visible while the count is 0 or more.
// Returns the new count. The count starts at 0 and again when video stops.
int show_cursor(bool show);
int cursor_show_count();

}  // namespace platform
