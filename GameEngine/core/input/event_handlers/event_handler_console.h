#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The developer console's keys (scan codes), on the overlay's console.
class event_handler_console_t : public event_handler_empty_t {};

}  // namespace InputSystem
