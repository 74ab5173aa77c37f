/*
 * Changes camera poses in place: aiming, orbiting, twisting, panning, zooming, shaking and
 * blending. Rotations go through rotate_rows(), where three rows turn the axes alone and four
 * carry the position along. The blended variants mix their parameters first and then apply the
 * plain operation once, so an orbit follows an arc instead of a straight line between two finished
 * poses.
 */
#include <cmath>

#include "core/character/camera/camera_stack.h"
#include "core/foundation/random.h"

namespace {

// Turns the first `rows` rows of the pose by the angle about the axis.
void rotate_rows(Matrix4x3& pose, int32_t rows, float angle, const Vector3& axis) {
    const Vector3 about = vec3_normalized(axis);
    Matrix3x3 turn;
    matrix3_from_axis_angle(turn, angle, about.x, about.y, about.z);
    for (int32_t i = 0; i < rows; ++i) vec3_transform_matrix3(pose.row(i), turn);
}

float mix(float a, float b, float t) {
    return (1.0f - t) * a + t * b;
}

}  // namespace

// The z axis points from the target back to the camera, so the view runs along negative z. The old
// y axis serves as the up hint and must not be parallel to the new z axis, or the cross product
// has no direction.
void camera_look_at(Matrix4x3& pose, const Vector3& target) {
    pose.z_axis = vec3_normalized(vec3_sub(pose.position, target));
    pose.x_axis = vec3_normalized(vec3_cross(pose.y_axis, pose.z_axis));
    pose.y_axis = vec3_normalized(vec3_cross(pose.z_axis, pose.x_axis));
}

void camera_rotate_about(Matrix4x3& pose, float yaw, float pitch, const Vector3& pivot) {
    // Moving the pivot to the origin lets the four-row turns swing the position around it at an
    // unchanged distance.
    pose.position = vec3_sub(pose.position, pivot);
    // Copies: the rows turn while the axis is read.
    const Vector3 up = pose.y_axis;
    rotate_rows(pose, 4, yaw, up);
    // Read after the yaw, so the pitch turns about the camera's new side axis.
    const Vector3 side = pose.x_axis;
    rotate_rows(pose, 4, -pitch, side);
    pose.position = vec3_add(pose.position, pivot);
}

// Angles of 10 and 30 with t at 0.25 give 7.5 + 7.5 = 15.
void camera_rotate_about_blended(Matrix4x3& pose, const float a[2], const float b[2], float t,
                                 const Vector3& pivot) {
    camera_rotate_about(pose, mix(a[0], b[0], t), mix(a[1], b[1], t), pivot);
}

void camera_twist(Matrix4x3& pose, float angle) {
    const Vector3 axis = pose.z_axis;
    rotate_rows(pose, 3, angle, axis);
}

void camera_twist_blended(Matrix4x3& pose, float a, float b, float t) {
    camera_twist(pose, mix(a, b, t));
}

void camera_pan(Matrix4x3& pose, float x, float y) {
    pose.position =
        vec3_add(pose.position, vec3_add(vec3_scaled(pose.x_axis, x), vec3_scaled(pose.y_axis, y)));
}

void camera_pan_blended(Matrix4x3& pose, const float a[2], const float b[2], float t) {
    camera_pan(pose, mix(a[0], b[0], t), mix(a[1], b[1], t));
}

// With z pointing away from the target, as camera_look_at() leaves it, a positive distance moves
// the camera closer.
void camera_zoom(Matrix4x3& pose, float distance) {
    pose.position = vec3_sub(pose.position, vec3_scaled(pose.z_axis, distance));
}

void camera_shake(Matrix4x3& pose, const Vector3& axis, float amplitude) {
    const float r = static_cast<float>(random_unit());
    // Maps r from 0..1 to -1..1: 0.25 turns the axes by minus half the amplitude. The position
    // stays put.
    rotate_rows(pose, 3, (2.0f * r - 1.0f) * amplitude, axis);
}

void camera_blend_poses(const Matrix4x3& a, const Matrix4x3& b, float t, Matrix4x3& out) {
    // Each row is computed whole before it is stored, so out may be a or b itself.
    for (int32_t i = 0; i < 4; ++i) {
        const Vector3& p = a.row(i);
        const Vector3& q = b.row(i);
        out.row(i) = {mix(p.x, q.x, t), mix(p.y, q.y, t), mix(p.z, q.z, t)};
    }
}

bool camera_blend_targets(CameraTarget& a, CameraTarget& b, float /*t*/, Vector3& pivot,
                          const Matrix4x3& pose) {
    return camera_target_point(a, pivot, pose) && camera_target_point(b, pivot, pose);
}
