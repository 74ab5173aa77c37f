// The player's steering of a character: the input direction, the first-person,
// follow and relative (third-person) steering and the turns in place.
#include <cmath>

#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_instance.h"
#include "core/animation/model_animator.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/character/controller_target.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/math_constants.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"

namespace {

// The comparison is exact, with no tolerance: a stick that rests at 0.001 still counts as a
// direction.
bool is_zero(const Vector3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// The angle of a horizontal direction: 0 faces -z, positive turns towards +x.
float heading_angle(const Vector3& v) {
    // For (1, 0, 0) this is -atan2(-1, -0), a quarter turn to the right. A zero vector comes out
    // as pi rather than 0, so steer_relative uses the resulting angle only for a non-zero move.
    return -std::atan2(-v.x, -v.z);
}

// The rows of the eye or GTA camera's rotation at the time; false without
// the shared camera controllers.
bool follow_camera_rows(bool eye, const CurrentTime& time, Matrix4x3& out) {
    CameraControllerServices* services = CameraControllerServices::instance();
    CameraControllers* controllers = services ? services->controllers() : nullptr;
    // On failure out is left untouched, and both callers rely on it: steer_relative goes on with
    // its identity axes and steer_first_person keeps the facing it had.
    if (!controllers) return false;
    FollowCameraState& camera = eye ? controllers->eye_camera : controllers->gta_camera;
    Matrix3x3 m;
    quaternion_to_matrix3(camera.rotation_smoother.update(time.game.time), m);
    out.x_axis = {m.m[0][0], m.m[0][1], m.m[0][2]};
    out.y_axis = {m.m[1][0], m.m[1][1], m.m[1][2]};
    out.z_axis = {m.m[2][0], m.m[2][1], m.m[2][2]};
    return true;
}

int32_t run_or_walk(bool run) {
    return run ? AC_MOVEMENT::run : AC_MOVEMENT::walk;
}

// The first-person direction of a stick at `degrees` (0 right, 90 forward);
// -1 on a band border, which keeps the direction as it is.
int32_t first_person_band(float degrees) {
    // The sign only picks front or back, so the bands are tested on the magnitude: 100 gives fw
    // and -100 gives bk. Exactly 22.5 fails every strict comparison and ends at -1.
    const float a = std::fabs(degrees);
    const bool back = degrees < 0;
    if (a < 22.5f) return AC_DIRECTION::right;
    if (a > 22.5f && a < 67.5f) return back ? AC_DIRECTION::bk_right : AC_DIRECTION::fw_right;
    if (a > 67.5f && a < 112.5f) return back ? AC_DIRECTION::bk : AC_DIRECTION::fw;
    if (a > 112.5f && a < 157.5f) return back ? AC_DIRECTION::bk_left : AC_DIRECTION::fw_left;
    // Straight left comes out a hair above 180 degrees.
    if (a > 157.5f) return AC_DIRECTION::left;
    return -1;
}

}  // namespace

// Answers -1 when there are no camera services or no current camera, so callers can compare the
// result without a null check.
int32_t Character::current_camera_kind() const {
    CameraControllerServices* services = CameraControllerServices::instance();
    SceneCamera* camera = services ? services->current_camera() : nullptr;
    return camera ? camera->effective_kind() : -1;
}

// Turns the held keys into one animation direction. Opposite keys cancel each other: forward with
// left and right gives fw, and forward with back and left is handled as left alone.
void Character::update_input_direction() {
    const bool f = (input & kInputForward) != 0;
    const bool b = (input & kInputBack) != 0;
    const bool l = (input & kInputLeft) != 0;
    const bool r = (input & kInputRight) != 0;
    int32_t direction = AC_DIRECTION::none;
    if (f != b) {
        // Index into the tables below: 0 for neither or both side keys, 1 for left, 2 for right.
        const int32_t side = l == r ? 0 : (l ? 1 : 2);
        static constexpr int32_t kForward[3] = {AC_DIRECTION::fw, AC_DIRECTION::fw_left,
                                                AC_DIRECTION::fw_right};
        static constexpr int32_t kBack[3] = {AC_DIRECTION::bk, AC_DIRECTION::bk_left, AC_DIRECTION::bk_right};
        direction = f ? kForward[side] : kBack[side];
    } else if (l != r) {
        // A side key alone strafes or turns on the spot depending on turn_mode, so
        // begin_turn_in_place has to choose the mode before it calls this method.
        if (turn_mode == kStrafe)
            direction = l ? AC_DIRECTION::left : AC_DIRECTION::right;
        else if (turn_mode >= kTurnInPlace && turn_mode <= kTurnWhileRunning)
            direction = l ? AC_DIRECTION::lturn_stay : AC_DIRECTION::rturn_stay;
    }
    // The animation control is driven from here only under the GTA camera; kMovingByInput below is
    // kept up to date under any camera.
    if (current_camera_kind() == CAMERA_KIND_GTA) {
        AnimCtrl& control = anim_ctrl();
        control.enable(true);
        control.set_value(kAcDirection, direction);
        control.update();
    }
    attributes =
        direction != AC_DIRECTION::none ? (attributes | kMovingByInput) : (attributes & ~kMovingByInput);
}

// Plays the first-person stance from what steer_first_person stored: facing orients the body and
// last_move picks the direction. The movement keys are consulted only when last_move is zero.
void Character::steer_by_first_person() {
    if (input_blocked) return;
    if (!is_zero(facing)) apply_upright_direction(facing);
    // set_run is called only while the character is not running, so the keys can start a run here
    // but letting go of them does not end it.
    if (!is_run()) set_run((input & (kInputRun | kInputExtra)) != 0);
    AnimCtrl& control = anim_ctrl();
    control.enable(true);
    control.set_value(kAcStance, AC_STANCE::fps);
    control.set_value(kAcAction, AC_ACTION::none);
    control.set_movement(run_or_walk(is_run()));
    if (!is_zero(last_move)) {
        float x = last_move.x;
        float y = last_move.y;
        const float length = std::sqrt(x * x + y * y);
        if (length > 0) {
            x /= length;
            y /= length;
        }
        // last_move.x points right and last_move.y forward: (1, 1) gives 45 degrees and fw_right,
        // (0, -1) gives -90 and bk.
        const int32_t direction = first_person_band(std::atan2(y, x) * 180.0f / 3.1415926535897f);
        if (direction >= 0) control.set_value(kAcDirection, direction);
    } else {
        const bool f = (input & kInputForward) != 0;
        const bool b = (input & kInputBack) != 0;
        const bool l = (input & kInputLeft) != 0;
        const bool r = (input & kInputRight) != 0;
        int32_t direction = AC_DIRECTION::none;
        // Diagonals are tested before single keys, otherwise forward with left would end as plain
        // fw. Unlike update_input_direction, opposite keys do not cancel: forward wins over back
        // and left over right.
        if (f && l)
            direction = AC_DIRECTION::fw_left;
        else if (f && r)
            direction = AC_DIRECTION::fw_right;
        else if (b && l)
            direction = AC_DIRECTION::bk_left;
        else if (b && r)
            direction = AC_DIRECTION::bk_right;
        else if (f)
            direction = AC_DIRECTION::fw;
        else if (b)
            direction = AC_DIRECTION::bk;
        else if (l)
            direction = AC_DIRECTION::left;
        else if (r)
            direction = AC_DIRECTION::right;
        if (direction != AC_DIRECTION::none) {
            control.set_value(kAcDirection, direction);
        } else {
            // With neither stick nor keys, idle replaces the walk or run set above, and the
            // animator goes back to waiting for a command.
            control.set_value(kAcMovement, AC_MOVEMENT::idle);
            control.set_value(kAcDirection, AC_DIRECTION::none);
            animator().set_state(CharacterAnimator::kStateWaitCommand);
        }
    }
    control.update();
}

// Moves the character along facing while kInputForward is set. The gait starts as the current one,
// and the animator's target may change it, as ControllerTarget_FOLLOW does by distance.
void Character::steer_by_follow() {
    if (!(input & kInputForward)) return;
    bool run = is_run();
    ControllerTarget* target = animator().target();
    if (target && target->update_run(model->world_matrix, run)) {
        // The toggle is set, not flipped: is_run reports the opposite of run
        // until the next answer.
        attributes |= kRunToggle;
        attributes = run ? (attributes | kRun) : (attributes & ~kRun);
    }
    // The gait bits above are stored even without a facing; only the animation and the body's
    // orientation need a direction.
    if (is_zero(facing)) return;
    anim_ctrl().enable(true);
    anim_ctrl().set_movement(run_or_walk(run));
    apply_upright_direction(vec3_normalized(facing));
}

// Clears the direction and run keys so that steer_by_first_person takes its direction from
// last_move. A zero move then leaves it nothing to steer by, and it goes idle.
void Character::steer_first_person(const Vector3& move, const CurrentTime& time) {
    input &= ~(kInputForward | kInputBack | kInputLeft | kInputRight | kInputRun);
    last_move = move;
    Matrix4x3 eye;
    // The camera looks along its negative z axis, hence the sign.
    if (follow_camera_rows(true, time, eye)) facing = vec3_normalized(vec3_scaled(eye.z_axis, -1.0f));
}

// Steers relative to the GTA camera by comparing the wanted heading with the present one. A small
// difference walks straight on, a large one first plays a turn on the spot, which later calls let
// finish and then settle. The turning member carries that state from call to call.
void Character::steer_relative(const Vector2& move, const CurrentTime& time, bool wide) {
    Matrix4x3 camera = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    follow_camera_rows(false, time, camera);
    // The stick is spread over the camera's x and z axes. With identity axes a move of (0, -1)
    // becomes (0, 0, -1), which is heading 0.
    Vector3 m = vec3_add(vec3_scaled(camera.x_axis, move.x), vec3_scaled(camera.z_axis, move.y));
    // Looked up so that the key exists; its value is not used.
    find_setting("character", "run_percent");
    // The steering is called every frame: with nothing to steer and nothing
    // steered before, a walk the character was sent on goes on undisturbed.
    if (is_zero(m) && (input & kInputForward) == 0 && !turning) return;

    AnimCtrl& control = anim_ctrl();
    control.set_value(kAcStance, is_item() ? AC_STANCE::stand_item : AC_STANCE::stand);
    if (!is_zero(m)) last_move = m;

    // During a turn facing still holds the old direction, as only settle_relative replaces it. The
    // body's present direction is therefore taken from the pelvis.
    Vector3 d = facing;
    if (turning) {
        Matrix4x3 pelvis;
        model->get_pelvis_matrix(pelvis);
        d = vec3_sub(pelvis.x_axis, pelvis.z_axis);
    }
    // The difference is wrapped so that the turn takes the shorter way: 170 minus -170 degrees is
    // 340, which becomes -20, a small turn to the left.
    float angle = heading_angle(m) - heading_angle(d);
    while (angle > kPi) angle -= 2 * kPi;
    while (angle < -kPi) angle += 2 * kPi;
    angle *= 57.29577951308402f;

    const bool forward = (input & kInputForward) != 0;
    // The largest difference that needs no turn, in degrees. At a difference of 60 a character
    // already moving forward goes on walking if wide is set, but must turn first if it is not.
    const float threshold = forward ? (wide ? 90.0f : 30.0f) : (turning ? 5.0f : 15.0f);
    const float body_length = control.slot_length[AnimCtrl::kBodySlot];
    const bool turn_playing = body_length != 0 && body_length > elapsed;
    bool settle = true;
    if (turning) {
        if (turn_playing) {
            settle = false;
        } else {
            // The turn's clip has ended. Dropping the move makes this call settle the turn, so a
            // new walk can start on the next call at the earliest.
            m = {0, 0, 0};
            elapsed = 0;
        }
    }

    bool start = false;
    bool stop = false;
    if (!is_zero(m)) {
        if (std::fabs(angle) < threshold) {
            start = !turning;
            stop = turning != 0;
        } else if (!turning) {
            // Restarting elapsed here matters: the next calls compare it with the body clip's
            // length to tell whether the turn is still playing.
            begin_turn_in_place(angle);
            elapsed = 0;
            turning = 1;
            return;
        } else if (turn_playing) {
            return;
        } else {
            elapsed = 0;
            stop = true;
        }
    } else {
        // Without a move a walk stops at once, while a turn whose clip still plays is left to
        // finish unless kInputForward is set.
        stop = forward || settle;
    }

    // At most one of stop and start is set: start needs turning to be 0, and stop on an aligned
    // heading needs it not to be.
    if (stop) settle_relative(d);
    if (start) {
        control.set_movement(run_or_walk(is_run()));
        set_auto_forward(true);
        facing = m;
        last_move = m;
    }
}

// Ends either a walk or a turn in place. A walk just drops auto-forward and keeps its direction in
// last_move; the given direction is used only for a turn.
void Character::settle_relative(const Vector3& direction) {
    attributes &= ~kForwardKey;
    input &= ~kInputForward;
    if (!turning) {
        last_move = facing;
        set_auto_forward(false);
        return;
    }
    set_left_key(false);
    set_right_key(false);
    // The direction reached becomes the facing, so the next steer_relative call measures its angle
    // from where the body really points.
    facing = direction;
    turn_mode = kStrafe;
    apply_upright_direction(vec3_normalized(direction));
    // The turn's clip keeps its root where it is while the next one blends in.
    if (auto* animation = dynamic_cast<ModelAnimator*>(model->animator.get())) {
        if (!animation->body_stack.instances.empty() && animation->body_stack.instances[0])
            animation->body_stack.instances[0]->hold_root = true;
    }
    AnimCtrl& control = anim_ctrl();
    control.enable(true);
    control.set_value(kAcAction, AC_ACTION::none);
    control.set_value(kAcMovement, AC_MOVEMENT::rotate);
    control.set_value(kAcDirection, AC_DIRECTION::none);
    control.update();
    turning = 0;
}

// Starts a turn by angle degrees, negative to the left. The caller sets turning and restarts
// elapsed.
void Character::begin_turn_in_place(float angle) {
    turn_mode = std::fabs(angle) > 100 ? kTurnInPlace : kStrafe;
    anim_ctrl().set_value(kAcMovement, AC_MOVEMENT::rotate);
    // kInputForward has to be read before it is cleared below. A moving character's turn mode
    // overrides the choice by angle above, where 120 degrees gives kTurnInPlace and 60 gives
    // kStrafe.
    if (input & kInputForward) turn_mode = is_run() ? kTurnWhileRunning : kTurnWhileWalking;
    set_left_key(angle < 0);
    set_right_key(angle >= 0);
    attributes &= ~kForwardKey;
    input &= ~kInputForward;
    // Runs last, since it derives the animation direction from the turn mode and keys set above.
    update_input_direction();
}
