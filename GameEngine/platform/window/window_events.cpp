#include "platform/window/window_events.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/window/cursor.h"
#include "platform/window/layer_state.h"
#include "platform/window/video.h"

namespace platform {

namespace {

// How often a wait with no limit looks for an event without a display.
constexpr Uint32 kHeadlessPollMs = 10;

// Where the last motion put the pointer in the window.
struct LastMotion {
    bool known = false;
    int x = 0;
    int y = 0;
};
LastMotion g_last_motion;

// A motion's deltas. The system reports the first motion after the pointer
// was given back (relative mode ended, the pointer came back into the
// window) with no relative motion at all; a raw record without one would be
// no movement, and the pointer would stay where it was before. Its move from
// the last known place stands in. In relative mode the system's own deltas
// are the whole truth.
void motion_deltas(const SDL_MouseMotionEvent& motion, WindowEvent& event) {
    event.mouse.dx = motion.xrel;
    event.mouse.dy = motion.yrel;
    if (motion.xrel == 0 && motion.yrel == 0 && g_last_motion.known && !relative_mouse()) {
        event.mouse.dx = motion.x - g_last_motion.x;
        event.mouse.dy = motion.y - g_last_motion.y;
    }
    g_last_motion = {true, motion.x, motion.y};
}

bool from_window_event(const SDL_WindowEvent& window, WindowEvent& event) {
    switch (window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.type = WindowEventType::Activated;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.type = WindowEventType::Deactivated;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
            event.type = WindowEventType::Minimised;
            return true;
        case SDL_WINDOWEVENT_RESTORED:
            event.type = WindowEventType::Restored;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            event.type = WindowEventType::CloseCommand;
            return true;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            event.type = WindowEventType::DisplayChange;
            return true;
        default:
            return false;
    }
}

bool from_mouse_button(const SDL_MouseButtonEvent& button, WindowEvent& event) {
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    uint16_t flags = 0;
    switch (button.button) {
        case SDL_BUTTON_LEFT:
            flags = down ? kRawMouseLeftDown : kRawMouseLeftUp;
            break;
        case SDL_BUTTON_RIGHT:
            flags = down ? kRawMouseRightDown : kRawMouseRightUp;
            break;
        case SDL_BUTTON_MIDDLE:
            flags = down ? kRawMouseMiddleDown : kRawMouseMiddleUp;
            break;
        default:
            return false;  // the extra buttons mean nothing to the game
    }
    event.type = WindowEventType::RawMouse;
    event.mouse.button_flags = flags;
    return true;
}

bool from_mouse_wheel(const SDL_MouseWheelEvent& wheel, WindowEvent& event) {
    // Fractions of a notch come from smooth wheels and touch pads; the raw
    // units keep them.
    float notches = wheel.preciseY;
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    long units = std::lround(notches * kWheelDelta);
    if (units == 0) return false;  // sideways only
    event.type = WindowEventType::RawMouse;
    event.mouse.wheel_delta = static_cast<int16_t>(std::clamp(units, -32768L, 32767L));
    event.mouse.button_flags = kRawMouseWheel;
    return true;
}

void copy_text(const char* from, char (&to)[kWindowTextSize]) {
    size_t length = SDL_strlen(from);
    if (length >= kWindowTextSize) {
        // Never cut a character in two.
        length = kWindowTextSize - 1;
        while (length > 0 && (static_cast<unsigned char>(from[length]) & 0xC0) == 0x80) --length;
    }
    SDL_memcpy(to, from, length);
    to[length] = '\0';
}

// The engine's event for a system event; false for those it has no use for.
bool translate(const SDL_Event& system, WindowEvent& event) {
    event = WindowEvent();
    switch (system.type) {
        case SDL_QUIT:
            event.type = WindowEventType::CloseMessage;
            return true;
        case SDL_WINDOWEVENT:
            return from_window_event(system.window, event);
        case SDL_DISPLAYEVENT:
            event.type = WindowEventType::DisplayChange;
            return true;
        case SDL_MOUSEMOTION:
            layer_state::note_cursor_motion(system.motion.x, system.motion.y);
            event.type = WindowEventType::RawMouse;
            motion_deltas(system.motion, event);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return from_mouse_button(system.button, event);
        case SDL_MOUSEWHEEL:
            return from_mouse_wheel(system.wheel, event);
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.type = system.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
            event.scan_code = system.key.keysym.scancode;
            event.repeat = system.key.repeat != 0;
            return true;
        case SDL_TEXTINPUT:
            event.type = WindowEventType::TextInput;
            copy_text(system.text.text, event.text);
            return event.text[0] != '\0';
        default:
            return false;
    }
}

}  // namespace

bool poll_event(WindowEvent& event) {
    if (!video_started()) return false;
    SDL_Event system;
    while (SDL_PollEvent(&system)) {
        if (translate(system, event)) return true;
    }
    return false;
}

bool wait_event(WindowEvent& event, int timeout_ms) {
    if (!video_started()) return false;
    if (timeout_ms < 0) {
        // A display's driver sleeps until an event comes; the headless one
        // would poll every millisecond, so it is polled here more gently.
        if (video_headless()) {
            while (!poll_event(event)) SDL_Delay(kHeadlessPollMs);
            return true;
        }
        SDL_Event system;
        while (SDL_WaitEvent(&system)) {
            if (translate(system, event)) return true;
        }
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    SDL_Event system;
    for (;;) {
        // Whole milliseconds, rounded up, so the wait never ends early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        // A zero wait would only poll; the final poll below covers that.
        if (remaining == 0) return poll_event(event);
        if (!SDL_WaitEventTimeout(&system, remaining)) continue;
        if (translate(system, event)) return true;
    }
}

}  // namespace platform
