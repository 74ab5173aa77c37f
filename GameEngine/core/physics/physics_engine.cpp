#include "core/physics/physics_engine.h"

bool PhysicsEngine::initialize() {
    return true;
}

void PhysicsEngine::release() {}

// The physics scenes keep no simulation state of their own yet.
int32_t PhysicsEngine::save(DataStream& /*stream*/) {
    return 0;
}

int32_t PhysicsEngine::load(DataStream& /*stream*/) {
    return 0;
}
