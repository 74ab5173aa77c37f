/*
 * Drives the quest run loop and its command stack against a real Lua state, and checks what ran,
 * what is left and how many requests remain. Scripts made by start_quests() append their names to
 * the Lua global "ran", so its text shows the order of execution. Native functions registered with
 * the state let a running script push commands, request runs or restore a save; they reach the
 * fixture's runtime through a global pointer that is set for the length of a test. Commands are
 * taken from the back of the stack, and a pending count says how many the loop may serve. Later
 * tests cover backup functions, recording targets and clearing.
 */
#include "game/quest_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "support/script_content.h"

namespace quest_logic_test {

using Texts = std::vector<std::string>;

// The native functions take nothing but the Lua state, so they find the runtime here. They use the
// pointer without a check and can therefore run only between SetUp() and TearDown().
QuestRuntime* g_runtime = nullptr;

// test_run(): one more run request, as the script method "run" makes it.
int lua_test_run(lua_State* state) {
    // The script gets false when a loop is already running, which tells it that the request was
    // counted and not served.
    lua_pushboolean(state, QuestLogic::run(g_runtime->stack, false));
    return 1;
}

// test_push(name, arg1): a command as the script method "push" makes it.
int lua_test_push(lua_State* state) {
    // lua_tostring() gives null for an argument the script leaves out, and push() stores a null
    // argument as an empty one.
    g_runtime->stack.push(lua_tostring(state, 1), lua_tostring(state, 2), nullptr, 0);
    return 0;
}

// test_current(): the running command's name, first argument, object and source.
int lua_test_current(lua_State* state) {
    const QuestCommand current = g_runtime->stack.current();
    // Command "inner" with argument "x", object "door" and source "open" reads
    // "inner(x)@door/open".
    const std::string text = std::string(current.call.name.c_str()) + "(" + current.call.args[0].c_str() +
                             ")@" + current.object.c_str() + "/" + current.source.c_str();
    lua_pushstring(state, text.c_str());
    return 1;
}

// A saved quest section that test_restore() loads, as "game:restore" does.
std::string g_saved_section;

// Overwrites the very runtime whose loop is running the calling command. A result of 1, for a
// quest without data, counts as success here too.
int lua_test_restore(lua_State* state) {
    MemoryStream stream;
    stream.wrap(g_saved_section.data(), static_cast<int32_t>(g_saved_section.size()));
    lua_pushboolean(state, QuestLogic::restore(*g_runtime, stream) > 0);
    return 1;
}

// The quest logic over a real Lua state: every quest function a test defines
// appends its name to the global "ran".
class QuestLogicTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        // The debug flags are shared by the whole process, so they are put back in TearDown() to
        // keep one test's changes from reaching the next.
        saved_flags_ = debug_flags();
        g_runtime = &runtime;
    }
    void TearDown() override {
        g_runtime = nullptr;
        debug_flags() = saved_flags_;
        ScriptContentTest::TearDown();
    }

    // Defines quest_<name> for each name, then the extra code.
    bool start_quests(const Texts& names, const std::string& extra = "") {
        // Each name is followed by a space, so running "a" and then "b" leaves "a b " in the
        // global.
        std::string code = "ran = ''\n";
        for (const std::string& name : names)
            code += "function quest_" + name + "() ran = ran .. '" + name + " ' end\n";
        if (!start(code + extra)) return false;
        // Registration needs the state that start() sets up. The quest functions defined a moment
        // earlier still find these names, because Lua looks a global up when the call is made.
        lua_register(engine().state(), "test_run", lua_test_run);
        lua_register(engine().state(), "test_push", lua_test_push);
        lua_register(engine().state(), "test_current", lua_test_current);
        lua_register(engine().state(), "test_restore", lua_test_restore);
        return true;
    }

    void push(const char* name, int32_t index = 0) { stack().push(name, nullptr, nullptr, index); }
    QuestCommandStack& stack() { return runtime.stack; }
    std::string ran() { return global("ran"); }

    // Lists the stack from bottom to top: the last name is the command that runs next.
    Texts stack_names() {
        Texts names;
        for (const QuestCommand& command : stack().commands) names.push_back(command.call.name.c_str());
        return names;
    }

    QuestRuntime runtime;

private:
    uint32_t saved_flags_ = 0;
    // Declared after the runtime, so it is destroyed before the object it points to.
    ScopedInstance<QuestRuntime> installed_runtime_{&runtime};
};

// run() adds its own request to the three already waiting. With no command to serve, all four are
// dropped and the call still succeeds.
TEST_F(QuestLogicTest, RunWithAnEmptyStackServesNothingAndDropsTheRequests) {
    ASSERT_TRUE(start_quests({}));
    stack().pending = 3;

    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(stack().pending, 0);
    // With no request waiting the queue has nothing to do and answers false.
    EXPECT_FALSE(QuestLogic::run_command_queue(stack(), false));
}

TEST_F(QuestLogicTest, EachRequestRunsTheTopCommandOnly) {
    ASSERT_TRUE(start_quests({"first", "second"}));
    push("first");
    push("second");

    EXPECT_TRUE(QuestLogic::run(stack(), false));
    EXPECT_EQ(ran(), "second ");
    EXPECT_EQ(stack_names(), Texts{"first"});
    // The current command stays set after it has finished.
    EXPECT_EQ(stack().current().call.name, "second");

    EXPECT_TRUE(QuestLogic::run(stack(), false));
    EXPECT_EQ(ran(), "second first ");
    EXPECT_EQ(stack().pending, 0);
    EXPECT_EQ(stack().flags & QuestCommandStack::kRunning, 0u);
}

// The outer call counts one request and "twice" adds two while it runs, so the loop serves three
// commands: "twice", "a" and "b". "c" stays for a later request.
TEST_F(QuestLogicTest, RunsRequestedInsideACommandAreServedByTheRunningLoop) {
    ASSERT_TRUE(start_quests({"a", "b", "c"},
                             "function quest_twice() ran = ran .. 'twice '\n"
                             "  r1 = test_run(); r2 = test_run() end\n"));
    push("c");
    push("b");
    push("a");
    push("twice");

    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(ran(), "twice a b ");
    // The nested requests were counted, not run on their own.
    EXPECT_EQ(global("r1"), "false");
    EXPECT_EQ(stack_names(), Texts{"c"});
    EXPECT_EQ(stack().pending, 0);
}

TEST_F(QuestLogicTest, ACommandPushedByARunningCommandRunsNextWithItsObjectAndSource) {
    ASSERT_TRUE(start_quests({"later"},
                             "function quest_opener() test_push('inner', 'x') end\n"
                             "function quest_inner() seen = test_current() end\n"));
    push("later");
    // Placed on the stack directly, because push() would take the object and the source from the
    // current command instead.
    QuestCommand opener;
    opener.call.name = "opener";
    opener.object = "door";
    opener.source = "open";
    opener.index = 2;
    stack().commands.push_back(opener);
    // With the request that run() adds this makes two, enough for the opener and the command it
    // pushes, while "later" stays.
    stack().pending = 1;

    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(global("seen"), "inner(x)@door/open");
    EXPECT_EQ(stack_names(), Texts{"later"});
}

// A command without a Lua function is dropped but does not use up the request, so the single
// request goes on to "next".
TEST_F(QuestLogicTest, AMissingFunctionLogsTheBannerAndTheNextCommandRunsInItsPlace) {
    ASSERT_TRUE(start_quests({"next"}));
    push("next");
    push("missing");

    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(ran(), "next ");
    EXPECT_TRUE(stack().commands.empty());
    EXPECT_EQ(stack().pending, 0);
    EXPECT_TRUE(log.contains(
        "------------------------------- QUEST CRITICAL ERROR -----------------------------(missing)----"));
}

// Unlike a missing function, one that fails while running uses up its request, so "next" stays on
// the stack and does not run.
TEST_F(QuestLogicTest, ALuaErrorCountsAsARunCommand) {
    ASSERT_TRUE(start_quests({"next"}, "function quest_broken() error('boom') end\n"));
    push("next");
    push("broken");

    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(ran(), "");
    EXPECT_EQ(stack_names(), Texts{"next"});
}

// A command named "call" ends the loop after it has run, even with requests left. Two requests are
// made here, the one set by hand and the one from run(), so one remains for the next call.
TEST_F(QuestLogicTest, CallEndsTheLoopAndTheNextFrameGoesOn) {
    ASSERT_TRUE(start_quests({"call", "after"}));
    push("after");
    push("call");
    stack().pending = 1;

    EXPECT_TRUE(QuestLogic::run(stack(), false));
    EXPECT_EQ(ran(), "call ");
    EXPECT_EQ(stack().pending, 1);

    EXPECT_TRUE(QuestLogic::run_command_queue(stack(), false));
    EXPECT_EQ(ran(), "call after ");
    EXPECT_EQ(stack().pending, 0);
}

// A command that restores a saved game leaves the saved queue as it was
// saved: none of its requests is used up by the loop that ran the command,
// and they are served from the next run on, with those made after the restore.
TEST_F(QuestLogicTest, ARestoreFromACommandKeepsEveryRequestOfTheSavedQueue) {
    ASSERT_TRUE(start_quests({"saved1", "saved2", "left"},
                             "function quest_restoring() ran = ran .. 'restoring '\n"
                             "  restored = test_restore(); served = test_run() end\n"));
    for (const int32_t saved_requests : {1, 2}) {
        SCOPED_TRACE(saved_requests);
        // Both passes share one Lua state, so the record of the first must be emptied.
        run("ran = ''");
        {
            QuestRuntime saved_game;
            saved_game.stack.push("saved1", nullptr, nullptr, 0);
            saved_game.stack.push("saved2", nullptr, nullptr, 0);
            saved_game.stack.pending = saved_requests;
            MemoryStream stream;
            ASSERT_GT(QuestLogic::save(saved_game, stream), 0);
            g_saved_section.assign(reinterpret_cast<const char*>(stream.buffer()),
                                   static_cast<size_t>(stream.size()));
        }
        stack().commands.clear();
        // Must disappear: the restore replaces the stack, so this command is neither run nor left
        // behind.
        push("left");
        push("restoring");

        EXPECT_TRUE(QuestLogic::run(stack(), false));
        EXPECT_EQ(global("restored"), "true");
        // The request made after the restore is counted, not served inside the command.
        EXPECT_EQ(global("served"), "false");
        EXPECT_EQ(ran(), "restoring ");
        // The saved count comes back whole, and the one more is the request the script makes after
        // restoring. The request that started the command is gone with the old queue.
        EXPECT_EQ(stack().pending, saved_requests + 1);
        EXPECT_EQ(stack_names(), (Texts{"saved1", "saved2"}));
        EXPECT_EQ(stack().flags & QuestCommandStack::kRunning, 0u);

        // The next frame's run serves the saved requests.
        EXPECT_TRUE(QuestLogic::run_command_queue(stack(), false));
        EXPECT_EQ(ran(), "restoring saved2 saved1 ");
        EXPECT_EQ(stack().pending, 0);
    }
    // The section is a global and would otherwise still be there for later tests.
    g_saved_section.clear();
}

TEST_F(QuestLogicTest, TheQueueDoesNotStartWhileItRuns) {
    ASSERT_TRUE(start_quests({"a"}));
    push("a");
    stack().pending = 1;
    // Set by hand to stand for a loop in progress. run() still adds its request, taking the count
    // from 1 to 2, while run_command_queue() adds none.
    stack().flags |= QuestCommandStack::kRunning;

    EXPECT_FALSE(QuestLogic::run_command_queue(stack(), false));
    EXPECT_FALSE(QuestLogic::run(stack(), false));

    EXPECT_EQ(ran(), "");
    EXPECT_EQ(stack().pending, 2);
}

TEST_F(QuestLogicTest, InvokeCallsTheQuestFunctionDirectlyThroughQuestCmdOrAsAPredicate) {
    ASSERT_TRUE(start_quests({"open"},
                             "function quest_cmd(name) ran = ran .. 'cmd:' .. name .. ' ' end\n"
                             "function quest_yes() return true end\n"
                             "function quest_no() return false end\n"));
    struct Case {
        const char* name;
        // Without it the result tells whether a function was called, so "open", which returns
        // nothing, gives true. With it the result is the function's own answer, and a missing
        // function gives false.
        bool test;
        // The call goes to quest_cmd, which gets the full Lua name, such as "quest_open", as its
        // argument.
        bool via_cmd;
        bool result;
        const char* ran;
    };
    const Case cases[] = {
        {"open", false, false, true, "open "},
        {"open", false, true, true, "cmd:quest_open "},
        // quest_cmd stands for every command, defined or not.
        {"undefined", false, true, true, "cmd:quest_undefined "},
        {"undefined", false, false, false, ""},
        {"yes", true, false, true, ""},
        {"no", true, false, false, ""},
        {"undefined", true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.test ? " test" : "") + (c.via_cmd ? " via cmd" : ""));
        ASSERT_TRUE(run("ran = ''"));
        EXPECT_EQ(QuestLogic::invoke_quest_function(c.name, c.test, c.via_cmd), c.result);
        EXPECT_EQ(ran(), c.ran);
    }
}

// quest_open is defined as well, yet only quest_cmd leaves a trace: the flag replaces the direct
// call and does not add to it.
TEST_F(QuestLogicTest, TheMainLoopsGlobalFlagRunsCommandsThroughQuestCmd) {
    ASSERT_TRUE(start_quests({"open"}, "function quest_cmd(name) ran = ran .. 'cmd:' .. name .. ' ' end\n"));
    push("open");
    stack().pending = 1;

    EXPECT_TRUE(QuestLogic::run_command_queue(stack(), true));

    EXPECT_EQ(ran(), "cmd:quest_open ");
}

TEST_F(QuestLogicTest, LongNamesAreCutToALuaNameOf127Characters) {
    // The prefix "quest_" takes 6 of the 127 characters, which leaves 121. With "tail" the Lua
    // name would be 131 characters long, and the cut removes exactly those four.
    const std::string kept(127 - 6, 'n');
    ASSERT_TRUE(start_quests({kept}));

    EXPECT_TRUE(QuestLogic::invoke_quest_function((kept + "tail").c_str(), false, false));

    EXPECT_EQ(ran(), kept + " ");
}

// A name is cut when it is pushed, so commands on the stack have the shorter limit of 63, not the
// 121 that a direct call allows. The 67 characters pushed here still find the function named by
// the first 63.
TEST_F(QuestLogicTest, APushedNameKeepsItsFirst63CharactersForTheRunLoopsCall) {
    const std::string kept(63, 'n');
    ASSERT_TRUE(start_quests({kept, "o"}));
    push((kept + "tail").c_str());
    push("o");

    EXPECT_TRUE(QuestLogic::run(stack(), false));
    EXPECT_TRUE(QuestLogic::run(stack(), false));

    EXPECT_EQ(ran(), "o " + kept + " ");
}

TEST_F(QuestLogicTest, WhileScriptsAreDisabledNothingIsCalledAndEveryCallSucceeds) {
    ASSERT_TRUE(start_quests({"open"}, "function quest_no() ran = 'tested' return false end\n"));
    system.set_disabled(true);

    EXPECT_TRUE(QuestLogic::invoke_quest_function("open", false, false));
    EXPECT_TRUE(QuestLogic::invoke_quest_function("undefined", false, false));
    // The predicate would answer false if it were called; true shows that the disabled state
    // decides the result alone.
    EXPECT_TRUE(QuestLogic::invoke_quest_function("no", true, false));

    system.set_disabled(false);
    EXPECT_EQ(ran(), "");
}

// The calls are pushed in reverse, since the stack is served from its top: "three" goes to the
// bottom and "one" ends on top.
TEST_F(QuestLogicTest, AnEventPushesItsCallsSoThatTheFirstRunsFirst) {
    ASSERT_TRUE(start_quests({"one", "two", "three"}));
    debug_flags() |= kDebugQuestLog;
    runtime.flags |= QuestRuntime::kDebug;
    runtime.data.name = "q1";
    QuestEvent event;
    event.name = "arrive";
    for (const char* name : {"one", "two", "three"}) {
        QuestCall call;
        call.name = name;
        call.args[0].assign(name);
        event.calls.push_back(call);
    }
    // Gives the current command an object, to show that commands pushed by an event do not inherit
    // it, while their source is the event's name.
    QuestCommand stale;
    stale.object = "stale";
    stack().set_current(stale);

    EXPECT_TRUE(QuestLogic::push_event(runtime, event));

    EXPECT_EQ(stack_names(), (Texts{"three", "two", "one"}));
    for (const QuestCommand& command : stack().commands) {
        SCOPED_TRACE(command.call.name.c_str());
        EXPECT_EQ(command.call.args[0].c_str(), std::string(command.call.name.c_str()));
        EXPECT_EQ(command.source, "arrive");
        EXPECT_TRUE(command.object.empty());
    }
    // The index is the call's place in the event counted from 1, so the bottom command, pushed
    // from the third call, has 3.
    EXPECT_EQ(stack().commands[0].index, 3);
    EXPECT_EQ(stack().commands[2].index, 1);
    EXPECT_TRUE(log.contains("QEVENT> q1:arrive()"));

    stack().pending = 3;
    EXPECT_TRUE(QuestLogic::run_command_queue(stack(), false));
    EXPECT_EQ(ran(), "one two three ");
}

TEST_F(QuestLogicTest, RunLogsTheRequestOnlyWithDebugAndQuestLog) {
    ASSERT_TRUE(start_quests({}));
    push("a");
    struct Case {
        uint32_t flags;
        uint32_t debug;
        bool logged;
    };
    const Case cases[] = {
        {QuestRuntime::kDebug, kDebugQuestLog, true},
        {QuestRuntime::kDebug, 0, false},
        {0, kDebugQuestLog, false},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        runtime.flags = c.flags;
        debug_flags() = c.debug;
        // The running queue only counts the request.
        stack().flags |= QuestCommandStack::kRunning;
        // The message shows the count before the new request is added. Without this reset the
        // second case would start from 1 and its text would no longer be the one searched for.
        stack().pending = 0;
        QuestLogic::run(stack(), false);
        EXPECT_EQ(log.contains("Q:run(0 cmds, 1 commands on stack);"), c.logged) << c.flags << " " << c.debug;
    }
}

TEST_F(QuestLogicTest, PushTakesObjectAndSourceFromTheCurrentCommand) {
    QuestCommand current;
    current.object = "door";
    current.source = "open=locked";
    // Arguments are not inherited: the pushed commands must have an empty third argument although
    // the current one has this text.
    current.call.args[2].assign("kept");
    stack().set_current(current);

    stack().push(std::string(80, 'p').c_str(), "arg1", "", 0);
    // A null argument and an empty string both end up as an empty argument, so the second text
    // keeps its place when the first is left out.
    stack().push("noindex", nullptr, "arg2", 1);

    ASSERT_EQ(stack().commands.size(), 2u);
    const QuestCommand pushed = stack().commands[0];
    EXPECT_EQ(pushed.call.name.str(), std::string(63, 'p'));
    EXPECT_EQ(pushed.call.args[0].c_str(), std::string("arg1"));
    EXPECT_TRUE(pushed.call.args[1].empty());
    EXPECT_TRUE(pushed.call.args[2].empty());
    EXPECT_EQ(pushed.object, "door");
    EXPECT_EQ(pushed.source, "open=locked");
    EXPECT_EQ(pushed.index, 0);
    EXPECT_TRUE(stack().commands[1].call.args[0].empty());
    EXPECT_EQ(stack().commands[1].call.args[1].c_str(), std::string("arg2"));
    EXPECT_EQ(stack().commands[1].index, 1);
}

// An index of 0 marks a pushed command, and pop_function() takes commands from the top down to the
// first such one, that one included. Here it takes "case1" (1), "case2" (2) and "pushed" (0), and
// "bottom" stays although its index is 0 too.
TEST_F(QuestLogicTest, PopFunctionTakesUpToTheNearestPushedCommandAndPushFunctionRestoresTheOrder) {
    debug_flags() |= kDebugQuestLog;
    push("bottom", 0);
    push("pushed", 0);
    push("case2", 2);
    push("case1", 1);
    const Texts before = stack_names();

    EXPECT_TRUE(stack().pop_function("saved"));

    EXPECT_EQ(stack_names(), Texts{"bottom"});
    ASSERT_TRUE(stack().has_function("saved"));
    EXPECT_EQ(stack().functions[0].commands.size(), 3u);
    // The backup holds the commands in the order they were taken, top first, so push_function()
    // must put them back from its end to restore the stack.
    EXPECT_EQ(stack().functions[0].commands[0].call.name, "case1");
    EXPECT_TRUE(log.contains("POP quest function case1(,,)"));

    EXPECT_TRUE(stack().push_function("saved"));

    EXPECT_EQ(stack_names(), before);
    // Pushing a function uses it up: the backup is removed once its commands are on the stack.
    EXPECT_FALSE(stack().has_function("saved"));
    EXPECT_TRUE(log.contains("PUSH quest function pushed(,,)"));
}

// A pop with nothing to take still succeeds and leaves an entry, so a later push under the same
// name finds it and succeeds as well.
TEST_F(QuestLogicTest, PopOnAnEmptyStackMakesAnEmptyFunctionThatPushesNothing) {
    debug_flags() |= kDebugQuestLog;

    EXPECT_TRUE(stack().pop_function("empty"));
    EXPECT_TRUE(stack().has_function("empty"));
    EXPECT_TRUE(
        log.contains("Warning: Can't pop commands [empty]: Stack is empty (create zero function backup)"));

    EXPECT_TRUE(stack().push_function("empty"));
    EXPECT_TRUE(stack().commands.empty());
    EXPECT_FALSE(stack().has_function("empty"));
}

// The second pop does not add to the stored function: "old" is discarded and the entry holds just
// "new".
TEST_F(QuestLogicTest, ASecondPopOfANameReplacesTheFirst) {
    debug_flags() |= kDebugQuestLog;
    push("old");
    ASSERT_TRUE(stack().pop_function("f"));
    push("new");

    EXPECT_TRUE(stack().pop_function("f"));

    ASSERT_EQ(stack().functions.size(), 1u);
    ASSERT_EQ(stack().functions[0].commands.size(), 1u);
    EXPECT_EQ(stack().functions[0].commands[0].call.name, "new");
    EXPECT_TRUE(log.contains("Discard old function [f]: Already in backup functions repository"));
}

TEST_F(QuestLogicTest, RefusedPopsAndPushesChangeNothing) {
    push("a");
    ASSERT_TRUE(stack().pop_function("kept"));
    push("b");
    // Set by hand to stand for a pop in progress. The refusal comes before the stack is touched,
    // so "b" stays where it is.
    stack().flags |= QuestCommandStack::kPopping;

    EXPECT_FALSE(stack().pop_function("other"));
    EXPECT_FALSE(stack().push_function("missing"));

    EXPECT_EQ(stack_names(), Texts{"b"});
    ASSERT_EQ(stack().functions.size(), 1u);
    EXPECT_TRUE(log.contains("Can't pop function [other] : Wait until current pop gone done"));
    EXPECT_TRUE(
        log.contains("Can't push quest stack function [missing]: backup functions repository lookup failed"));
}

// Popping from an empty stack is enough here, as it still makes an entry. The order matters beyond
// lookup: a restore refuses a section whose functions are not in name order.
TEST_F(QuestLogicTest, BackupFunctionsStaySortedByName) {
    for (const char* name : {"m", "b", "z", "a"}) ASSERT_TRUE(stack().pop_function(name));

    Texts names;
    for (const QuestFunction& function : stack().functions) names.push_back(function.name.c_str());
    EXPECT_EQ(names, (Texts{"a", "b", "m", "z"}));
    EXPECT_FALSE(stack().has_function("c"));
}

// False does not mean that the name was refused. "m" goes to place 0 of an empty list and gives
// false, "z" goes to place 1 and gives true, "a" goes to place 0 and gives false, and "n" goes to
// place 2 and gives true. A name already present gives false and is not added twice.
TEST_F(QuestLogicTest, TargetAddAnswersTrueOnlyForAPlaceAboveTheFirst) {
    struct Case {
        const char* name;
        bool result;
    };
    const Case cases[] = {
        {"m", false},                // first of an empty list
        {"z", true},  {"a", false},  // first again
        {"m", false},                // present
        {"n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(stack().add_target(c.name), c.result) << c.name;

    Texts targets;
    for (const Name128& target : stack().targets) targets.push_back(target.c_str());
    EXPECT_EQ(targets, (Texts{"a", "m", "n", "z"}));
    stack().clear_targets();
    EXPECT_TRUE(stack().targets.empty());
}

// Each command run is added to a backup function under every target name, in run order. Pushing
// that function reverses it, so "a", recorded first, ends on top and runs first again.
TEST_F(QuestLogicTest, TargetsRecordEveryCommandRunAndReplayItInRunOrder) {
    ASSERT_TRUE(start_quests({"a", "b"}));
    stack().add_target("rec");
    stack().add_target("copy");
    push("b");
    push("a");
    stack().pending = 2;
    ASSERT_TRUE(QuestLogic::run_command_queue(stack(), false));
    // Without targets the replay below is not recorded a second time.
    stack().clear_targets();
    ASSERT_EQ(ran(), "a b ");

    ASSERT_TRUE(stack().has_function("copy"));
    ASSERT_TRUE(stack().push_function("rec"));
    EXPECT_EQ(stack_names(), (Texts{"b", "a"}));
    stack().pending = 2;
    ASSERT_TRUE(QuestLogic::run_command_queue(stack(), false));
    EXPECT_EQ(ran(), "a b a b ");
}

// The stack's clear() empties the commands, the backup functions and the current command's
// arguments, but keeps that command's name. Waiting requests and targets stay, so a request made
// before the clear still counts for commands pushed after it.
TEST_F(QuestLogicTest, ClearKeepsRequestsFlagsTargetsAndTables) {
    push("a");
    ASSERT_TRUE(stack().pop_function("f"));
    push("b");
    stack().pending = 4;
    stack().add_target("t");
    QuestCommand current;
    current.call.name = "cur";
    current.call.args[1].assign("text");
    stack().set_current(current);
    runtime.flags = QuestRuntime::kGlobal;
    runtime.data.name = "q1";
    runtime.object_tables.emplace_back("q1");

    stack().clear();

    EXPECT_TRUE(stack().commands.empty());
    EXPECT_TRUE(stack().functions.empty());
    EXPECT_TRUE(stack().current().call.args[1].empty());
    EXPECT_EQ(stack().current().call.name, "cur");
    EXPECT_EQ(stack().pending, 4);
    EXPECT_EQ(stack().targets.size(), 1u);
    EXPECT_EQ(runtime.object_tables.size(), 1u);

    // Clearing the runtime also drops the object tables, which the stack's own clear() can't
    // reach, and still keeps the flags, the quest name and the waiting requests.
    runtime.clear();

    EXPECT_TRUE(runtime.object_tables.empty());
    EXPECT_EQ(runtime.flags, QuestRuntime::kGlobal);
    EXPECT_EQ(runtime.data.name, "q1");
    EXPECT_EQ(stack().pending, 4);
}

}  // namespace quest_logic_test
