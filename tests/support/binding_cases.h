#pragma once

#include <string>
#include <vector>

// Button-to-action bindings as scripts may set them, and whether the
// settings file can carry each: written and read back unchanged.
struct BindingCase {
    std::string button;
    std::string action;
    bool carried;
};

inline std::vector<BindingCase> binding_cases() {
    const std::string long_value = std::string(445, 'v') + " " + std::string(445, 'v');
    return {
        {"btn_keyboard_W", "move_forward", true},
        {"btn_keyboard_E", "use the door", true},
        {"btn_keyboard_R", "  padded  ", true},
        // Unbound: the empty action is not written.
        {"btn_keyboard_T", "", true},
        {"btn_keyboard_Y", "a;b[c]=d", true},
        {"btn_keyboard_U", "\xE4\xE2\xE5\xF0\xFC", true},
        {"btn\"quoted", "x", true},
        {std::string(127, 'b'), "longest_name", true},
        // The longest value, quoted, after the longest name's padding.
        {"btn_keyboard_I", long_value, true},
        {"btn_keyboard_A", "x\n[video]\nrenderer=memory", false},
        {"btn_keyboard_B", "say \"hi\"", false},
        {"btn_keyboard_C", "\"open", false},
        {"btn_keyboard_D", "tab\there", false},
        {"btn_keyboard_F", std::string("zero\0byte", 9), false},
        {"btn_keyboard_G", long_value + "v", false},
        {"btn=keyboard", "x", false},
        {"btn_keyboard_H\r\n[video]", "x", false},
        {";btn_keyboard_J", "x", false},
        {"[btn_keyboard_K", "x", false},
        {" btn_keyboard_L", "x", false},
        {"btn_keyboard_M ", "x", false},
        {"", "x", false},
        {std::string(128, 'b'), "x", false},
    };
}
