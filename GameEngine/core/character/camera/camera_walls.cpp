#include "core/character/camera/camera_walls.h"

#include <algorithm>
#include <cmath>

#include "core/character/camera/camera_controllers.h"
#include "core/character/character_settings.h"
#include "core/foundation/game_object.h"
#include "core/model/model.h"
#include "core/physics/physics_scene.h"

namespace {

// Kept between the near plane and a surface, for the depth buffer.
constexpr float kSurfaceGap = 0.1f;
// Kept beyond the distance at which the figure hides from a near camera.
constexpr float kFigureMargin = 0.15f;
// The GTA camera's turns round the figure: a half turn in this many steps,
// and looking down at most this steeply (radians).
constexpr int kWallTurnSteps = 9;
constexpr float kHighestElevation = 1.2f;
// The top of the head above the eyes the third-person camera follows.
constexpr float kHeadAboveEyes = 0.25f;
// How far a foot reaches out of the figure's place in a stride.
constexpr float kStride = 0.5f;
constexpr float kPi = 3.14159265f;

// Rodrigues: v turned about the unit axis by the angle.
Vector3 turned_about(const Vector3& v, const Vector3& axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return vec3_add(vec3_add(vec3_scaled(v, c), vec3_scaled(vec3_cross(axis, v), s)),
                    vec3_scaled(axis, vec3_dot(axis, v) * (1 - c)));
}

// The pose's axes and the ray turned about the anchor: up by the pitch (about
// the level axis across the ray), then about the world's up by the yaw.
void turn_view(const CameraWallTurn& turn, Vector3& direction, Matrix4x3& pose) {
    const Vector3 up = {0, 1, 0};
    Vector3 across = vec3_cross(direction, up);
    const float length = vec3_length(across);
    Vector3* vectors[] = {&direction, &pose.x_axis, &pose.y_axis, &pose.z_axis};
    if (turn.pitch != 0 && length > 1e-4f) {
        across = vec3_scaled(across, 1.0f / length);
        for (Vector3* v : vectors) *v = turned_about(*v, across, turn.pitch);
    }
    if (turn.yaw != 0)
        for (Vector3* v : vectors) *v = turned_about(*v, up, turn.yaw);
}

// How far from the anchor along the unit ray, at most `reach`, a camera of
// the pose may stand: short of what the ray meets, its near plane clear of
// the walls beside it, and low enough not to look over the wall behind it.
float gta_distance_along(const Vector3& anchor, const Vector3& direction, float reach, const Matrix4x3& pose,
                         const CameraNearPlane& near, PhysicsScene* physics) {
    const GtaCameraSettings& settings = character_settings().gta_camera;
    float free = reach;
    Vector3 normal = {};
    if (physics) free = physics->raycast_closest(anchor, direction, normal, reach, kCameraWallGroups);
    float distance = std::max(free - settings.gta_collision_offset, settings.gta_min_distance);
    // The shortest distance gives way to a nearer wall: behind it the view
    // would show the outside and the figure from there.
    if (free < reach)
        distance = camera_distance_before_surface(distance, free, direction, normal, pose, near);
    if (!physics) return distance;
    distance =
        camera_distance_clear_beside(distance, anchor, direction, pose, near, *physics, kCameraWallGroups);
    return camera_distance_below_wall_top(distance, anchor, direction, near, *physics, kCameraWallGroups);
}

}  // namespace

float keep_feet_in_view(Matrix4x3& pose, const Vector3& feet, const Vector3& anchor,
                        const CameraNearPlane& near) {
    if (near.distance <= 0 || near.half_height <= 0) return 0;
    const float half = std::atan(near.half_height / near.distance);
    // A margin of a tenth of the half view inside the frame's edges.
    const float edge = 0.9f * half;
    // The nearest a foot comes: a stride from the figure's place towards the camera.
    const Vector3 toward = {pose.position.x - feet.x, 0, pose.position.z - feet.z};
    const float level = vec3_length(toward);
    const Vector3 foot = level > kStride ? vec3_add(feet, vec3_scaled(toward, kStride / level))
                                         : Vector3{pose.position.x, feet.y, pose.position.z};
    const Vector3 head = vec3_add(anchor, Vector3{0, kHeadAboveEyes, 0});
    // How far below the view's axis a point lies, as an angle.
    const auto below = [&pose](const Vector3& point) {
        const Vector3 to = vec3_sub(point, pose.position);
        return std::atan2(-vec3_dot(to, pose.y_axis), -vec3_dot(to, pose.z_axis));
    };
    const float tilt = std::min(below(foot) - edge, edge + below(head));
    if (tilt <= 0) return 0;
    tilt_view_down(pose, tilt);
    return tilt;
}

void tilt_view_down(Matrix4x3& pose, float angle) {
    // About the camera's own level axis.
    const Vector3 across = vec3_normalized(pose.x_axis);
    pose.y_axis = turned_about(pose.y_axis, across, -angle);
    pose.z_axis = turned_about(pose.z_axis, across, -angle);
}

float gta_camera_least_distance(GameObject& model, const Vector3& anchor) {
    float least = character_settings().gta_camera.gta_min_distance;
    // Not every object that calls itself a model is one (a test's stand-in).
    Model* model_of = model.get_type() == kObjectModel ? dynamic_cast<Model*>(&model) : nullptr;
    if (!model_of) return least;
    Model& figure = *model_of;
    // The point the figure hides by when a camera comes near it.
    Vector3 head = figure.world_matrix.position;
    head.y += figure.get_head_height(true) / 1.3f;
    const float clear = std::max(figure.hiding_distance, figure.restore_distance) + kFigureMargin;
    return std::max(least, clear + vec3_length(vec3_sub(head, anchor)));
}

Matrix4x3 gta_camera_place(const Vector3& anchor, const Vector3& direction, float reach, float least,
                           const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene* physics,
                           CameraWallTurn& turn, float dt) {
    const auto place = [&](const CameraWallTurn& t, float& distance) {
        Vector3 ray = direction;
        Matrix4x3 turned = pose;
        turn_view(t, ray, turned);
        distance = gta_distance_along(anchor, ray, reach, turned, near, physics);
        turned.position = vec3_add(anchor, vec3_scaled(ray, distance));
        return turned;
    };
    float straight = 0;
    const Matrix4x3 behind = place(CameraWallTurn{}, straight);
    // The wanted turn: none while the camera has room behind the figure;
    // pressed nearer, the least turn (up over the figure first, then round
    // it along the wall, the side turned last time first) that gives room.
    CameraWallTurn wanted;
    float wanted_distance = straight;
    if (straight < least && physics) {
        const float elevation = std::asin(std::clamp(direction.y, -1.0f, 1.0f));
        const float side = turn.yaw < 0 ? -1.0f : 1.0f;
        float best = straight;
        bool found = false;
        for (int step = 1; step <= 3 * kWallTurnSteps && !found; ++step) {
            // Costs in steps: a pitch step counts one, a yaw step one.
            for (int p = 0; p <= std::min(step, 3) && !found; ++p) {
                const int y = step - p;
                if (y > kWallTurnSteps) continue;
                const float pitch = std::min(0.35f * static_cast<float>(p), kHighestElevation - elevation);
                if (p > 0 && pitch <= 0) continue;
                for (float sign : {side, -side}) {
                    const CameraWallTurn t = {sign * kPi * static_cast<float>(y) / kWallTurnSteps, pitch};
                    float d = 0;
                    place(t, d);
                    if (d > best + 1e-3f) {
                        best = d;
                        wanted = t;
                        wanted_distance = d;
                    }
                    if (d >= least) {
                        found = true;
                        break;
                    }
                    if (y == 0) break;
                }
            }
        }
    }
    // The turn follows the wanted one over about a fifth of a second, as
    // long as the way there keeps the camera clear of the figure.
    const float k = 1.0f - std::exp(-dt / 0.2f);
    CameraWallTurn eased = {turn.yaw + (wanted.yaw - turn.yaw) * k,
                            turn.pitch + (wanted.pitch - turn.pitch) * k};
    float eased_distance = 0;
    Matrix4x3 result = place(eased, eased_distance);
    if (eased_distance < std::min(least, wanted_distance) - kFigureMargin) {
        eased = wanted;
        result = place(eased, eased_distance);
    }
    turn = eased;
    if (eased.yaw == 0 && eased.pitch == 0) return behind;
    // Turned, the camera keeps no farther than it would stand unturned or
    // than it needs to be, so easing back never makes it jump out.
    const float distance = std::min(eased_distance, std::max(least, straight));
    result.position = vec3_add(
        anchor, vec3_scaled(vec3_sub(result.position, anchor), distance / std::max(eased_distance, 1e-6f)));
    return result;
}

CameraNearPlane camera_near_plane(const SceneCamera* camera) {
    CameraNearPlane near;
    near.distance = character_settings().camera_view.clip_near;
    const float scale_x = camera && camera->scale_x > 0 ? camera->scale_x : 1.0f;
    const float scale_y = camera && camera->scale_y > 0 ? camera->scale_y : 1.0f;
    near.half_width = near.distance / scale_x;
    near.half_height = near.distance / scale_y;
    return near;
}

float camera_distance_before_surface(float wanted, float hit, const Vector3& direction, const Vector3& normal,
                                     const Matrix4x3& pose, const CameraNearPlane& near) {
    constexpr float kGap = kSurfaceGap;
    Vector3 facing = normal;
    if (vec3_dot(facing, facing) < 1e-12f) facing = vec3_scaled(direction, -1.0f);
    facing = vec3_normalized(facing);
    const Vector3 ahead = vec3_normalized(vec3_scaled(pose.z_axis, -1.0f));
    const Vector3 right = vec3_normalized(pose.x_axis);
    const Vector3 up = vec3_normalized(pose.y_axis);
    // How far the camera must stay off the surface's plane for its near
    // plane's farthest corner to stay in front of it.
    const float reach = -near.distance * vec3_dot(ahead, facing) +
                        near.half_width * std::fabs(vec3_dot(right, facing)) +
                        near.half_height * std::fabs(vec3_dot(up, facing));
    const float clearance = std::max(reach, 0.0f) + kGap;
    const float cosine = std::fabs(vec3_dot(direction, facing));
    float limit = 0;
    if (cosine > 1e-4f) limit = hit - clearance / cosine;
    return std::max(0.0f, std::min(wanted, limit));
}

float camera_distance_clear_beside(float wanted, const Vector3& anchor, const Vector3& direction,
                                   const Matrix4x3& pose, const CameraNearPlane& near, PhysicsScene& physics,
                                   uint32_t group_mask, bool ahead_too) {
    // No corner of the near plane lies farther from the camera than this.
    const float probe = std::sqrt(near.distance * near.distance + near.half_width * near.half_width +
                                  near.half_height * near.half_height) +
                        kSurfaceGap;
    const Vector3 right = vec3_normalized(pose.x_axis);
    const Vector3 up = vec3_normalized(pose.y_axis);
    const Vector3 sides[] = {right, vec3_scaled(right, -1.0f), up, vec3_scaled(up, -1.0f),
                             vec3_normalized(vec3_scaled(pose.z_axis, -1.0f))};
    const int side_count = ahead_too ? 5 : 4;
    float distance = wanted;
    // Drawn in towards the anchor the camera may come near another surface
    // (a corner): it looks round once more from there.
    for (int round = 0; round < 3; ++round) {
        const Vector3 at = vec3_add(anchor, vec3_scaled(direction, distance));
        bool moved = false;
        for (int i = 0; i < side_count; ++i) {
            const Vector3& side = sides[i];
            Vector3 normal = {};
            const float hit = physics.raycast_closest(at, side, normal, probe, group_mask);
            if (hit >= probe) continue;
            if (vec3_dot(normal, normal) < 1e-12f) normal = vec3_scaled(side, -1.0f);
            normal = vec3_normalized(normal);
            // Only a surface the ray comes nearer to: one it runs away from is
            // nearer the anchor, which the figure keeps clear of walls.
            const float approach = vec3_dot(direction, normal);
            if (approach > -1e-4f) continue;
            // Where the ray meets the surface's plane.
            const Vector3 point = vec3_add(at, vec3_scaled(side, hit));
            const float crossing = vec3_dot(vec3_sub(point, anchor), normal) / approach;
            const float limited =
                camera_distance_before_surface(distance, crossing, direction, normal, pose, near);
            if (limited < distance) {
                distance = limited;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return distance;
}

float camera_distance_below_wall_top(float wanted, const Vector3& anchor, const Vector3& direction,
                                     const CameraNearPlane& near, PhysicsScene& physics,
                                     uint32_t group_mask) {
    if (direction.y <= 1e-4f || wanted <= 0) return wanted;
    Vector3 level = {direction.x, 0, direction.z};
    const float level_length = vec3_length(level);
    if (level_length < 1e-4f) return wanted;
    level = vec3_scaled(level, 1.0f / level_length);
    const float corner = std::sqrt(near.distance * near.distance + near.half_width * near.half_width +
                                   near.half_height * near.half_height) +
                         kSurfaceGap;
    Vector3 normal = {};
    const float out_to = wanted * level_length + corner + 1.0f;
    const float wall = physics.raycast_closest(anchor, level, normal, out_to, group_mask);
    if (wall >= out_to) return wanted;
    // Whether the wall still stands at the height the camera's near plane
    // reaches when it stands `distance` out.
    const float beyond = wall + 0.5f;
    const auto covered = [&](float distance) {
        const Vector3 from = {anchor.x, anchor.y + direction.y * distance + corner, anchor.z};
        return physics.raycast_closest(from, level, normal, beyond, group_mask) < beyond;
    };
    if (covered(wanted)) return wanted;
    // A wall lower than the anchor itself bounds no view.
    if (!covered(0)) return wanted;
    float low = 0;
    float high = wanted;
    for (int i = 0; i < 12; ++i) {
        const float middle = 0.5f * (low + high);
        if (covered(middle))
            low = middle;
        else
            high = middle;
    }
    return low;
}

Vector3 fly_position_before_walls(const Matrix4x3& pose, const Vector3& move) {
    const float length = vec3_length(move);
    PhysicsScene* physics = controller_services() ? controller_services()->physics_scene() : nullptr;
    if (!physics || length <= 0) return vec3_add(pose.position, move);
    const Vector3 direction = vec3_scaled(move, 1.0f / length);
    const CameraNearPlane near = camera_near_plane(controller_services()->current_camera());
    Vector3 normal = {};
    // As far as the near plane, reaching ahead of the camera, stays off the wall.
    const float reach = length + near.distance + kSurfaceGap;
    const float hit = physics->raycast_closest(pose.position, direction, normal, reach, kCameraWallGroups);
    float distance = length;
    if (hit < reach) distance = camera_distance_before_surface(distance, hit, direction, normal, pose, near);
    distance = camera_distance_clear_beside(distance, pose.position, direction, pose, near, *physics,
                                            kCameraWallGroups, true);
    return vec3_add(pose.position, vec3_scaled(direction, distance));
}
