#include "core/character/camera/camera_auto.h"

#include "core/character/camera/scene_camera.h"

CameraAuto::CameraAuto(SceneCamera* camera) : owner(camera) {}
CameraAuto::~CameraAuto() = default;
void CameraAuto::init_smoothers() {}
bool CameraAuto::update(Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {
    return false;
}
void CameraAuto::reset() {
    flags |= kChanged;
}
int32_t CameraAuto::save(DataStream& /*stream*/) const {
    return 0;
}
int32_t CameraAuto::load(DataStream& /*stream*/) {
    return 0;
}
bool CameraAuto::choose_area() {
    return false;
}
bool CameraAuto::build_camera_list() {
    return false;
}
bool CameraAuto::make_candidate(int32_t /*index*/) {
    return false;
}
void CameraAuto::commit_candidate() {}
bool CameraAuto::choose_camera() {
    return false;
}
bool CameraAuto::compute_pose(Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {
    return false;
}
void CameraAuto::update_look_target(const Vector3& /*cut_position*/, const CurrentTime& /*time*/) {}
void CameraAuto::build_basis(Matrix4x3& /*pose*/, int32_t /*mode*/) {}
