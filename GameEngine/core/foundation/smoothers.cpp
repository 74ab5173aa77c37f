/*
 * Smooths rotations, vectors and floats through chains of samples, in which each sample trails the
 * one before it and the last one gives the smoothed value. Sample 0 is the head that the others
 * chase; QuadSmooth::set_target writes the new orientation and time there. update then walks the
 * chain upward, and step_sample moves both the time and the value of a sample by the share
 * follow_fraction returns. resize has to come first, because without samples value simply keeps
 * what was last set. QuadSmooth and VectorSmooth also save and load themselves, and mark samples
 * without a valid time differently: by a negative start time and by a sample time of 0.
 */
#include "core/foundation/smoothers.h"

#include <cmath>

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// The share of the gap to its predecessor a sample closes in one step: the
// time gap over the sample's delay, as an exponential approach. A predecessor
// with an earlier time (or a zero delay with no gap) gives 0.
double follow_fraction(double previous_time, double own_time, float delay) {
    // With a gap equal to the delay, say 0.1 and 0.1, k is 1 - e^-1, about 0.63. A zero delay with
    // a positive gap gives 1, a jump straight to the predecessor.
    double k = 1.0 - std::exp(-(previous_time - own_time) / delay);
    // Negated so that NaN, which 0 / 0 produces, also ends up as 0.
    if (!(k > 0.0)) return 0.0;
    if (k > 1.0) return 1.0;
    return k;
}

int32_t write_vector(DataStream& stream, const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    return write_floats(stream, values, 3);
}

int32_t read_vector(DataStream& stream, Vector3& v) {
    // Starts at zero, so components the read does not fill come out as 0.
    float values[3] = {};
    int32_t got = read_floats(stream, values, 3);
    v = Vector3{values[0], values[1], values[2]};
    return got;
}

int32_t write_quaternion(DataStream& stream, const Quaternion& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return write_floats(stream, values, 4);
}

int32_t read_quaternion(DataStream& stream, Quaternion& q) {
    float values[4] = {};
    int32_t got = read_floats(stream, values, 4);
    q = Quaternion{values[0], values[1], values[2], values[3]};
    return got;
}

int32_t write_matrix(DataStream& stream, const Matrix3x3& m) {
    // Writes nine floats in a row from the first element, which relies on the matrix rows lying
    // back to back.
    return write_floats(stream, &m.m[0][0], 9);
}

int32_t read_matrix(DataStream& stream, Matrix3x3& m) {
    return read_floats(stream, &m.m[0][0], 9);
}

bool all_finite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

template <class Sample>
bool resize_samples(DynamicArray<Sample>& samples, int32_t count, float first_delay, float step,
                    const char* owner) {
    // A negative count is refused before the samples are touched.
    if (count < 0) return log_error("%s: cannot size the samples to %i", owner, count);
    if (!samples.resize_exact(count)) return log_error("%s: no room for %i samples", owner, count);
    // Delays grow along the chain: a first delay of 0.1 and a step of 0.1 give four samples 0.1,
    // 0.2, 0.3 and 0.4. Sample 0 follows nothing, so update never uses its delay.
    for (int32_t i = 0; i < count; ++i) samples[i].delay = first_delay + static_cast<float>(i) * step;
    return true;
}

}  // namespace

// ---- QuadSmooth

QuadSmooth::QuadSmooth() : start_time(0.0), rotation{}, value{} {}

QuadSmooth::~QuadSmooth() {
    // The owner must call release first; the destructor only reports samples still held.
    if (samples.data() != nullptr) log_error("Release quad smooth before destructor call");
}

void QuadSmooth::init_default() {
    value = quaternion_identity();
    resize(4, 0.1f, 0.1f);
}

bool QuadSmooth::resize(int32_t count, float first_delay, float step) {
    return resize_samples(samples, count, first_delay, step, "QuadSmooth");
}

void QuadSmooth::set_target(const Quaternion& orientation, double time) {
    if (samples.count() > 0) {
        samples[0].orientation = orientation;
        samples[0].time = time;
    }
    // value shows the raw target until the next update replaces it with the last sample. rotation
    // is not touched by update, so it stays the matrix of the target.
    value = orientation;
    quaternion_to_matrix3(orientation, rotation);
}

void QuadSmooth::step_sample(QuadSmoothSample& s, const QuadSmoothSample& p) {
    // k must be computed before the sample's time changes, as it depends on the old gap.
    double k = follow_fraction(p.time, s.time, s.delay);
    // The time trails too, and the next sample measures its gap against it. With p.time 1.0,
    // s.time 0.9 and a delay of 0.1, the new time is about 0.963.
    s.time = k * p.time + (1.0 - k) * s.time;
    quaternion_slerp(s.orientation, s.orientation, p.orientation, static_cast<float>(k));
    // Keeps rounding errors from building up in the length, since the result is fed back in at
    // each step.
    quaternion_normalize(s.orientation);
}

const Quaternion& QuadSmooth::update(double time) {
    // A negative start marks a restarted chain. Giving every sample the same time makes all gaps
    // 0, so this first update moves nothing and no jump comes from the old times.
    if (start_time < 0.0) {
        start_time = time;
        for (QuadSmoothSample& sample : samples) sample.time = time;
    }
    // Ascending order matters: each sample follows a predecessor already moved in this update.
    // Past the first update, new time enters the chain through sample 0.
    for (int32_t i = 1; i < samples.count(); ++i) step_sample(samples[i], samples[i - 1]);
    if (samples.count() > 0) value = samples[samples.count() - 1].orientation;
    return value;
}

void QuadSmooth::reset(const Quaternion& orientation, double time) {
    value = orientation;
    quaternion_to_matrix3(orientation, rotation);
    for (QuadSmoothSample& sample : samples) {
        sample.orientation = orientation;
        sample.time = time;
    }
    // value has to be set before this, because restart copies it into every sample. The update
    // that follows replaces the -1 times with the given time.
    restart();
    update(time);
}

void QuadSmooth::restart() {
    for (QuadSmoothSample& sample : samples) {
        sample.orientation = value;
        sample.time = -1.0;
    }
    start_time = -1.0;
}

int32_t QuadSmooth::save(DataStream& stream) const {
    // The start and the samples are written as a load leaves them (restarted
    // at the value), so the record reads back to the same bytes.
    int32_t total = 0;
    // The field order from here on is the one load reads: start, matrix, value, count, samples. A
    // failed write ends the save at once.
    if (!add_count(total, write_value(stream, -1.0))) return total;
    if (!add_count(total, write_matrix(stream, rotation))) return total;
    if (!add_count(total, write_quaternion(stream, value))) return total;
    const uint32_t count = static_cast<uint32_t>(samples.count());
    if (!add_count(total, write_value(stream, count))) return total;
    for (const QuadSmoothSample& sample : samples) {
        if (!add_count(total, write_value(stream, sample.delay)) ||
            !add_count(total, write_quaternion(stream, value)) ||
            !add_count(total, write_value(stream, sample.unused)) ||
            !add_count(total, write_value(stream, -1.0)))
            return total;
    }
    return total;
}

int32_t QuadSmooth::load(DataStream& stream) {
    // The old samples go first, so they are lost even when the load fails. The other fields are
    // read into locals and keep their old values then.
    samples.free();
    double loaded_start = 0.0;
    Matrix3x3 loaded_rotation{};
    Quaternion loaded_value{};
    int32_t total = 0;
    if (!add_count(total, read_value(stream, loaded_start)) ||
        !add_count(total, read_matrix(stream, loaded_rotation)) ||
        !add_count(total, read_quaternion(stream, loaded_value)) ||
        !add_count(total, read_array_32(samples, stream))) {
        log_error("QuadSmooth: the saved smoother is damaged or cut short");
        return total;
    }
    // Values that are not numbers would turn every camera axis into one.
    bool sound = std::isfinite(loaded_start) && all_finite(&loaded_rotation.m[0][0], 9) &&
                 all_finite(&loaded_value.x, 4) &&
                 loaded_value.x * loaded_value.x + loaded_value.y * loaded_value.y +
                         loaded_value.z * loaded_value.z + loaded_value.w * loaded_value.w >
                     1e-6f;
    // Only the delays are checked, because restart overwrites the orientation and time of each
    // sample.
    for (const QuadSmoothSample& sample : samples) sound = sound && std::isfinite(sample.delay);
    // The squared length must exceed 1e-6, a length of 0.001, which refuses an all-zero quaternion
    // that has no direction to normalize.
    if (!sound) {
        samples.free();
        log_error("QuadSmooth: the saved smoother holds values that are not numbers");
        return -1;
    }
    start_time = loaded_start;
    rotation = loaded_rotation;
    value = loaded_value;
    // Replaces the start just loaded by -1, so the next update gives the samples its own time.
    restart();
    return total;
}

void QuadSmooth::release() {
    samples.free();
}

// ---- VectorSmooth

VectorSmooth::VectorSmooth() : reserved(0.0), value{} {}

bool VectorSmooth::resize(int32_t count, float first_delay, float step) {
    return resize_samples(samples, count, first_delay, step, "VectorSmooth");
}

void VectorSmooth::reset(const Vector3& target, double time) {
    value = target;
    for (VectorSmoothSample& sample : samples) {
        sample.value = target;
        sample.time = time;
    }
    // All samples share one time here, so the gaps are 0 and the update leaves them on the target.
    update(time);
}

void VectorSmooth::step_sample(VectorSmoothSample& s, const VectorSmoothSample& p) {
    double k = follow_fraction(p.time, s.time, s.delay);
    s.time = k * p.time + (1.0 - k) * s.time;
    // The predecessor is the first argument here, whereas the slerp call of QuadSmooth passes the
    // sample first.
    vec3_lerp(p.value, s.value, s.value, static_cast<float>(k));
}

const Vector3& VectorSmooth::update(double time) {
    for (int32_t i = 1; i < samples.count(); ++i) {
        // Samples without a time (just loaded) join the chain at this update's time.
        if (samples[i].time == 0.0) samples[i].time = time;
        // Sample 0 is never the follower, so only this line can give it a time. When both were 0
        // the gap is now 0 and the sample keeps its loaded value.
        if (samples[i - 1].time == 0.0) samples[i - 1].time = time;
        step_sample(samples[i], samples[i - 1]);
    }
    if (samples.count() > 0) value = samples[samples.count() - 1].value;
    return value;
}

int32_t VectorSmooth::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, reserved))) return total;
    if (!add_count(total, write_vector(stream, value))) return total;
    // The sample times are written as 0: a load drops them for the next
    // update's time anyway, so the record reads back to the same bytes.
    const uint32_t count = static_cast<uint32_t>(samples.count());
    if (!add_count(total, write_value(stream, count))) return total;
    // Unlike QuadSmooth, each sample keeps its own value in the record, so a loaded chain goes on
    // trailing from where it was.
    for (const VectorSmoothSample& sample : samples) {
        if (!add_count(total, write_value(stream, sample.delay)) ||
            !add_count(total, write_vector(stream, sample.value)) ||
            !add_count(total, write_value(stream, 0.0)))
            return total;
    }
    return total;
}

int32_t VectorSmooth::load(DataStream& stream) {
    samples.free();
    double loaded_reserved = 0.0;
    Vector3 loaded_value{};
    int32_t total = 0;
    if (!add_count(total, read_value(stream, loaded_reserved)) ||
        !add_count(total, read_vector(stream, loaded_value)) ||
        !add_count(total, read_counted_array<24>(samples, stream))) {
        log_error("VectorSmooth: the saved smoother is damaged or cut short");
        return total;
    }
    bool sound = all_finite(&loaded_value.x, 3);
    for (const VectorSmoothSample& sample : samples)
        sound = sound && std::isfinite(sample.delay) && all_finite(&sample.value.x, 3);
    if (!sound) {
        // A refused record leaves the smoother without samples, while value and reserved stay as
        // they were before the load.
        samples.free();
        log_error("VectorSmooth: the saved smoother holds values that are not numbers");
        return -1;
    }
    reserved = loaded_reserved;
    value = loaded_value;
    // 0 is the mark update looks for to give a sample its first time.
    for (VectorSmoothSample& sample : samples) sample.time = 0.0;
    return total;
}

// ---- FloatSmooth

FloatSmooth::FloatSmooth() : value(0.0f) {}

bool FloatSmooth::resize(int32_t count, float first_delay, float step) {
    return resize_samples(samples, count, first_delay, step, "FloatSmooth");
}

// The time comes first here, the reverse of the other two resets; swapped numbers would convert
// silently.
void FloatSmooth::reset(double time, float target) {
    value = target;
    for (FloatSmoothSample& sample : samples) {
        sample.value = target;
        sample.time = time;
    }
    update(time);
}

void FloatSmooth::step_sample(FloatSmoothSample& s, const FloatSmoothSample& p) {
    double k = follow_fraction(p.time, s.time, s.delay);
    s.time = k * p.time + (1.0 - k) * s.time;
    float kf = static_cast<float>(k);
    // With k at 0.63, a predecessor at 10 and a sample at 0, the sample moves to 6.3.
    s.value = kf * p.value + (1.0f - kf) * s.value;
}

float FloatSmooth::update(double time) {
    for (int32_t i = 1; i < samples.count(); ++i) step_sample(samples[i], samples[i - 1]);
    // With a single sample the loop does nothing and value is sample 0 itself, unsmoothed.
    if (samples.count() > 0) value = samples[samples.count() - 1].value;
    return value;
}
