/*
 * Checks three smoothers that chase a target through a chain of samples: the target sits in sample
 * 0, each later sample closes part of the distance to the one before it, and the last one gives
 * the value. The tests fill a chain by resize() or init_default(), place it with reset(), move the
 * target and then call update() with a time. Others save a chain, load it into a fresh smoother
 * and compare bytes, or damage the saved bytes and expect a refusal. A QuadSmooth needs release()
 * before it is destroyed, since its destructor logs a report about samples left behind.
 */
#include "core/foundation/smoothers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/memory_stream.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

Quaternion about_z(float angle) {
    return Quaternion{0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

// The angle between two unit orientations.
float angle_between(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same orientation, so the sign of the dot product is dropped.
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can push the dot product of equal orientations just above 1, where acos gives NaN.
    return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}

void expect_quaternion_near(const Quaternion& actual, const Quaternion& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

// Loads the first size bytes into a fresh smoother of the kind, which must
// refuse them and keep no sample; the error lines logged, counted.
template <class Smooth>
size_t refused_load_errors(const std::string& bytes, size_t size) {
    LogCapture log;
    MemoryStream stream;
    // The stream sees just the first size bytes, which is how callers cut a record short without
    // copying it.
    stream.wrap(bytes.data(), static_cast<int32_t>(size));
    Smooth loaded;
    EXPECT_LT(loaded.load(stream), 0);
    EXPECT_EQ(loaded.samples.count(), 0);
    // Counted before the smoother is destroyed, so nothing its destructor might log enters the
    // result.
    return log.texts_with(kSeverityError).size();
}

}  // namespace

TEST(QuadSmooth, StartsEmptyAndInitDefaultGivesFourSamples) {
    QuadSmooth smooth;
    EXPECT_EQ(smooth.start_time, 0.0);
    // Until it is initialised the value is not a unit quaternion; init_default() makes it the
    // identity.
    EXPECT_EQ(smooth.value.w, 0.0f);
    EXPECT_EQ(smooth.samples.count(), 0);

    smooth.init_default();
    expect_quaternion_near(smooth.value, quaternion_identity());
    ASSERT_EQ(smooth.samples.count(), 4);
    const float delays[] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(smooth.samples[i].delay, delays[i]);
    smooth.release();
}

TEST(QuadSmooth, ResizeSetsExactCountAndDelays) {
    LogCapture log;
    QuadSmooth smooth;
    ASSERT_TRUE(smooth.resize(3, 0.5f, 0.25f));
    smooth.samples[0].time = 9.0;
    // The arguments are the count, the delay of sample 0 and the step from one sample to the next.
    // Sample 4 therefore gets 1.0 + 4 * 0.5 = 3.0, and samples that stay get new delays but keep
    // their times.
    ASSERT_TRUE(smooth.resize(5, 1.0f, 0.5f));
    ASSERT_EQ(smooth.samples.count(), 5);
    EXPECT_EQ(smooth.samples[0].time, 9.0);  // kept
    EXPECT_EQ(smooth.samples[4].time, 0.0);  // new, zero
    EXPECT_FLOAT_EQ(smooth.samples[4].delay, 3.0f);
    ASSERT_TRUE(smooth.resize(2, 0.1f, 0.1f));
    EXPECT_EQ(smooth.samples.count(), 2);

    // A negative count is refused with a logged error, and the two samples of the last good call
    // remain.
    EXPECT_FALSE(smooth.resize(-1, 0.1f, 0.1f));
    EXPECT_EQ(smooth.samples.count(), 2);
    EXPECT_FALSE(log.texts_with(kSeverityError).empty());
    smooth.release();
}

TEST(QuadSmooth, ResetReportsTheOrientationAtOnce) {
    QuadSmooth smooth;
    smooth.init_default();
    const Quaternion q = about_z(1.2f);
    smooth.reset(q, 5.0);
    expect_quaternion_near(smooth.value, q);
    // After a reset all samples share one orientation and one time, so there is no distance to
    // close. The times stay at 5.0 although the update asks for 5.5.
    expect_quaternion_near(smooth.update(5.5), q);
    EXPECT_EQ(smooth.start_time, 5.0);
    EXPECT_FLOAT_EQ(smooth.rotation.m[0][0], std::cos(1.2f));
    for (const QuadSmoothSample& sample : smooth.samples) EXPECT_EQ(sample.time, 5.0);
    smooth.release();
}

TEST(QuadSmooth, ValueApproachesANewTargetWithoutOvershoot) {
    QuadSmooth smooth;
    smooth.init_default();
    smooth.reset(about_z(0.0f), 1.0);
    const Quaternion target = about_z(1.0f);
    smooth.set_target(target, 1.2);
    // set_target itself puts the value on the target; the chain then reports its lagging end.
    expect_quaternion_near(smooth.value, target);

    // The target is one radian from the start, so a result strictly between 0 and 1 means the last
    // sample has moved but not arrived.
    float previous = angle_between(smooth.update(1.2), target);
    EXPECT_GT(previous, 0.0f);
    EXPECT_LT(previous, 1.0f);
    // Frame 0 asks for 1.2 a second time; a repeated time must not move the value away from the
    // target either.
    for (int frame = 0; frame < 20; ++frame) {
        Quaternion value = smooth.update(1.2 + 0.02 * frame);
        float gap = angle_between(value, target);
        EXPECT_LE(gap, previous + 1e-6f) << "frame " << frame;
        // Still between the start and the target.
        EXPECT_LE(angle_between(value, about_z(0.0f)), 1.0f + 1e-5f);
        previous = gap;
    }
    smooth.release();
}

TEST(QuadSmooth, OneSampleFollowsTheTargetExactly) {
    QuadSmooth smooth;
    // With one sample the target and the reported end are the same sample, so the delay of 0.3 has
    // no effect.
    smooth.resize(1, 0.3f, 0.0f);
    smooth.reset(about_z(0.2f), 0.0);
    // The times come out as 3.5, 2.0 and 5.0, so the value must follow even when time runs
    // backwards.
    for (float angle : {0.5f, -1.0f, 2.0f}) {
        smooth.set_target(about_z(angle), angle + 3.0);
        expect_quaternion_near(smooth.update(angle + 3.0), about_z(angle));
    }
    smooth.release();
}

TEST(QuadSmooth, RestartCopiesTheValueAndClearsTimes) {
    QuadSmooth smooth;
    smooth.init_default();
    smooth.reset(about_z(0.7f), 2.0);
    smooth.restart();
    // After a restart, -1 stands in the start time and the sample times until an update supplies a
    // real time.
    EXPECT_EQ(smooth.start_time, -1.0);
    for (const QuadSmoothSample& sample : smooth.samples) {
        EXPECT_EQ(sample.time, -1.0);
        expect_quaternion_near(sample.orientation, about_z(0.7f));
    }
    // The next update stamps every sample with its time.
    smooth.update(4.0);
    EXPECT_EQ(smooth.start_time, 4.0);
    for (const QuadSmoothSample& sample : smooth.samples) EXPECT_EQ(sample.time, 4.0);
    smooth.release();
}

TEST(QuadSmooth, SaveLoadRoundTripIsByteIdentical) {
    QuadSmooth original;
    original.init_default();
    original.reset(about_z(0.9f), 3.0);
    // A smoother in motion: a load restarts it, so its save does too.
    original.set_target(about_z(0.3f), 3.5);
    original.update(3.6);
    // Each sample gets its own number in the unused word, so the byte comparison shows that save
    // and load carry the word along and do not mix up samples.
    for (int32_t i = 0; i < original.samples.count(); ++i) original.samples[i].unused = 0xA0B0C0D0u + i;

    MemoryStream first;
    // 192 bytes in all. A sample is its delay (4), orientation (16), unused word (4) and time (8),
    // so sample 1 starts at 96, its unused word at 116 and its time at 120.
    ASSERT_EQ(original.save(first), 8 + 36 + 16 + 4 + 4 * 32);
    const std::string bytes = bytes_of(first);
    // The smoother last ran at 3.6, yet the record holds -1 for the start and for the sample
    // times.
    EXPECT_EQ(value_at<double>(bytes, 0), -1.0);
    EXPECT_EQ(value_at<float>(bytes, 8), original.rotation.m[0][0]);
    EXPECT_EQ(value_at<float>(bytes, 44 + 8), original.value.z);
    EXPECT_EQ(value_at<uint32_t>(bytes, 60), 4u);
    EXPECT_EQ(value_at<float>(bytes, 64 + 32), 0.2f);                 // delay of sample 1
    EXPECT_EQ(value_at<uint32_t>(bytes, 64 + 32 + 20), 0xA0B0C0D1u);  // its unused word
    EXPECT_EQ(value_at<double>(bytes, 64 + 32 + 24), -1.0);           // its time

    QuadSmooth loaded;
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), first.size());
    MemoryStream second;
    loaded.save(second);
    // Equal bytes here mean that no saved field was lost or changed by the load.
    EXPECT_EQ(bytes_of(second), bytes);
    original.release();
    loaded.release();
}

TEST(QuadSmooth, LoadEndsWithARestart) {
    QuadSmooth original;
    original.init_default();
    original.reset(about_z(0.4f), 3.0);
    // This spreads the chain, with sample 0 on the target and the last one lagging. Equal
    // orientations after the load therefore come from a restart, not from the running samples.
    original.set_target(about_z(1.4f), 3.5);
    original.update(3.5);
    MemoryStream stream;
    original.save(stream);

    QuadSmooth loaded;
    loaded.resize(9, 1.0f, 1.0f);  // replaced by the loaded samples
    stream.set_position(0);
    ASSERT_GT(loaded.load(stream), 0);
    EXPECT_EQ(loaded.start_time, -1.0);
    expect_quaternion_near(loaded.value, original.value);
    ASSERT_EQ(loaded.samples.count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.samples[i].delay, original.samples[i].delay);
        EXPECT_EQ(loaded.samples[i].time, -1.0);
        expect_quaternion_near(loaded.samples[i].orientation, original.value);
    }
    original.release();
    loaded.release();
}

TEST(QuadSmooth, LoadRefusesDamagedRecords) {
    QuadSmooth original;
    original.init_default();
    MemoryStream good;
    original.save(good);
    const std::string bytes = bytes_of(good);

    std::string huge_count = bytes;
    // At 32 bytes a sample this count needs 2^33 bytes, which wraps to 0 in 32 bits. A size check
    // done in 32-bit arithmetic would let it pass.
    const uint32_t count = 0x10000000u;
    std::memcpy(&huge_count[60], &count, 4);
    // The cuts fall inside the rotation (bytes 8 to 43), inside the count (60 to 63) and one byte
    // before the end of the last sample.
    const std::string cases[] = {bytes.substr(0, 30), bytes.substr(0, 62), bytes.substr(0, bytes.size() - 1),
                                 huge_count};
    for (const std::string& damaged : cases) {
        SCOPED_TRACE(damaged.size());
        EXPECT_GT(refused_load_errors<QuadSmooth>(damaged, damaged.size()), 0u);
    }
    original.release();
}

// Values that are no numbers would spread to every axis the smoother gives.
TEST(QuadSmooth, LoadRefusesValuesThatAreNoNumbers) {
    QuadSmooth original;
    original.init_default();
    MemoryStream good;
    original.save(good);
    original.release();
    const std::string bytes = bytes_of(good);
    const float nan = std::nanf("");
    const float zero = 0;
    struct Case {
        const char* what;
        size_t at;
        const float* value;
    };
    // The record: start (8), rotation (36), value (16), count (4), then the
    // samples of 32 bytes, each starting with its delay.
    const Case cases[] = {
        {"rotation", 8 + 16, &nan},
        {"value", 44 + 8, &nan},
        {"a sample's delay", 64 + 32, &nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        std::memcpy(&damaged[c.at], c.value, 4);
        // The record has its full length, so the single error must come from the bad number, not
        // from a failed read.
        EXPECT_EQ(refused_load_errors<QuadSmooth>(damaged, damaged.size()), 1u);
    }
    // A value of no length gives no orientation.
    std::string damaged = bytes;
    // An all-zero quaternion passes a test for NaN, but scaling it to unit length would divide by
    // zero.
    for (size_t i = 0; i < 4; ++i) std::memcpy(&damaged[44 + 4 * i], &zero, 4);
    MemoryStream stream;
    stream.wrap(damaged.data(), static_cast<int32_t>(damaged.size()));
    QuadSmooth loaded;
    EXPECT_LT(loaded.load(stream), 0);
}

TEST(QuadSmooth, DestructorReportsUnreleasedSamples) {
    LogCapture log;
    {
        // The inner block ends the smoother's life before the log is searched.
        QuadSmooth released;
        released.init_default();
        released.release();
    }
    EXPECT_FALSE(log.contains("Release quad smooth before destructor call"));
    {
        QuadSmooth forgotten;
        forgotten.init_default();
    }
    EXPECT_TRUE(log.contains("Release quad smooth before destructor call"));
}

TEST(FloatSmooth, StepClosesTheTimedFractionOfTheGap) {
    struct Case {
        const char* name;
        double target_time;
        double sample_time;
        float delay;
        double k;
    };
    // k is 1 - exp(-(target_time - sample_time) / delay). In the first row that is 1 - exp(-1),
    // about 0.632, so the value goes from 2 to about 7.06 and the time from 0.5 to about 0.82. A
    // target that is earlier or at the same time gives 0, never a step backwards. With no delay
    // the sample jumps all the way, unless the times are equal, where the formula would be 0 / 0.
    const Case cases[] = {
        {"half a delay behind", 1.0, 0.5, 0.5f, 1.0 - std::exp(-1.0)},
        {"two delays behind", 2.0, 0.0, 1.0f, 1.0 - std::exp(-2.0)},
        {"same time", 3.0, 3.0, 0.5f, 0.0},
        {"predecessor earlier", 1.0, 2.0, 0.5f, 0.0},
        {"no delay", 1.0, 0.0, 0.0f, 1.0},
        {"no delay, same time", 1.0, 1.0, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatSmooth smooth;
        // Sample 1 gets 0 + 1 * c.delay; sample 0 has no predecessor, so its delay plays no part
        // in the step.
        smooth.resize(2, 0.0f, c.delay);
        smooth.samples[0].value = 10.0f;
        smooth.samples[0].time = c.target_time;
        smooth.samples[1].value = 2.0f;
        smooth.samples[1].time = c.sample_time;
        float value = smooth.update(c.target_time);
        EXPECT_NEAR(value, 2.0 + 8.0 * c.k, 1e-5);
        // The sample's time is blended with the same k as its value, so a lagging sample also
        // keeps a lagging time.
        EXPECT_NEAR(smooth.samples[1].time, c.target_time * c.k + c.sample_time * (1.0 - c.k), 1e-9);
        EXPECT_EQ(smooth.samples[0].value, 10.0f);  // the target does not move
    }
}

TEST(FloatSmooth, ResetPutsEverySampleOnTheValue) {
    FloatSmooth smooth;
    smooth.resize(3, 0.1f, 0.1f);
    smooth.reset(2.0, 7.5f);
    EXPECT_EQ(smooth.value, 7.5f);
    for (const FloatSmoothSample& sample : smooth.samples) {
        EXPECT_EQ(sample.value, 7.5f);
        EXPECT_EQ(sample.time, 2.0);
    }
    // Without samples the value stays where it is.
    FloatSmooth empty;
    empty.value = 4.0f;
    EXPECT_EQ(empty.update(1.0), 4.0f);
}

TEST(VectorSmooth, LoadedSamplesTakeTheNextUpdateTime) {
    VectorSmooth original;
    original.resize(3, 0.2f, 0.1f);
    original.reset(Vector3{1, 2, 3}, 4.0);
    MemoryStream stream;
    original.save(stream);

    VectorSmooth loaded;
    stream.set_position(0);
    ASSERT_GT(loaded.load(stream), 0);
    ASSERT_EQ(loaded.samples.count(), 3);
    // Loaded vector samples wait at time 0, not at the -1 of QuadSmooth.
    for (const VectorSmoothSample& sample : loaded.samples) EXPECT_EQ(sample.time, 0.0);

    const Vector3& value = loaded.update(7.5);
    // Stamping the samples keeps the first update after a load from treating them as 7.5 behind.
    for (const VectorSmoothSample& sample : loaded.samples) EXPECT_EQ(sample.time, 7.5);
    EXPECT_FLOAT_EQ(value.x, 1.0f);
    EXPECT_FLOAT_EQ(value.z, 3.0f);
}

TEST(VectorSmooth, FollowsATargetThatMoves) {
    VectorSmooth smooth;
    // Sample 1 has a delay of 0.5 and trails by 1.5 - 1.0, so k is 1 - exp(-1), and x goes from 0
    // to about 6.32.
    smooth.resize(2, 0.0f, 0.5f);
    smooth.reset(Vector3{0, 0, 0}, 1.0);
    smooth.samples[0].value = Vector3{10, 0, -10};
    smooth.samples[0].time = 1.5;
    const Vector3& value = smooth.update(1.5);
    const float k = static_cast<float>(1.0 - std::exp(-1.0));
    EXPECT_NEAR(value.x, 10.0f * k, 1e-5f);
    EXPECT_NEAR(value.z, -10.0f * k, 1e-5f);
}

TEST(VectorSmooth, SaveLoadRoundTripIsByteIdentical) {
    VectorSmooth original;
    // This field leads the record, and the round trip has to bring it back unchanged.
    original.reserved = 12.25;
    original.resize(2, 0.3f, 0.2f);
    original.samples[0].value = Vector3{1, -2, 3};
    original.samples[1].value = Vector3{4, 5, -6};
    // Times a running smoother has; a load does not keep them.
    original.samples[0].time = 2.5;
    original.samples[1].time = 2.25;
    original.value = Vector3{4, 5, -6};

    MemoryStream first;
    // 72 bytes in all. Sample 1 starts at 48 with its delay, followed by x, y and z at 52, 56 and
    // 60 and its time at 64.
    ASSERT_EQ(original.save(first), 8 + 12 + 4 + 2 * 24);
    const std::string bytes = bytes_of(first);
    EXPECT_EQ(value_at<double>(bytes, 0), 12.25);
    EXPECT_EQ(value_at<float>(bytes, 8 + 4), 5.0f);
    EXPECT_EQ(value_at<uint32_t>(bytes, 20), 2u);
    EXPECT_EQ(value_at<float>(bytes, 24 + 24), 0.5f);        // delay of sample 1
    EXPECT_EQ(value_at<float>(bytes, 24 + 24 + 12), -6.0f);  // its value's z

    VectorSmooth loaded;
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), first.size());
    MemoryStream second;
    loaded.save(second);
    // The bytes can match because the running times 2.5 and 2.25 do not reach the record;
    // otherwise the second save, made from a load that dropped them, would differ.
    EXPECT_EQ(bytes_of(second), bytes);
}

TEST(VectorSmooth, LoadRefusesACutRecord) {
    VectorSmooth original;
    original.resize(2, 0.3f, 0.2f);
    MemoryStream good;
    original.save(good);
    const std::string bytes = bytes_of(good);
    // The cuts fall inside reserved (bytes 0 to 7), inside the count (20 to 23) and inside the
    // time of the last sample (64 to 71).
    for (size_t size : {size_t{5}, size_t{22}, bytes.size() - 3}) {
        SCOPED_TRACE(size);
        EXPECT_GT(refused_load_errors<VectorSmooth>(bytes, size), 0u);
    }
}

TEST(VectorSmooth, LoadRefusesValuesThatAreNoNumbers) {
    VectorSmooth original;
    original.resize(2, 0.3f, 0.2f);
    MemoryStream good;
    original.save(good);
    const std::string bytes = bytes_of(good);
    const float nan = std::nanf("");
    // The record: reserved (8), value (12), count (4), then the samples of
    // 24 bytes: delay, value, time.
    for (size_t at : {size_t{8 + 4}, size_t{24}, size_t{24 + 24 + 8}}) {
        SCOPED_TRACE(at);
        std::string damaged = bytes;
        std::memcpy(&damaged[at], &nan, 4);
        EXPECT_EQ(refused_load_errors<VectorSmooth>(damaged, damaged.size()), 1u);
    }
}
