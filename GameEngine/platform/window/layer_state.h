#pragma once

#include <cstdint>

// State shared among the window layer's own sources; nothing else includes
// this header.
namespace platform::layer_state {

// Values that tests injected (event_injection.h); false when none is set.
bool injected_cursor_position(int& x, int& y);
bool injected_client_size(int& width, int& height);
bool injected_desktop_size(int& width, int& height);

// Where the system's pointer stands in the window, asked of the display
// server itself (or the injected place): while relative mode takes raw
// motion, SDL's record of the pointer stands still and its global place is
// cached, so a pointer moved otherwise (a warp, another program) is seen by
// neither. False where the server cannot be asked (headless, not X11).
bool system_pointer(uint32_t window_id, int& x, int& y);

// A delivered mouse motion: while injection runs, it moves the reported cursor.
void note_cursor_motion(int x, int y);

// Tells the destroy hook (video.h) that the window goes.
void before_window_destroyed(uint32_t window_id);

// The window that injected window events name: the one created last.
void set_target_window(uint32_t window_id);
uint32_t target_window();

// Called when video stops.
void reset_injection();
void reset_cursor_show_count();
void reset_focus();

}  // namespace platform::layer_state
