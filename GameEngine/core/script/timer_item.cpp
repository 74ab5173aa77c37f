/*
 * Runs a single timer: it adds up frame time, fires its events and moves its state to and from a
 * stream. Any handler may destroy the timer it was fired for, so code that continues after firing
 * first holds a copy of the script face and checks it before touching a member. A negative period
 * marks a stopped timer, which update ignores and load accepts. The saved record has no field
 * tags, so save and load must keep the same order and sizes.
 */
#include "core/script/timer_item.h"

#include <cmath>
#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"

// save and load move this many bytes straight from and to the text's buffer, so a different
// capacity would overrun it or leave part of it out.
static_assert(TimerItem::kUserDataSize == Text512::kCapacity, "the record's user data is the text's field");

namespace {

// A saved looping timer is never this many periods behind; more would only
// come from a damaged record and would fire that many times in one update.
constexpr double kMaxPeriodsBehind = 1000.0;

uint8_t flag_byte(bool flag) {
    return flag ? 1 : 0;
}

// Reads n bytes; a short read is an error (-1).
int32_t read_exactly(DataStream& stream, char* destination, int32_t n) {
    // An empty name has no bytes in the record, so the stream is not asked for any.
    if (n == 0) return 0;
    const int32_t got = stream.read(destination, n);
    if (got < 0) return got;
    return got == n ? got : -1;
}

int32_t record_cut_short(const Name128& name, int32_t result) {
    log_error("Can't load timer [%s]: record cut short", name.c_str());
    // Keeps a stream's own negative code and turns anything else into -1, so the caller cannot
    // mistake a partial byte count for success.
    return result < 0 ? result : -1;
}

}  // namespace

// Clears the shared face first, which is how script handles and the firing code below learn that
// the timer is gone.
TimerItem::~TimerItem() {
    *script_face_ = nullptr;
    events.clear();
}

uint64_t TimerItem::running_pass = 0;

void TimerItem::set(double new_period, const char* text) {
    set_in_pass = running_pass;
    // A restarted timer is owed an "onRelease" of its own again.
    released = false;
    elapsed = 0.0;
    period = new_period;
    // Not "below": a NaN period would never fire nor end.
    if (!(new_period >= kMinimumPeriod)) {
        // A refused period leaves the timer already due, with 2.0 elapsed of 1.0, and not looping,
        // so it fires "onAction" once instead of looping endlessly.
        period = 1.0;
        loop = false;
        elapsed = 2.0;
        log_script_error("Try to launch infinite timer loop [%s] wrong period = %f", name.c_str(),
                         new_period);
    }
    user_data.assign(text);
}

bool TimerItem::fire(S_EVENT event) {
    // Firing can nest, for instance when an "onAction" handler stops its own timer and so fires
    // "onRelease". Restoring the earlier value keeps the timer marked as busy until the outermost
    // handler returns.
    const bool previous = in_handler;
    in_handler = true;
    // Tells whether the handler left the timer alive.
    const std::shared_ptr<TimerItem*> face = script_face_;
    const bool fired = events.fire_event(kTypeName, this, event);
    if (!*face) return fired;
    in_handler = previous;
    return fired;
}

void TimerItem::release() {
    if (released) return;
    // Set before firing, so a handler that calls stop() on its own timer does not start the
    // release again.
    released = true;
    fire(kOnRelease);
}

void TimerItem::update(const CurrentTime& time) {
    if (period < 0.0) return;
    elapsed += system ? time.real.delta : time.game.delta;
    if (elapsed < period) return;
    if (!loop) {
        fire(kOnAction);
        return;
    }
    // Catches up on periods missed in a long frame and keeps the remainder. With period 2 and
    // elapsed 5 it fires, leaves 3, fires again, leaves 1 and ends.
    do {
        const std::shared_ptr<TimerItem*> face = script_face_;
        fire(kOnAction);
        if (!*face) return;
        // A handler that stopped its timer ends the run (its period is then negative).
        if (period < 0.0) return;
        elapsed -= period;
    } while (period <= elapsed);
}

void TimerItem::stop() {
    const std::shared_ptr<TimerItem*> face = script_face_;
    // Runs before the fields change, so an "onRelease" handler still sees the period and loop
    // flag, and a restart made by that handler is overwritten below.
    release();
    if (!*face) return;
    loop = false;
    period = kStopped;
}

int32_t TimerItem::save(DataStream& stream) const {
    int32_t total = 0;
    // The name goes out as a 16-bit length and its bytes, without a terminator.
    const size_t length = name.length();
    if (!add_count(total, write_value(stream, static_cast<uint16_t>(length)))) return total;
    if (length > 0 && !add_count(total, stream.write(name.c_str(), static_cast<int32_t>(length))))
        return total;
    // Writes the whole fixed field, however short the text is, so load needs no length for it.
    if (!add_count(total, stream.write(user_data.c_str(), kUserDataSize))) return total;
    if (!add_count(total, write_value(stream, elapsed))) return total;
    if (!add_count(total, write_value(stream, period))) return total;
    if (!add_count(total, write_value(stream, flag_byte(loop)))) return total;
    // Load reads this byte only to keep its place in the record and then discards the value.
    if (!add_count(total, write_value(stream, flag_byte(in_handler)))) return total;
    if (!add_count(total, write_value(stream, flag_byte(system)))) return total;
    add_count(total, events.save(stream));
    return total;
}

int32_t TimerItem::load(DataStream& stream) {
    name.clear();
    user_data.clear();
    int32_t total = 0;
    uint16_t length = 0;
    if (!add_count(total, read_value(stream, length))) return record_cut_short(name, total);
    // One place must remain for the terminator: with a capacity of 128, a length of 127 passes and
    // 128 is refused.
    if (length >= Name128::kCapacity) {
        log_error("Can't load timer: name of %u characters (at most %i)", length,
                  static_cast<int32_t>(Name128::kCapacity - 1));
        return -1;
    }
    if (length > stream.remaining()) {
        log_error("Can't load timer: name of %u characters with %i bytes left", length, stream.remaining());
        return -1;
    }
    if (!add_count(total, read_exactly(stream, name.data(), length))) return record_cut_short(name, total);
    if (!add_count(total, read_exactly(stream, user_data.data(), kUserDataSize)))
        return record_cut_short(name, total);
    // The record may fill the whole field without a terminator.
    user_data.data()[kUserDataSize - 1] = '\0';

    uint8_t loop_byte = 0;
    uint8_t in_handler_byte = 0;
    uint8_t system_byte = 0;
    if (!add_count(total, read_value(stream, elapsed)) || !add_count(total, read_value(stream, period)) ||
        !add_count(total, read_value(stream, loop_byte)) ||
        !add_count(total, read_value(stream, in_handler_byte)) ||
        !add_count(total, read_value(stream, system_byte)))
        return record_cut_short(name, total);
    loop = loop_byte != 0;
    system = system_byte != 0;
    // No handler of a timer just loaded is running, whatever the record says.
    in_handler = false;

    const bool running = period >= 0.0;
    // NaN needs its own test because it would otherwise pass as a stopped timer. The limit on
    // elapsed time concerns looping timers only: with period 2, anything above 2000 is refused,
    // while a single-shot timer fires once per update however late it is.
    if (std::isnan(period) || !std::isfinite(elapsed) || (running && period < kMinimumPeriod) ||
        (running && loop && elapsed > period * kMaxPeriodsBehind)) {
        log_error("Can't load timer [%s]: elapsed %f of period %f", name.c_str(), elapsed, period);
        return -1;
    }
    add_count(total, events.load(stream));
    return total;
}
