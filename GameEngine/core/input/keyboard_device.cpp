#include <stdexcept>

#include "core/input/input_devices.h"

namespace InputSystem {

class keyboard_platform_t {
public:
    std::array<uint8_t, 256> state = {};
};

keyboard_t::keyboard_t(input_manager_t& owner)
    : input_device_t(owner), platform_(std::make_unique<keyboard_platform_t>()) {}
keyboard_t::~keyboard_t() = default;
void keyboard_t::update() {}
void keyboard_t::set_listener(int32_t slot, std::shared_ptr<key_listener_t>) {
    if (slot < 0 || slot >= kListenerSlots) throw std::logic_error("InputSystem::keyboard_t::set_listener");
}
uint32_t keyboard_t::get_modifiers() const {
    return 0;
}
const std::array<uint8_t, 256>& keyboard_t::key_state() const {
    return platform_->state;
}

}  // namespace InputSystem
