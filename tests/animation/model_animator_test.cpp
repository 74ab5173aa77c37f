/*
 * Checks the animator that gives a model its skeleton: mesh levels add their named bones, a
 * rebuild orders them and places them at rest, and an evaluation poses them and applies lip sync
 * and the trackers that turn eyes and heads to a target. A pose test adds a small mesh's bones,
 * lets the rebuild happen, sets the model's flags and evaluates. Bones are refused without tracker
 * map data, so the fixture builds a default map and installs the animation core. Root motion,
 * tracking updates and the saved record are tested too.
 */
#include "core/animation/model_animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/amap_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/stream_bytes.h"
#include "support/tracking_doubles.h"

namespace {

// A model without resource or scene: enough to own an animator.
class BareModel : public Model {
public:
    BareModel() : Model("bare") {}
};

// A mesh whose bones form the chain root -> spine -> head (or the names
// given), each one unit above its parent; the bone at index marked gets the
// extra word bits.
void chain_bones(X4Mesh& mesh, int32_t marked = -1, uint32_t bits = 0,
                 const std::vector<const char*>& names = {"root", "spine", "head"}) {
    for (int32_t i = 0; i < 3; ++i) {
        X4MeshBone bone;
        bone.name.assign(names[i]);
        // The bits from 8 up hold the parent's index plus one: 0 for the first bone, which has
        // none, 0x100 for the second, under bone 0, and 0x200 for the third, under bone 1.
        bone.word = static_cast<uint32_t>(i) << 8;  // parent: the bone before
        if (i == marked) bone.word |= bits;
        // Four floats of rotation with w last, three of position, three of scale. One unit of
        // height on each bone adds up to 1, 2 and 3 along the chain, the heights the tests
        // compare.
        const float rest[10] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 1};
        for (int32_t k = 0; k < 10; ++k) bone.rest[k] = rest[k];
        mesh.bones.append(bone);
    }
}

// Gives each bone an unturned rotation and a scale of 1 and leaves its parent word at the default,
// for tests in which names and trackers matter and not the pose.
void add_named_bones(X4Mesh& mesh, const std::vector<const char*>& names) {
    for (const char* name : names) {
        X4MeshBone bone;
        bone.name.assign(name);
        bone.rest[3] = 1;
        bone.rest[7] = bone.rest[8] = bone.rest[9] = 1;
        mesh.bones.append(bone);
    }
}

// The model's own animator, made for it.
ModelAnimator& give_animator(Model& model) {
    auto owned = std::make_unique<ModelAnimator>(model);
    // Taken before the pointer is moved: the animator itself stays where it is on the heap, so the
    // reference holds while the model owns it.
    ModelAnimator& animator = *owned;
    model.animator = std::move(owned);
    return animator;
}

std::vector<int32_t> values(const DynamicArray<int32_t>& array) {
    return std::vector<int32_t>(array.begin(), array.end());
}

// The animation core with the tracker map "default": eyes carry trackers.
class ModelAnimatorTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The default map tracks just eyel, so a chain named root, spine, head gets no tracker,
        // and a test asks for one by naming a bone eyel.
        add(".amap", "default", amap_bytes({amap_tracked("eyel", 1)}));
        ASSERT_TRUE(build());
    }

    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
};

}  // namespace

TEST(ModelAnimator, ServicesMakeAnAnimatorOnlyWhenInstalled) {
    BareModel model;
    ScopedInstance<AnimationServices> none(nullptr);
    EXPECT_EQ(AnimationServices::make_animator(model), nullptr);

    ScopedInstance<AnimationServices> installed(&model_animator_services());
    std::unique_ptr<ModelAnimation> animator = AnimationServices::make_animator(model);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(&static_cast<ModelAnimator&>(*animator).owner, &model);
}

TEST_F(ModelAnimatorTest, UpdateRebuildsAChangedSkeletonAtRest) {
    BareModel model;
    ModelAnimator animator(model);
    X4Mesh mesh;
    chain_bones(mesh);
    X4ModelElement element;
    ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
    ASSERT_TRUE(animator.rebuild_pending());

    DynamicArray<int32_t> remap;
    // While a rebuild is waiting the bone indices are not settled, so no remap from mesh to
    // skeleton is given; after the update the same call succeeds.
    EXPECT_FALSE(animator.build_mesh_remap(mesh, remap));

    animator.update(CurrentTime(0.0), false);
    EXPECT_FALSE(animator.rebuild_pending());
    int32_t head = animator.find_bone("head");
    EXPECT_EQ(animator.bone_parent(head), animator.find_bone("spine"));
    EXPECT_EQ(animator.first_bone_in_order(), animator.find_bone("root"));
    // The head stands one unit above the spine, which stands one above the root at 1: 3 in all,
    // and with nothing playing the pose equals the rest.
    EXPECT_FLOAT_EQ(animator.bone_matrix(head)->position.y, 3.0f);
    EXPECT_FLOAT_EQ(animator.bone_rest_matrix(head)->position.y, 3.0f);
    EXPECT_TRUE(animator.build_mesh_remap(mesh, remap));
    EXPECT_FALSE(animator.root_motion_pending());
    EXPECT_FALSE(animator.is_playing());

    for (int32_t bad : {-1, 3}) {
        EXPECT_EQ(animator.bone_matrix(bad), nullptr);
        EXPECT_EQ(animator.bone_rest_matrix(bad), nullptr);
        EXPECT_EQ(animator.bone_name(bad), nullptr);
        EXPECT_EQ(animator.bone_parent(bad), -1);
    }

    animator.remove_mesh_bones(mesh, element);
    EXPECT_EQ(animator.bone_count(), 0);
    EXPECT_TRUE(animator.rebuild_pending());
}

TEST_F(ModelAnimatorTest, EvaluationPosesTheBonesTheModelsStateAllows) {
    // The spine is updated while hidden; evaluation order is root, spine, head.
    struct Case {
        uint64_t model_flags;
        bool hidden_update;
        bool main_character;
        int32_t posed;  // leading bones of the order posed again
        bool skeleton_state;
    };
    const Case cases[] = {
        {Model::kInView, false, false, 3, true},
        {0, false, true, 3, true},
        {0, true, false, 2, false},
        {0, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.model_flags << " " << c.hidden_update << " " << c.main_character);
        BareModel model;
        ModelAnimator animator(model);
        X4Mesh mesh;
        // Bit 29 marks the spine as updated while hidden. The root has no such mark and is still
        // posed in that case, because the spine's pose builds on it.
        chain_bones(mesh, 1, 1u << 29);
        X4ModelElement element;
        animator.add_mesh_bones(mesh, element);
        animator.update(CurrentTime(0.0), false);
        // A height no pose gives: a bone that still has -1 afterwards was left out by the
        // evaluation. The update comes first, so that its rebuild doesn't write over these marks.
        for (SkeletonBone& bone : animator.skeleton.bones) bone.world.position.y = -1.0f;

        // Nothing is playing, so without the force flag the evaluation would leave the bones alone
        // and the cases could not be told apart.
        model.flags = c.model_flags | Model::kForceAnimationUpdate;
        animator.evaluate_skeleton(CurrentTime(0.0), c.hidden_update, c.main_character);

        std::vector<float> heights;
        for (int32_t index : animator.skeleton.order)
            heights.push_back(animator.skeleton.bones[index].world.position.y);
        std::vector<float> expected = {1.0f, 2.0f, 3.0f};
        // With two bones posed the heights are 1, 2 and -1: the order runs from parent to child,
        // and the tail of it keeps its mark.
        for (int32_t i = c.posed; i < 3; ++i) expected[i] = -1.0f;
        EXPECT_EQ(heights, expected);
        EXPECT_EQ((model.flags & Model::kSkeletonState) != 0, c.skeleton_state);
    }
}

TEST_F(ModelAnimatorTest, EvaluationWithoutChangeOrForceOnlyMarksTheSkeleton) {
    BareModel model;
    ModelAnimator animator(model);
    X4Mesh mesh;
    chain_bones(mesh);
    X4ModelElement element;
    animator.add_mesh_bones(mesh, element);
    animator.update(CurrentTime(0.0), false);
    animator.skeleton.bones[0].world.position.y = -1.0f;

    // With nothing changed and no force flag the pose counts as current: the skeleton is marked,
    // yet the -1 stays in place.
    animator.evaluate_skeleton(CurrentTime(0.0), true, false);
    EXPECT_TRUE(model.flags & Model::kSkeletonState);
    EXPECT_EQ(animator.skeleton.bones[0].world.position.y, -1.0f);
}

TEST_F(ModelAnimatorTest, RebuildFillsTheBoneMapsOfPushedLevelsOnly) {
    LogCapture log;
    ScopedInstance<AnimationServices> installed(&model_animator_services());
    RenderObjectRegistry registry;
    X4ModelData record{"skinned", registry};
    Scene scene{"room"};
    auto built = std::make_unique<X4ModelDefault>();
    X4ModelDefault& data = *built;
    ASSERT_TRUE(data.elements.resize_exact(1));
    X4ModelElement& element = data.elements[0];
    element.name = "body";
    add_named_bones(element.lods[0], {"bone1", "root"});
    add_named_bones(element.lods[1], {"root", "tail"});
    add_named_bones(element.lods[2], {"root"});
    record.entry.data = std::move(built);

    Model model(record, scene, "skinned_1");
    model.create_elements();
    ASSERT_EQ(model.elements.count(), 1);
    ASSERT_NE(model.animator, nullptr);
    // Level 1 counts as pushed although its bones never joined the skeleton.
    model.elements[0].lods[0].flags |= ElementLod::kPushed;
    model.elements[0].lods[1].flags |= ElementLod::kPushed;
    ASSERT_TRUE(model.animator->add_mesh_bones(element.lods[0], element));

    model.animator->update(CurrentTime(0.0), false);

    EXPECT_EQ(model.animator->find_bone("bone1"), 0);
    EXPECT_EQ(model.animator->find_bone("root"), 1);
    EXPECT_EQ(values(model.elements[0].lods[0].bone_map), (std::vector<int32_t>{0, 1}));
    // Level 1 lists root and tail. Root is skeleton bone 1; tail is unknown to the skeleton and
    // falls back to 0, so the map is 1, 0.
    EXPECT_EQ(values(model.elements[0].lods[1].bone_map), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(model.elements[0].lods[2].bone_map.empty());

    model.animator->remove_mesh_bones(element.lods[0], element);
    model.elements[0].lods[0].flags = 0;
    model.elements[0].lods[1].flags = 0;
    EXPECT_EQ(model.animator->bone_count(), 0);
}

TEST(ModelAnimator, AModelTakesItsAnimatorsRootMotionOnce) {
    BareModel model;
    model.flags |= Model::kShown | Model::kQualityVisible;
    ModelAnimator& animator = give_animator(model);
    animator.root_motion_block.position = {1, 0, 2};
    animator.root_motion_block.rotation = {0, 0, 0, 1};
    animator.root_motion_block.scale = {5, 5, 5};
    animator.root_motion_waiting = true;

    const RootMotion motion = animator.root_motion();
    EXPECT_EQ(motion.displacement.z, 2.0f);
    EXPECT_EQ(motion.rotation.w, 1.0f);
    EXPECT_EQ(motion.further.y, 5.0f);

    const CurrentTime time(0.0);
    // The motion moves the model once and is then cleared to zeros, the rotation's w included, so
    // what is left in the block is no valid rotation and must not be applied again.
    EXPECT_TRUE(model.simulate(time, 0));
    EXPECT_EQ(model.world_matrix.position.x, 1.0f);
    EXPECT_EQ(model.world_matrix.position.z, 2.0f);
    EXPECT_FALSE(animator.root_motion_pending());
    EXPECT_EQ(animator.root_motion().further.y, 0.0f);
    EXPECT_EQ(animator.root_motion().rotation.w, 0.0f);

    EXPECT_TRUE(model.simulate(time, 0));
    EXPECT_EQ(model.world_matrix.position.x, 1.0f);
}

TEST_F(ModelAnimatorTest, OnlyADetailedModelGetsLipSyncAndTracking) {
    // The root carries lip-sync set 0 (target 0 at (0, 1, 4)); the eye above it a tracker.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* label;
        uint64_t model_flags;
        bool main_character;
        float weight;
        float root_z;
        Vector3 spine_forward;
    };
    // A weight of 0.5 takes the root half way from z 0 to the lip-sync target's 4, which gives 2.
    // The tracker points the eye's z axis away from what it looks at. From the eye at (0, 2, 2) to
    // (-5, 2, -3) is (-5, 0, -5), so the axis is (h, 0, h). With the silent root the eye stays at
    // z 0, the way is (-5, 0, -3), about 5.83 long, and the axis (0.857, 0, 0.514).
    const Case cases[] = {
        {"detailed", Model::kInView | Model::kPvsVisible, false, 0.5f, 2, {h, 0, h}},
        {"main character", 0, true, 0.5f, 2, {h, 0, h}},
        {"silent", Model::kInView | Model::kPvsVisible, false, 0, 0, {0.857493f, 0, 0.514496f}},
        {"far away", Model::kInView, false, 0.5f, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BareModel model;
        // The model answers the tracker's parent query from its own animator.
        ModelAnimator& animator = give_animator(model);
        // A dialog's target is looked at whatever the limit.
        animator.tracking.has_target = 1;
        // The target is some 6 to 7 units off, beyond the eye's reach of 1, so the eye turns to it
        // only with free looking switched off.
        animator.tracking.free_look = 0;
        animator.tracking.target = {-5, 2, -3};
        X4Mesh mesh;
        chain_bones(mesh, 0, 1u << 16, {"root", "eyel", "head"});
        MeshBoneLimit record{};
        for (int32_t i = 0; i < 8; ++i) {
            const float pose[10] = {0, 0, 0, 1, 0, 1, 4, 1, 1, 1};
            // Eight poses of ten floats, 40 bytes each, lie in the record one after another. All
            // are alike: no turn, position (0, 1, 4), scale 1. The height matches the root's own,
            // so just z shows the weight.
            std::memcpy(record.bytes + i * sizeof(pose), pose, sizeof(pose));
        }
        mesh.bone_limits.append(record);
        X4ModelElement element;
        ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
        animator.update(CurrentTime(0.0), false);
        // Without its smoothing samples the tracker takes the full turn in one evaluation; a chain
        // that has just started would still show the animated pose.
        animator.skeleton.trackers[0].smooth.release();
        animator.lip_sync_weights[0] = c.weight;

        model.flags = c.model_flags | Model::kForceAnimationUpdate;
        animator.evaluate_skeleton(CurrentTime(0.0), false, c.main_character);

        const Matrix4x3& root = *animator.bone_matrix(animator.find_bone("root"));
        EXPECT_NEAR(root.position.z, c.root_z, 1e-5f);
        const Matrix4x3& spine = *animator.bone_matrix(animator.find_bone("eyel"));
        EXPECT_NEAR(spine.z_axis.x, c.spine_forward.x, 1e-4f);
        EXPECT_NEAR(spine.z_axis.y, c.spine_forward.y, 1e-4f);
        EXPECT_NEAR(spine.z_axis.z, c.spine_forward.z, 1e-4f);
    }
}

TEST_F(ModelAnimatorTest, TrackersLookAtTheTrackingTargetWithinTheirReachWhileLooking) {
    // The eye stands at (0, 2, 0); its reach is the model's scale times its distance factor, 1.
    struct Case {
        const char* label;
        Vector3 target;
        double look_timer;
        Vector3 forward;
    };
    // The near target is 0.5 units from the eye, within the reach of 1, and the far one 5. The way
    // to the near one is (-0.3, 0, -0.4); divided by 0.5 and turned round, as the z axis points
    // away from the target, that gives (0.6, 0, 0.8).
    const Case cases[] = {
        {"near", {-0.3f, 2, -0.4f}, 0, {0.6f, 0, 0.8f}},
        {"out of reach", {-3, 2, -4}, 0, {0, 0, 1}},
        {"looking away", {-0.3f, 2, -0.4f}, -1, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BareModel model;
        ModelAnimator& animator = give_animator(model);
        X4Mesh mesh;
        chain_bones(mesh, -1, 0, {"root", "eyel", "head"});
        X4ModelElement element;
        ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
        animator.update(CurrentTime(0.0), false);
        animator.skeleton.trackers[0].smooth.release();
        animator.tracking.has_target = 1;
        animator.tracking.target = c.target;
        animator.tracking.look_timer = c.look_timer;

        model.flags = Model::kInView | Model::kPvsVisible | Model::kForceAnimationUpdate;
        animator.evaluate_skeleton(CurrentTime(0.0), false, false);

        const Matrix4x3& eye = *animator.bone_matrix(animator.find_bone("eyel"));
        EXPECT_NEAR(eye.z_axis.x, c.forward.x, 1e-4f);
        EXPECT_NEAR(eye.z_axis.y, c.forward.y, 1e-4f);
        EXPECT_NEAR(eye.z_axis.z, c.forward.z, 1e-4f);
    }
}

TEST_F(ModelAnimatorTest, AStacksRequestRestartsTheTrackersSmoothingFromTheAnimatedPose) {
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks(&clocks);
    for (bool requested : {false, true}) {
        SCOPED_TRACE(requested);
        BareModel model;
        ModelAnimator& animator = give_animator(model);
        X4Mesh mesh;
        chain_bones(mesh, -1, 0, {"root", "eyel", "head"});
        X4ModelElement element;
        ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
        animator.tracking.has_target = 1;
        animator.tracking.target = {-0.3f, 2, -0.4f};
        model.flags = Model::kInView | Model::kPvsVisible | Model::kForceAnimationUpdate;
        // Two seconds of smoothing settle the eye on its target.
        CurrentTime time(0.0);
        // The eye's smoothing delays are 0.2 and 0.3 s, so the 201 evaluations cover several times
        // the longest of them.
        for (int32_t tick = 0; tick <= 200; ++tick) {
            time.game.time = tick * 0.01;
            animator.evaluate_skeleton(time, false, false);
        }
        const Matrix4x3& eye = *animator.bone_matrix(animator.find_bone("eyel"));
        ASSERT_NEAR(eye.z_axis.x, 0.6f, 1e-3f);

        // The request holds for one evaluation, which clears it. Without it the settled 0.6 has to
        // stay, which shows that the jump back comes from the request.
        animator.face_stack.tracker_reset_requested = requested;
        time.game.time += 0.01;
        animator.evaluate_skeleton(time, false, false);

        // Restarted, the chain starts over from the animated pose, looking ahead.
        EXPECT_NEAR(eye.z_axis.x, requested ? 0.0f : 0.6f, 1e-3f);
        EXPECT_NEAR(eye.z_axis.z, requested ? 1.0f : 0.8f, 1e-3f);
        EXPECT_FALSE(animator.face_stack.tracker_reset_requested);
    }
}

TEST_F(ModelAnimatorTest, BonesTakeTheTrackersOfTheModelsOwnMapElseTheDefault) {
    add(".amap", "skinned", amap_bytes({amap_tracked("bip01 head", 0.5f)}));
    ASSERT_TRUE(build());
    RenderObjectRegistry registry;
    Scene scene{"room"};
    X4Mesh mesh;
    add_named_bones(mesh, {"bip01 head", "eyel"});
    X4ModelElement element;
    struct Case {
        const char* resource;
        const char* tracked;
        const char* untracked;
        float blend;
        float distance;
        std::vector<float> delays;
    };
    // A model whose resource name has a map uses that map alone: skinned doesn't get the default's
    // eye tracker. For plain no map was added, and the default applies. Delays run from the row's
    // start in even steps, as in 0.4, 0.6, 0.8.
    const Case cases[] = {
        {"skinned", "bip01 head", "eyel", 0.5f, 0.7f, {0.4f, 0.6f, 0.8f}},
        {"plain", "eyel", "bip01 head", 1.0f, 1.0f, {0.2f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        X4ModelData record{c.resource, registry};
        Model model(record, scene, "guard");
        ModelAnimator animator(model);
        ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
        const int32_t tracker = animator.skeleton.bones[animator.find_bone(c.tracked)].tracker;
        ASSERT_GE(tracker, 0);
        EXPECT_EQ(animator.skeleton.bones[animator.find_bone(c.untracked)].tracker, -1);
        const BoneTracker& made = animator.skeleton.trackers[tracker];
        EXPECT_FLOAT_EQ(made.blend_factor, c.blend);
        EXPECT_FLOAT_EQ(made.distance_factor, c.distance);
        std::vector<float> delays;
        for (const QuadSmoothSample& sample : made.smooth.samples) delays.push_back(sample.delay);
        ASSERT_EQ(delays.size(), c.delays.size());
        for (size_t i = 0; i < delays.size(); ++i) EXPECT_FLOAT_EQ(delays[i], c.delays[i]);
    }
}

TEST(ModelAnimator, BonesWithoutTrackerMapDataAreRefused) {
    LogCapture log;
    BareModel model;
    ModelAnimator animator(model);
    X4Mesh mesh;
    chain_bones(mesh);
    X4ModelElement element;
    // No animation core: no map at all. A core without a "default" map gives an item without data.
    EXPECT_FALSE(animator.add_mesh_bones(mesh, element));
    AnimationCore core;
    ScopedInstance<AnimationCore> installed(&core);
    EXPECT_FALSE(animator.add_mesh_bones(mesh, element));
    EXPECT_EQ(animator.bone_count(), 0);
    EXPECT_EQ(log.count("Expected character tracker data for model [default]"), 2u);
}

TEST_F(ModelAnimatorTest, TrackingRunsForARenderedMainOrDetailedModelWithTrackers) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository(&repository);
    TrackingWorld world;
    // With a dialog and a target to give, an update that runs asks the services once, so the
    // number of questions tells whether it ran.
    world.dialog = true;
    ScopedInstance<SceneServices> installed_world(&world);
    TrackingServicesDouble services;
    services.dialog_target = true;
    services.target = {3, 4, 5};
    ScopedInstance<HeadTrackingServices> installed_services(&services);
    struct Case {
        const char* label;
        uint64_t model_flags;
        bool main_character;
        bool trackers;
        bool updated;
        bool target_kept;
    };
    // A hidden model drops its target without asking. A rendered one that is far away, or has no
    // tracker, skips the update and keeps the target it had.
    const Case cases[] = {
        {"rendered detailed", Model::kInView | Model::kPvsVisible, false, true, true, true},
        {"rendered main character", Model::kInView, true, true, true, true},
        {"hidden detailed", Model::kPvsVisible, false, true, false, false},
        {"rendered far away", Model::kInView, false, true, false, true},
        {"no trackers", Model::kInView | Model::kPvsVisible, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        services.asked_dialog.clear();
        BareModel model;
        ModelAnimator animator(model);
        X4Mesh mesh;
        // The default map has no record for spine, so that name makes a chain without trackers.
        chain_bones(mesh, -1, 0, {"root", c.trackers ? "eyel" : "spine", "head"});
        X4ModelElement element;
        ASSERT_TRUE(animator.add_mesh_bones(mesh, element));
        animator.tracking.has_target = 1;
        animator.tracking.target = {0, 0, 0};
        model.flags = c.model_flags;

        animator.update_tracking(CurrentTime(0.0), c.main_character);

        EXPECT_EQ(services.asked_dialog.size(), c.updated ? 1u : 0u);
        EXPECT_EQ(animator.tracking.has_target, c.target_kept ? 1 : 0);
        EXPECT_EQ(animator.tracking.target.x, c.updated ? 3.0f : 0.0f);
    }
}

TEST(ModelAnimator, SavedRecordLoadsBackAndSavesTheSameBytes) {
    BareModel model;
    ModelAnimator saved(model);
    saved.flags = ModelAnimator::kAnimationActive | ModelAnimator::kStackChanged;
    saved.root_motion_waiting = true;
    saved.root_motion_block.rotation = {0, 0.6f, 0, 0.8f};
    saved.root_motion_block.position = {1, 2, 3};
    saved.root_motion_block.scale = {4, 5, 6};
    saved.tracking.flags = 7;
    saved.tracking.target = {1, -2, 3};
    saved.tracking.has_target = 1;
    saved.tracking.free_look = 0;
    MemoryStream first;
    const int32_t size = saved.save(first);
    // The two stacks, empty, close the record.
    MemoryStream stack;
    const int32_t stack_size = AnimationStack(model).save(stack);
    ASSERT_GT(stack_size, 0);
    // The parts are the flags word, a block of 44 bytes, two more words of 4, the 14 bytes of a
    // tracking state and the two stacks.
    ASSERT_EQ(size, 4 + 44 + 4 + 4 + 14 + 2 * stack_size);
    const std::string bytes = bytes_of(first);
    EXPECT_EQ(value_at<uint8_t>(bytes, 4), 1);
    // The 44 bytes start at 4 with the waiting flag, padded to a word; the ten floats of the
    // motion follow at 8, rotation first. Float 5 is thus the position's y, at byte 28.
    EXPECT_EQ(value_at<float>(bytes, 8 + 4 * 5), 2.0f);

    ModelAnimator loaded(model);
    first.set_position(0);
    EXPECT_EQ(loaded.load(first), size);
    EXPECT_TRUE(loaded.rebuild_pending());
    EXPECT_EQ(loaded.root_motion().displacement.z, 3.0f);
    EXPECT_EQ(loaded.tracking.target.y, -2.0f);
    EXPECT_EQ(loaded.tracking.free_look, 0);
    // Once the skeleton is rebuilt, as the next update does, it saves the same bytes.
    loaded.rebuild();
    MemoryStream second;
    loaded.save(second);
    EXPECT_EQ(bytes_of(second), bytes);

    // The cuts leave nothing at all, or end in the flags, in the padded waiting flag, behind the
    // motion's floats, in the tracking state, one byte before the stacks, in the first stack and
    // one byte before the end, so a load that runs short in any of these has to fail.
    for (int32_t cut : {0, 3, 6, 50, 58, 69, 70 + stack_size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        MemoryStream truncated;
        truncated.write(bytes.data(), cut);
        truncated.set_position(0);
        ModelAnimator partial(model);
        EXPECT_LT(partial.load(truncated), 0);
    }
}
