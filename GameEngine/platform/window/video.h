#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Starts the window layer's video. Without a display (neither DISPLAY nor
// WAYLAND_DISPLAY set), when SDL_VIDEODRIVER asks for "dummy", or when the
// display cannot be reached, the headless driver serves instead: windows,
// events, cursor and clipboard all work and nothing is shown. True when video
// runs, also when it already did.
bool start_video();

// Stops video; windows still open are gone with it.
void stop_video();

bool video_started();

// True when video runs on the headless driver.
bool video_headless();

// True when something can be shown to the user: video runs on a real driver,
// or, before video starts, a display is named and no headless run was asked.
bool has_display();

// Windows made from now on can carry an OpenGL context: the OpenGL backend
// asks for it before the game window is made, since a window cannot take a
// context it was not made for. The headless driver has no OpenGL and ignores it.
void set_opengl_windows(bool on);
bool opengl_windows();

// Called with a window's id just before the layer destroys it: an OpenGL
// context current on that window moves off it first, since GL calls without
// a current context cannot be dispatched. One hook; null for none.
using WindowDestroyHook = void (*)(uint32_t window_id);
void set_window_destroy_hook(WindowDestroyHook hook);

// The text of the last failure of this layer.
std::string window_error_text();

// The X connection breaking under a running game (the display's server ended)
// cannot be recovered from, and Xlib would end the process through exit(),
// running every teardown from inside the frame that noticed. Instead the
// layer logs why and ends the process at once with this code.
constexpr int kDisplayLostExitCode = 1;
// What that handler does, callable alone for a test: it does not return.
[[noreturn]] void end_for_lost_display();

// Size of the primary screen in pixels; false when video does not run.
bool desktop_size(int& width, int& height);

}  // namespace platform
