#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class DataStream;

// Where world clocks read the performance counter. The engine uses the
// system's; tests put in a counter they move by hand, so steps of any length
// can be taken without waiting.
class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;
    virtual int64_t counter() = 0;
    // Ticks per second.
    virtual int64_t frequency() = 0;

    static PerformanceCounter& system();
};

// A clock. The scale passed to each operation is the game speed (1 for a clock
// that ignores it).
class Time {
public:
    static constexpr double kCycle = 300.0;  // cyclic time wraps into [0, 300)
    static constexpr int32_t kRecordSize = 29;

    virtual ~Time();
    // The clock's time as of this instant, without advancing it.
    virtual double now(double scale) = 0;
    // Takes one step and adds it to the clock.
    virtual void advance(double scale) = 0;
    // The length of the step due now.
    virtual double step(double scale) = 0;

    int64_t counter_frequency = 0;  // world clocks only; 0 = not started
    int64_t last_counter = 0;       // world clocks only
    double time = 0.0;
    double cyclic_time = 0.0;
    double delta = 0.0;
    bool paused = false;       // honoured by the game clock
    int32_t forced_ticks = 0;  // a pending forced step in ticks of 1/25 s; 0 = none
};

// Driven by the performance counter. The first step after start or after a
// reset is empty, and a step of more than 2 seconds (a stall) counts as 0.
class WorldTime : public Time {
public:
    double now(double scale) override;
    void advance(double scale) override;
    double step(double scale) override;

    PerformanceCounter* counter_source = &PerformanceCounter::system();
};

// Steps of 1 / ticks per second, scaled.
class FixedTime : public Time {
public:
    double now(double scale) override;
    void advance(double scale) override;
    double step(double scale) override;

    int32_t ticks_per_second = 40;
};

// Follows the world or the fixed clock and can be paused.
class GameTime : public Time {
public:
    static constexpr int32_t kSourceWorld = 0;
    static constexpr int32_t kSourceFixed = 1;

    double now(double scale) override;
    void advance(double scale) override;
    double step(double scale) override;

    int32_t source = kSourceWorld;  // any other value: the clock stands still
    Time* world_source = nullptr;
    Time* fixed_source = nullptr;
};

// The engine's clocks, advanced once per frame.
class TimeSystem : public EngineSingleton<TimeSystem> {
public:
    static constexpr int32_t kSpeedStopped = -5;
    static constexpr int32_t kSavedSize = 95;

    TimeSystem();
    TimeSystem(const TimeSystem&) = delete;
    TimeSystem& operator=(const TimeSystem&) = delete;

    // 2^n for the speed exponent n; 0 when stopped.
    double speed_scale() const;
    // World, fixed, game and second world clocks at the game speed, then the real clock at speed 1.
    void advance();

    // The game, fixed and world clocks' record of a saved game. Loading leaves
    // every clock as it was, logged, when the record is cut short or damaged:
    // a time, cyclic time or delta that is not a finite number, or a fixed
    // clock of no ticks a second.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
    // The record read as load reads it, changing no clock.
    static int32_t check(DataStream& stream);
    // The next world step is empty, so a load's duration is never simulated.
    void reset_world_clock();
    // The world and real clocks take the counter as read now as their last
    // reading: the time since their last step is never stepped (the time the
    // loop stood, no frame running).
    void skip_time_stood();
    // Points every world clock at the counter.
    void set_counter(PerformanceCounter* counter);

    GameTime game_clock;
    FixedTime fixed_clock;
    WorldTime world_clock;
    WorldTime second_world_clock;  // advanced by the loading screen only
    WorldTime real_clock;          // always at speed 1
    int32_t speed_exponent = 0;
};

// One clock of a frame's snapshot.
struct ClockSnapshot {
    double time = 0.0;
    double delta = 0.0;
    double remaining = 0.0;  // the part of the delta not yet simulated
};

// What caps a snapshot's game step (an animation's playing span): the step
// may not exceed end - start, a negative start counting as 0.
struct StepLimit {
    double start = 0.0;
    double end = 0.0;
};

// The snapshot of the game, world and real clocks that every per-frame update receives.
class CurrentTime {
public:
    // From the time system's clocks; an override >= 0 replaces all three deltas.
    explicit CurrentTime(double override_delta = -1.0);

    // A copy of the source; an override >= 0 replaces all three deltas.
    void copy_with_delta(const CurrentTime& source, double override_delta);
    // A copy of the source whose game delta is lowered to the limit's span when that is smaller.
    void copy_capped(const CurrentTime& source, const StepLimit& limit);
    // Cuts the snapshot to its first piece of at most max_step * scale per clock.
    CurrentTime& limit_step(double max_step, double scale);
    // Moves every clock on to its next piece; false when nothing remained.
    bool next_step();

    ClockSnapshot game;
    ClockSnapshot world;
    ClockSnapshot real;
};

// The local date and time, "YYYY-MM-DD hh-mm-ss".
void format_local_time(FixedText<256>& buffer);
