/*
 * Tests the per-frame steps of Model: choosing LODs, marking what is in view, fading near the
 * camera, following links, taking root motion and picking lights. The models are mostly built by
 * hand without a resource, and the camera, view tests and game state come from fake services
 * installed through ScopedInstance. A test sets flags and service answers, runs one step such as
 * select_lods, update_visibility, simulate, simulate_late or prepare_render, then reads the flags,
 * poses, light sets or log text left behind. Flags carry over between calls on the same model, so
 * the order of steps inside a test matters.
 */
#include "core/model/model_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/x4_light.h"
#include "core/scene/x4_pose.h"
#include "support/animation_doubles.h"
#include "support/log_capture.h"
#include "support/stub_model_controller.h"

namespace {

// A camera at a settable position that sees every box unless told otherwise.
class FakeFrameServices : public ModelFrameServices {
public:
    bool camera_position(const Scene&, Vector3& out) override {
        // Without a camera the caller's output is left as it was, so the model has to go by the
        // return value.
        if (!has_camera) return false;
        out = camera;
        return true;
    }
    bool camera_sees(const Scene&, const IntersectionOBBox&) override { return sees; }
    // Near when the box's centre lies no further along z than the limit.
    bool camera_near(const Scene&, int32_t, const IntersectionOBBox& box) override {
        // The inclusive limit looks only at the z of the box's centre. A box centred at z 50 is
        // near when near_z is 50, whatever its extent or its x and y.
        return box.pose.position.z <= near_z;
    }
    int32_t control_style() override { return style; }
    uint32_t game_state() override { return state; }
    bool is_object_outside_screen(const Model&) override { return outside_screen; }
    bool lod_ranges(const Model&, LodChoiceRanges& out) override {
        out = ranges;
        return true;
    }

    bool has_camera = true;
    Vector3 camera = {0, 0, 0};
    bool sees = true;
    // Large enough that the boxes used here all count as near unless a test lowers it.
    float near_z = 1e30f;
    int32_t style = 0;
    uint32_t state = 0;
    bool outside_screen = true;
    LodChoiceRanges ranges;
};

// A model without a resource whose elements the test builds: each element
// lists how many sub-meshes each of its three LODs holds.
class StandInModel : public Model {
public:
    // Each inner list must hold a count for every LOD, because lods[i][k] is read without a bounds
    // check. The counts may be 0, which leaves that LOD without meshes.
    StandInModel(const char* name, Scene& owner, const std::vector<std::vector<int32_t>>& lods)
        : Model(name) {
        // The model keeps only a pointer, so the scene has to outlive it. The fixture's scene
        // does, since models are locals of the test body.
        scene = &owner;
        flags |= kShown | kQualityVisible;
        // A constructor can't use the fatal ASSERT_TRUE, which returns from the function, so a
        // failed resize is reported but does not stop the build-up.
        EXPECT_TRUE(elements.resize_exact(static_cast<int32_t>(lods.size())));
        for (int32_t i = 0; i < elements.count(); ++i) {
            // Placement new starts each slot from a default-constructed element without destroying
            // what was there. This is sound only because the array has just been sized and its
            // slots own nothing yet.
            ModelElement& element = *new (&elements[i]) ModelElement();
            element.model = this;
            element.index = i;
            element.flags = ModelElement::kShown;
            for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
                DynamicArray<ElementMesh>& meshes = element.lods[k].meshes;
                EXPECT_TRUE(meshes.resize_exact(lods[i][k]));
                for (ElementMesh& mesh : meshes) {
                    new (&mesh) ElementMesh();
                    mesh.material = std::make_unique<X4Material>();
                    mesh.material->params.alpha_test = 40;
                    // Matches the material's alpha_test, so a test can tell a mesh that has its
                    // own reference (40) from one given the fixed reference for hidden meshes
                    // (200).
                    mesh.alpha_reference = 40;
                    mesh.draw_flags = ElementMesh::kMayDraw;
                }
            }
        }
    }
    ~StandInModel() override {
        // Runs before the base destructor, which therefore finds no element marked as shown.
        for (ModelElement& element : elements) element.flags &= ~ModelElement::kShown;
    }
};

// Shared ground for the tests: a log recorder, a scene and fake services that are current for the
// length of a test. Members are destroyed in reverse order, so installed_ goes before the services
// it points to, and the scene outlives both.
class ModelUpdateTest : public ::testing::Test {
protected:
    Matrix4x3 at(float x, float y, float z) {
        // Unrotated, unscaled axes, so only the position of the pose differs between callers.
        Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
        return pose;
    }

    LogCapture log;
    Scene scene{"room"};
    FakeFrameServices services;
    ScopedInstance<ModelFrameServices> installed_{&services};
};

TEST_F(ModelUpdateTest, LodChoiceFollowsTheSquaredCameraDistance) {
    struct Case {
        const char* what;
        std::vector<int32_t> lods;  // sub-meshes of LOD 0, 1, 2
        float d2;
        int32_t lod;
        bool beyond_hide;
    };
    // Each range starts at its own value: 25.0 already gives LOD 1 and 100.0 already counts as
    // beyond hide. An empty LOD falls back to the finer one that has meshes, so 80.0 with no LOD 2
    // stays at 1. Being beyond hide is a separate mark and does not alter the LOD chosen.
    const std::vector<Case> cases = {
        {"near", {1, 1, 1}, 24.9f, 0, false},
        {"at lod1", {1, 1, 1}, 25.0f, 1, false},
        {"at lod2", {1, 1, 1}, 64.0f, 2, false},
        {"just inside hide", {1, 1, 1}, 99.9f, 2, false},
        {"exactly at hide", {1, 1, 1}, 100.0f, 2, true},
        {"empty lod2 never chosen", {1, 1, 0}, 80.0f, 1, false},
        {"empty lod2 beyond hide keeps lod1", {1, 1, 0}, 150.0f, 1, true},
        {"only lod0 beyond hide", {1, 0, 0}, 150.0f, 0, true},
        {"empty lod1 skipped", {1, 0, 0}, 30.0f, 0, false},
    };
    LodChoiceRanges ranges;
    ranges.lod1 = 25.0f;
    ranges.lod2 = 64.0f;
    ranges.hide = 100.0f;
    ranges.has_ranges = true;
    for (const Case& c : cases) {
        // A new model for each case starts at LOD 0, so any case that ends on another LOD has
        // changed it.
        StandInModel model("crate_1", scene, {c.lods});
        model.select_lods(ranges, c.d2);
        const ModelElement& element = model.elements[0];
        EXPECT_EQ(element.current_lod, c.lod) << c.what;
        EXPECT_EQ((element.flags & ModelElement::kBeyondHideRange) != 0, c.beyond_hide) << c.what;
        const uint64_t change_bits =
            Model::kPvsDirty | Model::kPhysicsResync | Model::kElementsDirty | Model::kFirstFrame;
        // A change of LOD has to raise all four bits together. Where the LOD stays 0, the check is
        // that the four are not all set at once.
        EXPECT_EQ((model.flags & change_bits) == change_bits, c.lod != 0) << c.what;
        EXPECT_EQ((element.flags & ModelElement::kLodChanged) != 0, c.lod != 0) << c.what;
    }
}

TEST_F(ModelUpdateTest, TextureRangeMarksOnlyElementsStrictlyBeyondItAndNotStaticInstances) {
    LodChoiceRanges ranges;
    // A range of 0 puts the limit right at the camera: a squared distance of 0 is not beyond it,
    // while 0.01 is.
    ranges.texture_lod = 0.0f;
    ranges.has_ranges = true;
    StandInModel model("crate_1", scene, {{1, 0, 0}, {1, 0, 0}});
    // The second element differs from the first in this flag alone, so it must be what keeps the
    // texture mark off.
    model.elements[1].flags |= ModelElement::kStaticInstance;

    model.select_lods(ranges, 0.0f);
    EXPECT_EQ(model.elements[0].flags & ModelElement::kBeyondTextureLodRange, 0u);

    model.select_lods(ranges, 0.01f);
    EXPECT_NE(model.elements[0].flags & ModelElement::kBeyondTextureLodRange, 0u);
    EXPECT_EQ(model.elements[1].flags & ModelElement::kBeyondTextureLodRange, 0u);
}

TEST_F(ModelUpdateTest, SimulateChoosesLodsFromTheCameraUnlessAnUnseenRandomizedNpc) {
    services.ranges.lod1 = 25.0f;
    services.ranges.has_ranges = true;
    // Ten units along z is a squared distance of 100, past the lod1 limit of 25, so a model that
    // does choose moves to LOD 1.
    services.camera = {0, 0, 10};
    StandInModel seen("npc_a", scene, {{1, 1, 0}});
    StandInModel unseen("npc_b", scene, {{1, 1, 0}});
    seen.flags |= Model::kRandomizedNpc | Model::kPvsVisible;
    // Both conditions are needed for the skip: the flag for a randomized NPC and no PVS mark. The
    // other model has the same NPC flag but is marked visible, and it does choose.
    unseen.flags = (unseen.flags | Model::kRandomizedNpc) & ~Model::kPvsVisible;
    const CurrentTime time(0.0);

    EXPECT_TRUE(seen.simulate(time, 0));
    EXPECT_TRUE(unseen.simulate(time, 0));

    EXPECT_EQ(seen.elements[0].current_lod, 1);
    EXPECT_EQ(unseen.elements[0].current_lod, 0);

    // The camera is also put back at the origin, where LOD 0 would be chosen. Staying at LOD 1
    // shows that a refused camera_position leaves the earlier choice in place.
    services.has_camera = false;
    services.camera = {0, 0, 0};
    EXPECT_TRUE(seen.simulate(time, 0));
    EXPECT_EQ(seen.elements[0].current_lod, 1);
}

// Services that give the resource's own ranges.
class CameraOnlyServices : public ModelFrameServices {
public:
    bool camera_position(const Scene&, Vector3& out) override {
        // Only the distance varies, so the squared distance from the origin is distance *
        // distance.
        out = {0, 0, distance};
        return true;
    }
    float distance = 0;
};

TEST_F(ModelUpdateTest, TheResourcesRangesDecideTheLodAndHideAtTheirSquaredDistance) {
    CameraOnlyServices camera;
    ScopedInstance<ModelFrameServices> installed{&camera};
    RenderObjectRegistry registry;
    X4ModelData record("crate", registry);
    // The record holds squared distances: 25 is reached at 5 units and 100 at 10 units. At 4.9 the
    // square is 24.01, still below the first limit.
    record.lod_ranges[X4ModelData::kLod1] = 25.0f;
    record.lod_ranges[X4ModelData::kHide] = 100.0f;
    StandInModel model("crate_1", scene, {{1, 1, 0}});
    model.data = &record;
    struct Case {
        bool has_ranges;
        float distance;
        int32_t lod;
        bool beyond_hide;
    };
    const std::vector<Case> cases = {
        {true, 4.9f, 0, false}, {true, 5.0f, 1, false},   {true, 9.9f, 1, false},
        {true, 10.0f, 1, true}, {false, 10.0f, 0, false},
    };
    for (const Case& c : cases) {
        record.has_lod_ranges = c.has_ranges;
        // One model serves all the cases, so the LOD and the hide mark are put back first.
        // Otherwise the last case, which has no ranges and must change nothing, would show the
        // result of the case before it.
        model.elements[0].current_lod = 0;
        model.elements[0].flags &= ~ModelElement::kBeyondHideRange;
        camera.distance = c.distance;
        model.select_lods();
        EXPECT_EQ(model.elements[0].current_lod, c.lod) << c.distance;
        EXPECT_EQ((model.elements[0].flags & ModelElement::kBeyondHideRange) != 0, c.beyond_hide)
            << c.distance;
    }
    // The record belongs to the test, not to the model, so it is detached before the model is
    // destroyed.
    model.data = nullptr;
}

TEST_F(ModelUpdateTest, CharacterIsHiddenAtTheHidingDistanceUntilTheRestoreDistance) {
    StandInModel model("hero", scene, {{1, 0, 0}});
    model.flags |= Model::kHasSkeleton;
    model.hiding_distance = 1.25f;
    model.restore_distance = 2.0f;
    struct Step {
        float distance;
        float opacity;
    };
    // The steps run in order on one model, because the result depends on the last state. Hiding
    // begins at 1.25 and ends only at 2.0, so 1.9 stays hidden after 1.25 while 1.3 stays shown
    // after 2.0. The gap keeps a character from flickering when the camera hovers around one
    // distance.
    const std::vector<Step> steps = {{1.5f, 1.0f}, {1.25f, 0.0f}, {1.9f, 0.0f}, {2.0f, 1.0f}, {1.3f, 1.0f}};
    for (const Step& s : steps) {
        services.camera = {0, 0, s.distance};
        model.update_visibility();
        EXPECT_EQ(model.opacity, s.opacity) << s.distance;
        EXPECT_EQ(model.elements[0].opacity, s.opacity) << s.distance;
    }
}

TEST_F(ModelUpdateTest, ControlStylesOtherThanZeroSetTheOpacityDirectly) {
    struct Case {
        int32_t style;
        bool main_character;
        float opacity;
    };
    // Style 2 hides the main character and shows others, while style 1 shows the main character
    // too.
    const std::vector<Case> cases = {{2, true, 0.0f}, {2, false, 1.0f}, {1, true, 1.0f}};
    for (const Case& c : cases) {
        services.style = c.style;
        StandInModel model("hero", scene, {{1, 0, 0}});
        // Halfway between the two possible results, so both 0 and 1 prove that the opacity was
        // written.
        model.opacity = 0.5f;
        if (c.main_character) model.flags |= Model::kMainCharacter;
        // Far from the model, so a result of 0 can't come from the camera being close.
        services.camera = {0, 0, 100};
        model.update_visibility();
        EXPECT_EQ(model.opacity, c.opacity) << c.style << c.main_character;
    }
}

TEST_F(ModelUpdateTest, HiddenMeshesBlendWithAFixedAlphaReferenceExceptTheOneKeepingItsOwn) {
    for (const char* name : {"hero", "tamberly"}) {
        StandInModel model(name, scene, {{2, 0, 0}});
        model.flags |= Model::kHasSkeleton;
        // The exception goes by the model's name. Both models are hidden in the same way and get
        // blend mode 2, but this one keeps the reference of 40 that its meshes started with.
        const bool own = std::string(name) == "tamberly";
        services.camera = {0, 0, 0.5f};
        model.update_visibility();
        for (const ElementMesh& mesh : model.elements[0].lods[0].meshes) {
            EXPECT_EQ(mesh.blend_mode, 2) << name;
            EXPECT_EQ(mesh.alpha_reference, own ? 40 : 200) << name;
        }
        // Moving away has to undo both changes, which means the original reference must survive
        // being replaced by 200.
        services.camera = {0, 0, 5};
        model.update_visibility();
        for (const ElementMesh& mesh : model.elements[0].lods[0].meshes) {
            EXPECT_EQ(mesh.blend_mode, 0) << name;
            EXPECT_EQ(mesh.alpha_reference, 40) << name;
        }
    }
}

TEST_F(ModelUpdateTest, ViewTestsMarkElementsAndMeshInstances) {
    // Three elements take the three outcomes: the first is shown and in range, the second is
    // beyond its hide range and the third is not shown.
    StandInModel model("crate_1", scene, {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    model.elements[1].flags |= ModelElement::kBeyondHideRange;
    model.elements[2].flags &= ~ModelElement::kShown;
    model.elements[0].lods[0].meshes[1].draw_flags = 0;  // may not draw

    EXPECT_TRUE(model.update_visibility());

    const ModelElement& near = model.elements[0];
    EXPECT_EQ(near.flags & (ModelElement::kPvsVisible | ModelElement::kInView),
              ModelElement::kPvsVisible | ModelElement::kInView);
    EXPECT_NE(near.lods[0].meshes[0].draw_flags & ElementMesh::kDrawNow, 0u);
    EXPECT_EQ(near.lods[0].meshes[1].draw_flags & ElementMesh::kDrawNow, 0u);
    // Beyond the hide range an element keeps its PVS mark but is not in view. An element that is
    // not shown gets neither mark.
    EXPECT_EQ(model.elements[1].flags & (ModelElement::kPvsVisible | ModelElement::kInView),
              ModelElement::kPvsVisible);
    EXPECT_EQ(model.elements[2].flags & (ModelElement::kPvsVisible | ModelElement::kInView), 0u);
    // The model gathers the marks of its elements: one element in view is enough, although the
    // other two are not.
    EXPECT_EQ(model.flags & (Model::kPvsVisible | Model::kInView), Model::kPvsVisible | Model::kInView);

    services.sees = false;
    // When the view test fails for everything, the call returns false and the marks of the
    // previous call are cleared, down to kDrawNow on the meshes.
    EXPECT_FALSE(model.update_visibility());
    EXPECT_EQ(model.elements[0].flags & ModelElement::kInView, 0u);
    EXPECT_EQ(model.elements[0].lods[0].meshes[0].draw_flags & ElementMesh::kDrawNow, 0u);
    EXPECT_EQ(model.flags & Model::kInView, 0u);

    // Without a camera the elements keep the marks of the last frame.
    services.sees = true;
    // This call sets the marks again, so there is something to keep when the camera is taken away.
    EXPECT_TRUE(model.update_visibility());
    services.has_camera = false;
    EXPECT_TRUE(model.update_visibility());
    EXPECT_NE(model.elements[0].flags & ModelElement::kInView, 0u);
}

TEST_F(ModelUpdateTest, MeshesBeyondTheViewDistanceAreNotDrawnAndAnElementOfOnlySuchIsOutOfView) {
    StandInModel model("crate_1", scene, {{2, 0, 0}, {1, 0, 0}});
    // The first element mixes a near mesh at z 10 with a far one at z 90, and the second has a
    // single mesh at z 95. With the limit at 50, the first stays in view through its near mesh and
    // the second drops out.
    ElementLod& first = model.elements[0].lods[0];
    first.meshes[0].box.set(at(0, 0, 10), Vector3{1, 1, 1});
    first.meshes[1].box.set(at(0, 0, 90), Vector3{1, 1, 1});
    model.elements[1].lods[0].meshes[0].box.set(at(0, 0, 95), Vector3{1, 1, 1});
    services.near_z = 50;

    EXPECT_TRUE(model.update_visibility());
    EXPECT_NE(first.meshes[0].draw_flags & ElementMesh::kDrawNow, 0u);
    EXPECT_EQ(first.meshes[1].draw_flags & ElementMesh::kDrawNow, 0u);
    EXPECT_NE(model.elements[0].flags & ModelElement::kInView, 0u);
    EXPECT_EQ(model.elements[1].flags & (ModelElement::kPvsVisible | ModelElement::kInView),
              ModelElement::kPvsVisible);

    // Now even the mesh at z 10 is too far. No element is left in view, so the model loses kInView
    // and the call returns false, but its PVS mark remains.
    services.near_z = 5;
    EXPECT_FALSE(model.update_visibility());
    EXPECT_EQ(first.meshes[0].draw_flags & ElementMesh::kDrawNow, 0u);
    EXPECT_EQ(model.flags & (Model::kPvsVisible | Model::kInView), Model::kPvsVisible);

    // Near again: seen again.
    services.near_z = 100;
    EXPECT_TRUE(model.update_visibility());
    EXPECT_NE(model.elements[1].flags & ModelElement::kInView, 0u);
}

TEST_F(ModelUpdateTest, AnUnknownLightSetIsLoggedAndRefused) {
    StandInModel model("crate_1", scene, {{1, 0, 0}});
    // Rules are indexed by the time of day, so the one to set is the scene's current entry. The
    // name is given in mixed case and turns up in lower case in the log.
    model.properties.light_rules[scene.sky().time_of_day].assign("Dusk_Set");

    EXPECT_FALSE(model.update_lightset());

    EXPECT_TRUE(
        log.contains("Cannot find lightset with name [dusk_set] for object [crate_1] (model [crate_1])"));
    // A failed lookup must not leave the request pending.
    EXPECT_EQ(model.flags & Model::kLightsetDirty, 0u);
}

TEST_F(ModelUpdateTest, ElementsSortByCameraDistanceOnlyUnderTheScreenSpriteState) {
    StandInModel model("crate_1", scene, {{1, 0, 0}});
    model.elements[0].lods[0].box.set(at(0, 0, 3), Vector3{1, 1, 1});
    services.camera = {0, 0, 5};

    model.update_visibility();
    // In the default state the element's distance has no effect on the key, which stays 0.
    EXPECT_EQ(model.elements[0].sort_key, 0);

    services.state = ModelFrameServices::kStateScreenSprite;
    model.update_visibility();
    // The box's centre is at z 3 and the camera at z 5, a distance of 2. The expected key is
    // 100000000 - 20000 = 99980000.
    EXPECT_EQ(model.elements[0].sort_key, 100000000 - 20000);

    // The state is still kStateScreenSprite here, and an answer of false from
    // is_object_outside_screen makes the call return false.
    services.outside_screen = false;
    EXPECT_FALSE(model.update_visibility());
}

TEST_F(ModelUpdateTest, MovingACharacterNextToTheCameraHidesIt) {
    StandInModel model("hero", scene, {{1, 0, 0}});
    model.flags |= Model::kHasSkeleton;
    services.camera = {0, 0, 1};

    // Opacity follows from the move itself, as update_visibility is not called here. The first
    // pose is 9 units from the camera and stays opaque, the second is 1 unit away and is hidden.
    EXPECT_TRUE(model.set_world_matrix(at(0, 0, 10)));
    EXPECT_EQ(model.opacity, 1.0f);
    EXPECT_TRUE(model.set_world_matrix(at(0, 0, 0)));
    EXPECT_EQ(model.opacity, 0.0f);
    EXPECT_EQ(model.elements[0].lods[0].meshes[0].blend_mode, 2);
    EXPECT_NE(model.flags & Model::kMoved, 0u);
}

TEST_F(ModelUpdateTest, PrepareRenderTakesTheRefreshRequests) {
    StandInModel model("crate_1", scene, {{1, 0, 0}});
    // No library holds this name, so a lookup would log an error. The log therefore tells whether
    // prepare_render tried to resolve the light set.
    model.properties.light_rules[scene.sky().time_of_day].assign("night");
    model.flags |= Model::kElementsDirty | Model::kPvsVisible | Model::kLightsDirty;
    // Cleared so that the first call has only elements and lights to refresh. It takes both of
    // those requests and must not touch the light set.
    model.flags &= ~Model::kLightsetDirty;

    EXPECT_TRUE(model.prepare_render(CurrentTime(0.0), 0));
    EXPECT_EQ(model.flags & (Model::kElementsDirty | Model::kLightsDirty), 0u);
    EXPECT_FALSE(
        log.contains("Cannot find lightset with name [night] for object [crate_1] (model [crate_1])"));

    model.flags |= Model::kLightsetDirty;
    // The lookup now runs and fails, yet prepare_render still returns true: a missing light set is
    // logged but does not stop the render step.
    EXPECT_TRUE(model.prepare_render(CurrentTime(0.0), 0));
    EXPECT_TRUE(
        log.contains("Cannot find lightset with name [night] for object [crate_1] (model [crate_1])"));
}

// Models in an object repository, so that links between them resolve.
class LinkedModelTest : public ModelUpdateTest {
protected:
    // Set up before the test body runs and destroyed after its models, so the repository is there
    // for as long as they are. The installer is declared second and is removed first.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
};

TEST_F(LinkedModelTest, ALinkedModelTakesItsParentsLightSetOverItsOwnRule) {
    StandInModel parent("cart", scene, {{1, 0, 0}});
    StandInModel child("crate_1", scene, {{1, 0, 0}});
    // Neither set exists, so both lookups would fail. The name in the log shows which of the two
    // was tried: the parent's, with the child's own rule passed over.
    parent.light_set.assign("dusk_set");
    child.properties.light_rules[scene.sky().time_of_day].assign("day_set");
    ASSERT_TRUE(child.link().set(&parent, at(0, 1, 0), ""));

    EXPECT_FALSE(child.update_lightset());

    EXPECT_TRUE(
        log.contains("Cannot find lightset with name [dusk_set] for object [crate_1] (model [crate_1])"));
    EXPECT_FALSE(
        log.contains("Cannot find lightset with name [day_set] for object [crate_1] (model [crate_1])"));
}

TEST_F(LinkedModelTest, ALinkedModelFollowsItsParentAndIsSeenOnlyWithIt) {
    StandInModel parent("cart", scene, {{1, 0, 0}});
    StandInModel child("crate_1", scene, {{1, 0, 0}});
    ASSERT_TRUE(child.link().set(&parent, at(0, 1, 0), ""));
    // The parent moves after the link is made. The child's offset of (0, 1, 0) on the parent's (5,
    // 0, 0) gives (5, 1, 0), which appears once simulate_late has run.
    parent.set_world_matrix(at(5, 0, 0));

    EXPECT_TRUE(child.simulate_late(CurrentTime(0.0), 0));
    EXPECT_EQ(child.world_matrix.position.x, 5.0f);
    EXPECT_EQ(child.world_matrix.position.y, 1.0f);

    // The child reads the parent's PVS mark as it stands. It is refused while the mark is off, and
    // is seen again only after the parent's own update_visibility has set it, so the parent has to
    // be updated first.
    parent.flags &= ~Model::kPvsVisible;
    EXPECT_FALSE(child.update_visibility());
    EXPECT_TRUE(parent.update_visibility());
    EXPECT_TRUE(child.update_visibility());
}

TEST_F(LinkedModelTest, FollowingWithoutALinkIsLogged) {
    StandInModel model("crate_1", scene, {{1, 0, 0}});

    EXPECT_FALSE(model.update_link(CurrentTime(0.0)));

    EXPECT_TRUE(log.contains("Can't update model link [crate_1]: link not initialized"));
}

// A main character and one free teleport point.
class CompanionServices : public ModelFrameServices {
public:
    Model* main_character(Scene&) override { return main; }
    bool free_teleport_point(Scene&, const Vector3& towards, Matrix4x3& out) override {
        direction = towards;
        // The point is written even when has_point is false, so the caller must use it only on a
        // true return. The case without a free point relies on this.
        out = point;
        return has_point;
    }
    bool is_dialog_running() override { return dialog; }
    Model* main = nullptr;
    bool dialog = false;
    bool has_point = true;
    // Its x of 1 differs from each companion's start, so the tests can recognise a teleport by
    // that coordinate alone.
    Matrix4x3 point = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    Vector3 direction = {0, 0, 0};
};

TEST_F(ModelUpdateTest, ACompanionTeleportsOnlyBeyondTheTeleportDistance) {
    CompanionServices companions;
    ScopedInstance<ModelFrameServices> installed{&companions};
    StandInModel hero("hero", scene, {{1, 0, 0}});
    companions.main = &hero;
    struct Case {
        const char* what;
        Vector3 position;
        float follow;
        bool in_view;
        bool has_point;
        bool moved;
    };
    // The offset (9, 12) on the ground has length 15, equal to the limit, so nothing happens. With
    // z at 12.01 the length is about 15.008 and the companion moves, even though it is 50 units
    // up. The remaining cases are far enough away and fail on one other condition each.
    const std::vector<Case> cases = {
        {"exactly at the distance", {9, 5, 12}, 2.0f, false, true, false},
        {"height does not count", {9, 50, 12.01f}, 2.0f, false, true, true},
        {"seen companions stay", {30, 0, 0}, 2.0f, true, true, false},
        {"no free point", {30, 0, 0}, 2.0f, false, false, false},
        {"not following", {30, 0, 0}, 0.0f, false, true, false},
    };
    for (const Case& c : cases) {
        StandInModel companion("kate", scene, {{1, 0, 0}});
        companion.pathfind_companion_distance = 15.0f;
        companion.follow_distance = c.follow;
        companion.world_matrix = at(c.position.x, c.position.y, c.position.z);
        if (c.in_view) companion.flags |= Model::kInView;
        companions.has_point = c.has_point;

        // Called directly and without a controller, so only the rules of the step itself apply.
        // The need for a controller appears when the step is reached through simulate_late.
        companion.companion_step();

        EXPECT_EQ(companion.world_matrix.position.x == 1.0f, c.moved) << c.what;
        // The direction is stored only when a point is asked for, so it is compared only where a
        // teleport is expected. 9 / 15.008 and 12 / 15.008 give 0.6 and 0.8 within the tolerance.
        if (c.moved) {
            // The unit horizontal offset from the main character.
            EXPECT_NEAR(companions.direction.x, 0.6f, 1e-3f) << c.what;
            EXPECT_NEAR(companions.direction.z, 0.8f, 1e-3f) << c.what;
        }
    }
}

TEST_F(ModelUpdateTest, OnlyAControlledCompanionOutsideADialogTeleports) {
    CompanionServices companions;
    ScopedInstance<ModelFrameServices> installed{&companions};
    StandInModel hero("hero", scene, {{1, 0, 0}});
    companions.main = &hero;
    StubModelController steering;
    struct Case {
        const char* what;
        bool controlled;
        bool dialog;
        bool moved;
    };
    const std::vector<Case> cases = {
        {"controlled", true, false, true},
        {"in a dialog", true, true, false},
        {"without a controller", false, false, false},
    };
    for (const Case& c : cases) {
        StandInModel companion("kate", scene, {{1, 0, 0}});
        companion.follow_distance = 2.0f;
        companion.world_matrix = at(30, 0, 0);
        // The controller is a plain pointer to an object the test owns. All cases share it, and it
        // is detached again before the companion is destroyed.
        companion.controller = c.controlled ? &steering : nullptr;
        companions.dialog = c.dialog;

        // The step succeeds whether or not the companion teleports, so only the position tells the
        // cases apart.
        EXPECT_TRUE(companion.simulate_late(CurrentTime(0.0), 0)) << c.what;

        EXPECT_EQ(companion.world_matrix.position.x == 1.0f, c.moved) << c.what;
        companion.controller = nullptr;
    }
}

TEST_F(LinkedModelTest, PendingRootMotionMovesAndTurnsAnUnlinkedModelAndIsTaken) {
    // A model turned a quarter about y, scaled by 2, at (1, 0, 2); the motion
    // steps one unit along its z row and turns it another quarter.
    const Quaternion quarter_turn = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
    struct Case {
        const char* what;
        bool pending;
        bool linked;
        uint64_t bits;
        bool moved;
        int32_t clears;
    };
    // The number of clears is independent of moving. A linked model drops its motion without
    // applying it, so it can't build up and make the model jump later, and an animated model
    // clears even when nothing is pending.
    const std::vector<Case> cases = {
        {"pending", true, false, 0, true, 1},
        {"pending while linked", true, true, 0, false, 1},
        {"animated without motion", false, false, Model::kAnimated, false, 1},
        {"nothing to take", false, false, 0, false, 0},
    };
    StandInModel parent("cart", scene, {{1, 0, 0}});
    for (const Case& c : cases) {
        StandInModel model("hero", scene, {{1, 0, 0}});
        auto owned = std::make_unique<FakeModelAnimation>();
        // Ownership moves to the model, but the object stays where it is, so this reference
        // remains valid until the model is destroyed at the end of the iteration.
        FakeModelAnimation& animation = *owned;
        model.animator = std::move(owned);
        model.scale = {2, 2, 2};
        model.world_matrix = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 2}};
        model.flags |= c.bits;
        if (c.linked) {
            ASSERT_TRUE(model.link().set(&parent, model.world_matrix, "")) << c.what;
        }
        animation.motion_pending = c.pending;
        animation.motion.displacement = {0, 0, 1};
        animation.motion.rotation = quarter_turn;
        // This part is not added to the position, which ends at x = 3. It is non-zero so that
        // clearing it can be seen.
        animation.motion.further = {3, 3, 3};

        EXPECT_TRUE(model.simulate(CurrentTime(0.0), 0)) << c.what;

        const Matrix4x3& pose = model.world_matrix;
        if (c.moved) {
            // One unit along the z row (1, 0, 0), scaled by 2, takes x from 1 to 3 and leaves z at
            // 2. The second quarter turn completes a half turn, so the x row points to -x and the
            // z row to -z.
            EXPECT_NEAR(pose.position.x, 3.0f, 1e-5f) << c.what;
            EXPECT_NEAR(pose.position.z, 2.0f, 1e-5f) << c.what;
            EXPECT_NEAR(pose.x_axis.x, -1.0f, 1e-5f) << c.what;
            EXPECT_NEAR(pose.x_axis.z, 0.0f, 1e-5f) << c.what;
            EXPECT_NEAR(pose.z_axis.z, -1.0f, 1e-5f) << c.what;
            EXPECT_NEAR(pose.y_axis.y, 1.0f, 1e-5f) << c.what;
            EXPECT_NE(model.flags & Model::kMoved, 0u) << c.what;
        } else {
            // Exact comparisons: without a move the pose must not have been recomputed into
            // something merely close.
            EXPECT_EQ(pose.position.x, 1.0f) << c.what;
            EXPECT_EQ(pose.x_axis.z, -1.0f) << c.what;
        }
        EXPECT_EQ(animation.motion_clears, c.clears) << c.what;
        if (c.clears > 0) {
            EXPECT_FALSE(animation.motion_pending) << c.what;
            EXPECT_EQ(animation.motion.further.x, 0.0f) << c.what;
        }
    }
}

TEST_F(LinkedModelTest, ASeenLinkedModelPlaysInStepWithItsParent) {
    StandInModel parent("cart", scene, {{1, 0, 0}});
    StandInModel child("crate_1", scene, {{1, 0, 0}});
    parent.animator = std::make_unique<FakeModelAnimation>();
    auto owned = std::make_unique<FakeModelAnimation>();
    FakeModelAnimation& animation = *owned;
    child.animator = std::move(owned);
    ASSERT_TRUE(child.link().set(&parent, at(0, 1, 0), ""));

    child.flags &= ~Model::kPvsVisible;
    EXPECT_TRUE(child.simulate_late(CurrentTime(0.0), 0));
    // The fake remembers the animator it was given times from. Null means that an unseen child is
    // not brought into step, even though the link is valid.
    EXPECT_EQ(animation.times_from, nullptr);

    child.flags |= Model::kPvsVisible;
    EXPECT_TRUE(child.simulate_late(CurrentTime(0.0), 0));
    EXPECT_EQ(animation.times_from, parent.animator.get());
}

// A loaded record whose first element's pivot turns its y row onto z and
// lifts it by 2; the second element sits 7 up, unturned.
class MirrorPlaneTest : public ModelUpdateTest {
protected:
    // Builds the resource in memory and marks its entry as loaded, so that models can create
    // elements from it. Both elements share a name and differ in their pivots, which lets the test
    // tell whose pivot was used.
    MirrorPlaneTest() {
        auto built = std::make_unique<X4ModelDefault>();
        EXPECT_TRUE(built->elements.resize_exact(2));
        const Matrix4x3 pivots[2] = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 2, 0}},
                                     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 7, 0}}};
        for (int32_t i = 0; i < 2; ++i) {
            built->elements[i].name = "mirror";
            built->elements[i].lods[0].pivot_transform = pivots[i];
        }
        record.entry.data = std::move(built);
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
        core.texture_set()[RenderTextureSet::kMirror].handler = &mirror;
    }
    // The mirror is declared after the core and is destroyed before it. Resetting the handler
    // here, before any member goes, keeps the core from holding a pointer to a dead object.
    ~MirrorPlaneTest() override { core.texture_set()[RenderTextureSet::kMirror].handler = nullptr; }

    RenderCore core;
    ScopedInstance<RenderCore> installed_core_{&core};
    ProcMirror mirror{"ProcMirror"};
    RenderObjectRegistry registry;
    X4ModelData record{"pond", registry};
};

TEST_F(MirrorPlaneTest, OnlyAReflectingElementInViewSetsThePlaneWithThePassBit) {
    constexpr uint32_t kInViewReflecting = ModelElement::kInView | ModelElement::kReflecting;
    struct Case {
        const char* what;
        uint32_t pass_flags;
        bool model_in_view;
        uint32_t first_element;
        bool has_camera;
        bool set;
    };
    // The first case meets every condition and each of the others takes away one: the 0x2 pass
    // bit, the model in view, the element in view, the reflecting flag or the camera.
    const std::vector<Case> cases = {
        {"reflecting in view", 0x2, true, kInViewReflecting, true, true},
        {"without the pass bit", 0x1, true, kInViewReflecting, true, false},
        {"model out of view", 0x2, false, kInViewReflecting, true, false},
        {"element out of view", 0x2, true, ModelElement::kReflecting, true, false},
        {"not reflecting", 0x2, true, ModelElement::kInView, true, false},
        {"without a camera", 0x2, true, kInViewReflecting, false, false},
    };
    for (const Case& c : cases) {
        Model model(record, scene, "pond_1");
        model.create_elements();
        ASSERT_EQ(model.elements.count(), 2) << c.what;
        model.world_matrix = at(5, 0, 0);
        model.flags = c.model_in_view ? model.flags | Model::kInView : model.flags & ~Model::kInView;
        // Replaces all the element's flags, so nothing from create_elements can fulfil a condition
        // by chance. The second element is in view but does not reflect, and must not set the
        // plane.
        model.elements[0].flags = ModelElement::kShown | c.first_element;
        model.elements[1].flags = ModelElement::kShown | ModelElement::kInView;
        services.has_camera = c.has_camera;
        // The mirror is shared by the cases, so a plane set earlier has to be forgotten first.
        mirror.plane_set = false;

        EXPECT_TRUE(model.simulate(CurrentTime(0.0), c.pass_flags)) << c.what;

        EXPECT_EQ(mirror.plane_set, c.set) << c.what;
        if (!c.set) continue;
        // The normal is the first pivot's y row, (0, 0, 1). The plane passes through the pivot's
        // (0, 2, 0) moved by the model's (5, 0, 0), so x is 5 and y is 2. The second pivot would
        // have given a y of 7.
        EXPECT_EQ(mirror.plane_normal[2], 1.0f) << c.what;
        EXPECT_EQ(mirror.plane_normal[1], 0.0f) << c.what;
        EXPECT_EQ(mirror.plane_point[0], 5.0f) << c.what;
        EXPECT_EQ(mirror.plane_point[1], 2.0f) << c.what;
    }
}

// A morph that sets each channel it is given to a quarter more than the last.
class StepMorph : public ModelMorph {
public:
    void update(const CurrentTime&, float* weights, int32_t count) override {
        ++updates;
        given = count;
        // Weights may be null, in which case only the call and its count are recorded. With two
        // channels the values become 0.25 and 0.5.
        for (int32_t i = 0; weights && i < count; ++i) weights[i] = 0.25f * static_cast<float>(i + 1);
    }
    int32_t updates = 0;
    // Starts at -1 so that never being called differs from being called with no channels.
    int32_t given = -1;
};

TEST_F(ModelUpdateTest, AMorphAdvancesIntoTheAnimatorsChannelsEvenWhileHidden) {
    struct Case {
        const char* what;
        uint64_t set;
        uint64_t cleared;
        bool with_animator;
        int32_t updates;
        int32_t channels;
    };
    // Clearing kShown does not stop the morph, but a randomized NPC without its PVS mark skips it.
    // Without an animator the morph still advances and is handed 0 channels.
    const std::vector<Case> cases = {
        {"shown", 0, 0, true, 1, 2},
        {"hidden", 0, Model::kShown, true, 1, 2},
        {"unseen randomized npc", Model::kRandomizedNpc, Model::kPvsVisible, true, 0, -1},
        {"without an animator", 0, 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        StandInModel model("kate", scene, {{1, 0, 0}});
        StepMorph morph;
        model.morph = &morph;
        FakeModelAnimation* animation = nullptr;
        if (c.with_animator) {
            auto owned = std::make_unique<FakeModelAnimation>();
            animation = owned.get();
            model.animator = std::move(owned);
        }
        model.flags = (model.flags | c.set) & ~c.cleared;

        EXPECT_TRUE(model.simulate(CurrentTime(0.0), 0)) << c.what;

        EXPECT_EQ(morph.updates, c.updates) << c.what;
        EXPECT_EQ(morph.given, c.channels) << c.what;
        if (animation) {
            // The second channel gets 0.25 * 2 = 0.5 when the morph ran, and keeps its initial 0
            // otherwise.
            EXPECT_EQ(animation->weights[1], c.updates ? 0.5f : 0.0f) << c.what;
        }
        // The morph is declared after the model and is destroyed first, so the model must let go
        // of it while it still exists.
        model.morph = nullptr;
    }
}

// A model of a scene with light sets, light areas and lights.
class ModelLightAreaTest : public ModelUpdateTest {
protected:
    void SetUp() override { library.initialize(); }
    // The scene belongs to the base fixture and outlives the repository and library declared here.
    // Releasing it now lets go of its lights while both are still installed.
    void TearDown() override { scene.release(); }

    // A pushed point light of radius 1 at the position, lighting the "default" set.
    Light& add_light(const char* name, float x) {
        // The resource is made on the first call and shared by later lights. The cast below holds
        // because the entry is only ever filled here, with a point light.
        if (!lamp.entry.data) {
            lamp.entry.data = X4Light::create(X4Light::kPoint);
            lamp.entry.flags |= kResourceHeaderLoaded;
            auto& resource = static_cast<X4Light_POINT&>(*lamp.entry.data);
            for (Name128& set : resource.light_sets) set.assign("default");
            resource.set_pose(at(0, 0, 0), 1.0f);
        }
        Light* light = Light::create(&lamp, &scene, name, false);
        light->set_placement(at(x, 0, 0));
        EXPECT_TRUE(light->push());
        light->update_derived();
        scene.lights.append(ObjectHandle(light));
        return *light;
    }

    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    LightSetLibrary library;
    ScopedInstance<LightSetLibrary> installed_library{&library};
    X4LightData lamp{"room.lamp"};
};

TEST_F(ModelLightAreaTest, WithoutARuleTheLightAreaAroundTheModelNamesItsSet) {
    X4Pose_Trigger porch;
    porch.name.assign("porch");
    porch.pose = at(10, 0, 0);
    porch.size = {1, 1, 1};
    ASSERT_TRUE(scene.set_area_light_set(porch, "selection_default", scene.sky().time_of_day));
    ASSERT_TRUE(scene.set_default_light_set("default", scene.sky().time_of_day));

    // The area is centred at x 10 with size 1. A model at 11.8 still takes its set, although its
    // position is 1.8 from the centre, while at 12.5 the scene's default applies.
    const struct {
        float x;
        const char* set;
    } cases[] = {{0, "default"}, {10, "selection_default"}, {11.8f, "selection_default"}, {12.5f, "default"}};
    for (const auto& c : cases) {
        StandInModel model("crate_1", scene, {{1, 0, 0}});
        model.world_matrix = at(c.x, 0, 0);
        EXPECT_TRUE(model.update_lightset()) << c.x;
        EXPECT_STREQ(model.light_set.c_str(), c.set) << c.x;
        // The element holds the very object that the library returns for the name, not just an
        // equal name.
        EXPECT_EQ(model.elements[0].light_set, library.request(c.set)) << c.x;
    }

    // Outside every area, with no default for the time of day, no set is had.
    scene.light_sets().release();
    StandInModel model("crate_2", scene, {{1, 0, 0}});
    EXPECT_FALSE(model.update_lightset());
    EXPECT_TRUE(log.contains("Can't setup dynamic lightset for model [crate_2]"));
}

TEST_F(ModelLightAreaTest, PrepareRenderFillsTheLightListsOfLitElements) {
    // With radius 1 this lamp covers x from 0.5 to 2.5 and reaches the box at the origin, while
    // the other covers 8 to 10 and does not.
    Light& near_lamp = add_light("near", 1.5f);
    add_light("far", 9.0f);
    StandInModel model("crate_1", scene, {{1, 0, 0}, {1, 0, 0}});
    for (ModelElement& element : model.elements) {
        element.lods[0].box.set(at(0, 0, 0), Vector3{1, 1, 1});
        // Assigned by hand because kLightsetDirty is cleared below, so prepare_render does not
        // choose a set itself. The lamps light this same set.
        element.light_set = library.request("default");
    }
    model.elements[0].flags |= ModelElement::kLit;
    // Gives the element that is not lit one entry beforehand, so there is a list for
    // prepare_render to leave alone.
    model.elements[1].lights.append(77);
    model.flags |= Model::kPvsVisible | Model::kLightsDirty;
    model.flags &= ~Model::kLightsetDirty;

    EXPECT_TRUE(model.prepare_render(CurrentTime(0.0), 0));

    ASSERT_EQ(model.elements[0].lights.count(), 1);
    EXPECT_EQ(light_from_handle(model.elements[0].lights[0]), &near_lamp);
    // An element that is not lit keeps its list.
    ASSERT_EQ(model.elements[1].lights.count(), 1);
    EXPECT_EQ(model.flags & Model::kLightsDirty, 0u);
}

}  // namespace
