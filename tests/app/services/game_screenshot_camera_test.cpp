#include "app/services/game_screenshot_camera.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "support/current_scene_fixture.h"

namespace {

// The engine's globals with a current scene and its camera.
class GameScreenshotCameraTest : public CurrentSceneTest {
protected:
    void SetUp() override {
        CurrentSceneTest::SetUp();
        camera->pose.position = {1.0f, 2.0f, 3.0f};
        camera->fov = 0.7f;
    }
};

}  // namespace

TEST_F(GameScreenshotCameraTest, CameraTakesItsDefaultViewAndAChangedModeIsPutBack) {
    EXPECT_EQ(ScreenshotCamera::instance(), &game_screenshot_camera());
    game_core().camera_mode = kCameraModeDialog;

    game_screenshot_camera().begin_screenshot();
    EXPECT_EQ(camera->fov, camera->get_default_fov());
    // The camera stays where it is.
    EXPECT_EQ(camera->pose.position.y, 2.0f);

    // Unchanged: the mode is not applied again.
    calls.clear();
    game_screenshot_camera().end_screenshot(kCameraModeDialog);
    EXPECT_EQ(calls, CallList{});

    // Changed meanwhile: set back and applied to the camera.
    game_core().camera_mode = kCameraModeStillframe;
    camera->fov = 0.7f;
    game_screenshot_camera().end_screenshot(kCameraModeDialog);
    EXPECT_EQ(game_core().camera_mode, kCameraModeDialog);
    EXPECT_EQ(calls, CallList{"activate"});
    EXPECT_EQ(camera->fov, camera->get_default_fov());
}

TEST_F(GameScreenshotCameraTest, ScreenIsShownWhileTheSceneHasACurrentScreen) {
    EXPECT_FALSE(game_screenshot_camera().shows_screen());
    scene->screen = "inventory";
    EXPECT_TRUE(game_screenshot_camera().shows_screen());
    SaveGame::instance()->forget_scenes();
    EXPECT_FALSE(game_screenshot_camera().shows_screen());
}
