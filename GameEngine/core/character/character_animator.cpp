/*
 * Takes a character from a movement command to its finish as a state machine. A command makes a
 * target and requests the begin-walking state. Each update then asks the target for an aim, lays a
 * path in a scene grid, steers along it, and passes through far walk, near walk, a closing slide,
 * the turn to the aim's facing and the action. The body slot's blend and length, set against the
 * time in state, decide when several of these states may end. Script events and the block on
 * player input hang on the state changes, so a state written directly sends no event.
 */
#include "core/character/character_animator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/animation/anim_ctrl.h"
#include "core/character/character.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/controller_target.h"
#include "core/character/grid_object.h"
#include "core/character/teleport_points.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/script/script_event.h"

namespace {

// Indexed by the State value, so the order must follow the enum. The entries cover 0 to 15;
// state_name() answers an empty string for anything else.
constexpr const char* kStateNames[] = {
    "Disabled",
    "Selection object",
    "Free move",
    "Wait command",
    "Begin walking",
    "Rotate 2 aim",
    "Walk far",
    "Walk near",
    "Walk close",
    "Aim position reached",
    "Rotate dest direction",
    "Execute action",
    "Done",
    "Skip walking",
    "update Orientation",
    "Rotate face aim",
};

constexpr const char* kLabelFinished = "CharacterAnimator.onFinished";
constexpr const char* kLabelBeforeFinish = "CharacterAnimator.onBeforeFinish";

// Below this the last turn step counts as done; below the coarser one the
// facing is shown even before the blend of the body slot has run.
constexpr float kTurnDone = 0.0001f;
// About 5 degrees in radians; kTurnDone is about 0.006 degrees.
constexpr float kTurnShown = 0.0872664675f;

Vector3 flattened(const Vector3& v) {
    return Vector3{v.x, 0.0f, v.z};
}

// A zero vector stays zero.
float horizontal_angle(float x, float z) {
    // Angles run from -z towards +x: (0, -1) gives 0 and (1, 0) gives about 1.57. rotate_towards()
    // turns an angle back into a direction with (sin, -cos), so both places must keep this
    // convention.
    if (z == 0) return x < 0 ? -1.57075f : 1.57075f;
    float angle = -std::atan2(-x, -z);
    if (angle > 3.1415f) angle -= 6.283f;
    if (angle < -3.1415f) angle += 6.283f;
    return angle;
}

void post_event(const char* label, ScriptEvent& event) {
    post_script_event(label, event);
    event.release();
}

// Does nothing when no services are installed.
void block_input(bool block) {
    if (CharacterServices* services = CharacterServices::instance()) services->set_block_control(block);
}

}  // namespace

// The control exists from here on, even for an owner without a model, so the other methods use it
// unchecked. The model pointer is taken once and does not follow a later change in the owner.
CharacterAnimator::CharacterAnimator(Character& owner)
    : model_(owner.model), character_(&owner), control_(std::make_unique<AnimCtrl>()) {
    if (model_) control_->initialize(*model_);
}

CharacterAnimator::~CharacterAnimator() {
    // Can reach stop() and set_state(), which write to the control, so the control goes last.
    // During destruction the virtual set_state() lands in this class's version. A grid still held
    // is taken out through the model's scene, so the model must still be alive.
    reset();
    control_.reset();
}

const char* CharacterAnimator::state_name(int32_t state) {
    if (state < 0 || state >= static_cast<int32_t>(std::size(kStateNames))) return "";
    return kStateNames[state];
}

// Covers the turning, action and done states as well as the steps themselves, so stop() also
// clears the control when it interrupts one of those.
bool CharacterAnimator::is_walking() const {
    return state_ >= kStateBeginWalking && state_ != kStateSkipWalking;
}

const char* CharacterAnimator::model_name() const {
    return model_ ? model_->get_name() : "";
}

bool CharacterAnimator::is_main_character() const {
    return character_ && model_ && character_->is_main_character();
}

// --- State changes ---

void CharacterAnimator::clear_motion_values() {
    control_->enable(true);
    control_->set_value(kAcAction, AC_ACTION::none);
    control_->set_value(kAcMovement, AC_MOVEMENT::idle);
    control_->set_value(kAcDirection, AC_DIRECTION::none);
}

// The argument is a request: the rules below may turn it into another state or refuse it. Some
// cases call stop(), which calls back in here with the wait state, so state_ can have changed by
// the end of the switch. Asking for the current state does nothing and sends no event.
void CharacterAnimator::set_state(int32_t state) {
    if (state == state_) return;
    if (state_ == kStateFreeMove) {
        clear_motion_values();
        control_->update();
        control_->enable(false);
        remove_path_grid();
    }
    int32_t next = state;
    switch (state) {
        case kStateFreeMove:
            // Free move can be entered only from a state at rest; from any other the request is
            // dropped.
            if (state_ != kStateDisabled && state_ != kStateWaitCommand && state_ != kStateSkipWalking)
                return;
            stop(kStateWaitCommand);
            break;
        case kStateBeginWalking:
            // A new path during a walk must not restart it: a character turning at the start goes
            // on turning, and one in the far or near walk continues as far walk. From the close
            // walk or later it does begin again.
            if (state_ == kStateRotateToAim) next = kStateRotateToAim;
            if (state_ == kStateWalkFar || state_ == kStateWalkNear) next = kStateWalkFar;
            break;
        case kStateWalkNear:
            fire_before_move_done();
            break;
        case kStateSkipWalking:
            // Sent before stop(), while the state is still that of the walk. The input is released
            // only after the control has been stopped.
            fire_move_done();
            stop(kStateWaitCommand);
            if (is_main_character()) block_input(false);
            break;
        case kStateRotateFaceAim:
            // The walk is skipped but not its announcement. The request value itself is not
            // stored; the walk goes on from the reached aim.
            next = kStateAimReached;
            fire_before_move_done();
            break;
        case kStateFaceTarget:
            // Only a finished walk may turn to face its target. In other states the request maps
            // to the current state and ends at the check below.
            next = state_ == kStateSkipWalking ? kStateFacingTarget : state_;
            break;
        default:
            break;
    }
    if (next == state_) return;
    if (debug_flag(kDebugCharacterAnimatorLog))
        log_message("Character [%s] animator :  (%s)->(%s)", model_name(), state_name(state_),
                    state_name(next));
    // The slot's length counts from the entry into the state, so the time already spent is taken
    // off before the clock restarts: 2.0 after 0.5 in the old state becomes 1.5.
    float& length = control_->slot_length[AnimCtrl::kBodySlot];
    length = std::max(0.0f, static_cast<float>(length - time_in_state_));
    time_in_state_ = 0;
    state_ = next;
}

void CharacterAnimator::stop(int32_t state) {
    // Asked before set_state() changes the answer. The idle values get one update() while the
    // control is still enabled; only then is it switched off.
    if (is_walking()) {
        clear_motion_values();
        control_->update();
        control_->enable(false);
    }
    set_state(state);
    // The grid goes even when the state did not change. A caller must not use a Grid pointer it
    // took before this call.
    remove_path_grid();
}

bool CharacterAnimator::go(int32_t kind, const char* name, float distance, float range, bool random_start) {
    if (kind != kGoNone && kind != kGoWaypoint && kind != kGoFollow && kind != kGoTrajectory &&
        kind != kGoDirectWaypoint)
        return log_error("Invalid character animation go() function call.");
    // The block outlives this call: set_state() lifts it on kStateSkipWalking, execute_action()
    // after the action, and abandon_walk() when no path is left.
    if (kind != kGoNone && is_main_character()) block_input(true);
    const bool had_target = target_ != nullptr;
    // The old target is deleted before the name is read below, so the name must not point into it.
    target_.reset();
    if (debug_flag(kDebugCharacterAnimatorLog))
        log_message("Controller[%s]: go to [%s]", model_name(), name ? name : "none");
    const char* text = name ? name : "";
    switch (kind) {
        case kGoNone:
            if (is_walking() && had_target) stop(kStateWaitCommand);
            set_state(kStateWaitCommand);
            remove_path_grid();
            return true;
        case kGoWaypoint:
            target_ = std::make_unique<ControllerTarget_WAYPOINT>(text);
            break;
        case kGoTrajectory:
            target_ = std::make_unique<ControllerTarget_TRAJECTORY>(text, random_start);
            break;
        case kGoDirectWaypoint:
            target_ = std::make_unique<ControllerTarget_DIRECT_WAYPOINT>(text);
            break;
        case kGoFollow:
            // A follower keeps its grid: its aim moves all the time.
            target_ = std::make_unique<ControllerTarget_FOLLOW>(text, distance, range);
            set_state(kStateBeginWalking);
            return true;
        default:
            break;
    }
    // The old grid still holds the path to the previous target; follow_path() makes a new one in
    // the next update.
    remove_path_grid();
    set_state(kStateBeginWalking);
    return true;
}

void CharacterAnimator::reset() {
    remove_path_grid();
    if (is_walking()) stop(kStateWaitCommand);
    target_.reset();
    // Resetting sends no script event: neither this direct write nor the wait state that stop()
    // passes through has one.
    state_ = kStateDisabled;
    time_in_state_ = 0;
}

void CharacterAnimator::replace_target(std::unique_ptr<ControllerTarget> target) {
    target_ = std::move(target);
}

// --- Events ---

void CharacterAnimator::fire_before_move_done() {
    const char* handler = character_ ? character_->handler(Character::kOnBeforeMoveDone) : "";
    if (!handler || !*handler) return;
    ScriptEvent event;
    event.init2(handler, model_name());
    post_event(kLabelBeforeFinish, event);
}

void CharacterAnimator::fire_move_done() {
    const char* handler = character_ ? character_->handler(Character::kOnMoveDone) : "";
    if (!handler || !*handler) return;
    ScriptEvent event;
    event.init4(handler, "onMoveDone", model_name(), target_ ? target_->get_display_name() : "none");
    post_event(kLabelFinished, event);
}

void CharacterAnimator::fire_action_done() {
    const char* handler = character_ ? character_->handler(Character::kOnActionDone) : "";
    if (!handler || !*handler) return;
    const char* action = "none";
    if (target_) {
        const int32_t value = target_->get_action();
        action = value >= 0 && value < AC_ACTION::count ? kAcActionNames[value] : "unknown";
    }
    ScriptEvent event;
    event.init4(handler, "onActionDone", model_name(), target_ ? target_->get_display_name() : "none");
    event.add_text(action);
    post_event(kLabelBeforeFinish, event);
}

// --- The path grid ---

Grid* CharacterAnimator::grid() const {
    // Only the handle is kept and it is looked up on each call. One that finds no object, or an
    // object of another type, gives null, which also covers a handle read from a save.
    if (path_grid_ == 0) return nullptr;
    GameObject* object = object_from_handle(ObjectHandle(path_grid_));
    return object && object->get_type() == kObjectGrid ? static_cast<Grid*>(object) : nullptr;
}

void CharacterAnimator::remove_path_grid() {
    if (path_grid_ == 0) return;
    Grid* walk_grid = grid();
    if (walk_grid && model_ && model_->scene) model_->scene->remove_grid(walk_grid);
    path_grid_ = 0;
}

// A walk that ends for want of a path must not keep the player's input blocked.
void CharacterAnimator::abandon_walk() {
    if (is_main_character()) block_input(false);
}

void CharacterAnimator::give_direct_path(Grid& walk_grid, const Matrix4x3& aim) {
    const Vector3 position = model_->world_matrix.position;
    Vector3 end = aim.position;
    // The test is on the squared distance, so it catches aims nearer than about 0.032. Moving the
    // end 0.01 along the facing gives the line a direction even when the aim is exactly where the
    // character stands.
    if (vec3_dot(vec3_sub(end, position), vec3_sub(end, position)) < 0.001f)
        end = vec3_add(end, vec3_scaled(model_->world_matrix.x_axis, 0.01f));
    const Vector3 points[3] = {position, position, end};
    walk_grid.set_points(points, 3, -1.0f);
    // The aim as given, not the shifted end, so that the final pose stays exact.
    walk_grid.end_pose = aim;
}

void CharacterAnimator::follow_path(const CurrentTime& time) {
    if (!model_) return;
    // Made on demand. From here on a target is required; update() calls this method only when
    // there is one.
    if (path_grid_ == 0 && model_->scene) {
        GameObject* made = model_->scene->create_grid(model_->get_name());
        if (made) path_grid_ = static_cast<int32_t>(ObjectHandle(made).value);
    }
    Grid* walk_grid = grid();
    if (!walk_grid) return;

    const Matrix4x3 model_pose = model_->world_matrix;
    const Matrix4x3 path_end = walk_grid->build_points() ? walk_grid->end_pose : model_pose;
    bool started = false;
    const bool pending = target_->is_pending();
    // True outside states 5 to 8, that is when no walk is in progress, for example in
    // kStateBeginWalking (4) or kStateFacingTarget (17).
    const bool recompute = state_ < kStateRotateToAim || state_ > kStateWalkClose;
    const CharacterMoveSettings& settings = character_settings().character;

    Matrix4x3 aim = model_pose;
    if (target_->compute_aim(time, aim, model_pose, path_end, recompute)) {
        const GridCellHandle start = walk_grid->find_start_cell(model_pose.position);
        const GridCellHandle goal = walk_grid->find_cell_near(aim.position, model_pose.position);
        if (start && goal) {
            const bool follower = target_->get_type() == ControllerTarget::kTypeFollow;
            if (follower) {
                Vector3 point = aim.position;
                walk_grid->get_cell_position(goal, point);
                // Recorded before the search, so a follower leaves its teleport point even when no
                // path is found.
                add_companion_teleport_point(*model_->scene, point, time.game.time);
            }
            const float reach = follower ? settings.pathfind_companion_distance : settings.pathfind_distance;
            if (walk_grid->find_path(start, goal, reach)) {
                walk_grid->start_following(aim);
                set_state(kStateBeginWalking);
                started = true;
            }
        } else if (!goal) {
            // Only a missing goal cell leads here, to a straight line. A missing start cell with a
            // goal found starts no walk in this block.
            give_direct_path(*walk_grid, aim);
            set_state(kStateBeginWalking);
            started = true;
        }
    }

    DynamicArray<Vector3> points;
    const Vector3 zero = {0, 0, 0};
    // Asked even after a path was found above: points that the target builds itself replace those
    // of the grid.
    if (target_->build_path(points, model_pose, zero, aim, walk_grid->get_points().count(),
                            walk_grid->point_index)) {
        walk_grid->set_points(points.data(), points.count(), -1.0f);
        walk_grid->end_pose = aim;
        set_state(kStateBeginWalking);
        started = true;
    }

    // The target waited for a walk and none could start. stop() removes the grid, so walk_grid
    // must not be used after it; the return keeps face_target() from reading it.
    if (pending && !started) {
        stop(kStateWaitCommand);
        abandon_walk();
        return;
    }
    const bool force = !pending && !started && state_ == kStateFacingTarget;
    if (target_->face_target(walk_grid->end_pose, model_pose, force)) set_state(kStateFaceTarget);
}

// --- The update ---

float CharacterAnimator::rotate_towards(const Vector3& target, const Vector3& current, Vector3& out,
                                        float speed, const CurrentTime& time) {
    const Vector3 v = vec3_normalized(flattened(target));
    const Vector3 c = vec3_normalized(flattened(current));
    // Without a usable direction, as for a target straight above, the facing stays as it is and 0
    // reports nothing left to turn.
    if (std::isnan(v.x) || std::isnan(v.z) || (v.x == 0 && v.z == 0)) {
        out = current;
        return 0;
    }
    const float from = horizontal_angle(c.x, c.z);
    // The wrap below picks the shorter way round: from 3.0 to -3.0 the raw difference is -6.0,
    // which becomes about 0.28.
    float delta = horizontal_angle(v.x, v.z) - from;
    while (delta > 3.1415927f) delta -= 6.2831855f;
    while (delta < -3.1415927f) delta += 6.2831855f;
    const float limit = static_cast<float>(speed * time.game.delta);
    // A speed of 2 and a frame of 0.05 allow a step of 0.1. Of 0.28 to turn it takes 0.1 but still
    // returns 0.28, the angle before the step.
    const float angle = from + std::clamp(delta, -limit, limit);
    out = vec3_normalized(Vector3{std::sin(angle), 0.0f, -std::cos(angle)});
    return delta;
}

void CharacterAnimator::freeze() {
    MovementEncoder& encoder = character_->encoder();
    encoder.pending = 0;
    encoder.displacement = {0, 0, 0};
}

void CharacterAnimator::set_walk_values(bool run) {
    control_->enable(true);
    control_->set_value(kAcAction, AC_ACTION::none);
    control_->set_movement(run ? AC_MOVEMENT::run : AC_MOVEMENT::walk);
    control_->set_value(kAcDirection, AC_DIRECTION::fw);
}

void CharacterAnimator::execute_action() {
    freeze();
    // Sets the facing exactly, removing the rest that kTurnDone lets pass.
    character_->apply_upright_direction(aim_.x_axis);
    const int32_t act = target_ ? target_->get_action() : 0;
    if (act == ControllerTarget::kActionWaypointSequence) {
        // The target survives stop(), so its name can still be read for the sequence.
        stop(kStateWaitCommand);
        if (target_) model_->play_waypoint_sequence(target_->get_name(), true);
        return;
    }
    control_->enable(true);
    const int32_t stance = character_->get_stance();
    if (stance < 0 || stance >= AC_STANCE::count)
        log_error("invalid animation state AC_STANCE value");
    else
        control_->set_value(kAcStance, stance);
    control_->set_value(kAcMovement, AC_MOVEMENT::idle);
    control_->set_value(kAcDirection, AC_DIRECTION::none);
    if (act < 0 || act >= AC_ACTION::count)
        log_error("invalid animation state AC_ACTION value");
    else
        control_->set_value(kAcAction, act);
    // Without an action the walk ends at once: the second change sends the move-done event and
    // releases the input, and no action-done event is sent.
    if (act == 0) {
        set_state(kStateUpdateOrientation);
        set_state(kStateSkipWalking);
        return;
    }
    const float length = control_->slot_length[AnimCtrl::kBodySlot];
    // Reached again in each update while the action runs. With a length of 1.5 it ends in the
    // first update whose time in state is above 1.5; a length of 0 does not count as finished.
    if (length != 0 && length < time_in_state_ && state_ == kStateExecuteAction) {
        fire_action_done();
        if (is_main_character()) block_input(false);
        set_state(kStateDone);
    }
}

bool CharacterAnimator::update(const CurrentTime& time) {
    if (!model_ || !character_) return false;
    // Comes first because it can start or end the walk and remove the grid; the grid is therefore
    // looked up only afterwards.
    if (target_) follow_path(time);

    Grid* walk_grid = grid();
    const bool has_aim = walk_grid && walk_grid->build_points();
    aim_ = walk_grid ? walk_grid->end_pose : model_->world_matrix;
    if (!is_walking() || !target_ || !has_aim) {
        if (state_ == kStateFacingTarget) {
            // Facing a target needs no path: with the aim placed on the model only its direction
            // matters.
            aim_.position = model_->world_matrix.position;
        } else if (state_ == kStateSelectionObject || state_ == kStateFreeMove) {
            return true;
        } else {
            if (is_walking() && target_) abandon_walk();
            // Written directly, so this way out sends no move-done event. Updates after a finished
            // walk also come through here while nothing new has started.
            state_ = kStateSkipWalking;
            return true;
        }
    }

    const CharacterMoveSettings& settings = character_settings().character;
    const bool run = character_->is_run();
    const Vector3 position = model_->world_matrix.position;
    const Vector3 aim_forward = aim_.x_axis;
    const Vector3 aim_position = aim_.position;
    Vector3 facing = model_->world_matrix.x_axis;

    Vector3 heading = {0, 0, 0};
    float distance = 0;
    if (is_walking() && walk_grid && has_aim) {
        // The move direction: the look direction of a path shorter than the
        // grid's head look-ahead is the end pose's facing, which would lead the
        // walker past its aim.
        distance = walk_grid->update_steering(position);
        heading = distance == 0 ? flattened(aim_forward) : walk_grid->move_direction;
    } else {
        heading = flattened(vec3_sub(aim_position, position));
        distance = vec3_length(heading);
        if (distance < settings.distance_close) heading = flattened(aim_forward);
    }
    heading = vec3_normalized(heading);

    // Set by loading, as the slide's start is not saved. With the aim as start, both ends of the
    // slide agree in x and z, so a walk loaded in kStateWalkClose covers the rest at once. One
    // loaded earlier overwrites the start when it gets there.
    if (flags_ & kFlagTakeCloseStart) {
        flags_ &= ~kFlagTakeCloseStart;
        close_start_ = aim_position;
    }

    MovementEncoder& encoder = character_->encoder();
    const float stay_speed = run ? settings.angular_stay_run : settings.angular_stay;
    const float walk_speed = run ? settings.angular_run : settings.angular_walk;
    // Read once: a state entered by falling through in this update is still judged by the blend
    // from before.
    const float blend = control_->slot_blend[AnimCtrl::kBodySlot];
    Vector3 turned = facing;

    switch (state_) {
        case kStateBeginWalking:
            freeze();
            control_->set_value(kAcAction, AC_ACTION::none);
            // A start nearer than distance_skip leaves the walk out and goes straight to the
            // reached aim.
            set_state(distance < settings.distance_skip ? kStateRotateFaceAim : kStateRotateToAim);
            break;
        case kStateRotateToAim:
            rotate_towards(heading, facing, turned, stay_speed, time);
            // Until the blend is over the turn is worked out but dropped. The change to far walk
            // below has no condition, so this state lasts one update.
            if (blend < time_in_state_) {
                facing = turned;
                character_->apply_upright_direction(facing);
            }
            freeze();
            control_->enable(true);
            set_state(kStateWalkFar);
            [[fallthrough]];
        case kStateWalkFar:
            rotate_towards(heading, facing, turned, walk_speed, time);
            if (distance > settings.distance_near) {
                set_walk_values(run);
                facing = turned;
                character_->apply_upright_direction(facing);
                break;
            }
            set_state(kStateWalkNear);
            near_direction_ = heading;
            [[fallthrough]];
        case kStateWalkNear: {
            near_direction_ = heading;
            // The root motion is redirected along the heading and cut to the distance left: a step
            // of 0.3 with 0.2 to go becomes 0.2.
            const float step = std::min(vec3_length(encoder.displacement), distance);
            encoder.displacement = vec3_scaled(heading, step);
            encoder.pending = 1;
            if (distance > settings.distance_close) {
                rotate_towards(near_direction_, facing, turned, walk_speed, time);
                facing = turned;
                character_->apply_upright_direction(facing);
                set_walk_values(run);
                break;
            }
            // Must be taken before the slide below, which interpolates from this point.
            close_start_ = position;
            set_state(kStateWalkClose);
        }
            [[fallthrough]];
        case kStateWalkClose:
            clear_motion_values();
            encoder.pending = 1;
            encoder.displacement = {0, 0, 0};
            // Without a blend there is no time to slide over, and the division below would be by
            // zero.
            if (blend == 0) {
                set_state(kStateAimReached);
            } else {
                // A long frame can pass the blend's end before the slide got
                // there: the last slide then takes the rest of the way.
                const float t = std::clamp(static_cast<float>(time_in_state_ / blend), 0.0f, 1.0f);
                const Vector3 end = {aim_position.x, position.y, aim_position.z};
                // Leads from the current position to the point due by now: with a blend of 0.4 and
                // 0.1 in the state, a quarter of the way from close_start_ to the aim.
                encoder.displacement =
                    vec3_sub(vec3_add(vec3_scaled(end, t), vec3_scaled(close_start_, 1.0f - t)), position);
                if (time_in_state_ >= blend) set_state(kStateAimReached);
            }
            break;
        case kStateAimReached:
            freeze();
            set_state(kStateRotateDestDirection);
            [[fallthrough]];
        case kStateRotateDestDirection:
        case kStateFacingTarget: {
            freeze();
            const float left = rotate_towards(aim_forward, facing, turned, stay_speed, time);
            if (std::fabs(left) < kTurnShown || blend < time_in_state_) {
                facing = turned;
                character_->apply_upright_direction(facing);
            }
            // The angle is the one before this step, so the state ends one update after the turn
            // has arrived.
            if (std::fabs(left) >= kTurnDone) break;
            set_state(kStateExecuteAction);
        }
            [[fallthrough]];
        case kStateExecuteAction:
            execute_action();
            break;
        case kStateDone: {
            const float length = control_->slot_length[AnimCtrl::kBodySlot];
            // The length was shortened by the action's time on entry, so only a remainder holds
            // the character here.
            if (!target_ || target_->get_action() == 0 || length == 0 || length <= time_in_state_)
                set_state(kStateUpdateOrientation);
            break;
        }
        case kStateUpdateOrientation:
            set_state(kStateSkipWalking);
            break;
        default:
            break;
    }
    // Runs after the switch so that the control works with the values just chosen. The time is
    // added last, so a state entered in this update meets the next one with a frame already
    // counted.
    control_->update();
    time_in_state_ += time.game.delta;
    return true;
}

// --- Save and load ---

int32_t CharacterAnimator::save(DataStream& stream) {
    // Tells load_fields() whether a target record follows, so it must match the target at the
    // moment of writing.
    if (target_)
        flags_ |= kFlagHasTarget;
    else
        flags_ &= ~kFlagHasTarget;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, state_))) return total;
    // Every load sets the close-start mark itself: leaving it out keeps a
    // save of a loaded walk the same as the save it came from.
    const uint32_t saved_flags = flags_ & ~kFlagTakeCloseStart;
    if (!add_count(total, write_value(stream, saved_flags))) return total;
    // The loader reads a type first and creates the target from it, so the target's own record has
    // to begin with that type.
    if (target_ && !add_count(total, target_->save(stream))) return total;
    if (!add_count(total, write_value(stream, time_in_state_))) return total;
    if (!add_count(total, write_value(stream, path_grid_))) return total;
    if (!add_count(total, write_vector3(stream, near_direction_))) return total;
    add_count(total, control_->save(stream));
    return total;
}

int32_t CharacterAnimator::load(DataStream& stream) {
    // Ends the current walk first, so its grid leaves the scene before a saved handle takes its
    // place.
    reset();
    const int32_t total = load_fields(stream);
    if (total < 0) {
        // A damaged record leaves no handle or target that the walk would use.
        target_.reset();
        path_grid_ = 0;
        flags_ = 0;
        state_ = kStateDisabled;
        time_in_state_ = 0;
    }
    return total;
}

int32_t CharacterAnimator::load_fields(DataStream& stream) {
    int32_t total = 0;
    int32_t state = 0;
    if (!add_count(total, read_value(stream, state))) return total;
    if (state < kStateDisabled || state > kStateFacingTarget) {
        log_error("Character [%s] animator: saved state %d is not a walk state", model_name(), state);
        return -1;
    }
    if (!add_count(total, read_value(stream, flags_))) return total;
    if (flags_ & kFlagHasTarget) {
        int32_t type = 0;
        if (!add_count(total, read_value(stream, type))) return total;
        target_.reset(create_controller_target(type));
        if (!target_) {
            log_error("Character [%s] animator: can't load target of type %d", model_name(), type);
            return -1;
        }
        if (!add_count(total, target_->load(stream))) return total;
    }
    double time = 0;
    int32_t path_grid = 0;
    if (!add_count(total, read_value(stream, time))) return total;
    if (!add_count(total, read_value(stream, path_grid))) return total;
    if (!add_count(total, read_vector3(stream, near_direction_))) return total;
    if (!add_count(total, control_->load(stream))) return total;
    // Stored only once every read has succeeded, and directly, so that loading sends no events.
    state_ = state;
    time_in_state_ = time;
    path_grid_ = path_grid;
    flags_ |= kFlagTakeCloseStart;
    return total;
}
