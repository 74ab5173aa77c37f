/*
 * Checks the trigger object that scripts see and the two handler names it stores. The script tests
 * set those names from Lua, move an object in and out of a trigger, and read the results back
 * through script globals. The record tests save and restore the names as length-prefixed bytes,
 * compare them with bytes built by hand, and feed in damaged ones. Handler calls are queued, so
 * events have to be processed before a script's answer can be read.
 */
#include "game/scene_triggers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/script/script_event_table.h"
#include "support/script_content.h"
#include "support/test_objects.h"
#include "support/trigger_world.h"

namespace scene_triggers_test {

using Texts = std::vector<std::string>;

std::string bytes_of(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// Writes the value lowest byte first whatever the host's byte order: 2048, or 0x800, becomes 00 08
// 00 00.
std::string u32_bytes(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Builds the expected record by hand: each name is its four-byte length followed by its
// characters, with no terminator. "onE" with an empty leave name takes 4 + 3 + 4 + 0 = 11 bytes.
std::string record_of(const std::string& enter, const std::string& leave) {
    return u32_bytes(static_cast<uint32_t>(enter.size())) + enter +
           u32_bytes(static_cast<uint32_t>(leave.size())) + leave;
}

// The scripts see the global "trigger" over the room of the trigger world,
// with its trigger "door" and the action trigger "^post".
class SceneTriggersScriptTest : public ScriptContentTest {
protected:
    // The registration comes before start() because the script assigns to the global "trigger" as
    // it runs. The triggers are added first too, so the room is complete when the script begins.
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_scene_triggers_script_registration();
        auto door_waypoint = written_waypoint(trigger_waypoint("door", 0, 3, 0));
        // The cast gives null both for a failed add and for a trigger of another type; the
        // assertion stops either before a test dereferences door.
        door = dynamic_cast<Trigger*>(world.room->set.add_trigger(*door_waypoint));
        ASSERT_NE(door, nullptr);
        auto post_waypoint = written_waypoint(action_waypoint("post", "^chr_guard", 0));
        ASSERT_NE(world.room->set.add_model_trigger(*post_waypoint), nullptr);
        // The handlers append one line per call to the table "seen", which lets a test check the
        // order of calls as well as their arguments.
        ASSERT_TRUE(start(
            "seen = {}\n"
            "function onE(object, trigger) table.insert(seen, 'enter ' .. object .. ' ' .. trigger) end\n"
            "function onL(object, trigger) table.insert(seen, 'leave ' .. object .. ' ' .. trigger) end\n"
            "trigger.onEnter = 'onE'\n"
            "trigger.onLeave = 'onL'\n"));
    }

    // Runs the expression as an assignment to a global and reads that back as text, so numbers and
    // booleans compare as strings. A script that fails gives "<error>", which matches none of the
    // expected answers.
    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }

    // A reference to the names kept by the script system: what a script assigns to trigger.onEnter
    // shows up here without another lookup.
    SceneTriggers& names = install_scene_triggers(system);
    TriggerWorld world;
    TestObject hero{"hero"};
    Trigger* door = nullptr;
};

TEST_F(SceneTriggersScriptTest, EnteringAndLeavingReachTheNamedHandlersAndTheCount) {
    EXPECT_EQ(names.on_enter, "onE");
    EXPECT_EQ(eval("trigger.onLeave"), "onL");
    // The answer says whether the state changed, not whether the trigger is enabled: the first
    // call gives true and the repeated one false.
    EXPECT_EQ(eval("trigger:enable('door', true)"), "true");
    EXPECT_EQ(eval("trigger:enable('door', true)"), "false");
    EXPECT_EQ(eval("trigger:count('door')"), "0");

    Trigger::on_enter(hero, *door);
    // Entering only queues the handler call: "seen" stays empty until process_events runs it.
    EXPECT_EQ(eval("#seen"), "0");
    engine().process_events();
    EXPECT_EQ(eval("seen[1]"), "enter hero door");
    EXPECT_EQ(eval("trigger:count('door')"), "1");

    Trigger::on_leave(hero, *door);
    engine().process_events();
    EXPECT_EQ(eval("seen[2]"), "leave hero door");
    EXPECT_EQ(eval("trigger:count('door')"), "0");
    // Switching an enabled trigger off is a change again, so the answer is true even though the
    // new state is false.
    EXPECT_EQ(eval("trigger:enable('door', false)"), "true");
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// Names match by exact characters. The action trigger made from the waypoint "post" is known as
// "^post" only, and "Door" does not find "door". test() answers false without an error, while
// enable() and count() log an unknown name.
TEST_F(SceneTriggersScriptTest, NamesAreExactAndUnknownOnesLogOnce) {
    struct Case {
        const char* call;
        const char* answer;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"trigger:classof()", "Trigger", false},
        {"trigger.classof()", "Trigger", false},
        {"trigger:test('door')", "true", false},
        {"trigger:test('^post')", "true", false},
        {"trigger:test('post')", "false", false},
        {"trigger:test('Door')", "false", false},
        {"trigger:enable('nowhere', true)", "false", true},
        {"trigger:count('nowhere')", "0", true},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case keeps an earlier error from being counted against a later
        // one.
        log.logger().clear();
        EXPECT_EQ(eval(c.call), c.answer) << c.call;
        const Texts expected = c.logged ? Texts{" Can't find trigger with name [nowhere]"} : Texts{};
        EXPECT_EQ(log.texts_with(kSeverityError), expected) << c.call;
    }
}

// What a script sets is what a saved game gives back: a name longer than the
// record holds is refused, and a name ends at its first zero byte.
TEST_F(SceneTriggersScriptTest, HandlerNamesAScriptSetsComeBackFromTheRecord) {
    const std::string longest(SceneTriggers::kLongestHandler, 'h');
    struct Case {
        const char* assignment;
        std::string enter;
        std::string leave;
        Texts errors;
    };
    // The limit is inclusive: 2047 characters are stored and 2048 are refused, leaving the old
    // name in place. In the last case Lua receives the escape \0, a zero byte, so "onEnd" is kept
    // and "ed" is dropped.
    const std::vector<Case> cases = {
        {"trigger.onEnter = string.rep('h', 2047)", longest, "onL", {}},
        {"trigger.onLeave = string.rep('h', 2048)",
         "onE",
         "onL",
         {"Can't set trigger.onLeave: name of 2048 characters is longer than 2047"}},
        {"trigger.onEnter = 'onEnd\\0ed'", "onEnd", "onL", {}},
    };
    for (const Case& c : cases) {
        // Puts both names back first, so a refused assignment can be told from one that stored
        // something.
        ASSERT_TRUE(run("trigger.onEnter = 'onE'; trigger.onLeave = 'onL'"));
        log.logger().clear();
        ASSERT_TRUE(run(c.assignment)) << c.assignment;
        EXPECT_EQ(names.on_enter, c.enter) << c.assignment;
        EXPECT_EQ(names.on_leave, c.leave) << c.assignment;
        EXPECT_EQ(log.texts_with(kSeverityError), c.errors) << c.assignment;

        MemoryStream record;
        const int32_t written = names.save(record);
        ASSERT_EQ(written, record.size());
        // Saving leaves the position at the end of the record; without the rewind the restore
        // would find nothing to read.
        record.set_position(0);
        SceneTriggers read;
        ASSERT_EQ(read.restore(record), written) << c.assignment;
        EXPECT_EQ(read.on_enter, names.on_enter) << c.assignment;
        EXPECT_EQ(read.on_leave, names.on_leave) << c.assignment;
    }
}

TEST_F(SceneTriggersScriptTest, WithoutACurrentSceneNoTriggerIsFound) {
    // The trigger "door" still exists in the room, but the lookup goes through the current scene,
    // so without one even a valid name is unknown.
    world.services.scene = nullptr;
    EXPECT_EQ(eval("trigger:test('door')"), "false");
    EXPECT_EQ(eval("trigger:enable('door', true)"), "false");
    EXPECT_TRUE(log.contains(" Can't find trigger with name [door]"));
}

// --- The record ----------------------------------------------------------

TEST(SceneTriggersRecord, SavesRestoresAndSavesAgainTheSame) {
    const std::string longest(SceneTriggers::kLongestHandler, 'h');
    struct Case {
        std::string enter;
        std::string leave;
    };
    const std::vector<Case> cases = {{"onE", ""}, {"", "onL"}, {longest, "onL"}, {"", ""}};
    for (const Case& c : cases) {
        SceneTriggers written;
        written.on_enter = c.enter;
        written.on_leave = c.leave;
        MemoryStream first;
        const int32_t written_bytes = written.save(first);
        ASSERT_EQ(written_bytes, first.size());
        EXPECT_EQ(bytes_of(first), record_of(c.enter, c.leave));

        SceneTriggers read;
        // The old values show that restoring replaces both names, including with an empty one;
        // otherwise an empty name could pass just because the object started empty.
        read.on_enter = "old";
        read.on_leave = "old";
        first.set_position(0);
        ASSERT_EQ(read.restore(first), first.size());
        EXPECT_EQ(read.on_enter, c.enter);
        EXPECT_EQ(read.on_leave, c.leave);
        MemoryStream again;
        read.save(again);
        EXPECT_EQ(bytes_of(again), bytes_of(first));
    }
}

// A restore is all or nothing. When onLeave is the damaged part, onEnter has already been read
// correctly, and still "kept1" must remain.
TEST(SceneTriggersRecord, OverlongOrCutNamesRefuseTheRecordAndKeepTheNames) {
    LogCapture log;
    const std::string too_long(SceneTriggers::kLongestHandler + 1, 'h');
    const std::string good = record_of("onE", "onL");
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    };
    // The lengths are checked as unsigned numbers: 0xFFFFFFF0 is reported as 4294967280, where a
    // signed reading would give -16 and slip under the limit. The length 10 is within 2047 but
    // only three bytes follow it. The first seven bytes of the good record are the whole onEnter,
    // 4 + 3, so the cut falls right before onLeave's length.
    const std::vector<Case> cases = {
        {"onEnter of 2048", record_of(too_long, "onL"),
         "Can't restore trigger handler onEnter: name of 2048 characters is longer than 2047 or than the record"},
        {"onLeave of 2048", record_of("onE", too_long),
         "Can't restore trigger handler onLeave: name of 2048 characters is longer than 2047 or than the record"},
        {"onEnter past the end", u32_bytes(10) + "abc",
         "Can't restore trigger handler onEnter: name of 10 characters is longer than 2047 or than the record"},
        {"a huge length", u32_bytes(0xFFFFFFF0u) + good,
         "Can't restore trigger handler onEnter: name of 4294967280 characters is longer than 2047 or than the "
         "record"},
        {"no onLeave", good.substr(0, 7), "Can't restore trigger handler onLeave: record cut short"},
        {"nothing", "", "Can't restore trigger handler onEnter: record cut short"},
    };
    for (const Case& c : cases) {
        SceneTriggers read;
        read.on_enter = "kept1";
        read.on_leave = "kept2";
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        log.logger().clear();
        EXPECT_LT(read.restore(stream), 0) << c.what;
        EXPECT_EQ(read.on_enter, "kept1") << c.what;
        EXPECT_EQ(read.on_leave, "kept2") << c.what;
        EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.line}) << c.what;
    }
}

TEST(SceneTriggersRecord, TheScriptSectionCarriesTheNamesAheadOfItsTable) {
    ScriptSystem saving;
    SceneTriggers& names = install_scene_triggers(saving);
    // Installing twice on one system returns the same object, so a second call can't lose names
    // already set.
    EXPECT_EQ(&install_scene_triggers(saving), &names);
    names.on_enter = "onE";
    struct WorldOwner : ScriptEventOwner {
        const char* script_owner_name() const override { return "world"; }
        void push_script_object(lua_State* /*state*/) override {}
    } world;
    ScriptEventTable events;
    // Gives the section something after the names, so the load has to end the name record at the
    // right byte to find event 6.
    ASSERT_TRUE(events.set_event("class World", world, 6, "onWorldAction"));
    saving.set_world_events(&events);
    MemoryStream section;
    const int32_t saved = saving.save(section);
    ASSERT_EQ(saved, section.size());
    // The names come first in the section: the 11 bytes are 4 + 3 for "onE" and 4 for the empty
    // onLeave.
    EXPECT_EQ(bytes_of(section).substr(0, 11), record_of("onE", ""));

    ScriptSystem loading;
    SceneTriggers& loaded = install_scene_triggers(loading);
    ScriptEventTable loaded_events;
    // The loading system needs its own event table before load(), since that is where the saved
    // events are put and where the test looks for them.
    loading.set_world_events(&loaded_events);
    section.set_position(0);
    ASSERT_EQ(loading.load(section), section.size());
    EXPECT_EQ(loaded.on_enter, "onE");
    EXPECT_EQ(loaded.on_leave, "");
    EXPECT_STREQ(loaded_events.get_event(6), "onWorldAction");
}

}  // namespace scene_triggers_test
