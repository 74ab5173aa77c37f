#include "core/character/camera/camera_controllers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/character/character_settings.h"
#include "core/character/model_controller.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/physics/physics_scene.h"

namespace {

bool scene_loaded() {
    return controller_services() && controller_services()->scene_loaded();
}

// The main character's object: none without one, logged when its handle is dead.
GameObject* main_character_object() {
    if (!controller_services()) return nullptr;
    const ObjectHandle handle = controller_services()->main_character();
    if (handle.empty()) return nullptr;
    GameObject* object = object_from_handle(handle);
    if (!object) log_error("Can't get main controller: Set main character first");
    return object;
}

ModelController* main_controller() {
    GameObject* object = main_character_object();
    return object ? controller_services()->controller_of(*object) : nullptr;
}

void set_axes_from(Matrix4x3& out, const Quaternion& rotation) {
    Matrix3x3 m;
    quaternion_to_matrix3(rotation, m);
    out.x_axis = {m.m[0][0], m.m[0][1], m.m[0][2]};
    out.y_axis = {m.m[1][0], m.m[1][1], m.m[1][2]};
    out.z_axis = {m.m[2][0], m.m[2][1], m.m[2][2]};
}

// Moves the smoother's state; the source keeps no samples.
void move_smoother(QuadSmooth& to, QuadSmooth& from) {
    to.start_time = from.start_time;
    to.rotation = from.rotation;
    to.value = from.value;
    to.samples = std::move(from.samples);
}

// Reads exactly count floats; a short read is a failure.
bool read_float_run(DataStream& stream, float* values, int32_t count, int32_t& total) {
    const int32_t want = count * static_cast<int32_t>(sizeof(float));
    const int32_t got = stream.read(values, want);
    if (got != want) {
        total = got < 0 ? got : -1;
        return false;
    }
    total += got;
    return true;
}

bool all_finite(const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

Matrix3d identity3d() {
    return Matrix3d{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

Matrix3d multiply(const Matrix3d& a, const Matrix3d& b) {
    Matrix3d r = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Rotation about x by the angle, row-vector convention.
Matrix3d rotation_x(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Matrix3d{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

// Each row turned about the world y axis by the angle (Rodrigues).
void turn_rows_about_y(Matrix3d& frame, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (auto& row : frame.m) {
        const double x = row[0];
        const double z = row[2];
        row[0] = x * c + z * s;
        row[2] = z * c - x * s;
    }
}

void set_axes(Matrix4x3& out, const Matrix3d& r) {
    Vector3* rows[3] = {&out.x_axis, &out.y_axis, &out.z_axis};
    for (int i = 0; i < 3; ++i)
        *rows[i] = {static_cast<float>(r.m[i][0]), static_cast<float>(r.m[i][1]),
                    static_cast<float>(r.m[i][2])};
}

}  // namespace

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

}  // namespace

ModelController* CameraControllerServices::controller_of(GameObject& model) {
    if (model.get_type() != kObjectModel) return nullptr;
    return static_cast<Model&>(model).controller;
}

// ---- Follow cameras

namespace {

// Every sample at rest at the identity, stamped by the first update.
void start_at_identity(QuadSmooth& smoother) {
    smoother.reset(quaternion_identity(), 0);
    smoother.restart();
}

}  // namespace

FollowCameraState::FollowCameraState() {
    rotation_smoother.resize(3, 0.2f, 0.1f);
    start_at_identity(rotation_smoother);
}

FollowCameraState::~FollowCameraState() {
    rotation_smoother.release();
}

FollowCameraState::FollowCameraState(FollowCameraState&& other) noexcept {
    *this = std::move(other);
}

FollowCameraState& FollowCameraState::operator=(FollowCameraState&& other) noexcept {
    if (this == &other) return *this;
    offset = other.offset;
    forward_offset = other.forward_offset;
    move_smoother(rotation_smoother, other.rotation_smoother);
    eye_height = other.eye_height;
    previous_eye_height = other.previous_eye_height;
    target_eye_height = other.target_eye_height;
    blend_start = other.blend_start;
    blend_duration = other.blend_duration;
    wall_turn = other.wall_turn;
    orientation_loaded = other.orientation_loaded;
    return *this;
}

void set_eye_height_from_controller(FollowCameraState& camera, ModelController* controller) {
    const float height = controller ? controller->get_eye_height() : 0.0f;
    camera.eye_height = camera.previous_eye_height = camera.target_eye_height = height;
    camera.blend_start = 0;
}

void FollowCameraState::restart(const CurrentTime& /*time*/) {
    // The samples take the next update's time.
    rotation_smoother.restart();
    if (scene_loaded()) set_eye_height_from_controller(*this, main_controller());
}

void FollowCameraState::reset_to_pose(const Matrix4x3& pose, const CurrentTime& time) {
    restart(time);
    rotation_smoother.reset(matrix4x3_to_quaternion(pose), time.game.time);
    update_eye_height(time);
}

void FollowCameraState::update_eye_height(const CurrentTime& time) {
    if (blend_start != 0) {
        const float x = (static_cast<float>(time.game.time) - blend_start) / blend_duration;
        if (x < 1) {
            eye_height = (1 - x) * previous_eye_height + x * target_eye_height;
        } else {
            eye_height = target_eye_height;
            blend_start = 0;
        }
    }
    rotation_smoother.update(time.game.time);
}

void FollowCameraState::blend_eye_height_to(float height, const CurrentTime& time) {
    if (height == target_eye_height) return;
    previous_eye_height = eye_height;
    target_eye_height = height;
    blend_start = static_cast<float>(time.game.time);
}

int32_t FollowCameraState::save(DataStream& stream) const {
    int32_t total = 0;
    const float heights[5] = {eye_height, previous_eye_height, target_eye_height, blend_start,
                              blend_duration};
    if (!add_count(total, rotation_smoother.save(stream)) ||
        !add_count(total, write_floats(stream, &offset.x, 3)) ||
        !add_count(total, write_value(stream, forward_offset)))
        return total;
    add_count(total, write_floats(stream, heights, 5));
    return total;
}

int32_t FollowCameraState::load(DataStream& stream) {
    QuadSmooth smoother;
    int32_t total = smoother.load(stream);
    float values[9] = {};
    if (total < 0 || !read_float_run(stream, values, 9, total)) {
        smoother.release();
        return total;
    }
    // Any of them not a number, or a blend of no length, makes the eye
    // height not a number at the next update.
    if (!all_finite(values, 9) || !(values[8] > 0)) {
        smoother.release();
        log_error("Camera: the saved follow camera is damaged: eye heights %g %g %g, blend %g for %g",
                  static_cast<double>(values[4]), static_cast<double>(values[5]),
                  static_cast<double>(values[6]), static_cast<double>(values[7]),
                  static_cast<double>(values[8]));
        return -1;
    }
    rotation_smoother.release();
    move_smoother(rotation_smoother, smoother);
    offset = {values[0], values[1], values[2]};
    forward_offset = values[3];
    eye_height = values[4];
    previous_eye_height = values[5];
    target_eye_height = values[6];
    blend_start = values[7];
    blend_duration = values[8];
    // A turn away from a wall belongs to the world before the load.
    wall_turn = {};
    orientation_loaded = true;
    return total;
}

// ---- Fixed camera

FixedCameraState::FixedCameraState() {
    rotation_smoother.init_default();
    start_at_identity(rotation_smoother);
}

FixedCameraState::~FixedCameraState() {
    rotation_smoother.release();
}

FixedCameraState::FixedCameraState(FixedCameraState&& other) noexcept {
    *this = std::move(other);
}

FixedCameraState& FixedCameraState::operator=(FixedCameraState&& other) noexcept {
    if (this == &other) return *this;
    distance = other.distance;
    position = other.position;
    move_smoother(rotation_smoother, other.rotation_smoother);
    return *this;
}

void FixedCameraState::set_pose(const Matrix4x3& pose, const CurrentTime& time) {
    position = pose.position;
    // A waypoint's z row is its view direction; the camera looks along -z.
    Matrix4x3 turned = pose;
    turned.z_axis = vec3_scaled(pose.z_axis, -1);
    rotation_smoother.reset(matrix4x3_to_quaternion(turned), time.game.time);
    rotation_smoother.update(time.game.time);
}

int32_t FixedCameraState::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, rotation_smoother.save(stream)) || !add_count(total, write_value(stream, distance)))
        return total;
    add_count(total, write_floats(stream, &position.x, 3));
    return total;
}

int32_t FixedCameraState::load(DataStream& stream) {
    QuadSmooth smoother;
    int32_t total = smoother.load(stream);
    float values[4] = {};
    if (total < 0 || !read_float_run(stream, values, 4, total)) {
        smoother.release();
        return total;
    }
    if (!all_finite(values, 4)) {
        smoother.release();
        log_error("Camera: the saved fixed camera is damaged: its place is not a number");
        return -1;
    }
    rotation_smoother.release();
    move_smoother(rotation_smoother, smoother);
    distance = values[0];
    position = {values[1], values[2], values[3]};
    return total;
}

// ---- Controller poses

bool eye_camera_update(FollowCameraState& eye, Matrix4x3& out, const CurrentTime& time) {
    set_axes_from(out, eye.rotation_smoother.update(time.game.time));
    bool placed = false;
    if (GameObject* model = main_character_object()) {
        if (ModelController* controller = controller_services()->controller_of(*model)) {
            eye.blend_eye_height_to(controller->get_eye_height(), time);
            out.position = controller->get_head_point();
            placed = true;
        }
    }
    if (eye.forward_offset != 0)
        out.position = vec3_add(out.position, vec3_scaled(out.z_axis, eye.forward_offset));
    return placed;
}

bool gta_camera_update(FollowCameraState& gta, Matrix4x3& out, const CurrentTime& time) {
    gta.update_eye_height(time);
    GameObject* model = main_character_object();
    Matrix4x3 facing;
    // Without a main character there is no anchor: the camera stays where it was.
    if (!model || !get_model_facing_pose(*model, facing)) return false;

    Matrix4x3 pose = {};
    set_axes_from(pose, gta.rotation_smoother.value);
    pose.position = vec3_add(gta.offset, Vector3{0, gta.eye_height, 0});
    if (ModelController* controller = controller_services()->controller_of(*model)) {
        gta.blend_eye_height_to(controller->get_eye_height(), time);
        controller->add_model_position(pose);
    }

    const GtaCameraSettings& settings = character_settings().gta_camera;
    const Vector3 anchor = {facing.position.x, pose.position.y, facing.position.z};
    // Behind the anchor: the camera looks along -z.
    pose.position = vec3_add(pose.position, vec3_scaled(pose.z_axis, settings.gta_max_distance));
    Vector3 direction = vec3_sub(pose.position, anchor);
    const float reach = vec3_length(direction);
    direction = vec3_normalized(direction);
    const CameraNearPlane near = camera_near_plane(controller_services()->current_camera());
    PhysicsScene* physics = controller_services()->physics_scene();
    const float least = std::min(gta_camera_least_distance(*model, anchor), reach);
    const float dt = std::max(static_cast<float>(time.game.delta), 0.0f);
    out = gta_camera_place(anchor, direction, reach, least, pose, near, physics, gta.wall_turn, dt);
    Matrix4x3 framed = out;
    float tilt = keep_feet_in_view(framed, facing.position, anchor, near);
    if (tilt <= 0) return true;
    // Tilted, the near plane must still stand in front of the walls where
    // the camera stands: the tilt gives way (halved, then won back in
    // halves) until it does.
    const Vector3 from_anchor = vec3_sub(out.position, anchor);
    const float placed = vec3_length(from_anchor);
    if (physics && placed > 1e-4f) {
        const Vector3 ray = vec3_scaled(from_anchor, 1.0f / placed);
        Vector3 normal = {};
        const float free = physics->raycast_closest(anchor, ray, normal, reach, kCameraWallGroups);
        const auto clear = [&](float angle) {
            Matrix4x3 tilted = out;
            tilt_view_down(tilted, angle);
            float distance = placed;
            if (free < reach)
                distance = camera_distance_before_surface(distance, free, ray, normal, tilted, near);
            distance = camera_distance_clear_beside(distance, anchor, ray, tilted, near, *physics,
                                                    kCameraWallGroups);
            return distance >= placed - 1e-4f;
        };
        if (!clear(tilt)) {
            float low = 0;
            float high = tilt;
            for (int step = 0; step < 8; ++step) {
                const float middle = 0.5f * (low + high);
                (clear(middle) ? low : high) = middle;
            }
            tilt = low;
        }
        framed = out;
        tilt_view_down(framed, tilt);
    }
    out = framed;
    return true;
}

namespace {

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

bool fixed_camera_update(const CurrentTime& time, Matrix4x3& out, FixedCameraState& fixed) {
    set_axes_from(out, fixed.rotation_smoother.update(time.game.time));
    out.position = vec3_add(fixed.position, vec3_scaled(out.z_axis, fixed.distance));
    return true;
}

// ---- Fly camera

FlyModuleState& fly_state() {
    static ListedRecord<FlyModuleState> state;
    return state.get();
}

void read_fly_speed_settings() {
    float max_speed = FlySpeedState::kDefaultMaxSpeed;
    float acceleration = FlySpeedState::kDefaultAcceleration;
    read_setting("camera", "fly_max_speed", max_speed);
    read_setting("camera", "fly_acceleration", acceleration);
    FlySpeedState& speed = fly_state().speed;
    // A negative value keeps what the camera had.
    if (max_speed >= 0) {
        clamp_setting("camera", "fly_max_speed", max_speed, 0.0f, FlySpeedState::kMaxSpeedSetting);
        speed.max_speed = max_speed;
    }
    if (acceleration >= 0) {
        clamp_setting("camera", "fly_acceleration", acceleration, 0.0f, FlySpeedState::kMaxSpeedSetting);
        speed.acceleration = acceleration;
    }
}

float fly_speed_step(bool moving, float dt) {
    FlySpeedState& s = fly_state().speed;
    if (moving) {
        s.acceleration_sum += s.rate_step * dt;
        s.speed = std::min(s.speed + s.acceleration * dt, s.max_speed);
        s.deceleration_rate = s.rate_step + s.acceleration;
    } else {
        s.deceleration_rate += s.rate_step * dt;
        const float d = s.deceleration_rate * dt;
        if (std::fabs(s.speed) < std::fabs(d))
            s.speed = 0;
        else
            s.speed += s.speed > 0 ? -d : d;
        s.acceleration_sum = 0;
    }
    return s.speed * dt;
}

Vector3 fly_recent_direction() {
    Vector3 sum = {0, 0, 0};
    float weights = 0;
    for (const FlyMoveSample& sample : fly_state().recent_moves) {
        weights += sample.weight;
        sum = vec3_add(sum, vec3_scaled(sample.move, std::pow(1 + weights, 4.0f)));
    }
    return sum;
}

void fly_push_move_sample(const Vector3& move, float dt) {
    std::vector<FlyMoveSample>& moves = fly_state().recent_moves;
    moves.push_back({move, dt});
    float weights = 0;
    for (size_t i = moves.size(); i-- > 0;) {
        weights += moves[i].weight;
        if (weights >= 1.0f) {
            moves.erase(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

Vector3 fly_move_step(const Vector3& wanted, float dt) {
    const Vector3 direction = vec3_normalized(fly_recent_direction());
    Vector3 move = wanted;
    // Reversing brings the camera to a stop first. The wanted move is only a
    // few thousandths long, so the test takes its direction.
    if (vec3_dot(direction, vec3_normalized(move)) < -0.5f) move = {0, 0, 0};
    const bool moving = move.x != 0 || move.y != 0 || move.z != 0;
    const float step = fly_speed_step(moving, dt);
    if (step == 0)
        fly_state().recent_moves.clear();
    else
        fly_push_move_sample(move, dt);
    return vec3_scaled(direction, step);
}

FlyCamera::FlyCamera() : yaw_frame(identity3d()), yaw_target_frame(identity3d()) {}

void FlyCamera::add_look_delta(float yaw, float pitch_amount, const CurrentTime& time) {
    yaw_input += yaw;
    pitch_input += pitch_amount;
    if (yaw != 0 || pitch_amount != 0) last_look_time = time.real.time;
}

void FlyCamera::add_wheel_delta(float amount) {
    FlyModuleState& s = fly_state();
    s.fly_wheel_accumulator += amount;
    while (s.fly_wheel_accumulator > 10) {
        s.fly_forward_steps += 1;
        s.fly_wheel_accumulator -= 10;
    }
    while (s.fly_wheel_accumulator < -10) {
        s.fly_forward_steps -= 1;
        s.fly_wheel_accumulator += 10;
    }
}

void FlyCamera::handle_keys(const FlyKeyEvent& event) {
    if (!event.keyboard_active) return;
    FlyModuleState& s = fly_state();
    const auto down = [&event](FlyKey key) { return event.down[key]; };
    const auto adjust = [](float& value, float by) {
        if (value + by >= 0) value += by;
    };
    if (down(kFlyKeyW)) s.fly_forward_steps -= 1;
    if (down(kFlyKeyS)) s.fly_forward_steps += 1;
    if (down(kFlyKeyA)) s.fly_side_steps -= 1;
    if (down(kFlyKeyD)) s.fly_side_steps += 1;
    if (down(kFlyKeyO)) s.fly_vertical_steps -= 1;
    if (down(kFlyKeyP)) s.fly_vertical_steps += 1;
    if (down(kFlyKey9)) adjust(s.speed.max_speed, 0.1f);
    if (down(kFlyKey0)) adjust(s.speed.max_speed, -0.1f);
    if (down(kFlyKey7)) adjust(s.speed.acceleration, 0.1f);
    if (down(kFlyKey8)) adjust(s.speed.acceleration, -0.1f);
    if (down(kFlyKeyEnter)) read_fly_speed_settings();
}

void FlyCamera::look_step(const CurrentTime& time) {
    const double now = time.real.time;
    double dt = now - last_step_time;
    if (dt == 0) return;
    // A long pause (or a clock set back) counts as one short step.
    if (dt > 0.5 || dt < 0) dt = 0.1;

    double k_pos = 1;
    double k_rot = 1;
    if (now - last_look_time < 1) {
        if (dt < 0.2) k_pos = 1 - std::exp(-dt / 0.1);
        if (dt < 0.1) k_rot = 1 - std::exp(-dt / 0.03);
    }

    turn_rows_about_y(yaw_target_frame, -0.01 * yaw_input);
    pitch_target = std::clamp(pitch_target - 0.01 * pitch_input, -kPitchLimit, kPitchLimit);
    Matrix4x3 target = {};
    set_axes(target, multiply(rotation_x(-pitch_target), yaw_target_frame));
    target.position = target_pose.position;
    target_pose = target;

    const float kp = static_cast<float>(k_pos);
    const float kr = static_cast<float>(k_rot);
    pose.position =
        vec3_add(previous_pose.position, vec3_scaled(vec3_sub(target.position, previous_pose.position), kp));
    const Vector3 z =
        vec3_add(previous_pose.z_axis, vec3_scaled(vec3_sub(target.z_axis, previous_pose.z_axis), kr));
    pose.z_axis = vec3_normalized(z);
    pose.x_axis = vec3_normalized(vec3_cross(Vector3{0, 1, 0}, pose.z_axis));
    pose.y_axis = vec3_normalized(vec3_cross(pose.z_axis, pose.x_axis));

    yaw_input = 0;
    pitch_input = 0;
}

void FlyCamera::update_orientation(const CurrentTime& time) {
    if (!(flags & kFromSyncPose)) {
        Vector3 z = vec3_normalized(Vector3{sync_pose.z_axis.x, 0, sync_pose.z_axis.z});
        // Looking straight up or down leaves no heading: take the default one.
        if (z.x == 0 && z.z == 0) z = {0, 0, 1};
        const Vector3 y = {0, 1, 0};
        const Vector3 x = vec3_cross(y, z);
        yaw_frame = Matrix3d{{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}}};
        yaw_target_frame = yaw_frame;
        pitch = pitch_target = std::asin(std::clamp(static_cast<double>(sync_pose.z_axis.y), -1.0, 1.0));
        set_axes(previous_pose, multiply(rotation_x(-pitch), yaw_frame));
        previous_pose.position = sync_pose.position;
        target_pose = pose = previous_pose;
        flags |= kFromSyncPose;
        look_step(time);
        return;
    }
    look_step(time);
    pitch = pitch_target;
    previous_pose = pose;
    yaw_frame = yaw_target_frame;
    last_step_time = time.real.time;
}

bool FlyCamera::update(const CurrentTime& time, Matrix4x3& out) {
    update_orientation(time);

    FlyModuleState& s = fly_state();
    // The game clock's step: a standstill of the loop never becomes one long step.
    const float dt = std::max(static_cast<float>(time.game.delta), 0.0f);

    const float unit = 0.01f * dt;
    Vector3 wanted = pose.position;
    wanted = vec3_add(wanted, vec3_scaled(pose.y_axis, static_cast<float>(s.fly_vertical_steps) * unit));
    wanted = vec3_add(wanted, vec3_scaled(pose.z_axis, static_cast<float>(s.fly_forward_steps) * unit));
    wanted = vec3_add(wanted, vec3_scaled(pose.x_axis, static_cast<float>(s.fly_side_steps) * unit));
    s.fly_forward_steps = s.fly_side_steps = s.fly_vertical_steps = 0;

    const Vector3 move = fly_move_step(vec3_sub(wanted, pose.position), dt);
    pose.position = fly_position_before_walls(pose, move);
    previous_pose = target_pose = pose;
    out = pose;
    return true;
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

void FlyCamera::reset(float start_distance) {
    sync_pose = Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, -start_distance}};
    pose = sync_pose;
    has_sync_pose = true;
    flags = (flags | kFreeFlight) & ~kFromSyncPose;
    read_fly_speed_settings();
}

void FlyCamera::set_pose(const Matrix4x3& new_pose, const Vector3& point, bool keep) {
    sync_pose = new_pose;
    has_sync_pose = true;
    if (!keep) sync_pose.position = point;
    flags &= ~kFromSyncPose;
    if (keep)
        flags |= kFreeFlight;
    else
        flags &= ~kFreeFlight;
}

// ---- The set of controllers

void CameraControllers::release_members() {
    eye_camera.rotation_smoother.release();
    gta_camera.rotation_smoother.release();
    fixed_camera.rotation_smoother.release();
}

void CameraControllers::sync_fly_camera() {
    if (!scene_loaded()) return;
    if (ModelController* controller = main_controller()) controller->stop_running();
    if (SceneCamera* camera = controller_services()->current_camera()) {
        fly_camera.sync_pose = camera->pose;
        fly_camera.has_sync_pose = true;
        fly_camera.flags = (fly_camera.flags | FlyCamera::kFreeFlight) & ~FlyCamera::kFromSyncPose;
    }
}

void CameraControllers::reset_for_main_character(const CurrentTime& time) {
    fly_camera.reset(3.0f);
    fly_camera.last_step_time = fly_camera.last_look_time = 0;
    fly_camera.yaw_input = fly_camera.pitch_input = 0;

    SceneCamera* camera = scene_loaded() ? controller_services()->current_camera() : nullptr;
    for (FollowCameraState* follow : {&eye_camera, &gta_camera}) {
        // The GTA camera's drawn pose holds its turn away from a wall and its
        // tilt towards the feet, which the next frames add again: right after a
        // load it keeps the orientation the player had turned it to.
        Matrix4x3 pose = camera ? camera->pose : Matrix4x3{};
        if (follow == &gta_camera && follow->orientation_loaded)
            set_axes_from(pose, follow->rotation_smoother.value);
        follow->restart(time);
        if (camera) follow->reset_to_pose(pose, time);
        follow->orientation_loaded = false;
    }
    sync_fly_camera();
}

bool CameraControllerPoses::controller_pose(CameraKind kind, SceneCamera& camera, const CurrentTime& time,
                                            Matrix4x3& pose) {
    switch (kind) {
        case CAMERA_KIND_FLY:
            if (!controllers_.fly_camera.has_sync_pose)
                controllers_.fly_camera.set_pose(camera.pose, {}, true);
            return controllers_.fly_camera.update(time, pose);
        case CAMERA_KIND_EYE:
            return eye_camera_update(controllers_.eye_camera, pose, time);
        case CAMERA_KIND_GTA:
            return gta_camera_update(controllers_.gta_camera, pose, time);
        case CAMERA_KIND_FIXED:
            return fixed_camera_update(time, pose, controllers_.fixed_camera);
        default:
            return false;
    }
}

void CameraControllerPoses::reset_controller(CameraKind kind, const Matrix4x3& target,
                                             const CurrentTime& time) {
    if (kind == CAMERA_KIND_EYE) controllers_.eye_camera.reset_to_pose(target, time);
    if (kind == CAMERA_KIND_GTA) controllers_.gta_camera.reset_to_pose(target, time);
}

// ---- Camera targets

namespace {

// The target's pose; a bone not found is dropped from the target.
bool find_target_pose(CameraTarget& target, Matrix4x3& pose) {
    CameraControllerServices* s = controller_services();
    if (s && s->get_pose(target.object_name.c_str(), target.bone_name.c_str(), pose)) return true;
    if (target.bone_name.empty()) return log_error("Expected object name for camera target");
    log_error("Camera target: Can't find bone [%s] in model [%s]", target.bone_name.c_str(),
              target.object_name.c_str());
    log_error("Remove bone link from this camera target");
    target.bone_name.clear();
    return false;
}

}  // namespace

bool camera_target_pose(CameraTarget& target, Matrix4x3& out) {
    Matrix4x3 pose;
    const bool had_bone = !target.bone_name.empty();
    if (!find_target_pose(target, pose)) {
        if (had_bone) target.offset = 0;
        return false;
    }
    out = pose;
    out.position.y += target.offset;
    return true;
}

bool camera_target_point(CameraTarget& target, Vector3& out, const Matrix4x3& reference) {
    if (target.object_name.empty()) {
        out = vec3_sub(out, vec3_scaled(reference.z_axis, target.offset));
        return true;
    }
    Matrix4x3 pose;
    if (!find_target_pose(target, pose)) return false;
    out = pose.position;
    out.y += target.offset;
    return true;
}

bool get_model_facing_pose(GameObject& model, Matrix4x3& out) {
    Matrix4x3 world;
    if (!model.get_world_matrix(world)) return false;
    out.x_axis = world.z_axis;
    out.y_axis = world.y_axis;
    out.z_axis = {-world.x_axis.x, -world.x_axis.y, -world.x_axis.z};
    out.position = world.position;
    return true;
}
