/*
 * Checks how a script call record is built, copied, printed and posted to the engine's queue. The
 * first text of a ScriptEvent is the function name and the rest are its arguments, which
 * text_form() prints as a Lua call. post_script_event() takes just a label and an event, so the
 * posting tests first install a ScriptSystem, or null, for it to find. They then read the queue or
 * the log, because the call returns true even when the event is refused.
 */
#include "core/script/script_event.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/scoped_instance.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "support/log_capture.h"

namespace {

// A script system installed as the engine's for the life of the test; no Lua
// state is needed to queue calls.
class PostScriptEventTest : public ::testing::Test {
protected:
    LogCapture log;
    ScriptSystem system;

private:
    // Declared last because it takes the address of system: it is destroyed first, while system
    // still exists.
    ScopedInstance<ScriptSystem> installed_system_{&system};
};

}  // namespace

TEST(ScriptEvent, TextFormQuotesEveryArgument) {
    struct Case {
        int texts;
        std::string expected;
    };
    const Case cases[] = {
        {0, "NULL"}, {1, "f();"}, {2, "f('a');"}, {3, "f('a', 'b');"}, {4, "f('a', 'b', 'it's');"},
    };
    // The count includes the function name, so four texts give three arguments. With 0 no init
    // runs, and the fresh record prints as NULL.
    for (const Case& c : cases) {
        ScriptEvent event;
        if (c.texts == 1) event.init1("f");
        if (c.texts == 2) event.init2("f", "a");
        if (c.texts == 3) event.init3("f", "a", "b");
        if (c.texts == 4) event.init4("f", "a", "b", "it's");
        EXPECT_EQ(event.text_form(), c.expected) << c.texts << " texts";
        EXPECT_EQ(event.text_count(), c.texts);
    }
}

TEST(ScriptEvent, TextsAreCutTo127Characters) {
    ScriptEvent event;
    event.init2(std::string(130, 'f').c_str(), std::string(200, 'a').c_str());
    ASSERT_EQ(event.text_count(), 2);
    EXPECT_EQ(event.texts[0].str(), std::string(127, 'f'));
    EXPECT_EQ(event.texts[1].str(), std::string(127, 'a'));
}

TEST(ScriptEvent, BuilderStartsFromAnEmptyRecord) {
    ScriptEvent event;
    event.init4("old", "1", "2", "3");
    event.label.assign("Dialog.onStarted");

    // The record still holds four texts and a label. If init2 left them, "2" and "3" would show up
    // as extra arguments after 'x'.
    event.init2("new", "x");

    EXPECT_TRUE(event.label.empty());
    EXPECT_EQ(event.text_form(), "new('x');");
}

TEST(ScriptEvent, ReleaseFreesTheTextsAndKeepsTheLabel) {
    ScriptEvent event;
    event.init2("f", "a");
    event.label.assign("label");

    event.release();

    EXPECT_EQ(event.text_count(), 0);
    EXPECT_EQ(event.function_name(), nullptr);
    EXPECT_EQ(event.label.str(), "label");
    EXPECT_EQ(event.text_form(), "NULL");
}

TEST(ScriptEvent, AssignCopiesDeeply) {
    ScriptEvent original;
    original.init3("f", "a", "b");
    original.label.assign("label");
    ScriptEvent copy;
    copy.init1("stale");

    ASSERT_TRUE(copy.assign(original));
    // The source is changed and then released to show that the copy owns its texts; shared storage
    // would lose the 'b'.
    original.texts[1].assign("changed");
    original.release();

    EXPECT_EQ(copy.text_form(), "f('a', 'b');");
    EXPECT_EQ(copy.label.str(), "label");
}

TEST_F(PostScriptEventTest, PostSetsTheLabelAndQueuesACopy) {
    ScriptEvent event;
    event.init2("on_use", "door");
    const std::string long_label(150, 'L');

    // The label is cut from 150 to 127 characters and written into the caller's event as well as
    // the queued copy.
    EXPECT_TRUE(post_script_event(long_label.c_str(), event));
    event.release();

    const ScriptEventQueue queue = system.engine().queue();
    ASSERT_EQ(queue.count(), 1);
    EXPECT_EQ(queue[0].label.str(), std::string(127, 'L'));
    EXPECT_EQ(queue[0].text_form(), "on_use('door');");
    EXPECT_EQ(event.label.str(), std::string(127, 'L'));
}

TEST_F(PostScriptEventTest, PostWhileDisabledIsRefused) {
    system.set_disabled(true);
    ScriptEvent event;
    event.init2("f", "a");

    // True does not mean queued here: the refusal shows in the empty queue and the log line.
    EXPECT_TRUE(post_script_event("label", event));

    EXPECT_EQ(system.engine().queue().count(), 0);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"SCRIPT: event [f('a');] blocked: disabled by engine at this time"});
}

TEST(ScriptEventPost, WithoutAScriptSystemIsLoggedAndDropped) {
    LogCapture log;
    ScopedInstance<ScriptSystem> without_scripts(nullptr);
    ScriptEvent event;
    event.init1("f");

    EXPECT_TRUE(post_script_event("label", event));

    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}
