/*
 * Checks which console operation a key press or pov move leads to, and whether the handler reports
 * the event as consumed. A test builds an event and hands it to the handler, which reaches the
 * console double through the installed overlay hooks; the double notes the operation by name in a
 * list that the test compares. Since that list keeps growing, loops clear it before the next
 * event. The first fixture drives a bare handler, while the second builds an input core, because
 * opening and closing the console also involve the core's handler manager and its log.
 */
#include "core/input/event_handlers/event_handler_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_buttons.h"
#include "core/input/input_core.h"
#include "core/input/input_services.h"
#include "platform/input/scripted_input.h"
#include "support/input_scene_doubles.h"
#include "support/log_capture.h"

namespace event_handler_console_test {

using namespace InputSystem;
using Texts = std::vector<std::string>;

// Every console operation the handler asks for, by name.
class RecordingConsole : public ConsoleControl {
public:
    void open() override { calls.push_back("open"); }
    void release_frames() override { calls.push_back("release_frames"); }
    void execute() override { calls.push_back("execute"); }
    void complete_command() override { calls.push_back("complete_command"); }
    void page_up() override { calls.push_back("page_up"); }
    void page_down() override { calls.push_back("page_down"); }
    void scroll_up_line() override { calls.push_back("scroll_up_line"); }
    void scroll_down_line() override { calls.push_back("scroll_down_line"); }
    void history_previous() override { calls.push_back("history_previous"); }
    void history_next() override { calls.push_back("history_next"); }
    void word_left() override { calls.push_back("word_left"); }
    void word_right() override { calls.push_back("word_right"); }
    void cursor_left() override { calls.push_back("cursor_left"); }
    void cursor_right() override { calls.push_back("cursor_right"); }
    void cursor_home() override { calls.push_back("cursor_home"); }
    void cursor_end() override { calls.push_back("cursor_end"); }
    void copy_to_clipboard() override { calls.push_back("copy_to_clipboard"); }
    void paste() override { calls.push_back("paste"); }
    void clear_line() override { calls.push_back("clear_line"); }
    void delete_word_back() override { calls.push_back("delete_word_back"); }
    void backspace() override { calls.push_back("backspace"); }
    void delete_char() override { calls.push_back("delete_char"); }
    // The character code is part of the text, so a test can tell which character was typed: 'a' is
    // noted as "insert_char 97".
    void insert_char(uint32_t character) override {
        calls.push_back("insert_char " + std::to_string(character));
    }

    // Order and repeats are kept, so comparing with a one-element list also fails on an extra
    // call.
    Texts calls;
};

class ConsoleHooks : public InputOverlayHooks {
public:
    // Points into this object and is never null; the case without a console is made by installing
    // null hooks instead.
    ConsoleControl* console() override { return &recorded; }
    RecordingConsole recorded;
};

// The constants below are filled by position, so the field order matters: {false, true, true} is
// ctrl with shift.
struct Mods {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};
constexpr Mods kAlone{};
constexpr Mods kCtrl{false, true, false};
constexpr Mods kShift{false, false, true};
constexpr Mods kAlt{true, false, false};
constexpr Mods kAll{true, true, true};
constexpr Mods kCtrlShift{false, true, true};

// The character stays 0 unless given, so scan code 210 alone is expected to be typed as
// "insert_char 0".
key_event_t key(uint32_t scan_code, Mods mods, uint32_t character = 0) {
    key_event_t event;
    event.scan_code = scan_code;
    event.character = character;
    event.alt = mods.alt;
    event.ctrl = mods.ctrl;
    event.shift = mods.shift;
    return event;
}

// Names the failing case, since the loops run many events through the same assertion: 14 with
// kCtrlShift reads "14 ctrl shift".
std::string describe(const key_event_t& event) {
    return std::to_string(event.scan_code) + (event.alt ? " alt" : "") + (event.ctrl ? " ctrl" : "") +
           (event.shift ? " shift" : "");
}

// Nothing installed before the test's own objects, nothing left after them.
struct SeamsReset {
    SeamsReset() { reset_engine_seams(); }
    ~SeamsReset() { reset_engine_seams(); }
};

// The reset is a base class because bases are built before members and destroyed after them, so it
// surrounds the installations below.
class ConsoleHandler : public ::testing::Test, private SeamsReset {
protected:
    TimeSystem clocks;
    // An installation is declared after the object it points to, so it is destroyed first and does
    // not outlive that object. Keep this order when adding members.
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    LogCapture log;
    ConsoleHooks hooks;
    ScopedInstance<InputOverlayHooks> hooks_installed{&hooks};
    // Bound to the list inside hooks, so it has to be declared after hooks.
    Texts& calls = hooks.recorded.calls;
    event_handler_console_t handler;
};

// Modifiers choose between operations that share a scan code: 200 with ctrl scrolls up a line,
// while 200 alone steps back in the history.
TEST_F(ConsoleHandler, EachListedKeyRunsItsConsoleOperationAndIsConsumed) {
    const struct Case {
        key_event_t event;
        const char* operation;
    } cases[] = {
        {key(28, kAlone), "execute"},           {key(156, kAll), "execute"},
        {key(15, kShift), "complete_command"},  {key(201, kCtrl), "page_up"},
        {key(209, kAlt), "page_down"},          {key(200, kCtrl), "scroll_up_line"},
        {key(200, kAlone), "history_previous"}, {key(208, kCtrl), "scroll_down_line"},
        {key(208, kAlone), "history_next"},     {key(203, kCtrl), "word_left"},
        {key(203, kAlone), "cursor_left"},      {key(205, kCtrl), "word_right"},
        {key(205, kAlone), "cursor_right"},     {key(199, kAll), "cursor_home"},
        {key(207, kShift), "cursor_end"},       {key(46, kCtrl, 'c'), "copy_to_clipboard"},
        {key(210, kCtrl), "copy_to_clipboard"}, {key(47, kCtrl, 'v'), "paste"},
        {key(14, kShift), "clear_line"},        {key(14, kCtrl), "delete_word_back"},
        {key(14, kAlone), "backspace"},         {key(211, kCtrlShift), "delete_char"},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_TRUE(handler.on_key_pressed(c.event)) << describe(c.event);
        EXPECT_EQ(calls, Texts{c.operation}) << describe(c.event);
    }
}

// A listed scan code with the wrong modifiers falls back to typing: 47 with ctrl and shift does
// not paste but inserts 'V', noted as "insert_char 86". The handler passes the character on and
// still returns false.
TEST_F(ConsoleHandler, OtherKeysAndListedKeysWithOtherModifiersAreTypedAndNotConsumed) {
    const key_event_t cases[] = {
        key(30, kAlone, 'a'),     key(30, kShift, 'A'), key(43, kAlone, '\\'), key(46, kAlone, 'c'),
        key(47, kCtrlShift, 'V'), key(210, kAlone),     key(200, kShift),      key(208, kCtrlShift),
        key(203, kAlt),           key(205, kCtrlShift), key(14, kAlt),         key(14, kCtrlShift),
    };
    for (const key_event_t& event : cases) {
        calls.clear();
        EXPECT_FALSE(handler.on_key_pressed(event)) << describe(event);
        EXPECT_EQ(calls, Texts{"insert_char " + std::to_string(event.character)}) << describe(event);
    }
    calls.clear();
    // A release does nothing even for a listed key; pressing 28 would run execute.
    EXPECT_FALSE(handler.on_key_released(key(28, kAlone)));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConsoleHandler, WithoutAConsoleTheKeysAnswerAsListed) {
    // Takes the place of the fixture's hooks until the test ends. The answer must not depend on a
    // console being there: 28 is still consumed and 30 is not.
    ScopedInstance<InputOverlayHooks> none(nullptr);
    EXPECT_TRUE(handler.on_key_pressed(key(28, kAlone)));
    EXPECT_FALSE(handler.on_key_pressed(key(30, kAlone, 'a')));
    EXPECT_TRUE(calls.empty());
}

// The handlers attached through a built input core, as in the game.
class ConsoleHandlerInCore : public ConsoleHandler {
protected:
    // Members are built before this body runs, so the core is already the installed instance when
    // build() is called, and the scripted sources are in place by then too.
    ConsoleHandlerInCore() {
        platform::install_keyboard_source(&keyboard);
        platform::install_pad_source(&pad);
        core.build();
    }
    // This body runs before the members are destroyed, so the platform lets go of keyboard and pad
    // while they still exist.
    ~ConsoleHandlerInCore() override {
        platform::install_keyboard_source(nullptr);
        platform::install_pad_source(nullptr);
    }

    // The handler the core attached for "console".
    event_handler_base_t& attached_console() { return *core.handlers().handlers().at(console_handler); }

    CameraModeDouble modes;
    ScopedInstance<CameraServices> modes_installed{&modes};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> repository_installed{&repository};
    platform::ScriptedKeyboardSource keyboard;
    platform::ScriptedPadSource pad;
    input_core_t core;
    ScopedInstance<input_core_t> core_installed{&core};
};

TEST_F(ConsoleHandlerInCore, AttachingOpensTheConsoleAndGraveClosesItBackToDefault) {
    core.handlers().set_event_handler(console_handler);
    EXPECT_EQ(calls, Texts{"open"});
    // The handler is looked up by its slot, so it can be called in the second round although the
    // first one already went back to default. Clearing the log as well leaves just this press to
    // compare.
    for (Mods mods : {kAlone, kAll}) {
        calls.clear();
        log.logger().clear();
        EXPECT_TRUE(attached_console().on_key_pressed(key(41, mods, '`')));
        EXPECT_EQ(calls, Texts{"release_frames"});
        EXPECT_EQ(log.texts(), Texts{"event handler [default]"});
    }
}

TEST_F(ConsoleHandlerInCore, OnlyNorthOnTheAskedPovClosesTheConsole) {
    // North is tested as a bit, not by equality, since north with east closes too. With index 2
    // just pov[2] is set, so the handler must read the pov it was told about.
    const struct Case {
        int32_t index;
        int32_t value;
        bool closes;
    } cases[] = {
        {0, static_cast<int32_t>(kPovNorth), true},  {0, static_cast<int32_t>(kPovNorth | kPovEast), true},
        {0, static_cast<int32_t>(kPovSouth), false}, {0, 0, false},
        {2, static_cast<int32_t>(kPovNorth), true},  {7, static_cast<int32_t>(kPovNorth), false},
    };
    for (const Case& c : cases) {
        joystick_state_t state;
        // Index 7 has no value to write, so the state keeps its defaults and the handler receives
        // an index beyond the four used here. It must consume the event without closing.
        if (c.index < 4) state.pov[static_cast<size_t>(c.index)] = c.value;
        calls.clear();
        log.logger().clear();
        EXPECT_TRUE(attached_console().on_pov_changed(state, c.index)) << c.index << " " << c.value;
        EXPECT_EQ(calls, c.closes ? Texts{"release_frames"} : Texts{}) << c.index << " " << c.value;
        EXPECT_EQ(log.texts(), c.closes ? Texts{"event handler [default]"} : Texts{});
    }
}

}  // namespace event_handler_console_test
