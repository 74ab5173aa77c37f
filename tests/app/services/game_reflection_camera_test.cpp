/*
 * Checks that a reflection replaces the current view by its mirror image in a plane and that
 * ending it brings the old view back. The tests begin and end reflections on the reflection camera
 * and watch the effect through the render host's current_view(). One reflection can be on at a
 * time, so a begin that succeeds has to be followed by an end before the next.
 */
#include "app/services/game_reflection_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/save/save_game.h"
#include "app/services/game_render_host.h"
#include "app/startup/game_core.h"
#include "core/foundation/time_system.h"
#include "support/current_scene_fixture.h"

namespace {

// The engine's globals with a current scene whose camera stands at (1, 2, 3).
class GameReflectionCameraTest : public CurrentSceneTest {
protected:
    void SetUp() override {
        CurrentSceneTest::SetUp();
        // Pose and matrices all come from one RenderView, so they agree with each other; the 3 in
        // the projection is a mark to look for in the mirrored view.
        RenderView view;
        view.projection_matrix.m[0][0] = 3.0f;
        set_view_pose(view, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}});
        camera->pose = view.pose;
        camera->view_matrix = view.view_matrix;
        camera->world_matrix = view.pose_matrix;
        camera->projection = view.projection_matrix;
        camera->view_projection = view.view_projection_matrix;
    }
    void TearDown() override {
        // Ends a reflection that a test left on while the camera still exists; with none on, the
        // call changes nothing.
        game_reflection_camera().end_reflection();
        CurrentSceneTest::TearDown();
    }

    const CurrentTime time{0.0};
};

}  // namespace

TEST_F(GameReflectionCameraTest, CurrentCameraIsMirroredUntilTheReflectionEnds) {
    EXPECT_EQ(ReflectionCamera::instance(), &game_reflection_camera());
    const RenderView before = game_render_host().current_view();

    ASSERT_TRUE(game_reflection_camera().begin_reflection({0, 0.5f, 0}, {0, 1, 0}, time));

    // The render code's view is the mirrored camera: below the water, its up axis down.
    const RenderView mirrored = game_render_host().current_view();
    // The plane lies at y = 0.5 and the camera at y = 2, so its image is at 2 * 0.5 - 2 = -1. The
    // view matrix's y translation is minus the position along the up axis: -((-1) * (-1)) = -1.
    EXPECT_FLOAT_EQ(mirrored.pose.position.y, -1.0f);
    EXPECT_FLOAT_EQ(mirrored.pose.y_axis.y, -1.0f);
    EXPECT_FLOAT_EQ(mirrored.view_matrix.m[3][1], -1.0f);
    EXPECT_FLOAT_EQ(mirrored.projection_matrix.m[0][0], 3.0f);
    // A second reflection while one is on is refused.
    EXPECT_FALSE(game_reflection_camera().begin_reflection({0, 0, 0}, {1, 0, 0}, time));

    game_reflection_camera().end_reflection();
    const RenderView after = game_render_host().current_view();
    // Comparing bytes asks for the very same values back; a view mirrored a second time could
    // differ by rounding.
    EXPECT_EQ(std::memcmp(&after.pose, &before.pose, sizeof after.pose), 0);
    EXPECT_EQ(std::memcmp(&after.view_matrix, &before.view_matrix, sizeof after.view_matrix), 0);
    EXPECT_EQ(std::memcmp(&after.view_projection_matrix, &before.view_projection_matrix,
                          sizeof after.view_projection_matrix),
              0);
}

TEST_F(GameReflectionCameraTest, WithoutACurrentCameraThereIsNoReflection) {
    scene->active_camera = -1;
    EXPECT_FALSE(game_reflection_camera().begin_reflection({0, 0, 0}, {0, 1, 0}, time));
    // Ending what never began changes nothing.
    game_reflection_camera().end_reflection();
    EXPECT_FLOAT_EQ(camera->pose.position.y, 2.0f);
}
