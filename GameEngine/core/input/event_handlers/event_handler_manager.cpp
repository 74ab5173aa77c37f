#include "core/input/event_handlers/event_handler_manager.h"

// Placeholder: every handler answers false.

namespace InputSystem {

namespace {

class placeholder_handler_t : public event_handler_base_t {
public:
    bool on_mouse_moved(const mouse_state_t&) override { return false; }
    bool on_mouse_button_pressed(const mouse_state_t&, int32_t) override { return false; }
    bool on_mouse_button_released(const mouse_state_t&, int32_t) override { return false; }
    bool on_key_pressed(const key_event_t&) override { return false; }
    bool on_key_released(const key_event_t&) override { return false; }
    bool on_joystick_button_pressed(const joystick_state_t&, int32_t) override { return false; }
    bool on_joystick_button_released(const joystick_state_t&, int32_t) override { return false; }
    bool on_axis_moved(const joystick_state_t&, int32_t) override { return false; }
};

}  // namespace

const char* event_handler_name(int32_t value) {
    static const char* const kNames[] = {"global",  "default",  "debug", "inputbox",
                                         "console", "wpeditor", "empty"};
    return value >= 0 && value <= 6 ? kNames[value] : nullptr;
}

std::shared_ptr<event_handler_base_t> make_event_handler(event_handlers_t value,
                                                         const std::shared_ptr<virtual_input_t>&) {
    if (value == wpeditor_handler || value < 0 || value > 6) return nullptr;
    return std::make_shared<placeholder_handler_t>();
}

event_handler_manager_t::event_handler_manager_t(std::shared_ptr<input_manager_t> devices)
    : devices_(std::move(devices)) {}

void event_handler_manager_t::insert(event_handlers_t value, std::shared_ptr<event_handler_base_t> handler) {
    handlers_[value] = std::move(handler);
}

void event_handler_manager_t::set_event_handler(int32_t) {}

void event_handler_manager_t::update(const CurrentTime& now) {
    for (auto& entry : handlers_) entry.second->update(now);
}

void event_handler_manager_t::set_blocked(bool blocked) {
    for (auto& entry : handlers_) entry.second->blocked = blocked;
}

}  // namespace InputSystem
