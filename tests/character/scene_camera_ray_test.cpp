#include <gtest/gtest.h>

#include <cmath>

#include "core/character/scene_camera.h"

namespace {

// A perspective projection 90 degrees wide and high, near 1, far 100.
Matrix4 wide_projection() {
    const float n = 1.0f;
    const float f = 100.0f;
    return Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
}

// Where the world point falls on the virtual screen through the camera's
// inverse pose and projection.
Vector2 project(const SceneCamera& camera, const Vector3& world) {
    const Matrix4x3& p = camera.pose;
    const Vector3 d = {world.x - p.position.x, world.y - p.position.y, world.z - p.position.z};
    // The pose rows are orthonormal: the view coordinates are dot products.
    const float vx = d.x * p.x_axis.x + d.y * p.x_axis.y + d.z * p.x_axis.z;
    const float vy = d.x * p.y_axis.x + d.y * p.y_axis.y + d.z * p.y_axis.z;
    const float vz = d.x * p.z_axis.x + d.y * p.z_axis.y + d.z * p.z_axis.z;
    const Matrix4& m = camera.projection_matrix;
    const float cx = vx * m.m[0][0] / vz;
    const float cy = vy * m.m[1][1] / vz;
    return Vector2{(cx + 1.0f) * 512.0f, (1.0f - cy) * 384.0f};
}

TEST(SceneCameraRay, TheRayLeavesTheCameraAndRunsThroughTheScreenPoint) {
    const struct {
        const char* camera;
        Matrix4x3 pose;
        float focal;
    } cameras[] = {
        {"looking along z", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, 0}}, 1.0f},
        {"looking down", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 10, 0}}, 1.0f},
        {"looking along -x, narrow", {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {2, 3, 5}}, 2.5f},
    };
    const Vector2 points[] = {{512, 384}, {0, 0}, {1024, 768}, {100, 600}, {900, 50}};
    for (const auto& c : cameras) {
        SceneCamera camera;
        camera.pose = c.pose;
        camera.projection_matrix = wide_projection();
        camera.projection_matrix.m[0][0] = c.focal;
        camera.projection_matrix.m[1][1] = c.focal;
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
            const Vector3 along = {origin.x + 7 * direction.x, origin.y + 7 * direction.y,
                                   origin.z + 7 * direction.z};
            const Vector2 back = project(camera, along);
            EXPECT_NEAR(back.x, point.x, 0.01f) << c.camera << " " << point.x << "," << point.y;
            EXPECT_NEAR(back.y, point.y, 0.01f) << c.camera << " " << point.x << "," << point.y;
        }
    }
}

TEST(SceneCameraRay, TheScreenCentreLooksAlongTheCamerasZRow) {
    SceneCamera camera;
    camera.pose = Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {2, 3, 5}};
    camera.projection_matrix = wide_projection();
    Vector3 origin;
    Vector3 direction;
    camera.screen_to_ray(Vector2{512, 384}, origin, direction);
    EXPECT_NEAR(direction.x, -1.0f, 1e-6f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
}

}  // namespace
