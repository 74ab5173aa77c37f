#include "core/scene/scene.h"

// The frame passes; the scheduling fills these in.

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
