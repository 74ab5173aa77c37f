#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"
#include "quest_package/quest_package.h"
#include "support/quest_models.h"
#include "support/script_content.h"

namespace quest_script_test {

using Texts = std::vector<std::string>;

// Quest q1: door with "open" (a case whose Lua predicate is_near says no)
// and "open=locked" (a case whose predicate is_locked says yes, then the
// command rattle a b c); event "start". The "shared" record: bell with
// "ring", event "init".
QuestFile quest_content() {
    const QuestFileQuest q1 = quest_record(
        "q1", {quest_event("start", {quest_call("note", "started"), quest_call("note", "twice")})},
        {quest_object(
            {"door"},
            {quest_action("open", {quest_case("near", {{quest_call("is_near")}}, {quest_call("swing")})}),
             quest_action("open=locked", {quest_case("locked", {{quest_call("is_locked", "hero", "key")}},
                                                     {quest_call("rattle", "a", "b", "c")})})})});
    const QuestFileQuest shared = quest_record(
        "shared", {quest_event("init", {quest_call("note", "shared")})},
        {quest_object({"bell"},
                      {quest_action("ring", {quest_case("any", {{}}, {quest_call("note", "rung")})})})});
    // Quest "walks": every condition is the predicate step, whose second
    // argument says whether it holds. Without anything changing, a walk over
    // all objects calls it as door1 door2 door3 door4 gate1 .. gate4 bella.
    const QuestFileQuest walks = quest_record(
        "walks", {},
        {quest_object({"bell"}, {quest_action("use", {quest_case("any", {{quest_call("step", "a")}},
                                                                 {quest_call("note", "bell")})})}),
         quest_object(
             {"door", "gate"},
             {quest_action("use", {quest_case("first",
                                              {{quest_call("step", "1", "yes"), quest_call("step", "2")},
                                               {quest_call("step", "3")}},
                                              {quest_call("note", "first")}),
                                   quest_case("second", {{quest_call("step", "4", "yes")}},
                                              {quest_call("note", "second")})})})});
    return quest_file({q1, shared, walks});
}

// The engine's scripts with "Quest" registered over the quest record, the
// quest resource above packed and read, and the notes the quest functions
// leave in the global "notes".
class QuestScriptTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        saved_flags_ = debug_flags();
        add_quest_script_registration();
        PackageWriter::Package& quests = writer.package("[quests_#.bin]").mask("x.bin >> x");
        writer.add(quests, 0, ".quest", "main", quest_file_bytes(quest_content()));
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        manager.release();
        debug_flags() = saved_flags_;
    }

    bool start_quests() {
        if (!start(
                "notes = ''\n"
                "local function note(text) notes = notes .. text .. ';' end\n"
                "function quest_note() note(quest.arg1) end\n"
                "function quest_swing() note('swing') end\n"
                "function quest_is_near() note('near?') return false end\n"
                "function quest_is_locked()\n"
                "  note('locked? ' .. quest.object .. ' ' .. quest.arg1 .. ' ' .. quest.arg2) return true\n"
                "end\n"
                "function quest_rattle()\n"
                "  note('rattle ' .. tostring(quest.object == 'door') .. ' ' .. quest.arg1 .. quest.arg2 ..\n"
                "       quest.arg3)\n"
                "end\n"
                "function quest_cmd(name) note('cmd ' .. name) end\n"))
            return false;
        manager.initialize();
        log.logger().clear();
        return true;
    }

    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }
    std::string notes() {
        const std::string text = global("notes");
        run("notes = ''");
        return text;
    }

    QuestRuntime runtime;
    QuestDataManager manager;
    QuestModels models;

private:
    uint32_t saved_flags_ = 0;
    ScopedInstance<QuestRuntime> installed_runtime_{&runtime};
    ScopedInstance<QuestDataManager> installed_manager_{&manager};
};

TEST_F(QuestScriptTest, ALockedDoorRunsItsLockedCaseWithTheCommandsObjectAndArguments) {
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("quest:begin('q1')"), "true");
    ASSERT_TRUE(run("quest:setMode('q1', 'door', 'locked')"));
    EXPECT_EQ(eval("quest:action('door', 'open')"), "true");
    EXPECT_EQ(notes(), "locked? door hero key;");
    EXPECT_EQ(eval("quest:run()"), "true");
    EXPECT_EQ(notes(), "rattle true abc;");
    EXPECT_EQ(eval("quest.object .. ',' .. quest.arg1 .. ',' .. quest.arg2 .. ',' .. quest.arg3"),
              "door,a,b,c");

    // Without its mode the door tries the plain action, whose predicate says no.
    ASSERT_TRUE(run("quest:setMode('q1', 'door', '')"));
    EXPECT_EQ(eval("quest:action('door', 'open')"), "true");
    EXPECT_EQ(notes(), "near?;");
    EXPECT_EQ(eval("quest:test()"), "true");
}

TEST_F(QuestScriptTest, AQuestWithoutItsOwnRecordIsBuiltFromTheSharedOne) {
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("quest:begin('q2')"), "true");
    EXPECT_EQ(eval("quest.name"), "q2");
    EXPECT_EQ(eval("quest:action('door', 'open')"), "false");
    EXPECT_EQ(eval("quest:action('bell', 'ring') and quest:event('init')"), "true");
    EXPECT_EQ(eval("quest:run() and quest:run()"), "true");
    EXPECT_EQ(notes(), "shared;rung;");
}

TEST_F(QuestScriptTest, BeginWithAnUnknownQuestStillAppliesItsStatesAndDropsTheBackupFunctions) {
    Model& door = models.add("door", {"handle", "lock"});
    ASSERT_TRUE(start_quests());
    ASSERT_TRUE(run("quest:push('note', 'kept') quest:pop_function('f')"));
    ASSERT_EQ(eval("quest:test('f')"), "true");
    QuestObjectTable* nope = get_quest_object_table(runtime.object_tables, "nope");
    nope->states.emplace_back("door:lock");
    nope->states.back().action = 1;
    for (ModelActionItem& item : door.action_items.items) item.flags = 0;
    // No records: not even the shared one answers.
    manager.release();

    EXPECT_EQ(eval("quest:begin('nope')"), "false");
    EXPECT_TRUE(log.contains("Can't select quest [nope]: Quest NOT found"));
    EXPECT_EQ(models.enabled(door), "handle=0 lock=1");
    EXPECT_EQ(eval("quest:test('f')"), "false");
}

TEST_F(QuestScriptTest, EventsPushTheirCallsFirstOnTop) {
    ASSERT_TRUE(start_quests());
    ASSERT_EQ(eval("quest:begin('q1')"), "true");
    EXPECT_EQ(eval("quest:event('start')"), "true");
    EXPECT_EQ(eval("quest:test()"), "false");
    EXPECT_EQ(eval("quest:run() and quest:run()"), "true");
    EXPECT_EQ(notes(), "started;twice;");
    EXPECT_EQ(eval("quest:event('stop')"), "false");
    EXPECT_EQ(log.texts_with(kSeverityError), (Texts{"Q: Error: Unknown event [stop] in quest [q1]."}));
}

TEST_F(QuestScriptTest, PropertiesReadTheRecordAndTheNameCannotBeWritten) {
    ASSERT_TRUE(start_quests());
    ASSERT_EQ(eval("quest:begin('q1')"), "true");
    EXPECT_EQ(eval("quest:classof()"), "Quest");
    EXPECT_EQ(eval("quest.object .. quest.arg1 .. quest.arg2 .. quest.arg3"), "");
    ASSERT_TRUE(run("quest.name = 'other'"));
    EXPECT_EQ(eval("quest.name"), "q1");
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Can't set quest name directly: use setQuest function instead"}));

    struct Case {
        const char* property;
        uint32_t flag;
    };
    const std::vector<Case> cases = {
        {"debug", QuestRuntime::kDebug},
        {"debug_trace_run", QuestRuntime::kDebugTraceRun},
        {"global", QuestRuntime::kGlobal},
    };
    for (const Case& c : cases) {
        const std::string property = std::string("quest.") + c.property;
        ASSERT_TRUE(run(property + " = true"));
        EXPECT_EQ(runtime.flags, c.flag) << c.property;
        EXPECT_EQ(eval(property), "true") << c.property;
        ASSERT_TRUE(run(property + " = false"));
        EXPECT_EQ(runtime.flags, 0u) << c.property;
    }
    EXPECT_EQ(eval("quest:find('door')"), "false");
}

TEST_F(QuestScriptTest, GlobalRunsEveryCommandThroughQuestCmd) {
    ASSERT_TRUE(start_quests());
    ASSERT_TRUE(run("quest.global = true quest:push('swing') quest:run()"));
    EXPECT_EQ(notes(), "cmd quest_swing;");
}

TEST_F(QuestScriptTest, TheTwoTestMembersAreToldApartByTheirArguments) {
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("tostring(quest:test()) .. ' ' .. tostring(quest:test('f'))"), "true false");
    ASSERT_TRUE(run("quest:push('note', 'one') quest:push_noindex('note', 'two', 'x') quest:push('note')"));
    EXPECT_EQ(eval("tostring(quest:test()) .. ' ' .. tostring(quest:test('f'))"), "false false");
    ASSERT_EQ(runtime.stack.commands.size(), 3u);
    EXPECT_EQ(runtime.stack.commands[1].index, 1);
    EXPECT_STREQ(runtime.stack.commands[1].call.args[1].c_str(), "x");
    EXPECT_EQ(eval("quest:pop_function('f')"), "true");
    EXPECT_EQ(eval("tostring(quest:test()) .. ' ' .. tostring(quest:test('f'))"), "false true");
    EXPECT_EQ(eval("quest:push_function('f')"), "true");
    EXPECT_EQ(eval("quest:clear()"), "nil");
    EXPECT_EQ(eval("tostring(quest:test()) .. ' ' .. tostring(quest:test('f'))"), "true false");
    EXPECT_EQ(eval("quest:push_function('f')"), "false");
}

TEST_F(QuestScriptTest, TargetsRecordTheCommandsRun) {
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("quest:add_target('b')"), "false");
    EXPECT_EQ(eval("quest:add_target('c')"), "true");
    EXPECT_EQ(eval("quest:add_target('c')"), "false");
    ASSERT_TRUE(
        run("quest:push('note', 'rec') quest:run() quest:clear_target() quest:push('swing') quest:run()"));
    EXPECT_EQ(notes(), "rec;swing;");
    EXPECT_EQ(eval("quest:test('b') and quest:test('c')"), "true");
    ASSERT_EQ(runtime.stack.functions.size(), 2u);
    EXPECT_EQ(runtime.stack.functions[0].commands.size(), 1u);
}

TEST_F(QuestScriptTest, StateAccessorsMakeWhatTheyReadExceptDefined) {
    Model& door = models.add("door", {"handle", "lock"});
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("quest:defined('q9', 'door')"), "false");
    EXPECT_TRUE(runtime.object_tables.empty());

    EXPECT_EQ(eval("quest:getAction('q1', 'door')"), "-1");
    EXPECT_EQ(models.enabled(door), "handle=0 lock=0");
    EXPECT_EQ(eval("quest:defined('q1', 'door')"), "true");
    ASSERT_TRUE(run("quest:setAction('q1', 'door:handle', 1)"));
    EXPECT_EQ(models.enabled(door), "handle=1 lock=0");

    ASSERT_TRUE(
        run("quest:setState('q1', 'chest', 4) quest:setTag('q1', 'chest', 5) "
            "quest:setMode('q1', 'chest', 'open') quest:setNumber('q1', 'chest', 1, 2.5)"));
    EXPECT_EQ(eval("quest:getState('q1', 'chest') .. ',' .. quest:getTag('q1', 'chest') .. ',' .. "
                   "quest:getAction('q1', 'chest') .. ',' .. quest:getMode('q1', 'chest') .. ',' .. "
                   "quest:getNumber('q1', 'chest', 1) .. ',' .. quest:getNumber('q1', 'chest', 0)"),
              "4,5,-1,open,2.5,0");

    EXPECT_EQ(eval("quest:getNumber('q1', 'new', -1)"), "0");
    ASSERT_TRUE(run("quest:setNumber('q1', 'new', 3, 1)"));
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Can't get quest number: Invalid number index [-1] for quest [q1] object [new]",
                     "Can't set quest number: Invalid number index [3] for quest [q1] object [new]"}));
    EXPECT_EQ(eval("quest:defined('q1', 'new')"), "false");
}

TEST_F(QuestScriptTest, InitRecallAndCanDoActionReachTheQuestObjects) {
    ASSERT_TRUE(start_quests());
    ASSERT_EQ(eval("quest:begin('q1')"), "true");
    ASSERT_TRUE(run("quest:setMode('q1', 'door', 'locked')"));
    EXPECT_EQ(eval("quest:canDoAction('door', 'open')"), "true");
    EXPECT_EQ(eval("quest:test()"), "true");
    EXPECT_EQ(eval("quest:canDoAction('bell', 'ring')"), "true");
    EXPECT_EQ(eval("quest:canDoAction('window', 'open')"), "false");
    EXPECT_EQ(eval("quest:recall('ring')"), "true");
    EXPECT_EQ(eval("quest:init('ring') and quest:run()"), "true");
    EXPECT_EQ(notes(), "locked? door hero key;rung;");
}

// A predicate that begins a quest rebuilds the context under the walk that
// called it: the walk ends there, tests no further condition and pushes no
// case's commands, at whatever depth of the walk the predicate ran.
TEST_F(QuestScriptTest, APredicateThatBeginsAQuestEndsTheWalkThatCalledIt) {
    struct Case {
        const char* call;
        const char* rebuild_at;
        const char* quest;
        const char* trace;
        size_t commands;  // pushed before the rebuild
    };
    const std::vector<Case> cases = {
        {"quest:init('use')", "door2", "walks", "door1 door2", 0},
        {"quest:init('use')", "door3", "q1", "door1 door2 door3", 0},
        {"quest:recall('use')", "door4", "none", "door1 door2 door3 door4", 0},
        {"quest:canDoAction('', 'use')", "gate1", "walks", "door1 door2 door3 door4 gate1", 0},
        {"quest:canDoAction('gate', 'use')", "gate3", "walks", "gate1 gate2 gate3", 0},
        {"quest:action('gate', 'use')", "gate4", "walks", "gate1 gate2 gate3 gate4", 0},
        {"quest:init('use')", "bella", "walks", "door1 door2 door3 door4 gate1 gate2 gate3 gate4 bella", 2},
    };
    ASSERT_TRUE(start_quests());
    ASSERT_TRUE(
        run("trace = ''\n"
            "function quest_step()\n"
            "  local at = quest.object .. quest.arg1\n"
            "  trace = trace .. ' ' .. at\n"
            "  if at == rebuild_at then quest:begin(rebuild_with) end\n"
            "  return quest.arg2 == 'yes'\n"
            "end\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " rebuilt at " + c.rebuild_at);
        ASSERT_EQ(eval("quest:begin('walks')"), "true");
        runtime.stack.clear();
        ASSERT_TRUE(run(std::string("trace = '' rebuild_at = '") + c.rebuild_at + "' rebuild_with = '" +
                        c.quest + "'"));
        ASSERT_TRUE(run(std::string("result__ = ") + c.call));
        EXPECT_EQ(global("trace"), std::string(" ") + c.trace);
        EXPECT_EQ(runtime.stack.commands.size(), c.commands);
        EXPECT_EQ(runtime.data.name, c.quest);
    }

    // The context rebuilt under a walk answers the next walk in full.
    ASSERT_TRUE(run("trace = '' rebuild_at = nil"));
    ASSERT_EQ(eval("quest:begin('walks')"), "true");
    runtime.stack.clear();
    EXPECT_EQ(eval("quest:init('use')"), "true");
    EXPECT_EQ(global("trace"), " door1 door2 door3 door4 gate1 gate2 gate3 gate4 bella");
    EXPECT_EQ(runtime.stack.commands.size(), 2u);
}

TEST_F(QuestScriptTest, WithoutAQuestRecordThereIsNoQuestGlobal) {
    ScopedInstance<QuestRuntime> none(nullptr);
    ASSERT_TRUE(start_quests());
    EXPECT_EQ(eval("quest"), "nil");
}

}  // namespace quest_script_test
