/*
 * Checks what the cameras get from the game: events of the action screen and the target passed on
 * to the world's script handlers, and the pose of the current screen's sprite. The event test runs
 * a real SceneCamera against a recording scene and Lua handlers that note their kind. The pose
 * test needs no scripts and works on a sprite placed in the current scene.
 */
#include "app/services/game_camera_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/time_system.h"
#include "core/model/sprite.h"
#include "core/render/frame/camera_modes.h"
#include "support/current_scene_fixture.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/world_doubles.h"

namespace {

// The engine's scripts with a handler on each of the world's four action
// events, over a current scene whose action screen 2 is selected.
class GameCameraEventsScript : public EngineScriptTest {
protected:
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        // Each handler is a closure over its own kind, so the order of the noted words is the
        // order of the events.
        ASSERT_TRUE(
            start("seen = {}\n"
                  "local function note(kind) return function() seen[#seen + 1] = kind end end\n"
                  "on_over = note('over'); on_out = note('out')\n"
                  "on_layer_over = note('layer over'); on_layer_out = note('layer out')\n"));
        ASSERT_TRUE(
            run("world:setEvent(onActionOver, 'on_over'); world:setEvent(onActionOut, 'on_out')\n"
                "world:setEvent(onActionLayerOver, 'on_layer_over')\n"
                "world:setEvent(onActionLayerOut, 'on_layer_out')\n"));
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineScriptTest::TearDown();
    }
    std::string seen() {
        const std::string text = eval("table.concat(seen, ', ')");
        run("seen = {}");
        return text;
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
};

TEST_F(GameCameraEventsScript, TheCamerasScreenAndTargetEventsReachTheWorldsHandlersInOrder) {
    EXPECT_EQ(CameraServices::instance(), &game_camera_services());
    game_core().camera_mode = kCameraModeDialogCursor;
    SceneCamera camera(nullptr, "eye");

    // The target is set directly, so nothing has to be picked through the view.
    camera.aim_target = 0x05u;
    camera.update(CurrentTime());
    // The screen's event comes before the target's, and the same order holds when both go.
    EXPECT_EQ(seen(), "layer over, over");
    EXPECT_EQ(camera.action_screen, 2);

    // The scene goes: no action screen, and nothing offered.
    SaveGame::instance()->forget_scenes();
    // The test leaves the camera's aim target as it was, so the "out" events follow from the
    // missing scene alone.
    camera.update(CurrentTime());
    EXPECT_EQ(seen(), "layer out, out");
    EXPECT_EQ(camera.action_screen, -1);
    EXPECT_EQ(camera.announced_target, 0u);
}

using GameScreenCamera = CurrentSceneTest;

// The screen camera takes the pose of the current screen's sprite: its
// placement, since a sprite answers no world matrix.
TEST_F(GameScreenCamera, TheScreenPoseIsThePlacementOfTheCurrentScreensSprite) {
    auto made = std::make_unique<Sprite>("title");
    // The axes are turned as well as moved, so an answer that carried just the position would
    // fail.
    made->world = Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {5, 6, 7}};
    scene->add(std::move(made), kObjectSprite);
    LogCapture log;
    Matrix4x3 pose{};
    // With no screen named yet, the answer is false and nothing is logged.
    EXPECT_FALSE(game_camera_services().screen_sprite_pose(pose));
    scene->screen = "title";
    ASSERT_TRUE(game_camera_services().screen_sprite_pose(pose));
    EXPECT_EQ(pose.x_axis.z, 1.0f);
    EXPECT_EQ(pose.z_axis.x, -1.0f);
    EXPECT_EQ(pose.position.y, 6.0f);
    EXPECT_TRUE(log.texts().empty());
    // A name that no object has is refused too. It comes after the log check, which therefore
    // covers the earlier calls only.
    scene->screen = "gone";
    EXPECT_FALSE(game_camera_services().screen_sprite_pose(pose));
}

}  // namespace
