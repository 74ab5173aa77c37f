/*
 * Fills poses from constants or ten stored floats, and turns a pose's scale, rotation and position
 * into a matrix that transforms row vectors.
 */
#include "core/animation/transform40.h"

Transform40 transform40_identity() {
    return Transform40{Quaternion{0, 0, 0, 1}, Vector3{0, 0, 0}, Vector3{1, 1, 1}};
}

Transform40 transform40_from_floats(const float (&v)[10]) {
    return Transform40{Quaternion{v[0], v[1], v[2], v[3]}, Vector3{v[4], v[5], v[6]},
                       Vector3{v[7], v[8], v[9]}};
}

void transform40_to_matrix(const Transform40& pose, Matrix4x3& out) {
    Matrix3x3 rotation;
    quaternion_to_matrix3(pose.rotation, rotation);
    // Scaling the rows after the conversion applies the scale along the bone's own axes, before
    // the rotation.
    matrix3_scale_rows(rotation, pose.scale);
    out.x_axis = Vector3{rotation.m[0][0], rotation.m[0][1], rotation.m[0][2]};
    out.y_axis = Vector3{rotation.m[1][0], rotation.m[1][1], rotation.m[1][2]};
    out.z_axis = Vector3{rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]};
    out.position = pose.position;
}
