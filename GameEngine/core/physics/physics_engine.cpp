#include "core/physics/physics_engine.h"

bool PhysicsEngine::initialize() { return true; }

void PhysicsEngine::release() {}

void PhysicsModelDataManager::release_all() {}
