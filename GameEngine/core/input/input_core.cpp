#include "core/input/input_core.h"

namespace InputSystem {

void* window_handle = nullptr;

namespace {

// The window clears the handle when it goes; the seam list clears it too.
[[maybe_unused]] const bool g_window_handle_listed = (add_seam_reset([] { window_handle = nullptr; }), true);

struct MousePosition {
    float x = 0;
    float y = 0;
};

MousePosition& mouse_position() {
    static ListedRecord<MousePosition> position;
    return position.get();
}

int32_t& control_style_value() {
    static ListedRecord<int32_t> style;
    return style.get();
}

}  // namespace

int32_t frame_listener_manager_t::control_style() {
    return control_style_value();
}

bool frame_listener_manager_t::set_control_style(int32_t style) {
    if (style < 0 || style > 2) return false;
    control_style_value() = style;
    return true;
}

void input_core_t::update(const CurrentTime& /*time*/) {}

bool input_core_t::set_input_type(int32_t type) {
    if (type != 1 && type != 2) return false;
    input_type_ = type;
    return true;
}

input_core_t& input_core() {
    if (input_core_t* installed = input_core_t::instance()) return *installed;
    static ListedRecord<input_core_t> core;
    return core.get();
}

void mouse_t::on_raw_input(const raw_mouse_t& input) {
    mouse_position().x = input.x;
    mouse_position().y = input.y;
}

float mouse_t::cursor_x() {
    return mouse_position().x;
}

float mouse_t::cursor_y() {
    return mouse_position().y;
}

}  // namespace InputSystem
