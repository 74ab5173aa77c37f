#include "core/physics/physics_scene.h"

void PhysicsScene::simulate(const CurrentTime& /*time*/) {}

void PhysicsScene::fetch_results() {}

void PhysicsScene::simulate_late(const CurrentTime& /*time*/) {}
