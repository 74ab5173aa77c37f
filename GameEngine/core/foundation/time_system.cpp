/*
 * Steps the engine's clocks once per frame, saves and restores them, and hands out per-frame
 * snapshots. TimeSystem::advance gives each clock a scale; the clock turns it into a step, keeps
 * that as delta and adds it to time and cyclic_time. The world and fixed clocks must step before
 * the game clock, which takes over their delta. A counter_frequency of 0 marks a world clock as
 * not started, and loading or resetting returns to that state. CurrentTime copies times and deltas
 * out, and limit_step followed by repeated next_step calls walks through a long frame in bounded
 * pieces without touching the clocks.
 */
#include "core/foundation/time_system.h"

#include <cmath>
#include <initializer_list>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "platform/system/clock.h"

namespace {

// Holds no state, so one instance can serve every world clock.
class SystemCounter : public PerformanceCounter {
public:
    int64_t counter() override { return platform::performance_counter(); }
    int64_t frequency() override { return platform::performance_frequency(); }
};

// Forced steps come in ticks of 1/25 s.
constexpr double kTicksPerSecond = 25.0;

// A step longer than this is a stall (a load, a debugger stop), not play.
constexpr double kLongestStep = 2.0;

// Wraps a cyclic time back under 300 (and, for the game clock, up from below 0).
double wrap_cycle(double cyclic, bool both_directions) {
    // fmod rather than one subtraction, so a jump over several cycles also lands in range: 725
    // gives 125.
    if (cyclic >= Time::kCycle) cyclic = std::fmod(cyclic, Time::kCycle);
    if (both_directions && cyclic < 0.0) {
        cyclic = std::fmod(cyclic, Time::kCycle) + Time::kCycle;
        // Adding a cycle can give exactly 300: -300 has remainder 0, and a tiny negative value is
        // lost in rounding. Both must become 0 to stay inside [0, 300).
        if (cyclic >= Time::kCycle) cyclic -= Time::kCycle;
    }
    return cyclic;
}

// The saved part of a clock.
struct ClockRecord {
    double time = 0.0;
    double cyclic_time = 0.0;
    double delta = 0.0;
    uint8_t paused = 0;
    int32_t forced_ticks = 0;
};

// Writes three doubles, one byte and one 32-bit number, 29 bytes as kRecordSize says. The counter
// fields are left out, since a reading means nothing in a later run. The field order must match
// read_clock.
int32_t write_clock(DataStream& stream, const Time& clock) {
    int32_t total = 0;
    uint8_t paused = clock.paused ? 1 : 0;
    if (!add_count(total, write_value(stream, clock.time))) return total;
    if (!add_count(total, write_value(stream, clock.cyclic_time))) return total;
    if (!add_count(total, write_value(stream, clock.delta))) return total;
    if (!add_count(total, write_value(stream, paused))) return total;
    add_count(total, write_value(stream, clock.forced_ticks));
    return total;
}

// The game, fixed and world clocks of a saved game as read, before they apply.
struct SavedClocks {
    ClockRecord game, fixed, world;
    int32_t source = 0;
    int32_t ticks_per_second = 0;
};

// The pause flag is read as a plain byte and turned into a bool only in apply_clock, where any
// nonzero value means paused.
int32_t read_clock(DataStream& stream, ClockRecord& record) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, record.time))) return total;
    if (!add_count(total, read_value(stream, record.cyclic_time))) return total;
    if (!add_count(total, read_value(stream, record.delta))) return total;
    if (!add_count(total, read_value(stream, record.paused))) return total;
    add_count(total, read_value(stream, record.forced_ticks));
    return total;
}

// A clock never runs to a time that is not a finite number; one read so would
// stay so for the rest of the game.
bool finite_clock(const char* name, const ClockRecord& record) {
    const struct {
        const char* field;
        double value;
    } fields[] = {{"time", record.time}, {"cyclic time", record.cyclic_time}, {"delta", record.delta}};
    for (const auto& field : fields) {
        if (!std::isfinite(field.value))
            return log_error("TimeSystem: the saved %s clock's %s is %g", name, field.field, field.value);
    }
    return true;
}

// Reads everything into the caller's scratch record and checks it there, so load can refuse a bad
// record before any clock has changed. The order is that of TimeSystem::save.
int32_t read_clocks(DataStream& stream, SavedClocks& saved) {
    int32_t total = 0;
    if (!add_count(total, read_clock(stream, saved.game)) ||
        !add_count(total, read_value(stream, saved.source)) ||
        !add_count(total, read_clock(stream, saved.fixed)) ||
        !add_count(total, read_value(stream, saved.ticks_per_second)) ||
        !add_count(total, read_clock(stream, saved.world))) {
        log_error("TimeSystem: the saved clocks are cut short");
        return total;
    }
    if (!finite_clock("game", saved.game) || !finite_clock("fixed", saved.fixed) ||
        !finite_clock("world", saved.world))
        return -1;
    // FixedTime::step divides by this number, and a clock without ticks would stand still.
    if (saved.ticks_per_second <= 0) {
        log_error("TimeSystem: the saved fixed clock has %i ticks a second", saved.ticks_per_second);
        return -1;
    }
    return total;
}

// A loaded clock starts with an empty step and restarts its counter.
void apply_clock(Time& clock, const ClockRecord& record) {
    clock.time = record.time;
    clock.cyclic_time = record.cyclic_time;
    clock.paused = record.paused != 0;
    clock.forced_ticks = record.forced_ticks;
    // The saved delta is checked but not used again; otherwise a snapshot taken before the next
    // advance would repeat the step made before saving.
    clock.delta = 0.0;
    // WorldTime::step sees 0 as not started: it takes a fresh reading and returns an empty step.
    clock.counter_frequency = 0;
}

}  // namespace

PerformanceCounter& PerformanceCounter::system() {
    // Built on the first call, so a WorldTime created during static initialization in another
    // source file already gets a usable counter.
    static SystemCounter counter;
    return counter;
}

Time::~Time() = default;

// ---- WorldTime

double WorldTime::step(double scale) {
    // The first call only sets the base reading, as there is nothing yet to measure from. A
    // pending forced step stays pending until the call after it.
    if (counter_frequency <= 0) {
        last_counter = counter_source->counter();
        counter_frequency = counter_source->frequency();
        return 0.0;
    }
    double seconds;
    if (forced_ticks != 0) {
        // A forced step replaces the measured one and is used up here: 5 ticks give 0.2 s before
        // scaling.
        seconds = forced_ticks / kTicksPerSecond;
        forced_ticks = 0;
    } else {
        int64_t counter = counter_source->counter();
        seconds = static_cast<double>(counter - last_counter) / static_cast<double>(counter_frequency);
        // Moved on before the stall test, so a stall is dropped for good and does not return in
        // the next step.
        last_counter = counter;
    }
    // The limit applies to unscaled seconds, so a high game speed does not turn an ordinary frame
    // into a stall.
    if (seconds > kLongestStep) return 0.0;
    return scale * seconds;
}

void WorldTime::advance(double scale) {
    delta = step(scale);
    time += delta;
    cyclic_time = wrap_cycle(cyclic_time + delta, false);
}

// Unlike step, this leaves last_counter and forced_ticks alone, so asking for the time takes
// nothing from the next step.
double WorldTime::now(double scale) {
    // Not started: the counter is first read by the next step.
    if (counter_frequency <= 0) return 0.0;
    double seconds;
    if (forced_ticks != 0) {
        seconds = forced_ticks / kTicksPerSecond;
    } else {
        seconds = static_cast<double>(counter_source->counter() - last_counter) /
                  static_cast<double>(counter_frequency);
    }
    return time + scale * seconds;
}

// ---- FixedTime

double FixedTime::step(double scale) {
    if (ticks_per_second <= 0) return 0.0;
    // At 40 ticks a second and scale 1 each step is 0.025 s, however long the frame really took.
    return scale / ticks_per_second;
}

void FixedTime::advance(double scale) {
    delta = step(scale);
    time += delta;
    cyclic_time = wrap_cycle(cyclic_time + delta, false);
}

double FixedTime::now(double scale) {
    return time;
}

// ---- GameTime

double GameTime::step(double scale) {
    // Tested before the pause, so a paused game can still be moved on by a chosen number of ticks.
    if (forced_ticks != 0) {
        double seconds = scale * (forced_ticks / kTicksPerSecond);
        forced_ticks = 0;
        return seconds;
    }
    if (paused) return 0.0;
    // The source was advanced earlier in the same frame, so its delta already holds the speed.
    if (source == kSourceWorld && world_source) return world_source->delta;
    if (source == kSourceFixed && fixed_source) return fixed_source->delta;
    return 0.0;
}

void GameTime::advance(double scale) {
    delta = step(scale);
    time += delta;
    // A negative step can carry the clock back, but not past its start; the cyclic time wraps
    // upward instead, from -10 to 290.
    if (time < 0.0) time = 0.0;
    cyclic_time = wrap_cycle(cyclic_time + delta, true);
}

double GameTime::now(double scale) {
    if (forced_ticks != 0 || paused) return 0.0;
    if (source == kSourceWorld && world_source) return world_source->now(scale);
    if (source == kSourceFixed && fixed_source) return fixed_source->now(scale);
    return 0.0;
}

// ---- TimeSystem

TimeSystem::TimeSystem() {
    // These pointers lead into this same object, which is why TimeSystem cannot be copied: a
    // copy's game clock would follow the clocks of the original.
    game_clock.world_source = &world_clock;
    game_clock.fixed_source = &fixed_clock;
}

double TimeSystem::speed_scale() const {
    // The stop value is a special case; as an exponent, -5 would give 1/32. Others are powers of
    // two: -2 gives 0.25 and 3 gives 8.
    if (speed_exponent == kSpeedStopped) return 0.0;
    return std::ldexp(1.0, speed_exponent);
}

void TimeSystem::advance() {
    double scale = speed_scale();
    world_clock.advance(scale);
    fixed_clock.advance(scale);
    game_clock.advance(scale);
    second_world_clock.advance(scale);
    real_clock.advance(1.0);
}

// Three clock records of 29 bytes and two 32-bit numbers make the 95 bytes of kSavedSize.
int32_t TimeSystem::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_clock(stream, game_clock))) return total;
    if (!add_count(total, write_value(stream, game_clock.source))) return total;
    if (!add_count(total, write_clock(stream, fixed_clock))) return total;
    if (!add_count(total, write_value(stream, fixed_clock.ticks_per_second))) return total;
    add_count(total, write_clock(stream, world_clock));
    return total;
}

int32_t TimeSystem::load(DataStream& stream) {
    SavedClocks saved;
    const int32_t total = read_clocks(stream, saved);
    if (total < 0) return total;
    apply_clock(game_clock, saved.game);
    game_clock.source = saved.source;
    apply_clock(fixed_clock, saved.fixed);
    fixed_clock.ticks_per_second = saved.ticks_per_second;
    apply_clock(world_clock, saved.world);
    world_clock.paused = false;
    return total;
}

int32_t TimeSystem::check(DataStream& stream) {
    SavedClocks saved;
    return read_clocks(stream, saved);
}

void TimeSystem::skip_time_stood() {
    // A clock that has not started is passed over, because its first step takes a new reading
    // anyway.
    for (WorldTime* clock : {&world_clock, &real_clock})
        if (clock->counter_frequency > 0) clock->last_counter = clock->counter_source->counter();
}

void TimeSystem::reset_world_clock() {
    world_clock.delta = 0.0;
    world_clock.counter_frequency = 0;
}

void TimeSystem::set_counter(PerformanceCounter* counter) {
    // Null goes back to the system's counter. The clocks keep only the pointer, so a counter
    // passed in must outlive its use here.
    PerformanceCounter* source = counter ? counter : &PerformanceCounter::system();
    world_clock.counter_source = source;
    second_world_clock.counter_source = source;
    real_clock.counter_source = source;
}

// ---- CurrentTime

CurrentTime::CurrentTime(double override_delta) {
    TimeSystem* clocks = TimeSystem::instance();
    if (!clocks) {
        log_error("CurrentTime: there is no time system to read");
        return;
    }
    game.time = clocks->game_clock.time;
    game.delta = clocks->game_clock.delta;
    world.time = clocks->world_clock.time;
    world.delta = clocks->world_clock.delta;
    real.time = clocks->real_clock.time;
    real.delta = clocks->real_clock.delta;
    // Only the deltas are replaced; the times stay those of the clocks.
    if (override_delta >= 0.0) game.delta = world.delta = real.delta = override_delta;
}

void CurrentTime::copy_with_delta(const CurrentTime& source, double override_delta) {
    *this = source;
    if (override_delta >= 0.0) game.delta = world.delta = real.delta = override_delta;
}

void CurrentTime::copy_capped(const CurrentTime& source, const StepLimit& limit) {
    *this = source;
    double start = limit.start > 0.0 ? limit.start : 0.0;
    // With start -1 and end 0.5 the span is 0.5, so a game delta of 0.75 becomes 0.5. The world
    // and real deltas are not capped.
    float span = static_cast<float>(limit.end - start);
    if (span < game.delta) game.delta = span;
}

CurrentTime& CurrentTime::limit_step(double max_step, double scale) {
    // The limit is scaled like the deltas, so a positive scale does not change the number of
    // pieces.
    double longest = max_step * scale;
    bool can_cut = longest > 0.0;
    for (ClockSnapshot* clock : {&game, &world, &real}) {
        clock->delta *= scale;
        clock->remaining = 0.0;
        if (clock->delta > longest) {
            // Pieces of no length would never use up the step.
            if (!can_cut) {
                log_error("CurrentTime: cannot cut a step into pieces of %g s", longest);
                continue;
            }
            clock->remaining = clock->delta - longest;
            // Time steps back to the end of the first piece. With time 10, delta 0.625 and a limit
            // of 0.25, remaining is 0.375 and time 9.625.
            clock->time -= clock->remaining;
            clock->delta = longest;
        }
    }
    return *this;
}

bool CurrentTime::next_step() {
    bool any = false;
    for (ClockSnapshot* clock : {&game, &world, &real}) {
        if (clock->remaining == 0.0) continue;
        any = true;
        // The last piece may be shorter. Taking exactly what remains makes the subtraction below
        // give a true 0, which the test above relies on. From time 9.625 with 0.375 remaining, the
        // pieces are 0.25 and 0.125, ending at 10.
        if (clock->remaining < clock->delta) clock->delta = clock->remaining;
        clock->remaining -= clock->delta;
        clock->time += clock->delta;
    }
    return any;
}

void format_local_time(FixedText<256>& buffer) {
    platform::LocalTime t = platform::local_time();
    // Zero-padded fields, largest unit first, make these texts sort in time order.
    buffer.format("%04i-%02i-%02i %02i-%02i-%02i", t.year, t.month, t.day, t.hour, t.minute, t.second);
}
