/*
 * Feeds single key presses to the input box handler and checks which operation it asks of the box
 * and whether it reports the press as consumed. The handler finds its box through the installed
 * overlay hooks, so the fixture installs hooks that hand out a recording box, and each operation
 * arrives there as a line of text. One press is expected to leave exactly one line. Other tests
 * check that the remaining device events leave the box alone and that the handler copes with hooks
 * that have no box.
 */
#include "core/input/event_handlers/event_handler_inputbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_services.h"

namespace event_handler_inputbox_test {

using namespace InputSystem;
using Calls = std::vector<std::string>;

// Writes down each operation the handler asks of the input box.
class RecordingInputBox : public InputBoxControl {
public:
    void cancel() override { calls.push_back("cancel"); }
    void apply() override { calls.push_back("apply"); }
    void delete_back() override { calls.push_back("delete_back"); }
    void delete_forward() override { calls.push_back("delete_forward"); }
    void clear_text() override { calls.push_back("clear_text"); }
    void delete_word_back() override { calls.push_back("delete_word_back"); }
    void copy_to_clipboard() override { calls.push_back("copy_to_clipboard"); }
    void select_previous_helper() override { calls.push_back("select_previous_helper"); }
    void select_next_helper() override { calls.push_back("select_next_helper"); }
    void select_first_helper() override { calls.push_back("select_first_helper"); }
    void select_last_helper() override { calls.push_back("select_last_helper"); }
    void cursor_left() override { calls.push_back("cursor_left"); }
    void cursor_right() override { calls.push_back("cursor_right"); }
    void cursor_home() override { calls.push_back("cursor_home"); }
    void cursor_end() override { calls.push_back("cursor_end"); }
    // The character code goes into the record, so a row also proves that the event's character,
    // not its scan code, reaches the box.
    void insert_char(uint32_t character) override {
        calls.push_back("insert_char " + std::to_string(character));
    }

    Calls calls;
};

// Hands out the pointer it was given and does not own it; a null pointer stands for an overlay
// that has no input box.
class BoxHooks : public InputOverlayHooks {
public:
    explicit BoxHooks(InputBoxControl* box) : box_(box) {}
    InputBoxControl* input_box() override { return box_; }

private:
    InputBoxControl* box_;
};

// Separate bits, so that a table row can combine modifiers with "|"; key() takes them apart again.
enum Mod : uint32_t { kNone = 0, kAlt = 1, kCtrl = 2, kShift = 4 };

key_event_t key(uint32_t scan_code, uint32_t mods, uint32_t character) {
    key_event_t event;
    event.scan_code = scan_code;
    event.character = character;
    event.alt = (mods & kAlt) != 0;
    event.ctrl = (mods & kCtrl) != 0;
    event.shift = (mods & kShift) != 0;
    return event;
}

class InputBoxHandler : public ::testing::Test {
protected:
    RecordingInputBox box;
    event_handler_inputbox_t handler;

private:
    // Members are destroyed in reverse order, so the installation ends before the hooks go, and
    // the hooks go before the box they point at.
    BoxHooks hooks_{&box};
    ScopedInstance<InputOverlayHooks> installed_{&hooks_};
};

TEST_F(InputBoxHandler, EachKeyRowCallsItsOperationAndOtherKeysAreTyped) {
    struct Case {
        uint32_t scan_code;
        uint32_t mods;
        const char* call;
        bool consumed;
    };
    // Modifiers decide the row for some keys: code 14 deletes back alone, clears with Shift,
    // deletes a word with Ctrl, and with Ctrl and Shift together matches no row. Codes such as 1
    // or 200 act with the modifiers tried here. A press that matches no row is typed into the box
    // yet returns false, so it is not consumed.
    const Case cases[] = {
        {1, kAlt | kCtrl | kShift, "cancel", true},
        {28, kNone, "apply", true},
        {156, kShift, "apply", true},
        {14, kNone, "delete_back", true},
        {14, kShift, "clear_text", true},
        {14, kCtrl, "delete_word_back", true},
        {14, kCtrl | kShift, "insert_char 65", false},
        {14, kAlt, "insert_char 65", false},
        {46, kCtrl, "copy_to_clipboard", true},
        {46, kNone, "insert_char 65", false},
        {46, kCtrl | kAlt, "insert_char 65", false},
        {200, kAlt, "select_previous_helper", true},
        {208, kCtrl, "select_next_helper", true},
        {201, kShift, "select_first_helper", true},
        {209, kNone, "select_last_helper", true},
        {203, kNone, "cursor_left", true},
        {203, kCtrl, "cursor_home", true},
        {203, kShift, "insert_char 65", false},
        {199, kAlt | kShift, "cursor_home", true},
        {205, kNone, "cursor_right", true},
        {205, kCtrl, "cursor_end", true},
        {205, kAlt, "insert_char 65", false},
        {207, kCtrl, "cursor_end", true},
        {211, kNone, "delete_forward", true},
        {211, kShift, "insert_char 65", false},
        // Keys of no row, Tab and W among them.
        {15, kNone, "insert_char 65", false},
        {17, kShift, "insert_char 65", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scan_code) + " mods " + std::to_string(c.mods));
        // The box is shared by all rows, so the calls of the row before have to go first.
        box.calls.clear();
        EXPECT_EQ(handler.on_key_pressed(key(c.scan_code, c.mods, 65)), c.consumed);
        // Comparing the whole list catches a second operation as well as a wrong one.
        EXPECT_EQ(box.calls, Calls{c.call});
    }
}

TEST_F(InputBoxHandler, OnlyKeyPressesReachTheBox) {
    const mouse_state_t mouse;
    const joystick_state_t pad;
    // Code 28 applies the text when pressed, so its release would show up if releases were handled
    // too.
    EXPECT_FALSE(handler.on_key_released(key(28, kNone, 0)));
    EXPECT_FALSE(handler.on_mouse_moved(mouse));
    EXPECT_FALSE(handler.on_mouse_button_pressed(mouse, 0));
    EXPECT_FALSE(handler.on_joystick_button_pressed(pad, 4));
    EXPECT_FALSE(handler.on_axis_moved(pad, 0));
    // A POV change is the one event here that is reported as consumed, although nothing reaches
    // the box.
    EXPECT_TRUE(handler.on_pov_changed(pad, 0));
    EXPECT_TRUE(box.calls.empty());
}

TEST(InputBoxHandlerWithoutOverlay, KeysAnswerAsBeforeAndTouchNothing) {
    // The hooks are installed but answer with a null box. Code 28 is still consumed and an
    // ordinary character still is not, so the return value depends on the key alone.
    BoxHooks no_box(nullptr);
    ScopedInstance<InputOverlayHooks> installed(&no_box);
    event_handler_inputbox_t handler;
    EXPECT_TRUE(handler.on_key_pressed(key(28, kNone, 13)));
    EXPECT_FALSE(handler.on_key_pressed(key(30, kNone, 97)));
}

}  // namespace event_handler_inputbox_test
