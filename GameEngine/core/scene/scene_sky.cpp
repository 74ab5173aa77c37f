#include "core/scene/scene_sky.h"

SceneSky* SceneSky::create(X4SkyData* record) {
    return record ? new SceneSky(record) : nullptr;
}

bool SceneSky::register_sky() {
    registered_ = true;
    return true;
}

bool SceneSky::unregister_sky() {
    registered_ = false;
    return true;
}

void SceneSky::update(const CurrentTime& /*time*/) {}
