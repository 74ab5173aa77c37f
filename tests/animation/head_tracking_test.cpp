/*
 * Checks how a character picks something to look at and for how long, and where the settings and
 * the parameters of each bone's tracker come from. The tracker tests write map records, read them
 * back and combine them with a fixed table of bone names. The head tracking tests drive a state
 * frame by frame: an update chooses the target from the doubles for world and services, then the
 * head's question is answered from that choice. The settings are one shared object, so tests that
 * change them depend on their being put back to the defaults.
 */
#include "core/animation/head_tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"
#include "support/amap_writer.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/resource_content.h"
#include "support/tracking_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// Bones go through the map writer and back through the engine's reader. The stream is rewound
// because writing leaves it at its end, and the check is an EXPECT because ASSERT needs a function
// that returns nothing.
DynamicArray<TrackerMapRecord> records_of(const std::vector<AmapBone>& bones) {
    MemoryStream stream;
    const std::string bytes = amap_bytes(bones);
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
    DynamicArray<TrackerMapRecord> records;
    EXPECT_GE(read_tracker_records(records, stream), 0);
    return records;
}

// ---- trackers ----

TEST(TrackerSetup, TheRowAndTheMapsWeightMakeTheTracker) {
    // The expected blend is the map's weight times a factor of the bone's row: 2 stays 2 for the
    // eye and 0.5 stays 0.5 for the head, while the spine turns 1 into 0.1. Distance, sample count
    // and delays come from the row. The spine's 6 samples, from 1.5 in steps of 0.7, end at 5.0 s.
    const DynamicArray<TrackerMapRecord> records =
        records_of({amap_tracked("bip01 head", 0.5f), amap_tracked("bip01 spine", 1), amap_tracked("eyel", 2),
                    amap_tracked("eyer", 0), amap_tracked("Bip01 Head", 1), amap_tracked("jaw", 1)});
    struct Case {
        const char* bone;
        bool made;
        TrackerKind kind;
        float blend;
        float distance;
        int32_t samples;
        float start_delay;
        float step;
    };
    const Case cases[] = {
        // Smoothing samples at 0.4, 0.6 and 0.8 s.
        {"bip01 head", true, kTrackerHead, 0.5f, 0.7f, 3, 0.4f, 0.2f},
        {"bip01 spine", true, kTrackerOther, 0.1f, 0.4f, 6, 1.5f, 0.7f},
        {"eyel", true, kTrackerEye, 2.0f, 1.0f, 2, 0.2f, 0.1f},
        // A tracker weight of 0; a bone of the table the map lacks; bones outside the table.
        {"eyer", false, kTrackerOther, 0, 0, 0, 0, 0},
        {"bip01 spine2", false, kTrackerOther, 0, 0, 0, 0, 0},
        {"Bip01 Head", false, kTrackerOther, 0, 0, 0, 0, 0},
        {"jaw", false, kTrackerOther, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        TrackerSetup setup;

        EXPECT_EQ(tracker_for_bone(records, c.bone, setup), c.made);

        if (!c.made) continue;
        EXPECT_EQ(setup.kind, c.kind);
        EXPECT_FLOAT_EQ(setup.blend_factor, c.blend);
        EXPECT_FLOAT_EQ(setup.distance_factor, c.distance);
        EXPECT_EQ(setup.smoothing_samples, c.samples);
        EXPECT_FLOAT_EQ(setup.start_delay, c.start_delay);
        EXPECT_FLOAT_EQ(setup.step, c.step);
    }
}

TEST(TrackerSetup, OnlyTheExactTableNamesCarryATracker) {
    const char* const tracked[] = {"bip01 spine", "bip01 spine1", "bip01 spine2",
                                   "bip01 head",  "eyel",         "eyer"};
    // The list follows the table's row order, and needs a name for each of its kTrackedBoneCount
    // rows because that count bounds the loop.
    for (int32_t row = 0; row < kTrackedBoneCount; ++row) EXPECT_EQ(tracked_bone_index(tracked[row]), row);
    // Matching is exact: different case, a trailing space, a bare prefix and the empty name all
    // miss, each giving -1.
    for (const char* other : {"Bip01 Head", "EYEL", "bip01 head ", "bip01", "", "jaw"}) {
        EXPECT_EQ(tracked_bone_index(other), -1) << other;
    }
    EXPECT_EQ(tracked_bone_index(nullptr), -1);

    const DynamicArray<TrackerMapRecord> records = records_of({amap_tracked("Bip01 Head", 1)});
    TrackerSetup setup;
    EXPECT_FALSE(init_tracker_from_map(-1, records, "Bip01 Head", setup));
    EXPECT_FALSE(init_tracker_from_map(kTrackedBoneCount, records, "Bip01 Head", setup));
    // The row gives the parameters, the name finds the record.
    EXPECT_TRUE(init_tracker_from_map(tracked_bone_index("eyel"), records, "Bip01 Head", setup));
    EXPECT_EQ(setup.kind, kTrackerEye);
}

// ---- settings ----

TEST(TrackerSettings, MissingKeysTakeTheirDefaults) {
    MainStore store;
    // Values other than the defaults go in first, so the read has to overwrite them; a reader that
    // skipped missing keys would leave the 3 and the true behind.
    tracker_settings().head_angle_limit = 3;
    tracker_settings().trace_controller_target = true;

    read_tracker_settings();

    const TrackerSettings& s = tracker_settings();
    EXPECT_FLOAT_EQ(s.head_angle_limit, 0.4f);
    EXPECT_FLOAT_EQ(s.eye_angle_limit, 0.4f);
    EXPECT_FLOAT_EQ(s.min_hands_distance, 0.3f);
    EXPECT_FLOAT_EQ(s.max_hands_distance, 0.45f);
    EXPECT_FLOAT_EQ(s.tracker_reset_time, 0);
    EXPECT_FALSE(s.trace_controller_target);
    EXPECT_FLOAT_EQ(s.head_phase_y.x, 3);
    EXPECT_FLOAT_EQ(s.head_amp_x.y, -0.05f);
    EXPECT_FLOAT_EQ(s.f_lim_y.x, -1.5f);
    EXPECT_FLOAT_EQ(s.phase_x.y, 41);
}

TEST(TrackerSettings, TheAnimationCoreReadsTheTrackerCategory) {
    MainStore store;
    // A decimal comma is read like a point, so 0,25 gives 0.25. Vector settings are set one
    // component at a time: head_PhaseX.z becomes 7 while its y keeps -2. The text 1x is no number,
    // and yes counts as true.
    store.parse(
        "[tracker]\nhead_angle_limit = 0,25\neye_angle_limit = 0.1\nhead_PhaseX.z = 7\nfLimX.y = 2\n"
        "min_hands_distance = 1x\ntrace_controller_target = yes\n");
    AnimationCore core;

    EXPECT_TRUE(core.initialize());

    const TrackerSettings& s = tracker_settings();
    EXPECT_FLOAT_EQ(s.head_angle_limit, 0.25f);
    EXPECT_FLOAT_EQ(s.eye_angle_limit, 0.1f);
    EXPECT_FLOAT_EQ(s.head_phase_x.z, 7);
    EXPECT_FLOAT_EQ(s.head_phase_x.y, -2);
    EXPECT_FLOAT_EQ(s.f_lim_x.y, 2);
    // Not a number: the default stands.
    EXPECT_FLOAT_EQ(s.min_hands_distance, TrackerSettings().min_hands_distance);
    EXPECT_FLOAT_EQ(s.max_hands_distance, 0.45f);
    EXPECT_TRUE(s.trace_controller_target);
    // The settings outlive the test, so the parsed values are cleared for those that follow. The
    // reference s names the same object, so this has to come after its checks.
    tracker_settings() = TrackerSettings();
}

// ---- head tracking ----

class HeadTrackingTest : public ::testing::Test {
protected:
    static constexpr uint64_t kRenderedBiped = Model::kHasSkeleton | Model::kInView;

    void SetUp() override {
        // Look and pause lengths are drawn at random; restarting the generator gives each test the
        // same draws whatever ran before it.
        random_reset_unseeded();
        tracker_settings() = TrackerSettings();
    }
    void TearDown() override { tracker_settings() = TrackerSettings(); }

    CurrentTime frame(double delta = 0.01) {
        CurrentTime time(delta);
        time.game.delta = delta;
        time.game.time = clock += delta;
        return time;
    }
    void make_main(TrackingModel& model) {
        world.character = ObjectHandle(static_cast<const GameObject*>(&model));
        model.flags |= Model::kMainCharacter;
    }
    // One frame: the update, then the head's question, as the skeleton asks it.
    bool step(double delta, Vector3& point, float limit = 50) {
        state.update(frame(delta));
        return state.look_point(owner.head(), limit, point);
    }
    // Frames of 0.01 s for at most the seconds: the lengths of the alternating
    // runs of looking and looking away, the first a look.
    std::vector<double> look_runs(size_t runs, double seconds) {
        std::vector<double> lengths(1, 0.0);
        bool looking = true;
        Vector3 point;
        // Ends once one more run than asked for has begun, so the runs asked for are complete;
        // when the time runs out first, the last one is cut short.
        for (double t = 0; t < seconds && lengths.size() <= runs; t += 0.01) {
            const bool now = step(0.01, point);
            // The frame on which the answer flips already counts for the new run: yes, yes, no
            // gives lengths of 0.02 and 0.01.
            if (now != looking) {
                looking = now;
                lengths.push_back(0.0);
            }
            lengths.back() += 0.01;
        }
        return lengths;
    }

    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    TrackingWorld world;
    ScopedInstance<SceneServices> installed_world_{&world};
    TrackingServicesDouble services;
    ScopedInstance<HeadTrackingServices> installed_services_{&services};
    Scene scene;
    TrackingModel owner{"guard", scene, {0, 0, 0}};
    TrackingState state{&owner};
    double clock = 0;
};

TEST_F(HeadTrackingTest, TheMainCharacterIsWatchedWithinTwoUnitsElseTheNearestRenderedBiped) {
    TrackingModel hero{"hero", scene, {0, 0, 0}};
    TrackingModel near{"near", scene, {0, 0, 1}};
    TrackingModel unseen{"unseen", scene, {0, 0, 0.5f}};
    TrackingModel headless{"headless", scene, {0, 0, 0.8f}, false};
    make_main(hero);
    near.flags |= kRenderedBiped;
    unseen.flags |= Model::kHasSkeleton;
    struct Case {
        float hero_at;
        bool hero_rendered;
        float near_at;
        bool headless_rendered;
        const TrackingModel* watched;
    };
    // Two units still count as near. At 2.1 the main character has to compete: against a rendered
    // biped at 1 it loses, against one at 2.5 it wins if it is rendered itself. A headless nearest
    // at 0.8 leaves no target, with no fall back to the one at 1.
    const Case cases[] = {
        {1.9f, false, 1, false, &hero},
        {2.0f, false, 1, false, &hero},
        {2.1f, false, 1, false, &near},
        {2.1f, true, 1, false, &near},
        // The nearest rendered biped may be the main character again.
        {2.1f, true, 2.5f, false, &hero},
        // The nearest has no head to look at.
        {2.1f, false, 1, true, nullptr},
        {1.9f, false, 1, true, &hero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hero_at << (c.hero_rendered ? " rendered " : " ") << c.near_at
                                        << (c.headless_rendered ? " headless" : ""));
        hero.move_to({c.hero_at, 0, 0});
        // Just the two biped bits are switched, so the main character's own flag from make_main
        // survives every case.
        hero.flags = c.hero_rendered ? hero.flags | kRenderedBiped : hero.flags & ~kRenderedBiped;
        near.move_to({0, 0, c.near_at});
        headless.flags = c.headless_rendered ? kRenderedBiped : 0;

        state.update(frame());

        ASSERT_EQ(state.has_target, c.watched ? 1 : 0);
        if (c.watched) {
            EXPECT_EQ(state.target.x, c.watched->head().x);
            EXPECT_EQ(state.target.y, c.watched->head().y);
            EXPECT_EQ(state.target.z, c.watched->head().z);
        }
    }
    EXPECT_TRUE(log.texts_with(kSeveritySystemError).empty());
}

TEST_F(HeadTrackingTest, TheMainCharacterItselfLooksAtTheNearestRenderedBiped) {
    TrackingModel near{"near", scene, {1, 0, 0}};
    TrackingModel far{"far", scene, {5, 0, 0}};
    near.flags |= kRenderedBiped;
    far.flags |= kRenderedBiped;
    // The owner is at distance 0 from the main character because it is that character, so the
    // two-unit rule must not apply, and the partner at 1 wins over the one at 5.
    make_main(owner);

    state.update(frame());

    EXPECT_EQ(state.has_target, 1);
    EXPECT_EQ(state.target.x, 1);
    EXPECT_EQ(state.target.y, near.head().y);
}

TEST_F(HeadTrackingTest, WithoutAPartnerOnlyATracedControllerGivesATarget) {
    services.eyes.position = {4, 9, -2};
    services.has_eyes = true;
    Vector3 point;

    EXPECT_FALSE(step(0.01, point));
    EXPECT_EQ(state.has_target, 0);

    tracker_settings().trace_controller_target = true;
    state.update(frame());
    EXPECT_EQ(state.has_target, 1);
    EXPECT_EQ(state.target.x, 4);
    // The eyes give x and z, but the height is that of the owner's head, so their 9 is not used.
    EXPECT_EQ(state.target.y, owner.head().y);
    EXPECT_EQ(state.target.z, -2);
    EXPECT_EQ(state.look_timer, 0);

    TrackingModel headless{"headless", scene, {0, 3, 0}, false};
    TrackingState headless_state{&headless};
    headless_state.update(frame());
    EXPECT_EQ(headless_state.target.y, 3);

    services.has_eyes = false;
    state.update(frame());
    EXPECT_EQ(state.has_target, 0);
}

TEST_F(HeadTrackingTest, ACrouchingPartnerIsWatchedLowerOnlyInTheGameCameras) {
    TrackingModel hero{"hero", scene, {1, 0, 0}};
    make_main(hero);
    services.crouching.push_back(&hero);
    struct Case {
        int32_t mode;
        bool crouching;
        float drop;
    };
    // The drop is 0.3 of 1.7, that is 0.51 units, and applies in two camera modes; in the others a
    // crouching partner is watched at full head height.
    const Case cases[] = {
        {kCameraModeGame, true, 0.3f * 1.7f}, {kCameraModeGta, true, 0.3f * 1.7f},
        {kCameraStackMode, true, 0},          {kCameraModeObserver, true, 0},
        {kCameraModeGame, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        world.mode = c.mode;
        services.crouching.assign(c.crouching ? 1 : 0, &hero);

        state.update(frame());

        EXPECT_EQ(state.has_target, 1);
        EXPECT_FLOAT_EQ(state.target.y, hero.head().y - c.drop);
    }
}

TEST_F(HeadTrackingTest, ADialogTargetIsAnsweredWhateverTheLimitAndTimers) {
    TrackingModel hero{"hero", scene, {1, 0, 0}};
    make_main(hero);
    world.dialog = true;
    services.dialog_target = true;
    services.target = {7, 1.5f, 7};
    // A negative timer means looking away; the dialog has to reset it to 0 along with switching
    // free looking off.
    state.look_timer = -1;

    state.update(frame());

    EXPECT_EQ(services.asked_dialog,
              std::vector<uint32_t>{ObjectHandle(static_cast<const GameObject*>(&owner)).value});
    EXPECT_EQ(state.free_look, 0);
    EXPECT_EQ(state.look_timer, 0);
    // With free looking off, neither the limit nor the timer is applied, and a negative limit
    // doesn't turn to the camera as it does in free looking.
    for (float limit : {0.0f, 1.0f, -1.0f, 100.0f}) {
        state.look_timer = -1;
        Vector3 point{};
        EXPECT_TRUE(state.look_point(owner.head(), limit, point)) << limit;
        EXPECT_EQ(point.x, 7);
        EXPECT_EQ(point.z, 7);
    }

    // A dialog without a target for this owner gives no point at all: the main character one unit
    // away is not taken as a substitute.
    services.dialog_target = false;
    state.update(frame());
    Vector3 point;
    EXPECT_FALSE(state.look_point(owner.head(), 100, point));

    world.dialog = false;
    state.update(frame());
    EXPECT_EQ(state.free_look, 1);
    EXPECT_EQ(state.target.x, hero.head().x);
}

TEST_F(HeadTrackingTest, TheLookPointKeepsToTheLimitAndTheLookTimer) {
    state.has_target = 1;
    state.target = {0, 1.7f, 4};
    services.camera.z_axis = {0, 0, 1};
    services.camera.position = {1, 2, 3};
    services.has_camera = true;
    struct Case {
        float limit;
        double look_timer;
        bool answered;
        Vector3 point;
    };
    // The target is 4 units from the asking point, so a limit of 4 still answers and 3.9 doesn't;
    // a negative timer refuses. A negative limit asks for the point 100 units against the camera's
    // z axis instead: from z 3 that is 3 - 100 = -97, with x and y unchanged.
    const Case cases[] = {
        {5, 0, true, {0, 1.7f, 4}},
        {4, 2, true, {0, 1.7f, 4}},
        {3.9f, 2, false, {}},
        {0, 2, false, {}},
        {5, -1, false, {}},
        // The camera's view point, looking away or not.
        {-1, -1, true, {1, 2, -97}},
        {-0.5f, 3, true, {1, 2, -97}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.look_timer);
        state.look_timer = c.look_timer;
        Vector3 point{-5, -5, -5};

        EXPECT_EQ(state.look_point({0, 1.7f, 0}, c.limit, point), c.answered);

        if (c.answered) {
            EXPECT_FLOAT_EQ(point.x, c.point.x);
            EXPECT_FLOAT_EQ(point.y, c.point.y);
            EXPECT_FLOAT_EQ(point.z, c.point.z);
        }
    }
    EXPECT_FLOAT_EQ(state.target_distance, 4);

    services.has_camera = false;
    Vector3 point;
    EXPECT_FALSE(state.look_point({0, 0, 0}, -1, point));
    state.has_target = 0;
    EXPECT_FALSE(state.look_point({0, 0, 0}, 50, point));
}

TEST_F(HeadTrackingTest, AFarPartnerIsWatchedBrieflyAndLeftLonger) {
    TrackingModel far{"far", scene, {0, 0, 10}};
    far.flags |= kRenderedBiped;

    // Four runs take at most 8 + 7.5 + 2.75 + 7.5 = 25.75 s, so 60 s is ample. The 0.02 s of slack
    // below is two frames.
    const std::vector<double> runs = look_runs(4, 60);

    ASSERT_GE(runs.size(), 4u);
    // The first look lasts 5 to 8 s; 10 units away the partner is then left
    // for 5.5 to 7.5 s and watched again for 1.75 to 2.75 s.
    EXPECT_GE(runs[0], 5.0 - 0.02);
    EXPECT_LE(runs[0], 8.0 + 0.02);
    EXPECT_GE(runs[1], 5.5 - 0.02);
    EXPECT_LE(runs[1], 7.5 + 0.02);
    EXPECT_GE(runs[2], 1.75 - 0.02);
    EXPECT_LE(runs[2], 2.75 + 0.02);
}

TEST_F(HeadTrackingTest, APartnerNearerThanOneAndAHalfIsWatchedWithoutPause) {
    TrackingModel near{"near", scene, {0, 0, 1.2f}};
    near.flags |= kRenderedBiped;

    // The first look lasts 8 s at most, so an unbroken run of 30 s shows that looks follow on each
    // other with no pause.
    const std::vector<double> runs = look_runs(2, 30);

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0], 30, 0.05);
}

TEST_F(HeadTrackingTest, AMissingOwnerIsReportedAndTheDialogStillAsked) {
    TrackingState orphan;
    world.dialog = true;

    orphan.update(frame());

    EXPECT_TRUE(log.contains("Game object error [NULL]: Memory broken in GameObject index access"));
    EXPECT_EQ(services.asked_dialog, std::vector<uint32_t>{0});
    world.dialog = false;
    orphan.update(frame());
    EXPECT_EQ(orphan.has_target, 0);
}

TEST(TrackingStateSave, SavedStateLoadsBackAndDamageIsRefused) {
    TrackingState saved;
    saved.target = {1.5f, -2, 3.25f};
    saved.has_target = 1;
    saved.free_look = 0;
    MemoryStream stream;
    // Three floats take 12 bytes and the two flags one each.
    ASSERT_EQ(saved.save(stream), 14);
    const std::string bytes = stream_text(stream);

    TrackingState loaded;
    stream.set_position(0);
    EXPECT_EQ(loaded.load(stream), 14);
    EXPECT_EQ(loaded.target.x, 1.5f);
    EXPECT_EQ(loaded.target.y, -2);
    EXPECT_EQ(loaded.target.z, 3.25f);
    EXPECT_EQ(loaded.has_target, 1);
    EXPECT_EQ(loaded.free_look, 0);
    MemoryStream again;
    loaded.save(again);
    EXPECT_EQ(stream_text(again), bytes);

    // Each cut is short of the 14 bytes, down to a lack of a single one, and has to give a
    // negative result.
    for (size_t cut : {0u, 5u, 12u, 13u}) {
        MemoryStream shortened;
        shortened.write(bytes.data(), static_cast<int32_t>(cut));
        shortened.set_position(0);
        TrackingState damaged;
        EXPECT_LT(damaged.load(shortened), 0) << cut;
    }
}

}  // namespace
