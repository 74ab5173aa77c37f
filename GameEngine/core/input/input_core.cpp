#include "core/input/input_core.h"

namespace InputSystem {

void* window_handle = nullptr;

namespace {
input_core_t* g_override = nullptr;
float g_cursor_x = 0;
float g_cursor_y = 0;
}  // namespace

void input_core_t::update(const CurrentTime& /*time*/) {}

bool input_core_t::set_input_type(int32_t type) {
    if (type != 1 && type != 2) return false;
    input_type_ = type;
    return true;
}

input_core_t& input_core() {
    if (g_override) return *g_override;
    static input_core_t core;
    return core;
}

void set_input_core(input_core_t* core) { g_override = core; }

void mouse_t::on_raw_input(const raw_mouse_t& input) {
    g_cursor_x = input.x;
    g_cursor_y = input.y;
}

float mouse_t::cursor_x() { return g_cursor_x; }

float mouse_t::cursor_y() { return g_cursor_y; }

}  // namespace InputSystem
