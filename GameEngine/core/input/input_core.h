#pragma once

#include <array>
#include <cstdint>

#include "core/foundation/singleton.h"

class CurrentTime;
class FlyCamera;

namespace InputSystem {

// The devices, the active frame listener and the event handlers, updated once
// per frame. May throw a standard exception (a failed assertion). Tests
// install their own in place of the built-in one.
class input_core_t : public EngineSingleton<input_core_t> {
public:
    virtual ~input_core_t() = default;
    // Takes the frame's mouse motion and wheel; while the current camera
    // flies, they and the keys held steer the fly camera.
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
    // Handles one raw mouse event: the position is kept, the relative motion
    // and the wheel add up until the frame's update takes them.
    static void on_raw_input(const raw_mouse_t& input);
    // The last position reported, on the virtual screen.
    static float cursor_x();
    static float cursor_y();
};

// The motion and wheel added up since the last frame.
struct mouse_motion_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
};

// The keyboard, by PC scan code (set 1): the numbering of the game's keys.
class keyboard_t {
public:
    // One key change as the window reports it: a USB keyboard usage id. Keys
    // without a PC scan code are dropped.
    static void on_key(int usage, bool down);
    static bool is_down(uint8_t scan_code);
    static const std::array<bool, 256>& state();
    // Every key up: a window losing the focus never sees the releases.
    static void release_all();
    // The PC scan code of a USB keyboard usage id; 0 for none.
    static uint8_t scan_code_of_usage(int usage);
};

// The fly camera the input steers: the game's, while the current scene's
// active camera takes its pose from it; null otherwise.
FlyCamera* active_fly_camera();

// The main window, kept where the devices can reach it; null before it exists.
extern void* window_handle;

}  // namespace InputSystem
