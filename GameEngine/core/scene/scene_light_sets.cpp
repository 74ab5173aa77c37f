#include "core/scene/scene_light_sets.h"

#include <string>

#include "core/foundation/data_stream.h"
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
    if (mode == kCurrentTimeOfDay) mode = owner_.sky().time_of_day;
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

bool SceneLightSets::refresh() {
    bool result = true;
    for (int32_t mode = 0; mode < kTimesOfDay; ++mode) {
        defaults_[mode] =
            default_names_[mode].empty() ? nullptr : request_light_set(default_names_[mode].c_str());
        if (!default_names_[mode].empty() && !defaults_[mode]) result = false;
    }
    return result;
}

int32_t SceneLightSets::save(DataStream& stream) const {
    int32_t total = 0;
    for (const Name128& name : default_names_) {
        const int32_t written = write_text16(stream, name.c_str());
        if (written < 0) return written;
        total += written;
    }
    const int32_t written = write_value(stream, static_cast<uint32_t>(0));
    return written < 0 ? written : total + written;
}

int32_t SceneLightSets::load(DataStream& stream) {
    clear();
    int32_t total = 0;
    for (Name128& name : default_names_) {
        std::string text;
        const int32_t got = read_text16(stream, text, static_cast<int32_t>(Name128::kCapacity) - 1);
        if (got < 0) return got;
        name.assign(text);
        total += got;
    }
    uint32_t areas = 0;
    const int32_t got = read_value(stream, areas);
    if (got < 0) return got;
    if (areas != 0) {
        log_error("Can't read %u light-set areas of scene [%s]", areas, owner_.get_name());
        return -1;
    }
    return total + got;
}
