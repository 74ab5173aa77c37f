#include "core/physics/physics_actor.h"

#include "core/physics/physics_model.h"

uint32_t PhysicsActor::link_value(const PhysicsModel& model, int32_t element) {
    return (static_cast<uint32_t>(element) << 24) | (GameObject::get_handle_word(&model) & 0xFFFFFFu);
}

bool PhysicsActor::create(PhysicsModel&, int32_t, bool) {
    return false;
}
bool PhysicsActor::release(PhysicsModel&, int32_t) {
    return false;
}
bool PhysicsActor::parent_pose(const X4PhysicsRigit&, PhysicsModel&, Matrix4x3&) const {
    return false;
}
bool PhysicsActor::place_at_parent(PhysicsModel&, int32_t) {
    return false;
}
bool PhysicsActor::move_to(const Matrix4x3&, PhysicsModel&) {
    return false;
}
bool PhysicsActor::get_pose(PhysicsModel&, Matrix4x3&) const {
    return false;
}
platform::phys::Actor* PhysicsActor::get_actor(PhysicsModel&) const {
    return nullptr;
}
bool PhysicsActor::set_enabled(bool, int32_t, PhysicsModel&) {
    return true;
}
bool PhysicsActor::report_scene_changed(PhysicsModel&) {
    return false;
}
bool PhysicsActor::update_controller(const CurrentTime&, PhysicsModel&) {
    return false;
}
bool PhysicsActor::rescale(PhysicsModel&, int32_t, const Vector3&) {
    return false;
}
bool PhysicsActor::relink_actor(platform::phys::Actor*) {
    return false;
}
bool PhysicsActor::relink_cloth(platform::phys::Cloth*) {
    return false;
}
int32_t PhysicsActor::save(DataStream&) {
    return -1;
}
bool PhysicsActor::rasterize_into_grid(PhysicsModel&, DynamicArray<uint32_t>&, const PhysicsGridCells&, float,
                                       DynamicArray<uint32_t>*) {
    return false;
}
platform::phys::Actor* PhysicsActor::actor() const {
    return nullptr;
}
platform::phys::Controller* PhysicsActor::controller() const {
    return nullptr;
}
platform::phys::Cloth* PhysicsActor::cloth() const {
    return nullptr;
}
