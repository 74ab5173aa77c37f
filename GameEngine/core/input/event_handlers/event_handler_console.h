#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The developer console's keys (scan codes), on the overlay's console.
// Listed keys answer true; any other key, or a listed one with other
// modifiers, is typed into the console's line and answers false.
class event_handler_console_t : public event_handler_empty_t {
public:
    bool on_key_pressed(const key_event_t& event) override;
    bool takes_text() const override { return true; }
    // North on the POV closes the console; always true.
    bool on_pov_changed(const joystick_state_t& state, int32_t pov) override;
};

}  // namespace InputSystem
