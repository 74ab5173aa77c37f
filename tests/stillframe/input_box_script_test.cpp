/*
 * Drives the text-entry box from Lua, as an engine script would, and checks what the bound
 * variable, the log and the event queue hold afterwards. A test binds the box with
 * unicode_edit:edit, sends key events through the handler, then reads the outcome from Lua globals
 * or from the fixture's variable. That variable is shared: Lua knows it as save_name, and the C++
 * side reads the same object. Finish calls wait in the engine's queue until process_events, so the
 * queue has to be checked before that call.
 */
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>
#include <vector>

#include "core/foundation/code_page.h"
#include "core/input/event_handlers/event_handler_inputbox.h"
#include "core/render/frame/render_overlay.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "support/script_content.h"
#include "support/variable_store_fixture.h"

namespace input_box_script_test {

using Texts = std::vector<std::string>;

// Enter applies the edit and Escape puts the starting text back. Both are sent with character 0,
// so the scan code alone tells the handler what to do.
constexpr uint32_t kScanEscape = 1;
constexpr uint32_t kScanEnter = 28;

InputSystem::key_event_t key(uint32_t scan_code, uint32_t character = 0) {
    InputSystem::key_event_t event;
    event.scan_code = scan_code;
    event.character = character;
    return event;
}

// The engine's scripts with "StillFrame", "Image", "Variable" and
// "unicode_edit_t" over an installed overlay owner; the Lua global
// "save_name" is a variable of the test, "item" a still-frame item, and keys
// reach the box through the input-box handler as the input core sends them.
class InputBoxScriptTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_still_frame_script_registration();
        add_variable_script_registration();
        // The scripts append to one string, so a test can read from it which call ran first and
        // what the variable held when check ran.
        ASSERT_TRUE(
            start("calls = ''\n"
                  "function check() calls = calls .. 'check:' .. tostring(save_name.value) .. ';' end\n"
                  "function done() calls = calls .. 'done;' end\n"));
        // Lua receives a pointer, so the fixture keeps ownership and a write from either side is
        // seen by the other.
        luabind::globals(engine().state())["save_name"] = &variable;
        ASSERT_TRUE(run("item = stillframe:create('save_item')"));
        // Cleared last, so that lines logged during set-up cannot satisfy a test's log check.
        log.logger().clear();
    }

    // Assigns the expression to a global and reads that back as text, so a boolean compares as
    // "true". A script that fails gives "<error>", which no test expects as a result.
    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }
    void press(const char* text) {
        // The scan code is the same for each letter, because the character is what gets typed. The
        // cast to unsigned char keeps a byte above 127 from turning negative and then into a huge
        // uint32_t.
        for (const char* c = text; *c; ++c) handler.on_key_pressed(key(30, static_cast<unsigned char>(*c)));
    }
    std::string value() const { return to_narrow(variable.get_wide_string()); }
    // Looks at the waiting calls without running them, so it can be used before process_events.
    Texts queued() {
        Texts names;
        for (const ScriptEvent& call : system.engine().queue()) names.push_back(call.function_name());
        return names;
    }

    OverlayOwner owner;
    ScriptVariable variable{"save_name"};
    InputSystem::event_handler_inputbox_t handler;

private:
    // Declared after owner, so it is destroyed first and the overlay is uninstalled while owner
    // still exists.
    ScopedInstance<RenderOverlay> installed_owner_{&owner};
};

TEST_F(InputBoxScriptTest, EnterAppliesValidatesAndQueuesTheFinishCall) {
    EXPECT_EQ(eval("unicode_edit:edit(item, save_name, true)"), "true");
    press("abc");
    EXPECT_EQ(value(), "abc|");
    EXPECT_TRUE(handler.on_key_pressed(key(kScanEnter)));

    EXPECT_EQ(value(), "abc");
    EXPECT_EQ(eval("unicode_edit.enable"), "false");
    // No validator named: the empty name cannot run, the apply goes on.
    EXPECT_TRUE(log.contains("Script validation failed for current Unicode Edit text value"));
    EXPECT_TRUE(log.contains("Unicode Edit finished"));
    // A finish call is queued even though this test set no onFinish.
    EXPECT_EQ(queued(), Texts{""});
    EXPECT_EQ(system.engine().queue()[0].label, "UnicodeInputBox");
}

TEST_F(InputBoxScriptTest, TheNamedValidatorRunsAtOnceAndTheFinishFunctionOnTheNextPass) {
    // Both names are set before the edit starts; they are plain strings that the box later uses to
    // find the Lua functions.
    ASSERT_TRUE(run("unicode_edit.onValidateText = 'check' unicode_edit.onFinish = 'done'"));
    ASSERT_TRUE(run("unicode_edit:edit(item, save_name, true)"));
    press("ab");
    // The validator runs inside this call, so its entry is in calls before any event is processed,
    // while done is still waiting in the queue.
    handler.on_key_pressed(key(kScanEnter));
    // The validator sees the line as shown, caret and all.
    EXPECT_EQ(global("calls"), "check:ab|;");
    EXPECT_FALSE(log.contains("Script validation failed for current Unicode Edit text value"));
    EXPECT_EQ(queued(), Texts{"done"});
    engine().process_events();
    EXPECT_EQ(global("calls"), "check:ab|;done;");
}

TEST_F(InputBoxScriptTest, MaxLengthRefusesMoreAndEscapeRestoresTheOldText) {
    // With false as the last argument of edit, the box starts from this item text; with true it
    // starts empty and ignores it.
    owner.still_frames.find("save_item")->text.text = "old";
    ASSERT_TRUE(run("unicode_edit.max_length = 3 unicode_edit.onFinish = 'done'"));
    ASSERT_TRUE(run("unicode_edit:edit(item, save_name, true)"));
    press("abcd");
    // The limit of 3 counts typed characters and not the caret, so "abc|" fits and "d" is refused.
    EXPECT_EQ(value(), "abc|");
    EXPECT_TRUE(handler.on_key_pressed(key(kScanEscape)));
    EXPECT_EQ(value(), "");

    ASSERT_TRUE(run("unicode_edit:edit(item, save_name, false)"));
    press("x");
    // "old" already fills the limit of 3, so "x" is refused.
    EXPECT_EQ(value(), "old|");
    handler.on_key_pressed(key(kScanEscape));
    // Escape returns to the text this edit began with, which came from the item; the variable
    // itself was empty before it.
    EXPECT_EQ(value(), "old");
    // Escape queues the finish call as well, once for each of the two edits.
    EXPECT_EQ(queued(), (Texts{"done", "done"}));
}

TEST_F(InputBoxScriptTest, AfterTheItemWentApplyUnbindsAndANewEditBinds) {
    ASSERT_TRUE(run("unicode_edit:edit(item, save_name, true)"));
    ASSERT_TRUE(run("stillframe:delete(item)"));
    // The box finds out here that its item is gone: it logs the item's name and lets go of the
    // binding instead of finishing normally.
    ASSERT_TRUE(run("unicode_edit:apply()"));
    EXPECT_TRUE(log.contains(
        "Unicode Input Box pointed to deleted sf [save_item]. Exit from UnicodeInputBox before releasing"));
    EXPECT_EQ(eval("unicode_edit.enable"), "false");

    EXPECT_EQ(eval("unicode_edit:edit(stillframe:create('save_item'), save_name, true)"), "true");
    press("z");
    EXPECT_EQ(value(), "z|");
}

TEST_F(InputBoxScriptTest, EnableFalseKeepsTheBindingForTheNextApply) {
    ASSERT_TRUE(run("unicode_edit.onFinish = 'done' unicode_edit:edit(item, save_name, true)"));
    press("ab");
    // Turning enable off pauses typing but does not end the edit. The "c" is dropped, the caret
    // stays in the variable, and the later apply still removes it and queues the finish call.
    ASSERT_TRUE(run("unicode_edit.enable = false"));
    press("c");
    EXPECT_EQ(value(), "ab|");
    ASSERT_TRUE(run("unicode_edit:apply()"));
    EXPECT_EQ(value(), "ab");
    EXPECT_EQ(queued(), Texts{"done"});
}

TEST_F(InputBoxScriptTest, EditRefusesAMissingItemOrVariable) {
    struct Case {
        const char* call;
        const char* logged;
    };
    // The last row passes a Lua string where a variable is expected, which is treated like nil,
    // here through the four-argument form.
    const Case cases[] = {
        {"unicode_edit:edit(nil, save_name, true)", "Unicode Input box receive a NULL ptr to stillframe."},
        {"unicode_edit:edit(item, nil, true)",
         "Unicode Input box receive a NULL ptr to destination variable."},
        {"unicode_edit:edit(item, 'text', true, unicode_edit.Objects)",
         "Unicode Input box receive a NULL ptr to destination variable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Two rows expect the same line, so without this the third could pass on the second's
        // message.
        log.logger().clear();
        EXPECT_EQ(eval(c.call), "false");
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(eval("unicode_edit.enable"), "false");
    }
}

TEST_F(InputBoxScriptTest, WaypointsOfferNoCompletions) {
    EXPECT_EQ(eval("unicode_edit:edit(item, save_name, true, unicode_edit.Waypoints)"), "true");
    EXPECT_TRUE(log.contains("StringHelper: Group NOT supported"));
    press("wp");
    // The one still frame is the edited item, so no completion rows were created, although the
    // edit itself went on.
    EXPECT_EQ(eval("stillframe:count()"), "1");
    EXPECT_EQ(value(), "wp|");
}

TEST_F(InputBoxScriptTest, PropertiesAndConstantsReadBackWhatWasSet) {
    struct Case {
        const char* assignment;
        const char* read;
        const char* expected;
    };
    // The rows run in order on one box. An empty assignment reads the value as it stands, so
    // "console" and -1 are defaults and have to come before the rows that change them. The last
    // two rows join numbers into text, 0, 1 and 2 giving "012", and reach the constants through
    // both the class and the object.
    const Case cases[] = {
        {"", "unicode_edit.font", "console"},
        {"unicode_edit.font = 'menu'", "unicode_edit.font", "menu"},
        {"", "unicode_edit.max_length", "-1"},
        {"unicode_edit.max_length = 12", "unicode_edit.max_length", "12"},
        {"unicode_edit.disable_symbol = '/:'", "unicode_edit.disable_symbol", "/:"},
        {"unicode_edit.onFinish = 'done'", "unicode_edit.onFinish", "done"},
        {"unicode_edit.onValidateText = 'check'", "unicode_edit.onValidateText", "check"},
        {"unicode_edit.enable = true", "unicode_edit.enable", "true"},
        {"unicode_edit.enable = false", "unicode_edit.enable", "false"},
        {"", "unicode_edit_t.DB_Models .. unicode_edit.DB_Particles .. unicode_edit.DB_Animations", "012"},
        {"", "unicode_edit.Objects .. unicode_edit.Particles .. unicode_edit_t.Waypoints", "345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ASSERT_TRUE(run(c.assignment));
        EXPECT_EQ(eval(c.read), c.expected);
    }
    // Read from the C++ box, to show that the Lua setters changed the box itself.
    EXPECT_EQ(owner.input_box->disabled_symbols, "/:");
    EXPECT_EQ(owner.input_box->font, "menu");
}

// A script (or a load) may free the edited node while the player types: the
// next key, Enter or Escape ends the edit with a log line and writes nothing.
TEST_F(InputBoxScriptTest, EditedVariableFreedWhileTypingEndsTheEditWithALogLine) {
    struct Case {
        const char* name;
        uint32_t scan_code;
        uint32_t character;
    };
    for (const Case& c :
         {Case{"key", 30, 'c'}, Case{"enter", kScanEnter, 0}, Case{"escape", kScanEscape, 0}}) {
        SCOPED_TRACE(c.name);
        auto form = variable_tree(VariableRecord::array("form", {VariableRecord::wstring("name", u"")}));
        luabind::globals(engine().state())["form"] = form.get();
        ASSERT_TRUE(run("unicode_edit.onFinish = 'done' calls = ''"));
        ASSERT_TRUE(run("unicode_edit:edit(item, form:get('name'), true)"));
        press("ab");
        // Frees the node the box is still bound to, in the middle of the edit.
        ASSERT_TRUE(run("form:clear()"));
        log.logger().clear();

        handler.on_key_pressed(key(c.scan_code, c.character));

        EXPECT_EQ(
            log.count("Unicode Input Box pointed to deleted variable. Exit from input box before releasing"),
            1);
        EXPECT_EQ(eval("unicode_edit.enable"), "false");
        // onFinish is set, yet nothing is queued: an edit that lost its variable does not count as
        // finished.
        EXPECT_EQ(queued(), Texts{});
        // The box binds again.
        EXPECT_EQ(eval("unicode_edit:edit(item, save_name, true)"), "true");
        press("x");
        EXPECT_EQ(value(), "x|");
        handler.on_key_pressed(key(kScanEscape));
        // The Escape above queued a finish call. Running it empties the queue, which the next
        // round expects to find empty.
        engine().process_events();
    }
}

}  // namespace input_box_script_test
