/*
 * Plays sequences on an animation stack bound to a one-bone model and checks how instances blend,
 * fade, end, get reused and survive saving. Clips mostly hold a fixed pose, so a sampled position
 * follows from the weights by simple arithmetic. A test usually starts a text with play(), moves
 * time on with advance(), then reads the pose or the instances. The controller is a stub, and the
 * event services record the actions that reach it, so the end of a sequence can be observed.
 */
#include "core/animation/animation_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/model/model_events.h"
#include "support/animated_model_fixture.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"
#include "support/stub_model_controller.h"

namespace {

// Records what reaches the controller's action entry: a stack that runs dry
// sends the model's name.
class RecordingEventServices : public ModelEventServices {
public:
    bool controller_action(ModelController&, const char* action) override {
        // Stored as a std::string, so the record doesn't depend on how long the caller's buffer
        // lives.
        finished.push_back(action);
        return true;
    }
    std::vector<std::string> finished;
};

// A clip of 26 frames (one second) holding "root" at a fixed pose.
std::string held_clip(float y, float scale, uint32_t flags = 0) {
    Ani4Writer clip(26, flags);
    // One value per channel keeps the pose constant through the clip, so a blended result depends
    // on the weights and not on the time of sampling.
    clip.track("root").keys(kPositionY, 0, {y}).keys(kScaleX, 0, {scale});
    return clip.bytes();
}

class AnimationStackTest : public AnimatedModelTest {
protected:
    void SetUp() override {
        AnimatedModelTest::SetUp();
        // Only "lift" loops; "lower" ends after its second, which the test of a stack running dry
        // relies on. Their scales, 2 and 0.5, differ so that a plain average would show.
        add(".ani4", "lift", held_clip(1.0f, 2.0f, Ani4Writer::kLoops));
        add(".ani4", "lower", held_clip(3.0f, 0.5f));
        Ani4Writer marked(26);
        marked.track("root").keys(kPositionZ, 0, {0.0f, 0.5f}).event("mark=a", 10, 20);
        add(".ani4", "marked", marked.bytes());
        build_model({"root"});
        model.controller = &controller;
    }

    void TearDown() override {
        // The controller belongs to this class and is destroyed before the members of the base
        // fixture, so the model must let go of it first.
        model.controller = nullptr;
        AnimatedModelTest::TearDown();
    }

    // Builds an item without parse(), which refuses clips that can't be loaded. That lets a test
    // hand the stack an item naming "nowhere".
    AnimationSequenceItem item(const char* name) {
        AnimationSequenceItem made;
        made.init(name, AnimationSequenceItem::kLengthInPlays, 0, 1, 1, 1, 0, false);
        return made;
    }

    StubModelController controller;
    // Declared before installed_events_, which holds its address, so that it is destroyed after
    // it.
    RecordingEventServices events;
    ScopedInstance<ModelEventServices> installed_events_{&events};
};

TEST_F(AnimationStackTest, EqualWeightsAverageAndScaleIsOne) {
    // Blend period 0 brings the items in at full strength at once, and the blended 0.5 leaves 1 -
    // 0.5 = 0.5 for lift.
    ASSERT_TRUE(play("0[lift] &0.5[lower]"));
    advance(0.04);
    ASSERT_EQ(stack.instance_count(), 2);
    Transform40 pose;
    ASSERT_TRUE(sample("root", pose));
    // 0.5 * 1 + 0.5 * 3 = 2.
    EXPECT_FLOAT_EQ(pose.position.y, 2.0f);
    // The weighted mean of the scales would be 0.5 * 2 + 0.5 * 0.5 = 1.25, but the blend gives 1.
    EXPECT_FLOAT_EQ(pose.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(pose.rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(stack.instances[0]->effective_weight, 0.5f);
}

TEST_F(AnimationStackTest, BlendPeriodOfTheFirstItemDecidesHowTheOldFadeOut) {
    struct Case {
        const char* text;
        // Low end of the new instance's envelope right after play(): 1 means it has full weight
        // from the start, 0 that it rises from nothing.
        float rest;
        int32_t left;          // instances after one step
        float new_weight_min;  // the new instance's envelope after it
        float new_weight_max;
    };
    // With no blend period the old instance is gone after one step. With a period of one second, a
    // step of 0.04 s brings the new one to about 0.04, and the old one is still there.
    const Case cases[] = {
        {"0[lower]", 1.0f, 1, 1.0f, 1.0f},
        {"1[lower]", 0.0f, 2, 0.03f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row must start with lift alone; leftovers of the row before would upset the counts.
        stack.clear_instances();
        ASSERT_TRUE(play("[lift]"));
        for (int32_t i = 0; i < 5; ++i) advance(0.04);
        ASSERT_TRUE(play(c.text));
        ASSERT_EQ(stack.instance_count(), 2);
        // The newest instance is the last one, so index 1 is the one just added.
        EXPECT_EQ(stack.instances[1]->envelope.low, c.rest);
        advance(0.04);
        ASSERT_EQ(stack.instance_count(), c.left);
        const AnimationInstance& added = *stack.instances.back();
        EXPECT_EQ(added.name, "lower");
        EXPECT_GE(added.envelope.value, c.new_weight_min);
        EXPECT_LE(added.envelope.value, c.new_weight_max);
    }
}

TEST_F(AnimationStackTest, RunningDryReplaysTheIdleSequenceOrTellsTheController) {
    struct Case {
        const char* text;
        bool make_idle;
        bool replayed;
    };
    const Case cases[] = {{"[lower]", true, true}, {"^[lower]", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stack.clear_instances();
        // The record belongs to the fixture and would otherwise carry over into the next row.
        events.finished.clear();
        ASSERT_TRUE(play(c.text, c.make_idle));
        for (int32_t i = 0; i < 24; ++i) advance(0.05);  // 1.2 s: the one-second item is over
        EXPECT_EQ(stack.idle.items.count(), c.replayed ? 1 : 0);
        // A replayed sequence must not reach the controller; otherwise exactly one action, the
        // model's name, is expected.
        EXPECT_EQ(events.finished,
                  c.replayed ? std::vector<std::string>{} : std::vector<std::string>{"bare"});
        if (c.replayed) {
            // The replayed item started again at its beginning.
            ASSERT_GE(stack.instance_count(), 1);
            // After 1.2 s a replay is about 0.2 s into its clip, while an item left at its end
            // would be near 1.
            EXPECT_LT(stack.instances.back()->play.position, 0.5);
        }
    }
}

TEST_F(AnimationStackTest, ItemWhoseInstanceCannotBeMadeIsRefused) {
    {
        LogCapture log;
        // Takes the animation core away within this block only; the second half of the test needs
        // it again.
        ScopedInstance<AnimationCore> none(nullptr);
        EXPECT_FALSE(stack.append_item(item("lower"), nullptr, true, 0, false, false));
        EXPECT_EQ(stack.instance_count(), 0);
        EXPECT_TRUE(log.contains("Fail create animation [lower]"));
    }
    // On a pushed model the instance initialises at once: a clip without data fails it.
    LogCapture log;
    model.flags |= Model::kRegistered;
    EXPECT_FALSE(stack.append_item(item("nowhere"), nullptr, true, 0, false, false));
    // The flag was only set by hand, so it is cleared again before the fixture tears the model
    // down.
    model.flags &= ~Model::kRegistered;
    EXPECT_EQ(stack.instance_count(), 0);
    EXPECT_TRUE(log.contains(
        "\r\n\r\nCan't use animation [nowhere] for model [bare] (object [bare]) - bone name's DIFFERENT"));
}

TEST_F(AnimationStackTest, ReusingTheLastInstanceKeepsItsPlace) {
    ASSERT_TRUE(play("[lift]"));
    for (int32_t i = 0; i < 5; ++i) advance(0.04);
    const AnimationInstance* playing = stack.instances.back().get();
    // Five steps of 0.04 s put the clip well past its start, so a restart would show as a changed
    // position.
    const double position = playing->play.position;
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.parse("[lift]"));
    // The last argument asks for the reuse of the last instance; the CopyTimes test passes false
    // to get a new one.
    ASSERT_TRUE(stack.append_sequence(sequence, 0, false, false, true));
    ASSERT_EQ(stack.instance_count(), 1);
    EXPECT_EQ(stack.instances.back().get(), playing);
    EXPECT_EQ(playing->play.position, position);
}

TEST_F(AnimationStackTest, ScriptReadingsComeFromTheBodyInstances) {
    // An empty stack reads as speed 0.
    EXPECT_EQ(stack.get_anim_speed(), 0.0f);
    ASSERT_TRUE(play("[-lower 1,2]"));
    advance(0.04);
    Transform40 pose;
    sample("root", pose);
    EXPECT_FLOAT_EQ(stack.get_anim_speed(), 2.0f);
    EXPECT_FLOAT_EQ(stack.get_anim_direction(), -1.0f);
    // Reversed play starts at the end, 1.0, and moves back by speed times step: 1.0 - 2 * 0.04 =
    // 0.92. The speed reading stays positive and the direction carries the sign.
    EXPECT_NEAR(stack.get_anim_position(), 1.0 - 2 * 0.04, 1e-5);
    EXPECT_TRUE(stack.is_moving());
    EXPECT_TRUE(stack.take_changed());
    // Taking the change mark also clears it, so a second call finds nothing.
    EXPECT_FALSE(stack.take_changed());
}

TEST_F(AnimationStackTest, SaveLoadSaveIsByteIdentical) {
    ASSERT_TRUE(play("[lift] &0.3[marked]", true));
    // 12 steps are 0.48 s, so both clips are in mid-play. The next sequence then adds a third
    // instance, which is 0.04 s into its 0.5 s blend when the stack is saved.
    for (int32_t i = 0; i < 12; ++i) advance(0.04);
    ASSERT_TRUE(play("0.5[lower]"));
    advance(0.04);
    ASSERT_EQ(stack.instance_count(), 3);

    MemoryStream first;
    const int32_t written = stack.save(first);
    ASSERT_GT(written, 0);
    first.set_position(0);
    AnimationStack loaded(model);
    EXPECT_EQ(loaded.load(first), written);
    ASSERT_EQ(loaded.instance_count(), 3);
    EXPECT_NE(loaded.instances[0]->flags & AnimationInstance::kJustLoaded, 0u);
    MemoryStream second;
    EXPECT_EQ(loaded.save(second), written);
    // Compares whole records, so a stored field that load() dropped or altered would show, even
    // one this test doesn't name.
    EXPECT_EQ(bytes_of(second), bytes_of(first));

    // The loaded stack plays on from where it was.
    advance(0.04);
    // Stepped directly, by the same 0.04 s as the fixture's stack above, so the positions can be
    // compared exactly.
    loaded.advance(CurrentTime(0.04), false);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(loaded.instances[i]->play.position, stack.instances[i]->play.position) << i;
    loaded.clear_instances();
}

TEST_F(AnimationStackTest, LoadRefusesNamesAndCountsTheStreamCannotHold) {
    ASSERT_TRUE(play("[lift]"));
    MemoryStream saved;
    ASSERT_GT(stack.save(saved), 0);
    const std::string good = bytes_of(saved);
    // The count follows the remaining time, the envelope, the idle channel
    // and an empty idle sequence (flags and count).
    const size_t count_at = 8 + BlenderHeader::kSavedSize + 4 + 8;
    // Proves the computed offset first: if the record layout changes, the test stops here instead
    // of damaging other bytes.
    ASSERT_EQ(value_at<int32_t>(good, count_at), 1);

    struct Case {
        const char* name;
        size_t offset;
        std::string bytes;
        std::string line;
    };
    // The explicit lengths matter because the bytes contain zeros, at which a std::string made
    // from a bare literal would stop. Read low byte first, ff ff 00 00 is 65535 and 80 00 is 128.
    // The name length directly follows the four-byte count.
    const Case cases[] = {
        {"count", count_at, std::string("\xff\xff\x00\x00", 4),
         "Animation stack: 65535 stored animations don't fit in the " +
             std::to_string(good.size() - count_at - 4) + " bytes left"},
        {"name", count_at + 4, std::string("\x80\x00", 2),
         "Animation stack: stored animation name of 128 bytes is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        // Replaces as many bytes as it writes, so the record keeps its size and the "bytes left"
        // figure in the expected line holds.
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        LogCapture log;
        AnimationStack loaded(model);
        EXPECT_LT(loaded.load(stream), 0);
        EXPECT_EQ(loaded.instance_count(), 0);
        EXPECT_TRUE(log.contains(c.line)) << (log.texts().empty() ? "" : log.texts().back());
    }

    // Cut anywhere, the record fails without a crash.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        MemoryStream stream;
        stream.write(good.data(), static_cast<int32_t>(cut));
        stream.set_position(0);
        AnimationStack loaded(model);
        EXPECT_LT(loaded.load(stream), 0) << cut;
        loaded.clear_instances();
    }
}

TEST_F(AnimationStackTest, CopyTimesFollowsTheSameClips) {
    ASSERT_TRUE(play("[lift]"));
    AnimationStack follower(model);
    AnimationSequence sequence;
    ASSERT_TRUE(sequence.parse("[lift]"));
    ASSERT_TRUE(follower.append_sequence(sequence, 0, false, false, false));
    for (int32_t i = 0; i < 5; ++i) advance(0.04);
    // The follower has not been stepped itself, so its position and elapsed blend time can only
    // match by being taken from the other stack.
    follower.copy_times(stack);
    EXPECT_EQ(follower.instances[0]->play.position, stack.instances[0]->play.position);
    EXPECT_EQ(follower.instances[0]->envelope.elapsed, stack.instances[0]->envelope.elapsed);
    follower.clear_instances();
}

}  // namespace
