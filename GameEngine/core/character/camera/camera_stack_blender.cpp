#include "core/character/camera/camera_stack_blender.h"

#include "core/character/camera/scene_camera.h"

bool CameraStackItem::update(CameraStackBlender& /*blender*/, const CurrentTime& /*time*/) {
    return true;
}
bool CameraStackItem::compute_pose(CameraStackBlender& /*blender*/) {
    return true;
}
bool CameraStackItem::blend(const CameraStackItem& /*a*/, CameraStackItem& /*b*/, float /*t*/,
                            float& /*zoom_out*/, Quaternion& /*rotation*/, Vector3& /*position*/) {
    return true;
}
void CameraStackItem::freeze(const Matrix4x3& /*pose*/) {}
void CameraStackItem::stop() {}
void CameraStackItem::start_screen_blend() {}
bool CameraStackItem::update_screen_blend(const CurrentTime& /*time*/) {
    return true;
}
void CameraStackItem::stop_screen_blend() {}
int32_t CameraStackItem::save(DataStream& /*stream*/) const {
    return 0;
}
int32_t CameraStackItem::load(DataStream& /*stream*/) {
    return 0;
}

int32_t write_blender_memory_form(DataStream& /*stream*/, const BlenderHeader& /*envelope*/) {
    return 0;
}
int32_t read_blender_memory_form(DataStream& /*stream*/, BlenderHeader& /*envelope*/) {
    return 0;
}

CameraStackBlender::CameraStackBlender(SceneCamera* camera) : owner(camera) {}
CameraStackBlender::~CameraStackBlender() = default;
bool CameraStackBlender::play(CameraStack& /*stack*/, const CurrentTime& /*time*/) {
    return false;
}
bool CameraStackBlender::update(Matrix4x3& /*pose*/, float& /*zoom*/, const CurrentTime& /*time*/) {
    return true;
}
void CameraStackBlender::stop(const CurrentTime& /*time*/) {
    items.free();
}
int32_t CameraStackBlender::save(DataStream& /*stream*/) const {
    return 0;
}
int32_t CameraStackBlender::load(DataStream& /*stream*/) {
    return 0;
}
void CameraStackBlender::base_pose(Matrix4x3& out, const CurrentTime& /*time*/) {
    if (owner) out = owner->pose;
}
void CameraStackBlender::append_item(const CameraCommand& /*shot*/, const CameraCommand* /*next*/,
                                     bool /*first*/) {}
void CameraStackBlender::apply_pose_to_cameras(const Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {}
