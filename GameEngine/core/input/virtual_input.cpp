#include "core/input/virtual_input.h"

#include "core/input/input_devices.h"

// Placeholder: nothing is held and no handler is called yet.

namespace InputSystem {

input_setup_t::input_setup_t() {
    load_custom_actions();
}

void input_setup_t::load_custom_actions() {
    bindings_.clear();
}

std::string input_setup_t::get_action(const std::string& button) const {
    auto found = bindings_.find(button);
    return found == bindings_.end() ? std::string() : found->second;
}

std::vector<std::string> input_setup_t::get_action_buttons(const std::string&) const {
    return {};
}

void input_setup_t::remove_action(const std::string&) {}

virtual_input_t::virtual_input_t(std::shared_ptr<input_manager_t> devices,
                                 std::shared_ptr<input_setup_t> setup)
    : devices_(std::move(devices)), setup_(std::move(setup)) {
    pointer_sources_ = {{0, true}, {1, true}, {2, false}, {3, false}};
}

virtual_input_t::~virtual_input_t() = default;

void virtual_input_t::save_custom_actions() {}
void virtual_input_t::on_button_down(buttons_t) {}
void virtual_input_t::on_button_up(buttons_t) {}
void virtual_input_t::move_pointer(float, float, float, float) {}
void virtual_input_t::on_scrolled(uint16_t) {}
void virtual_input_t::on_lstick_moved(uint16_t, uint16_t) {}
void virtual_input_t::on_rstick_moved(uint16_t, uint16_t) {}
void virtual_input_t::on_lt_pressed(uint16_t) {}
void virtual_input_t::on_rt_pressed(uint16_t) {}
void virtual_input_t::set_pointer(int16_t, int16_t) {}

bool virtual_input_t::is_action_pressed(const char*) {
    return false;
}

bool virtual_input_t::get_action_toggle(const char*) {
    return false;
}

void virtual_input_t::flip_toggle(const std::string&) {}

void virtual_input_t::set_toggle(const std::string& name, bool value) {
    toggles_[name] = value;
}

void virtual_input_t::release_all() {
    held_.clear();
}

void virtual_input_t::set_pointer_source(int32_t, bool) {}

bool virtual_input_t::get_pointer_source(int32_t) const {
    return false;
}

void virtual_input_t::register_handler(int32_t, const std::string&) {}
void virtual_input_t::unregister_handler(int32_t, const std::string&) {}

bool virtual_input_t::is_registered_handler(int32_t, const std::string&) const {
    return false;
}

void virtual_input_t::apply_handler_changes() {}

bool virtual_input_t::pending_unregistration(int32_t, const std::string&) const {
    return false;
}

}  // namespace InputSystem
