#pragma once

#include <cstdint>

#include "core/foundation/time_system.h"
#include "core/scene/property_set.h"
#include "core/scene/scene.h"
#include "core/scene/scene_sky.h"

// What a model reads of the world it is in: the world clock (0 before the
// clocks are installed) and the scene's time of day as an index of its light
// rules (day without a scene or for a time of day outside them).

inline double world_time_now() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->world_clock.time : 0.0;
}

inline int32_t sky_time_of_day(const Scene* scene) {
    const int32_t time_of_day = scene ? scene->sky().time_of_day : SceneSky::kDay;
    return time_of_day >= 0 && time_of_day < kLightRuleCount ? time_of_day : SceneSky::kDay;
}
