#include "platform/gfx/present_pacer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// Time moves only by the sleeps asked for and by the work a test says a
// frame took.
class FakePacerClock : public PacerClock {
public:
    int64_t now_us() override { return now; }
    void sleep_us(int64_t microseconds) override {
        sleeps.push_back(microseconds);
        now += microseconds;
    }

    int64_t now = 1000;
    std::vector<int64_t> sleeps;
};

// The times of `count` presents, each after a frame of `work` microseconds.
std::vector<int64_t> present_times(PresentPacer& pacer, FakePacerClock& clock, int count,
                                   const std::vector<int64_t>& work) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) {
        clock.now += work[static_cast<size_t>(i) % work.size()];
        pacer.wait_for_slot();
        times.push_back(clock.now);
    }
    return times;
}

}  // namespace

TEST(PresentPacer, QuickFramesArePresentedOncePerPeriod) {
    struct Case {
        uint32_t hz;
        int frames;
        int64_t period;
    };
    const Case cases[] = {{60, 1, 16666}, {60, 2, 33333}, {75, 1, 13333}, {100, 4, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        FakePacerClock clock;
        PresentPacer pacer(clock);
        pacer.set_rate(c.hz, c.frames);
        EXPECT_EQ(c.period, pacer.period_us());
        const std::vector<int64_t> times = present_times(pacer, clock, 61, {500});
        for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(c.period, times[i] - times[i - 1]) << i;
    }
}

TEST(PresentPacer, SlotsKeepTheirGridAndALateFrameStartsItAgain) {
    FakePacerClock clock;
    PresentPacer pacer(clock);
    pacer.set_rate(100, 1);  // 10 ms
    // Frames of 4, 12 (late by less than a period), 4, 25 (late by more), 4 ms.
    const std::vector<int64_t> times = present_times(pacer, clock, 6, {0, 4000, 12000, 4000, 25000, 4000});
    const int64_t start = times[0];
    EXPECT_EQ(start + 10000, times[1]);
    EXPECT_EQ(start + 22000, times[2]);  // late: presented at once
    EXPECT_EQ(start + 30000, times[3]);  // back on the grid, not 10 ms after the late one
    EXPECT_EQ(start + 55000, times[4]);  // more than a period late: the grid starts here
    EXPECT_EQ(start + 65000, times[5]);
}

TEST(PresentPacer, UnpacedRatesNeverWait) {
    const std::pair<uint32_t, int> rates[] = {{0, 1}, {60, 0}, {0, 0}};
    for (const auto& [hz, frames] : rates) {
        FakePacerClock clock;
        PresentPacer pacer(clock);
        pacer.set_rate(hz, frames);
        EXPECT_FALSE(pacer.active());
        present_times(pacer, clock, 10, {100});
        EXPECT_TRUE(clock.sleeps.empty()) << hz << " Hz, " << frames;
    }
}

// A new rate (a device reset) does not make the first present after it wait
// for a slot of the old one.
TEST(PresentPacer, NewRateStartsAFreshGrid) {
    FakePacerClock clock;
    PresentPacer pacer(clock);
    pacer.set_rate(10, 1);
    present_times(pacer, clock, 2, {100});
    clock.sleeps.clear();
    pacer.set_rate(50, 1);
    const std::vector<int64_t> times = present_times(pacer, clock, 3, {100});
    EXPECT_EQ(2u, clock.sleeps.size());
    EXPECT_EQ(20000, times[1] - times[0]);
    EXPECT_EQ(20000, times[2] - times[1]);
}
