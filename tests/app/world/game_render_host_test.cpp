/*
 * Checks the view that the game hands to the render code. The fixture makes a scene with one
 * camera current in SaveGame, the tests change the mode, flags or scene state, and current_view()
 * then gathers all of it into one RenderView. The camera part depends on a usable current camera,
 * while the mode comes from the game core and is filled in either way.
 */
#include "app/world/game_render_host.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "support/engine_globals.h"
#include "support/world_doubles.h"

namespace {

// The engine's globals with a current recording scene whose active camera
// follows the mode and has matrices of its own.
class GameRenderHostTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        camera = std::make_unique<RecordingCamera>(calls);
        camera->kind = CAMERA_KIND_FOLLOW_MODE;
        camera->pose.position = {1.0f, 2.0f, 3.0f};
        // Each matrix gets its value in a different cell, so a view that mixed up two of the four
        // would fail the comparison.
        camera->view_matrix.m[1][2] = 6.0f;
        camera->pose_matrix.m[3][0] = 1.0f;
        camera->projection_matrix.m[0][0] = 3.0f;
        camera->view_projection_matrix.m[2][1] = 9.0f;
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // The scene is owned here and only pointed to by SaveGame, so it is forgotten first and
        // destroyed second.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
};

TEST_F(GameRenderHostTest, IsTheRenderCodesCameraSource) {
    EXPECT_EQ(RenderCameraSource::instance(), &game_render_host());
    EXPECT_EQ(RenderCoreHost::instance(), &game_render_host());
}

TEST_F(GameRenderHostTest, ViewIsFilledFromTheCurrentCameraInTheCameraMode) {
    game_core().camera_mode = kCameraModeDialog;

    const RenderView view = game_render_host().current_view();

    EXPECT_TRUE(view.has_camera);
    EXPECT_EQ(view.camera_mode, kCameraModeDialog);
    EXPECT_EQ(view.camera_kind, CAMERA_KIND_FOLLOW_MODE);
    EXPECT_EQ(view.pose.position.y, 2.0f);
    EXPECT_EQ(view.view_matrix.m[1][2], 6.0f);
    EXPECT_EQ(view.pose_matrix.m[3][0], 1.0f);
    EXPECT_EQ(view.projection_matrix.m[0][0], 3.0f);
    EXPECT_EQ(view.view_projection_matrix.m[2][1], 9.0f);
}

TEST_F(GameRenderHostTest, StackModeStandsInForTheModeWhileAStackPlays) {
    game_core().camera_mode = kCameraModeStillframe;
    game_core().state_flags |= GameCore::kCameraStackPlaying;

    EXPECT_EQ(game_render_host().current_view().camera_mode, kCameraStackMode);

    // Clearing the flag is enough to get the still frame mode back, since the stack mode is only
    // reported in its place and never written over camera_mode.
    game_core().state_flags &= ~GameCore::kCameraStackPlaying;
    EXPECT_EQ(game_render_host().current_view().camera_mode, kCameraModeStillframe);
}

TEST_F(GameRenderHostTest, WithoutACurrentCameraTheViewHasNoneButTheMode) {
    game_core().camera_mode = kCameraMode2d;
    // A default view supplies the expected values for a view that no camera has filled.
    const Matrix4 identity = RenderView().view_matrix;
    struct Case {
        const char* what;
        bool loading;
        int32_t active_camera;
        bool current_scene;
    };
    // Each row breaks one condition and keeps the other two good, so each is shown to be enough on
    // its own to lose the camera.
    const Case cases[] = {
        {"no active camera", false, -1, true},
        {"a game loads", true, 0, true},
        {"no current scene", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three settings are written on every pass, so nothing carries over from the row
        // before.
        SaveGame::instance()->set_loading(c.loading);
        scene->active_camera = c.active_camera;
        SaveGame::instance()->set_current_scene(c.current_scene ? scene.get() : nullptr);

        const RenderView view = game_render_host().current_view();

        EXPECT_FALSE(view.has_camera);
        EXPECT_EQ(view.camera_mode, kCameraMode2d);
        EXPECT_EQ(view.camera_kind, CAMERA_KIND_HOLD);
        // The fixture's camera holds 6 in this cell and 3 in the projection's first cell, so
        // copied matrices would show up here.
        EXPECT_EQ(view.view_matrix.m[1][2], identity.m[1][2]);
        EXPECT_EQ(view.projection_matrix.m[0][0], identity.m[0][0]);
    }
    // The last row already leaves loading off; this keeps the shared SaveGame clean even if the
    // rows are reordered.
    SaveGame::instance()->set_loading(false);
}

}  // namespace
