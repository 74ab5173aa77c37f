/*
 * Checks that screen_to_ray is the inverse of project_to_screen for several poses and fields of
 * view. A point taken along the ray must project back to the screen point it came from, and the
 * ray through the screen centre must follow the camera's viewing direction.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/character/camera/scene_camera.h"
#include "core/foundation/time_system.h"

namespace {

TEST(SceneCameraRay, TheRayLeavesTheCameraAndRunsThroughTheScreenPoint) {
    const struct {
        const char* camera;
        Matrix4x3 pose;
        float fov;
    } cameras[] = {
        {"looking along -z", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, 0}}, 90.0f},
        {"looking down", {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 10, 0}}, 73.0f},
        {"looking along +x, narrow", {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {2, 3, 5}}, 30.0f},
    };
    // The centre, two opposite corners and two uneven points of a 1024 x 768 screen, so swapped or
    // mirrored axes show up.
    const Vector2 points[] = {{512, 384}, {0, 0}, {1024, 768}, {100, 600}, {900, 50}};
    for (const auto& c : cameras) {
        SceneCamera camera;
        camera.set_fov(CurrentTime(-1.0), c.fov);
        camera.apply_pose(c.pose, CurrentTime(-1.0));
        for (const Vector2& point : points) {
            Vector3 origin;
            Vector3 direction;
            camera.screen_to_ray(point, origin, direction);
            EXPECT_EQ(origin.x, c.pose.position.x) << c.camera;
            EXPECT_EQ(origin.z, c.pose.position.z) << c.camera;
            EXPECT_NEAR(
                std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z),
                1.0f, 1e-5f)
                << c.camera;
            // The length 7 is arbitrary: points in front of the camera on one ray share a screen
            // position. project_to_screen overwrites its argument, hence the separate vector.
            Vector3 along = {origin.x + 7 * direction.x, origin.y + 7 * direction.y,
                             origin.z + 7 * direction.z};
            camera.project_to_screen(along);
            EXPECT_NEAR(along.x, point.x, 0.02f) << c.camera << " " << point.x << "," << point.y;
            EXPECT_NEAR(along.y, point.y, 0.02f) << c.camera << " " << point.x << "," << point.y;
        }
    }
}

TEST(SceneCameraRay, TheScreenCentreLooksAlongTheNegativeZRow) {
    SceneCamera camera;
    // The z row is (-1, 0, 0), so the view runs along its negative, (1, 0, 0).
    camera.apply_pose(Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {2, 3, 5}}, CurrentTime(-1.0));
    Vector3 origin;
    Vector3 direction;
    camera.screen_to_ray(Vector2{512, 384}, origin, direction);
    EXPECT_NEAR(direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
}

}  // namespace
