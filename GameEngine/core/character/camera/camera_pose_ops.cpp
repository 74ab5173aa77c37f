#include "core/character/camera/camera_stack.h"

void camera_look_at(Matrix4x3& /*pose*/, const Vector3& /*target*/) {}
void camera_rotate_about(Matrix4x3& /*pose*/, float /*yaw*/, float /*pitch*/, const Vector3& /*pivot*/) {}
void camera_rotate_about_blended(Matrix4x3& /*pose*/, const float* /*a*/, const float* /*b*/, float /*t*/,
                                 const Vector3& /*pivot*/) {}
void camera_twist(Matrix4x3& /*pose*/, float /*angle*/) {}
void camera_twist_blended(Matrix4x3& /*pose*/, float /*a*/, float /*b*/, float /*t*/) {}
void camera_pan(Matrix4x3& /*pose*/, float /*x*/, float /*y*/) {}
void camera_pan_blended(Matrix4x3& /*pose*/, const float* /*a*/, const float* /*b*/, float /*t*/) {}
void camera_zoom(Matrix4x3& /*pose*/, float /*distance*/) {}
void camera_shake(Matrix4x3& /*pose*/, const Vector3& /*axis*/, float /*amplitude*/) {}
void camera_blend_poses(const Matrix4x3& a, const Matrix4x3& /*b*/, float /*t*/, Matrix4x3& out) {
    out = a;
}
bool camera_blend_targets(CameraTarget& /*a*/, CameraTarget& /*b*/, float /*t*/, Vector3& /*pivot*/,
                          const Matrix4x3& /*pose*/) {
    return false;
}
