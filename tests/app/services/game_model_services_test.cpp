/*
 * Checks the answers models get about the game around them: camera, control style, state word,
 * depth of field, dialog, screen sprite and main character. The first fixture makes a recording
 * scene the save game's current one; a test then changes the scene, the camera or the game core
 * directly and reads the effect through services(). The second fixture adds a render registry and
 * a model record, so that camera and sky distance can be followed through to drawing and posing.
 * There place() comes first, then frame(), and only then drawn() and evaluations(), which read
 * what the frames so far have left behind.
 */
#include "app/services/game_model_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/scoped_instance.h"
#include "core/input/input_core.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_element.h"
#include "core/model/model_update.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/intersection.h"
#include "core/scene/sky_values.h"
#include "support/animation_doubles.h"
#include "support/engine_globals.h"
#include "support/test_objects.h"
#include "support/world_doubles.h"

namespace game_model_services_test {

namespace {

// An unrotated pose: the first three rows are the identity axes and the fourth is the translation,
// which the tests read back as position.
Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// A perspective projection looking down +z from the origin (view = identity):
// 90 degrees wide and high, near 1, far 100.
Matrix4 looking_down_z() {
    // Points are row vectors, so the 1 in the third row makes w equal to z. Depth then runs from 0
    // at z = 1 to 1 at z = 100: (100 * 100/99 - 100/99) / 100 = 1. The unit scales of x and y put
    // the side planes at |x| = z and |y| = z.
    const float n = 1.0f;
    const float f = 100.0f;
    Matrix4 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
    return m;
}

// The engine's globals with a current recording scene: a model "hero" (the
// main character), a particle, the screen sprite "menu" and a camera at
// (4, 1, 0) as the active one.
class GameModelServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        spark = &scene->add(std::make_unique<RecordingParticle>("spark", calls), kObjectParticle);
        menu = &scene->add(std::make_unique<RecordingSprite>("menu", calls), kObjectSprite);
        camera = std::make_unique<RecordingCamera>(calls);
        camera->pose = at(4, 1, 0);
        // The scene gets a plain pointer; the fixture keeps ownership, and the camera outlives the
        // scene because TearDown destroys the scene first.
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        scene->main_character_handle = ObjectHandle(hero);
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // The style is set through a static function and not held by the fixture, so it is put
        // back to 0 here or the next test would start with the style left by this one.
        InputSystem::frame_listener_manager_t::set_control_style(0);
        // The save game has to drop its pointer to the scene before the scene is destroyed.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    ModelFrameServices& services() { return *ModelFrameServices::instance(); }

    // Declared before the scene and the camera, which are built on this list, so that it is
    // destroyed after them.
    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    // The scene owns these three objects; the pointers are valid only until TearDown resets it.
    RecordingModel* hero = nullptr;
    RecordingParticle* spark = nullptr;
    RecordingSprite* menu = nullptr;
};

TEST_F(GameModelServicesTest, AreTheModelsFrameServicesWhileTheGlobalsLive) {
    EXPECT_EQ(ModelFrameServices::instance(), &game_model_services());
}

TEST_F(GameModelServicesTest, TheCameraIsTheModelScenesActiveOne) {
    Vector3 position{};
    ASSERT_TRUE(services().camera_position(*scene, position));
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(position.y, 1.0f);

    // An index of -1 means no active camera. The position query then fails, while a box still
    // counts as seen, even one at z = -50, so a model is not culled for lack of a camera.
    scene->active_camera = -1;
    EXPECT_FALSE(services().camera_position(*scene, position));
    IntersectionOBBox box;
    box.set(at(0, 0, -50), Vector3{1, 1, 1});
    EXPECT_TRUE(services().camera_sees(*scene, box));
}

TEST_F(GameModelServicesTest, ACameraWithAPerspectiveSeesOnlyBoxesInsideItsClipVolume) {
    struct Case {
        const char* what;
        Vector3 centre;
        bool seen;
    };
    // Each box reaches 1 to either side of its centre. At x = 5.5, z = 5 it spans x from 4.5 and z
    // up to 6, so a corner lies inside x = z; at x = 20 the nearest x is 19 and none does. Around
    // z = 100.5 it starts at 99.5, short of the far plane, but around 102 it starts at 101. Around
    // -0.5 it ends at 0.5, before the near plane at 1.
    const std::vector<Case> cases = {
        {"ahead", {0, 0, 5}, true},
        {"behind", {0, 0, -5}, false},
        {"off to the side", {20, 0, 5}, false},
        {"straddling the side plane", {5.5f, 0, 5}, true},
        {"above", {0, 20, 5}, false},
        {"before the near plane", {0, 0, -0.5f}, false},
        {"beyond the far plane", {0, 0, 102}, false},
        {"reaching over the far plane", {0, 0, 100.5f}, true},
    };
    camera->projection = looking_down_z();
    // With an identity view the combined matrix equals the projection. Both are set because the
    // test of a box depends on each: the projection decides whether there is a view volume, the
    // combined matrix where it lies.
    camera->view_projection = looking_down_z();
    for (const Case& c : cases) {
        IntersectionOBBox box;
        box.set(at(c.centre.x, c.centre.y, c.centre.z), Vector3{1, 1, 1});
        EXPECT_EQ(services().camera_sees(*scene, box), c.seen) << c.what;
    }

    // A camera without a perspective projection has no view volume yet.
    camera->projection = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    IntersectionOBBox behind;
    behind.set(at(0, 0, -5), Vector3{1, 1, 1});
    // The combined matrix still looks down +z and would reject this box, as the case "behind"
    // showed; the projection alone turns the culling off.
    EXPECT_TRUE(services().camera_sees(*scene, behind));
}

TEST_F(GameModelServicesTest, TheControlStyleIsTheFrameListenersAndZeroByDefault) {
    EXPECT_EQ(services().control_style(), 0);
    EXPECT_TRUE(InputSystem::frame_listener_manager_t::set_control_style(2));
    EXPECT_EQ(services().control_style(), 2);
    // Values out of range on either side are refused with false and leave the style at 2.
    EXPECT_FALSE(InputSystem::frame_listener_manager_t::set_control_style(3));
    EXPECT_FALSE(InputSystem::frame_listener_manager_t::set_control_style(-1));
    EXPECT_EQ(services().control_style(), 2);
}

TEST_F(GameModelServicesTest, StateWordAndDepthOfFieldAreTheRootsOwn) {
    game_core().state_flags |= GameCore::kCameraModeFlag2;
    game_core().depth_of_field.focus = 7.5f;
    game_core().depth_of_field.far_plane = 30.0f;

    // The flag set in the game core under one name is read here under the models' own name for it,
    // so the two constants have to stay on the same bit.
    EXPECT_NE(services().game_state() & ModelFrameServices::kStateScreenSprite, 0u);
    const DepthOfFieldParams params = services().depth_of_field();
    EXPECT_EQ(params.focus, 7.5f);
    EXPECT_EQ(params.far_plane, 30.0f);

    game_core().state_flags &= ~GameCore::kCameraModeFlag2;
    EXPECT_EQ(services().game_state() & ModelFrameServices::kStateScreenSprite, 0u);
}

TEST_F(GameModelServicesTest, ADialogRunsWhileTheScenesMainDialogIsAtAPhrase) {
    RecordingDialog dialog("talk", calls);
    scene->dialog = ObjectHandle(&dialog);
    EXPECT_FALSE(services().is_dialog_running());
    // Phrase 0 already counts as running, so a check for a nonzero index would miss the first
    // phrase.
    dialog.current_phrase_index = 0;
    EXPECT_TRUE(services().is_dialog_running());
    // The dialog is a local of this test; the scene must not keep a handle to it once it is gone.
    scene->dialog = ObjectHandle();
}

TEST_F(GameModelServicesTest, TheScreenSpriteTakesTheModelsItLists) {
    scene->screen = "menu";
    // Naming the sprite as the screen is not enough: the model stays outside until the sprite's
    // own object list holds it.
    EXPECT_TRUE(services().is_object_outside_screen(*hero));
    menu->objects.push_back(hero);
    EXPECT_FALSE(services().is_object_outside_screen(*hero));
    scene->screen = "";
    EXPECT_TRUE(services().is_object_outside_screen(*hero));
}

TEST_F(GameModelServicesTest, TheMainCharacterIsTheScenesWhenItIsAModel) {
    EXPECT_EQ(services().main_character(*scene), hero);
    // The handle is valid but leads to a particle, so the answer is null and not an object of the
    // wrong type.
    scene->main_character_handle = ObjectHandle(spark);
    EXPECT_EQ(services().main_character(*scene), nullptr);
    scene->main_character_handle = ObjectHandle();
    EXPECT_EQ(services().main_character(*scene), nullptr);
    Matrix4x3 point{};
    // Asked while the scene has no main character, the search for a free point reports failure.
    EXPECT_FALSE(services().free_teleport_point(*scene, Vector3{1, 0, 0}, point));
}

// Models of one resource in the current scene, one element of one sub-mesh
// each with a box of half size 1 at the model's place, drawn through the
// resource's render context and posed by an animator that counts its
// evaluations. The camera stands on the z axis and looks down +z as far as 100.
class SkyViewDistanceTest : public GameModelServicesTest {
protected:
    class CountingAnimation : public FakeModelAnimation {
    public:
        bool evaluate_skeleton(const CurrentTime&, bool, bool) override {
            ++evaluations;
            return true;
        }
        int evaluations = 0;
    };

    void SetUp() override {
        GameModelServicesTest::SetUp();
        // The first fixture leaves the projection unset; a perspective one is needed for the view
        // volume to cull, as in the step that moves the camera past the near crate.
        camera->projection = looking_down_z();
        stand_at(0);
        auto data = std::make_unique<X4ModelDefault>();
        ASSERT_TRUE(data->elements.resize_exact(1));
        data->elements[0].name = "body";
        ASSERT_TRUE(data->elements[0].lods[0].sub_meshes.resize_exact(1));
        record.entry.data = std::move(data);
        // The data is built in memory and not read from a file, so the record is marked as loaded
        // and allocated by hand.
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
    }
    void TearDown() override {
        // The record refers to its pushed models, so each is popped before it is destroyed. The
        // models go before the base TearDown because they were built on the scene it destroys.
        for (auto& model : models)
            if (model->pushed()) record.pop_instance(*model);
        models.clear();
        GameModelServicesTest::TearDown();
    }

    void stand_at(float z) {
        camera->pose = at(0, 0, z);
        // The view moves the world by -z before the projection.
        camera->view_projection = looking_down_z();
        // Folds a translation by -z into the combined matrix: the depth row takes it scaled, the w
        // row as it is. For z = 40 the w term becomes -40, so a crate at 80 gets w = 40, its
        // distance ahead of the camera.
        camera->view_projection.m[3][2] -= z * camera->view_projection.m[2][2];
        camera->view_projection.m[3][3] -= z;
    }
    // What a sky's update leaves as the far distance of visibility tests.
    void sky_sees(float distance) { game_core().sky_values().distances[1] = distance; }

    // Builds a model that is ready to draw without any loading or update and pushes it into the
    // record. The returned reference stays good when more models are placed, since the vector
    // moves only the owning pointers.
    Model& place(const char* name, float z) {
        models.push_back(std::make_unique<Model>(record, *scene, name));
        Model& model = *models.back();
        model.create_elements();
        model.flags |= Model::kShown | Model::kQualityVisible;
        model.animator = std::make_unique<CountingAnimation>();
        ModelElement& element = model.elements[0];
        element.flags |= ModelElement::kShown | ModelElement::kLodsReady;
        EXPECT_TRUE(element.lods[0].meshes.resize_exact(1));
        // The mesh is constructed in the array's own slot, so the assignments below work on a live
        // object.
        ElementMesh& mesh = *new (&element.lods[0].meshes[0]) ElementMesh();
        mesh.material = std::make_unique<X4Material>();
        mesh.material->sort_key = 1;
        mesh.material->depth_write = 1;
        mesh.draw_flags = ElementMesh::kMayDraw;
        // The box alone carries the place of the model; the model's own matrix is not touched.
        mesh.box.set(at(0, 0, z), Vector3{1, 1, 1});
        // From here on the render context counts the model among its instances, which is where
        // drawn() looks it up.
        EXPECT_TRUE(record.push_instance(model));
        return model;
    }
    static int evaluations(const Model& model) {
        // The cast holds because place() gives every model a CountingAnimation.
        return static_cast<const CountingAnimation&>(*model.animator).evaluations;
    }

    // One frame of the render contexts from the camera.
    void frame() { registry.update_contexts(&camera->pose); }
    // Walks both draw lists bucket by bucket. An entry's code is an index into the context's
    // instances, and the model found there is compared by address, so models of the same resource
    // are told apart.
    bool drawn(const Model& model) {
        auto* context = static_cast<ModelContext*>(record.link.context());
        for (int32_t list = 0; list < 2; ++list)
            for (const DrawBucket& bucket : registry.list(list).buckets())
                for (const DrawEntry& entry : bucket.entries)
                    if (context->instances()[ModelDrawEntry::from(entry).code] == &model) return true;
        return false;
    }

    // The record is built on the registry and the models on the record, so they are declared in
    // that order and destroyed in the reverse one.
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    std::vector<std::unique_ptr<Model>> models;
    ScopedInstance<ModelContextHook> hook{&model_context_hook()};
};

TEST_F(SkyViewDistanceTest, AModelBeyondTheSkysViewDistanceIsNeitherDrawnNorAnimatedAndOneWithinIs) {
    const Model& near = place("crate_near", 20);
    const Model& far = place("crate_far", 80);
    // With a limit of 50 the crate at 20 is within reach and the one at 80 is not, although the
    // projection's far plane at 100 would let both through.
    sky_sees(50);

    // Several frames are run so that the count of 1 below shows that staying in view does not pose
    // the model again.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(drawn(near));
    EXPECT_FALSE(drawn(far));
    EXPECT_NE(near.flags & Model::kInView, 0u);
    EXPECT_EQ(far.flags & Model::kInView, 0u);
    // Posed once, on coming into view.
    EXPECT_EQ(evaluations(near), 1);
    EXPECT_EQ(evaluations(far), 0);

    // Closer to it, the camera sees the far one, posed at once, and has the
    // near one behind it.
    stand_at(40);
    frame();
    EXPECT_TRUE(drawn(far));
    EXPECT_FALSE(drawn(near));
    EXPECT_EQ(evaluations(far), 1);

    // Back where it was, the far one is out of reach again and the near one
    // shown again, posed anew.
    stand_at(0);
    // The far crate is 80 away again, over the limit of 50, and the near one is back in front of
    // the camera.
    frame();
    EXPECT_FALSE(drawn(far));
    EXPECT_TRUE(drawn(near));
    EXPECT_EQ(evaluations(near), 2);
    EXPECT_EQ(evaluations(far), 1);

    // A sky that sees further shows both from there.
    sky_sees(100);
    frame();
    EXPECT_TRUE(drawn(far));
    EXPECT_TRUE(drawn(near));
    // The far crate had left the view in between, so its return adds a second evaluation.
    EXPECT_EQ(evaluations(far), 2);
}

TEST_F(SkyViewDistanceTest, UntilASkySetsItTheViewDistanceIs3000) {
    // The two boxes lie 10 to either side of 3000, more than their half size of 1, so neither
    // touches the limit. sky_sees() is left out on purpose: the starting value is what is tested.
    const Model& within = place("crate_within", 2990);
    const Model& beyond = place("crate_beyond", 3010);
    camera->projection = Matrix4{};  // no view volume: only the distance decides
    frame();
    EXPECT_TRUE(drawn(within));
    EXPECT_FALSE(drawn(beyond));
}

}  // namespace

}  // namespace game_model_services_test
