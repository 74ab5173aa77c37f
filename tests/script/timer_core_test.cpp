/*
 * Drives a timer core directly from C++ and checks when handlers run, when timers leave the core
 * and what is saved and loaded. The handlers are Lua functions that append to a global string, so
 * "once+once-" shows both which events ran and in what order. The fixture installs its core as the
 * global one, so a handler that goes through timersAPI changes the very core being updated. A test
 * has to call start() with its handlers before it expects them to fire. The persistence tests
 * build records field by field, damage chosen ones and pass the bytes through load() and saved().
 */
#include "core/script/timer_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/script/timer_item.h"
#include "support/byte_writer.h"
#include "support/engine_doubles.h"
#include "support/script_content.h"
#include "support/stream_bytes.h"

namespace {

using Texts = std::vector<std::string>;

// Handlers that note each call in the global "trace": the timer's name and
// "+" for "onAction", "-" for "onRelease".
const char* const kTracingHandlers =
    "trace = ''\n"
    "function on_action(t) trace = trace .. t:id() .. '+' end\n"
    "function on_release(t) trace = trace .. t:id() .. '-' end\n";

// A timer core with tracing handlers and the engine's clocks installed.
class Timers : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        add_timer_script_registration();
        add_script_api_registration(kApiWorld, &register_script_event_globals);
    }
    // Timers left by a test are dropped first, because the core's destructor would log them as
    // errors.
    void TearDown() override {
        core.delete_all();
        ScriptContentTest::TearDown();
    }

    // A timer whose two events call the tracing handlers.
    TimerItem* traced(const char* name, double period, bool loop = false, bool system = false) {
        // EXPECT_NE records a failure but does not leave the function, hence the separate null
        // check before the timer is used.
        TimerItem* timer = core.create(name, period, nullptr, system);
        EXPECT_NE(timer, nullptr) << name;
        if (!timer) return nullptr;
        timer->loop = loop;
        timer->set_event(kOnAction, "on_action");
        timer->set_event(kOnRelease, "on_release");
        return timer;
    }

    // A frame whose game and real clocks advanced by the given steps.
    static CurrentTime frame(double game_delta, double real_delta) {
        // The two steps are separate because system timers follow the real clock and the others
        // follow the game clock.
        CurrentTime time;
        time.game.delta = game_delta;
        time.real.delta = real_delta;
        return time;
    }
    void update(double delta) { core.update(frame(delta, delta)); }

    // Lists the names in slot order, which is not creation order once a removal has moved the last
    // timer forward.
    Texts names() const {
        Texts result;
        for (int32_t i = 0; i < core.count(); ++i) result.push_back(core.at(i).name.str());
        return result;
    }

    TimeSystem clocks;
    TimerCore core;

private:
    // Declared after the clocks and the core so that these scopes are destroyed first.
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    ScopedInstance<TimerCore> installed_core_{&core};
};

// Saves into memory and returns the raw bytes; a negative result from save() fails the test.
std::string saved(const TimerCore& core) {
    MemoryStream stream;
    EXPECT_GE(core.save(stream), 0);
    return bytes_of(stream);
}

// Returns what the core's load() answers: the number of bytes read on success, a negative number
// for refused data.
int32_t load(TimerCore& core, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return core.load(stream);
}

// One timer record as the format lays it out, with empty handler names.
struct Record {
    // Kept apart from the name so that a record can claim a length its name does not have.
    uint16_t name_length = 1;
    std::string name = "a";
    // The user data is a field of fixed size, padded with zeros, unlike the name with its length
    // in front.
    std::string user_data = std::string(512, '\0');
    double elapsed = 0.25;
    double period = 1.0;
    uint8_t loop = 0;
    uint8_t in_handler = 0;
    uint8_t system = 0;
    // 48 zero bytes are 24 handler names of length 0, each just its two-byte length. The default
    // record thus takes 2 + 1 + 512 + 16 + 3 + 48 = 582 bytes.
    std::string events = std::string(48, '\0');

    std::string bytes() const {
        return ByteWriter()
            .u16(name_length)
            .bytes(name)
            .bytes(user_data)
            .f64(elapsed)
            .f64(period)
            .u8(loop)
            .u8(in_handler)
            .u8(system)
            .bytes(events)
            .str();
    }
};

// The count is given separately from the records so that the two can disagree; -1 is written as
// 0xFFFFFFFF.
std::string core_bytes(int32_t count, const std::string& records) {
    return ByteWriter().u32(static_cast<uint32_t>(count)).bytes(records).str();
}

}  // namespace

TEST_F(Timers, OneShotFiresAtItsPeriodAndIsReleasedInTheSameUpdate) {
    ASSERT_TRUE(start(kTracingHandlers));
    traced("once", 1.0);

    // 0.6 is short of the period, so the time is only added up.
    update(0.6);
    EXPECT_EQ(global("trace"), "");
    EXPECT_NEAR(core.at(0).elapsed, 0.6, 1e-12);

    // 0.6 + 0.4 reaches the period, and reaching it is enough to fire. Action and release both
    // run, and the timer is gone when update() returns.
    update(0.4);
    EXPECT_EQ(global("trace"), "once+once-");
    EXPECT_EQ(core.count(), 0);
}

TEST_F(Timers, LoopingTimerFiresOncePerWholePeriodOfALongFrame) {
    ASSERT_TRUE(start(kTracingHandlers));
    TimerItem* timer = traced("tick", 0.1, true);

    // 0.35 holds three whole periods of 0.1. Each firing takes one period off the elapsed time,
    // which leaves 0.05.
    update(0.35);

    EXPECT_EQ(global("trace"), "tick+tick+tick+");
    ASSERT_EQ(core.count(), 1);
    EXPECT_NEAR(timer->elapsed, 0.05, 1e-9);
    EXPECT_EQ(timer->period, 0.1);

    // The remainder counts towards the next firing.
    update(0.06);
    // 0.05 + 0.06 makes 0.11, one more period, though the second step alone was too short to fire.
    EXPECT_EQ(global("trace"), "tick+tick+tick+tick+");
}

TEST_F(Timers, GameTimersStandStillWhileTheGameIsPausedAndSystemTimersGoOn) {
    ASSERT_TRUE(start(kTracingHandlers));
    ManualCounter counter;
    clocks.set_counter(&counter);
    clocks.advance();  // a started clock's first step is empty
    TimerItem* game = traced("game", 1.0);
    TimerItem* real = traced("real", 1.0, false, true);

    // The pause is set before the clocks advance, so the half second that follows counts for the
    // real clock alone.
    clocks.game_clock.paused = true;
    counter.advance(0.5);
    clocks.advance();
    // No step is filled in by hand here. It comes from the installed clocks, which is why the
    // system timer gains 0.5 and the game timer nothing.
    core.update(CurrentTime());

    EXPECT_EQ(game->elapsed, 0.0);
    EXPECT_NEAR(real->elapsed, 0.5, 1e-6);

    counter.advance(0.5);
    clocks.advance();
    core.update(CurrentTime());
    // The second half second brings the system timer to its period of 1.0, still during the pause.
    EXPECT_EQ(global("trace"), "real+real-");
    EXPECT_EQ(names(), Texts{"game"});

    clocks.game_clock.paused = false;
    counter.advance(0.25);
    clocks.advance();
    core.update(CurrentTime());
    // The game timer gains just the 0.25 since the pause ended; the paused second is not made up.
    EXPECT_NEAR(game->elapsed, 0.25, 1e-6);
}

TEST_F(Timers, APeriodThatWouldLoopForeverFiresOnceAtTheNextUpdate) {
    ASSERT_TRUE(start(kTracingHandlers));
    struct Case {
        double period;
        const char* message;
    };
    const Case cases[] = {
        {0.0, "Try to launch infinite timer loop [t] wrong period = 0.000000"},
        {-3.0, "Try to launch infinite timer loop [t] wrong period = -3.000000"},
        {0.00005, "Try to launch infinite timer loop [t] wrong period = 0.000050"},
        {std::nan(""), "Try to launch infinite timer loop [t] wrong period = nan"},
    };
    // The name "t" is used again on each pass, which works because the previous pass ended with
    // the timer removed.
    for (const Case& c : cases) {
        run("trace = ''");
        TimerItem* timer = traced("t", 1.0, true);
        // Leaves just the message from set() to compare.
        log.logger().clear();

        timer->set(c.period, nullptr);

        EXPECT_EQ(log.texts(), Texts{c.message});
        // set() drops the loop flag instead of refusing the period. The timer becomes a one-shot,
        // so the firing loop has an end even for 0, negative or NaN.
        EXPECT_FALSE(timer->loop);
        // A step of zero is enough, as the timer is already due.
        update(0.0);
        EXPECT_EQ(global("trace"), "t+t-") << c.period;
        EXPECT_EQ(core.count(), 0);
    }
}

TEST_F(Timers, StopFiresReleaseOnceAndTheCoreRemovesTheTimerQuietly) {
    ASSERT_TRUE(start(kTracingHandlers));
    TimerItem* timer = traced("t", 5.0, true);

    timer->stop();
    // The second stop finds the timer stopped and does not run the release handler again.
    timer->stop();
    EXPECT_EQ(global("trace"), "t-");
    EXPECT_EQ(timer->period, -1.0);
    EXPECT_FALSE(timer->loop);

    // The core removes the stopped timer without another release, since stop() has already run it.
    update(0.0);
    EXPECT_EQ(global("trace"), "t-");
    EXPECT_EQ(core.count(), 0);

    // Set again after a stop, the timer runs and ends with its release.
    TimerItem* again = traced("u", 5.0);
    again->stop();
    // Setting a period after the stop makes a release due once more. "u" therefore shows "u-" from
    // the stop, then "u+u-" from its new run.
    again->set(0.1, nullptr);
    update(0.2);
    EXPECT_EQ(global("trace"), "t-u-u+u-");
    EXPECT_EQ(core.count(), 0);
}

TEST_F(Timers, RemovalMovesTheLastTimerIntoTheFreedPlace) {
    ASSERT_TRUE(start(kTracingHandlers));
    traced("a", 0.1);
    traced("b", 10.0);
    traced("c", 10.0);

    // "a" leaves slot 0 and "c", the last one, is moved there. An index into the core is therefore
    // not valid across an update.
    update(0.2);

    EXPECT_EQ(names(), (Texts{"c", "b"}));
}

TEST_F(Timers, RemovalExaminesTheMovedTimerToo) {
    ASSERT_TRUE(start(kTracingHandlers));
    traced("a", 0.1);
    traced("b", 10.0);
    traced("c", 0.1);

    // Due timers fire first in slot order, and removal follows as a second step, hence "a+c+a-c-".
    // Once "a" is gone, "c" sits in slot 0, so that slot must be looked at again before moving on
    // or "c" would be missed.
    update(0.2);

    EXPECT_EQ(global("trace"), "a+c+a-c-");
    EXPECT_EQ(names(), Texts{"b"});
}

TEST_F(Timers, DeleteFromInsideTheTimersOwnHandlerIsRefused) {
    ASSERT_TRUE(
        start(kTracingHandlers +
              std::string("function self_delete(t) deleted = timersAPI:getGlobal():delete(t:id()) end\n")));
    TimerItem* timer = core.create("t", 0.1, nullptr, false);
    // Looping keeps the timer in the core after it fires, so the refused delete is what the last
    // check depends on.
    timer->loop = true;
    timer->set_event(kOnAction, "self_delete");

    update(0.1);

    EXPECT_EQ(global("deleted"), "false");
    const Texts texts = log.texts();
    // A separator line comes first, then the message naming the timer and the handler that is
    // running.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("------------------", 0), 0u);
    EXPECT_EQ(texts[1],
              "Timer Core remove_element(): Timer 't' CAN'T delete inside self event handler [self_delete]");
    EXPECT_EQ(names(), Texts{"t"});
}

TEST_F(Timers, StoppingItselfFromItsHandlerEndsTheRunAndTheTimer) {
    ASSERT_TRUE(
        start(kTracingHandlers + std::string("function stop_self(t) trace = trace .. 's' t:stop() end\n")));
    TimerItem* timer = core.create("t", 0.1, nullptr, false);
    timer->loop = true;
    timer->set_event(kOnAction, "stop_self");
    timer->set_event(kOnRelease, "on_release");

    // The step holds three periods, but the stop in the first call ends the run. "s" appears once,
    // followed by the release that stop() calls on the spot.
    update(0.35);

    EXPECT_EQ(global("trace"), "st-");
    EXPECT_EQ(core.count(), 0);
}

TEST_F(Timers, DeletingAnotherTimerFromAHandlerStopsIt) {
    ASSERT_TRUE(start(kTracingHandlers +
                      std::string("function kill_b(t) deleted = timersAPI:getGlobal():delete('b') end\n")));
    TimerItem* killer = core.create("a", 0.1, nullptr, false);
    killer->set_event(kOnAction, "kill_b");
    traced("b", 10.0);

    // "a" fires and deletes "b", whose release runs at once. Both then leave in this same update,
    // "a" because its single run is over.
    update(0.1);

    EXPECT_EQ(global("deleted"), "true");
    EXPECT_EQ(global("trace"), "b-");
    EXPECT_EQ(core.count(), 0);
}

// Delete, then create under the same name in one call: the new timer is the
// one found, counted, saved and fired; the deleted one, even set again through
// a kept handle, only goes at the next update.
TEST_F(Timers, ADeletedTimersNameIsFreeAtOnce) {
    ASSERT_TRUE(start(kTracingHandlers + std::string("function renew()\n"
                                                     "  local core = timersAPI:getGlobal()\n"
                                                     "  old = core:get('t')\n"
                                                     "  deleted = core:delete('t')\n"
                                                     "  local new = core:create('t', 0.5)\n"
                                                     "  made = new ~= nil\n"
                                                     "  new:setEvent(onAction, 'on_action')\n"
                                                     "  old:set(0.1)\n"
                                                     "end\n")));
    traced("t", 10.0);
    ASSERT_TRUE(run("renew()"));
    EXPECT_EQ(global("deleted"), "true");
    EXPECT_EQ(global("made"), "true");
    EXPECT_EQ(global("trace"), "t-");
    ASSERT_NE(core.find("t"), nullptr);
    // Finding by name skips the deleted timer, although it stays in the core until the next
    // update.
    EXPECT_EQ(core.find("t")->period, 0.5);

    // Saved and loaded, only the new timer is there.
    TimerCore loaded;
    // The deleted timer is not written, so the saved count is 1 rather than 2.
    ASSERT_GT(load(loaded, saved(core)), 0);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).period, 0.5);
    // Emptied by hand because a core destroyed with timers logs errors, and the test ends by
    // expecting none.
    loaded.delete_all();

    // The old timer, set again, never fires: it is released again as it goes.
    update(0.2);
    // The old timer had been set to 0.1 and 0.2 has passed, yet the trace gains "t-" and no "t+".
    EXPECT_EQ(names(), Texts{"t"});
    EXPECT_EQ(global("trace"), "t-t-");
    // 0.2 + 0.3 brings the new timer to its period of 0.5. It has no release handler, so "t+" is
    // all it adds.
    update(0.3);
    EXPECT_EQ(global("trace"), "t-t-t+");
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(Timers, ADeletedTimersReleaseHandlerMayTakeItsName) {
    ASSERT_TRUE(start("function again(t) made = timersAPI:getGlobal():create(t:id(), 1) ~= nil end\n"));
    core.create("t", 10.0, nullptr, false)->set_event(kOnRelease, "again");
    // The release handler runs inside this call, so the name has to be free before the handler is
    // called; otherwise its create would be refused.
    EXPECT_TRUE(core.delete_timer("t"));
    EXPECT_EQ(global("made"), "true");
    // Removes the deleted timer and leaves the one its handler made, known by its period of 1.
    update(0.0);
    ASSERT_EQ(names(), Texts{"t"});
    EXPECT_EQ(core.at(0).period, 1.0);
}

TEST_F(Timers, HandlersMayCreateTimersWhileTheCoreUpdates) {
    ASSERT_TRUE(start(kTracingHandlers + std::string("function spawn(t)\n"
                                                     "  local core = timersAPI:getGlobal()\n"
                                                     "  for i = 1, 8 do core:create(t:id() .. i, 10) end\n"
                                                     "end\n")));
    // Each timer tries to add eight others from its action and again from its release, so the core
    // grows in the middle of its own update. The update must not depend on the number of timers
    // staying as it was at the start.
    for (const char* name : {"x", "y"}) {
        TimerItem* timer = core.create(name, 0.1, nullptr, false);
        timer->set_event(kOnAction, "spawn");
        timer->set_event(kOnRelease, "spawn");
    }

    update(0.1);

    // Each fired twice, the second time finding its names taken.
    EXPECT_EQ(core.count(), 16);
    // The two spawning timers were one-shots and left in the same update, so the 16 are all
    // spawned ones.
    EXPECT_EQ(core.find("x"), nullptr);
    EXPECT_NE(core.find("y8"), nullptr);
}

TEST_F(Timers, TimersCreatedOrSetByAHandlerWaitForTheNextUpdate) {
    // Each short timer starts the next one; "a" also sets "b" again.
    ASSERT_TRUE(start(kTracingHandlers +
                      std::string("fired = 0\n"
                                  "function chain(t)\n"
                                  "  fired = fired + 1\n"
                                  "  local core = timersAPI:getGlobal()\n"
                                  "  core:create('link' .. fired, 0.001):setEvent(onAction, 'chain')\n"
                                  "end\n"
                                  "function set_b(t) timersAPI:getGlobal():get('b'):set(0.05) end\n")));
    core.create("link0", 0.001, nullptr, false)->set_event(kOnAction, "chain");
    core.create("a", 0.01, nullptr, false)->set_event(kOnAction, "set_b");
    traced("b", 0.05);

    // 0.1 is long enough for a hundred links of 0.001, but a timer made during the update is not
    // counted on until the next one, so one link fires. "b" was due as well, yet being set again
    // by "a" makes it wait too.
    update(0.1);

    EXPECT_EQ(global("fired"), "1");
    EXPECT_EQ(global("trace"), "");
    // The slots were link0, a, b, link1. Removing link0 moves link1 to the front, then removing
    // "a" moves "b" into slot 1.
    EXPECT_EQ(names(), (Texts{"link1", "b"}));
    update(0.1);
    EXPECT_EQ(global("fired"), "2");
    // In this update link1 fires and makes link2, while "b" reaches its 0.05 and is released.
    EXPECT_EQ(names(), Texts{"link2"});
}

TEST_F(Timers, ATimerWhoseHandlerIsRunningIsNotRemoved) {
    ASSERT_TRUE(start(kTracingHandlers));
    TimerItem* timer = traced("t", 0.1);
    // As an update run from inside the timer's own handler finds it.
    timer->in_handler = true;

    // The one-shot is due and would be removed, but the flag makes the core log the case and keep
    // the timer.
    update(0.1);

    EXPECT_EQ(
        log.texts(),
        Texts{
            "Timer Core remove(): Timer 't' CAN'T delete inside self event handler: \r\n\r\nSCRIPT RECURSION????"});
    EXPECT_EQ(names(), Texts{"t"});

    // With the flag cleared, the timer is still due for removal and goes at the next update, even
    // one of zero length.
    timer->in_handler = false;
    update(0.0);
    EXPECT_EQ(core.count(), 0);
}

TEST_F(Timers, CreateOfATakenNameAndDeleteOfAMissingOneAreRefused) {
    ASSERT_TRUE(start(""));
    TimerItem* first = core.create("t", 1.0, "one", false);

    // A refused create returns null and leaves the existing timer as it was, as the last checks on
    // its data and period show.
    EXPECT_EQ(core.create("t", 2.0, "two", true), nullptr);
    EXPECT_FALSE(core.delete_timer("nobody"));
    EXPECT_EQ(core.get("nobody"), nullptr);

    const Texts texts = log.texts();
    ASSERT_EQ(texts.size(), 6u);
    // Each refusal logs a separator before its message, so separators stand at the even indices.
    for (size_t i : {0u, 2u, 4u}) EXPECT_EQ(texts[i].rfind("------------------", 0), 0u) << i;
    EXPECT_EQ(texts[1], "Cannot create timer [t]. This identifier already in use");
    EXPECT_EQ(texts[3], " Cannot delete timer [nobody]. Timer with requested name not found");
    EXPECT_EQ(texts[5], " Cannot find timer [nobody]");
    EXPECT_EQ(core.count(), 1);
    EXPECT_EQ(first->user_data, "one");
    EXPECT_EQ(first->period, 1.0);
}

TEST_F(Timers, AbsentNamesAreReportedAndTheTimerGetsTheErrorName) {
    ASSERT_TRUE(start(""));

    TimerItem* timer = core.create(nullptr, 1.0, nullptr, false);

    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->name, "ERROR TIMER!!!");
    // The search for an existing timer of that name complains first, then the creation itself. The
    // timer is still made, under the replacement name.
    EXPECT_EQ(log.texts(),
              (Texts{"Can't find timer with NULL name.", "Can't create timer with NULL name!!!"}));
}

TEST_F(Timers, NamesAreComparedExactlyAsStored) {
    ASSERT_TRUE(start(""));
    // 200 characters are cut to 127 when stored. The name asked for is cut the same way, so the
    // full string still finds the timer and is refused as taken.
    const std::string long_name(200, 'n');
    TimerItem* timer = core.create(long_name.c_str(), 1.0, nullptr, false);

    EXPECT_EQ(timer->name.length(), 127u);
    EXPECT_EQ(core.find(long_name.c_str()), timer);
    EXPECT_EQ(core.create(long_name.c_str(), 1.0, nullptr, false), nullptr);
    EXPECT_EQ(core.find("N"), nullptr);
    // One character fewer than the stored 127 is a different name; a matching beginning is not
    // enough.
    EXPECT_EQ(core.find(long_name.substr(0, 126).c_str()), nullptr);
}

TEST_F(Timers, DeleteAllFiresNothingAndIsLoggedWhenDebugging) {
    ASSERT_TRUE(start(kTracingHandlers));
    traced("a", 1.0);
    traced("b", 1.0);
    core.debug = true;

    // Unlike delete_timer(), this runs no release handler. The log line appears because debug is
    // set.
    core.delete_all();

    EXPECT_EQ(core.count(), 0);
    EXPECT_EQ(global("trace"), "");
    EXPECT_EQ(log.texts(), Texts{"Timer Core: All timers DELETED"});
}

TEST_F(Timers, ACoreGoingAwayReportsItsUnreleasedTimers) {
    ASSERT_TRUE(start(kTracingHandlers));
    {
        // The inner scope destroys this core with two timers still in it.
        TimerCore leftover;
        leftover.create("a", 1.0, nullptr, false)->set_event(kOnRelease, "on_release");
        leftover.create("b", 1.0, nullptr, true);
    }
    EXPECT_EQ(log.texts(), (Texts{"Found unreleased timers:", "\t0: [a]", "\t1: [b]"}));
    // The heading and the two timer lines are all logged as errors. The release handler of "a" is
    // not called by the destructor.
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 3u);
    EXPECT_EQ(global("trace"), "");
}

TEST_F(Timers, SaveAndLoadRestoreEveryTimerByteForByte) {
    ASSERT_TRUE(start(kTracingHandlers));
    TimerItem* a = traced("alpha", 0.5, true);
    a->user_data.assign("some data");
    traced("beta", 2.0, false, true);
    update(0.3);
    // A stopped timer still counts and is saved, with its period of -1, because no update has
    // removed it yet.
    core.create("gamma", 3.0, nullptr, false)->stop();

    const std::string bytes = saved(core);
    // The bytes start with a four-byte count. The first record follows at offset 4 with a two-byte
    // name length, and the name itself begins at offset 6 without a terminator.
    EXPECT_EQ(value_at<int32_t>(bytes, 0), 3);
    EXPECT_EQ(value_at<uint16_t>(bytes, 4), 5);
    EXPECT_EQ(bytes.substr(6, 5), "alpha");

    TimerCore loaded;
    // Loading replaces what the core held, so "stale" must not appear among the three timers.
    loaded.create("stale", 1.0, nullptr, false);
    EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    // Saving the loaded core again gives the same bytes, which compares all stored fields at once.
    EXPECT_EQ(saved(loaded), bytes);

    ASSERT_EQ(loaded.count(), 3);
    const TimerItem& alpha = loaded.at(0);
    EXPECT_EQ(alpha.name, "alpha");
    EXPECT_EQ(alpha.user_data, "some data");
    EXPECT_NEAR(alpha.elapsed, 0.3, 1e-12);
    EXPECT_EQ(alpha.period, 0.5);
    EXPECT_TRUE(alpha.loop);
    EXPECT_FALSE(alpha.system);
    EXPECT_STREQ(alpha.get_event(kOnAction), "on_action");
    EXPECT_STREQ(alpha.get_event(kOnRelease), "on_release");
    EXPECT_TRUE(loaded.at(1).system);
    EXPECT_EQ(loaded.at(2).period, -1.0);

    // The loaded timers go on counting and firing.
    loaded.update(frame(0.2, 0.2));
    // 0.3 from before the save plus 0.2 reaches alpha's period of 0.5. Being a looping timer, it
    // fires without a release.
    EXPECT_EQ(global("trace"), "alpha+");
    loaded.delete_all();
}

TEST_F(Timers, AnEmptyCoreSavesItsCountAlone) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(saved(core), std::string(4, '\0'));
    // The count of zero is still read, so success answers 4 and not 0.
    EXPECT_EQ(load(core, saved(core)), 4);
}

TEST_F(Timers, ALoadedTimerIsNeverInsideAHandler) {
    ASSERT_TRUE(start(""));
    Record record;
    // The stored flag is read past but not taken over. If it were kept, deleting the timer below
    // would be refused as if its handler were running.
    record.in_handler = 1;

    ASSERT_GT(load(core, core_bytes(1, record.bytes())), 0);

    EXPECT_FALSE(core.at(0).in_handler);
    EXPECT_TRUE(core.delete_timer("a"));
}

TEST_F(Timers, DamagedTimerRecordsAreRefusedAndLeaveTheCoreEmpty) {
    ASSERT_TRUE(start(""));
    const Record good;
    const std::string two_good = good.bytes() + Record{1, "b"}.bytes();
    // Starts from a valid record and lets the caller spoil it, so each case fails for the one
    // thing it names.
    auto with = [](auto change) {
        Record record;
        change(record);
        return record.bytes();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Some cases are chosen by size. The record with a 127-character name is cut to 581 bytes, as
    // many as a whole record with an empty name takes, so the data ends inside the user data: 581
    // - 129 leaves 452 of 512 bytes. The count 0x7FFFFFFF times the size of a record does not fit
    // in 32 bits.
    const Case cases[] = {
        {"negative count", core_bytes(-1, two_good)},
        {"count beyond what remains", core_bytes(3, two_good)},
        {"huge count", core_bytes(0x7FFFFFFF, two_good)},
        {"count cut short", std::string(3, '\0')},
        {"name of 128 characters", core_bytes(1, with([](Record& r) {
                                                  // The longest name the core stores is 127
                                                  // characters, so 128 is the first length refused.
                                                  r.name_length = 128;
                                                  r.name = std::string(128, 'x');
                                              }))},
        {"record cut short", core_bytes(2, two_good.substr(0, two_good.size() - 1))},
        {"user data cut short", core_bytes(1, Record{127, std::string(127, 'x')}.bytes().substr(0, 581))},
        {"zero period", core_bytes(1, with([](Record& r) { r.period = 0.0; }))},
        {"NaN period", core_bytes(1, with([&](Record& r) { r.period = nan; }))},
        {"NaN elapsed", core_bytes(1, with([&](Record& r) { r.elapsed = nan; }))},
        {"infinite elapsed", core_bytes(1, with([&](Record& r) { r.elapsed = infinity; }))},
        {"looping far behind", core_bytes(1, with([](Record& r) {
                                              r.loop = 1;
                                              r.period = 0.001;
                                              // With a period of 0.001 this backlog would mean
                                              // 1e12 firings in the first update.
                                              r.elapsed = 1e9;
                                          }))},
        {"handler beyond the stream",
         core_bytes(1, with([](Record& r) {
                        // The length claims 500 characters, but 2 + 1 + 45 bytes keep the field at
                        // its usual 48, so just the handler's length is wrong.
                        r.events = ByteWriter().u16(500).bytes("f").bytes(std::string(45, '\0')).str();
                    }))},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        // Gives each case a timer to lose. A refused load must remove it, and this create relies
        // on the previous case having done so.
        core.create("old", 1.0, nullptr, false);

        EXPECT_LT(load(core, c.bytes), 0) << c.what;

        EXPECT_EQ(core.count(), 0) << c.what;
        EXPECT_FALSE(log.texts_with(kSeverityError).empty()) << c.what;
    }
}

TEST_F(Timers, StoppedAndLongNamedRecordsLoad) {
    ASSERT_TRUE(start(""));
    Record stopped;
    // A period of -1 is the mark of a stopped timer and is accepted, while a period of zero is
    // refused.
    stopped.period = -1.0;
    stopped.elapsed = 7.0;
    Record longest{127, std::string(127, 'l')};
    // Fills the whole field with text and leaves no room for a terminator.
    longest.user_data = std::string(512, 'u');

    const std::string bytes = core_bytes(2, stopped.bytes() + longest.bytes());
    ASSERT_EQ(load(core, bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_EQ(core.at(0).period, -1.0);
    EXPECT_EQ(core.at(1).name.length(), 127u);
    // The user data field is kept as stored, its last byte the terminator.
    EXPECT_EQ(core.at(1).user_data.length(), 511u);
    std::string expected = bytes;
    // Counting back from the end of the last record: 48 bytes of handler names, 3 flags and 16
    // bytes for the two doubles. The byte before them is the last of the user data, which is saved
    // as zero.
    expected[bytes.size() - 48 - 3 - 16 - 1] = '\0';
    EXPECT_EQ(saved(core), expected);
}
