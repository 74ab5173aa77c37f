#pragma once

#include <cstddef>
#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

class DataStream;

// Smoothers filter a moving target through a chain of samples. Sample 0 is the
// target; every later sample closes part of the gap to its predecessor on each
// update, a larger delay giving a slower follow.

// Saved as its 32 bytes in order, the unused word included.
struct QuadSmoothSample {
    float delay;  // seconds
    Quaternion orientation;
    uint32_t unused;
    double time;
};
static_assert(sizeof(QuadSmoothSample) == 32 && offsetof(QuadSmoothSample, orientation) == 4 &&
                  offsetof(QuadSmoothSample, unused) == 20 && offsetof(QuadSmoothSample, time) == 24,
              "a quad smooth sample is its 32 file bytes");

// Saved as its 24 bytes in order.
struct VectorSmoothSample {
    float delay;
    Vector3 value;
    double time;
};
static_assert(sizeof(VectorSmoothSample) == 24 && offsetof(VectorSmoothSample, value) == 4 &&
                  offsetof(VectorSmoothSample, time) == 16,
              "a vector smooth sample is its 24 file bytes");

struct FloatSmoothSample {
    float delay;
    float value;
    double time;
};

// Follows an orientation.
class QuadSmooth {
public:
    QuadSmooth();
    // Reports samples the owner did not release.
    ~QuadSmooth();
    QuadSmooth(const QuadSmooth&) = delete;
    QuadSmooth& operator=(const QuadSmooth&) = delete;

    // Value identity and four samples with the delays 0.1, 0.2, 0.3 and 0.4 s.
    void init_default();
    // Exactly count samples (new ones zero), sample i with the delay first + i * step.
    bool resize(int32_t count, float first_delay, float step);
    void set_target(const Quaternion& orientation, double time);
    // Runs the chain and returns the smoothed orientation.
    const Quaternion& update(double time);
    void reset(const Quaternion& orientation, double time);
    // Every sample takes the current value and no time; the next update restamps them.
    void restart();
    // Both return the bytes moved, or a negative result on failure.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
    // Frees the samples.
    void release();

    double start_time;   // -1 when unset
    Matrix3x3 rotation;  // of the last target given by set_target or reset
    Quaternion value;
    DynamicArray<QuadSmoothSample> samples;

private:
    static void step_sample(QuadSmoothSample& s, const QuadSmoothSample& p);
};

// Follows a position.
class VectorSmooth {
public:
    VectorSmooth();

    bool resize(int32_t count, float first_delay, float step);
    void reset(const Vector3& target, double time);
    const Vector3& update(double time);
    // The sample times are saved as 0, as a load leaves them.
    int32_t save(DataStream& stream) const;
    // The loaded samples have no time; the next update stamps them with its own.
    int32_t load(DataStream& stream);

    double reserved;  // saved and loaded; no operation uses it
    DynamicArray<VectorSmoothSample> samples;
    Vector3 value;

private:
    static void step_sample(VectorSmoothSample& s, const VectorSmoothSample& p);
};

// Follows a scalar.
class FloatSmooth {
public:
    FloatSmooth();

    bool resize(int32_t count, float first_delay, float step);
    void reset(double time, float target);
    float update(double time);

    DynamicArray<FloatSmoothSample> samples;
    float value;

private:
    static void step_sample(FloatSmoothSample& s, const FloatSmoothSample& p);
};
