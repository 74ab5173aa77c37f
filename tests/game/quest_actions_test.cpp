/*
 * Drives QuestLogic's action, init, recall and can_do_action over a real Lua state. start_quest
 * turns quest objects into package bytes and reads them back into the runtime. The Lua predicates
 * answer the conditions and append the current command to the global "asked", while commands of a
 * case that holds land on runtime.stack. Both pile up from call to call, as the log does, so tests
 * running several cases empty them between comparisons.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "game/quest_logic.h"
#include "quest_package/quest_package.h"
#include "support/quest_models.h"
#include "support/script_content.h"

namespace quest_actions_test {

using Texts = std::vector<std::string>;

// A Lua C function is handed nothing but the state, so lua_current reaches the runtime through
// this pointer. It is dereferenced unchecked, so predicates may run only between SetUp and
// TearDown.
QuestRuntime* g_runtime = nullptr;

// current(): the current command as "name(arg1,arg2,arg3)@object/source".
int lua_current(lua_State* state) {
    const QuestCommand current = g_runtime->stack.current();
    const QuestCall& call = current.call;
    const std::string text = call.name.str() + "(" + call.args[0].c_str() + "," + call.args[1].c_str() + "," +
                             call.args[2].c_str() + ")@" + current.object.c_str() + "/" +
                             current.source.c_str();
    // lua_pushstring makes Lua's own copy, so the local text may go out of scope on return. The 1
    // tells Lua how many results lie on its stack.
    lua_pushstring(state, text.c_str());
    return 1;
}

// Quest q1 over a real Lua state. The predicates quest_yes and quest_no
// answer true and false and note each call in the global "asked" as the
// current command reads.
class QuestActionsTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // The debug flags are global and verbose() changes them. Without this copy and the restore
        // in TearDown, later tests would log verbosely too.
        saved_flags_ = debug_flags();
        g_runtime = &runtime;
        runtime.data.name = "q1";
    }
    void TearDown() override {
        g_runtime = nullptr;
        debug_flags() = saved_flags_;
        ScriptContentTest::TearDown();
    }

    // Starts the scripts once and makes the objects the context of q1.
    bool start_quest(const std::vector<QuestFileObject>& objects) {
        // A test may call this once per table row. The Lua state then stays as it is and only the
        // quest data below is replaced, so text left in "asked" survives unless the test takes it.
        if (!started_) {
            if (!start("asked = ''\n"
                       "function quest_yes() asked = asked .. current() .. ' ' return true end\n"
                       "function quest_no() asked = asked .. current() .. ' ' return false end\n"))
                return false;
            // The predicates are defined before this name exists. That works because Lua looks up
            // the global when quest_yes or quest_no runs, not when it is defined.
            lua_register(engine().state(), "current", lua_current);
            started_ = true;
        }
        const std::string bytes = quest_record_bytes(quest_record("q1", {}, objects));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Reading into a fresh value keeps objects of the previous row out of the next one.
        runtime.data = QuestLogicData();
        return QuestLogicData::read(stream, runtime.data) >= 0;
    }

    // The stack from the top down, as "name@object/source#index".
    Texts stack() {
        // The last element pushed is the top, hence the reverse walk. A case's commands go on back
        // to front, so its first command ends on top: for "rattle" then "knock" the result starts
        // with "rattle...#1", followed by "knock...#2". The index counts from 1.
        Texts out;
        const std::vector<QuestCommand> commands(runtime.stack.commands.begin(),
                                                 runtime.stack.commands.end());
        for (auto at = commands.rbegin(); at != commands.rend(); ++at)
            out.push_back(at->call.name.str() + "@" + at->object.c_str() + "/" + at->source.c_str() + "#" +
                          std::to_string(at->index));
        return out;
    }
    Texts take_stack() {
        Texts out = stack();
        runtime.stack.commands.clear();
        return out;
    }
    // Reads and empties the record in one go, so the next comparison sees just the predicates
    // called since.
    std::string asked() {
        const std::string text = global("asked");
        run("asked = ''");
        return text;
    }
    void set_mode(const char* object, const char* mode) {
        // The mode is kept in the runtime's object tables under the quest's name, apart from the
        // quest data, so it can change between actions without reloading the quest.
        set_quest_object_mode(runtime.object_tables, "q1", object, mode);
    }
    void verbose() {
        runtime.flags |= QuestRuntime::kDebug;
        debug_flags() |= kDebugQuestLog;
    }

    QuestRuntime runtime;
    QuestModels models;

private:
    uint32_t saved_flags_ = 0;
    bool started_ = false;
    // Members are destroyed in reverse order, so this registration, declared after the runtime,
    // ends while the runtime still exists.
    ScopedInstance<QuestRuntime> installed_runtime_{&runtime};
};

// One line of the warnings' lists.
std::string row(int index, int count, const char* name) {
    char line[128];
    // The name is padded on the left to 30 characters: "open" comes after 26 spaces. Indexes count
    // from 0, so the last of two rows reads "1/2)".
    std::snprintf(line, sizeof(line), "%i/%i)\t\t%30s", index, count, name);
    return line;
}

QuestFileCase always(const std::string& name, std::vector<QuestFileCall> commands) {
    // The condition is one list without calls, which holds because nothing in it can fail. Passing
    // {} instead would mean no lists at all, and such a case never holds.
    return quest_case(name, {{}}, std::move(commands));
}

TEST_F(QuestActionsTest, TheObjectsModeChoosesTheActionVariant) {
    ASSERT_TRUE(start_quest({quest_object(
        {"door"},
        {quest_action("open", {always("plain", {quest_call("swing")})}),
         quest_action("open=locked", {always("locked", {quest_call("rattle"), quest_call("knock")})})})}));
    struct Case {
        const char* mode;
        Texts pushed;
    };
    // The mode "locked" selects the action stored as "open=locked", and that full key becomes the
    // command's source. With no mode, or with "broken", for which there is no "open=broken", the
    // plain "open" is used.
    const std::vector<Case> cases = {
        {"locked", {"rattle@door/open=locked#1", "knock@door/open=locked#2"}},
        {"", {"swing@door/open#1"}},
        {"broken", {"swing@door/open#1"}},
    };
    for (const Case& c : cases) {
        set_mode("door", c.mode);
        EXPECT_TRUE(QuestLogic::action(runtime, "door", "open")) << c.mode;
        EXPECT_EQ(take_stack(), c.pushed) << c.mode;
    }
}

TEST_F(QuestActionsTest, TheFirstCaseWhoseConditionListHoldsPushesItsCommands) {
    const QuestFileCall yes = quest_call("yes", "y1", "y2", "y3");
    const QuestFileCall no = quest_call("no", "n1");
    // A condition named "yes" calls the Lua function quest_yes. No quest_missing is defined, so
    // this one counts as false and leaves nothing in "asked".
    const QuestFileCall missing = quest_call("missing");
    struct Case {
        const char* what;
        std::vector<QuestFileCase> cases;
        Texts pushed;
        const char* asked;
    };
    // Calls within a list must all hold, while one holding list is enough for the case. In the
    // second row {yes, no} fails at "no", so the next case is tried: its list {no} fails, {yes}
    // holds, and "b" is pushed after four questions.
    const std::vector<Case> cases = {
        {"no condition lists never holds",
         {quest_case("none", {}, {quest_call("a")}), always("empty", {quest_call("b")})},
         {"b@door/open#1"},
         ""},
        {"a list holds when every call holds, in order",
         {quest_case("both", {{yes, no}}, {quest_call("a")}),
          quest_case("yes", {{no}, {yes}}, {quest_call("b")})},
         {"b@door/open#1"},
         "yes(y1,y2,y3)@door/open no(n1,,)@door/open no(n1,,)@door/open yes(y1,y2,y3)@door/open "},
        {"only the first case that holds runs",
         {always("first", {quest_call("a")}), always("second", {quest_call("b")})},
         {"a@door/open#1"},
         ""},
        {"an undefined predicate is false", {quest_case("missing", {{missing}}, {quest_call("a")})}, {}, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(start_quest({quest_object({"door"}, {quest_action("open", c.cases)})})) << c.what;
        // The result is true for the last row as well, where no case holds: finding the action
        // counts, not pushing a command.
        EXPECT_TRUE(QuestLogic::action(runtime, "door", "open")) << c.what;
        EXPECT_EQ(take_stack(), c.pushed) << c.what;
        EXPECT_EQ(asked(), c.asked) << c.what;
    }
}

TEST_F(QuestActionsTest, CanDoActionAsksTheConditionsWithoutPushing) {
    ASSERT_TRUE(
        start_quest({quest_object({"door"}, {quest_action("open", {quest_case("c", {{quest_call("yes", "a")}},
                                                                              {quest_call("x")})})}),
                     quest_object({"gate"}, {quest_action("open", {quest_case("c", {{quest_call("no", "b")}},
                                                                              {quest_call("x")})})})}));
    struct Case {
        const char* object;
        bool result;
        const char* asked;
    };
    // An empty object name asks all objects, the last first: "gate" says no, then "door" says yes,
    // and one yes makes the result true. An unknown object gives false without asking a predicate
    // or logging a warning.
    const std::vector<Case> cases = {
        {"door", true, "yes(a,,)@door/open "},
        {"gate", false, "no(b,,)@gate/open "},
        {"", true, "no(b,,)@gate/open yes(a,,)@door/open "},
        {"window", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuestLogic::can_do_action(runtime, c.object, "open"), c.result) << c.object;
        EXPECT_EQ(asked(), c.asked) << c.object;
    }
    EXPECT_TRUE(stack().empty());
    EXPECT_TRUE(log.texts_with(kSeverityWarning).empty());
    // The last condition asked is what the script class shows afterwards.
    EXPECT_EQ(runtime.stack.current().call.name.str(), "yes");
}

TEST_F(QuestActionsTest, AnObjectSharedByTwoQuestObjectsActsThroughTheLaterOne) {
    ASSERT_TRUE(start_quest(
        {quest_object({"lamp", "switch"}, {quest_action("use", {always("c", {quest_call("first")})})}),
         quest_object({"lamp"}, {quest_action("use", {always("c", {quest_call("second")})})})}));
    // Both quest objects list "lamp", and the later one wins when it is addressed by name.
    // "switch" stands only in the first, so that one still answers for it.
    EXPECT_TRUE(QuestLogic::action(runtime, "lamp", "use"));
    EXPECT_EQ(take_stack(), (Texts{"second@lamp/use#1"}));
    EXPECT_TRUE(QuestLogic::action(runtime, "switch", "use"));
    EXPECT_EQ(take_stack(), (Texts{"first@switch/use#1"}));
    // Without an object every name of every quest object acts, the last object first.
    EXPECT_TRUE(QuestLogic::init(runtime, "use"));
    EXPECT_EQ(take_stack(), (Texts{"first@switch/use#1", "first@lamp/use#1", "second@lamp/use#1"}));
}

TEST_F(QuestActionsTest, UnknownActionsAndObjectsAreWarned) {
    ASSERT_TRUE(start_quest(
        {quest_object({"door", "gate"}, {quest_action("open", {always("c", {quest_call("x")})}),
                                         quest_action("shut", {always("c", {quest_call("y")})})})}));
    // A missing action on a known object lists the possible actions first, then ends with the same
    // closing line that an unknown object gets alone.
    EXPECT_FALSE(QuestLogic::action(runtime, "door", "pull"));
    EXPECT_FALSE(QuestLogic::action(runtime, "window", "open"));
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              (Texts{"ERROR: Unknown quest action [pull] for object [door]. Possible actions is:",
                     row(0, 2, "open"), row(1, 2, "shut"), "Q: Error:  Unknown object [door] in quest [q1].",
                     "Q: Error:  Unknown object [window] in quest [q1]."}));
    log.logger().clear();

    // Without an object each name warns; a key that sorts before every action
    // is named itself.
    EXPECT_FALSE(QuestLogic::init(runtime, "ask"));
    // Two names share the quest object, so this block of six lines comes twice, followed by a
    // single closing line: 13 warnings. The closing line shows (null) because init was given no
    // object.
    const Texts block = {"ERROR: Unknown quest action [ask=] for objects:",
                         row(0, 2, "door"),
                         row(1, 2, "gate"),
                         "Possible actions is:",
                         row(0, 2, "open"),
                         row(1, 2, "shut")};
    Texts expected = block;
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back("Q: Error:  Unknown object [(null)] in quest [q1].");
    EXPECT_EQ(log.texts_with(kSeverityWarning), expected);
    log.logger().clear();

    // "recall" passes over a missing action and answers for any object.
    EXPECT_TRUE(QuestLogic::recall(runtime, "kick"));
    EXPECT_TRUE(log.texts_with(kSeverityWarning).empty());
    EXPECT_TRUE(stack().empty());
    // With no objects left nobody can answer, so the recall that just succeeded now fails.
    runtime.data.objects.clear();
    EXPECT_FALSE(QuestLogic::recall(runtime, "kick"));
    EXPECT_EQ(log.texts_with(kSeverityWarning), (Texts{"Q: Error:  Unknown object [(null)] in quest [q1]."}));
}

TEST_F(QuestActionsTest, VerboseLoggingNamesObjectsActionsAndCases) {
    ASSERT_TRUE(start_quest({quest_object(
        {"door"},
        {quest_action("open", {quest_case("never", {}, {}), always("always", {quest_call("x")})})})}));
    verbose();
    EXPECT_TRUE(QuestLogic::init(runtime, "open"));
    EXPECT_TRUE(QuestLogic::recall(runtime, "open"));
    const Texts one_action = {"----------------------------- OBJECT [door] ---------Call action [open]",
                              "ACTION [open] ->CASE [always]1", "RUN CASE [always]"};
    // The calls ran as init, then recall, so the "Recall action" heading belongs to init and "Do
    // action" to recall. The case "never" has no condition lists and goes unnamed.
    Texts expected = {"Recall action [open] for all objects"};
    expected.insert(expected.end(), one_action.begin(), one_action.end());
    expected.push_back("Do action [open] for all possible objects");
    expected.insert(expected.end(), one_action.begin(), one_action.end());
    EXPECT_EQ(log.texts(), expected);
}

TEST_F(QuestActionsTest, AskingForAnActionMakesTheObjectsStateAndAppliesIt) {
    Model& door = models.add("door", {"handle", "lock"});
    ASSERT_TRUE(
        start_quest({quest_object({"door"}, {quest_action("open", {always("c", {quest_call("x")})})})}));
    // Loading the quest leaves both parts enabled, so the change checked at the end comes from
    // can_do_action, which creates the missing state even though it only asks.
    ASSERT_EQ(models.enabled(door), "handle=1 lock=1");
    EXPECT_TRUE(QuestLogic::can_do_action(runtime, "door", "open"));
    const QuestObjectState* state = find_quest_object_table(runtime.object_tables, "q1")->find_object("door");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->action, -1);
    EXPECT_EQ(models.enabled(door), "handle=0 lock=0");
}

}  // namespace quest_actions_test
