#pragma once

#include "core/input/event_handlers/event_handlers.h"

namespace InputSystem {

// The developer keys: render modes, debug flags, the debug pause and the free
// camera. The game is reached through DebugServices, the render state through
// the render core and the render device.
class event_handler_debug_t : public event_handler_empty_t {
public:
    // True for every listed key; Scroll Lock returns to "default" and answers
    // false, so later slots still see it.
    bool on_key_pressed(const key_event_t& event) override;
    // The middle button: on press the fly camera restarts at the point the
    // view looks at, on release it keeps the view's pose. Both answer false.
    bool on_mouse_button_pressed(const mouse_state_t& state, int32_t button) override;
    bool on_mouse_button_released(const mouse_state_t& state, int32_t button) override;

    // The tools' copy of the debug pause that Shift+Space flips.
    bool tools_pause = false;
};

}  // namespace InputSystem
