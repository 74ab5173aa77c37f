#include "core/scene/scene_light_sets.h"

#include <string>

#include "core/foundation/logger.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"

namespace {

LightSet* request_light_set(const char* name) {
    LightSetLibrary* library = LightSetLibrary::instance();
    return library ? library->request(name) : nullptr;
}

}  // namespace

bool SceneLightSets::init_default_light_sets() {
    const Name128 name(std::string(owner_.get_name()) + "_default");
    bool result = true;
    for (int32_t mode = 0; mode < kTimesOfDay; ++mode)
        if (!set_default_light_set(name.c_str(), mode)) result = false;
    if (result) return true;
    log_error("--------------------- CRITICAL -----------------");
    return log_error("Required default lightset [%s]", name.c_str());
}

bool SceneLightSets::set_default_light_set(const char* light_set, int32_t mode) {
    if (mode == kCurrentTimeOfDay) mode = owner_.sky.time_of_day;
    if (mode < 0 || mode >= kTimesOfDay)
        return log_error("Can't set default lightset [%s]: mode out of bounds", light_set ? light_set : "");
    default_names_[mode].assign(light_set ? light_set : "");
    defaults_[mode] = request_light_set(default_names_[mode].c_str());
    owner_.scene_flags |= Scene::kTimeOfDayChanged;
    return defaults_[mode] != nullptr;
}

bool SceneLightSets::set_area_light_set(X4Pose& /*waypoint*/, const char* /*light_set*/, int32_t /*mode*/) {
    // The light-set areas come with the area code.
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
