#include "core/physics/physics_scene.h"

#include "core/foundation/object_repository.h"

bool PhysicsScene::push() {
    flags |= kPushed;
    return true;
}

bool PhysicsScene::pop() {
    flags &= ~kPushed;
    return true;
}

bool PhysicsScene::simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

bool PhysicsScene::release() {
    if (flags & kPushed) pop();
    created_ = false;
    return true;
}

bool PhysicsScene::create() {
    created_ = true;
    return true;
}

void PhysicsScene::simulate(const CurrentTime& /*time*/) {}

void PhysicsScene::fetch_results() {}

namespace {

GameObject* load_physics_scene(const char* name, ObjectHandle scene, int32_t /*subtype*/) {
    PhysicsScene* physics = new PhysicsScene(name, scene);
    if (physics->create()) return physics;
    delete physics;
    return nullptr;
}

}  // namespace

void register_physics_scene_factory() {
    if (!object_factory(kObjectPhysicsScene))
        register_object_factory(kObjectPhysicsScene, &load_physics_scene);
}
