#include <cmath>
#include <cstring>
#include <memory>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"

namespace {

// The cursor ray reaches this far and hits these collision groups.
constexpr float kAimRayLength = 50.0f;
constexpr uint32_t kAimRayGroups = 129;
// Each leading "+" or "-" of a target text moves the point this far.
constexpr float kTargetOffsetStep = 0.5f;
// Target and look-from closer than this on the ground give no direction.
constexpr float kShortestDirection = 0.0001f;

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
constexpr Vector3 kUp = {0, 1, 0};

const char* pose_name(const X4Pose* pose) {
    return pose ? pose->name.c_str() : "";
}

// Scales the vector to unit length; false (unchanged) for a zero vector.
bool normalize(Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return false;
    v = Vector3{v.x / length, v.y / length, v.z / length};
    return true;
}

// From one position to another on the ground plane.
Vector3 flat_offset(const Vector3& from, const Vector3& to) {
    return Vector3{to.x - from.x, 0, to.z - from.z};
}

// The first place in the byte order of names at which the name may stand.
int32_t sorted_place(const DynamicArray<X4Pose*>& list, const char* name) {
    int32_t low = 0;
    int32_t high = list.count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (std::strcmp(pose_name(list[middle]), name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The world pose of the scene's model of that name, else the pose of the
// waypoint of that name; false when neither exists.
bool aim_pose_of(Scene& scene, const char* name, Matrix4x3& out) {
    if (GameObject* model = find_named(scene.models, name)) {
        out = kIdentity;
        model->get_world_matrix(out);
        return true;
    }
    X4Pose* waypoint = scene.find_waypoint(name);
    if (!waypoint) return false;
    out = waypoint->pose;
    return true;
}

// A target text: leading "+" and "-" give the offset, then "~" the reverse
// flag, then the name.
struct AimTarget {
    float offset = 0;
    bool reverse = false;
    const char* name = "";
};

AimTarget parse_aim_target(const char* text) {
    AimTarget target;
    const char* cursor = text_or_empty(text);
    for (; *cursor == '+' || *cursor == '-'; ++cursor)
        target.offset += *cursor == '+' ? kTargetOffsetStep : -kTargetOffsetStep;
    if (*cursor == '~') {
        target.reverse = true;
        ++cursor;
    }
    target.name = cursor;
    return target;
}

// The aim point of that name: refused (logged) when a static waypoint holds
// the name or when a new one would pass the scene's limit; found, or made with
// an identity pose and put at its sorted place.
// One the list cannot take is kept in `unlisted` for the caller's work.
X4Pose* take_aim_point(Scene& scene, const char* name, std::unique_ptr<X4Pose>& unlisted) {
    if (scene_services().find_static_waypoint(scene.waypoint_set, X4Pose::kAny, name, false)) {
        log_error("Can't create dynamic waypoint [%s]: Already used in static waypoints", name);
        return nullptr;
    }
    if (X4Pose* found = scene.find_dynamic_waypoint(name)) return found;
    if (static_cast<uint32_t>(scene.dynamic_waypoints.count()) >= Scene::kMaxDynamicWaypoints) {
        log_error("Can't create dynamic waypoint [%s]: scene [%s] holds %u already", name, scene.get_name(),
                  Scene::kMaxDynamicWaypoints);
        return nullptr;
    }
    auto point = std::make_unique<X4Pose_Point>();
    point->name.assign(name);
    point->pose = kIdentity;
    X4Pose* made = point.get();
    if (scene.dynamic_waypoints.insert_at(sorted_place(scene.dynamic_waypoints, name), made))
        point.release();
    else
        unlisted = std::move(point);
    return made;
}

}  // namespace

X4Pose* Scene::find_dynamic_waypoint(const char* name) {
    if (!name || !*name) return nullptr;
    const int32_t place = sorted_place(dynamic_waypoints, name);
    if (place < dynamic_waypoints.count() && std::strcmp(pose_name(dynamic_waypoints[place]), name) == 0)
        return dynamic_waypoints[place];
    return nullptr;
}

X4Pose* Scene::find_waypoint(const char* name) {
    if (X4Pose* dynamic = find_dynamic_waypoint(name)) return dynamic;
    return scene_services().find_static_waypoint(waypoint_set, X4Pose::kModel, name, true);
}

X4Pose* Scene::find_waypoint_of_kind(int32_t kind, const char* name, bool log) {
    if (kind == X4Pose::kPoint || kind == X4Pose::kAny) {
        if (X4Pose* dynamic = find_dynamic_waypoint(name)) return dynamic;
    }
    return scene_services().find_static_waypoint(waypoint_set, kind, name, log);
}

X4Pose* Scene::find_nearest_waypoint(const char* name, const Vector3& position) {
    if (X4Pose* dynamic = find_dynamic_waypoint(name)) return dynamic;
    return scene_services().find_nearest_static_waypoint(waypoint_set, name, position);
}

bool Scene::create_dynamic_waypoint(const char* name, const char* target, const char* look_from) {
    Name128 key;
    key.assign(text_or_empty(name));
    std::unique_ptr<X4Pose> unlisted;
    X4Pose* point = take_aim_point(*this, key.c_str(), unlisted);
    if (!point) return false;

    const AimTarget aim = parse_aim_target(target);
    Matrix4x3 target_pose;
    if (!aim_pose_of(*this, aim.name, target_pose)) return false;
    Matrix4x3 from = kIdentity;
    if (look_from) {
        if (!aim_pose_of(*this, look_from, from)) return false;
    } else if (GameObject* character = object_from_handle(scene_services().main_character())) {
        character->get_world_matrix(from);
    }

    Vector3 toward = flat_offset(from.position, target_pose.position);
    if (std::sqrt(toward.x * toward.x + toward.z * toward.z) < kShortestDirection) return false;
    normalize(toward);
    const Vector3 facing = aim.reverse ? Vector3{-toward.x, 0, -toward.z} : toward;

    Matrix4x3 placed;
    placed.x_axis = facing;
    placed.y_axis = kUp;
    placed.z_axis = Vector3{-facing.z, 0, facing.x};
    normalize(placed.z_axis);
    // The offset always runs along the line towards the target.
    placed.position = Vector3{from.position.x + aim.offset * toward.x, from.position.y,
                              from.position.z + aim.offset * toward.z};
    point->set_pose(placed);
    return true;
}

bool Scene::update_aim_point(const char* name) {
    SceneServices& services = scene_services();
    Name128 key;
    key.assign(text_or_empty(name));
    std::unique_ptr<X4Pose> unlisted;
    X4Pose* point = take_aim_point(*this, key.c_str(), unlisted);
    if (!point) return false;

    Matrix4x3 aim = kIdentity;
    GameObject* selected =
        services.camera_mode() == kCameraModeGta ? object_from_handle(selected_third_person()) : nullptr;
    if (selected)
        selected->get_world_matrix(aim);
    else if (!cast_aim_ray(aim))
        return false;
    if (matrix_has_invalid_float(point->pose)) point->set_pose(kIdentity);

    Vector3 facing = {point->pose.x_axis.x, 0, point->pose.x_axis.z};
    normalize(facing);
    if (GameObject* character = object_from_handle(services.main_character())) {
        Matrix4x3 body = kIdentity;
        if (!character->get_world_matrix(body) || matrix_has_invalid_float(body)) body = kIdentity;
        facing = flat_offset(body.position, aim.position);
        if (!normalize(facing)) facing = body.x_axis;
    }

    Vector3 position = aim.position;
    if (GameObject* grid = create_grid("aimPoint")) {
        Vector3 cell;
        if (services.find_grid_cell(*grid, aim.position, facing, cell)) {
            position = cell;
            // A cell right under the aim keeps the facing it had.
            Vector3 toward = flat_offset(cell, aim.position);
            if (normalize(toward)) facing = toward;
        }
        remove_grid(grid);
    }

    Matrix4x3 placed;
    placed.z_axis = facing;
    placed.y_axis = kUp;
    placed.x_axis = Vector3{facing.z, 0, -facing.x};
    normalize(placed.x_axis);
    placed.position = position;
    point->set_pose(placed);
    return true;
}

bool Scene::cast_aim_ray(Matrix4x3& pose) {
    SceneServices& services = scene_services();
    Vector3 origin;
    Vector3 direction;
    if (!services.cursor_ray(*this, origin, direction)) return false;
    Vector3 normal = pose.y_axis;
    GameObject* physics = object_from_handle(physics_scene_handle);
    const float distance =
        physics ? services.raycast_closest(*physics, origin, direction, kAimRayLength, kAimRayGroups, normal)
                : kAimRayLength;
    if (!(distance < kAimRayLength)) return false;
    pose.position = Vector3{origin.x + distance * direction.x, origin.y + distance * direction.y,
                            origin.z + distance * direction.z};
    pose.y_axis = normal;
    return true;
}

const char* Scene::current_screen_name() const {
    if (!screen_action_state) return "";
    const char* name = scene_services().selected_screen_name(*screen_action_state);
    return name ? name : "";
}

void* Scene::get_screen_action_data() {
    return screen_action_state ? scene_services().screen_action_data(*screen_action_state) : nullptr;
}

void Scene::release_dynamic_waypoints() {
    for (X4Pose* pose : dynamic_waypoints) {
        if (!pose) continue;
        pose->release();
        delete pose;
    }
    dynamic_waypoints.free();
}
