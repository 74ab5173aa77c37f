#include "app/services/game_model_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/input/input_core.h"
#include "core/model/model_update.h"
#include "core/scene/intersection.h"
#include "support/engine_globals.h"
#include "support/test_objects.h"
#include "support/world_doubles.h"

namespace game_model_services_test {

namespace {

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// A perspective projection looking down +z from the origin (view = identity):
// 90 degrees wide and high, near 1, far 100.
Matrix4 looking_down_z() {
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
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        scene->main_character_handle = ObjectHandle(hero);
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        InputSystem::frame_listener_manager_t::set_control_style(0);
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    ModelFrameServices& services() { return *ModelFrameServices::instance(); }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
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
    EXPECT_TRUE(services().camera_sees(*scene, behind));
}

TEST_F(GameModelServicesTest, TheControlStyleIsTheFrameListenersAndZeroByDefault) {
    EXPECT_EQ(services().control_style(), 0);
    EXPECT_TRUE(InputSystem::frame_listener_manager_t::set_control_style(2));
    EXPECT_EQ(services().control_style(), 2);
    EXPECT_FALSE(InputSystem::frame_listener_manager_t::set_control_style(3));
    EXPECT_FALSE(InputSystem::frame_listener_manager_t::set_control_style(-1));
    EXPECT_EQ(services().control_style(), 2);
}

TEST_F(GameModelServicesTest, StateWordAndDepthOfFieldAreTheRootsOwn) {
    game_core().state_flags |= GameCore::kCameraModeFlag2;
    game_core().depth_of_field.focus = 7.5f;
    game_core().depth_of_field.far_plane = 30.0f;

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
    dialog.current_phrase_index = 0;
    EXPECT_TRUE(services().is_dialog_running());
    scene->dialog = ObjectHandle();
}

TEST_F(GameModelServicesTest, TheScreenSpriteTakesTheModelsItLists) {
    scene->screen = "menu";
    EXPECT_TRUE(services().is_object_outside_screen(*hero));
    menu->objects.push_back(hero);
    EXPECT_FALSE(services().is_object_outside_screen(*hero));
    scene->screen = "";
    EXPECT_TRUE(services().is_object_outside_screen(*hero));
}

TEST_F(GameModelServicesTest, TheMainCharacterIsTheScenesWhenItIsAModel) {
    EXPECT_EQ(services().main_character(*scene), hero);
    scene->main_character_handle = ObjectHandle(spark);
    EXPECT_EQ(services().main_character(*scene), nullptr);
    scene->main_character_handle = ObjectHandle();
    EXPECT_EQ(services().main_character(*scene), nullptr);
    Matrix4x3 point{};
    EXPECT_FALSE(services().free_teleport_point(*scene, Vector3{1, 0, 0}, point));
}

}  // namespace

}  // namespace game_model_services_test
