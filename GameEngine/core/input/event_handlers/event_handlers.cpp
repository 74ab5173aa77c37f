/*
 * Answers false to the device events for handlers that do not override them, and turns Alt+Enter
 * during normal play into a call of a script function by name.
 */
#include "core/input/event_handlers/event_handlers.h"

#include "core/input/event_handlers/key_codes.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"

namespace InputSystem {

bool event_handler_empty_t::on_mouse_moved(const mouse_state_t& /*state*/) {
    return false;
}

bool event_handler_empty_t::on_mouse_button_pressed(const mouse_state_t& /*state*/, int32_t /*button*/) {
    return false;
}

bool event_handler_empty_t::on_mouse_button_released(const mouse_state_t& /*state*/, int32_t /*button*/) {
    return false;
}

bool event_handler_empty_t::on_key_pressed(const key_event_t& /*event*/) {
    return false;
}

bool event_handler_empty_t::on_key_released(const key_event_t& /*event*/) {
    return false;
}

bool event_handler_empty_t::on_joystick_button_pressed(const joystick_state_t& /*state*/, int32_t /*code*/) {
    return false;
}

bool event_handler_empty_t::on_joystick_button_released(const joystick_state_t& /*state*/, int32_t /*code*/) {
    return false;
}

bool event_handler_empty_t::on_axis_moved(const joystick_state_t& /*state*/, int32_t /*axis*/) {
    return false;
}

bool event_handler_default_t::on_key_pressed(const key_event_t& event) {
    // Repeats sent while the keys stay down are left unconsumed, so one press runs the script
    // function once. Only the main Enter (0x1C) counts; the pad's Enter is 0x9C and answers false.
    if (event.scan_code != kScanEnter || !event.alt || event.repeat) return false;
    // Without a script system the press is still consumed.
    if (ScriptSystem* scripts = ScriptSystem::instance())
        scripts->engine().run_function("game_window_alt_enter");
    return true;
}

}  // namespace InputSystem
