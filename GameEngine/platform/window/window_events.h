#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class WindowEventType : uint8_t {
    None,
    Activated,    // the window gained the input focus
    Deactivated,  // and lost it
    Minimised,
    Restored,
    CloseCommand,   // the window's close button; the window stays open
    CloseMessage,   // the session ends: a quit request, also SIGINT and SIGTERM
    DisplayChange,  // a screen was added, removed or changed, or the window moved to another
    RawMouse,
    KeyDown,
    KeyUp,
    TextInput,  // the text the keyboard produced, after the key press that made it
};

// Button flags of a raw mouse record. The values are the system's raw-input
// ones, which the input system reads as they are.
enum RawMouseButtonFlag : uint16_t {
    kRawMouseLeftDown = 0x0001,
    kRawMouseLeftUp = 0x0002,
    kRawMouseRightDown = 0x0004,
    kRawMouseRightUp = 0x0008,
    kRawMouseMiddleDown = 0x0010,
    kRawMouseMiddleUp = 0x0020,
    kRawMouseWheel = 0x0400,
};

// Raw wheel units per notch.
constexpr int kWheelDelta = 120;

// One raw mouse record: a motion, a button change or a wheel turn. The cursor
// position is not part of it; the window reports it when asked.
struct RawMouseInput {
    int32_t dx = 0;
    int32_t dy = 0;
    int16_t wheel_delta = 0;  // signed: positive away from the user, kWheelDelta per notch
    uint16_t button_flags = 0;
};

// Room for a TextInput event's text, its terminating null included.
constexpr size_t kWindowTextSize = 32;

struct WindowEvent {
    WindowEventType type = WindowEventType::None;
    RawMouseInput mouse;  // RawMouse
    // KeyDown, KeyUp: SDL's scan code (the key's position, not its label);
    // the input system maps it to the engine's own key numbers.
    int scan_code = 0;
    bool repeat = false;  // KeyDown held long enough to repeat
    // TextInput: UTF-8, null-terminated; a longer text comes as several events.
    char text[kWindowTextSize] = {};
};

// Takes the next event without waiting; false when none is queued. Events
// this layer has no use for are dropped on the way.
bool poll_event(WindowEvent& event);

// Takes the next event, waiting at most timeout_ms milliseconds for one;
// false when none came. Returns as soon as one arrives. A negative timeout
// waits with no limit, using no processor time meanwhile.
bool wait_event(WindowEvent& event, int timeout_ms);

}  // namespace platform
