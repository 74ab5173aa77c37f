/*
 * Gives the mouse, keyboard and gamepad bodies that ignore input and answer with fixed, empty
 * states, while the device set around them does work. The set creates the three devices, hands
 * each a reference to itself, flips their enabled flags when the input type changes and offers a
 * handler to the same slot of each. The listener setters drop what they are given, so no handler
 * is called from here.
 */
#include "core/input/input_devices.h"

#include "core/input/event_handlers/event_handler_manager.h"

// Placeholder: the devices report nothing yet.

namespace InputSystem {

class keyboard_platform_t {
public:
    // Starts zeroed and is written by nothing here, so is_down() answers false for each scan code.
    // key_state() returns a reference into it, valid only while the keyboard lives.
    std::array<uint8_t, 256> state = {};
};
class mouse_platform_t {};
class xinput_joystick_t {};

// A device starts disabled and keeps only a reference to its set, so it must not outlive that set.
input_device_t::input_device_t(input_manager_t& owner)
    : enabled_(std::make_unique<bool>(false)), owner_(owner) {}
input_device_t::~input_device_t() = default;

keyboard_t::keyboard_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<keyboard_platform_t>()) {}
keyboard_t::~keyboard_t() = default;
void keyboard_t::update() {}
void keyboard_t::set_listener(int32_t, std::shared_ptr<key_listener_t>) {}
uint32_t keyboard_t::get_modifiers() const {
    return 0;
}
const std::array<uint8_t, 256>& keyboard_t::key_state() const {
    return platform_->state;
}

mouse_t::mouse_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<mouse_platform_t>()) {}
mouse_t::~mouse_t() = default;
void mouse_t::on_raw_input(const raw_mouse_t&) {}
mouse_state_t mouse_t::get_state() {
    return mouse_state_t();
}
void mouse_t::set_listener(int32_t, std::shared_ptr<listener_t>) {}
void mouse_t::release_buttons() {}
void mouse_t::set_buttons_swapped(bool) {}

joystick_t::joystick_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<xinput_joystick_t>()) {}
joystick_t::~joystick_t() = default;
void joystick_t::update() {}
joystick_state_t joystick_t::get_state() const {
    return joystick_state_t();
}
void joystick_t::set_listener(int32_t, std::shared_ptr<listener_t>) {}
void joystick_t::vibrate(int32_t, int32_t) {}
bool joystick_t::is_connected() const {
    return false;
}

// The devices receive the set while it is still being constructed, so their constructors may keep
// the reference but not call through it.
input_manager_t::input_manager_t()
    : mouse_(std::make_shared<mouse_t>(*this)),
      keyboard_(std::make_shared<keyboard_t>(*this)),
      joystick_(std::make_shared<joystick_t>(*this)) {}

input_manager_t::~input_manager_t() {
    joystick_.reset();
    keyboard_.reset();
    mouse_.reset();
}

// Type 0 enables the mouse and keyboard and disables the gamepad; type 1 does the reverse.
bool input_manager_t::set_input_type(int32_t type) {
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

}  // namespace InputSystem
