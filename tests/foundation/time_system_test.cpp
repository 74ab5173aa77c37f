/*
 * Drives TimeSystem with a counter moved by hand, so the length of a step is known exactly.
 * advance reads the counter and moves the clocks; the game clock takes its step from the source
 * selected for it, while the real clock ignores the game speed. Further tests cover the saved
 * record of the game, fixed and world clocks, and CurrentTime, a copy of the game, world and real
 * clocks that can be cut into shorter steps. The first advance only takes a starting reading,
 * which is why the fixture makes one before the test body runs.
 */
#include "core/foundation/time_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

// A counter moved by hand, in microseconds.
class ManualCounter : public PerformanceCounter {
public:
    int64_t counter() override { return ticks; }
    int64_t frequency() override { return 1000000; }
    // Rounded because the product may lie just below a whole number, and the cast alone would then
    // lose a tick.
    void pass(double seconds) { ticks += static_cast<int64_t>(std::llround(seconds * 1e6)); }

    // 5000 seconds at this frequency, and more than 32 bits can hold. Code that took the first
    // reading as a step, or narrowed it, would fail.
    int64_t ticks = 5000000000;
};

class TimeSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter has to be set before the first advance, which takes its base reading from
        // it.
        clocks.set_counter(&counter);
        clocks.advance();  // the first step only starts the counters
    }

    void frame(double seconds) {
        counter.pass(seconds);
        clocks.advance();
    }

    ManualCounter counter;
    TimeSystem clocks;

private:
    // Makes clocks the instance that CurrentTime reads. Declared after clocks, so it is
    // uninstalled before clocks is destroyed.
    ScopedInstance<TimeSystem> installed_{&clocks};
};

// The constructor of CurrentTime logs an error when no TimeSystem is installed, so an idle one is
// installed just for the construction and the three snapshots are then overwritten. World and real
// times lie 100 and 200 above the game time, so mixed-up clocks show: a game time of 10 goes with
// a real time of 210.
CurrentTime snapshot(double game_time, double game_delta, double world_delta, double real_delta) {
    TimeSystem stopped;
    ScopedInstance<TimeSystem> installed(&stopped);
    CurrentTime t;
    t.game = ClockSnapshot{game_time, game_delta, 0.0};
    t.world = ClockSnapshot{game_time + 100.0, world_delta, 0.0};
    t.real = ClockSnapshot{game_time + 200.0, real_delta, 0.0};
    return t;
}

}  // namespace

TEST_F(TimeSystemTest, FirstStepIsEmpty) {
    TimeSystem fresh;
    fresh.set_counter(&counter);
    // This half second passes before the first reading of the fresh system and must not appear in
    // any of its clocks.
    counter.pass(0.5);
    fresh.advance();
    EXPECT_EQ(fresh.world_clock.delta, 0.0);
    EXPECT_EQ(fresh.real_clock.delta, 0.0);
    EXPECT_EQ(fresh.game_clock.delta, 0.0);
    counter.pass(0.1);
    fresh.advance();
    EXPECT_NEAR(fresh.world_clock.delta, 0.1, 1e-9);
    EXPECT_NEAR(fresh.game_clock.delta, 0.1, 1e-9);
}

TEST_F(TimeSystemTest, SpeedExponentScalesEveryClockButTheRealOne) {
    struct Case {
        int32_t exponent;
        double factor;
    };
    // The factor is 2 to the power of the exponent, so 3 gives 8 and -4 gives 1/16. The one
    // exception is -5, which stops the scaled clocks, while -6 carries on with 1/64.
    for (const Case& c : {Case{0, 1.0}, Case{1, 2.0}, Case{-1, 0.5}, Case{3, 8.0}, Case{-4, 1.0 / 16},
                          Case{-5, 0.0}, Case{-6, 1.0 / 64}}) {
        SCOPED_TRACE(c.exponent);
        clocks.speed_exponent = c.exponent;
        frame(0.1);
        EXPECT_NEAR(clocks.world_clock.delta, 0.1 * c.factor, 1e-9);
        EXPECT_NEAR(clocks.second_world_clock.delta, 0.1 * c.factor, 1e-9);
        EXPECT_NEAR(clocks.game_clock.delta, 0.1 * c.factor, 1e-9);
        // The fixed clock moves by a fortieth of a second per step, whatever time has passed; only
        // the factor changes it. Exponent 1 gives 2 / 40 = 0.05.
        EXPECT_NEAR(clocks.fixed_clock.delta, c.factor / 40, 1e-12);
        EXPECT_NEAR(clocks.real_clock.delta, 0.1, 1e-9);
    }
}

TEST_F(TimeSystemTest, StepsLongerThanTwoSecondsCountAsZero) {
    struct Case {
        double seconds;
        double world_delta;
    };
    // Exactly 2.0 still counts in full, and a longer step is dropped whole instead of being cut to
    // 2. The 1.9 right after the 2.5 shows that a dropped step still moves the base reading;
    // otherwise the next step would be 4.4 and be dropped as well.
    for (const Case& c :
         {Case{2.5, 0.0}, Case{1.9, 1.9}, Case{2.0, 2.0}, Case{30.0, 0.0}, Case{0.016, 0.016}}) {
        SCOPED_TRACE(c.seconds);
        double world_before = clocks.world_clock.time;
        frame(c.seconds);
        EXPECT_NEAR(clocks.world_clock.delta, c.world_delta, 1e-9);
        EXPECT_NEAR(clocks.game_clock.delta, c.world_delta, 1e-9);
        EXPECT_NEAR(clocks.real_clock.delta, c.world_delta, 1e-9);
        EXPECT_NEAR(clocks.world_clock.time, world_before + c.world_delta, 1e-9);
    }
}

TEST_F(TimeSystemTest, PausedGameClockKeepsItsTime) {
    frame(0.2);
    clocks.game_clock.paused = true;
    double game_time = clocks.game_clock.time;
    double world_time = clocks.world_clock.time;
    frame(0.3);
    EXPECT_EQ(clocks.game_clock.time, game_time);
    EXPECT_EQ(clocks.game_clock.delta, 0.0);
    // While paused, now answers 0 and not the time at which the clock stopped.
    EXPECT_EQ(clocks.game_clock.now(1.0), 0.0);
    EXPECT_NEAR(clocks.world_clock.time, world_time + 0.3, 1e-9);
    EXPECT_NEAR(clocks.real_clock.delta, 0.3, 1e-9);
}

// Forced ticks replace the measured time for one advance and are then used up. Three ticks at
// exponent 1 give 2 * 3 / 25 = 0.24 seconds although 0.1 passed; the next frame finds none left
// and the pause takes effect again.
TEST_F(TimeSystemTest, ForcedTicksGiveStepsOfATwentyFifth) {
    clocks.game_clock.paused = true;
    clocks.game_clock.forced_ticks = 3;
    clocks.speed_exponent = 1;
    frame(0.1);
    EXPECT_NEAR(clocks.game_clock.delta, 2 * 3 / 25.0, 1e-12);  // even while paused
    EXPECT_EQ(clocks.game_clock.forced_ticks, 0);
    frame(0.1);
    EXPECT_EQ(clocks.game_clock.delta, 0.0);

    clocks.speed_exponent = 0;
    // Two ticks at normal speed give 2 / 25 = 0.08, also in place of the 0.1 that passed.
    clocks.world_clock.forced_ticks = 2;
    frame(0.1);
    EXPECT_NEAR(clocks.world_clock.delta, 0.08, 1e-12);
    EXPECT_EQ(clocks.world_clock.forced_ticks, 0);
}

TEST_F(TimeSystemTest, GameClockFollowsItsSource) {
    struct Case {
        int32_t source;
        double delta;
    };
    // The fixed source gives its 1/40 even though 0.1 seconds pass. A number that names neither
    // source gives no step, so the game clock stands still.
    for (const Case& c : {Case{GameTime::kSourceWorld, 0.1}, Case{GameTime::kSourceFixed, 1.0 / 40},
                          Case{2, 0.0}, Case{-1, 0.0}}) {
        SCOPED_TRACE(c.source);
        clocks.game_clock.source = c.source;
        frame(0.1);
        EXPECT_NEAR(clocks.game_clock.delta, c.delta, 1e-9);
    }
}

TEST_F(TimeSystemTest, GameCyclicTimeStaysWithinTheCycle) {
    struct Case {
        double cyclic;
        int32_t forced_ticks;
        double expected;
    };
    // The cycle is 300 seconds long, with 0 inside and 300 outside. One forced tick is 0.04
    // seconds, so 299.98 becomes 300.02 and wraps to 0.02. The last case goes back 500 ticks, or
    // 20 seconds: 10 - 20 = -10 wraps to 290.
    const Case cases[] = {
        {299.98, 1, 0.02},   // forward past the end
        {299.0, 25, 0.0},    // exactly onto the end
        {0.02, -1, 299.98},  // backwards past the start
        {1.0, -25, 0.0},     // exactly onto the start
        {10.0, -25 * 20, 290.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cyclic);
        clocks.game_clock.cyclic_time = c.cyclic;
        // Far enough from zero that no backward step reaches the lower limit of the time, which is
        // tested separately below.
        clocks.game_clock.time = 1000.0;
        clocks.game_clock.forced_ticks = c.forced_ticks;
        clocks.game_clock.advance(1.0);
        EXPECT_NEAR(clocks.game_clock.cyclic_time, c.expected, 1e-9);
        // The tolerance above would accept a rounding error such as -1e-10; these two bounds do
        // not.
        EXPECT_GE(clocks.game_clock.cyclic_time, 0.0);
        EXPECT_LT(clocks.game_clock.cyclic_time, Time::kCycle);
    }

    // A step back past zero stops the time at zero.
    clocks.game_clock.time = 0.1;
    // Ten ticks back are 0.4 seconds, more than the 0.1 on the clock. Unlike the cyclic time, the
    // time does not wrap.
    clocks.game_clock.forced_ticks = -10;
    clocks.game_clock.advance(1.0);
    EXPECT_EQ(clocks.game_clock.time, 0.0);
}

TEST_F(TimeSystemTest, WorldCyclicTimeWrapsUnderTheCycle) {
    clocks.world_clock.cyclic_time = 299.95;
    frame(0.1);
    EXPECT_NEAR(clocks.world_clock.cyclic_time, 0.05, 1e-9);
}

TEST_F(TimeSystemTest, NowReadsTheCounterWithoutAdvancing) {
    // This clock has a counter but has never advanced, so there is no base reading to measure from
    // and the answer is 0.
    WorldTime unstarted;
    unstarted.counter_source = &counter;
    EXPECT_EQ(unstarted.now(1.0), 0.0);

    frame(0.5);
    double time = clocks.world_clock.time;
    counter.pass(3.0);  // no limit on a reading
    EXPECT_NEAR(clocks.world_clock.now(1.0), time + 3.0, 1e-9);
    // The argument scales only what has passed since the last advance: 3.0 * 0.5 = 1.5 on top of
    // the stored time, which stays unchanged.
    EXPECT_NEAR(clocks.world_clock.now(0.5), time + 1.5, 1e-9);
    EXPECT_EQ(clocks.world_clock.time, time);
    EXPECT_NEAR(clocks.game_clock.now(1.0), time + 3.0, 1e-9);  // the source's reading

    clocks.world_clock.forced_ticks = 5;
    // Pending forced ticks replace the counter here too: 5 / 25 * 2.0 = 0.4, and the 3 seconds on
    // the counter are ignored.
    EXPECT_NEAR(clocks.world_clock.now(2.0), time + 0.4, 1e-9);
    clocks.game_clock.forced_ticks = 1;
    EXPECT_EQ(clocks.game_clock.now(1.0), 0.0);  // its own forced step pending

    clocks.fixed_clock.time = 7.25;
    // The fixed clock has no use for the counter, so a reading is just its stored time, whatever
    // the factor.
    EXPECT_EQ(clocks.fixed_clock.now(4.0), 7.25);
}

// The reset drops the base reading of the world clock. The following advance only takes a new one,
// so the 0.5 seconds are lost to the world clock, while the real clock counts them.
TEST_F(TimeSystemTest, ResetWorldClockMakesTheNextStepEmpty) {
    frame(0.1);
    clocks.reset_world_clock();
    EXPECT_EQ(clocks.world_clock.delta, 0.0);
    frame(0.5);
    EXPECT_EQ(clocks.world_clock.delta, 0.0);
    EXPECT_NEAR(clocks.real_clock.delta, 0.5, 1e-9);
    frame(0.1);
    EXPECT_NEAR(clocks.world_clock.delta, 0.1, 1e-9);
}

TEST_F(TimeSystemTest, SavedRecordHasItsLayoutAndRoundTrips) {
    clocks.game_clock.time = 12.5;
    clocks.game_clock.cyclic_time = 12.5;
    // The deltas are set to zero because load clears them; any other value would make the byte
    // comparison at the end fail.
    clocks.game_clock.delta = 0.0;
    clocks.game_clock.paused = true;
    clocks.game_clock.forced_ticks = 2;
    clocks.game_clock.source = 1;
    clocks.fixed_clock.time = 3.0;
    clocks.fixed_clock.cyclic_time = 3.0;
    clocks.fixed_clock.delta = 0.0;
    clocks.fixed_clock.ticks_per_second = 40;
    clocks.world_clock.time = 399.0;
    clocks.world_clock.cyclic_time = 99.0;
    clocks.world_clock.delta = 0.0;
    clocks.world_clock.forced_ticks = -3;

    MemoryStream first;
    ASSERT_EQ(clocks.save(first), TimeSystem::kSavedSize);
    const std::string bytes = bytes_of(first);
    // The record holds game, fixed and world clock in this order, 33 + 33 + 29 bytes without
    // padding. Each part starts with time, cyclic time and delta as doubles, followed by the pause
    // byte and the forced ticks. Game and fixed clock end with one more integer: the source at 29
    // and the ticks per second at 62, which is 33 + 29.
    ASSERT_EQ(bytes.size(), 95u);
    EXPECT_EQ(value_at<double>(bytes, 0), 12.5);
    EXPECT_EQ(value_at<uint8_t>(bytes, 24), 1);
    EXPECT_EQ(value_at<int32_t>(bytes, 25), 2);
    EXPECT_EQ(value_at<int32_t>(bytes, 29), 1);  // game source
    EXPECT_EQ(value_at<double>(bytes, 33), 3.0);
    EXPECT_EQ(value_at<int32_t>(bytes, 62), 40);  // ticks per second
    EXPECT_EQ(value_at<double>(bytes, 66), 399.0);
    EXPECT_EQ(value_at<double>(bytes, 74), 99.0);
    EXPECT_EQ(value_at<int32_t>(bytes, 91), -3);

    TimeSystem loaded;
    // Saving left the position at the end of the record.
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), 95);
    MemoryStream second;
    loaded.save(second);
    // Comparing a second save covers the fields not read one by one above.
    EXPECT_EQ(bytes_of(second), bytes);
}

TEST_F(TimeSystemTest, LoadStartsTheClocksWithAnEmptyStep) {
    clocks.world_clock.paused = true;
    clocks.game_clock.paused = true;
    frame(0.1);
    MemoryStream stream;
    clocks.save(stream);

    TimeSystem loaded;
    loaded.set_counter(&counter);
    loaded.advance();
    counter.pass(0.1);
    loaded.advance();
    // Makes sure there is a step to clear; otherwise the zeros checked after load would prove
    // nothing.
    ASSERT_GT(loaded.world_clock.delta, 0.0);
    stream.set_position(0);
    ASSERT_EQ(loaded.load(stream), 95);
    EXPECT_EQ(loaded.world_clock.delta, 0.0);
    EXPECT_EQ(loaded.game_clock.delta, 0.0);
    EXPECT_EQ(loaded.fixed_clock.delta, 0.0);
    // With the frequency at zero the clock has no base reading, so the next advance takes a new
    // one and the 0.4 seconds that pass after loading do not reach the world clock.
    EXPECT_EQ(loaded.world_clock.counter_frequency, 0);
    // The world clock was paused when saved but runs after loading; the game clock keeps its
    // pause.
    EXPECT_FALSE(loaded.world_clock.paused);
    EXPECT_TRUE(loaded.game_clock.paused);
    EXPECT_EQ(loaded.world_clock.time, clocks.world_clock.time);

    counter.pass(0.4);
    loaded.advance();
    EXPECT_EQ(loaded.world_clock.delta, 0.0);
    EXPECT_NEAR(loaded.real_clock.delta, 0.4, 1e-9);  // not part of the record
}

TEST_F(TimeSystemTest, LoadOfACutRecordChangesNothing) {
    MemoryStream full;
    clocks.save(full);
    const std::string bytes = bytes_of(full);
    clocks.world_clock.time = 77.0;
    clocks.game_clock.source = 1;
    // The data ends before the record, within the game clock's delta, within its source, and one
    // byte before the end. In the last case two clocks are complete, yet nothing may be assigned
    // until the whole record has been read.
    for (size_t size : {size_t{0}, size_t{20}, size_t{31}, size_t{94}}) {
        SCOPED_TRACE(size);
        LogCapture log;
        MemoryStream cut;
        cut.wrap(bytes.data(), static_cast<int32_t>(size));
        EXPECT_LT(clocks.load(cut), 0);
        EXPECT_EQ(clocks.world_clock.time, 77.0);
        EXPECT_EQ(clocks.game_clock.source, 1);
        EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
    }
}

// A record of finite times and a fixed clock that ticks is all a clock can
// have saved; anything else would stay in the clocks for the rest of the game.
TEST_F(TimeSystemTest, LoadOfADamagedRecordChangesNothing) {
    MemoryStream full;
    clocks.save(full);
    const std::string bytes = bytes_of(full);
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        size_t offset;
        std::string field;  // the bytes written there
        const char* error;
    };
    // The offsets follow the record: 49 is 33 + 16, the delta of the fixed clock, and 66 is where
    // the world clock starts. A fixed clock needs a positive number of ticks a second, so 0 and
    // -40 are both refused.
    const Case cases[] = {
        {0, ByteWriter().f64(nan).str(), "TimeSystem: the saved game clock's time is nan"},
        {8, ByteWriter().f64(-inf).str(), "TimeSystem: the saved game clock's cyclic time is -inf"},
        {49, ByteWriter().f64(inf).str(), "TimeSystem: the saved fixed clock's delta is inf"},
        {66, ByteWriter().f64(nan).str(), "TimeSystem: the saved world clock's time is nan"},
        {62, ByteWriter().u32(0).str(), "TimeSystem: the saved fixed clock has 0 ticks a second"},
        {62, ByteWriter().u32(static_cast<uint32_t>(-40)).str(),
         "TimeSystem: the saved fixed clock has -40 ticks a second"},
    };
    clocks.world_clock.time = 77.0;
    clocks.game_clock.time = 12.0;
    clocks.fixed_clock.ticks_per_second = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string damaged = bytes;
        damaged.replace(c.offset, c.field.size(), c.field);
        LogCapture log;
        // check and load read from the current position, so each gets a stream of its own. Both
        // log the same error, which is why the text is expected twice below.
        MemoryStream checked;
        checked.wrap(damaged.data(), static_cast<int32_t>(damaged.size()));
        EXPECT_LT(TimeSystem::check(checked), 0);
        MemoryStream loaded;
        loaded.wrap(damaged.data(), static_cast<int32_t>(damaged.size()));
        EXPECT_LT(clocks.load(loaded), 0);
        EXPECT_EQ(clocks.world_clock.time, 77.0);
        EXPECT_EQ(clocks.game_clock.time, 12.0);
        EXPECT_EQ(clocks.fixed_clock.ticks_per_second, 25);
        EXPECT_EQ(log.texts_with(kSeverityError), (std::vector<std::string>{c.error, c.error}));
    }
}

TEST_F(TimeSystemTest, CurrentTimeTakesTheThreeClocks) {
    clocks.speed_exponent = 1;
    frame(0.1);
    frame(0.05);
    CurrentTime now;
    EXPECT_EQ(now.game.time, clocks.game_clock.time);
    EXPECT_EQ(now.game.delta, clocks.game_clock.delta);
    EXPECT_EQ(now.world.time, clocks.world_clock.time);
    // The step of 0.05 is doubled for the world clock by exponent 1 and left as it is for the real
    // one.
    EXPECT_NEAR(now.world.delta, 0.1, 1e-9);
    EXPECT_EQ(now.real.time, clocks.real_clock.time);
    EXPECT_NEAR(now.real.delta, 0.05, 1e-9);
    EXPECT_EQ(now.game.remaining, 0.0);

    // A given delta replaces all three deltas, unscaled, while the times still come from the
    // clocks.
    CurrentTime fixed_step(0.04);
    EXPECT_EQ(fixed_step.game.delta, 0.04);
    EXPECT_EQ(fixed_step.world.delta, 0.04);
    EXPECT_EQ(fixed_step.real.delta, 0.04);
    EXPECT_EQ(fixed_step.real.time, clocks.real_clock.time);
}

TEST(CurrentTime, WithoutTimeSystemIsZeroAndLogged) {
    ScopedInstance<TimeSystem> without_time(nullptr);
    LogCapture log;
    // The given delta is not used either when there is no time system: all values stay zero.
    CurrentTime now(0.5);
    EXPECT_EQ(now.game.delta, 0.0);
    EXPECT_EQ(now.real.time, 0.0);
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}

TEST(CurrentTime, LimitStepCutsTheFrameIntoPieces) {
    // The game delta of 0.12 is handed out as 0.05, 0.05 and 0.02. The time is that at the end of
    // the current piece, the frame's time less what remains: 10 - 0.07 = 9.93, then 9.98, then 10.
    CurrentTime t = snapshot(10.0, 0.12, 0.12, 0.03);
    t.limit_step(0.05, 1.0);
    EXPECT_NEAR(t.game.delta, 0.05, 1e-12);
    EXPECT_NEAR(t.game.remaining, 0.07, 1e-12);
    EXPECT_NEAR(t.game.time, 9.93, 1e-12);
    EXPECT_NEAR(t.real.delta, 0.03, 1e-12);  // short enough already
    EXPECT_EQ(t.real.remaining, 0.0);
    EXPECT_EQ(t.real.time, 210.0);

    ASSERT_TRUE(t.next_step());
    EXPECT_NEAR(t.game.delta, 0.05, 1e-12);
    EXPECT_NEAR(t.game.time, 9.98, 1e-12);
    EXPECT_NEAR(t.world.delta, 0.05, 1e-12);
    EXPECT_EQ(t.real.time, 210.0);
    ASSERT_TRUE(t.next_step());
    EXPECT_NEAR(t.game.delta, 0.02, 1e-12);
    EXPECT_NEAR(t.game.time, 10.0, 1e-12);
    EXPECT_NEAR(t.game.remaining, 0.0, 1e-12);
    EXPECT_FALSE(t.next_step());
}

TEST(CurrentTime, LimitStepScalesTheDeltas) {
    CurrentTime t = snapshot(1.0, 0.04, 0.01, 0.0);
    // The factor applies to delta and limit alike. The game delta becomes 0.08 and the limit 0.05,
    // leaving 0.03; the world delta of 0.02 fits and is not cut.
    t.limit_step(0.025, 2.0);
    EXPECT_NEAR(t.game.delta, 0.05, 1e-12);
    EXPECT_NEAR(t.game.remaining, 0.03, 1e-12);
    EXPECT_NEAR(t.world.delta, 0.02, 1e-12);
    EXPECT_EQ(t.world.remaining, 0.0);
}

TEST(CurrentTime, LimitStepWithNoRoomDoesNotCut) {
    CurrentTime t = snapshot(1.0, 0.04, 0.04, 0.04);
    LogCapture log;
    // Pieces of length zero would never use up the delta, so the frame stays whole, there is no
    // next step, and an error is logged.
    t.limit_step(0.0, 1.0);
    EXPECT_EQ(t.game.delta, 0.04);
    EXPECT_FALSE(t.next_step());
    EXPECT_FALSE(log.texts_with(kSeverityError).empty());
}

TEST(CurrentTime, CopyWithDeltaOverridesOnlyWhenNotNegative) {
    const CurrentTime source = snapshot(5.0, 0.1, 0.2, 0.3);
    CurrentTime copy = snapshot(0.0, 0.0, 0.0, 0.0);
    // A negative delta means "keep those of the source"; zero is a real value that makes all three
    // steps empty while the times are still copied.
    copy.copy_with_delta(source, -1.0);
    EXPECT_EQ(copy.game.time, 5.0);
    EXPECT_EQ(copy.world.delta, 0.2);
    copy.copy_with_delta(source, 0.0);
    EXPECT_EQ(copy.game.delta, 0.0);
    EXPECT_EQ(copy.world.delta, 0.0);
    EXPECT_EQ(copy.real.delta, 0.0);
    EXPECT_EQ(copy.real.time, 205.0);
}

TEST(CurrentTime, CopyCappedLowersOnlyTheGameDelta) {
    struct Case {
        const char* name;
        StepLimit limit;
        double expected;
    };
    // The cap is the span between the two values of the limit, narrowed to float. A span of about
    // 0.02 lowers the delta of 0.05, a start of -4 is taken as 0 so the span is 0.03, and a span
    // of 1 leaves the delta alone. The casts in the expected values are needed because the
    // comparison is exact, and 0.03f is not the double 0.03.
    const Case cases[] = {
        {"span below the delta", {0.5, 0.52}, static_cast<double>(static_cast<float>(0.52 - 0.5))},
        {"negative start counts as zero", {-4.0, 0.03}, static_cast<double>(0.03f)},
        {"span above the delta", {1.0, 2.0}, 0.05},
    };
    const CurrentTime source = snapshot(5.0, 0.05, 0.2, 0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentTime copy = snapshot(0.0, 0.0, 0.0, 0.0);
        copy.copy_capped(source, c.limit);
        EXPECT_EQ(copy.game.delta, c.expected);
        EXPECT_EQ(copy.game.time, 5.0);
        EXPECT_EQ(copy.world.delta, 0.2);
        EXPECT_EQ(copy.real.delta, 0.3);
    }
}

TEST(FormatLocalTime, WritesDateAndTimeWithDashes) {
    FixedText<256> text;
    format_local_time(text);
    // The current time is not known in advance, so only the form is checked: d stands for a digit,
    // any other character for itself.
    const std::string shape = "dddd-dd-dd dd-dd-dd";
    const std::string written = text.str();
    // Has to stop the test on a mismatch, because the loop indexes the written text by the length
    // of the shape.
    ASSERT_EQ(written.size(), shape.size()) << written;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = written[i] >= '0' && written[i] <= '9';
        // Compares in both directions, so a digit where a dash or blank belongs fails as well.
        EXPECT_EQ(shape[i] == 'd', digit) << written;
        if (shape[i] != 'd') {
            EXPECT_EQ(written[i], shape[i]) << written;
        }
    }
}
