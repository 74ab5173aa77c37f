/*
 * Computes the poses of the first-person and third-person cameras around the main character and
 * keeps the state they need between frames. A smoother supplies the rotation, and a timed blend
 * eases the eye height whenever the controller reports a new one. The first-person camera takes
 * its position from the head point. The third-person camera is pulled back from an anchor above
 * the character, placed in front of walls and then tilted down as far as the walls allow. The
 * state can be saved and loaded, and its smoother has to be released by hand.
 */
#include "core/character/camera/follow_camera.h"

#include <algorithm>
#include <utility>

#include "core/character/camera/camera_controller_support.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/character_settings.h"
#include "core/character/model_controller.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"

FollowCameraState::FollowCameraState() {
    rotation_smoother.resize(3, 0.2f, 0.1f);
    camera_support::start_at_identity(rotation_smoother);
}

FollowCameraState::~FollowCameraState() {
    rotation_smoother.release();
}

// The members already hold their defaults here, so the assignment starts from a valid, empty
// state.
FollowCameraState::FollowCameraState(FollowCameraState&& other) noexcept {
    *this = std::move(other);
}

FollowCameraState& FollowCameraState::operator=(FollowCameraState&& other) noexcept {
    if (this == &other) return *this;
    offset = other.offset;
    forward_offset = other.forward_offset;
    // The smoother is the one member that goes through a helper, because it owns samples; the rest
    // are plain values and are copied.
    camera_support::move_smoother(rotation_smoother, other.rotation_smoother);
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
    // With all three heights equal and no blend start, update_eye_height leaves the value alone.
    camera.eye_height = camera.previous_eye_height = camera.target_eye_height = height;
    camera.blend_start = 0;
}

void FollowCameraState::restart(const CurrentTime& /*time*/) {
    // The samples take the next update's time.
    rotation_smoother.restart();
    if (camera_support::scene_loaded())
        set_eye_height_from_controller(*this, camera_support::main_controller());
}

void FollowCameraState::reset_to_pose(const Matrix4x3& pose, const CurrentTime& time) {
    restart(time);
    // Must follow the restart, which would otherwise discard the rotation set here.
    rotation_smoother.reset(matrix4x3_to_quaternion(pose), time.game.time);
    update_eye_height(time);
}

void FollowCameraState::update_eye_height(const CurrentTime& time) {
    if (blend_start != 0) {
        // From 1.6 to 1.0 over 0.2 s, a quarter of the way in (0.05 s) gives 1.45. Once the time
        // is up the target is taken exactly and the blend ends. The smoother advances whether or
        // not a blend runs.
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
    // Starts from the height shown now, so a new target in the middle of a blend causes no jump.
    previous_eye_height = eye_height;
    target_eye_height = height;
    blend_start = static_cast<float>(time.game.time);
}

int32_t FollowCameraState::save(DataStream& stream) const {
    int32_t total = 0;
    const float heights[5] = {eye_height, previous_eye_height, target_eye_height, blend_start,
                              blend_duration};
    // The order is the stored format, and load reads the nine floats after the smoother in one
    // run: three of offset, the forward offset, then the five heights and blend values.
    if (!add_count(total, rotation_smoother.save(stream)) ||
        !add_count(total, write_floats(stream, &offset.x, 3)) ||
        !add_count(total, write_value(stream, forward_offset)))
        return total;
    add_count(total, write_floats(stream, heights, 5));
    return total;
}

int32_t FollowCameraState::load(DataStream& stream) {
    // Everything is read into locals and checked before a member changes. The local smoother needs
    // a release on each path that gives up.
    QuadSmooth smoother;
    int32_t total = smoother.load(stream);
    float values[9] = {};
    if (total < 0 || !camera_support::read_float_run(stream, values, 9, total)) {
        smoother.release();
        return total;
    }
    // Any of them not a number, or a blend of no length, makes the eye
    // height not a number at the next update.
    if (!camera_support::all_finite(values, 9) || !(values[8] > 0)) {
        smoother.release();
        log_error("Camera: the saved follow camera is damaged: eye heights %g %g %g, blend %g for %g",
                  static_cast<double>(values[4]), static_cast<double>(values[5]),
                  static_cast<double>(values[6]), static_cast<double>(values[7]),
                  static_cast<double>(values[8]));
        return -1;
    }
    // The camera's own samples are released before the loaded ones take their place.
    rotation_smoother.release();
    camera_support::move_smoother(rotation_smoother, smoother);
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

bool eye_camera_update(FollowCameraState& eye, Matrix4x3& out, const CurrentTime& time) {
    // The axes are written even without a character; the position in out is replaced only when a
    // controller gives a head point.
    camera_support::set_axes_from(out, eye.rotation_smoother.update(time.game.time));
    bool placed = false;
    if (GameObject* model = camera_support::main_character_object()) {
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
    GameObject* model = camera_support::main_character_object();
    Matrix4x3 facing;
    // Without a main character there is no anchor: the camera stays where it was.
    if (!model || !get_model_facing_pose(*model, facing)) return false;

    Matrix4x3 pose = {};
    // Uses the smoother's value as advanced by update_eye_height above, so that call has to come
    // first.
    camera_support::set_axes_from(pose, gta.rotation_smoother.value);
    pose.position = vec3_add(gta.offset, Vector3{0, gta.eye_height, 0});
    if (ModelController* controller = controller_services()->controller_of(*model)) {
        // Runs after this frame's blend step, so a changed eye height begins to show in the next
        // frame.
        gta.blend_eye_height_to(controller->get_eye_height(), time);
        controller->add_model_position(pose);
    }

    const GtaCameraSettings& settings = character_settings().gta_camera;
    // Straight above or below the model's position at the height of the pose, and taken before the
    // pose is pulled back.
    const Vector3 anchor = {facing.position.x, pose.position.y, facing.position.z};
    // Behind the anchor: the camera looks along -z.
    pose.position = vec3_add(pose.position, vec3_scaled(pose.z_axis, settings.gta_max_distance));
    Vector3 direction = vec3_sub(pose.position, anchor);
    const float reach = vec3_length(direction);
    direction = vec3_normalized(direction);
    const CameraNearPlane near = camera_near_plane(controller_services()->current_camera());
    PhysicsScene* physics = controller_services()->physics_scene();
    // Capped by the reach, so the least distance can't push the camera out past where it wanted to
    // be.
    const float least = std::min(gta_camera_least_distance(*model, anchor), reach);
    const float dt = std::max(static_cast<float>(time.game.delta), 0.0f);
    out = gta_camera_place(anchor, direction, reach, least, pose, near, physics, gta.wall_turn, dt);
    Matrix4x3 framed = out;
    float tilt = keep_feet_in_view(framed, facing.position, anchor, near);
    // No tilt is needed, and out already holds the placed pose.
    if (tilt <= 0) return true;
    // Tilted, the near plane must still stand in front of the walls where
    // the camera stands: the tilt gives way (halved, then won back in
    // halves) until it does.
    const Vector3 from_anchor = vec3_sub(out.position, anchor);
    const float placed = vec3_length(from_anchor);
    // Dividing by a distance near zero would give a useless ray.
    if (physics && placed > 1e-4f) {
        const Vector3 ray = vec3_scaled(from_anchor, 1.0f / placed);
        Vector3 normal = {};
        const float free = physics->raycast_closest(anchor, ray, normal, reach, kCameraWallGroups);
        // Tells whether the camera, tilted by this angle, could stay as far out as it stands now.
        // The tilt moves the corners of the near plane, so the distance is worked out again for
        // each angle, while the one ray along the view line serves them all. The small tolerance
        // absorbs rounding.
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
            // Low is the largest tilt accepted so far and high one that failed. A tilt of 0.4
            // tries 0.2, then 0.3 if that was clear or 0.1 if not; eight halvings leave an error
            // below 0.4 / 256, about 0.0016.
            for (int step = 0; step < 8; ++step) {
                const float middle = 0.5f * (low + high);
                (clear(middle) ? low : high) = middle;
            }
            tilt = low;
        }
        // Starts again from the untilted pose, since framed already carries the full tilt.
        framed = out;
        tilt_view_down(framed, tilt);
    }
    out = framed;
    return true;
}
