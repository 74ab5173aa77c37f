/*
 * Checks the tables that turn raw device codes into one shared button number, and that number into
 * a name. Keyboard and mouse codes reach their button in one step; a POV value takes two, first to
 * a joystick code and then to a button. An input without an entry throws a logic_error whose text
 * is the translator's own name, and a small helper turns that into a string the tests can compare.
 */
#include "core/input/input_buttons.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace InputSystem;

// The message a refused input throws with, or "" when it translates.
template <class Call>
std::string refusal(Call call) {
    try {
        call();
    } catch (const std::logic_error& error) {
        // Derived types such as std::out_of_range land here too; an exception outside the
        // logic_error family escapes and fails the test.
        return error.what();
    }
    return "";
}

TEST(InputButtons, ScanCodesTranslateToTheirNamedButtons) {
    const struct Case {
        uint32_t scan_code;
        int32_t button;
        const char* name;
    } cases[] = {
        {0x01, 0, "btn_keyboard_escape"},
        {0x11, 16, "btn_keyboard_W"},
        // The five names that differ from the scan codes' own.
        {0x1C, 27, "btn_keyboard_enter"},
        {0x38, 55, "btn_keyboard_lalt"},
        {0xB8, 117, "btn_keyboard_ralt"},
        {0xC9, 121, "btn_keyboard_pgup"},
        {0xD1, 126, "btn_keyboard_pgdown"},
        {0x53, 82, "btn_keyboard_decimal"},
        {0x56, 83, "btn_keyboard_OEM_102"},
        {0xB3, 114, "btn_keyboard_numpadcomma"},
        {0xED, 143, "btn_keyboard_mediaselect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyboard_to_buttons_t()(c.scan_code), c.button);
        EXPECT_EQ(to_string_t()(c.button), c.name);
    }
}

TEST(InputButtons, EveryKeyboardButtonHasOneScanCodeAndOneName) {
    std::set<std::string> names;
    int32_t translated = 0;
    int32_t last = -1;
    for (uint32_t code = 0; code <= 0xFF; ++code) {
        // The first call probes for an entry and the second fetches the button, so codes without a
        // key are passed over instead of ending the test.
        if (!refusal([&] { keyboard_to_buttons_t()(code); }).empty()) continue;
        const int32_t button = keyboard_to_buttons_t()(code);
        // Rising scan codes must give buttons without gaps or repeats: 0x53 gives 82 and 0x56
        // gives 83, so 0x54 and 0x55 have to be refused in between.
        EXPECT_EQ(button, last + 1) << "scan code " << code;
        last = button;
        ++translated;
        names.insert(to_string_t()(button));
    }
    EXPECT_EQ(translated, 144);
    // The keyboard names are in the set already and add nothing here. Two buttons sharing a name
    // would leave the set smaller than buttons_count.
    for (int32_t button = 0; button < buttons_count; ++button) names.insert(to_string_t()(button));
    EXPECT_EQ(names.size(), static_cast<size_t>(buttons_count));
}

TEST(InputButtons, GamepadCodesAndPovValuesReachTheJoystickButtons) {
    const struct Case {
        uint32_t pov;
        const char* name;
    } povs[] = {
        {0, "btn_joystick_pov_centered"},        {0x1, "btn_joystick_pov_north"},
        {0x10, "btn_joystick_pov_south"},        {0x100, "btn_joystick_pov_east"},
        {0x1000, "btn_joystick_pov_west"},       {0x101, "btn_joystick_pov_north_east"},
        {0x110, "btn_joystick_pov_south_east"},  {0x1001, "btn_joystick_pov_north_west"},
        {0x1010, "btn_joystick_pov_south_west"},
    };
    // Diagonals are sums of the single directions: 0x101 is north 0x1 plus east 0x100.
    for (const Case& c : povs)
        EXPECT_EQ(to_string_t()(joystick_to_buttons_t()(pov_to_buttons_t()(c.pov))), c.name);
    EXPECT_EQ(joystick_to_buttons_t()(1), btn_joystick_start);
    EXPECT_EQ(to_string_t()(joystick_to_buttons_t()(16)), "btn_joystick_LB");
    EXPECT_EQ(to_string_t()(joystick_to_buttons_t()(27)), "btn_joystick_rstick_right");
    // The POV names come before LB in value order.
    EXPECT_EQ(to_string_t()(153), "btn_joystick_pov_centered");
    EXPECT_EQ(to_string_t()(mouse_to_buttons_t()(0)), "btn_mouse_left");
    EXPECT_EQ(to_string_t()(mouse_to_buttons_t()(2)), "btn_mouse_middle");
}

TEST(InputButtons, InputsOutsideTheTablesThrowWithTheTranslatorsName) {
    const std::string keyboard = "InputSystem::keyboard_to_buttons_t::operator ()";
    const std::string pov = "InputSystem::pov_to_buttons_t::operator ()";
    EXPECT_EQ(refusal([] { keyboard_to_buttons_t()(0x00); }), keyboard);
    EXPECT_EQ(refusal([] { keyboard_to_buttons_t()(0x54); }), keyboard);
    EXPECT_EQ(refusal([] { keyboard_to_buttons_t()(0xEE); }), keyboard);
    // The low byte of 0x111 is 0x11, the code of W, so cutting the code to eight bits before the
    // lookup would fail here.
    EXPECT_EQ(refusal([] { keyboard_to_buttons_t()(0x111); }), keyboard);
    // 0x11 joins north with south and 0x1100 east with west; opposite directions have no button.
    EXPECT_EQ(refusal([] { pov_to_buttons_t()(0x11); }), pov);
    EXPECT_EQ(refusal([] { pov_to_buttons_t()(0x1100); }), pov);
    EXPECT_EQ(refusal([] { mouse_to_buttons_t()(3); }), "InputSystem::mouse_to_buttons_t::operator ()");
    // 0 and 28 lie just outside 1 and 27, which both translate in the test above.
    EXPECT_EQ(refusal([] { joystick_to_buttons_t()(0); }), "InputSystem::joystick_to_buttons_t::operator ()");
    EXPECT_EQ(refusal([] { joystick_to_buttons_t()(28); }),
              "InputSystem::joystick_to_buttons_t::operator ()");
    EXPECT_EQ(refusal([] { to_string_t()(174); }), "InputSystem::to_string_t::operator ()");
    EXPECT_EQ(refusal([] { to_string_t()(-1); }), "InputSystem::to_string_t::operator ()");
}

}  // namespace
