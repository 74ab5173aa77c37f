#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

class CurrentTime;

namespace InputSystem {

// The devices, the active frame listener and the event handlers, updated once
// per frame. May throw a standard exception (a failed assertion). Tests
// install their own in place of the built-in one.
class input_core_t : public EngineSingleton<input_core_t> {
public:
    virtual ~input_core_t() = default;
    virtual void update(const CurrentTime& time);
    // The user's input device (1 gamepad, 2 mouse); false when refused.
    virtual bool set_input_type(int32_t type);
    int32_t input_type() const { return input_type_; }

private:
    int32_t input_type_ = 2;
};

// The frame listeners: the control style of the active one (0 characters near
// the camera hide by distance, 1 never, 2 the main character always). The
// listeners come with the input code; until then the style is set directly.
class frame_listener_manager_t {
public:
    static int32_t control_style();
    // Styles outside 0..2 are refused.
    static bool set_control_style(int32_t style);
};

class virtual_input_t {
public:
    // Writes the custom action bindings into the main configuration store;
    // there are none until actions can be rebound.
    static void save_custom_actions() {}
};

// The installed input core, or the built-in one, built on first use.
input_core_t& input_core();

// One raw mouse event, its position on the 1024x768 virtual screen.
struct raw_mouse_t {
    float x = 0;
    float y = 0;
    int32_t relative_x = 0;
    int32_t relative_y = 0;
    int16_t wheel_delta = 0;
    uint16_t button_flags = 0;
};

class mouse_t {
public:
    // Handles one raw mouse event.
    static void on_raw_input(const raw_mouse_t& input);
    // The last position reported, on the virtual screen.
    static float cursor_x();
    static float cursor_y();
};

// The main window, kept where the devices can reach it; null before it exists.
extern void* window_handle;

}  // namespace InputSystem
