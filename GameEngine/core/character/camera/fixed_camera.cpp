/*
 * Holds a camera at a stored place and turns it by a smoothed rotation. Setting a pose restarts
 * the smoother at the game time, and each update samples it on that same clock, then backs the
 * camera off from the place by the distance. Saving and loading share one order: smoother,
 * distance, place.
 */
#include "core/character/camera/fixed_camera.h"

#include <utility>

#include "core/character/camera/camera_controller_support.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"

FixedCameraState::FixedCameraState() {
    rotation_smoother.init_default();
    camera_support::start_at_identity(rotation_smoother);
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
    camera_support::move_smoother(rotation_smoother, other.rotation_smoother);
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
    // Writes x, y and z in one run, so the vector's three floats must lie next to each other.
    add_count(total, write_floats(stream, &position.x, 3));
    return total;
}

int32_t FixedCameraState::load(DataStream& stream) {
    QuadSmooth smoother;
    int32_t total = smoother.load(stream);
    float values[4] = {};
    // The four floats are the distance, then x, y and z, as save wrote them.
    if (total < 0 || !camera_support::read_float_run(stream, values, 4, total)) {
        smoother.release();
        return total;
    }
    if (!camera_support::all_finite(values, 4)) {
        smoother.release();
        log_error("Camera: the saved fixed camera is damaged: its place is not a number");
        return -1;
    }
    // The state changes only from here on, so a failed load keeps the old pose.
    rotation_smoother.release();
    camera_support::move_smoother(rotation_smoother, smoother);
    distance = values[0];
    position = {values[1], values[2], values[3]};
    return total;
}

bool fixed_camera_update(const CurrentTime& time, Matrix4x3& out, FixedCameraState& fixed) {
    camera_support::set_axes_from(out, fixed.rotation_smoother.update(time.game.time));
    // Uses the z axis just set. With place (0, 1, 0), distance 3 and z axis (0, 0, 1), the camera
    // stands at (0, 1, 3), looking back through the place.
    out.position = vec3_add(fixed.position, vec3_scaled(out.z_axis, fixed.distance));
    return true;
}
