#include "core/character/controller_target.h"

// Placeholder bodies: the targets are being built.

ControllerTarget* create_controller_target(int32_t /*type*/) {
    return nullptr;
}

ControllerTarget_WAYPOINT::ControllerTarget_WAYPOINT(const char* text) {
    name = text;
    display_name = text;
    pending = 1;
}
int32_t ControllerTarget_WAYPOINT::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_WAYPOINT::load(DataStream& /*stream*/) {
    return 0;
}
bool ControllerTarget_WAYPOINT::compute_aim(const CurrentTime& /*time*/, Matrix4x3& /*aim*/,
                                            const Matrix4x3& /*model_pose*/, const Matrix4x3& /*path_end*/,
                                            bool /*recompute*/) {
    return false;
}
bool ControllerTarget_WAYPOINT::face_target(Matrix4x3& /*path_end*/, const Matrix4x3& /*model_pose*/,
                                            bool /*force*/) {
    return false;
}
int32_t ControllerTarget_WORLD::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_WORLD::load(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_LOCAL::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_LOCAL::load(DataStream& /*stream*/) {
    return 0;
}
ControllerTarget_FOLLOW::ControllerTarget_FOLLOW(const char* /*object*/, float distance_, float range_)
    : distance(distance_), range(range_) {}
int32_t ControllerTarget_FOLLOW::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_FOLLOW::load(DataStream& /*stream*/) {
    return 0;
}
bool ControllerTarget_FOLLOW::compute_aim(const CurrentTime& /*time*/, Matrix4x3& /*aim*/,
                                          const Matrix4x3& /*model_pose*/, const Matrix4x3& /*path_end*/,
                                          bool /*recompute*/) {
    return false;
}
bool ControllerTarget_FOLLOW::update_run(const Matrix4x3& /*model_pose*/, bool& /*run*/) {
    return false;
}
bool ControllerTarget_FOLLOW::face_target(Matrix4x3& /*path_end*/, const Matrix4x3& /*model_pose*/,
                                          bool /*force*/) {
    return false;
}
ControllerTarget_TRAJECTORY::ControllerTarget_TRAJECTORY(const char* waypoint, bool random_start) {
    name = waypoint;
    flags = kPending | (random_start ? kRandomStart | kRandomStartDue : 0u);
}
int32_t ControllerTarget_TRAJECTORY::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_TRAJECTORY::load(DataStream& /*stream*/) {
    return 0;
}
bool ControllerTarget_TRAJECTORY::build_path(DynamicArray<Vector3>& /*points*/,
                                             const Matrix4x3& /*model_pose*/, const Vector3& /*unused*/,
                                             Matrix4x3& /*aim*/, int32_t /*point_count*/,
                                             int32_t /*point_index*/) {
    return false;
}
ControllerTarget_DIRECT_WAYPOINT::ControllerTarget_DIRECT_WAYPOINT(const char* waypoint) {
    name = waypoint;
    flags = kPending;
}
int32_t ControllerTarget_DIRECT_WAYPOINT::save(DataStream& /*stream*/) {
    return 0;
}
int32_t ControllerTarget_DIRECT_WAYPOINT::load(DataStream& /*stream*/) {
    return 0;
}
bool ControllerTarget_DIRECT_WAYPOINT::build_path(DynamicArray<Vector3>& /*points*/,
                                                  const Matrix4x3& /*model_pose*/, const Vector3& /*unused*/,
                                                  Matrix4x3& /*aim*/, int32_t /*point_count*/,
                                                  int32_t /*point_index*/) {
    return false;
}
