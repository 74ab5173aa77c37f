/*
 * Implements the device set that owns the mouse, keyboard and gamepad and treats them as one. One
 * input type decides which devices are enabled, and each handler occupies the same slot number in
 * all three. Detaching and focus-loss release fan out to the devices in the same way.
 */
#include "core/foundation/logger.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_devices.h"

namespace InputSystem {

input_device_t::input_device_t(input_manager_t& owner)
    : enabled_(std::make_unique<bool>(false)), owner_(owner) {}

input_device_t::~input_device_t() = default;

input_manager_t::input_manager_t()
    : mouse_(std::make_shared<mouse_t>(*this)),
      keyboard_(std::make_shared<keyboard_t>(*this)),
      joystick_(std::make_shared<joystick_t>(*this)) {}

input_manager_t::~input_manager_t() {
    joystick_.reset();
    keyboard_.reset();
    mouse_.reset();
}

bool input_manager_t::set_input_type(int32_t type) {
    if (type != 0 && type != 1) return log_error("Unknown input type %d", type);
    // Both checks run before anything is written, so a refused type leaves the old type and
    // enabled flags in force.
    if (type == 1 && !joystick_->is_connected()) return false;
    input_type_ = type;
    mouse_->set_enabled(type == 0);
    keyboard_->set_enabled(type == 0);
    joystick_->set_enabled(type == 1);
    return true;
}

void input_manager_t::attach_handler(int32_t slot, const std::shared_ptr<event_handler_base_t>& handler) {
    mouse_->set_listener(slot, handler);
    keyboard_->set_listener(slot, handler);
    joystick_->set_listener(slot, handler);
}

// Storing null drops the devices' shares in the handlers, which breaks the ownership cycle that
// would otherwise keep the set alive.
void input_manager_t::detach_handlers() {
    for (int32_t slot = 0; slot < kListenerSlots; ++slot) {
        mouse_->set_listener(slot, nullptr);
        keyboard_->set_listener(slot, nullptr);
        joystick_->set_listener(slot, nullptr);
    }
}

void input_manager_t::release_held() {
    mouse_->release_buttons();
    keyboard_->release_keys();
    joystick_->release_buttons();
}

}  // namespace InputSystem
