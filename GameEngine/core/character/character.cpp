/*
 * Drives a model as a walking character, from key states and walk commands to the distance moved.
 * An update runs the animator first, then steers the main character by camera kind and hands the
 * collected root motion to the physics model. The direction key setters change attributes and
 * input together, and a stance change reaches the animation control before the direction is
 * recomputed. Walk commands clear the script handlers, so set_event has to follow the command it
 * belongs to. Save and load share one fixed field order.
 */
#include "core/character/character.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/animation/anim_ctrl.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/character_animator.h"
#include "core/character/character_services.h"
#include "core/character/controller_target.h"
#include "core/character/grid_object.h"
#include "core/character/player_actions.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_model_services.h"
#include "core/scene/scene.h"
#include "core/script/script_event.h"

namespace {

// Indexed by Character::Handler, so the order must match that enum. The entries are lower case
// because set_event lowers the name before the search.
constexpr const char* kHandlerEvents[Character::kHandlerCount] = {"onmovedone", "onbeforemovedone",
                                                                  "onactiondone"};
// Also sizes the text buffer in load, which adds one byte for the terminator.
constexpr int32_t kMaxCharacterNameLength = 127;
// Bytes the record keeps free after the encoder's rotation.
constexpr int32_t kEncoderReservedBytes = 20;

// The name cut to 127 characters and lower-cased; empty for none.
std::string lowered_name(const char* name) {
    if (!name) return std::string();
    // strnlen stops at the limit, so a longer name is matched by its first 127 characters only.
    return to_lower_ascii(std::string(name, strnlen(name, kMaxCharacterNameLength)));
}

// Index of the text in the table, -1 when absent.
template <size_t N>
int32_t find_name(const char* const (&table)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i) {
        if (name == table[i]) return static_cast<int32_t>(i);
    }
    return -1;
}

// Does nothing when the character services don't exist.
void set_block_control(bool block) {
    if (CharacterServices* services = CharacterServices::instance()) services->set_block_control(block);
}

int32_t write_quaternion_fields(DataStream& stream, const Quaternion& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return write_floats(stream, values, 4);
}

int32_t read_quaternion_fields(DataStream& stream, Quaternion& q) {
    float values[4] = {0, 0, 0, 0};
    const int32_t result = read_floats(stream, values, 4);
    // Assigned even when the read fails; the caller has to check the result before relying on q.
    q = {values[0], values[1], values[2], values[3]};
    return result;
}

}  // namespace

// Orientation and facing start from the model's present world matrix. The animator must exist
// before anything calls anim_ctrl(), which goes through it.
Character::Character(Model& owner) : ModelController(owner) {
    orientation = matrix4x3_to_quaternion(model->world_matrix);
    facing = model->world_matrix.x_axis;
    encoder_.owner = this;
    animator_ = std::make_unique<CharacterAnimator>(*this);
    set_run(false);
}

// The walk is stopped here, while the animator and the other members it may reach through its
// owner are still alive.
Character::~Character() {
    if (animator_ && animator_->is_walking()) {
        log_warning("Stop character [%s] target before destructor call", model->get_name());
        animator_->stop(CharacterAnimator::kStateWaitCommand);
    }
}

bool Character::update(const CurrentTime& time) {
    // Marked for release: the model deletes it after this update.
    if (release_requested) return true;
    elapsed += time.game.delta;
    animator_->update(time);
    // A model linked to a target isn't moved by its own root motion; the encoder is left as it is
    // until the link is empty.
    if (model->link().target().empty()) apply_encoder();
    return true;
}

// Scales the translation by the model's scale and turns it from model axes to world axes. With
// scale 2 on x, a translation of 0.5 along x becomes 1.0 along the model's x row.
void Character::add_root_motion(const Vector3& translation, const Quaternion& /*rotation*/) {
    const Matrix4x3& pose = model->world_matrix;
    const Vector3 scaled = {translation.x * model->scale.x, translation.y * model->scale.y,
                            translation.z * model->scale.z};
    const Vector3 world =
        vec3_add(vec3_add(vec3_scaled(pose.x_axis, scaled.x), vec3_scaled(pose.y_axis, scaled.y)),
                 vec3_scaled(pose.z_axis, scaled.z));
    // A set pending flag means the earlier displacement hasn't been applied yet, so the new one is
    // added to it; otherwise the old value is spent and gets replaced.
    encoder_.displacement = encoder_.pending ? vec3_add(encoder_.displacement, world) : world;
    encoder_.pending = 1;
}

// Steering comes before the move. Camera kinds not tested here, including -1 for no camera, skip
// the steering, but the displacement still goes to the physics model.
void Character::apply_encoder() {
    encoder_.pending = 1;
    for (float& value : encoder_.rotation) value = 0;
    if (is_main_character()) {
        const int32_t kind = current_camera_kind();
        if (kind == CAMERA_KIND_EYE) steer_by_first_person();
        if (kind == CAMERA_KIND_AUTO || kind == CAMERA_KIND_GTA) steer_by_follow();
    }
    // The rotation accumulator is always zero here: root-motion rotation
    // leaves the orientation as it is.
    if (PhysicsModel* physics = physics_model_of(model->physics_model)) {
        physics->move(encoder_.displacement);
        encoder_.pending = 0;
        return;
    }
    log_error(" Try to walk model [%s] without physics: Movement encoder failed", model->get_name());
    // A character without a physics model can't move, so it asks to be released; the next update
    // returns early on this flag.
    release_requested = true;
}

// For the main character the eye and third-person cameras are turned to the model's facing first,
// from the world pose it has before physics receives the new one. Without a physics model only the
// stored orientation changes here.
void Character::set_pose(const Matrix4x3& pose, const CurrentTime& time) {
    if (is_main_character()) {
        CameraControllerServices* cameras = CameraControllerServices::instance();
        CameraControllers* controllers = cameras ? cameras->controllers() : nullptr;
        Matrix4x3 facing_pose;
        if (controllers && get_model_facing_pose(*model, facing_pose)) {
            FollowCameraState& eye = controllers->eye_camera;
            eye.restart(time);
            eye.rotation_smoother.reset(matrix4x3_to_quaternion(facing_pose), time.game.time);
            // Updating at the same time as the reset brings the smoother's result up to date at
            // once, without waiting for a later frame.
            eye.rotation_smoother.update(time.game.time);
            controllers->gta_camera.reset_to_pose(facing_pose, time);
        }
    }
    orientation = matrix4x3_to_quaternion(pose);
    if (PhysicsModel* physics = physics_model_of(model->physics_model)) physics->set_pose(pose);
}

// Built from the stored quaternion, not from the model's world matrix.
Matrix3x3 Character::get_orientation() {
    Matrix3x3 out;
    quaternion_to_matrix3(orientation, out);
    return out;
}

void Character::stop_and_disable() {
    animator_->stop(CharacterAnimator::kStateDisabled);
}

void Character::stop_if_walking() {
    if (animator_->is_walking()) animator_->stop(CharacterAnimator::kStateWaitCommand);
}

void Character::stop() {
    animator_->stop(CharacterAnimator::kStateWaitCommand);
}

void Character::copy_animation_state(AnimCtrl& target) {
    target.set_state(anim_ctrl());
}

void Character::load_animation_rules(const char* name) {
    anim_ctrl().load_rules_map(name);
}

// A disabled animator reports no target even if it still holds one.
bool Character::has_target() {
    return animator_->state() != CharacterAnimator::kStateDisabled && animator_->target() != nullptr;
}

// Idle means that no command is being carried out. States not listed, such as kStateBeginWalking,
// kStateExecuteAction and kStateDone, count as busy.
bool Character::is_idle() {
    switch (animator_->state()) {
        case CharacterAnimator::kStateDisabled:
        case CharacterAnimator::kStateFreeMove:
        case CharacterAnimator::kStateWaitCommand:
        case CharacterAnimator::kStateSkipWalking:
            return true;
        default:
            return false;
    }
}

void Character::set_scene_aim(float x, float y) {
    CharacterServices* services = CharacterServices::instance();
    Scene* scene = services ? services->current_scene() : nullptr;
    if (scene) scene->action_zones.selection_direction = {x, y, 0};
}

// Stores a snapshot of the x row, whereas get_forward reads the live one.
void Character::capture_facing() {
    facing = model->world_matrix.x_axis;
}

Vector3 Character::get_forward() {
    return model->world_matrix.x_axis;
}

// Rewrites the five movement bits from the current actions on each call and keeps the others, such
// as kInputExtra. The key bits in attributes aren't touched, so the two sets can differ
// afterwards.
void Character::read_player_actions(PlayerActions& actions) {
    const auto set_bit = [this](uint32_t bit, bool on) { input = on ? (input | bit) : (input & ~bit); };
    const PlayerStep step = read_player_step(actions);
    set_bit(kInputForward, step.forward || step.mouse_forward);
    set_bit(kInputBack, step.back);
    set_bit(kInputLeft, step.left);
    set_bit(kInputRight, step.right);
    set_bit(kInputRun, step.running);
}

bool Character::set_event(const char* event, const char* handler) {
    const int32_t slot = find_name(kHandlerEvents, lowered_name(event));
    if (slot < 0) return log_error("Controller not support event with name [%s]", event ? event : "");
    handlers_[slot].assign(handler);
    return true;
}

// The index found in CONTROLLER_ATTRIBUTES serves both as the animation control's value slot and
// as the switch case, so that table and the kAc constants must keep the same order. An unknown
// name logs both messages and gives an empty string; a null or empty one logs only the second.
std::string Character::get_state(const char* attribute) {
    const std::string name = lowered_name(attribute);
    if (!name.empty()) {
        const int32_t found = find_name(CONTROLLER_ATTRIBUTES, name);
        if (found >= 0) {
            const int32_t value = anim_ctrl().value(found);
            const auto pick = [value](const auto& table) -> std::string {
                // A value outside the name table gives "unknown" instead of reading past its end.
                return value >= 0 && value < static_cast<int32_t>(std::size(table)) ? table[value]
                                                                                    : "unknown";
            };
            switch (found) {
                case kAcStance:
                    return pick(kAcStanceNames);
                case kAcMovement:
                    return pick(kAcMovementNames);
                case kAcDirection:
                    return pick(kAcDirectionNames);
                case kAcAction:
                    return pick(kAcActionNames);
                default:
                    return pick(kAcLookNames);
            }
        }
        log_error("Invalid CONTROLLER_ATTRIBUTES map name [%s]", attribute);
    }
    log_error(
        "Unsupported character controller state value. Possible values is: [action, stance, movement, direction "
        "and look]");
    return std::string();
}

// The state decides, not the name: an unknown action is logged and still finishes the action in
// progress. Outside kStateExecuteAction nothing is posted and the result is false.
bool Character::action_done(const char* action) {
    const std::string name = lowered_name(action);
    if (!name.empty() && find_name(kAcActionNames, name) < 0)
        log_error("Invalid AC_ACTION map name [%s]", action);
    if (animator_->state() != CharacterAnimator::kStateExecuteAction) return false;
    // Posted before the state changes, since the event's texts are taken from the animator's
    // current target.
    post_action_done_event();
    animator_->set_state(CharacterAnimator::kStateDone);
    return true;
}

void Character::post_action_done_event() {
    const char* handler_name = handlers_[kOnActionDone].c_str();
    // Without a script handler for the slot there is nobody to tell, so no event is built.
    if (!handler_name[0]) return;
    ControllerTarget* target = animator_->target();
    const char* action_name = "none";
    if (target) {
        const int32_t act = target->get_action();
        action_name = act >= 0 && act < AC_ACTION::count ? kAcActionNames[act] : "unknown";
    }
    ScriptEvent event;
    event.init4(handler_name, "onActionDone", model->get_name(),
                target ? target->get_display_name() : "none");
    event.add_text(action_name);
    post_script_event("CharacterAnimator.onBeforeFinish", event);
    event.release();
}

// Gives the model's pose moved ahead by the horizontal look direction; the axes stay the model's
// own. When it returns false, out is untouched. For example, a model at (5, 0, 2) facing (1, 0, 0)
// with a look direction of (0, 0, 1) gives the position (5, 0, 3).
bool Character::get_eye_pose(Matrix4x3& out) {
    if (animator_->state() == CharacterAnimator::kStateDisabled || !animator_->target() ||
        anim_ctrl().movement == AC_MOVEMENT::idle)
        return false;
    const Vector3 forward = model->world_matrix.x_axis;
    const Grid* grid = animator_->grid();
    Vector3 heading = grid ? grid->look_direction : forward;
    heading.y = 0;
    // Compares the squared length, so headings shorter than about 0.003 count as zero and fall
    // back to the world x axis.
    if (vec3_dot(heading, heading) < 0.00001f) heading = {1, 0, 0};
    // A look direction pointing behind the model is dropped for its forward: with forward (1, 0,
    // 0) and heading (-1, 0, 0) the dot product is -1. A sideways heading gives 0 and is kept.
    if (vec3_dot(forward, heading) < 0) heading = forward;
    out = model->world_matrix;
    out.position = vec3_add(out.position, heading);
    return true;
}

bool Character::stay() {
    animator_->go(CharacterAnimator::kGoNone, nullptr, 0, 0, false);
    clear_handlers();
    return true;
}

bool Character::go_to_waypoint(const char* name, bool direct) {
    animator_->go(direct ? CharacterAnimator::kGoDirectWaypoint : CharacterAnimator::kGoWaypoint, name, 0, 0,
                  false);
    // Handlers belong to one command; those set for the previous walk must not fire for this one.
    clear_handlers();
    return true;
}

// The new target is in place before the state becomes kStateBeginWalking, so the animator never
// starts this walk on the old one. Takes ownership of the target.
void Character::begin_walk(const char* name, std::unique_ptr<ControllerTarget> target, bool fresh_grid) {
    if (is_main_character()) set_block_control(true);
    animator_->replace_target(nullptr);
    if (debug_flag(kDebugCharacterAnimatorLog))
        log_message("Controller[%s]: go to [%s]", model->get_name(), name && name[0] ? name : "none");
    animator_->replace_target(std::move(target));
    // A trajectory starts without the old path grid; following a model keeps it.
    if (fresh_grid) animator_->remove_path_grid();
    animator_->set_state(CharacterAnimator::kStateBeginWalking);
    clear_handlers();
}

bool Character::follow_model(const char* object, float distance, float range) {
    begin_walk(object, std::make_unique<ControllerTarget_FOLLOW>(object ? object : "", distance, range),
               false);
    return true;
}

bool Character::go_trajectory(const char* waypoint, bool random_start) {
    begin_walk(waypoint,
               std::make_unique<ControllerTarget_TRAJECTORY>(waypoint ? waypoint : "", random_start), true);
    return true;
}

// Writes the fields in the order load reads them and returns the bytes written, or the error at
// the first step that fails. Any change of order or size here needs the same change in load.
int32_t Character::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, attributes))) return total;
    if (!add_count(total, write_value(stream, input))) return total;
    if (!add_count(total, write_quaternion_fields(stream, orientation))) return total;
    if (!add_count(total, write_value(stream, head_height))) return total;
    if (!add_count(total, write_value(stream, encoder_.pending))) return total;
    if (!add_count(total, write_vector3(stream, encoder_.displacement))) return total;
    if (!add_count(total, write_floats(stream, encoder_.rotation, 4))) return total;
    const uint8_t reserved[kEncoderReservedBytes] = {};
    if (!add_count(total, stream.write(reserved, kEncoderReservedBytes))) return total;
    if (!add_count(total, write_value(stream, encoder_.flag))) return total;
    if (!add_count(total, animator_->save(stream))) return total;
    if (!add_count(total, write_floats(stream, speeds, kSpeedCount))) return total;
    for (const Name128& handler_name : handlers_) {
        // A handler is stored as a 16-bit length and its characters without a terminator; an empty
        // one takes just the two length bytes.
        const uint16_t length = static_cast<uint16_t>(handler_name.length());
        if (!add_count(total, write_value(stream, length))) return total;
        if (length > 0 && !add_count(total, stream.write(handler_name.c_str(), length))) return total;
    }
    return total;
}

// Reads straight into the members, so after a failure the fields already read keep their loaded
// values. The return value must be checked before the character is used.
int32_t Character::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, attributes))) return total;
    if (!add_count(total, read_value(stream, input))) return total;
    if (!add_count(total, read_quaternion_fields(stream, orientation))) return total;
    if (!add_count(total, read_value(stream, head_height))) return total;
    if (!add_count(total, read_value(stream, encoder_.pending))) return total;
    if (!add_count(total, read_vector3(stream, encoder_.displacement))) return total;
    if (!add_count(total, read_floats(stream, encoder_.rotation, 4))) return total;
    uint8_t reserved[kEncoderReservedBytes];
    const int32_t skipped = stream.read(reserved, kEncoderReservedBytes);
    // The reserved bytes are dropped, but all 20 must be there or the fields after them would be
    // read from the wrong place.
    if (!add_count(total, skipped == kEncoderReservedBytes ? skipped : -1)) return total;
    if (!add_count(total, read_value(stream, encoder_.flag))) return total;
    if (!add_count(total, animator_->load(stream))) return total;
    if (!add_count(total, read_floats(stream, speeds, kSpeedCount))) return total;
    for (Name128& handler_name : handlers_) {
        handler_name.clear();
        uint16_t length = 0;
        if (!add_count(total, read_value(stream, length))) return total;
        // The limit keeps the read within text: 127 characters leave its last byte zero as the
        // terminator.
        if (length > kMaxCharacterNameLength) {
            log_error("Can't load character [%s]: event handler name of %u characters (at most %d)",
                      model->get_name(), static_cast<unsigned>(length), kMaxCharacterNameLength);
            return -1;
        }
        char text[kMaxCharacterNameLength + 1] = {};
        const int32_t got = length > 0 ? stream.read(text, length) : 0;
        if (!add_count(total, got == length ? got : -1)) return total;
        handler_name.assign(text);
    }
    // Movement keys held at the time of the save are released here; crouch, item and run bits
    // survive the load.
    reset_input();
    return total;
}

// Refreshes head_height as a side effect. A head height of 2.0 gives an eye height of 1.1 crouched
// and 1.86 otherwise.
float Character::get_eye_height() {
    head_height = model->get_head_height(false);
    return head_height * (is_crouch() ? 0.55f : 0.93f);
}

// Adds the position only; the model's rotation and scale play no part.
void Character::add_model_position(Matrix4x3& pose) {
    pose.position = vec3_add(pose.position, model->world_matrix.position);
}

// Prefers the camera bone to the plain head bone and raises the point by 0.1 along world y. The
// fallback also serves when a bone exists but its matrix can't be had.
Vector3 Character::get_head_point() {
    int32_t bone = model->find_bone("bip01 head_cam");
    if (bone < 0) bone = model->find_bone("bip01 head");
    Matrix4x3 head;
    if (bone >= 0 && model->get_bone_world_matrix(head, bone, 0))
        return vec3_add(head.position, Vector3{0, 0.1f, 0});
    // No head bone: the model's own height marks the head.
    return vec3_add(model->world_matrix.position, Vector3{0, model->get_head_height(false), 0});
}

// Releases movement and ends turning but keeps the lasting modes: attributes of 0x25 (run, crouch,
// forward key) become 0x05. The animation control stays disabled until something enables it again,
// as stand_still and enter_first_person_stance do.
void Character::reset_input() {
    input &= ~(kInputForward | kInputBack | kInputLeft | kInputRight | kInputRun);
    attributes &= ~(kMovingByInput | 0x10u | kForwardKey | kBackKey | kLeftKey | kRightKey);
    turning = 0;
    turn_mode = kStrafe;
    anim_ctrl().enable(false);
    anim_ctrl().update();
}

// The attribute bit remembers the key itself, while the input bit is what steering reads and may
// be rewritten by read_player_actions.
void Character::set_key(uint32_t attribute_bit, uint32_t input_bit, bool down) {
    if (down) {
        attributes |= attribute_bit;
        input |= input_bit;
    } else {
        attributes &= ~attribute_bit;
        input &= ~input_bit;
    }
}

void Character::set_forward_key(bool down) {
    set_key(kForwardKey, kInputForward, down);
}

void Character::set_back_key(bool down) {
    set_key(kBackKey, kInputBack, down);
}

void Character::set_left_key(bool down) {
    set_key(kLeftKey, kInputLeft, down);
}

void Character::set_right_key(bool down) {
    set_key(kRightKey, kInputRight, down);
}

// Switching on acts like a held forward key and recomputes the direction at once. Switching off
// passes the animator through free move to waiting for a command.
void Character::set_auto_forward(bool on) {
    if (on) {
        attributes |= kForwardKey;
        input |= kInputForward;
        update_input_direction();
        return;
    }
    animator_->set_state(CharacterAnimator::kStateFreeMove);
    // Checked again because the second change is wanted only if the animator really is in free
    // move.
    if (animator_->state() == CharacterAnimator::kStateFreeMove)
        animator_->set_state(CharacterAnimator::kStateWaitCommand);
}

void Character::set_extra_key(bool down) {
    input = down ? (input | kInputExtra) : (input & ~kInputExtra);
}

void Character::flip_crouch() {
    attributes ^= kCrouch;
    update_stance();
}

void Character::flip_item() {
    attributes ^= kItem;
    update_stance();
}

void Character::set_crouch(bool on) {
    // The bit is flipped below, so it must differ from the wanted value; an unchanged one also
    // skips the stance update.
    if (on == is_crouch()) return;
    attributes ^= kCrouch;
    update_stance();
}

void Character::set_item(bool on) {
    if (on == is_item()) return;
    attributes ^= kItem;
    update_stance();
}

// Copies the remembered forward key over the input bit, so a run change starts from the key's real
// state.
void Character::take_forward_key_as_input() {
    input = (attributes & kForwardKey) ? (input | kInputForward) : (input & ~kInputForward);
}

// Sets only kRun. Since is_run() compares it with kRunToggle, set_run(true) while the toggle is on
// makes is_run() false.
void Character::set_run(bool on) {
    if (on == ((attributes & kRun) != 0)) return;
    attributes ^= kRun;
    take_forward_key_as_input();
}

// The toggle stays on and reverses later set_run calls until it is flipped back.
void Character::flip_run() {
    attributes ^= kRunToggle;
    take_forward_key_as_input();
}

// Entering halts the animation and any command before the mode is marked; leaving clears only the
// mark.
void Character::set_selection_mode(bool on) {
    if (on) {
        AnimCtrl& control = anim_ctrl();
        control.set_value(kAcMovement, AC_MOVEMENT::idle);
        control.set_value(kAcDirection, AC_DIRECTION::none);
        control.set_value(kAcAction, AC_ACTION::none);
        control.update();
        animator_->set_state(CharacterAnimator::kStateWaitCommand);
    }
    selection_mode = on ? 1 : 0;
}

// Like stand_still, but with the fps stance in place of the one from the attributes. The control
// is enabled first and updated last, once all four values are set.
void Character::enter_first_person_stance() {
    AnimCtrl& control = anim_ctrl();
    control.enable(true);
    control.set_value(kAcStance, AC_STANCE::fps);
    control.set_value(kAcAction, AC_ACTION::none);
    control.set_value(kAcMovement, AC_MOVEMENT::idle);
    control.set_value(kAcDirection, AC_DIRECTION::none);
    animator_->set_state(CharacterAnimator::kStateWaitCommand);
    control.update();
}

// Relies on the numeric order of the animator's states: those above kStateWaitCommand count as a
// command in progress, except kStateSkipWalking. Lower states are left alone.
void Character::cancel_command() {
    const int32_t state = animator_->state();
    if (state > CharacterAnimator::kStateWaitCommand && state != CharacterAnimator::kStateSkipWalking)
        animator_->set_state(CharacterAnimator::kStateWaitCommand);
}

void Character::stand_still() {
    AnimCtrl& control = anim_ctrl();
    control.enable(true);
    control.set_value(kAcStance, get_stance());
    control.set_value(kAcAction, AC_ACTION::none);
    control.set_value(kAcMovement, AC_MOVEMENT::idle);
    control.set_value(kAcDirection, AC_DIRECTION::none);
    animator_->set_state(CharacterAnimator::kStateWaitCommand);
    control.update();
}

// An item takes precedence over crouching, so with both bits set the stance is stand_item.
int32_t Character::get_stance() {
    if (is_item()) return AC_STANCE::stand_item;
    return is_crouch() ? AC_STANCE::crouch : AC_STANCE::stand;
}

AnimCtrl& Character::anim_ctrl() {
    return animator_->control();
}

// A slot out of range gives an empty string, so the result is never null.
const char* Character::handler(int32_t slot) const {
    return slot >= 0 && slot < kHandlerCount ? handlers_[slot].c_str() : "";
}

void Character::clear_handlers() {
    for (Name128& name : handlers_) name.clear();
}

bool Character::is_main_character() const {
    return (model->flags & Model::kMainCharacter) != 0;
}

// The stance is set first so that the direction is recomputed with the new one in place.
void Character::update_stance() {
    anim_ctrl().set_value(kAcStance, get_stance());
    update_input_direction();
}

void Character::apply_upright_direction(const Vector3& direction) {
    model->face_direction(direction);
}
