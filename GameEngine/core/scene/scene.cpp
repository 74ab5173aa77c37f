#include "core/scene/scene.h"

bool Scene::update_timers(const CurrentTime& /*time*/) { return true; }

void Scene::update_frame(const CurrentTime& /*time*/, unsigned /*flags*/) {}

void Scene::simulate(const CurrentTime& /*time*/, unsigned /*flags*/) {}

void Scene::simulate_late(const CurrentTime& /*time*/, unsigned /*flags*/) {}

PhysicsScene* Scene::physics_scene() { return nullptr; }

WaypointData* Scene::waypoint_data() { return nullptr; }
