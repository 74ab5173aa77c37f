#include "app/services/game_render_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/proc_render_target.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/resources/texture_ref.h"
#include "core/scene/light.h"
#include "core/scene/shadow_manager.h"
#include "platform/gfx/gfx_environment.h"
#include "support/current_scene_fixture.h"

namespace {

// The engine's globals with a current recording scene whose active camera
// follows the mode and has matrices of its own.
class GameRenderHostTest : public CurrentSceneTest {
protected:
    void SetUp() override {
        CurrentSceneTest::SetUp();
        camera->kind = CAMERA_KIND_FOLLOW_MODE;
        camera->pose.position = {1.0f, 2.0f, 3.0f};
        camera->view_matrix.m[1][2] = 6.0f;
        camera->world_matrix.m[3][0] = 1.0f;
        camera->projection.m[0][0] = 3.0f;
        camera->view_projection.m[2][1] = 9.0f;
    }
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

    game_core().state_flags &= ~GameCore::kCameraStackPlaying;
    EXPECT_EQ(game_render_host().current_view().camera_mode, kCameraModeStillframe);
}

TEST_F(GameRenderHostTest, WithoutACurrentCameraTheViewHasNoneButTheMode) {
    game_core().camera_mode = kCameraMode2d;
    const Matrix4 identity = RenderView().view_matrix;
    struct Case {
        const char* what;
        bool loading;
        int32_t active_camera;
        bool current_scene;
    };
    const Case cases[] = {
        {"no active camera", false, -1, true},
        {"a game loads", true, 0, true},
        {"no current scene", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveGame::instance()->set_loading(c.loading);
        scene->active_camera = c.active_camera;
        SaveGame::instance()->set_current_scene(c.current_scene ? scene.get() : nullptr);

        const RenderView view = game_render_host().current_view();

        EXPECT_FALSE(view.has_camera);
        EXPECT_EQ(view.camera_mode, kCameraMode2d);
        EXPECT_EQ(view.camera_kind, CAMERA_KIND_HOLD);
        EXPECT_EQ(view.view_matrix.m[1][2], identity.m[1][2]);
        EXPECT_EQ(view.projection_matrix.m[0][0], identity.m[0][0]);
    }
    SaveGame::instance()->set_loading(false);
}

TEST_F(GameRenderHostTest, ShadowSplitsOfTheCurrentSceneAreDrawnIntoTheirFourTargets) {
    // A windowed device brought up as start-up does, on the in-memory layer,
    // and the render objects of its first frame.
    RenderDevice& device = *RenderDevice::instance();
    device.set_create_retry_ms(0);
    ASSERT_TRUE(device.initialize());
    device.current_mode().window_mode = true;
    RenderCore& render = *RenderCore::instance();
    ASSERT_TRUE(render.initialize());
    // Splits smaller than the back buffer, whatever order the targets set
    // their surface and viewport in.
    render.set_shadow_target_size(256, 256);
    render.allocate_render_objects();
    render.allocate();
    // The four splits share the first slot's target, twice their size each way.
    TextureRef& atlas_reference = render.texture_set()[RenderTextureSet::kShadowSplitFirst];
    auto* atlas = dynamic_cast<ProcRenderTarget*>(atlas_reference.handler);
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas->texture(), nullptr);
    ASSERT_NE(atlas->color_surface(), nullptr);
    EXPECT_EQ(atlas->width, 512);
    EXPECT_EQ(atlas->height, 512);
    for (int32_t k = 1; k < ShadowFrame::kSplitCount; ++k)
        EXPECT_EQ(render.texture_set()[RenderTextureSet::kShadowSplitFirst + k].handler, nullptr) << k;
    const std::string surface = "0, surface#" + std::to_string(atlas->color_surface()->id());

    Light sun{nullptr, scene.get(), "shadow_sun"};
    sun.world = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};
    scene->shadow_manager->set_light(&sun);
    platform::CallRecorder& recorder = platform::gfx_environment().recorder();
    recorder.clear();

    // A view handed elsewhere than the scene camera's: the splits follow it.
    RenderView handed = game_render_host().current_view();
    handed.pose.position = vec3_add(handed.pose.position, Vector3{100.0f, 0.0f, 40.0f});
    game_render_host().render_shadow_splits(handed);

    // Each split in turn makes the atlas the target with its tile the
    // viewport (left to right, then down), and the previous target comes
    // back after it; the first clears the whole atlas's depth (nothing reads
    // its colour) before its tile, once for all four.
    std::vector<std::string> tiles;
    int32_t atlas_set = 0;
    int32_t cleared = 0;
    size_t tiles_before_clear = 0;
    for (const platform::GfxCall& call : recorder.calls()) {
        if (call.name == "clear" && call.args == "0, null, 2, 4294967295, 1, 0") {
            ++cleared;
            tiles_before_clear = tiles.size();
        }
        if (call.name == "set_render_target" && call.args == surface) ++atlas_set;
        if (call.name == "set_viewport" && call.args.find(", 256, 256, 0, 1") != std::string::npos)
            tiles.push_back(call.args);
    }
    EXPECT_EQ(atlas_set, ShadowFrame::kSplitCount);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(recorder.count("clear"), 1u);
    EXPECT_EQ(tiles_before_clear, 0u);
    EXPECT_EQ(tiles, (std::vector<std::string>{"0, 0, 256, 256, 0, 1", "256, 0, 256, 256, 0, 1",
                                               "0, 256, 256, 256, 0, 1", "256, 256, 256, 256, 0, 1"}));
    EXPECT_EQ(recorder.count("end_scene"), static_cast<size_t>(ShadowFrame::kSplitCount));
    const ShadowFrame& frame = render.shadow_frame();
    for (int32_t k = 0; k < ShadowFrame::kSplitCount; ++k)
        EXPECT_EQ(frame.split_targets[k], &atlas_reference);
    // The splits were fitted to the view handed: the light's eye stands its
    // distance behind that view's eye along the light.
    EXPECT_EQ(frame.split_depth_bias[0], ShadowFrame::kSplitDepthBias);
    const Vector3& eye = handed.pose.position;
    const Matrix4x3& to_light = frame.world_to_light;
    const Vector3 seen = vec3_add(to_light.position, vec3_add(vec3_scaled(to_light.x_axis, eye.x),
                                                              vec3_add(vec3_scaled(to_light.y_axis, eye.y),
                                                                       vec3_scaled(to_light.z_axis, eye.z))));
    EXPECT_NEAR(seen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.z, ShadowFrame::kEyeDistance, 1e-3f);
    scene->shadow_manager->set_light(nullptr);
}

}  // namespace
