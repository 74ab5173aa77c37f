#include "core/character/waypoint_data_manager.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

bool name_before(const std::unique_ptr<X4Pose>& pose, const char* name) {
    return std::strcmp(pose->name.c_str(), name) < 0;
}

}  // namespace

void WaypointData::add(std::unique_ptr<X4Pose> pose) {
    if (!pose) return;
    const char* name = pose->name.c_str();
    const auto place = std::upper_bound(poses.begin(), poses.end(), name,
                                        [](const char* wanted, const std::unique_ptr<X4Pose>& p) {
                                            return std::strcmp(wanted, p->name.c_str()) < 0;
                                        });
    poses.insert(place, std::move(pose));
}

bool WaypointData::create_objects() {
    bool result = true;
    for (const std::unique_ptr<X4Pose>& pose : poses)
        if (!pose->create()) result = false;
    return result;
}

bool WaypointData::push_objects() {
    bool result = true;
    for (const std::unique_ptr<X4Pose>& pose : poses)
        if (!pose->push()) result = false;
    return result;
}

void WaypointData::release_objects() {
    for (const std::unique_ptr<X4Pose>& pose : poses) pose->release();
}

void WaypointDataManager::refresh_model_waypoints(WaypointData* /*waypoints*/) {}

void WaypointDataManager::release() {}

X4Pose* WaypointDataManager::find_by_name(WaypointData* set, int32_t kind, const char* name, bool log) {
    if (set && name && *name) {
        const auto found = std::lower_bound(set->poses.begin(), set->poses.end(), name, name_before);
        if (found != set->poses.end() && std::strcmp((*found)->name.c_str(), name) == 0) return found->get();
    }
    if (log)
        log_error("Can't find [%s] with name [%s]", text_or_empty(X4Pose::type_name(kind)),
                  text_or_empty(name));
    return nullptr;
}

X4Pose* WaypointDataManager::find_nearest(WaypointData* set, const char* prefix, const Vector3& position) {
    if (!set) return nullptr;
    const size_t length = prefix ? std::strlen(prefix) : 0;
    X4Pose* nearest = nullptr;
    float best = 0;
    for (const std::unique_ptr<X4Pose>& pose : set->poses) {
        if (pose->kind != X4Pose::kPoint && pose->kind != X4Pose::kModel) continue;
        if (length && std::strncmp(pose->name.c_str(), prefix, length) != 0) continue;
        const float dx = pose->pose.position.x - position.x;
        const float dy = pose->pose.position.y - position.y;
        const float dz = pose->pose.position.z - position.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (!nearest || distance < best) {
            nearest = pose.get();
            best = distance;
        }
    }
    return nearest;
}
