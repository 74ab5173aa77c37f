#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The developer keys: render modes, debug flags, the debug pause and the free camera.
class event_handler_debug_t : public event_handler_empty_t {};

}  // namespace InputSystem
