#pragma once

#include <array>
#include <cstdint>

#include "core/character/model_controller.h"
#include "core/foundation/singleton.h"

class CurrentTime;
class FlyCamera;

namespace InputSystem {

// The frame listeners, by the value each is registered under.
enum frame_listeners_t : int32_t {
    fps = 0,
    gta = 1,
    fly = 2,
    locked = 3,
    fps_dialog_cursor = 4,
    tools = 5,
    point_n_click = 6,
};

// The devices, the active frame listener and the event handlers, updated once
// per frame. May throw a standard exception (a failed assertion). Tests
// install their own in place of the built-in one.
class input_core_t : public EngineSingleton<input_core_t> {
public:
    virtual ~input_core_t() = default;
    // Takes the frame's mouse motion and wheel and counts the action toggles.
    // Unless control is blocked: in the eye, GTA and automatic camera kinds
    // the main character's controller reads the player's actions, and while
    // the current camera flies, the motion and the keys held steer it.
    virtual void update(const CurrentTime& time);
    // The user's input device (1 gamepad, 2 mouse); false when refused.
    virtual bool set_input_type(int32_t type);
    int32_t input_type() const { return input_type_; }

    // Whether the active frame listener is the one registered under the value.
    bool is_frame_listener(int32_t listener) const { return active_listener_ == listener; }
    int32_t frame_listener() const { return active_listener_; }
    // Makes the listener of the value the active one; values outside the
    // listeners are refused with a logged error.
    bool set_frame_listener(int32_t listener);

    // Blocks (or unblocks) the listeners and the main character's controller:
    // blocking resets the controller's input first; both set its blocked mark
    // and capture its facing. Ignored (false) while the fps or point_n_click
    // listener is active.
    virtual bool set_block_control(bool block);
    bool is_control_blocked() const { return control_blocked_; }

private:
    int32_t input_type_ = 2;
    // The third-person listener drives the game until the listeners are
    // chosen by the game's states: it is the one that matches the default
    // control style 0 and lets control be blocked.
    int32_t active_listener_ = gta;
    bool control_blocked_ = false;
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

// The player's actions bound to keys and the left mouse button. A press counts
// toward its action's toggle at the frame's update that first finds it held,
// so a press and release between two updates goes unseen.
class virtual_input_t : public PlayerActions {
public:
    bool is_action_pressed(const char* action) override;
    bool get_action_toggle(const char* action) override;
    // Flips the toggle of every action held now and not at the last call.
    void update();
    // Every toggle off and the buttons taken as they are now.
    void reset();

    // Writes the custom action bindings into the main configuration store;
    // there are none until actions can be rebound.
    static void save_custom_actions() {}

private:
    static constexpr size_t kMaxActions = 16;
    std::array<bool, kMaxActions> toggles_ = {};
    std::array<bool, kMaxActions> was_pressed_ = {};
};

// The one virtual input, built on first use.
virtual_input_t& virtual_input();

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
    // Whether the left button is held, from the button changes reported.
    static bool left_button_down();
    // Every button up: a window losing the focus never sees the releases.
    static void release_buttons();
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
