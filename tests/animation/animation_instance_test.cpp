/*
 * Plays clips on a model's animation stack and checks how an instance moves through time, fires
 * events, maps tracks to bones and guards its own states. SetUp writes one small clip for each
 * behaviour; a test then starts a sequence text with play(), steps it with advance() and looks at
 * the instance or at a sampled bone. Clips run at 25 frames per second, so one of 26 frames lasts
 * exactly one second and an advance of 0.04 is one frame. Event tests read their results from the
 * log or from a recording sound service.
 */
#include "core/animation/animation_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "core/model/model_events.h"
#include "support/animated_model_fixture.h"
#include "support/log_capture.h"

namespace {

// A clip of `frames` frames whose "root" moves 0.1 along z per frame.
std::string striding_clip(int32_t frames, uint32_t flags) {
    std::vector<float> z;
    // Frame 25 stands at 2.5, so a sampled z divided by 0.1 gives back the frame, fractions
    // included.
    for (int32_t i = 0; i < frames; ++i) z.push_back(0.1f * static_cast<float>(i));
    Ani4Writer clip(frames, flags);
    clip.track("root").keys(kPositionZ, 0, z);
    return clip.bytes();
}

// Records the owned global sounds and their deletion.
class RecordingSounds : public ModelEventServices {
public:
    // Joins sound and owner into one text, "bell <owner>", so a test can check both together; the
    // position is ignored.
    void play_global_sound_owned(const char* name, const Vector3&, const char* owner) override {
        played.push_back(std::string(name) + " " + owner);
    }
    void delete_global_sounds(const char* owner) override { deleted.push_back(owner); }
    std::vector<std::string> played;
    std::vector<std::string> deleted;
};

class AnimationInstanceTest : public AnimatedModelTest {
protected:
    void SetUp() override {
        AnimatedModelTest::SetUp();
        add(".ani4", "walk", striding_clip(26, Ani4Writer::kLoops));
        add(".ani4", "once", striding_clip(26, 0));
        // With 25 steps to the second, the event's ends at frames 10 and 20 lie at 0.4 s and 0.8
        // s.
        Ani4Writer marked(26);
        marked.track("root").event("mark=a", 10, 20);
        add(".ani4", "marked", marked.bytes());
        Ani4Writer crowded(26);
        crowded.track("root");
        // Sixty-five events have the indexes 0 to 64, one more than the 64 that an instance
        // tracks.
        for (int32_t i = 0; i < 65; ++i) crowded.event("mark=e" + std::to_string(i), 0, 0);
        add(".ani4", "crowded", crowded.bytes());
        Ani4Writer still(1, Ani4Writer::kLoops);
        still.track("root").keys(kPositionY, 0, {5.0f});
        add(".ani4", "still", still.bytes());
        Ani4Writer placed(26);
        placed.track("root").keys(kPositionX, 0, {2.0f});
        add(".ani4", "placed", placed.bytes());
        Ani4Writer face(26);
        // The tracks are written in the reverse of the model's bone order, so matching them by
        // position instead of by name would pair hand with root.
        face.track("hand").track("jaw").track("root");
        add(".ani4", "face", face.bytes());
        build_model({"root", "jaw", "hand"},
                    {AmapBone{"jaw", {1, 1, 1, 1, 0}}, AmapBone{"hand", {0, 1, 1, 0, 0}}});
    }

    // Needs a sequence to have been played, and the reference dies with clear_instances(), so
    // loops fetch it anew for each case.
    AnimationInstance& first() { return *stack.instances.front(); }
};

TEST_F(AnimationInstanceTest, NonLoopingInstanceReachesItsEndAndStays) {
    ASSERT_TRUE(play("[once]"));
    // 26 frames last one second: 25 steps of 0.04 s.
    for (int32_t i = 0; i < 24; ++i) advance(0.04);
    EXPECT_NEAR(first().play.position, 0.96, 1e-5);
    for (int32_t i = 0; i < 30; ++i) advance(0.04);
    // Thirty more steps run far past the end, yet the position is exactly 1.0: it is held at the
    // end, not summed up with rounding error. Frame 25 is the last one, at z 2.5.
    EXPECT_EQ(first().play.position, 1.0);
    EXPECT_EQ(first().play.frame_a, 25);
    Transform40 pose;
    ASSERT_TRUE(sample("root", pose));
    EXPECT_FLOAT_EQ(pose.position.z, 2.5f);
}

TEST_F(AnimationInstanceTest, LoopingRootMotionCollectsTheStretchesOnBothSidesOfTheWrap) {
    ASSERT_TRUE(play("[walk]"));
    // 0.9 s is frame 22.5. Advancing by zero then works out the frames for that position without
    // moving on.
    first().set_position(0.9);
    advance(0);  // frames 22..23 at half: the root stands at 2.25
    Transform40 pose;
    // The first collecting sample sets the point from which the root's motion is measured.
    ASSERT_TRUE(sample("root", pose, AnimationInstance::kModeCollectRoot));

    advance(0.2);  // five frames on: past the end to frame 2.5
    EXPECT_NEAR(first().play.position, 0.1, 1e-6);
    // Starts from zero, so that afterwards it holds nothing but the motion collected by this one
    // call.
    Transform40 root{};
    const float masks[SkeletonBone::kChannels] = {1, 1, 1, 1, 1};
    Transform40 local = transform40_identity();
    ASSERT_TRUE(stack.sample_bone(local, root, transform40_identity(), bone("root"), masks,
                                  AnimationInstance::kModeCollectRoot,
                                  animator().skeleton.bones[bone("root")], 0));
    // 2.25 -> 2.5 at the end, then 0 -> 0.25 from the start; not 0.25 - 2.25.
    EXPECT_NEAR(root.position.z, 0.5f, 1e-5);
    // Sampling has handed the motion over, so nothing is left to be added a second time.
    EXPECT_FLOAT_EQ(first().root.delta.position.z, 0.0f);
}

TEST_F(AnimationInstanceTest, EventRangeFiresOnceAtEachEndOrWhenEventsAreAllowedAgain) {
    // Steps of four frames from frame 3: 7->11 crosses frame 10 (step 2),
    // 19->23 crosses frame 20 (step 5). An advance reports the crossings of
    // the step before it.
    struct Case {
        const char* name;
        int32_t suppressed_until;  // advances 1.. this suppress events
        int32_t held_until;        // advances 1.. this run at weight 0.7
        std::vector<int32_t> fired_at;
    };
    // Held back through advance 4, the start at frame 10 is not lost: it fires at advance 5, the
    // first one that allows events, because the clip is still inside the range. The end at frame
    // 20 is unaffected and fires at 6. A weight of 0.7 holds events back in the same way as
    // suppression.
    const Case cases[] = {
        {"at once", 0, 0, {3, 6}},
        {"suppressed", 4, 0, {5, 6}},
        {"weight 0.7", 0, 4, {5, 6}},
    };
    // "mark" is not a known event code, so each firing logs this line, and counting the lines
    // counts the firings.
    const std::string line = "Invalid animation event code [mark] with arg [a]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear_instances();
        // Starting 0.12 s in means 0.12 * 25 = frame 3.
        ASSERT_TRUE(play("[x0.12 marked]"));
        BlenderHeader& envelope = first().envelope;
        if (c.held_until > 0) {
            envelope.set_high(0.7f);
            envelope.set_start(0, 0);
        }
        LogCapture log;
        std::vector<int32_t> fired;
        for (int32_t i = 1; i <= 8; ++i) {
            // The second condition matters for the cases with held_until 0, where i == 1 would
            // otherwise meet the first one and reset the envelope.
            if (i == c.held_until + 1 && c.held_until > 0) {
                envelope.set_high(1.0f);
                envelope.set_start(0, 0);
            }
            const size_t before = log.count(line);
            advance(0.16, i <= c.suppressed_until);
            if (log.count(line) > before) fired.push_back(i);
        }
        EXPECT_EQ(fired, c.fired_at);
        EXPECT_EQ(log.count(line), 2u);
        // Once both ends have fired, no event may still be marked as active.
        EXPECT_EQ(first().active_events, 0u);
    }
}

TEST_F(AnimationInstanceTest, EventsPastTheTrackedSixtyFourAreLogged) {
    LogCapture log;
    ASSERT_TRUE(play("[crowded]"));
    advance(0.04);
    // A second advance is needed because crossings are reported one advance late.
    advance(0.04);
    // Index 64 is refused with a log line, while index 63, the last one tracked, still fires.
    EXPECT_TRUE(log.contains("Can't set bit 64: out of data range [0..64]"));
    EXPECT_TRUE(log.contains("Invalid animation event code [mark] with arg [e63]"));
}

TEST_F(AnimationInstanceTest, OneFrameClipIsAStillPose) {
    // The sequence text refuses a clip without length; the rules' items need not.
    AnimationSequenceItem item;
    item.name.assign("still");
    item.flags = AnimationSequenceItem::kClipLoops;
    item.length = 1;
    item.speed = 1;
    item.weight = 1;
    ASSERT_TRUE(stack.append_item(item, nullptr, true, SkeletonBone::kBodyChannel, false, false));
    for (int32_t i = 0; i < 10; ++i) advance(0.04);
    // One frame has no steps, so the clip lasts 0 s. Exact comparison with zero also catches a
    // division by that length, since a NaN equals nothing.
    EXPECT_EQ(first().play.position, 0.0);
    EXPECT_EQ(first().play.frame_a, 0);
    EXPECT_EQ(first().play.blend, 0.0);
    Transform40 pose;
    ASSERT_TRUE(sample("root", pose));
    EXPECT_FLOAT_EQ(pose.position.y, 5.0f);
}

TEST_F(AnimationInstanceTest, RemapFollowsTheTrackerMapsChannelWeights) {
    struct Case {
        int32_t channel;
        std::vector<int32_t> tracked;  // root, jaw, hand: has a track
    };
    // The jaw is a face bone (channel 3 weight): the body stack leaves it;
    // the hand has no weight on the body channel.
    const Case cases[] = {{SkeletonBone::kBodyChannel, {1, 0, 0}}, {SkeletonBone::kFaceChannel, {1, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        stack.clear_instances();
        AnimationSequence sequence;
        ASSERT_TRUE(sequence.parse("[face]"));
        ASSERT_TRUE(stack.append_sequence(sequence, c.channel, false, false, false));
        ASSERT_TRUE(first().init());
        ASSERT_EQ(first().remap.count(), 3);
        const char* names[] = {"root", "jaw", "hand"};
        // A negative remap entry means that the bone gets no track from this clip.
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(first().remap[bone(names[k])] >= 0, c.tracked[k] == 1) << names[k];
        first().release();
    }
}

TEST_F(AnimationInstanceTest, MissingClipFailsForGoodAndPushNeedsInitialisation) {
    LogCapture log;
    ASSERT_TRUE(play("[once]"));
    AnimationInstance& instance = first();
    std::unique_ptr<AnimationInstance> missing;
    // No clip of this name was added, so init() fails and leaves kFailed set, and push() refuses
    // an instance that is not initialised.
    ASSERT_TRUE(stack.create_instance(missing, "nowhere", 1, 0, 0, 0));
    EXPECT_FALSE(missing->init());
    EXPECT_NE(missing->flags & AnimationInstance::kFailed, 0u);
    EXPECT_FALSE(missing->push());
    EXPECT_TRUE(
        log.contains("Animation [nowhere]->[bare] (bare): Can't push animation on stack: Initialize first"));

    // The calls run through the states in order: a second push, an init after the first one and a
    // second pop are each refused with their own log line, and none of the refusals undoes the
    // state reached before.
    EXPECT_TRUE(instance.push());
    EXPECT_TRUE(instance.pushed());
    EXPECT_FALSE(instance.push());
    EXPECT_TRUE(
        log.contains("Animation [once]->[bare] (bare): Can't push animation on stack: Already registered"));
    EXPECT_FALSE(instance.init());
    EXPECT_TRUE(log.contains("Animation [once]->[bare] (bare): Can't initialize twice: already initialized"));
    EXPECT_TRUE(instance.pop());
    EXPECT_FALSE(instance.pop());
    EXPECT_TRUE(log.contains("Animation [once]->[bare] (bare): Can't pop animation from stack: Push first"));
}

TEST_F(AnimationInstanceTest, RootOffsetMarkPlacesTheModelOnce) {
    // The clip holds the root at x 2 throughout. After the second advance the model is still at 2,
    // not 4, so the offset is applied once and not per advance.
    ASSERT_TRUE(play("#[placed]"));
    advance(0.04);
    EXPECT_FLOAT_EQ(model.world_matrix.position.x, 2.0f);
    advance(0.04);
    EXPECT_FLOAT_EQ(model.world_matrix.position.x, 2.0f);
}

TEST_F(AnimationInstanceTest, EventSoundsBelongToTheirInstanceUntilReleased) {
    RecordingSounds sounds;
    // Declared after sounds, so the service is uninstalled before the recorder goes away.
    ScopedInstance<ModelEventServices> installed(&sounds);
    ASSERT_TRUE(play("[marked] &0.5[once]"));
    advance(0.04);
    AnimationInstance& marked = *stack.instances[0];
    AnimationInstance& once = *stack.instances[1];
    marked.play_event_sound("bell", Vector3{0, 0, 0});
    once.play_event_sound("bell", Vector3{0, 0, 0});
    Name128 marked_id;
    Name128 once_id;
    marked.sound_owner_id(marked_id);
    once.sound_owner_id(once_id);
    // Different owner ids let one instance's sounds be deleted without silencing the other's.
    EXPECT_NE(marked_id, once_id);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{std::string("bell ") + marked_id.c_str(),
                                                       std::string("bell ") + once_id.c_str()}));

    // Only a clip with events releases its sounds.
    marked.release();
    once.release();
    // Both instances played a sound, but the clip "once" has no events, so its release asks for no
    // deletion.
    EXPECT_EQ(sounds.deleted, std::vector<std::string>{marked_id.c_str()});
    EXPECT_EQ(marked.flags & AnimationInstance::kOwnsSounds, 0u);
}

class UnmappedInstanceTest : public AnimatedModelTest {
protected:
    void SetUp() override {
        AnimatedModelTest::SetUp();
        add(".ani4", "once", striding_clip(26, 0));
        // The last argument leaves the model without tracker data. Starting the sequence still
        // succeeds; the failure comes with the first advance, and the instance stays
        // uninitialised.
        build_model({"root"}, {}, false);
    }
};

TEST_F(UnmappedInstanceTest, ModelWithoutTrackerMapCannotInitialise) {
    LogCapture log;
    ASSERT_TRUE(play("[once]"));
    EXPECT_FALSE(advance(0.04));
    EXPECT_TRUE(log.contains("Expected character tracker data for model [bare] or [default]"));
    EXPECT_FALSE(stack.instances.front()->initialised());
}

}  // namespace
