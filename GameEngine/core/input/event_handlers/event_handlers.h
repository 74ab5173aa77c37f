#pragma once

#include <cstdint>

#include "core/input/event_handlers/event_handler_manager.h"

namespace InputSystem {

// Consumes nothing: every face answers false, a POV change true.
class event_handler_empty_t : public event_handler_base_t {
public:
    bool on_mouse_moved(const mouse_state_t& state) override;
    bool on_mouse_button_pressed(const mouse_state_t& state, int32_t button) override;
    bool on_mouse_button_released(const mouse_state_t& state, int32_t button) override;
    bool on_key_pressed(const key_event_t& event) override;
    bool on_key_released(const key_event_t& event) override;
    bool on_joystick_button_pressed(const joystick_state_t& state, int32_t code) override;
    bool on_joystick_button_released(const joystick_state_t& state, int32_t code) override;
    bool on_axis_moved(const joystick_state_t& state, int32_t axis) override;
};

// Normal play: Alt+Enter runs the script function "game_window_alt_enter".
class event_handler_default_t : public event_handler_empty_t {
public:
    // True for Alt+Enter, whatever Ctrl and Shift say.
    bool on_key_pressed(const key_event_t& event) override;
};

}  // namespace InputSystem

#include "core/input/event_handlers/event_handler_console.h"
#include "core/input/event_handlers/event_handler_debug.h"
#include "core/input/event_handlers/event_handler_inputbox.h"
