/*
 * Delays presents onto an evenly spaced time grid, reading the time and sleeping through the clock
 * it was given.
 */
#include "platform/gfx/present_pacer.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

class SteadyPacerClock : public PacerClock {
public:
    int64_t now_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep_us(int64_t microseconds) override {
        if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
};

}  // namespace

PacerClock& steady_pacer_clock() {
    static SteadyPacerClock clock;
    return clock;
}

void PresentPacer::set_rate(uint32_t refresh_hz, int frames) {
    // 60 Hz and 1 frame give 16666 microseconds, the fraction dropped.
    period_us_ = refresh_hz > 0 && frames > 0 ? 1000000ll * frames / refresh_hz : 0;
    started_ = false;
}

void PresentPacer::wait_for_slot() {
    if (period_us_ <= 0) return;
    int64_t now = clock_.now_us();
    if (!started_) {
        // The first call sets the grid's origin without waiting.
        started_ = true;
        last_us_ = now;
        return;
    }
    const int64_t due = last_us_ + period_us_;
    if (now < due) {
        clock_.sleep_us(due - now);
        now = clock_.now_us();
    }
    // With period 16666 and due 50000, waking at 50300 keeps 50000 as the base; at 70000 the base
    // becomes 70000.
    last_us_ = now - due < period_us_ ? due : now;
}

}  // namespace platform
