#pragma once

#include <cstdint>
#include <string>

namespace InputSystem {

// Every key, mouse button, gamepad button, POV direction and stick direction
// as one dense enumeration; each value has a fixed name ("btn_keyboard_W"),
// the word of the "custom_actions" section and of the script handlers.
// Keyboard values 0..143 follow the order of the DirectInput scan codes.
enum buttons_t : int32_t {
    btn_keyboard_escape = 0,
    btn_keyboard_mediaselect = 143,
    btn_mouse_left = 144,
    btn_mouse_right,
    btn_mouse_middle,
    btn_joystick_start,
    btn_joystick_back,
    btn_joystick_A,
    btn_joystick_B,
    btn_joystick_X,
    btn_joystick_Y,
    btn_joystick_pov_centered,
    btn_joystick_pov_north,
    btn_joystick_pov_south,
    btn_joystick_pov_east,
    btn_joystick_pov_west,
    btn_joystick_pov_north_east,
    btn_joystick_pov_south_east,
    btn_joystick_pov_north_west,
    btn_joystick_pov_south_west,
    btn_joystick_LB,
    btn_joystick_RB,
    btn_joystick_LT,
    btn_joystick_RT,
    btn_joystick_lstick_up,
    btn_joystick_lstick_down,
    btn_joystick_lstick_left,
    btn_joystick_lstick_right,
    btn_joystick_rstick_up,
    btn_joystick_rstick_down,
    btn_joystick_rstick_left,
    btn_joystick_rstick_right,
    buttons_count,
};

// The gamepad's POV value: a bit set of directions.
constexpr uint32_t kPovNorth = 0x1;
constexpr uint32_t kPovSouth = 0x10;
constexpr uint32_t kPovEast = 0x100;
constexpr uint32_t kPovWest = 0x1000;

// The translators below throw std::logic_error, named after themselves, for
// an input outside their table; the guard around the frame's input step logs it.

// A button's name.
struct to_string_t {
    std::string operator()(int32_t button) const;
};

// A DirectInput keyboard scan code (0x01..0xED, only the 144 with a button).
struct keyboard_to_buttons_t {
    buttons_t operator()(uint32_t scan_code) const;
};

// A mouse button index: 0 left, 1 right, 2 middle.
struct mouse_to_buttons_t {
    buttons_t operator()(int32_t index) const;
};

// A gamepad device code 1..27 (1 start, 2 back, 3..6 A B X Y, 7..15 the POV
// directions, 16..19 LB RB LT RT, 20..27 the stick directions).
struct joystick_to_buttons_t {
    buttons_t operator()(int32_t code) const;
};

// A POV value to its gamepad device code (0 centered gives 7).
struct pov_to_buttons_t {
    int32_t operator()(uint32_t pov) const;
};

}  // namespace InputSystem
