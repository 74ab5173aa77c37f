/*
 * Builds synthetic SDL events and pushes them on SDL's own queue, and keeps the cursor, client and
 * desktop values that stand in for the system's. An injected event passes through begin_injection,
 * which switches injection on and gives the target window's id, and then through push, which
 * stamps and queues it. Callers on different threads share one record under one mutex, held just
 * long enough to copy values in or out. Resetting drops the whole record except the target window.
 */
#include "platform/window/event_injection.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/window/cursor.h"
#include "platform/window/layer_state.h"
#include "platform/window/video.h"

namespace platform {

namespace {

// The has_ flags tell a set value from an unset one, so zero is a value that can be injected like
// others.
struct InjectedValues {
    bool active = false;  // the cursor follows injected motion
    bool has_cursor = false;
    int cursor_x = 0;
    int cursor_y = 0;
    bool has_client_size = false;
    int client_width = 0;
    int client_height = 0;
    bool has_desktop_size = false;
    int desktop_width = 0;
    int desktop_height = 0;
    uint32_t window_id = 0;
};

// Not recursive: a function that holds it must not call another one here that locks it.
std::mutex g_mutex;
InjectedValues g_values;

// Injection stays on even if the push that follows fails. The id is 0 until set_target_window has
// given one.
uint32_t begin_injection() {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_values.active = true;
    return g_values.window_id;
}

// SDL_PushEvent returns 1 when the event is queued, 0 when an event filter drops it and a negative
// number on error, so a filtered event also counts as failure.
bool push(SDL_Event& event) {
    if (!video_started()) {
        SDL_SetError("video is not started");
        return false;
    }
    event.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&event) == 1;
}

bool push_window_event(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    event.window.windowID = begin_injection();
    return push(event);
}

}  // namespace

bool inject_activation(bool active) {
    return push_window_event(active ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

bool inject_minimise() {
    return push_window_event(SDL_WINDOWEVENT_MINIMIZED);
}

bool inject_restore() {
    return push_window_event(SDL_WINDOWEVENT_RESTORED);
}

bool inject_close_button() {
    return push_window_event(SDL_WINDOWEVENT_CLOSE);
}

// A quit event names no window; begin_injection is called just to switch injection on, and its id
// is dropped.
bool inject_quit() {
    begin_injection();
    SDL_Event event{};
    event.type = SDL_QUIT;
    return push(event);
}

bool inject_display_change() {
    begin_injection();
    SDL_Event event{};
    event.type = SDL_DISPLAYEVENT;
    event.display.display = 0;
    event.display.event = SDL_DISPLAYEVENT_CONNECTED;
    return push(event);
}

bool inject_mouse_motion(int x, int y, int dx, int dy) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = begin_injection();
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return push(event);
}

// Starts from the injected cursor, or from (0, 0) while none is set, because the getter then
// leaves x and y alone. Relative mode sends the full motion from an unchanged place. Otherwise the
// target is clamped to the client area and the motion is what remains: at x 790 in a width of 800,
// a dx of 30 gives to_x 799 and a reported motion of 9.
bool inject_mouse_move(int dx, int dy) {
    const uint32_t id = begin_injection();
    int x = 0;
    int y = 0;
    layer_state::injected_cursor_position(x, y);
    if (relative_mouse()) return inject_mouse_motion(x, y, dx, dy);
    int width = 0;
    int height = 0;
    // An injected size wins over the real window's. With neither, both stay 0 and the pointer is
    // held at (0, 0).
    if (!layer_state::injected_client_size(width, height)) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window) SDL_GetWindowSize(window, &width, &height);
    }
    // The inner max keeps the upper bound from falling to -1 for a zero size, since std::clamp
    // needs a low bound no greater than the high one.
    const int to_x = std::clamp(x + dx, 0, std::max(width - 1, 0));
    const int to_y = std::clamp(y + dy, 0, std::max(height - 1, 0));
    // A motion that was not queued must not move the noted cursor, or the next move would start
    // from a place no event reported.
    if (!inject_mouse_motion(to_x, to_y, to_x - x, to_y - y)) return false;
    // Noted at once, so that moves queued before the next poll go on from
    // each other.
    layer_state::note_cursor_motion(to_x, to_y);
    return true;
}

bool inject_mouse_wheel(int notches) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = begin_injection();
    event.wheel.y = notches;
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return push(event);
}

bool inject_mouse_button(MouseButton button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = begin_injection();
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    switch (button) {
        case MouseButton::Left:
            event.button.button = SDL_BUTTON_LEFT;
            break;
        case MouseButton::Right:
            event.button.button = SDL_BUTTON_RIGHT;
            break;
        case MouseButton::Middle:
            event.button.button = SDL_BUTTON_MIDDLE;
            break;
    }
    return push(event);
}

bool inject_key(int scan_code, bool down, bool repeat) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = begin_injection();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Only a press can be a repeat; the flag is ignored for a release.
    event.key.repeat = down && repeat ? 1 : 0;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scan_code);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    return push(event);
}

bool inject_text(const char* utf8) {
    if (utf8 == nullptr || utf8[0] == '\0') {
        SDL_SetError("the text is empty");
        return false;
    }
    SDL_Event event{};
    // The length is in bytes, not characters, and must leave room for the closing zero. Refusing a
    // long text, rather than letting the copy cut it, also avoids splitting a UTF-8 sequence.
    // Neither refusal switches injection on.
    if (SDL_strlen(utf8) >= sizeof(event.text.text)) {
        SDL_SetError("the text is longer than one text event holds");
        return false;
    }
    event.type = SDL_TEXTINPUT;
    event.text.windowID = begin_injection();
    SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
    return push(event);
}

void set_injected_cursor_position(int x, int y) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_values.active = true;
    g_values.has_cursor = true;
    g_values.cursor_x = x;
    g_values.cursor_y = y;
}

void set_injected_client_size(int width, int height) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_values.active = true;
    g_values.has_client_size = true;
    g_values.client_width = width;
    g_values.client_height = height;
}

void set_injected_desktop_size(int width, int height) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_values.active = true;
    g_values.has_desktop_size = true;
    g_values.desktop_width = width;
    g_values.desktop_height = height;
}

// Events already pushed stay in SDL's queue; just the stored values are reset.
void end_injection() {
    layer_state::reset_injection();
}

namespace layer_state {

// On false the outputs are left untouched, which inject_mouse_move relies on for its starting
// point.
bool injected_cursor_position(int& x, int& y) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_values.has_cursor) return false;
    x = g_values.cursor_x;
    y = g_values.cursor_y;
    return true;
}

bool injected_client_size(int& width, int& height) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_values.has_client_size) return false;
    width = g_values.client_width;
    height = g_values.client_height;
    return true;
}

bool injected_desktop_size(int& width, int& height) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_values.has_desktop_size) return false;
    width = g_values.desktop_width;
    height = g_values.desktop_height;
    return true;
}

// Without the check on active, an ordinary mouse motion would set has_cursor and the getter would
// report it as an injected position.
void note_cursor_motion(int x, int y) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_values.active) return;
    g_values.has_cursor = true;
    g_values.cursor_x = x;
    g_values.cursor_y = y;
}

void set_target_window(uint32_t window_id) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_values.window_id = window_id;
}

uint32_t target_window() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_values.window_id;
}

// The window outlives the injection, so its id is carried over; otherwise later injected events
// would name window 0.
void reset_injection() {
    std::lock_guard<std::mutex> hold(g_mutex);
    uint32_t window_id = g_values.window_id;
    g_values = InjectedValues();
    g_values.window_id = window_id;
}

}  // namespace layer_state

}  // namespace platform
