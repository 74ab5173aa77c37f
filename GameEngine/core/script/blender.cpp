/*
 * Computes a level that fades in, holds and fades out over game time, and saves and loads that
 * state. set_start and set_end prepare the two fades, run starts the clock, and update derives the
 * value from the elapsed time. The fade-out keeps its levels inverted, as 1 - level, and update
 * inverts the result back. set_start clears the end time, so a fade-out has to be set after the
 * fade-in.
 */
#include "core/script/blender.h"

#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"

namespace {

// Eases a curve position 0..1 around its middle: a shape above 1 flattens the
// curve there, below 1 steepens it.
float shaped(float f, float shape) {
    // The position is moved to -1..1 and the power taken of its size, since pow of a negative base
    // with a fractional exponent is NaN. With shape 2, 0.25 becomes -0.5, then -0.25, then 0.375;
    // 0, 0.5 and 1 stay where they are.
    if (shape == 1.0f) return f;
    const float g = 2.0f * f - 1.0f;
    const float h = g > 0.0f ? std::pow(g, shape) : -std::pow(-g, shape);
    return (h + 1.0f) * 0.5f;
}

// Adds a field's result to the total; the first negative result is kept.
bool add_field(int32_t& total, int32_t result) {
    // The error replaces the bytes counted so far, so a caller sees either a full count or a
    // negative result, never a partial sum.
    if (result < 0) {
        total = result;
        return false;
    }
    total += result;
    return true;
}

// One double and three floats, 20 bytes; load_fade must read them in the same order.
int32_t save_fade(DataStream& stream, const BlenderFade& fade) {
    int32_t total = 0;
    if (!add_field(total, write_value(stream, fade.rate))) return total;
    if (!add_field(total, write_value(stream, fade.shape))) return total;
    if (!add_field(total, write_value(stream, fade.from))) return total;
    add_field(total, write_value(stream, fade.to));
    return total;
}

int32_t load_fade(DataStream& stream, BlenderFade& fade) {
    int32_t total = 0;
    if (!add_field(total, read_value(stream, fade.rate))) return total;
    if (!add_field(total, read_value(stream, fade.shape))) return total;
    if (!add_field(total, read_value(stream, fade.from))) return total;
    add_field(total, read_value(stream, fade.to));
    return total;
}

}  // namespace

bool BlenderFade::set(float coefficient, float from_level, float to_level, double length) {
    from = from_level;
    to = to_level;
    // A zero length cannot be inverted, so -1 marks an instant fade, which update tests by the
    // sign. A length of 2 seconds gives 0.5.
    rate = length == 0.0 ? -1.0 : 1.0 / length;
    if (coefficient < 0.0f || coefficient > BlenderHeader::kMaxCoefficient) {
        shape = 1.0f;
        return log_error(
            "Try to set invalid BlenderFade function coefficient support only [0..0.2..1..20]. Down to 1.");
    }
    shape = 1.0f / coefficient;
    return true;
}

bool BlenderHeader::set_start(double start_time, double blend) {
    if (coefficient == 0.0f) coefficient = 1.0f;
    start = start_time;
    if (start < 0.0) return log_error("BlenderHeader: start must be more than 0");
    if (blend < 0.0) return log_error("BlenderHeader: start blend must be positive or zero");
    // A running envelope fades on from its present value, so the level does not jump; an idle one
    // begins at low.
    const float from = active ? value : low;
    if (!fade_in.set(coefficient, from, high, blend)) return false;
    // The inverted levels of a matching fade-out: low 0.2 and high 0.8 give from 0.2 and to 0.8.
    fade_out.from = 1.0f - high;
    fade_out.to = 1.0f - from;
    // Without an end the envelope holds its high level after the fade-in until set_end is called.
    end = -1.0;
    return true;
}

bool BlenderHeader::set_end(double end_time, double blend) {
    if (coefficient == 0.0f) coefficient = 1.0f;
    // On a running envelope the time counts from now: 3 seconds in, an end time of 2 is stored as
    // 5.
    end = active ? elapsed + end_time : end_time;
    if (end < 0.0) return log_error("BlenderHeader: end must be more than 0");
    if (blend < 0.0) return log_error("BlenderHeader: end blend must be positive or zero");
    // The fade-out leaves from the present value if running, even halfway through the fade-in.
    const float level = active ? value : high;
    if (!fade_out.set(coefficient, 1.0f - level, 1.0f - low, blend)) return false;
    fade_in.to = level;
    fade_in.from = low;
    // Dropping the start makes update hold the present level until the end comes, instead of going
    // on with the fade-in.
    if (active) start = -1.0;
    return true;
}

bool BlenderHeader::set_low(float level) {
    // The fades hold copies of the levels, so a new low or high takes effect at the next set_start
    // or set_end.
    low = level;
    return true;
}

bool BlenderHeader::set_high(float level) {
    high = level;
    return true;
}

bool BlenderHeader::run() {
    // An envelope still waiting at zero may be run again, which restarts its clock. The fades and
    // their times are kept.
    if (value != 0.0f && active) return false;
    elapsed = 0.0;
    active = true;
    value = 0.0f;
    return true;
}

void BlenderHeader::stop() {
    value = 0.0f;
    active = false;
}

bool BlenderHeader::enabled() const {
    // False also for a running envelope whose value is zero, such as one waiting for its start.
    return value != 0.0f && active;
}

bool BlenderHeader::update(const CurrentTime& time) {
    if (!active) return true;
    // The value before this step decides below whether there is anything to fade out.
    const float old = value;
    elapsed += time.game.delta;
    if (elapsed < start) {
        value = 0.0f;
        return true;
    }

    if (end >= 0.0 && elapsed >= end && old != 0.0f) {
        // A fade-out that lands exactly on its last moment is over too:
        // staying active would let the next update hold the full level again.
        if (elapsed >= end + 1.0 / fade_out.rate) active = false;
        // With an end of 5 and a rate of 0.5, 6 seconds give f = 0.5; from 0 and to 1 then give
        // the value 0.5. An instant fade takes f = 1 and lands on its last level at once.
        float f = fade_out.rate < 0.0 ? 1.0f : static_cast<float>((elapsed - end) * fade_out.rate);
        if (f < 0.0f) {
            value = 1.0f - fade_out.from;
        } else if (f > 1.0f) {
            value = 1.0f - fade_out.to;
        } else {
            f = shaped(f, fade_out.shape);
            value = 1.0f - ((1.0f - f) * fade_out.from + f * fade_out.to);
        }
        return true;
    }

    // Just a fade-out is pending, so the level it will leave from is held.
    if (end >= 0.0 && start < 0.0) {
        value = 1.0f - fade_out.from;
        return true;
    }

    // Past the end of the fade-in e exceeds 1 and the value stays at its upper level.
    float e = fade_in.rate < 0.0 ? 1.0f : static_cast<float>((elapsed - start) * fade_in.rate);
    if (e < 0.0f) {
        value = fade_in.from;
    } else if (e > 1.0f) {
        value = fade_in.to;
    } else {
        e = shaped(e, fade_in.shape);
        value = (1.0f - e) * fade_in.from + e * fade_in.to;
    }
    return true;
}

int32_t BlenderHeader::save(DataStream& stream) const {
    // The order and widths are the record format: two fades of 20 bytes, value 4, flag 1, three
    // doubles 24 and three floats 12 make the 81 of kSavedSize.
    int32_t total = 0;
    if (!add_field(total, save_fade(stream, fade_in))) return total;
    if (!add_field(total, save_fade(stream, fade_out))) return total;
    if (!add_field(total, write_value(stream, value))) return total;
    if (!add_field(total, write_value(stream, static_cast<uint8_t>(active ? 1 : 0)))) return total;
    if (!add_field(total, write_value(stream, start))) return total;
    if (!add_field(total, write_value(stream, end))) return total;
    if (!add_field(total, write_value(stream, elapsed))) return total;
    if (!add_field(total, write_value(stream, low))) return total;
    if (!add_field(total, write_value(stream, high))) return total;
    add_field(total, write_value(stream, coefficient));
    return total;
}

int32_t BlenderHeader::load(DataStream& stream) {
    // Read into a copy, so a short record leaves the envelope as it was.
    BlenderHeader loaded;
    const int32_t total = loaded.read_fields(stream);
    if (total >= 0) *this = loaded;
    return total;
}

int32_t BlenderHeader::read_fields(DataStream& stream) {
    // Mirrors save field by field. It writes straight into the members, so a failure leaves them
    // half filled; load therefore calls it on a scratch envelope.
    int32_t total = 0;
    uint8_t flag = 0;
    if (!add_field(total, load_fade(stream, fade_in))) return total;
    if (!add_field(total, load_fade(stream, fade_out))) return total;
    if (!add_field(total, read_value(stream, value))) return total;
    if (!add_field(total, read_value(stream, flag))) return total;
    active = flag != 0;
    if (!add_field(total, read_value(stream, start))) return total;
    if (!add_field(total, read_value(stream, end))) return total;
    if (!add_field(total, read_value(stream, elapsed))) return total;
    if (!add_field(total, read_value(stream, low))) return total;
    if (!add_field(total, read_value(stream, high))) return total;
    add_field(total, read_value(stream, coefficient));
    return total;
}
