/*
 * Keeps a scene's light sets by time of day: one row of defaults, plus areas that each pair a box
 * with their own row. Names are stored beside the pointers obtained from the light set library, so
 * the pointers can be dropped and requested again. Assignments fill both and raise the scene's
 * time-of-day flag; lookups try the areas first and fall back to the defaults. Loading restores
 * names and boxes without requesting any set, so refresh() has to follow before lookups can return
 * the loaded sets.
 */
#include "core/scene/scene_light_sets.h"

#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_record_text.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"

namespace {

// Gives null both when no library exists and when the library returns none, so callers handle one
// failure case.
LightSet* request_light_set(const char* name) {
    LightSetLibrary* library = LightSetLibrary::instance();
    return library ? library->request(name) : nullptr;
}

bool in_bounds(int32_t time_of_day) {
    return time_of_day >= 0 && time_of_day < SceneLightSets::kTimesOfDay;
}

// Far enough away that no scene reaches it.
constexpr float kFarAway = -100000.0f;

}  // namespace

// A new area starts out of reach, so it lights nothing by position until it is placed at a
// waypoint.
AreaLightSet::AreaLightSet(Scene& owner) : owner(owner) {
    place_far_away();
}

// Puts an unrotated box of size 1 at -100000 on each axis. Camera areas stay here because they are
// found by name, not by position.
void AreaLightSet::place_far_away() {
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    pose.position = Vector3{kFarAway, kFarAway, kFarAway};
    volume.set(pose, Vector3{1.0f, 1.0f, 1.0f});
}

void AreaLightSet::place_at(const X4Pose& waypoint) {
    Vector3 size = {1.0f, 1.0f, 1.0f};
    // The unit size set above remains if the waypoint writes none.
    waypoint.get_size(size);
    volume.set(waypoint.pose, size);
}

// The current-time marker becomes the sky's time of day at the moment of the call. Any other value
// passes through unchecked, so callers test in_bounds() before indexing.
int32_t SceneLightSets::resolve_mode(int32_t mode) const {
    return mode == kCurrentTimeOfDay ? owner_.sky().time_of_day : mode;
}

bool SceneLightSets::init_default_light_sets() {
    // A scene named "park" asks for "park_default", the same set for every time of day.
    const Name128 name(std::string(owner_.get_name()) + "_default");
    bool result = true;
    // A failed slot doesn't stop the loop, so the remaining slots still get their name and
    // request.
    for (int32_t mode = 0; mode < kTimesOfDay; ++mode)
        if (!assign_default(name.c_str(), mode)) result = false;
    if (result) return true;
    log_error("--------------------- CRITICAL -----------------");
    return log_error("Required default lightset [%s]", name.c_str());
}

// Expects an index already in range. The name is kept even when the request fails, so a later
// refresh() can try it again.
bool SceneLightSets::assign_default(const char* light_set, int32_t time_of_day) {
    default_names_[time_of_day].assign(text_or_empty(light_set));
    // Requests by the stored text rather than the argument, so refresh() later asks for exactly
    // the same name.
    defaults_[time_of_day] = request_light_set(default_names_[time_of_day].c_str());
    owner_.scene_flags |= Scene::kTimeOfDayChanged;
    return defaults_[time_of_day] != nullptr;
}

// Same contract as assign_default(): the index must be in range, and the name survives a failed
// request.
bool SceneLightSets::assign_area(AreaLightSet& area, const char* light_set, int32_t time_of_day) {
    area.names[time_of_day].assign(text_or_empty(light_set));
    area.sets[time_of_day] = request_light_set(area.names[time_of_day].c_str());
    area.owner.scene_flags |= Scene::kTimeOfDayChanged;
    return area.sets[time_of_day] != nullptr;
}

bool SceneLightSets::set_default_light_set(const char* light_set, int32_t mode) {
    const int32_t time_of_day = resolve_mode(mode);
    if (!in_bounds(time_of_day))
        return log_error("Can't set default lightset [%s]: mode out of bounds", text_or_empty(light_set));
    if (assign_default(light_set, time_of_day)) return true;
    return log_error("Can't set default scene lightset to [%s]: LightSet not found",
                     text_or_empty(light_set));
}

// Trigger and camera areas share this list and are told apart by name alone. A newly added area
// still has an empty name, which the caller must assign or the next search will not find it.
AreaLightSet* SceneLightSets::find_or_add_area(const char* name) {
    for (AreaLightSet* area : areas_)
        if (area->name == name) return area;
    // The list grows by one record at a time; a list that cannot grow
    // refuses the request and leaves the other areas as they are.
    AreaLightSet* area = new AreaLightSet(owner_);
    if (!areas_.reserve(areas_.count() + 1) || !areas_.append(area)) {
        // The list never took this area, so nothing else would free it.
        delete area;
        log_error("Can't add lightset area [%s] to scene [%s]: area list can't grow", name,
                  owner_.get_name());
        return nullptr;
    }
    return area;
}

bool SceneLightSets::set_area_light_set(const X4Pose& waypoint, const char* light_set, int32_t mode) {
    const char* trigger = waypoint.name.c_str();
    AreaLightSet* area = find_or_add_area(trigger);
    if (!area) return false;
    // Raised before the mode is checked, because the box is moved even when the mode or the light
    // set is then refused.
    owner_.scene_flags |= Scene::kTimeOfDayChanged;
    area->name.assign(trigger);
    area->place_at(waypoint);
    const int32_t time_of_day = resolve_mode(mode);
    if (!in_bounds(time_of_day))
        return log_error("Can't set lightset [%s] on trigger [%s]: mode out of bounds",
                         text_or_empty(light_set), trigger);
    if (assign_area(*area, light_set, time_of_day)) return true;
    return log_error("Can't set area scene lightset to [%s]: LightSet not found", text_or_empty(light_set));
}

bool SceneLightSets::set_camera_light_set(const char* camera, const char* light_set, int32_t mode) {
    camera = text_or_empty(camera);
    AreaLightSet* area = find_or_add_area(camera);
    if (!area) return false;
    owner_.scene_flags |= Scene::kTimeOfDayChanged;
    area->name.assign(camera);
    // If a trigger area already has this name, it is reused and loses its place in the world until
    // it is placed again.
    area->place_far_away();
    const int32_t time_of_day = resolve_mode(mode);
    if (!in_bounds(time_of_day))
        return log_error("Can't set lightset [%s] on camera [%s]: mode out of bounds",
                         text_or_empty(light_set), camera);
    if (assign_area(*area, light_set, time_of_day)) return true;
    return log_error("Can't set camera [%s] scene lightset to [%s]: LightSet not found", camera,
                     text_or_empty(light_set));
}

LightSet* SceneLightSets::get_default_light_set(int32_t mode) const {
    const int32_t time_of_day = resolve_mode(mode);
    if (!in_bounds(time_of_day)) {
        log_error("Can't get default lightset: mode out of bounds");
        return nullptr;
    }
    return defaults_[time_of_day];
}

// An area without a set for this time gives null; the lookup does not go on to the default.
LightSet* SceneLightSets::area_set(const AreaLightSet& area, int32_t mode) const {
    const int32_t time_of_day = resolve_mode(mode);
    if (!in_bounds(time_of_day)) {
        log_error("Can't get lightset from trigger [%s]: mode out of bounds", area.name.c_str());
        return nullptr;
    }
    return area.sets[time_of_day];
}

LightSet* SceneLightSets::get_light_set_at(const Intersection& probe, int32_t mode) const {
    // On a 2D screen (the stack mode stands in while a camera stack plays)
    // the area named after the screen answers wherever the object is.
    if (scene_services().camera_mode() == kCameraMode2d) {
        const char* screen = owner_.current_screen_name();
        for (const AreaLightSet* area : areas_)
            if (screen && screen[0] && area->name == screen) return area_set(*area, mode);
    }
    // Where boxes overlap, the area added first wins.
    for (const AreaLightSet* area : areas_)
        if (area->volume.intersects(probe)) return area_set(*area, mode);
    return get_default_light_set(mode);
}

LightSet* SceneLightSets::get_light_set_at(const Vector3& position, int32_t mode) const {
    // A sphere of radius 0 turns the box test into a point test.
    IntersectionSphere point;
    point.set_center(position, 0.0f);
    return get_light_set_at(point, mode);
}

// Requests every named set again and carries on past failures, so one missing set doesn't leave
// the others stale.
bool SceneLightSets::refresh() {
    bool result = true;
    // An entry never named stays empty without counting as missing.
    const auto again = [&result](const Name128& name, LightSet*& set) {
        set = name.empty() ? nullptr : request_light_set(name.c_str());
        if (!set && !name.empty()) result = false;
    };
    for (AreaLightSet* area : areas_)
        for (int32_t k = 0; k < kTimesOfDay; ++k) again(area->names[k], area->sets[k]);
    for (int32_t k = 0; k < kTimesOfDay; ++k) again(default_names_[k], defaults_[k]);
    return result;
}

// Areas with no trigger waypoint of their name, such as camera areas, keep the box they have.
void SceneLightSets::refresh_area_volumes() {
    for (AreaLightSet* area : areas_)
        if (const X4Pose* waypoint =
                owner_.find_waypoint_of_kind(X4Pose::kTrigger, area->name.c_str(), false))
            area->place_at(*waypoint);
    owner_.scene_flags |= Scene::kTimeOfDayChanged;
}

// Frees the areas but not the light sets they point to. Default names stay, so refresh() can bring
// the defaults back, while the areas are gone.
void SceneLightSets::release() {
    for (AreaLightSet* area : areas_) delete area;
    areas_.free();
    for (LightSet*& set : defaults_) set = nullptr;
}

void SceneLightSets::clear() {
    release();
    for (Name128& name : default_names_) name.assign("");
}

const char* SceneLightSets::default_name(int32_t time_of_day) const {
    return in_bounds(time_of_day) ? default_names_[time_of_day].c_str() : "";
}

const AreaLightSet* SceneLightSets::area(int32_t index) const {
    return index >= 0 && index < areas_.count() ? areas_[index] : nullptr;
}

// Writes the default names, the area count, then for each area its names, its own name and its
// box. load() reads in this same order, so both must change together. Any negative result ends the
// save with -1.
int32_t SceneLightSets::save(DataStream& stream) const {
    int32_t total = 0;
    const auto add = [&total](int32_t result) {
        if (result < 0) return false;
        total += result;
        return true;
    };
    for (const Name128& name : default_names_)
        if (!add(write_short_text(stream, name))) return -1;
    if (!add(write_value(stream, static_cast<uint32_t>(areas_.count())))) return -1;
    for (const AreaLightSet* area : areas_) {
        for (const Name128& name : area->names)
            if (!add(write_short_text(stream, name))) return -1;
        if (!add(write_short_text(stream, area->name)) || !add(area->volume.save(stream))) return -1;
    }
    return total;
}

int32_t SceneLightSets::load(DataStream& stream) {
    clear();
    int32_t total = 0;
    const auto add = [&total](int32_t result) {
        if (result < 0) return false;
        total += result;
        return true;
    };
    const char* scene = owner_.get_name();
    for (Name128& name : default_names_)
        if (!add(read_short_text(stream, name, scene))) return -1;
    uint32_t count = 0;
    if (!add(read_value(stream, count))) return -1;
    // Checked before reserving, so a damaged count can't ask for a huge list. With 100 bytes left
    // and a minimum record of 30, a count above 3 would be refused.
    if (count > static_cast<uint32_t>(stream.remaining() / kMinAreaRecordBytes)) {
        log_error("Can't read %u lightset areas of scene [%s]: record too short", count, owner_.get_name());
        return -1;
    }
    if (!areas_.reserve(static_cast<int32_t>(count))) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        AreaLightSet* area = new AreaLightSet(owner_);
        // Added before it is read, so a failed read leaves it owned by the list, and release()
        // frees it.
        areas_.append(area);
        for (Name128& name : area->names)
            if (!add(read_short_text(stream, name, scene))) return -1;
        if (!add(read_short_text(stream, area->name, scene))) return -1;
        // A box that yields any other byte count is treated as a failed load.
        const int32_t box = area->volume.load(stream);
        if (box != kBoxRecordBytes) return -1;
        total += box;
    }
    return total;
}
