#include "core/scene/scene.h"

int32_t Scene::save(DataStream& /*stream*/) {
    return 0;
}

int32_t Scene::load(DataStream& /*stream*/) {
    return 0;
}

bool Scene::simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

bool Scene::simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

bool Scene::update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

bool Scene::prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    return true;
}

bool Scene::update_timers(const CurrentTime& /*time*/) {
    return true;
}

PhysicsScene* Scene::physics_scene() {
    return nullptr;
}

WaypointData* Scene::waypoint_data() {
    return nullptr;
}
