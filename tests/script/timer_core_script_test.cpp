/*
 * Runs Lua chunks against the timersAPI global and checks what scripts see of timers and timer
 * cores. A chunk leaves its results in Lua globals, which the test reads back as text and compares
 * along with the C++ cores and the log. The fixture installs one core as the global one and a
 * scene source that answers null until a test gives it a core. Time moves when a test calls update
 * with a step, so firings follow from the numbers in the test. The later tests keep Lua handles
 * past the life of their timer or core and count the log lines each use leaves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "support/script_content.h"

namespace {

using Texts = std::vector<std::string>;

// The current scene's core as the test sets it; none until then.
class TestSceneTimers : public SceneTimersSource {
public:
    TimerCore* scene_timers() override { return core; }
    TimerCore* core = nullptr;
};

// The timer classes and the event names registered, a global core installed
// and, when a test sets one, a scene core.
class TimerScript : public ScriptContentTest {
protected:
    // The registrations are added here because each test calls start() itself, after SetUp, with
    // its own script text.
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_timer_script_registration();
        add_script_api_registration(kApiWorld, &register_script_event_globals);
    }
    // The cores are emptied before the base class is torn down, as a core destroyed with timers
    // left in it logs them as unreleased. delete_all() runs no release handlers.
    void TearDown() override {
        global_core.delete_all();
        scene.delete_all();
        ScriptContentTest::TearDown();
    }

    // Both clocks get the same step, so game and system timers advance alike.
    void update(TimerCore& core, double delta) {
        CurrentTime time;
        time.game.delta = delta;
        time.real.delta = delta;
        core.update(time);
    }

    TimeSystem clocks;
    TimerCore global_core;
    TimerCore scene;
    TestSceneTimers scene_timers;

private:
    // Members are destroyed in reverse order, so these scopes end before the clocks, cores and
    // source they point to. Keep them declared after those objects.
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    ScopedInstance<TimerCore> installed_core_{&global_core};
    ScopedInstance<SceneTimersSource> installed_scene_timers_{&scene_timers};
};

}  // namespace

TEST_F(TimerScript, ScriptsCreateTimersThatCallTheirHandlers) {
    ASSERT_TRUE(
        start("fired = ''\n"
              "function on_tick(t) fired = fired .. t:id() .. ':' .. t:user_data() .. ' ' end\n"
              "function make()\n"
              "  local core = timersAPI:getGlobal()\n"
              "  local t = core:create('tick', 0.5, 'payload')\n"
              "  t.loop = true\n"
              "  set_ok = t:setEvent(onAction, 'on_tick')\n"
              "  handler = t:getEvent(onAction)\n"
              "  classes = timersAPI:classof() .. ' ' .. core:classof() .. ' ' .. t:classof()\n"
              "end\n"));
    ASSERT_TRUE(run("make()"));

    // One step of 1.0 holds two periods of 0.5, so the looping timer calls on_tick twice within
    // this single update.
    update(global_core, 1.0);

    EXPECT_EQ(global("set_ok"), "true");
    EXPECT_EQ(global("handler"), "on_tick");
    EXPECT_EQ(global("classes"), "TimerCoreAPI TimerCore Timer");
    EXPECT_EQ(global("fired"), "tick:payload tick:payload ");
    // The loop flag set from Lua is what keeps the timer in the core; a one-shot would have left
    // in the same update.
    ASSERT_EQ(global_core.count(), 1);
    EXPECT_TRUE(global_core.at(0).loop);
}

TEST_F(TimerScript, PropertiesAndTheShortFormsOfCreateAndSet) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(
        run("local core = timersAPI:getGlobal()\n"
            "local game = core:create('game', 2)\n"
            "local real = core:create_system('real', 3, 'text')\n"
            "core:create_system('plain', 4)\n"
            "real:set(5)\n"
            "game:set(6, 'later')\n"
            "core.debug = true\n"
            "summary = string.format('%s %s|%s %s|%s %s %d %s %s', game.period, game:user_data(),\n"
            "  real.period, real:user_data(), tostring(core:test('plain')), tostring(core:test('none')),\n"
            "  core:count(), tostring(game.loop), tostring(core.debug))\n"));

    // set() without a text clears the user data: "real" was created with 'text' and shows "5 "
    // followed by nothing, while "game" took both 6 and 'later'. The 3 counts all timers, game and
    // system alike.
    EXPECT_EQ(global("summary"), "6 later|5 |true false 3 false true");
    EXPECT_FALSE(global_core.find("game")->system);
    EXPECT_TRUE(global_core.find("real")->system);
    EXPECT_TRUE(global_core.find("plain")->system);
    EXPECT_TRUE(global_core.debug);
}

TEST_F(TimerScript, ElapsedAndPeriodCannotBeAssigned) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(run("t = timersAPI:getGlobal():create('t', 2)"));
    // Assigning to either property raises a Lua error, which run() reports as false, and the
    // values in the core stay as created.
    EXPECT_FALSE(run("t.period = 0"));
    EXPECT_FALSE(run("t.elapsed = 5"));
    EXPECT_EQ(global_core.at(0).period, 2.0);
    EXPECT_EQ(global_core.at(0).elapsed, 0.0);
}

TEST_F(TimerScript, EventsOutsideTheTableAreRefused) {
    ASSERT_TRUE(start(""));
    // Event numbers run from 0 to 23, so 24 is the first one refused at the upper end. A refused
    // getEvent answers an empty string rather than nil, since joining nil with '[' would raise an
    // error.
    ASSERT_TRUE(
        run("local t = timersAPI:getGlobal():create('t', 1)\n"
            "high = t:setEvent(24, 'f')\n"
            "low = t:setEvent(-1, 'f')\n"
            "read = '[' .. t:getEvent(99) .. ']'\n"));

    EXPECT_EQ(global("high"), "false");
    EXPECT_EQ(global("low"), "false");
    EXPECT_EQ(global("read"), "[]");
    EXPECT_EQ(log.texts(), (Texts{"Can't set event struct TimerItem::[t].[24] = [f]: No such event",
                                  "Can't set event struct TimerItem::[t].[-1] = [f]: No such event",
                                  "Can't get event [99]: No such event"}));
}

TEST_F(TimerScript, MissingTimersAndTakenNamesAnswerNone) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(
        run("local core = timersAPI:getGlobal()\n"
            "core:create('t', 1)\n"
            "again = tostring(core:create('t', 1))\n"
            "found = tostring(core:get('nobody'))\n"
            "deleted = tostring(core:delete('nobody'))\n"));

    EXPECT_EQ(global("again"), "nil");
    EXPECT_EQ(global("found"), "nil");
    EXPECT_EQ(global("deleted"), "false");
    const Texts texts = log.texts();
    // Each of the three refusals logs a separator line and then its message, so the messages stand
    // at the odd indices.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1], "Cannot create timer [t]. This identifier already in use");
    EXPECT_EQ(texts[3], " Cannot find timer [nobody]");
    EXPECT_EQ(texts[5], " Cannot delete timer [nobody]. Timer with requested name not found");
}

TEST_F(TimerScript, SceneTimersAreTheCurrentScenesCore) {
    ASSERT_TRUE(start(""));

    ASSERT_TRUE(run("without = tostring(timersAPI:get())"));
    EXPECT_EQ(global("without"), "nil");
    EXPECT_EQ(log.texts(), Texts{"Can't use scene timers: Create scene first"});

    // The source is asked on each timersAPI:get(), so a core set after the script started is found
    // without a restart.
    scene_timers.core = &scene;
    ASSERT_TRUE(run("timersAPI:get():create('scene timer', 1)"));
    EXPECT_EQ(scene.count(), 1);
    EXPECT_EQ(global_core.count(), 0);
}

TEST_F(TimerScript, WithoutAGlobalCoreGetGlobalAnswersNone) {
    ASSERT_TRUE(start(""));
    // Puts null in place of the fixture's core for the rest of this test.
    ScopedInstance<TimerCore> without_global_core(nullptr);

    ASSERT_TRUE(run("global_core = tostring(timersAPI:getGlobal())"));

    EXPECT_EQ(global("global_core"), "nil");
}

TEST_F(TimerScript, StopFromLuaReleasesAtOnceAndEndsTheTimerAtTheNextUpdate) {
    ASSERT_TRUE(start("released = 0\nfunction on_release(t) released = released + 1 end\n"));
    ASSERT_TRUE(
        run("local t = timersAPI:getGlobal():create('t', 10)\n"
            "t:setEvent(onRelease, 'on_release')\n"
            "t:stop()\n"
            "period = t.period\n"));

    EXPECT_EQ(global("released"), "1");
    // A period of -1 marks a stopped timer, which stays readable until the core removes it.
    EXPECT_EQ(global("period"), "-1");
    // Even a step of zero removes the stopped timer, and the release handler is not called a
    // second time.
    update(global_core, 0.0);
    EXPECT_EQ(global("released"), "1");
    EXPECT_EQ(global_core.count(), 0);
}

// A script may keep a timer after its core deleted it (stopped and removed,
// or all deleted with a scene or a restore): every call answers false, 0 or
// nil with one log line.
TEST_F(TimerScript, ATimerKeptAfterItWentAnswersNothingAndLogs) {
    ASSERT_TRUE(start("function noted(t) end\n"));
    ASSERT_TRUE(
        run("stopped = timersAPI:getGlobal():create('stopped', 10, 'a')\n"
            "dropped = timersAPI:getGlobal():create('dropped', 10)\n"
            "stopped:stop()\n"));
    // The two handles lose their timers in different ways: this update removes the stopped one,
    // and delete_all() takes the other while it is still running.
    update(global_core, 0.0);
    global_core.delete_all();
    // Another timer of the same name is not the one kept.
    ASSERT_TRUE(run("timersAPI:getGlobal():create('dropped', 10)"));
    // Each entry is an expression on the global t, which the loop points at the kept handle before
    // evaluating it.
    const char* const calls[] = {
        "t.elapsed",
        "t.period",
        "t.loop",
        "t:setEvent(onAction, 'noted')",
        "t:getEvent(onAction)",
        "t:stop()",
        "t:set(1, 'b')",
        "t:set(1)",
        "t:id()",
        "t:user_data()",
    };
    for (const char* name : {"stopped", "dropped"}) {
        const std::string gone = std::string("Timer [") + name + "]: the object is gone";
        size_t logged = 0;
        for (const char* call : calls) {
            SCOPED_TRACE(std::string(name) + " " + call);
            // The inner parentheses cut the call to exactly one value. Without them a call
            // returning nothing would make tostring fail for want of an argument.
            ASSERT_TRUE(run(std::string("t = ") + name + " result__ = tostring((" + call + "))"));
            const std::string answer = global("result__");
            EXPECT_TRUE(answer == "nil" || answer == "false" || answer == "0") << answer;
            // The expected total grows by one with each call, so a call that logs nothing or logs
            // twice fails at once.
            EXPECT_EQ(log.count(gone), ++logged);
        }
    }
    // t still holds "dropped" from the last pass. Its ten calls and this assignment make 11 lines,
    // so classof() adds none and still answers on a dead handle.
    ASSERT_TRUE(run("t.loop = true kind = t:classof()"));
    EXPECT_EQ(log.count("Timer [dropped]: the object is gone"), 11u);
    EXPECT_EQ(global("kind"), "Timer");
    // The new "dropped" kept its period of 10 and its loop flag, although set(1) and loop = true
    // were called on the old handle of the same name.
    ASSERT_EQ(global_core.count(), 1);
    EXPECT_EQ(global_core.at(0).period, 10.0);
    EXPECT_FALSE(global_core.at(0).loop);
}

// A scene's core goes with its scene: a script that kept it gets nothing from
// it afterwards, with one log line a call.
TEST_F(TimerScript, ASceneCoreKeptAfterItsSceneWentAnswersNothingAndLogs) {
    ASSERT_TRUE(start(""));
    // The core lives on the heap so that the test can destroy it while the Lua global still refers
    // to it.
    auto gone = std::make_unique<TimerCore>();
    scene_timers.core = gone.get();
    ASSERT_TRUE(run("core = timersAPI:get()"));
    // The source lets go of the core before it is destroyed, so it never hands out a dangling
    // pointer.
    scene_timers.core = nullptr;
    gone.reset();

    const char* const calls[] = {
        "core.debug",
        "core:create('t', 1, 'a')",
        "core:create('t', 1)",
        "core:create_system('t', 1, 'a')",
        "core:create_system('t', 1)",
        "core:get('t')",
        "core:test('t')",
        "core:delete('t')",
        "core:count()",
    };
    size_t logged = 0;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(run(std::string("result__ = tostring((") + call + "))"));
        const std::string answer = global("result__");
        EXPECT_TRUE(answer == "nil" || answer == "false" || answer == "0") << answer;
        EXPECT_EQ(log.count("TimerAPI: the object is gone"), ++logged);
    }
    // The assignment accounts for the one further line expected below; classof() answers the class
    // name without logging.
    ASSERT_TRUE(run("core.debug = true kind = core:classof()"));
    EXPECT_EQ(log.count("TimerAPI: the object is gone"), ++logged);
    EXPECT_EQ(global("kind"), "TimerCore");
}
