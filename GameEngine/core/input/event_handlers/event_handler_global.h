#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "core/input/event_handlers/event_handler_manager.h"

namespace InputSystem {

class virtual_input_t;

// Feeds the virtual input: keys, mouse buttons and pad buttons as buttons,
// the pointer on the 1024x768 virtual screen, sticks and triggers as pointer
// movement and script events, and Alt+F4 as "game_close_window".
class event_handler_global_t : public event_handler_base_t {
public:
    explicit event_handler_global_t(std::shared_ptr<virtual_input_t> input);

    bool on_mouse_moved(const mouse_state_t& state) override;
    // A button acts where the pointer is as it is pressed or let go: a
    // motion not yet reported, or a place the system's pointer took without
    // a motion, moves the pointer first.
    bool on_mouse_button_pressed(const mouse_state_t& state, int32_t button) override;
    bool on_mouse_button_released(const mouse_state_t& state, int32_t button) override;
    // True only for Alt+F4 (neither Ctrl nor Shift), which still presses F4.
    // While a mode handler takes text, no key presses a button, and the
    // release of a key whose press was held back sends nothing either.
    bool on_key_pressed(const key_event_t& event) override;
    bool on_key_released(const key_event_t& event) override;
    bool on_joystick_button_pressed(const joystick_state_t& state, int32_t code) override;
    bool on_joystick_button_released(const joystick_state_t& state, int32_t code) override;
    // Recomputes both sticks and the triggers whatever the axis; false, so the
    // frame's other axis changes are not delivered.
    bool on_axis_moved(const joystick_state_t& state, int32_t axis) override;
    // Releases the direction pressed before, then presses the new one (none
    // when centred).
    bool on_pov_changed(const joystick_state_t& state, int32_t pov) override;

    // Stick and trigger events, then the pointer: where the system's pointer
    // went when it moved without a motion, clamped to the virtual input's
    // limits and reported when it moved.
    void update(const CurrentTime& now) override;

    float pointer_x() const { return pointer_x_; }
    float pointer_y() const { return pointer_y_; }
    float pending_dx() const { return pending_dx_; }
    float pending_dy() const { return pending_dy_; }
    float lstick_x() const { return lstick_x_; }
    float lstick_y() const { return lstick_y_; }

private:
    // A raw pair of axis values (length up to 32767) to pointer speed: nothing
    // inside 24 % of the range, growing exponentially beyond.
    void cursor_curve(float a, float b, float& out_a, float& out_b);
    // The pointer takes the system's pointer's place when that moved since it
    // was last seen; true when the pointer moved.
    bool follow_system_pointer();
    // The system's pointer's place, seen without moving the pointer.
    void note_system_pointer();
    void clamp_pointer();
    // Reports a pointer move due now rather than at the frame's update.
    void report_pointer_now();

    std::shared_ptr<virtual_input_t> input_;
    float pointer_x_ = 0;
    float pointer_y_ = 0;
    float pending_dx_ = 0;
    float pending_dy_ = 0;
    bool mouse_moved_ = true;
    // Where the system's pointer was last seen, by a motion or a look.
    bool system_seen_ = false;
    float system_x_ = 0;
    float system_y_ = 0;
    float lstick_x_ = 0;
    float lstick_y_ = 0;
    float rstick_x_ = 0;
    float rstick_y_ = 0;
    float left_trigger_ = 0;
    float right_trigger_ = 0;
    // The device code of the POV direction held down; 0 while none is.
    int32_t pov_code_ = 0;
    // Scan codes whose press typed text and pressed no button.
    std::set<uint32_t> held_back_keys_;
};

}  // namespace InputSystem
