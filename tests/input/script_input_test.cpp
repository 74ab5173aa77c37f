/*
 * Runs Lua snippets against the `input` object and compares what the script reads back with what
 * the C++ virtual input, input core and log report. start_with comes first in each test: it loads
 * the bindings, builds the core and starts the engine that run and eval need. Events are then
 * raised straight on the virtual input, and a handler registered from Lua hears them once
 * apply_handler_changes has run. The Lua recorders gather their arguments in one global table,
 * which a later eval reads as a single string.
 */
#include "core/input/script_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/singleton.h"
#include "core/input/frame_listeners/frame_listener_manager.h"
#include "core/input/input_buttons.h"
#include "core/input/input_core.h"
#include "core/input/virtual_input.h"
#include "support/main_store.h"
#include "support/script_content.h"

namespace script_input_test {

using namespace InputSystem;

const buttons_t kW = keyboard_to_buttons_t()(0x11);

// The script engine with "input_t" registered over an input core of the
// test's own, built over the bindings of the INI text given to `start_with`.
class ScriptInputTest : public ScriptContentTest {
protected:
    // The base teardown goes first, so whatever it runs still finds the adapter as the test left
    // it. The core is a fixture member and is destroyed after this call, so the adapter lets go of
    // it while it still exists.
    void TearDown() override {
        ScriptContentTest::TearDown();
        // The adapter is process-wide: it forgets this test's core and state.
        reset_engine_seams();
    }

    // The order matters: the INI text must be in the store before the core is built over its
    // bindings, and "input_t" must be registered before the engine starts and runs the code. An
    // empty INI text skips the parse. The result is that of start, so callers assert it before
    // using run or eval.
    bool start_with(const std::string& ini, const std::string& code = "") {
        if (!ini.empty()) store.parse(ini, false);
        core.build();
        script_adapters::add_input_script_registration();
        return start(code);
    }

    // Stores the expression as text in the Lua global result__ and reads that global back, so
    // numbers and booleans compare as strings such as "2" or "false". The inner parentheses cut a
    // call with several results down to its first. A chunk that fails gives "<error>", which makes
    // the comparison fail visibly.
    std::string eval(const std::string& expression) {
        if (!run("result__ = tostring((" + expression + "))")) return "<error>";
        return global("result__");
    }

    virtual_input_t& input() { return core.input(); }

    // Members are destroyed in reverse order: the installed instance goes before the core it
    // points to, and the core before the store. Keep this order when adding members.
    MainStore store;
    input_core_t core;
    ScopedInstance<input_core_t> installed_core{&core};
};

// Each handler appends its arguments, joined by ",", to "calls".
const char* const kRecorders = R"(
calls = {}
local function record(...)
    local texts = {}
    for i, v in ipairs({...}) do texts[i] = tostring(v) end
    calls[#calls + 1] = table.concat(texts, ",")
end
on_down = record
on_up = record
on_move = record
on_scroll = record
on_stick = record
on_trigger = record
function calls_text() return table.concat(calls, " ") end
)";

// A bound button calls its handler twice per press, once with the action and once with the
// button's own name, so one press adds two entries to calls.
TEST_F(ScriptInputTest, ButtonHandlersGetTheActionThenTheButton) {
    ASSERT_TRUE(start_with("[custom_actions]\nbtn_keyboard_W = move_forward\n", kRecorders));
    ASSERT_TRUE(run("input:register_handler(input.button_down, 'on_down')"));
    // Registration is queued, so the lookup still answers false here and turns true after
    // apply_handler_changes.
    EXPECT_EQ(eval("input:is_registered_handler(input.button_down, 'on_down')"), "false");
    input().apply_handler_changes();
    EXPECT_EQ(eval("input:is_registered_handler(input.button_down, 'on_down')"), "true");

    input().on_button_down(kW);
    EXPECT_EQ(eval("calls_text()"), "move_forward btn_keyboard_W");

    // No apply follows this time: a pending unregistration is enough to silence the handler, so
    // the second press leaves the count at 2.
    ASSERT_TRUE(run("input:unregister_handler(input.button_down, 'on_down')"));
    input().on_button_down(kW);
    EXPECT_EQ(eval("#calls"), "2");
}

// Covers the seven events besides button_down. Both sticks share one recorder and both triggers
// another, so their distinct numbers and the order of the calls tell them apart.
TEST_F(ScriptInputTest, EveryEventCallsItsLuaHandler) {
    ASSERT_TRUE(start_with("", kRecorders));
    ASSERT_TRUE(
        run("input:register_handler(input.button_up, 'on_up')\n"
            "input:register_handler(input.pointer_moved, 'on_move')\n"
            "input:register_handler(input.scrolled, 'on_scroll')\n"
            "input:register_handler(input.lstick_moved, 'on_stick')\n"
            "input:register_handler(input.rstick_moved, 'on_stick')\n"
            "input:register_handler(input.lt_pressed, 'on_trigger')\n"
            "input:register_handler(input.rt_pressed, 'on_trigger')\n"));
    input().apply_handler_changes();
    input().on_button_up(btn_mouse_left);
    // Moved to the left: the third value arrives wrapped.
    input().move_pointer(100.5f, 200, -7, 3);
    input().on_scrolled(65416);
    input().on_lstick_moved(10, 65526);
    input().on_rstick_moved(1, 2);
    input().on_lt_pressed(50);
    input().on_rt_pressed(100);
    // The position 100.5 loses its fraction, and -7 arrives as 65536 - 7 = 65529. The large scroll
    // and stick values reach Lua as unsigned numbers, unchanged. The mouse button is unbound, so
    // it yields one call with its own name.
    EXPECT_EQ(eval("calls_text()"), "btn_mouse_left 100,200,65529,3 65416 10,65526 1,2 50 100");
}

// The names form three groups that each restart at 0: button_down, global and fps all equal 0. A
// value therefore has meaning only together with the method it is passed to.
TEST_F(ScriptInputTest, ConstantsAnswerOnTheClassAndTheInstance) {
    ASSERT_TRUE(start_with(""));
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {
        {"button_down", 0},  {"button_up", 1},     {"pointer_moved", 2}, {"scrolled", 3},
        {"lstick_moved", 4}, {"rstick_moved", 5},  {"lt_pressed", 6},    {"rt_pressed", 7},
        {"global", 0},       {"default", 1},       {"debug", 2},         {"inputbox", 3},
        {"console", 4},      {"wpeditor", 5},      {"empty", 6},         {"fps", 0},
        {"gta", 1},          {"fly", 2},           {"locked", 3},        {"fps_dialog_cursor", 4},
        {"tools", 5},        {"point_n_click", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(std::string("input.") + c.name), std::to_string(c.value)) << c.name;
        EXPECT_EQ(eval(std::string("input_t.") + c.name), std::to_string(c.value)) << c.name;
    }
}

// A binding set from Lua works on the next press without rebuilding the core, and it is added
// beside the button already bound to that action.
TEST_F(ScriptInputTest, CustomActionsBindAtOnce) {
    ASSERT_TRUE(start_with("[custom_actions]\nbtn_keyboard_up = move_forward\n"));
    ASSERT_TRUE(run("input:set_custom_action('move_forward', 'btn_keyboard_W')"));
    input().on_button_down(kW);
    EXPECT_TRUE(input().is_action_pressed("move_forward"));
    // btn_keyboard_W is listed first although btn_keyboard_up was loaded earlier, so the list does
    // not follow the order of binding.
    EXPECT_EQ(eval("table.concat(input:get_custom_action_buttons('move_forward'), ',')"),
              "btn_keyboard_W,btn_keyboard_up");
    EXPECT_EQ(eval("#input:get_custom_action_buttons('jump')"), "0");

    // Removing an action drops every button bound to it, here both, from the live bindings.
    ASSERT_TRUE(run("input:remove_custom_action('move_forward')"));
    EXPECT_EQ(eval("#input:get_custom_action_buttons('move_forward')"), "0");
    // Not saved until the settings are.
    EXPECT_EQ(store.value("custom_actions", "btn_keyboard_up"), "move_forward");
}

TEST_F(ScriptInputTest, PointerLimitsAreFourProperties) {
    ASSERT_TRUE(start_with(""));
    EXPECT_EQ(
        eval("input.pointer_min_x .. ',' .. input.pointer_min_y .. ',' .. input.pointer_max_x .. ',' .. "
             "input.pointer_max_y"),
        "0,0,0,0");
    ASSERT_TRUE(run("input:reset_pointer_limits()"));
    EXPECT_EQ(
        eval("input.pointer_min_x .. ',' .. input.pointer_min_y .. ',' .. input.pointer_max_x .. ',' .. "
             "input.pointer_max_y"),
        "0,0,1024,768");
    // Each limit is written on its own: the two assigned here change, a negative minimum is kept
    // as given, and the other two hold the values from the reset.
    ASSERT_TRUE(run("input.pointer_min_y = -20\ninput.pointer_max_x = 800"));
    EXPECT_EQ(input().pointer_min_x, 0);
    EXPECT_EQ(input().pointer_min_y, -20);
    EXPECT_EQ(input().pointer_max_x, 800);
    EXPECT_EQ(input().pointer_max_y, 768);
}

TEST_F(ScriptInputTest, PointerPositionAndLock) {
    ASSERT_TRUE(start_with("", kRecorders));
    input().set_pointer_position(-3, 400);
    EXPECT_EQ(eval("input:get_pointer_x() .. ',' .. input:get_pointer_y()"), "-3,400");

    ASSERT_TRUE(run("input:register_handler(input.pointer_moved, 'on_move')"));
    input().apply_handler_changes();
    // The third and fourth arguments are 0 even though the pointer jumps from (-3, 400), so a
    // handler can't read the distance from them.
    ASSERT_TRUE(run("input:set_pointer(300, 200)"));
    EXPECT_EQ(eval("calls_text()"), "300,200,0,0");
    EXPECT_TRUE(input().is_pointer_set());

    ASSERT_TRUE(run("input:lock()"));
    EXPECT_TRUE(input().is_locked());
    EXPECT_EQ(eval("input:isLocked()"), "true");
    ASSERT_TRUE(run("input:unlock()"));
    EXPECT_FALSE(input().is_locked());
}

TEST_F(ScriptInputTest, SetPointerSourcesLogsTheFour) {
    ASSERT_TRUE(start_with(""));
    // The four arguments map in order to source keys 0 to 3, logged as mouse, lstick, rstick and
    // pov.
    ASSERT_TRUE(run("input:set_pointer_sources(false, true, true, false)"));
    EXPECT_FALSE(input().get_pointer_source(0));
    EXPECT_TRUE(input().get_pointer_source(1));
    EXPECT_TRUE(input().get_pointer_source(2));
    EXPECT_FALSE(input().get_pointer_source(3));
    const std::string blanks(16, ' ');
    EXPECT_TRUE(log.contains("\nPointer sources: \n" + blanks + "mouse  = 0\n" + blanks + "lstick = 1\n" +
                             blanks + "rstick = 1\n" + blanks + "pov    = 0\n"));
}

// Blocking control has two effects that are checked apart: the core's own flag and the lock on the
// virtual input. With the fps listener the two differ.
TEST_F(ScriptInputTest, BlockControlLocksTheVirtualInput) {
    ASSERT_TRUE(start_with(""));
    ASSERT_TRUE(run("input:set_block_control(true)"));
    EXPECT_TRUE(core.is_control_blocked());
    EXPECT_TRUE(input().is_locked());
    EXPECT_EQ(eval("input:is_blocked_control()"), "true");
    ASSERT_TRUE(run("input:set_block_control(false)"));
    EXPECT_FALSE(core.is_control_blocked());
    EXPECT_FALSE(input().is_locked());

    ASSERT_TRUE(run("input:block_movement(true)"));
    EXPECT_TRUE(core.listeners().is_movement_blocked());

    // The first-person listener keeps control, yet the scripts' input locks.
    ASSERT_TRUE(run("input:set_frame_listener(input.fps)\ninput:set_block_control(true)"));
    EXPECT_FALSE(core.is_control_blocked());
    EXPECT_TRUE(input().is_locked());
}

TEST_F(ScriptInputTest, FrameListenerIsChosenByValue) {
    ASSERT_TRUE(start_with(""));
    ASSERT_TRUE(run("input:set_frame_listener(input.fly)"));
    EXPECT_TRUE(core.is_frame_listener(fly));
    // An unregistered value leaves the active listener and the script goes on.
    ASSERT_TRUE(run("pcall(function() input:set_frame_listener(42) end)\nafter = true"));
    // The pcall lets the chunk reach its last line even if the call raises an error, so this
    // checks that fly, set before, is still the active listener.
    EXPECT_TRUE(core.is_frame_listener(fly));
    EXPECT_EQ(global("after"), "true");
}

TEST_F(ScriptInputTest, PadCallsWithoutAPadDoNothing) {
    ASSERT_TRUE(start_with(""));
    EXPECT_EQ(eval("input:is_joystick_connected()"), "false");
    // run returning true means the call raised no script error, which is all that can be seen
    // without a pad.
    EXPECT_TRUE(run("input:joystick_vibrate(50, 100)"));
    // No render device: the cursor name goes nowhere.
    EXPECT_TRUE(run("input:set_cursor_from_file('arrow')"));
}

TEST_F(ScriptInputTest, FailingHandlersAreLoggedNotThrown) {
    ASSERT_TRUE(start_with("", "function broken() error('boom') end"));
    // Both handlers sit on the same event, the undefined one first, so its failure must not keep
    // the second from being called.
    ASSERT_TRUE(
        run("input:register_handler(input.scrolled, 'nowhere')\n"
            "input:register_handler(input.scrolled, 'broken')"));
    input().apply_handler_changes();
    input().on_scrolled(1);
    EXPECT_TRUE(log.contains("Can't call undefined script function [nowhere]"));
    bool boom = false;
    // A substring search is used because Lua's error function puts the chunk name and line in
    // front of the message.
    for (const std::string& text : log.texts()) boom = boom || text.find("boom") != std::string::npos;
    EXPECT_TRUE(boom);
    // The state is left as it was.
    EXPECT_EQ(lua_gettop(engine().state()), 0);
    EXPECT_EQ(eval("1 + 1"), "2");
}

}  // namespace script_input_test
