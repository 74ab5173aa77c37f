/*
 * Plays hand-written clips on a two-bone model and checks what comes out: bone poses, footstep
 * events, root motion, stack contents and saved bytes. The fixture adds the walk and limp clips to
 * the test content, installs the services and builds its models from one shared resource record. A
 * test calls build(), makes a walker, starts a sequence and advances it with step() or play(),
 * both driven by one clock. The expected poses are worked out from the same constants the clips
 * are written with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation_package/adb_writer.h"
#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_events.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/amap_writer.h"
#include "support/animation_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/stream_bytes.h"

namespace {

constexpr float kFramesPerSecond = 25;
// A tick is a quarter of a frame at 25 frames per second, so frame 10 is reached after 40 ticks. A
// clip of 26 frames has 25 intervals and loops after 100 ticks.
constexpr double kStep = 0.01;

// The head's keys: walk turns it about y and moves it along z, limp turns it
// about x and moves it along x, each by a fixed amount per frame.
constexpr float kWalkTurn = 0.04f;
constexpr float kWalkMove = 0.02f;
constexpr float kLimpTurn = -0.03f;
constexpr float kLimpMove = 0.01f;
// The root of walk moves along z by this much per frame.
constexpr float kRootMove = 0.1f;

// Calls `value` for frames 0 to frames - 1, so a key's place in the vector is its frame number.
// `value` is a plain function pointer, so the lambdas passed in cannot capture anything and work
// from the constants above.
std::vector<float> per_frame(int32_t frames, float (*value)(int32_t)) {
    std::vector<float> keys;
    for (int32_t f = 0; f < frames; ++f) keys.push_back(value(f));
    return keys;
}

// Looping, 26 frames (one second): the head's and the root's keys (tracks
// sorted by name), a left footstep over frames 10..20.
std::string walk_clip() {
    Ani4Writer clip(26, Ani4Writer::kLoops);
    // A quaternion holds the sine and cosine of half the angle, hence the division by two. At
    // frame 25 the head has turned 0.04 * 25 = 1 rad, so y is sin(0.5) = 0.479 and w is cos(0.5) =
    // 0.878, and it has moved 0.5 along z.
    clip.track("bip01 head")
        .keys(kRotationY, 0, per_frame(26, [](int32_t f) { return std::sin(kWalkTurn * f / 2); }))
        .keys(kRotationW, 0, per_frame(26, [](int32_t f) { return std::cos(kWalkTurn * f / 2); }))
        .keys(kPositionZ, 0, per_frame(26, [](int32_t f) { return kWalkMove * f; }));
    // The last key is 0.1 * 25 = 2.5, the distance one loop has to carry the model.
    clip.track("root").keys(kPositionZ, 0, per_frame(26, [](int32_t f) { return kRootMove * f; }));
    clip.event("footstep=left", 10, 20);
    return clip.bytes();
}

// Not looping, and without a root track or an event, so footsteps and root motion seen in the
// tests come from walk. It turns about and moves along x, where walk uses y and z, so each clip's
// part in a blend can be read from its own component.
std::string limp_clip() {
    Ani4Writer clip(26);
    clip.track("bip01 head")
        .keys(kRotationX, 0, per_frame(26, [](int32_t f) { return std::sin(kLimpTurn * f / 2); }))
        .keys(kRotationW, 0, per_frame(26, [](int32_t f) { return std::cos(kLimpTurn * f / 2); }))
        .keys(kPositionX, 0, per_frame(26, [](int32_t f) { return kLimpMove * f; }));
    return clip.bytes();
}

// The event services the footsteps play their sounds through.
class RecordingEvents : public ModelEventServices {
public:
    void play_global_sound_at(const char* name, const Vector3& /*position*/) override {
        sounds.push_back(name);
    }

    std::vector<std::string> sounds;
};

// What became of the walk's footstep over the ticks played: the walk's frame
// when it entered and when it left its span, and whether a crossing was held
// back while the walk weighed 0.7 or less.
struct Footsteps {
    // One entry per crossing in the order played, so a walk that steps in two loops gives two. The
    // frame is the whole number frame_a as it stands after the tick.
    std::vector<int32_t> entered;
    std::vector<int32_t> left;
    bool waited = false;
    // The walk's frame at the first tick its envelope stood above 0.7.
    int32_t first_frame_over = -1;
};

// Members are destroyed in the reverse of their order here, so each ScopedInstance goes before the
// object it points at, and the record goes before the registry it was given. The models are locals
// of the tests and are gone before any of this is torn down.
class PlaybackTest : public ResourceContentTest {
protected:
    // Content is only added here; each test calls build() itself, so that it can first add files
    // of its own, as the control rule test does.
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".amap", "default", amap_bytes({amap_tracked("eyel", 1)}));
        add(".ani4", "walk", walk_clip());
        add(".ani4", "limp", limp_clip());
    }

    // A model of the resource "walker" with the bones root (carrying root
    // motion) and its child "bip01 head" one unit above it, its animator
    // holding them; rendered at its most detailed.
    std::unique_ptr<Model> make_walker(const char* name = "walker_1") {
        // The resource data is built on the first call and shared afterwards, so a second walker
        // in the same test has the same bones as the first.
        if (!data_) {
            auto built = std::make_unique<X4ModelDefault>();
            EXPECT_TRUE(built->elements.resize_exact(1));
            X4Mesh& lod = built->elements[0].lods[0];
            for (int32_t i = 0; i < 2; ++i) {
                X4MeshBone bone;
                bone.name.assign(i == 0 ? "root" : "bip01 head");
                bone.word = i == 0 ? 1u << 26 : 1u << 8;  // root motion; the head's parent is bone 0
                // The ten values are rotation x, y, z, w, then position x, y, z, then scale x, y,
                // z: no turn, unit scale and, for the head, y = 1.
                const float rest[10] = {0, 0, 0, 1, 0, i == 0 ? 0.0f : 1.0f, 0, 1, 1, 1};
                for (int32_t k = 0; k < 10; ++k) bone.rest[k] = rest[k];
                lod.bones.append(bone);
            }
            // The raw pointer has to be taken before the move, which leaves `built` null. From
            // then on the record owns the data and data_ only looks into it.
            data_ = built.get();
            record_.entry.data = std::move(built);
        }
        auto model = std::make_unique<Model>(record_, scene_, name);
        model->create_elements();
        model->flags |= Model::kInView | Model::kPvsVisible;
        // The bones are added directly, so find_bone() and the clips' tracks have something to
        // resolve to without the model being drawn.
        EXPECT_TRUE(model->animator->add_mesh_bones(data_->elements[0].lods[0], data_->elements[0]));
        return model;
    }

    static ModelAnimator& animator_of(Model& model) { return static_cast<ModelAnimator&>(*model.animator); }

    CurrentTime next_step() {
        CurrentTime time(kStep);
        // The clock is moved on first and then copied, so the first tick carries game time 0.01
        // and not 0. Animators stepped in the same test share this clock.
        time.game.time = clock_ += kStep;
        return time;
    }
    // One tick of the simulation: the update and the evaluation.
    void step(ModelAnimator& animator) {
        const CurrentTime time = next_step();
        // The update moves the play positions and weights on, and the evaluation poses the
        // skeleton from them, so the order matters; both get the same time.
        animator.update(time, false);
        animator.evaluate_skeleton(time, false, false);
    }

    // Plays the ticks, calling `each` after every one, and follows the walk's footstep.
    template <typename Each>
    Footsteps play(ModelAnimator& animator, int32_t ticks, Each each) {
        Footsteps steps;
        for (int32_t tick = 1; tick <= ticks; ++tick) {
            const size_t sounds = events.sounds.size();
            const AnimationInstance* before = instance_named(animator, "walk");
            // Copied out as a plain bool before the step, because the step may drop the instance
            // `before` points at. Bit 0 stands for the walk's one event.
            const bool active = before && (before->active_events & 1) != 0;
            step(animator);
            each(tick);
            const AnimationInstance* walk = instance_named(animator, "walk");
            // Without a walk there is nothing to read, but the remaining ticks are still played
            // and passed to `each`.
            if (!walk) continue;
            // A new sound marks the entry, and the active bit going from set to clear marks the
            // exit. Sounds are counted for the whole animator, which works because walk is the one
            // clip with an event.
            if (events.sounds.size() > sounds) steps.entered.push_back(walk->play.frame_a);
            if (active && !(walk->active_events & 1)) steps.left.push_back(walk->play.frame_a);
            if (walk->envelope.value <= 0.7f && (walk->pending_starts & 1)) steps.waited = true;
            if (steps.first_frame_over < 0 && walk->envelope.value > 0.7f)
                steps.first_frame_over = walk->play.frame_a;
        }
        return steps;
    }

    // Searches the body stack alone and returns the first match, or null when there is none. The
    // instance belongs to the stack, so the pointer should not be kept across a step.
    static AnimationInstance* instance_named(ModelAnimator& animator, const char* name) {
        for (const std::unique_ptr<AnimationInstance>& instance : animator.body_stack.instances) {
            if (instance->name.str() == name) return instance.get();
        }
        return nullptr;
    }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
    ScopedInstance<AnimationServices> installed_animation_{&model_animator_services()};
    RecordingEvents events;
    ScopedInstance<ModelEventServices> installed_events_{&events};
    double clock_ = 0;

private:
    RenderObjectRegistry registry_;
    X4ModelData record_{"walker", registry_};
    X4ModelDefault* data_ = nullptr;
    Scene scene_{"street"};
};

// A clip's head pose at a frame pair, from the keys as they were written.
struct HeadSample {
    Quaternion rotation;
    Vector3 position;
};

// Frame and blend make a fractional frame: frame_a 12 with blend 0.5 is 12.5, an angle of 0.5 rad
// and z = 0.25. The keys are only 0.04 rad apart, so a blend between two of them agrees with this
// straight formula within the 1e-5 the tests allow.
HeadSample walk_head(const AnimationPlayState& play) {
    const float frame = play.frame_a + static_cast<float>(play.blend);
    const float angle = kWalkTurn * frame;
    return {{0, std::sin(angle / 2), 0, std::cos(angle / 2)}, {0, 0, kWalkMove * frame}};
}

// The same for limp, whose negative turn gives a negative x: at frame 10 the angle is -0.3 rad and
// x is sin(-0.15) = -0.149.
HeadSample limp_head(const AnimationPlayState& play) {
    const float frame = play.frame_a + static_cast<float>(play.blend);
    const float angle = kLimpTurn * frame;
    return {{std::sin(angle / 2), 0, 0, std::cos(angle / 2)}, {kLimpMove * frame, 0, 0}};
}

TEST_F(PlaybackTest, ABlendedSequencePosesTheHeadByItsWeightsAndStepsOncePerLoop) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    // The 0.3 given to limp leaves 0.7 for walk, which names no weight of its own.
    ASSERT_TRUE(model->sequence("[walk] &0.3[limp]"));
    ASSERT_EQ(animator.body_stack.instance_count(), 2);
    AnimationInstance* walk = instance_named(animator, "walk");
    AnimationInstance* limp = instance_named(animator, "limp");
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(limp, nullptr);
    EXPECT_FLOAT_EQ(walk->item_weight, 0.7f);
    EXPECT_FLOAT_EQ(limp->item_weight, 0.3f);

    const int32_t head = animator.find_bone("bip01 head");
    int32_t checked = 0;
    const Footsteps steps = play(animator, 200, [&](int32_t tick) {
        // Looked up anew on each tick, since the stack may have changed its instances. At the
        // three sampled ticks walk stands at frame 12.5 and, in its second loop, at 5 and 15.
        // `checked` proves that none of them was skipped by the early return.
        walk = instance_named(animator, "walk");
        limp = instance_named(animator, "limp");
        if ((tick != 50 && tick != 120 && tick != 160) || !walk || !limp) return;
        // The head against the two clips' keys blended by hand.
        SCOPED_TRACE(tick);
        ++checked;
        // A clip's share is its item weight times its envelope, normalised over both clips. With
        // both envelopes at 1 walk gets 0.7; with limp's at 0.5 it would get 0.7 / 0.85 = 0.82.
        const float walk_weight = 0.7f * walk->envelope.value;
        const float limp_weight = 0.3f * limp->envelope.value;
        const float w = walk_weight / (walk_weight + limp_weight);
        const HeadSample a = walk_head(walk->play);
        const HeadSample b = limp_head(limp->play);
        // The quaternions are mixed component by component and scaled back to unit length. No sign
        // flip is needed: the half angles stay within 0.5 and 0.375 rad, so both w parts are
        // positive, and their product is the whole dot product.
        Quaternion q = {w * a.rotation.x + (1 - w) * b.rotation.x, w * a.rotation.y + (1 - w) * b.rotation.y,
                        w * a.rotation.z + (1 - w) * b.rotation.z, w * a.rotation.w + (1 - w) * b.rotation.w};
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        const Transform40& local = animator.skeleton.bones[head].local;
        EXPECT_NEAR(walk->effective_weight, w, 1e-5f);
        EXPECT_NEAR(local.rotation.x, q.x / length, 1e-5f);
        EXPECT_NEAR(local.rotation.y, q.y / length, 1e-5f);
        EXPECT_NEAR(local.rotation.w, q.w / length, 1e-5f);
        // The matrix position can be compared with the head's own keys because the root bone stays
        // in place while walk plays, adding nothing to x or z.
        const Vector3& at = animator.bone_matrix(head)->position;
        EXPECT_NEAR(at.x, w * a.position.x + (1 - w) * b.position.x, 1e-5f);
        EXPECT_NEAR(at.z, w * a.position.z + (1 - w) * b.position.z, 1e-5f);
        EXPECT_NEAR(local.scale.y, 1.0f, 1e-6f);
    });
    EXPECT_EQ(checked, 3);
    // On a stack that played nothing the walk starts at full weight and keeps
    // it through its fade-out: the footstep fires in both loops, once each.
    EXPECT_EQ(steps.entered, (std::vector<int32_t>{10, 10}));
    EXPECT_EQ(steps.left, (std::vector<int32_t>{20, 20}));
    EXPECT_FALSE(steps.waited);
    EXPECT_EQ(events.sounds, (std::vector<std::string>(2, "fs_default(male)l_##")));
}

TEST_F(PlaybackTest, AFootstepWaitsWhileItsWalkWeighsSevenTenthsOrLess) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    // After a playing limp the walk fades in over a second, and out over the next.
    ASSERT_TRUE(model->sequence("[limp]"));
    // These ticks matter: with something already playing the walk has to fade in from nothing,
    // while on an unused stack it would start at full weight.
    play(animator, 10, [](int32_t) {});
    ASSERT_TRUE(model->sequence("[walk] &0.3[limp]"));

    const Footsteps steps = play(animator, 200, [](int32_t) {});

    // Frame 10 passed at 0.4; the step waited for the weight and entered then.
    EXPECT_TRUE(steps.waited);
    // Taken from the run and not written as a number, since the exact tick depends on rounding.
    // The weight grows by about 0.01 a tick and passes 0.7 near tick 70, at frame 17, which is
    // still inside the span of 10 to 20.
    ASSERT_GT(steps.first_frame_over, 10);
    EXPECT_EQ(steps.entered, (std::vector<int32_t>{steps.first_frame_over}));
    EXPECT_EQ(steps.left, (std::vector<int32_t>{20}));
    // In the second loop frame 10 comes at tick 140, when the fading walk is down to about 0.6 and
    // still falling, so no second step sounds.
    EXPECT_EQ(events.sounds.size(), 1u);
}

TEST_F(PlaybackTest, AWalkAloneCollectsTheRootTracksDisplacementOverOneLoop) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    ASSERT_TRUE(model->sequence("[walk]"));

    // The first tick only takes the root's starting pose; one loop is 100 ticks after it.
    Vector3 moved = {0, 0, 0};
    // The 100 ticks after the first run past the clip's end, where the root's key drops from 2.5
    // to 0. The sum must still come to 2.5, so the wrap has to count as forward motion.
    for (int32_t tick = 0; tick <= 100; ++tick) {
        step(animator);
        if (tick > 0) {
            EXPECT_TRUE(animator.root_motion_pending()) << tick;
        }
        const RootMotion motion = animator.root_motion();
        moved.x += motion.displacement.x;
        moved.y += motion.displacement.y;
        moved.z += motion.displacement.z;
        // Cleared after each reading, so that the next one holds only its own tick's motion, about
        // 0.025, and nothing is added twice.
        animator.clear_root_motion();
        // The root's own motion goes to the model, not to the bone.
        EXPECT_EQ(animator.skeleton.bones[animator.find_bone("root")].local.position.z, 0.0f);
    }
    EXPECT_NEAR(moved.z, kRootMove * 25, 1e-3f);
    EXPECT_NEAR(moved.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-6f);
}

TEST_F(PlaybackTest, TheModelsQueriesReadTheBodyStackAndItsStacksEmptyApart) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    EXPECT_FALSE(model->test_open());
    ASSERT_TRUE(model->sequence("[walk ,2]"));
    ASSERT_TRUE(model->face_sequence("[limp]"));
    play(animator, 10, [](int32_t) {});

    EXPECT_EQ(model->animation_count(), 1);
    EXPECT_STREQ(model->animation_name(0), "walk");
    EXPECT_EQ(model->animation_name(1), nullptr);
    EXPECT_FLOAT_EQ(model->anim_speed(), 2.0f);
    EXPECT_FLOAT_EQ(model->anim_direction(), 1.0f);
    // Ten ticks of 0.01 s at double speed through a one-second clip.
    EXPECT_NEAR(model->anim_position(), 0.2f, 1e-4f);
    EXPECT_TRUE(model->test_open());

    // A model that follows this one takes its play times.
    std::unique_ptr<Model> follower = make_walker("walker_2");
    ASSERT_TRUE(follower->sequence("[walk ,2]"));
    ASSERT_TRUE(follower->face_sequence("[limp]"));
    // The follower has not been ticked while the other model is ten ticks in, so equal positions
    // show that they were copied, on both stacks.
    follower->animator->copy_animation_times(animator);
    ModelAnimator& follows = animator_of(*follower);
    EXPECT_EQ(follows.body_stack.instances[0]->play.position,
              animator.body_stack.instances[0]->play.position);
    EXPECT_EQ(follows.face_stack.instances[0]->play.position,
              animator.face_stack.instances[0]->play.position);

    EXPECT_TRUE(animator.push_animations());
    EXPECT_TRUE(animator.body_stack.instances[0]->pushed());
    EXPECT_TRUE(animator.pop_all());
    EXPECT_FALSE(animator.face_stack.instances[0]->pushed());

    // The argument picks the stack: false empties the body and true the face. The model counts as
    // open while either still holds a clip.
    EXPECT_TRUE(animator.empty_stack(false));
    EXPECT_EQ(model->animation_count(), 0);
    EXPECT_EQ(animator.face_stack.instance_count(), 1);
    EXPECT_TRUE(model->test_open());
    EXPECT_TRUE(animator.empty_stack(true));
    EXPECT_FALSE(model->test_open());
}

// Each row starts two clips through a member pointer and expects both on one stack and none on the
// other. Only the idle calls keep the parsed items, under channel 0 for the body or 3 for the
// face; -1 means nothing is kept.
TEST_F(PlaybackTest, SequencesGoToTheirStackAndIdleOnesAreKeptForReplay) {
    ASSERT_TRUE(build());
    struct Case {
        const char* label;
        bool (Model::*operation)(const char*);
        bool face;
        int32_t idle_channel;
    };
    const Case cases[] = {
        {"sequence", &Model::sequence, false, -1},
        {"idle", &Model::sequence_idle, false, 0},
        {"face sequence", &Model::face_sequence, true, -1},
        {"face idle", &Model::face_sequence_idle, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Model> model = make_walker();
        ModelAnimator& animator = animator_of(*model);

        ASSERT_TRUE((model.get()->*c.operation)("[walk][limp]"));

        const AnimationStack& used = c.face ? animator.face_stack : animator.body_stack;
        const AnimationStack& other = c.face ? animator.body_stack : animator.face_stack;
        EXPECT_EQ(used.instance_count(), 2);
        EXPECT_EQ(other.instance_count(), 0);
        EXPECT_EQ(used.idle_channel, c.idle_channel);
        EXPECT_EQ(used.idle.items.count(), c.idle_channel < 0 ? 0 : 2);
        EXPECT_TRUE(animator.flags & ModelAnimator::kAnimationActive);
    }
    std::unique_ptr<Model> model = make_walker();
    LogCapture capture;
    // An unclosed bracket makes the whole sequence fail, and no part of it reaches the stack.
    EXPECT_FALSE(model->sequence("[walk"));
    EXPECT_EQ(animator_of(*model).body_stack.instance_count(), 0);
}

TEST_F(PlaybackTest, BonesAddedWhilePlayingKeepTheClipsTracksOnTheirBones) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    ASSERT_TRUE(model->sequence("[walk]"));
    play(animator, 10, [](int32_t) {});

    // A bone sorted first moves every other bone's index up by one.
    X4Mesh extra;
    X4MeshBone bone;
    bone.name.assign("a hat");
    bone.rest[3] = 1;
    bone.rest[7] = bone.rest[8] = bone.rest[9] = 1;
    extra.bones.append(bone);
    X4ModelElement element;
    // By name order the head was bone 0 and the root bone 1; now the hat is 0 and the head 1. A
    // track still aimed at index 0 would move the hat, which is why the hat is checked for its
    // rest pose below.
    ASSERT_TRUE(animator.add_mesh_bones(extra, element));
    play(animator, 1, [](int32_t) {});

    ASSERT_EQ(animator.find_bone("a hat"), 0);
    const int32_t head = animator.find_bone("bip01 head");
    // Eleven ticks stand at frame 2.75: the angle is 0.11 rad, so rotation y is sin(0.055), and z
    // is 0.02 * 2.75 = 0.055.
    const HeadSample expected = walk_head(animator.body_stack.instances[0]->play);
    EXPECT_NEAR(animator.bone_matrix(head)->position.z, expected.position.z, 1e-5f);
    EXPECT_NEAR(animator.skeleton.bones[head].local.rotation.y, expected.rotation.y, 1e-5f);
    const Transform40& hat = animator.skeleton.bones[0].local;
    EXPECT_EQ(hat.position.z, 0.0f);
    EXPECT_EQ(hat.rotation.w, 1.0f);
}

TEST_F(PlaybackTest, ASavedAnimatorLoadsBackAndSavesTheSameBytes) {
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    ASSERT_TRUE(model->sequence("[walk] &0.3[limp]"));
    ASSERT_TRUE(model->face_sequence("[limp]"));
    // 45 ticks put walk at frame 11.25, inside its footstep's span, so the animator is saved with
    // an event under way.
    for (int32_t tick = 0; tick < 45; ++tick) step(animator);
    animator.tracking.target = {1, 2, 3};
    animator.tracking.has_target = 1;
    MemoryStream first;
    const int32_t size = animator.save(first);
    ASSERT_GT(size, 0);
    const std::string bytes = bytes_of(first);

    std::unique_ptr<Model> copy = make_walker("walker_2");
    ModelAnimator& loaded = animator_of(*copy);
    // Rewound because saving left the position at the end. The copy has the same two bones, and
    // load() must report as many bytes as save() wrote.
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), size);
    EXPECT_EQ(loaded.body_stack.instance_count(), 2);
    EXPECT_EQ(loaded.face_stack.instance_count(), 1);
    EXPECT_EQ(loaded.tracking.target.z, 3.0f);
    loaded.rebuild();
    MemoryStream second;
    ASSERT_EQ(loaded.save(second), size);
    // Comparing the whole streams also covers the saved fields that are not checked one by one
    // above.
    EXPECT_EQ(bytes_of(second), bytes);
}

TEST_F(PlaybackTest, AControlRuleAppendsToTheBodyAndFaceStacks) {
    AdbMap rules;
    rules.name = "walker";
    AdbRule walk;
    // This rule accepts any state, and the other two are copies of it: run is narrowed in mask 1,
    // the movement, and face changes only the clip. Slot 0 serves the body and slot 3 the face.
    for (uint32_t& mask : walk.masks) mask = kAdbAny;
    walk.items.push_back(AdbItem{"walk"});
    rules.slots[0].push_back(walk);
    // Running picks the walk by a rule of its own.
    AdbRule run = walk;
    run.masks[1] = adb_mask({AC_MOVEMENT::run});
    rules.slots[0].push_back(run);
    AdbRule face = walk;
    face.items[0].name = "limp";
    rules.slots[3].push_back(face);
    add(".adb", rules.name, adb_bytes(rules));
    ASSERT_TRUE(build());
    std::unique_ptr<Model> model = make_walker();
    ModelAnimator& animator = animator_of(*model);
    AnimCtrl control;
    control.initialize(*model);
    control.enable(true);
    ASSERT_TRUE(control.set_movement(AC_MOVEMENT::walk));

    EXPECT_TRUE(control.update());
    ASSERT_EQ(animator.body_stack.instance_count(), 1);
    EXPECT_EQ(animator.body_stack.instances[0]->name.str(), "walk");
    ASSERT_EQ(animator.face_stack.instance_count(), 1);
    EXPECT_EQ(animator.face_stack.instances[0]->name.str(), "limp");
    EXPECT_TRUE(animator.flags & ModelAnimator::kAnimationActive);

    // The other rule's walk goes on playing: the instance is reused.
    const AnimationInstance* playing = animator.body_stack.instances[0].get();
    // While walking only rule 0 matches. When running both do, and the exact movement mask
    // outscores the open one, so rule 1 is taken; as it names the same clip, nothing has to
    // restart.
    ASSERT_TRUE(control.set_movement(AC_MOVEMENT::run));
    EXPECT_TRUE(control.update());
    EXPECT_EQ(control.slot_rule[0], 1);
    EXPECT_EQ(animator.body_stack.instance_count(), 1);
    EXPECT_EQ(animator.body_stack.instances[0].get(), playing);
}

}  // namespace
