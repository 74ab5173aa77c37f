#include "core/physics/physics_model.h"

PhysicsModel::PhysicsModel(const char* name, X4PhysicsModelData* data, ObjectHandle physics_scene,
                           ObjectHandle owner)
    : GameObject(name), physics_scene(physics_scene), owner(owner), data(data) {}
PhysicsModel::~PhysicsModel() = default;
const char* PhysicsModel::get_name() const {
    return "Unlinked physics model";
}
bool PhysicsModel::push() {
    return false;
}
bool PhysicsModel::pop() {
    return false;
}
int32_t PhysicsModel::save(DataStream&) {
    return -1;
}
int32_t PhysicsModel::load(DataStream&) {
    return -1;
}
bool PhysicsModel::release() {
    return true;
}
void PhysicsModel::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}
bool PhysicsModel::initialize(const Vector3&, bool) {
    return false;
}
bool PhysicsModel::set_scale(const Vector3& new_scale) {
    scale = new_scale;
    return true;
}
bool PhysicsModel::set_pose(const Matrix4x3&) {
    return false;
}
bool PhysicsModel::read_controller_pose(Matrix4x3&) {
    return false;
}
bool PhysicsModel::get_main_actor_pose(Matrix4x3&) {
    return false;
}
void PhysicsModel::sync_actors_to_bones(bool) {}
bool PhysicsModel::move(const Vector3&) {
    return false;
}
int32_t PhysicsModel::find_element(const char*) const {
    return -1;
}
bool PhysicsModel::set_visible(const char*, bool) {
    return false;
}
bool PhysicsModel::rasterize_into_grid(DynamicArray<uint32_t>&, const PhysicsGridCells&, float,
                                       DynamicArray<uint32_t>*) {
    return false;
}
bool PhysicsModel::create_joint(platform::phys::Joint*&, PhysicsModel&, int32_t) {
    return false;
}
bool PhysicsModel::release_joint(platform::phys::Joint*&, PhysicsModel&) {
    return false;
}
bool PhysicsModel::relink_actor(PhysicsModel*, platform::phys::Actor*, uint32_t) {
    return false;
}
bool PhysicsModel::relink_cloth(PhysicsModel*, platform::phys::Cloth*, uint32_t) {
    return false;
}
bool PhysicsModel::relink_joint(PhysicsModel*, platform::phys::Joint*, uint32_t) {
    return false;
}
PhysicsScene* PhysicsModel::physics_scene_object() const {
    return nullptr;
}
GameObject* PhysicsModel::owner_object() const {
    return nullptr;
}
platform::phys::Scene* PhysicsModel::sdk_scene() const {
    return nullptr;
}
bool PhysicsModel::scene_simulating() const {
    return false;
}
const X4PhysicsRigit* PhysicsModel::rigit(int32_t) const {
    return nullptr;
}
const char* PhysicsModel::data_name() const {
    return "";
}
PhysicsActor* PhysicsModel::main_actor() {
    return nullptr;
}
float controller_lift(const X4PhysicsRigit&, const Vector3&) {
    return 0.0f;
}
void register_physics_model_factory() {}
