#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The Unicode input box's keys (scan codes), on the overlay's input box.
// Every listed key answers true; any other key, or a listed one with other
// modifiers, is typed into the box and answers false.
class event_handler_inputbox_t : public event_handler_empty_t {
public:
    bool on_key_pressed(const key_event_t& event) override;
    bool takes_text() const override { return true; }
};

}  // namespace InputSystem
