/*
 * Mirrors a camera pose in a plane and rebuilds a view's matrices for a new pose.
 */
#include "core/render/frame/reflection_camera.h"

#include <cmath>

namespace {

// x - 2 (n.x - d) n for a unit normal n; d is 0 for a direction.
Vector3 reflect(const Vector3& v, const Vector3& n, float d) {
    // With n = (0, 1, 0) and d = 2, a point at y = 5 gives k = 6 and lands at y = -1.
    const float k = 2.0f * (vec3_dot(n, v) - d);
    return Vector3{v.x - k * n.x, v.y - k * n.y, v.z - k * n.z};
}

}  // namespace

Matrix4x3 mirror_pose(const Matrix4x3& pose, const Vector3& point, const Vector3& normal) {
    const float length = std::sqrt(vec3_dot(normal, normal));
    // Written this way round so that a NaN length also returns the pose unchanged.
    if (!(length > 0.0f)) return pose;
    const Vector3 n{normal.x / length, normal.y / length, normal.z / length};
    const float d = vec3_dot(n, point);
    Matrix4x3 mirrored;
    // Axes are directions, hence d = 0; the mirrored set has the opposite handedness.
    mirrored.x_axis = reflect(pose.x_axis, n, 0.0f);
    mirrored.y_axis = reflect(pose.y_axis, n, 0.0f);
    mirrored.z_axis = reflect(pose.z_axis, n, 0.0f);
    mirrored.position = reflect(pose.position, n, d);
    return mirrored;
}

void set_view_pose(RenderView& view, const Matrix4x3& pose) {
    view.pose = pose;
    matrix4_from_4x3(view.pose_matrix, pose);
    Matrix4x3 inverse;
    matrix4x3_inverse(pose, inverse);
    matrix4_from_4x3(view.view_matrix, inverse);
    // matrix4_multiply(out, b, a) gives a x b.
    matrix4_multiply(view.view_projection_matrix, view.projection_matrix, view.view_matrix);
}
