#pragma once

namespace platform {

// Test mode. Events queued here come out of poll_event and wait_event, in
// order among the system's own events, exactly as if the system had sent
// them; window events name the window created last. Once any of these is
// used, the cursor position the window reports follows the injected mouse
// motion and the values set below, not the system's pointer. The inject_
// calls are false when video does not run. Safe to call from any thread.

enum class MouseButton { Left, Right, Middle };

bool inject_activation(bool active);
bool inject_minimise();
bool inject_restore();
// The window's close button.
bool inject_close_button();
// The session's end, as the system asks for it.
bool inject_quit();
bool inject_display_change();

// A motion to (x, y) in client coordinates, by (dx, dy).
bool inject_mouse_motion(int x, int y, int dx, int dy);
// The hand moves the mouse by (dx, dy), and the motion comes as the system
// reports it: in relative mode (cursor.h) all of it, the pointer standing
// where it is; otherwise the pointer moves by it but stops at the edges of
// the client area, and the motion is what the pointer made.
bool inject_mouse_move(int dx, int dy);
// Positive notches turn away from the user.
bool inject_mouse_wheel(int notches);
bool inject_mouse_button(MouseButton button, bool down);
// scan_code is the system's scan code, as key events carry it; `repeat`
// marks a press the system repeats while the key is held.
bool inject_key(int scan_code, bool down, bool repeat = false);
// The text a key press produced, UTF-8; false for an empty text or one longer
// than a TextInput event holds.
bool inject_text(const char* utf8);

// What the window layer reports instead of the system's values.
void set_injected_cursor_position(int x, int y);
void set_injected_client_size(int width, int height);
void set_injected_desktop_size(int width, int height);

// Back to the system's values.
void end_injection();

}  // namespace platform
