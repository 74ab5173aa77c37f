/*
 * Tests the life of an emitter's points: emission along a cycle, ageing, movement, limits, bounds,
 * prewarming, and saving and loading. The fixture loads a small effect into a record, makes the
 * particle that owns the emitter, and installs the clocks and game hook the emitter reads. Most
 * tests call `ready`, change the layer in place, then either step whole frames through `update` or
 * call `spawn`, `advance` or `update_points` directly to isolate one stage. The layer is shared
 * data that the emitter reads as it steps, so a change takes effect without loading again. Random
 * draws are seeded afresh for each test, which keeps the counted results repeatable.
 */
#include "core/model/particle_emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model_settings.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "effect_package/effect_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace particle_emitter_test {

namespace {

// For results that pass through float arithmetic; values that are copied or exact in binary are
// compared with no tolerance.
constexpr float kNear = 1e-5f;

// The game as the emitter sees it: a camera that can be taken away and a hard pause.
class TestServices : public ParticleServices {
public:
    bool hard_paused() override { return paused; }
    // The position is written even when the answer is false, so a caller must go by the result and
    // not by `out`.
    bool camera_position(Vector3& out) override {
        out = camera;
        return has_camera;
    }

    bool paused = false;
    bool has_camera = true;
    Vector3 camera{0.0f, 0.0f, 0.0f};
};

Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// A quarter turn about z: x goes to y, y to -x.
Matrix4x3 turned_about_z(float x, float y, float z) {
    Matrix4x3 m = placed_at(x, y, z);
    m.x_axis = Vector3{0.0f, 1.0f, 0.0f};
    m.y_axis = Vector3{-1.0f, 0.0f, 0.0f};
    return m;
}

// The settings are process-wide; a test that changes them puts them back.
class ScopedParticleSettings {
public:
    ScopedParticleSettings() : saved_(model_settings().particle) {}
    ~ScopedParticleSettings() { model_settings().particle = saved_; }

private:
    ParticleSettings saved_;
};

// An effect loaded from ".effect" bytes into a record, the particle that owns
// the emitter under test, and the clocks and game hook the emitter reads.
class ParticleEmitterTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // Other tests read settings files into the shared settings.
        model_settings().particle = ParticleSettings();
        // Both random sources start from a fixed state, because several tests bound how often a
        // random choice comes up and would otherwise vary with the order of the tests.
        random_reset_unseeded();
        random_int15_seed(1);
    }

    // The record's header is read from the file; the owner stands at the origin.
    Particle& load(const EffectFile& file) {
        // The order matters: the file has to be added before the content is built, and the
        // record's header read before the particle is made from it.
        add(".effect", "fx", effect_file_bytes(file));
        EXPECT_TRUE(build());
        X4ParticleData& record = *particles.find_or_create("fx");
        EXPECT_TRUE(record.load_header());
        owner = std::make_unique<Particle>(record, nullptr, "fx");
        place(placed_at(0.0f, 0.0f, 0.0f));
        return *owner;
    }

    // The emitter's owner keeps its world matrix and the inverse side by side; moving it through
    // this helper keeps the two in step, which setting `world` alone would not.
    void place(const Matrix4x3& world) {
        owner->world = world;
        matrix4x3_inverse(world, owner->inverse);
    }

    ParticleDataBlock& block() { return *owner->block(); }
    ParticleLayer& layer() { return block().layers[0]; }

    // The smoke loaded and its emitter set up; every point lives the given seconds.
    ParticleEmitter& ready(float lifetime = 1.0f) {
        load(smoke_effect());
        // The minimum and maximum life curves get the same value at each sample, so neither the
        // point in the cycle nor the random blend between them changes a point's life.
        for (double& v : layer().life_min.points) v = lifetime;
        for (double& v : layer().life_max.points) v = lifetime;
        emitter.init(*owner, 0, CurrentTime(0.0));
        return emitter;
    }

    // `seconds` is the length of this step, not a time of day. `detailed` false stands for an
    // emitter that is out of view.
    void frame(double seconds, bool detailed = true) {
        emitter.update(block(), CurrentTime(seconds), detailed);
    }

    // Members are built from top to bottom and destroyed in reverse, and that order is relied on.
    // The settings are saved first and restored last; each installed instance follows the object
    // it points to; the emitter goes before its owner, and the owner before the data manager whose
    // record it uses.
    ScopedParticleSettings settings_kept;
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    TestServices services;
    ScopedInstance<ParticleServices> services_installed{&services};
    RenderObjectRegistry registry;
    ParticleDataManager particles{registry};
    ScopedInstance<ParticleDataReader> reader{&particle_data_reader()};
    std::unique_ptr<Particle> owner;
    ParticleEmitter emitter;
};

TEST(ParticleCurve, SamplingHoldsItsParameterToTheCurve) {
    struct Case {
        double t;
        int32_t index;
        int32_t next;
        double fraction;
        float value;  // on a ramp whose sample k is k
    };
    // The curve has 100 samples and so 99 gaps: t = 0.5 falls at 49.5, halfway between samples 49
    // and 50. At the end `next` cannot go past 99, so both indices name the last sample. Values
    // outside 0 to 1 are held to the nearer end, and NaN counts as 0.
    const Case cases[] = {
        {0.0, 0, 1, 0.0, 0.0f},
        {0.5, 49, 50, 0.5, 49.5f},
        {1.0, 99, 99, 1.0, 99.0f},
        {-0.25, 0, 1, 0.0, 0.0f},
        {7.0, 99, 99, 1.0, 99.0f},
        {std::numeric_limits<double>::quiet_NaN(), 0, 1, 0.0, 0.0f},
        {-std::numeric_limits<double>::infinity(), 0, 1, 0.0, 0.0f},
    };
    ParticleCurve ramp;
    for (int32_t k = 0; k < ParticleCurve::kPoints; ++k) ramp.points[k] = k;
    for (const Case& c : cases) {
        const CurveSample at = curve_sample_at(c.t);
        EXPECT_EQ(at.index, c.index) << c.t;
        EXPECT_EQ(at.next, c.next) << c.t;
        EXPECT_DOUBLE_EQ(at.fraction, c.fraction) << c.t;
        EXPECT_FLOAT_EQ(sample_curve(ramp, at), c.value) << c.t;
    }
}

// Each index is held to the curve separately: -40 becomes 0 and 1000000 becomes 99, so halfway
// between the ramp's ends is 49.5.
TEST(ParticleCurve, APairFromADamagedSaveReadsInsideTheCurve) {
    ParticleCurve ramp;
    for (int32_t k = 0; k < ParticleCurve::kPoints; ++k) ramp.points[k] = k;
    CurveSample wild;
    wild.index = -40;
    wild.next = 1000000;
    wild.fraction = 0.5;
    EXPECT_FLOAT_EQ(sample_curve(ramp, wild), 49.5f);
}

TEST_F(ParticleEmitterTest, AHalfStepOfEmissionOverFourSecondsSpawnsTwoPointsThatLiveOutTheirLives) {
    ready(1.0f);
    int32_t most = 0;
    double first_seen = -1.0;
    // 600 frames of 0.01 s make six seconds: the points appear two seconds into the four-second
    // cycle, live one second, and the cycle, which does not loop, ends at four.
    for (int32_t k = 1; k <= 600; ++k) {
        frame(0.01);
        most = std::max(most, emitter.points.count());
        if (first_seen < 0.0 && !emitter.points.empty()) first_seen = k * 0.01;
    }
    EXPECT_EQ(most, 2);
    // The samples of a four-second curve lie 4/99, about 0.04 s, apart, so the moment of the step
    // is known no more closely than that.
    EXPECT_NEAR(first_seen, 2.0, 0.05);  // the step lies at mid-cycle
    EXPECT_EQ(emitter.cycle.active, 0);
    EXPECT_TRUE(emitter.points.empty());
    EXPECT_EQ(emitter.live, 0);
    // The mark on the owner outlasts the points: it says that something has been spawned, not that
    // something is alive.
    EXPECT_TRUE(owner->flags & Particle::kSpawned);
}

// Removal comes one step after the age reaches 1, so a point is still there for the step in which
// it completes its life. The steps are a power of two, hence 64 of them add up to exactly 1. They
// cover half a second, well before the layer's own emission at two seconds, so the point spawned
// by hand stays alone.
TEST_F(ParticleEmitterTest, APointWhoseAgeReachesOneStaysThatStepAndGoesOnTheNext) {
    ready(0.5f);
    ASSERT_TRUE(emitter.spawn(layer(), 1));
    // Steps of 1/128 s age a half-second point by exactly 1/64.
    const CurrentTime step(1.0 / 128.0);
    for (int32_t k = 1; k <= 64; ++k) {
        emitter.advance(layer(), step, true, true);
        ASSERT_EQ(emitter.points.count(), 1) << k;
    }
    EXPECT_EQ(emitter.points[0].age, 1.0f);
    emitter.advance(layer(), step, true, true);
    EXPECT_TRUE(emitter.points.empty());
    EXPECT_EQ(emitter.live, 0);
}

// An effect of kind 0 holds a single point that is there from `init` on. Repeated resets must
// replace it and not add to it, and half-second updates must not let it die.
TEST_F(ParticleEmitterTest, ASingleBillboardHasOnePointAfterEveryResetSizedByTheScale) {
    EffectFile file = smoke_effect();
    file.kind = 0;
    file.layers[0].set_f32(28272, 0.5f);  // scale factor
    file.layers[0].colour = {{0.25f, 0.5f, 0.75f, 1.0f}};
    load(file);
    place(placed_at(1.0f, 2.0f, 3.0f));
    emitter.init(*owner, 0, CurrentTime(0.0));
    ASSERT_EQ(emitter.points.count(), 1);

    // The scale factor 0.5 turns the scale (2, 3) into a scaled size of (1, 1.5), and the point's
    // size multiplies the two: 2 x 1 = 2 and 3 x 1.5 = 4.5. The scale thus counts twice.
    ASSERT_TRUE(emitter.set_scale(Vector3{2.0f, 3.0f, 1.0f}));
    for (int32_t k = 0; k < 3; ++k) {
        emitter.reset(CurrentTime(0.0));
        ASSERT_EQ(emitter.points.count(), 1);
        const ParticlePoint& p = emitter.points[0];
        EXPECT_FLOAT_EQ(p.width, 2.0f * 1.0f);   // scale.x x scaled.x
        EXPECT_FLOAT_EQ(p.height, 3.0f * 1.5f);  // scale.y x scaled.y
        EXPECT_EQ(p.world_position_copy.x, 1.0f);
        EXPECT_EQ(p.world_position_copy.z, 3.0f);
        EXPECT_EQ(p.color[2], 0.75f);
        frame(0.5);
    }
    EXPECT_EQ(emitter.points.count(), 1);
}

// The owner at z = 4 is seen from z = -6, so the line from the camera through the owner runs along
// +z, and the offset of 2 puts the point at 4 + 2 = 6.
TEST_F(ParticleEmitterTest, ASingleBillboardMovesTowardsTheViewAndNeedsACamera) {
    EffectFile file = smoke_effect();
    file.kind = 0;
    file.layers[0].set_f32(28368, 2.0f);  // view offset
    load(file);
    place(placed_at(0.0f, 0.0f, 4.0f));
    services.camera = Vector3{0.0f, 0.0f, -6.0f};
    emitter.init(*owner, 0, CurrentTime(0.0));
    ASSERT_EQ(emitter.points.count(), 1);
    EXPECT_FLOAT_EQ(emitter.points[0].world_position.z, 6.0f);
    EXPECT_FLOAT_EQ(emitter.points[0].world_position_copy.z, 6.0f);

    // The offset needs a camera direction, so a detailed update without a camera reports false;
    // one out of view still succeeds.
    services.has_camera = false;
    EXPECT_FALSE(emitter.update(block(), CurrentTime(0.01), true));
    EXPECT_TRUE(emitter.update(block(), CurrentTime(0.01), false));
}

// With no points to measure, the box falls back to the owner's current position. Its half size of
// 0.05 is smaller than the 0.5 given to a thin box that does hold points.
TEST_F(ParticleEmitterTest, AnEmptyEmitterBoxHasTheSmallestHalfSizeAroundTheOwner) {
    ready();
    place(placed_at(3.0f, -1.0f, 2.0f));
    emitter.update_bounds();
    EXPECT_FLOAT_EQ(emitter.box.half_sizes.x, 0.05f);
    EXPECT_FLOAT_EQ(emitter.box.half_sizes.y, 0.05f);
    EXPECT_FLOAT_EQ(emitter.box.half_sizes.z, 0.05f);
    EXPECT_EQ(emitter.box.pose.position.x, 3.0f);
    EXPECT_EQ(emitter.box.pose.position.y, -1.0f);
    EXPECT_EQ(emitter.box.pose.position.z, 2.0f);
}

TEST_F(ParticleEmitterTest, BoundsCoverThePointsAndOnlyGrowthAsksForAPvsRefresh) {
    ready();
    struct Case {
        const char* what;
        std::vector<Vector3> centres;
        std::vector<float> sizes;  // width = height
        Vector3 centre;
        Vector3 half;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A point reaches width + height from its centre. For the two points the reach is 0.5 and 1,
    // so x runs from -0.5 to 5: half 2.75, centre 2.25. For the small point the half 0.1 is
    // widened to 0.5 from the corner at 0.9, which puts the centre at 1.4. In the last row NaN and
    // 60 + 60 each give a reach of 0.05, so x runs from -0.05 to 10.05.
    const Case cases[] = {
        {"two points", {{0, 0, 0}, {4, 2, 0}}, {0.25f, 0.5f}, {2.25f, 1.25f, 0.0f}, {2.75f, 1.75f, 1.0f}},
        // The box starts at the smallest corner, so a widened half moves the centre.
        {"a half below 0.2 becomes 0.5", {{1, 1, 1}}, {0.05f}, {1.4f, 1.4f, 1.4f}, {0.5f, 0.5f, 0.5f}},
        {"an unusable size counts as 0.05",
         {{0, 0, 0}, {10, 0, 0}},
         {nan, 60.0f},
         {5.0f, 0.45f, 0.45f},
         {5.05f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        emitter.points.free();
        for (size_t i = 0; i < c.centres.size(); ++i) {
            ParticlePoint p{};
            // The bounds are made from this copy of the world position, so the other positions can
            // stay zero.
            p.world_position_copy = c.centres[i];
            p.width = p.height = c.sizes[i];
            emitter.points.append(p);
        }
        emitter.update_bounds();
        EXPECT_NEAR(emitter.box.pose.position.x, c.centre.x, kNear) << c.what;
        EXPECT_NEAR(emitter.box.pose.position.y, c.centre.y, kNear) << c.what;
        EXPECT_NEAR(emitter.box.pose.position.z, c.centre.z, kNear) << c.what;
        EXPECT_NEAR(emitter.box.half_sizes.x, c.half.x, kNear) << c.what;
        EXPECT_NEAR(emitter.box.half_sizes.y, c.half.y, kNear) << c.what;
        EXPECT_NEAR(emitter.box.half_sizes.z, c.half.z, kNear) << c.what;
    }

    // The extents keep the largest box; a box inside them asks for nothing.
    EXPECT_NEAR(emitter.extents.x, 5.05f, kNear);
    // Each axis keeps its own largest half: x comes from the third box (5.05) and y from the first
    // (1.75).
    EXPECT_NEAR(emitter.extents.y, 1.75f, kNear);
    // The earlier boxes grew and may have left the request set; it is cleared so that the next
    // update alone decides it.
    owner->flags = 0;
    emitter.update_bounds();
    EXPECT_FALSE(owner->flags & Particle::kPvsRefresh);
    // The points now span z from 0 to 30, a half of about 15 against a largest so far of 1, so the
    // box has outgrown its extents.
    emitter.points[0].world_position_copy.z = 30.0f;
    emitter.update_bounds();
    EXPECT_TRUE(owner->flags & Particle::kPvsRefresh);
}

// A layer that may not replace points keeps the unmade ones as a debt: 0.25 + 2 = 2.25. The call
// still returns true although it made no point.
TEST_F(ParticleEmitterTest, AtTheLimitWithoutReplacementTheOwedPointsWaitInTheAccumulator) {
    ready();
    layer().max_points = 3;
    layer().replace_method = 0;
    ASSERT_TRUE(emitter.spawn(layer(), 3));
    ASSERT_EQ(emitter.live, 3);

    emitter.cycle.accumulator = 0.25;
    EXPECT_TRUE(emitter.spawn(layer(), 2));
    EXPECT_EQ(emitter.points.count(), 3);
    EXPECT_DOUBLE_EQ(emitter.cycle.accumulator, 2.25);

    // 999.5 + 3 would be 1002.5; the debt is held at 1000, so a full layer cannot save up an
    // endless burst.
    emitter.cycle.accumulator = 999.5;
    emitter.spawn(layer(), 3);
    EXPECT_DOUBLE_EQ(emitter.cycle.accumulator, 1000.0);

    // A freed slot takes one point; the rest stay owed.
    emitter.remove_point(1);
    // Three points are wanted and one slot is free: one is made and 3 - 1 = 2 stay owed.
    emitter.cycle.accumulator = 0.0;
    emitter.spawn(layer(), 3);
    EXPECT_EQ(emitter.points.count(), 3);
    EXPECT_EQ(emitter.live, 3);
    EXPECT_DOUBLE_EQ(emitter.cycle.accumulator, 2.0);
}

TEST_F(ParticleEmitterTest, OwedPointsAppearAsSlotsFreeAndTheAccumulatorStaysBounded) {
    ready(0.3f);
    layer().max_points = 2;
    layer().cycle_loop = 1;
    // A steep cumulative emission: 50 points a cycle.
    for (int32_t k = 0; k < ParticleCurve::kPoints; ++k)
        layer().emission_a.points[k] = layer().emission_b.points[k] = k / 99.0 * 50.0;
    int32_t refills = 0;
    int32_t previous = 0;
    for (int32_t k = 0; k < 1000; ++k) {
        frame(0.01);
        ASSERT_LE(emitter.points.count(), 2);
        ASSERT_LE(emitter.cycle.accumulator, 1000.0);
        // Counts a rise only when a point was already there, so the first fill and a start from
        // empty are left out.
        if (emitter.points.count() > previous && previous > 0) ++refills;
        previous = emitter.points.count();
    }
    EXPECT_GT(refills, 2);
    EXPECT_GT(emitter.cycle.accumulator, 1.0);
}

TEST_F(ParticleEmitterTest, ReplaceMethodsFreeSlotsByTheirRule) {
    struct Case {
        int32_t method;
        int32_t count_after;
        int32_t oldest_kept;  // -1: either
        const char* logged;
    };
    // Method 0 refuses the new point, so the oldest stays; method 1 gives up the oldest; method 2
    // gives up one that the test does not predict. An unknown method logs a message and frees
    // nothing, yet the new point is still added, which takes the count to 4, past the limit of 3.
    const Case cases[] = {
        {0, 3, 1, nullptr},
        {1, 3, 0, nullptr},
        {2, 3, -1, nullptr},
        {7, 4, 1, "Invalid replace method in particle layer puff"},
    };
    ready(10.0f);
    for (const Case& c : cases) {
        emitter.reset(CurrentTime(0.0));
        layer().max_points = 3;
        layer().replace_method = c.method;
        ASSERT_TRUE(emitter.spawn(layer(), 3));
        // The oldest is in the middle, so code that merely dropped the first or the last point
        // would not pass for method 1.
        const float ages[] = {0.25f, 0.75f, 0.5f};
        for (int32_t i = 0; i < 3; ++i) emitter.points[i].age = ages[i];
        emitter.spawn(layer(), 1);
        EXPECT_EQ(emitter.points.count(), c.count_after) << c.method;
        bool oldest_there = false;
        for (const ParticlePoint& p : emitter.points) oldest_there |= p.age == 0.75f;
        if (c.oldest_kept >= 0) {
            EXPECT_EQ(oldest_there, c.oldest_kept == 1) << c.method;
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST_F(ParticleEmitterTest, ALoopingLayerStartsEachCycleAtPhaseZeroWithANewDurationAndBlend) {
    ready();
    layer().cycle_loop = 1;
    layer().cycle_duration = 1.0f;
    layer().cycle_jitter = 0.5f;
    frame(0.01);
    double duration = emitter.cycle.duration;
    float blend = emitter.cycle.blend;
    int32_t cycles = 0;
    for (int32_t k = 0; k < 1000 && cycles < 3; ++k) {
        frame(0.01);
        // A new cycle is recognised by its newly drawn duration; while that is unchanged the old
        // cycle is still running.
        if (emitter.cycle.duration == duration) continue;
        // A new cycle began within this frame, at phase 0: what is left of
        // the old one does not carry over.
        EXPECT_GT(emitter.cycle.phase, 0.0);
        // At most this one frame has been added since the start at 0. A duration of 0.5 s, for
        // example, allows a phase of up to 0.02.
        EXPECT_LE(emitter.cycle.phase, 0.01 / emitter.cycle.duration + 1e-9);
        EXPECT_NE(emitter.cycle.blend, blend);
        // The duration is drawn as 1 plus or minus the jitter of 0.5.
        EXPECT_GE(emitter.cycle.duration, 0.5);
        EXPECT_LE(emitter.cycle.duration, 1.5);
        EXPECT_EQ(emitter.cycle.active, 1);
        duration = emitter.cycle.duration;
        blend = emitter.cycle.blend;
        ++cycles;
    }
    EXPECT_EQ(cycles, 3);
}

TEST_F(ParticleEmitterTest, ACycleOfNoLengthTakesAHundredthOfASecond) {
    struct Case {
        float duration;
        float jitter;
    };
    // Zero, negative and NaN durations become 0.01 s. In the third row the draw runs from 0.25 - 3
    // to 0.25 + 3: a result above 0 may stand, up to 3.25, and one below becomes 0.01.
    const Case cases[] = {{0.0f, 0.0f}, {-2.0f, 0.0f}, {0.25f, 3.0f}, {std::nanf(""), 0.0f}};
    ready();
    for (const Case& c : cases) {
        layer().cycle_duration = c.duration;
        layer().cycle_jitter = c.jitter;
        // Repeated because the jitter is random: over twenty draws the third row can meet both the
        // usable and the unusable side.
        for (int32_t round = 0; round < 20; ++round) {
            emitter.reset(CurrentTime(0.0));
            frame(0.01);
            const double d = emitter.cycle.duration;
            EXPECT_TRUE(d == 0.01 || (d > 0.0 && d <= 3.25)) << c.duration << " " << d;
            EXPECT_TRUE(std::isfinite(emitter.cycle.rate));
            EXPECT_GE(emitter.cycle.phase, 0.0);
            EXPECT_LE(emitter.cycle.phase, 1.0);
        }
    }
    layer().cycle_duration = 0.0f;
    layer().cycle_jitter = 0.0f;
    emitter.start_cycle(layer());
    EXPECT_DOUBLE_EQ(emitter.cycle.duration, 0.01);
    // The rate is the inverse of the duration, 1 / 0.01, so a duration left at 0 would make it
    // infinite.
    EXPECT_DOUBLE_EQ(emitter.cycle.rate, 100.0);
}

TEST_F(ParticleEmitterTest, FramesByTimeWrapIntoTheFrameCountAtAnyRate) {
    struct Case {
        float start;
        float direction;
        float rate;
        double seconds;
        float expected;  // negative: anywhere in [0, 4)
    };
    // The position is start + direction x rate x seconds, wrapped into 4 frames: 1 + 2.5 = 3.5; 1
    // - 2.5 = -1.5, which wraps to 2.5; 3 + 10 = 13, which wraps to 1. The last two rows use huge
    // rates, and 3e38 x 7 is beyond what a float can hold; there the test asks just for a frame
    // within range.
    const Case cases[] = {
        {1.0f, 1.0f, 5.0f, 0.5, 3.5f},   {1.0f, -1.0f, 5.0f, 0.5, 2.5f},   {3.0f, 1.0f, 10.0f, 1.0, 1.0f},
        {0.0f, 1.0f, 1e30f, 1.0, -1.0f}, {2.0f, -1.0f, 3e38f, 7.0, -1.0f},
    };
    ready();
    layer().frame_mode = 1;
    layer().frame_count = 4;
    layer().frame_height = 0.25f;
    for (const Case& c : cases) {
        emitter.points.free();
        ParticlePoint p{};
        p.age_rate = 0.01f;
        p.start_frame = c.start;
        p.frame_direction = c.direction;
        p.frame_rate = c.rate;
        // The update below adds its own 0.25 s, which brings the point to the seconds of the row.
        p.seconds_alive = c.seconds - 0.25;
        emitter.points.append(p);
        emitter.update_points(layer(), 0.25, true);
        const ParticlePoint& q = emitter.points[0];
        if (c.expected >= 0.0f) {
            EXPECT_FLOAT_EQ(q.frame_position, c.expected) << c.rate;
        }
        EXPECT_GE(q.frame_position, 0.0f) << c.rate;
        EXPECT_LT(q.frame_position, 4.0f) << c.rate;
        // The texture row moves in whole frames: position 3.5 shows frame 3, at 3 x 0.25 = 0.75.
        EXPECT_EQ(q.v_offset, std::floor(q.frame_position) * 0.25f) << c.rate;
    }
}

// Within modes 0 to 2, 3 to 5 and 6 to 8 the loss doubles from one mode to the next: 0.1, 0.2,
// 0.4, then 0.2, 0.4, 0.8, then 0.4, 0.8, 1.6. In modes 3 to 5 the same amount is subtracted from
// both components whatever their sign, so -2 goes to -2.2 while 2 goes to 1.8. Mode 9 changes
// nothing.
TEST_F(ParticleEmitterTest, DragModesSlowEachComponentByTheirPowers) {
    struct Case {
        int32_t mode;
        float x;  // from 2
        float y;  // from -2
    };
    // c = 0.5 x 0.1, s = 2.
    const Case cases[] = {
        {0, 1.9f, -1.9f}, {1, 1.8f, -1.8f}, {2, 1.6f, -1.6f}, {3, 1.8f, -2.2f}, {4, 1.6f, -2.4f},
        {5, 1.2f, -2.8f}, {6, 1.6f, -1.6f}, {7, 1.2f, -1.2f}, {8, 0.4f, -0.4f}, {9, 2.0f, -2.0f},
    };
    ready();
    layer().drag = 0.5f;
    for (const Case& c : cases) {
        for (bool full : {true, false}) {
            layer().drag_mode = c.mode;
            emitter.points.free();
            ParticlePoint p{};
            p.age_rate = 0.01f;
            p.size_factor = 2.0f;  // the size curve is 1
            p.velocity = Vector3{2.0f, -2.0f, 0.0f};
            emitter.points.append(p);
            emitter.update_points(layer(), 0.1, full);
            const ParticlePoint& q = emitter.points[0];
            EXPECT_NEAR(q.velocity.x, c.x, kNear) << c.mode << (full ? " full" : " reduced");
            EXPECT_NEAR(q.velocity.y, c.y, kNear) << c.mode << (full ? " full" : " reduced");
            // The point moves by its velocity after the drag, so drag is applied before the move;
            // with mode 0 that is 1.9 x 0.1 = 0.19.
            EXPECT_NEAR(q.position.x, c.x * 0.1f, kNear) << c.mode;
            // The full update multiplies the size curve, 1, by the point's size factor, 2; the
            // reduced one gives 1.
            EXPECT_FLOAT_EQ(q.width, full ? 2.0f : 1.0f) << c.mode;
        }
    }
}

TEST_F(ParticleEmitterTest, TheKillBoxKeepsOnlyPointsStrictlyInsideItsScaledCorners) {
    struct Case {
        int32_t mode;
        Vector3 position;
        bool kept;
    };
    const Case cases[] = {
        {1, {0.0f, 0.0f, 0.0f}, true},   {1, {1.5f, 0.0f, 0.0f}, true},   // x is scaled by 2
        {1, {2.0f, 0.0f, 0.0f}, false},  {1, {0.0f, 1.0f, 0.0f}, false},  // on a face
        {1, {0.0f, 0.0f, -1.5f}, false}, {0, {9.0f, 9.0f, 9.0f}, true},
    };
    ready();
    // The scale widens the box and not the point: with corners at -2 and 2 along x, a point at 1.5
    // is kept though the layer's own box ends at 1. The other axes keep their corners at 1.
    ASSERT_TRUE(emitter.set_scale(Vector3{2.0f, 1.0f, 1.0f}));
    layer().kill_box_min = Vector3{-1.0f, -1.0f, -1.0f};
    layer().kill_box_max = Vector3{1.0f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        layer().kill_box_mode = c.mode;
        emitter.points.free();
        ParticlePoint p{};
        p.position = c.position;
        emitter.points.append(p);
        emitter.apply_kill_box(layer());
        EXPECT_EQ(emitter.points.count(), c.kept ? 1 : 0) << c.mode << " " << c.position.x;
    }
}

TEST_F(ParticleEmitterTest, WorldSpacePointsStayWhereTheyWereBornAndFallDownTheWorld) {
    ready(10.0f);
    // A box of no size fixes the birth place at (1, 0, 0). Scaled by 2 it is (2, 0, 0), the
    // quarter turn makes that (0, 2, 0), and the owner at x = 5 brings it to (5, 2, 0).
    layer().box_min = layer().box_max = Vector3{1.0f, 0.0f, 0.0f};
    layer().force_strength = 1.0f;
    for (uint8_t world_space : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(world_space));
        layer().world_space = world_space;
        place(turned_about_z(5.0f, 0.0f, 0.0f));
        emitter.reset(CurrentTime(0.0));
        ASSERT_TRUE(emitter.set_scale(Vector3{2.0f, 2.0f, 2.0f}));
        ASSERT_TRUE(emitter.spawn(layer(), 1));
        // The force has already acted during this step, hence the wider tolerance in the checks
        // that follow.
        emitter.advance(layer(), CurrentTime(0.01), true, true);
        // Emitter x is world y under the quarter turn, scaled by 2.
        EXPECT_NEAR(emitter.points[0].world_position.x, 5.0f, 1e-3f);
        EXPECT_NEAR(emitter.points[0].world_position.y, 2.0f, 1e-3f);

        place(turned_about_z(20.0f, 0.0f, 0.0f));
        emitter.advance(layer(), CurrentTime(0.01), true, true);
        const ParticlePoint& p = emitter.points[0];
        if (world_space) {
            // Left where it was born; the force pulls world -y.
            EXPECT_NEAR(p.world_position.x, 5.0f, kNear);
            EXPECT_LT(p.world_position.y, 2.0f);
        } else {
            // Carried along; the force pulls emitter -y, which is world +x under the turn.
            EXPECT_GT(p.world_position.x, 20.0f);
            EXPECT_NEAR(p.world_position.y, 2.0f, kNear);
        }
    }
}

TEST_F(ParticleEmitterTest, UpdatesMoveAgeAndPlaceOnlyWhenTheyMay) {
    struct Case {
        const char* what;
        bool hard_paused;
        bool enabled;
        bool detailed;
        bool ages;
        bool follows;
    };
    // An emitter out of view skips the ageing but still carries its points along, so they are in
    // place when it is seen again. A hard pause or a cleared `kEnabled` stops both. `update`
    // reports true in the four rows: doing nothing is not a failure.
    const Case cases[] = {
        {"in view", false, true, true, true, true},
        {"out of view", false, true, false, false, true},
        {"hard paused", true, true, true, false, false},
        {"disabled", false, false, true, false, false},
    };
    ready(10.0f);
    for (const Case& c : cases) {
        place(placed_at(0.0f, 0.0f, 0.0f));
        emitter.reset(CurrentTime(0.0));
        ASSERT_TRUE(emitter.spawn(layer(), 1));
        if (!c.enabled) emitter.flags &= ~ParticleEmitter::kEnabled;
        services.paused = c.hard_paused;
        // The owner moves after the point is born, so the point's x tells whether it was placed
        // again: 3 if it followed, 0 if not.
        place(placed_at(3.0f, 0.0f, 0.0f));
        EXPECT_TRUE(emitter.update(block(), CurrentTime(0.1), c.detailed)) << c.what;
        ASSERT_EQ(emitter.points.count(), 1) << c.what;
        EXPECT_EQ(emitter.points[0].age > 0.0f, c.ages) << c.what;
        EXPECT_EQ(emitter.points[0].world_position.x, c.follows ? 3.0f : 0.0f) << c.what;
    }
    services.paused = false;
}

// Out of view a point following its emitter once grew by its emitter's scale
// and faded by the layer's colour every frame, and came back into view huge.
TEST_F(ParticleEmitterTest, PointsOutOfViewFollowTheirEmitterWithoutGrowingOrFading) {
    ready(10.0f);
    // No cycle, no emission: the point added by hand stays the only one, and index 0 keeps naming
    // it.
    emitter.cycle.active = 0;
    emitter.flags |= ParticleEmitter::kLocalSpace;
    layer().colour[0] = layer().colour[1] = layer().colour[2] = 1.0f;
    layer().colour[3] = 0.5f;
    emitter.points.free();
    ParticlePoint point{};
    point.age_rate = 0.01f;
    point.size_factor = 2.0f;  // the size curve is 1
    point.mean_emitter_scale = 2.0f;
    emitter.points.append(point);
    frame(0.01);
    // A copy and not a reference, since the later frames change the stored point.
    const ParticlePoint seen = emitter.points[0];
    ASSERT_GT(seen.width, 0.0f);

    place(placed_at(0.0f, 5.0f, 0.0f));
    // Enough frames for a repeated factor to show: doubling a width 210 times would run past the
    // range of a float, and halving the alpha as often would leave practically nothing.
    for (int i = 0; i < 210; ++i) frame(0.01, false);

    const ParticlePoint& kept = emitter.points[0];
    EXPECT_FLOAT_EQ(kept.width, seen.width);
    EXPECT_FLOAT_EQ(kept.height, seen.height);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(kept.color[c], seen.color[c]) << c;
    // The point has no velocity of its own, so the owner's move of 5 is the whole difference.
    EXPECT_FLOAT_EQ(kept.world_position.y - seen.world_position.y, 5.0f);
}

// In view but with no point seen, the points move on without their colours
// and turns being made again: each keeps those of its last seen frame, and
// the layer's tint is not laid on them again at each unseen frame.
TEST_F(ParticleEmitterTest, UnseenPointsKeepTheColourAndTurnOfTheirLastSeenFrame) {
    ready(10.0f);
    emitter.cycle.active = 0;
    emitter.flags |= ParticleEmitter::kLocalSpace | ParticleEmitter::kVisible;
    layer().colour[0] = layer().colour[1] = layer().colour[2] = 0.8f;
    layer().colour[3] = 0.5f;
    emitter.points.free();
    ParticlePoint point{};
    point.age_rate = 0.01f;
    point.size_factor = 2.0f;
    point.mean_emitter_scale = 1.0f;
    emitter.points.append(point);
    // One frame with `kVisible` set works out the colour and turn that the unseen frames must
    // keep.
    frame(0.01);
    const ParticlePoint seen = emitter.points[0];
    ASSERT_GT(seen.color[3], 0.0f);

    emitter.flags &= ~ParticleEmitter::kVisible;
    for (int i = 0; i < 20; ++i) frame(0.01);
    const ParticlePoint& unseen = emitter.points[0];
    // Shows that the point was really updated in the meantime; a point left untouched would keep
    // its colour as well.
    EXPECT_GT(unseen.age, seen.age);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(unseen.color[c], seen.color[c]) << c;
    // The length of the turn vector, which must still be 1 and neither zeroed nor scaled by the
    // unseen frames.
    const float turn =
        std::sqrt(unseen.rotation.x * unseen.rotation.x + unseen.rotation.y * unseen.rotation.y +
                  unseen.rotation.z * unseen.rotation.z);
    EXPECT_FLOAT_EQ(turn, 1.0f);
}

TEST_F(ParticleEmitterTest, StepsFollowTheGameClockWhenTheOtherClocksRunLonger) {
    ready(1.0f);
    ASSERT_TRUE(emitter.spawn(layer(), 1));
    CurrentTime slowed(0.01);
    // The remaining clock keeps 0.01. With a life of one second the age must then be 0.01, and the
    // phase of the four-second cycle 0.0025; a step taken from either of the longer clocks would
    // give an age of 0.5.
    slowed.world.delta = slowed.real.delta = 0.5;  // a game slowed fifty times
    emitter.update(block(), slowed, true);
    EXPECT_NEAR(emitter.points[0].age, 0.01f, 1e-6f);
    EXPECT_NEAR(emitter.cycle.phase, 0.01 / 4.0, 1e-9);
}

TEST_F(ParticleEmitterTest, APausedOwnerEmitsNothingButItsPointsAge) {
    ready(10.0f);
    owner->flags |= Particle::kPaused;
    ASSERT_TRUE(emitter.spawn(layer(), 1));
    // Three seconds go past the layer's emission at two, so an owner that still emitted would show
    // more than one point. The phase stays at 0, while the point reaches 3 / 10 = 0.3 of its life.
    for (int32_t k = 0; k < 300; ++k) frame(0.01);
    EXPECT_EQ(emitter.points.count(), 1);
    EXPECT_NEAR(emitter.points[0].age, 0.3f, 1e-3f);
    EXPECT_DOUBLE_EQ(emitter.cycle.phase, 0.0);
}

TEST_F(ParticleEmitterTest, EmissionPointsOfTheOwnerMultiplyTheCountAndPlaceThePoints) {
    ready(10.0f);
    owner->emission_points.append(Vector3{1.0f, 0.0f, 0.0f});
    owner->emission_points.append(Vector3{0.0f, 2.0f, 0.0f});
    owner->point_density = 1.5f;
    place(turned_about_z(5.0f, 0.0f, 0.0f));
    ASSERT_TRUE(emitter.spawn(layer(), 1));
    ASSERT_EQ(emitter.points.count(), 3);  // 1 x 2 points x 1.5
    // The emission points are offsets along the world axes: (1, 0, 0) lands at x = 6, although the
    // quarter turn would have taken it to y = 1.
    emitter.advance(layer(), CurrentTime(0.01), true, true);
    // The list wraps; each point lands at the owner plus its emission point.
    const Vector3 expected[] = {{6.0f, 0.0f, 0.0f}, {5.0f, 2.0f, 0.0f}, {6.0f, 0.0f, 0.0f}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(emitter.points[i].world_position.x, expected[i].x, kNear) << i;
        EXPECT_NEAR(emitter.points[i].world_position.y, expected[i].y, kNear) << i;
    }
    // The limit grows with the points too: 100 x 3.
    EXPECT_TRUE(emitter.spawn(layer(), 120));
    // 120 requested points become 120 x 3 = 360, which with the 3 already there is far over the
    // limit, so the count stops at 300.
    EXPECT_EQ(emitter.points.count(), 300);
}

TEST_F(ParticleEmitterTest, TheSettingsCapThePointsOfALayer) {
    ScopedParticleSettings restore;
    model_settings().particle.max_particle_layer_points_count = 4;
    ready(10.0f);
    // With a method that replaces points, the surplus takes over slots that are in use, and both
    // the count and `live` stay at the cap.
    layer().replace_method = 2;
    EXPECT_TRUE(emitter.spawn(layer(), 10));
    EXPECT_EQ(emitter.points.count(), 4);
    EXPECT_TRUE(emitter.spawn(layer(), 2));
    EXPECT_EQ(emitter.points.count(), 4);
    EXPECT_EQ(emitter.live, 4);
}

// A point's age runs from 0 to 1 over its life, so a life of zero gives no usable rate, and
// `spawn` returns false. That differs from a full layer, where it makes nothing and still returns
// true.
TEST_F(ParticleEmitterTest, ALifetimeOfZeroEndsTheSpawnWithoutAPoint) {
    ready(0.0f);
    EXPECT_FALSE(emitter.spawn(layer(), 3));
    EXPECT_TRUE(emitter.points.empty());
    EXPECT_EQ(emitter.live, 0);
}

TEST_F(ParticleEmitterTest, SphereEmissionLandsWithinTheOuterRadius) {
    ready(10.0f);
    layer().emit_shape = 1;
    layer().sphere_inner_radius = 1.0f;
    layer().sphere_outer_radius = 2.0f;
    layer().emit_offset = Vector3{0.0f, 10.0f, 0.0f};
    ASSERT_TRUE(emitter.spawn(layer(), 200));
    int32_t inside = 0;
    int32_t shell = 0;
    for (const ParticlePoint& p : emitter.points) {
        // The shape's offset of 10 is taken off again, so that the distance is measured from the
        // centre of the sphere.
        const Vector3 d{p.position.x, p.position.y - 10.0f, p.position.z};
        const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_LE(r, 2.0f + kNear);
        (r < 1.0f - kNear ? inside : shell) += 1;
    }
    // The inner radius does not keep points out: a good share of them must lie within it, and a
    // good share between the two radii.
    EXPECT_GT(inside, 40);
    EXPECT_GT(shell, 40);
}

TEST_F(ParticleEmitterTest, SpawnedPointsPickVariantsFramesAndMirrorsWithinTheLayer) {
    ready(10.0f);
    ParticleLayer& l = layer();
    l.variant_count = 4;
    l.variant_width = 0.25f;
    l.frame_count = 3;
    l.frame_height = 0.125f;
    l.frame_mode = 1;
    l.random_start_frame = l.random_frame_direction = 1;
    l.random_mirror_u = l.random_mirror_v = 1;
    l.random_rotation_direction = 1;
    // The limits are given the wrong way round on purpose; the start angle must still fall between
    // 0.25 and 0.5.
    l.rotation_min = 0.5f;
    l.rotation_max = 0.25f;
    ASSERT_TRUE(emitter.spawn(l, 100));
    int32_t mirrored_u = 0;
    int32_t mirrored_v = 0;
    int32_t backwards = 0;
    for (const ParticlePoint& p : emitter.points) {
        // A mirrored variant starts at its right edge and runs back.
        const float left = p.u_size < 0.0f ? p.u_offset + p.u_size : p.u_offset;
        // For a mirrored variant 1 the offset is 0.5 and the size -0.25, which gives the left edge
        // 0.25 again.
        EXPECT_EQ(std::fabs(p.u_size), 0.25f);
        EXPECT_TRUE(left == 0.0f || left == 0.25f || left == 0.5f || left == 0.75f) << left;
        EXPECT_TRUE(p.start_frame == 0.0f || p.start_frame == 1.0f || p.start_frame == 2.0f) << p.start_frame;
        EXPECT_EQ(p.frame_position, p.start_frame);
        EXPECT_EQ(p.v_size, p.mirrored_v ? -0.125f : 0.125f);
        // A point mirrored in v starts at the far edge of its frame: for frame 2 that is (2 + 1) x
        // 0.125 = 0.375, with a size of -0.125.
        EXPECT_EQ(p.v_offset, (p.start_frame + (p.mirrored_v ? 1.0f : 0.0f)) * 0.125f);
        EXPECT_TRUE(p.frame_direction == 1.0f || p.frame_direction == -1.0f);
        EXPECT_TRUE(p.rotation_direction == 1.0f || p.rotation_direction == -1.0f);
        EXPECT_GE(p.start_angle, 0.25f);
        EXPECT_LE(p.start_angle, 0.5f);
        mirrored_u += p.u_size < 0.0f;
        mirrored_v += p.mirrored_v;
        backwards += p.frame_direction < 0.0f;
    }
    // Each coin comes up 49 times in 100.
    for (int32_t count : {mirrored_u, mirrored_v, backwards}) {
        // Wide bounds around the expected half, to catch a choice that hardly ever or nearly
        // always falls the same way.
        EXPECT_GT(count, 25);
        EXPECT_LT(count, 75);
    }
}

// The four-second cycle is run to its end before the first frame. Points born at two seconds are
// then two seconds old, and with a life of ten seconds their age is 0.2.
TEST_F(ParticleEmitterTest, PrewarmRunsACycleAhead) {
    ready(10.0f);
    emitter.prewarm(block());
    // Born at mid-cycle, two seconds before its end (give or take a step of 1/20 s).
    EXPECT_EQ(emitter.points.count(), 2);
    EXPECT_TRUE(emitter.cycle.phase > 0.99 || !emitter.cycle.active);
    for (const ParticlePoint& p : emitter.points) {
        EXPECT_NEAR(p.seconds_alive, 2.0, 0.1);
        EXPECT_NEAR(p.age, 0.2f, 0.01f);
    }
}

TEST_F(ParticleEmitterTest, PrewarmOfAVeryLongCycleRunsAMinute) {
    ready(10.0f);
    layer().cycle_duration = 1e9f;
    emitter.prewarm(block());
    // Running the whole cycle in steps of 1/20 s would take 2e10 steps. The run stops after 60 s,
    // which leaves the phase at 6e-8.
    EXPECT_NEAR(emitter.cycle.phase, 60.0 / 1e9, 1e-12);
}

// ---- saves

std::string saved(ParticleEmitter& emitter) {
    // The count that `save` returns has to match the bytes in the stream; the text it gives back
    // lets the tests compare, cut and patch a save as a string.
    MemoryStream stream;
    const int32_t written = emitter.save(stream);
    EXPECT_EQ(written, stream.size());
    return stream_text(stream);
}

int32_t load_bytes(ParticleEmitter& emitter, const std::string& bytes) {
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the stream at its end, so it is set back to the start before the load; a
    // negative result means the save was refused.
    stream.set_position(0);
    return emitter.load(stream);
}

// The point count follows blocks of 4, 4, 112 and 72 bytes, so it is at 192 and the first point at
// 196. A change to the saved layout before the points must be made here too.
constexpr int32_t kCountOffset = 4 + 4 + 112 + 72;

// Overwrites four bytes in place, in the machine's own byte order, so the length of the save and
// everything behind it stay as they were.
void put_i32(std::string& bytes, size_t offset, int32_t value) {
    bytes.replace(offset, 4, reinterpret_cast<const char*>(&value), 4);
}

TEST_F(ParticleEmitterTest, ASaveLoadedAndSavedAgainGivesTheSameBytes) {
    ready(10.0f);
    ASSERT_TRUE(emitter.set_scale(Vector3{1.5f, 2.0f, 0.5f}));
    // Two and a half seconds: past the emission at two, and short of the end of the points'
    // ten-second lives.
    for (int32_t k = 0; k < 250; ++k) frame(0.01);
    ASSERT_EQ(emitter.points.count(), 2);
    // A value the test can recognise, so a save that dropped or cleared the reserved numbers would
    // fail the comparison of bytes.
    emitter.reserved[1] = 0.125;
    emitter.update_bounds();
    const std::string first = saved(emitter);
    // 240 bytes surround the points: 196 up to and including the count and 44 behind them. Each
    // point takes 272.
    EXPECT_EQ(first.size(), 240u + 2u * 272u);

    ParticleEmitter copy;
    copy.init(*owner, 0, CurrentTime(0.0));
    // The copy starts with points of its own, which the load must replace and not add to.
    ASSERT_TRUE(copy.spawn(layer(), 5));
    EXPECT_EQ(load_bytes(copy, first), static_cast<int32_t>(first.size()));
    EXPECT_EQ(copy.points.count(), 2);
    EXPECT_EQ(saved(copy), first);
    // The extents are taken from the loaded box, so the largest size starts over from there.
    EXPECT_EQ(copy.extents.x, emitter.box.half_sizes.x);
    EXPECT_EQ(copy.extents.y, emitter.box.half_sizes.y);

    // The loaded emitter goes on as the saved one does.
    for (int32_t k = 0; k < 10; ++k) {
        frame(0.01);
        copy.update(block(), CurrentTime(0.01), true);
    }
    // Equal bytes after ten more steps show that nothing the emitter needs to go on was lost in
    // the save.
    EXPECT_EQ(saved(copy), saved(emitter));
}

TEST_F(ParticleEmitterTest, DamagedSavesAreRefusedWithAMessage) {
    ready(10.0f);
    for (int32_t k = 0; k < 250; ++k) frame(0.01);
    ASSERT_EQ(emitter.points.count(), 2);
    const std::string good = saved(emitter);
    struct Case {
        int32_t count;
        const char* logged;
    };
    // The bytes left are two points and the 44 behind them: 2 x 272 + 44 = 588, while three points
    // need 816. The largest count times 272 would not fit in 32 bits, so it also tries the size
    // check against overflow.
    const Case cases[] = {
        {-1, "Can't load particle emitter: negative point count [-1]"},
        {3, "Can't load particle emitter: [3] points don't fit in the [588] bytes left"},
        {0x7fffffff, "Can't load particle emitter: [2147483647] points don't fit in the [588] bytes left"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        put_i32(bytes, kCountOffset, c.count);
        ParticleEmitter target;
        target.init(*owner, 0, CurrentTime(0.0));
        EXPECT_LT(load_bytes(target, bytes), 0) << c.count;
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_TRUE(target.points.empty());
    }
    for (float age : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        std::string bytes = good;
        // The second point's age: a point that could never die.
        std::memcpy(&bytes[kCountOffset + 4 + 272 + offsetof(ParticlePoint, age)], &age, sizeof(age));
        ParticleEmitter target;
        target.init(*owner, 0, CurrentTime(0.0));
        EXPECT_LT(load_bytes(target, bytes), 0) << age;
        EXPECT_TRUE(log.contains("Can't load particle emitter: point [1] has no finite age"));
        // The first point is sound and comes before the damaged one, yet the refusal must leave
        // the emitter with no points at all.
        EXPECT_TRUE(target.points.empty());
    }
    // Tries cuts from an empty save up to just below the full 784 bytes. A stride of 7 does not
    // match the four-byte fields, so many of the cuts fall in the middle of one.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        ParticleEmitter target;
        target.init(*owner, 0, CurrentTime(0.0));
        EXPECT_LT(load_bytes(target, good.substr(0, cut)), 0) << cut;
    }
}

}  // namespace

}  // namespace particle_emitter_test
