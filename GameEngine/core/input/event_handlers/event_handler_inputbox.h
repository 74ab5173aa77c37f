#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The Unicode input box's keys, on the overlay's input box.
class event_handler_inputbox_t : public event_handler_empty_t {};

}  // namespace InputSystem
