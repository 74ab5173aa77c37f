#pragma once

#include <cstdint>

namespace platform {

// The time a pacer keeps: microseconds of a monotonic clock, and a wait.
class PacerClock {
public:
    virtual ~PacerClock() = default;
    virtual int64_t now_us() = 0;
    virtual void sleep_us(int64_t microseconds) = 0;
};

// The steady clock and the thread's own sleep.
PacerClock& steady_pacer_clock();

// Spaces presents a whole number of refresh periods apart, for a context that
// will not wait for the display itself. A present early for its slot waits
// for it; slots stay on one grid so the rate does not drift; a present later
// than a whole period starts the grid again from itself, so one slow frame is
// not followed by a burst of quick ones.
class PresentPacer {
public:
    explicit PresentPacer(PacerClock& clock) : clock_(clock) {}

    // Presents `frames` periods of a `refresh_hz` display apart; 0 for either
    // leaves presents unpaced.
    void set_rate(uint32_t refresh_hz, int frames);
    bool active() const { return period_us_ > 0; }
    int64_t period_us() const { return period_us_; }
    // Returns when the next present is due, waiting when it is not yet.
    void wait_for_slot();

private:
    PacerClock& clock_;
    int64_t period_us_ = 0;
    int64_t last_us_ = 0;
    bool started_ = false;
};

}  // namespace platform
