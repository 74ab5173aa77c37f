#include "core/input/input_buttons.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace InputSystem {

namespace {

// The scan code of each keyboard button, in button order (ascending).
constexpr uint8_t kKeyboardCodes[] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
    0x51, 0x52, 0x53, 0x56, 0x57, 0x58, 0x64, 0x65, 0x66, 0x70, 0x73, 0x79, 0x7B, 0x7D, 0x7E, 0x8D,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9C, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xAE,
    0xB0, 0xB2, 0xB3, 0xB5, 0xB7, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2,
    0xD3, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
};
static_assert(std::size(kKeyboardCodes) == btn_mouse_left, "one scan code per keyboard button");

constexpr const char* kButtonNames[] = {
    "btn_keyboard_escape",
    "btn_keyboard_1",
    "btn_keyboard_2",
    "btn_keyboard_3",
    "btn_keyboard_4",
    "btn_keyboard_5",
    "btn_keyboard_6",
    "btn_keyboard_7",
    "btn_keyboard_8",
    "btn_keyboard_9",
    "btn_keyboard_0",
    "btn_keyboard_minus",
    "btn_keyboard_equals",
    "btn_keyboard_back",
    "btn_keyboard_tab",
    "btn_keyboard_Q",
    "btn_keyboard_W",
    "btn_keyboard_E",
    "btn_keyboard_R",
    "btn_keyboard_T",
    "btn_keyboard_Y",
    "btn_keyboard_U",
    "btn_keyboard_I",
    "btn_keyboard_O",
    "btn_keyboard_P",
    "btn_keyboard_lbracket",
    "btn_keyboard_rbracket",
    "btn_keyboard_enter",
    "btn_keyboard_lcontrol",
    "btn_keyboard_A",
    "btn_keyboard_S",
    "btn_keyboard_D",
    "btn_keyboard_F",
    "btn_keyboard_G",
    "btn_keyboard_H",
    "btn_keyboard_J",
    "btn_keyboard_K",
    "btn_keyboard_L",
    "btn_keyboard_semicolon",
    "btn_keyboard_apostrophe",
    "btn_keyboard_grave",
    "btn_keyboard_lshift",
    "btn_keyboard_backslash",
    "btn_keyboard_Z",
    "btn_keyboard_X",
    "btn_keyboard_C",
    "btn_keyboard_V",
    "btn_keyboard_B",
    "btn_keyboard_N",
    "btn_keyboard_M",
    "btn_keyboard_comma",
    "btn_keyboard_period",
    "btn_keyboard_slash",
    "btn_keyboard_rshift",
    "btn_keyboard_multiply",
    "btn_keyboard_lalt",
    "btn_keyboard_space",
    "btn_keyboard_capital",
    "btn_keyboard_F1",
    "btn_keyboard_F2",
    "btn_keyboard_F3",
    "btn_keyboard_F4",
    "btn_keyboard_F5",
    "btn_keyboard_F6",
    "btn_keyboard_F7",
    "btn_keyboard_F8",
    "btn_keyboard_F9",
    "btn_keyboard_F10",
    "btn_keyboard_numlock",
    "btn_keyboard_scroll",
    "btn_keyboard_numpad7",
    "btn_keyboard_numpad8",
    "btn_keyboard_numpad9",
    "btn_keyboard_subtract",
    "btn_keyboard_numpad4",
    "btn_keyboard_numpad5",
    "btn_keyboard_numpad6",
    "btn_keyboard_add",
    "btn_keyboard_numpad1",
    "btn_keyboard_numpad2",
    "btn_keyboard_numpad3",
    "btn_keyboard_numpad0",
    "btn_keyboard_decimal",
    "btn_keyboard_OEM_102",
    "btn_keyboard_F11",
    "btn_keyboard_F12",
    "btn_keyboard_F13",
    "btn_keyboard_F14",
    "btn_keyboard_F15",
    "btn_keyboard_kana",
    "btn_keyboard_abnt_c1",
    "btn_keyboard_convert",
    "btn_keyboard_noconvert",
    "btn_keyboard_yen",
    "btn_keyboard_abnt_c2",
    "btn_keyboard_numpadequals",
    "btn_keyboard_prevtrack",
    "btn_keyboard_at",
    "btn_keyboard_colon",
    "btn_keyboard_underline",
    "btn_keyboard_kanji",
    "btn_keyboard_stop",
    "btn_keyboard_ax",
    "btn_keyboard_unlabeled",
    "btn_keyboard_nexttrack",
    "btn_keyboard_numpadenter",
    "btn_keyboard_rcontrol",
    "btn_keyboard_mute",
    "btn_keyboard_calculator",
    "btn_keyboard_playpause",
    "btn_keyboard_mediastop",
    "btn_keyboard_volumedown",
    "btn_keyboard_volumeup",
    "btn_keyboard_webhome",
    "btn_keyboard_numpadcomma",
    "btn_keyboard_divide",
    "btn_keyboard_sysrq",
    "btn_keyboard_ralt",
    "btn_keyboard_pause",
    "btn_keyboard_home",
    "btn_keyboard_up",
    "btn_keyboard_pgup",
    "btn_keyboard_left",
    "btn_keyboard_right",
    "btn_keyboard_end",
    "btn_keyboard_down",
    "btn_keyboard_pgdown",
    "btn_keyboard_insert",
    "btn_keyboard_delete",
    "btn_keyboard_lwin",
    "btn_keyboard_rwin",
    "btn_keyboard_apps",
    "btn_keyboard_power",
    "btn_keyboard_sleep",
    "btn_keyboard_wake",
    "btn_keyboard_websearch",
    "btn_keyboard_webfavorites",
    "btn_keyboard_webrefresh",
    "btn_keyboard_webstop",
    "btn_keyboard_webforward",
    "btn_keyboard_webback",
    "btn_keyboard_mycomputer",
    "btn_keyboard_mail",
    "btn_keyboard_mediaselect",
    "btn_mouse_left",
    "btn_mouse_right",
    "btn_mouse_middle",
    "btn_joystick_start",
    "btn_joystick_back",
    "btn_joystick_A",
    "btn_joystick_B",
    "btn_joystick_X",
    "btn_joystick_Y",
    "btn_joystick_pov_centered",
    "btn_joystick_pov_north",
    "btn_joystick_pov_south",
    "btn_joystick_pov_east",
    "btn_joystick_pov_west",
    "btn_joystick_pov_north_east",
    "btn_joystick_pov_south_east",
    "btn_joystick_pov_north_west",
    "btn_joystick_pov_south_west",
    "btn_joystick_LB",
    "btn_joystick_RB",
    "btn_joystick_LT",
    "btn_joystick_RT",
    "btn_joystick_lstick_up",
    "btn_joystick_lstick_down",
    "btn_joystick_lstick_left",
    "btn_joystick_lstick_right",
    "btn_joystick_rstick_up",
    "btn_joystick_rstick_down",
    "btn_joystick_rstick_left",
    "btn_joystick_rstick_right",
};
static_assert(std::size(kButtonNames) == buttons_count, "one name per button");

}  // namespace

std::string to_string_t::operator()(int32_t button) const {
    if (button < 0 || button >= buttons_count)
        throw std::logic_error("InputSystem::to_string_t::operator ()");
    return kButtonNames[button];
}

buttons_t keyboard_to_buttons_t::operator()(uint32_t scan_code) const {
    const uint8_t* end = std::end(kKeyboardCodes);
    const uint8_t* found =
        scan_code > 0xFF ? end : std::lower_bound(std::begin(kKeyboardCodes), end, scan_code);
    if (found == end || *found != scan_code)
        throw std::logic_error("InputSystem::keyboard_to_buttons_t::operator ()");
    return static_cast<buttons_t>(found - std::begin(kKeyboardCodes));
}

buttons_t mouse_to_buttons_t::operator()(int32_t index) const {
    if (index < 0 || index > 2) throw std::logic_error("InputSystem::mouse_to_buttons_t::operator ()");
    return static_cast<buttons_t>(btn_mouse_left + index);
}

buttons_t joystick_to_buttons_t::operator()(int32_t code) const {
    if (code < 1 || code > 27) throw std::logic_error("InputSystem::joystick_to_buttons_t::operator ()");
    return static_cast<buttons_t>(code + btn_mouse_middle);
}

int32_t pov_to_buttons_t::operator()(uint32_t pov) const {
    switch (pov) {
        case 0:
            return 7;
        case kPovNorth:
            return 8;
        case kPovSouth:
            return 9;
        case kPovEast:
            return 10;
        case kPovWest:
            return 11;
        case kPovNorth | kPovEast:
            return 12;
        case kPovSouth | kPovEast:
            return 13;
        case kPovNorth | kPovWest:
            return 14;
        case kPovSouth | kPovWest:
            return 15;
        default:
            throw std::logic_error("InputSystem::pov_to_buttons_t::operator ()");
    }
}

}  // namespace InputSystem
