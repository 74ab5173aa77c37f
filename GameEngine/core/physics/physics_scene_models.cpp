#include "core/physics/physics_model.h"
#include "core/physics/physics_scene.h"

PhysicsModel* PhysicsScene::create_model(const char*) {
    return nullptr;
}
PhysicsModel* PhysicsScene::create_model_for(const char*, GameObject&) {
    return nullptr;
}
bool PhysicsScene::release_model(PhysicsModel* model) {
    delete model;
    return true;
}
GameObject* PhysicsScene::parent_scene() const {
    return nullptr;
}
