/*
 * Keeps one native SDL window per Window object and turns the layer's requests into SDL calls on
 * it. The object holds only the window's id; methods that touch the native window look it up again
 * through native(), so a window gone with stopped video reads as absent rather than as a stale
 * pointer. create() needs video started and ties the native window back to its object, which lets
 * focus_window() answer with a Window. Injected values, where present, take the place of the real
 * client size and pointer position.
 */
#include "platform/window/window.h"

#include <SDL.h>

#include "platform/window/cursor.h"
#include "platform/window/layer_state.h"
#include "platform/window/video.h"

namespace platform {

namespace {

// The key under which each native window keeps its Window object.
constexpr const char* kOwnerKey = "platform.window";

// The window that took the input focus last, on the headless driver.
uint32_t g_headless_focus = 0;

// Null for id 0 and while video is stopped, so callers need one null check for never created,
// destroyed and lost with video.
SDL_Window* native(uint32_t id) {
    if (id == 0 || !video_started()) return nullptr;
    return SDL_GetWindowFromID(id);
}

// Null also for an SDL window that carries no owner entry, one not made by Window::create().
Window* owner(SDL_Window* window) {
    return window ? static_cast<Window*>(SDL_GetWindowData(window, kOwnerKey)) : nullptr;
}

// Returns false in every case, so a method can set the error text and fail in one statement.
bool no_window() {
    SDL_SetError("the window does not exist");
    return false;
}

}  // namespace

Window::~Window() {
    destroy();
}

bool Window::create(const std::string& title, int x, int y, int width, int height, WindowStyle style,
                    bool topmost) {
    if (exists()) return true;
    if (!video_started()) {
        SDL_SetError("video is not started");
        return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style == WindowStyle::Popup) flags |= SDL_WINDOW_BORDERLESS;
    if (topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // The headless driver has no OpenGL, so the flag is left out there even when asked for.
    if (opengl_windows() && !video_headless()) flags |= SDL_WINDOW_OPENGL;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    // A window the display cannot give OpenGL still serves a device that
    // keeps its frames in memory.
    if (!window && (flags & SDL_WINDOW_OPENGL)) {
        window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags & ~SDL_WINDOW_OPENGL);
    }
    // Members are written only past this point, so a failed create() leaves the object without a
    // window and can be tried again.
    if (!window) return false;
    id_ = SDL_GetWindowID(window);
    // SDL keeps this bare pointer until the window is destroyed; it stays valid because a Window
    // can be neither copied nor moved.
    SDL_SetWindowData(window, kOwnerKey, this);
    style_ = style;
    topmost_ = topmost;
    layer_state::set_target_window(id_);
    // The keyboard's characters come as text events, composed by the system.
    SDL_StartTextInput();
    return true;
}

void Window::destroy() {
    if (SDL_Window* window = native(id_)) {
        SDL_SetWindowMouseRect(window, nullptr);
        // The hook must run while the native window still exists, since it moves a current OpenGL
        // context off it.
        layer_state::before_window_destroyed(id_);
        SDL_DestroyWindow(window);
    }
    // Runs outside the block above because stopped video leaves id_ set with no native window
    // behind it. A second destroy() finds id_ 0 and skips this.
    if (id_ != 0) layer_state::set_target_window(0);
    if (id_ != 0 && id_ == g_headless_focus) g_headless_focus = 0;
    id_ = 0;
    topmost_ = false;
}

bool Window::exists() const {
    return native(id_) != nullptr;
}

bool Window::set_title(const std::string& title) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    SDL_SetWindowTitle(window, title.c_str());
    return true;
}

std::string Window::title() const {
    SDL_Window* window = native(id_);
    return window ? std::string(SDL_GetWindowTitle(window)) : std::string();
}

void Window::show() {
    if (SDL_Window* window = native(id_)) SDL_ShowWindow(window);
}

void Window::hide() {
    if (SDL_Window* window = native(id_)) SDL_HideWindow(window);
}

void Window::show_normal() {
    SDL_Window* window = native(id_);
    if (!window) return;
    SDL_ShowWindow(window);
    // Restoring only a minimised window matters: SDL_RestoreWindow would also undo a maximised
    // one.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
}

void Window::minimise() {
    if (SDL_Window* window = native(id_)) SDL_MinimizeWindow(window);
}

bool Window::visible() const {
    SDL_Window* window = native(id_);
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
}

void Window::raise() {
    if (SDL_Window* window = native(id_)) SDL_RaiseWindow(window);
}

Window* Window::take_focus() {
    // Read before the focus moves. It can be this same window, and without a native window the
    // focus stays where it was.
    Window* previous = focus_window();
    SDL_Window* window = native(id_);
    if (!window) return previous;
    if (video_headless()) {
        g_headless_focus = id_;
    } else {
        SDL_SetWindowInputFocus(window);
    }
    return previous;
}

Window* Window::focus_window() {
    if (!video_started()) return nullptr;
    return owner(video_headless() ? native(g_headless_focus) : SDL_GetKeyboardFocus());
}

// Called when video stops, so an id from the ended run cannot name the focus holder of the next.
void layer_state::reset_focus() {
    g_headless_focus = 0;
}

bool Window::set_style(WindowStyle style) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    SDL_SetWindowBordered(window, style == WindowStyle::Captioned ? SDL_TRUE : SDL_FALSE);
    style_ = style;
    return true;
}

bool Window::set_full_screen(bool on) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    // Taken before any change, because the request below alters the flags full_screen() reads.
    // Saving the place only on the way in keeps a repeated request from overwriting it with the
    // display's bounds.
    const bool was_full_screen = full_screen();
    if (on && !was_full_screen) {
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.width, &windowed_.height);
        // Without a window manager nothing answers the request for full
        // screen, so the window first covers the display by itself.
        SDL_Rect display{0, 0, 0, 0};
        const int index = SDL_GetWindowDisplayIndex(window);
        if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0) {
            SDL_SetWindowPosition(window, display.x, display.y);
            SDL_SetWindowSize(window, display.w, display.h);
        }
    }
    const bool done = SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    // Out of full screen, or refused it: not every driver gives the place and
    // size back by itself.
    if ((on || was_full_screen) && !full_screen()) {
        // For example, a window of 800x600 at (100, 50) is stretched over a 1920x1080 display; if
        // SDL then refuses full screen, it returns to 800x600 at (100, 50). Ending full screen
        // when it was not on skips this, as windowed_ may never have been filled.
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
        SDL_SetWindowSize(window, windowed_.width, windowed_.height);
    }
    return done;
}

// The desktop flag is several bits and includes the plain full screen bit, so all of them are
// compared; a test for non-zero would also accept the other full screen mode.
bool Window::full_screen() const {
    SDL_Window* window = native(id_);
    return window &&
           (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

bool Window::move_resize(int x, int y, int width, int height) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    // Checked before the move, so a bad size such as 640x0 changes nothing, not even the position.
    if (width <= 0 || height <= 0) {
        SDL_SetError("window size %dx%d is not positive", width, height);
        return false;
    }
    SDL_SetWindowPosition(window, x, y);
    SDL_SetWindowSize(window, width, height);
    return true;
}

bool Window::position(int& x, int& y) const {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    SDL_GetWindowPosition(window, &x, &y);
    return true;
}

bool Window::client_size(int& width, int& height) const {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    // Comes after the window check: an injected size is reported only while the window exists.
    if (layer_state::injected_client_size(width, height)) return true;
    SDL_GetWindowSize(window, &width, &height);
    return true;
}

bool Window::set_topmost(bool on) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    SDL_SetWindowAlwaysOnTop(window, on ? SDL_TRUE : SDL_FALSE);
    topmost_ = on;
    return true;
}

bool Window::cursor_position(int& x, int& y) const {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    if (layer_state::injected_cursor_position(x, y)) return true;
    // The display server's own answer: SDL's record misses a pointer moved
    // while relative mode held it, and its global place is cached. In
    // relative mode the pointer is SDL's, moved by the motion it reports.
    if (!relative_mouse() && layer_state::system_pointer(id_, x, y)) return true;
    // The headless driver knows the pointer only relative to the window.
    if (SDL_GetMouseFocus() == window || video_headless()) {
        SDL_GetMouseState(&x, &y);
        return true;
    }
    // Outside the window the pointer is only known in screen coordinates.
    int screen_x = 0;
    int screen_y = 0;
    int window_x = 0;
    int window_y = 0;
    SDL_GetGlobalMouseState(&screen_x, &screen_y);
    SDL_GetWindowPosition(window, &window_x, &window_y);
    // The result may be negative: a pointer at screen x 300 with the window at x 500 gives -200.
    x = screen_x - window_x;
    y = screen_y - window_y;
    return true;
}

bool Window::warp_cursor(int x, int y) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    SDL_WarpMouseInWindow(window, x, y);
    // Notes the new place at once, through the same call translate() makes for a motion event.
    layer_state::note_cursor_motion(x, y);
    return true;
}

bool Window::confine_cursor(bool on) {
    SDL_Window* window = native(id_);
    if (!window) return no_window();
    const SDL_Rect* current = SDL_GetWindowMouseRect(window);
    if (!on) {
        // Freeing a pointer that is not confined succeeds without a call to SDL.
        return !current || SDL_SetWindowMouseRect(window, nullptr) == 0;
    }
    SDL_Rect area{0, 0, 0, 0};
    client_size(area.w, area.h);
    // Compared by value with the present client size. The rectangle does not follow a resize, so
    // after going from 800x600 to 1024x768 the request must be repeated, and then it differs and
    // is set anew.
    if (current && SDL_RectEquals(current, &area)) return true;
    return SDL_SetWindowMouseRect(window, &area) == 0;
}

// Tells whether a rectangle is set, not whether the window has the focus that makes it take
// effect.
bool Window::cursor_confined() const {
    SDL_Window* window = native(id_);
    return window && SDL_GetWindowMouseRect(window) != nullptr;
}

}  // namespace platform
