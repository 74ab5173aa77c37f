/*
 * Flies a free camera from mouse look, keys and the wheel. Input handlers only add up look deltas
 * and step counts; update then turns the view through look_step, makes a wanted move out of the
 * steps and lets fly_move_step replace it by a distance from the current speed along the recent
 * direction. Steps, speed and recent moves live in the one record of fly_state, shared by every
 * FlyCamera, while orientation and look input belong to each object. A reset or set_pose only
 * stores a sync pose, which the next update_orientation turns into yaw, pitch and pose.
 */
#include "core/character/camera/fly_camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/character/camera/camera_walls.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"
#include "core/foundation/time_system.h"

namespace {

Matrix3d identity3d() {
    return Matrix3d{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// With row vectors the product applies a first, then b. look_step relies on this to pitch about
// the camera's own x before yawing about the world y.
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
    // x and z are copied first because row[0] is overwritten before row[2] is computed from it. A
    // quarter turn takes the row (0, 0, 1) to (1, 0, 0).
    for (auto& row : frame.m) {
        const double x = row[0];
        const double z = row[2];
        row[0] = x * c + z * s;
        row[2] = z * c - x * s;
    }
}

// Writes the three axes only, so a caller must set the position itself.
void set_axes(Matrix4x3& out, const Matrix3d& r) {
    Vector3* rows[3] = {&out.x_axis, &out.y_axis, &out.z_axis};
    for (int i = 0; i < 3; ++i)
        *rows[i] = {static_cast<float>(r.m[i][0]), static_cast<float>(r.m[i][1]),
                    static_cast<float>(r.m[i][2])};
}

}  // namespace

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
        // The clamp comes after the sign test: its lower bound is 0, so clamping first would hide
        // a negative value.
        clamp_setting("camera", "fly_max_speed", max_speed, 0.0f, FlySpeedState::kMaxSpeedSetting);
        speed.max_speed = max_speed;
    }
    if (acceleration >= 0) {
        clamp_setting("camera", "fly_acceleration", acceleration, 0.0f, FlySpeedState::kMaxSpeedSetting);
        speed.acceleration = acceleration;
    }
}

// Speeds up linearly while moving: with acceleration 1 and dt 0.1 the speed goes from 0 to 0.1 and
// the step is 0.01. Braking starts at rate_step + acceleration, set anew by each moving step, and
// hardens by rate_step a second: from speed 1 the rate is 1.11, so the speed drops to 0.889.
float fly_speed_step(bool moving, float dt) {
    FlySpeedState& s = fly_state().speed;
    if (moving) {
        s.acceleration_sum += s.rate_step * dt;
        s.speed = std::min(s.speed + s.acceleration * dt, s.max_speed);
        s.deceleration_rate = s.rate_step + s.acceleration;
    } else {
        s.deceleration_rate += s.rate_step * dt;
        const float d = s.deceleration_rate * dt;
        // Stopping at exactly 0 keeps the brake from overshooting into the other direction, and
        // fly_move_step waits for that exact 0 before it forgets the recent moves.
        if (std::fabs(s.speed) < std::fabs(d))
            s.speed = 0;
        else
            s.speed += s.speed > 0 ? -d : d;
        s.acceleration_sum = 0;
    }
    return s.speed * dt;
}

// The list runs from oldest to newest and the weight is the running sum of durations, so later
// moves count more. Two samples of 0.5 s get 1.5^4, about 5.06, and 2^4 = 16. The result is not
// normalized.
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
    // Walks back from the newest sample and drops whatever is older than the one that completes a
    // second. That one stays: of four samples of 0.4 s the last three reach 1.2, so just the first
    // is erased.
    for (size_t i = moves.size(); i-- > 0;) {
        weights += moves[i].weight;
        if (weights >= 1.0f) {
            moves.erase(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

Vector3 fly_move_step(const Vector3& wanted, float dt) {
    // Taken before this frame's move is pushed, so a new move starts to steer at the next update.
    const Vector3 direction = vec3_normalized(fly_recent_direction());
    Vector3 move = wanted;
    // Reversing brings the camera to a stop first. The wanted move is only a
    // few thousandths long, so the test takes its direction.
    if (vec3_dot(direction, vec3_normalized(move)) < -0.5f) move = {0, 0, 0};
    const bool moving = move.x != 0 || move.y != 0 || move.z != 0;
    // The length of the wanted move plays no part in the distance, which comes from the speed
    // alone. While braking a zero move is pushed: it adds nothing to the direction but ages the
    // older samples.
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
    // Real time, since look_step smooths the view only within a second of the last mouse movement.
    if (yaw != 0 || pitch_amount != 0) last_look_time = time.real.time;
}

void FlyCamera::add_wheel_delta(float amount) {
    FlyModuleState& s = fly_state();
    s.fly_wheel_accumulator += amount;
    // Every full 10 units become one step and the rest waits for the next call: 25 gives two steps
    // and keeps 5. A positive step goes along the +z row, which is backwards.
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
    // A change that would go below zero is dropped, not cut to zero: 0.05 stays 0.05 when 0.1 is
    // taken off.
    const auto adjust = [](float& value, float by) {
        if (value + by >= 0) value += by;
    };
    // Forward is negative because the camera looks along its -z row. Steps add up until the next
    // update uses and clears them.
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
    // No time has passed, so the collected look input is left for a later step.
    if (dt == 0) return;
    // A long pause (or a clock set back) counts as one short step.
    if (dt > 0.5 || dt < 0) dt = 0.1;

    double k_pos = 1;
    double k_rot = 1;
    // A factor of 1 jumps straight to the target; smoothing applies only shortly after look input
    // and for short steps. For dt 0.016 the position covers about 0.15 of the way and the rotation
    // about 0.41.
    if (now - last_look_time < 1) {
        if (dt < 0.2) k_pos = 1 - std::exp(-dt / 0.1);
        if (dt < 0.1) k_rot = 1 - std::exp(-dt / 0.03);
    }

    turn_rows_about_y(yaw_target_frame, -0.01 * yaw_input);
    // The limit lies just short of a quarter turn (about 1.571), so the z row can't become
    // vertical, where its cross product with the world up would vanish.
    pitch_target = std::clamp(pitch_target - 0.01 * pitch_input, -kPitchLimit, kPitchLimit);
    Matrix4x3 target = {};
    set_axes(target, multiply(rotation_x(-pitch_target), yaw_target_frame));
    target.position = target_pose.position;
    target_pose = target;

    const float kp = static_cast<float>(k_pos);
    const float kr = static_cast<float>(k_rot);
    pose.position =
        vec3_add(previous_pose.position, vec3_scaled(vec3_sub(target.position, previous_pose.position), kp));
    // Only the z row is blended. The other two are rebuilt from it and the world up, which keeps
    // the view free of roll and the axes perpendicular; x must come before y.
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
        // Just the heading and the pitch of the sync pose are used, so any roll in it is lost.
        Vector3 z = vec3_normalized(Vector3{sync_pose.z_axis.x, 0, sync_pose.z_axis.z});
        // Looking straight up or down leaves no heading: take the default one.
        if (z.x == 0 && z.z == 0) z = {0, 0, 1};
        const Vector3 y = {0, 1, 0};
        const Vector3 x = vec3_cross(y, z);
        yaw_frame = Matrix3d{{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}}};
        yaw_target_frame = yaw_frame;
        // The clamp guards asin against a y rounded slightly past 1, which would give a value that
        // is not a number.
        pitch = pitch_target = std::asin(std::clamp(static_cast<double>(sync_pose.z_axis.y), -1.0, 1.0));
        set_axes(previous_pose, multiply(rotation_x(-pitch), yaw_frame));
        previous_pose.position = sync_pose.position;
        target_pose = pose = previous_pose;
        flags |= kFromSyncPose;
        look_step(time);
        return;
    }
    look_step(time);
    // These follow look_step because it measures from the previous pose and the previous time.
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
    // The move is folded into the previous and target poses, or the next look step would pull the
    // camera back. The unfinished turn survives, being kept in yaw_target_frame and pitch_target.
    previous_pose = target_pose = pose;
    out = pose;
    return true;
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
    // Clearing the flag makes the next update rebuild yaw and pitch from the sync pose.
    flags &= ~kFromSyncPose;
    if (keep)
        flags |= kFreeFlight;
    else
        flags &= ~kFreeFlight;
}
