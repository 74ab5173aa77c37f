#include "core/scene/scene_light_sets.h"

bool SceneLightSets::init_default_light_sets() {
    return true;
}

bool SceneLightSets::set_default_light_set(const char* /*light_set*/, int32_t /*target*/) {
    return false;
}

bool SceneLightSets::set_area_light_set(X4Pose& /*waypoint*/, const char* /*light_set*/, int32_t /*target*/) {
    return false;
}

LightSet* SceneLightSets::default_light_set(int32_t time_of_day) const {
    return time_of_day >= 0 && time_of_day < kTimesOfDay ? defaults_[time_of_day] : nullptr;
}

const char* SceneLightSets::default_name(int32_t time_of_day) const {
    return time_of_day >= 0 && time_of_day < kTimesOfDay ? default_names_[time_of_day].c_str() : "";
}

void SceneLightSets::clear() {
    for (AreaRecord* area : areas_) delete area;
    areas_.free();
    for (int32_t i = 0; i < kTimesOfDay; ++i) {
        defaults_[i] = nullptr;
        default_names_[i].assign("");
    }
}
