/*
 * Runs the camera pose operations on small hand-built poses and compares the results with values
 * worked out by hand. A pose is four rows, the three axes and then the position, and the helpers
 * compare it row by row within a small tolerance. The target test also installs a controller
 * double, because a target that names an object gets its pose from there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/camera_stack.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "support/camera_stack_doubles.h"
#include "support/log_capture.h"

namespace camera_pose_ops_test {

namespace {

constexpr float kNear = 1e-4f;
constexpr float kQuarterTurn = 1.5707963f;

Matrix4x3 identity_at(const Vector3& position) {
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position};
}

void expect_near(const Vector3& expected, const Vector3& actual) {
    EXPECT_NEAR(expected.x, actual.x, kNear);
    EXPECT_NEAR(expected.y, actual.y, kNear);
    EXPECT_NEAR(expected.z, actual.z, kNear);
}

void expect_pose_near(const Matrix4x3& expected, const Matrix4x3& actual) {
    for (int32_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        expect_near(expected.row(row), actual.row(row));
    }
}

// Checks unit length and right angles between the axis rows. Handedness is not checked, so a
// mirrored pose would pass too.
void expect_orthonormal(const Matrix4x3& pose) {
    for (int32_t row = 0; row < 3; ++row) EXPECT_NEAR(1, vec3_length(pose.row(row)), kNear);
    EXPECT_NEAR(0, vec3_dot(pose.x_axis, pose.y_axis), kNear);
    EXPECT_NEAR(0, vec3_dot(pose.y_axis, pose.z_axis), kNear);
    EXPECT_NEAR(0, vec3_dot(pose.z_axis, pose.x_axis), kNear);
}

TEST(CameraPoseOps, LookAtPointsTheViewAtTheTargetKeepingTheUpSide) {
    Matrix4x3 pose = identity_at({0, 0, 0});
    // The target is 5 units away, so the view row is (0 - 3, 0, 0 + 4) / 5 = (-0.6, 0, 0.8).
    camera_look_at(pose, {3, 0, -4});
    // The camera looks along -z: z points from the target to the camera.
    expect_near({-0.6f, 0, 0.8f}, pose.z_axis);
    expect_near({0, 1, 0}, pose.y_axis);
    expect_orthonormal(pose);

    // Here the view also tilts down, so the up row can't stay vertical; only its sign is checked,
    // to catch a camera turned upside down.
    Matrix4x3 above = identity_at({0, 5, 0});
    camera_look_at(above, {0, 0, -5});
    expect_orthonormal(above);
    EXPECT_GT(above.y_axis.y, 0);
}

TEST(CameraPoseOps, RotateAboutCirclesThePivotAndTurnsTheView) {
    const Vector3 pivot = {1, 0, 1};
    // The camera starts 3 units from the pivot along z, so a quarter turn must leave that offset
    // along x. The side is left open, and the view row is compared with offset / 3 instead.
    Matrix4x3 pose = identity_at({1, 0, 4});
    camera_rotate_about(pose, kQuarterTurn, 0, pivot);
    // A quarter turn keeps the distance and height, and the camera still
    // faces the pivot it faced before.
    const Vector3 offset = vec3_sub(pose.position, pivot);
    EXPECT_NEAR(3, vec3_length(offset), kNear);
    EXPECT_NEAR(0, offset.y, kNear);
    EXPECT_NEAR(0, offset.z, kNear);
    expect_near(vec3_scaled(offset, 1.0f / 3.0f), pose.z_axis);
    expect_near({0, 1, 0}, pose.y_axis);

    // Pitch turns about the camera's own x row and keeps it.
    Matrix4x3 tilted = identity_at({0, 0, 2});
    camera_rotate_about(tilted, 0, 0.5f, {0, 0, 0});
    expect_near({1, 0, 0}, tilted.x_axis);
    EXPECT_NEAR(2, vec3_length(tilted.position), kNear);
    expect_near(vec3_scaled(tilted.position, 0.5f), tilted.z_axis);
    expect_orthonormal(tilted);
    // A positive pitch turns by the negated angle.
    Matrix3x3 back;
    matrix3_from_axis_angle(back, -0.5f, 1, 0, 0);
    Vector3 expected = {0, 0, 2};
    vec3_transform_matrix3(expected, back);
    expect_near(expected, tilted.position);

    // Turning back undoes it.
    camera_rotate_about(pose, -kQuarterTurn, 0, pivot);
    expect_pose_near(identity_at({1, 0, 4}), pose);
}

TEST(CameraPoseOps, BlendedOperationsTakeTheWeightedValues) {
    const float a[2] = {0.2f, -0.4f};
    const float b[2] = {0.6f, 0.4f};
    const Vector3 pivot = {1, 2, 3};
    // At t = 0.25 the yaw is 0.75 * 0.2 + 0.25 * 0.6 = 0.3 and the pitch is 0.75 * -0.4 + 0.25 *
    // 0.4 = -0.2. Both poses carry over from one operation to the next, so the twist and the pan
    // run on turned axes.
    for (const float t : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(t);
        Matrix4x3 blended = identity_at({2, 2, 5});
        Matrix4x3 direct = blended;
        camera_rotate_about_blended(blended, a, b, t, pivot);
        camera_rotate_about(direct, (1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1], pivot);
        expect_pose_near(direct, blended);

        camera_twist_blended(blended, 0.3f, 0.9f, t);
        camera_twist(direct, (1 - t) * 0.3f + t * 0.9f);
        expect_pose_near(direct, blended);

        camera_pan_blended(blended, a, b, t);
        camera_pan(direct, (1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1]);
        expect_pose_near(direct, blended);
    }
}

TEST(CameraPoseOps, TwistTurnsTheSideRowsAboutTheView) {
    Matrix4x3 pose = identity_at({1, 2, 3});
    camera_twist(pose, kQuarterTurn);
    expect_near({0, 0, 1}, pose.z_axis);
    expect_near({1, 2, 3}, pose.position);
    EXPECT_NEAR(0, pose.x_axis.z, kNear);
    EXPECT_NEAR(1, std::fabs(pose.x_axis.y), kNear);
    expect_orthonormal(pose);
}

TEST(CameraPoseOps, PanAndZoomMoveAlongThePoseRows) {
    Matrix4x3 pose = identity_at({0, 0, 0});
    pose.x_axis = {0, 0, -1};
    pose.z_axis = {1, 0, 0};
    // Two units along the x row give (0, 0, -2) and three along the y row (0, 3, 0), which shows
    // that the pan follows the pose and not the world axes.
    camera_pan(pose, 2, 3);
    expect_near({0, 3, -2}, pose.position);
    camera_zoom(pose, 4);
    // Zooming in moves along the view, -z.
    expect_near({-4, 3, -2}, pose.position);
}

TEST(CameraPoseOps, ShakeTurnsWithinItsAmplitudeAboutTheAxis) {
    random_reset_unseeded();
    Matrix4x3 still = identity_at({1, 1, 1});
    camera_shake(still, still.y_axis, 0);
    expect_pose_near(identity_at({1, 1, 1}), still);

    for (int32_t i = 0; i < 20; ++i) {
        Matrix4x3 pose = identity_at({1, 1, 1});
        camera_shake(pose, pose.y_axis, 0.1f);
        expect_near({0, 1, 0}, pose.y_axis);
        expect_near({1, 1, 1}, pose.position);
        // After a turn about y the z part of the x row is the sine of the angle, up to its sign,
        // so the arcsine gives the angle back.
        EXPECT_LE(std::fabs(std::asin(pose.x_axis.z)), 0.1f + kNear);
        expect_orthonormal(pose);
    }
}

TEST(CameraPoseOps, BlendPosesMixesEveryNumberLinearly) {
    const Matrix4x3 a = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const Matrix4x3 b = {{0, 0, -1}, {0, 2, 0}, {1, 0, 0}, {4, 8, -4}};
    Matrix4x3 out = {};
    // Each number is 0.75 * a + 0.25 * b: the position becomes a quarter of (4, 8, -4), and the
    // middle of the y row 0.75 + 0.5 = 1.25.
    camera_blend_poses(a, b, 0.25f, out);
    // No renormalisation: the rows come out shorter than one.
    expect_pose_near({{0.75f, 0, -0.25f}, {0, 1.25f, 0}, {0.25f, 0, 0.75f}, {1, 2, -1}}, out);
}

TEST(CameraPoseOps, BlendTargetsResolvesBothTargetsIntoThePivot) {
    LogCapture log;
    CameraStackControllers game;
    ScopedInstance<CameraControllerServices> installed{&game};
    game.poses["hero"] = identity_at({1, 2, 3});
    const Matrix4x3 pose = identity_at({0, 0, 0});

    // The hero at (1, 2, 3) with offset 0.5 gives (1, 2.5, 3), and the nameless target then moves
    // that 2 units along -z to (1, 2.5, 1). The weight of 0.5 does not scale this step.
    CameraTarget named;
    named.object_name.assign("hero");
    named.offset = 0.5f;
    CameraTarget ahead;
    ahead.offset = 2;
    CameraTarget missing;
    missing.object_name.assign("nobody");

    // The nines make sure that a passing check comes from a pivot the call wrote.
    Vector3 pivot = {9, 9, 9};
    EXPECT_TRUE(camera_blend_targets(named, ahead, 0.5f, pivot, pose));
    // The second target, without an object, moves the first one's point
    // ahead along the view.
    expect_near({1, 2.5f, 1}, pivot);

    for (const bool missing_first : {true, false}) {
        SCOPED_TRACE(missing_first);
        CameraTarget found = named;
        Vector3 point = {};
        EXPECT_FALSE(missing_first ? camera_blend_targets(missing, found, 0.5f, point, pose)
                                   : camera_blend_targets(found, missing, 0.5f, point, pose));
    }
}

}  // namespace

}  // namespace camera_pose_ops_test
