#pragma once

#include <cstdint>
#include <string>

#include "core/character/player_actions.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class AnimCtrl;
class Character;
class CurrentTime;
class DataStream;
class Model;

// What steers one model: walking, running, turning, placing, the movement
// targets, the player's actions for the main character and the state the
// scripts read. The model owns at most one and calls it from its update, save,
// load and script methods. Operations a kind does not support log their own
// text and answer false.
class ModelController {
public:
    // The kinds (`get_type`), also stored before the controller's record in its model's.
    enum Type : int32_t { kTypeNone = 0, kTypeCharacter = 1, kTypeBoat = 2, kTypePosition = 3 };

    // The smoother starts at the model's position, with every time delta 0.
    explicit ModelController(Model& owner);
    virtual ~ModelController();

    virtual int32_t get_type() = 0;
    virtual bool update(const CurrentTime& time) = 0;
    // The animation's root motion for this frame, in model space.
    virtual void add_root_motion(const Vector3& translation, const Quaternion& rotation) = 0;
    // The model was placed at the pose.
    virtual void set_pose(const Matrix4x3& pose, const CurrentTime& time) = 0;
    virtual Matrix3x3 get_orientation() = 0;
    virtual void set_param0(float /*value*/) {}
    virtual void set_param1(float /*value*/) {}
    virtual float get_param0() { return 0; }
    virtual float get_param1() { return 0; }
    virtual void set_param2(float /*value*/) {}
    virtual void set_param3(float /*value*/) {}
    virtual float get_param2() { return 0; }
    virtual float get_param3() { return 0; }
    // A script started an animation sequence on the model.
    virtual void stop_and_disable() = 0;
    // The model was teleported: a walk in progress ends.
    virtual void stop_if_walking() = 0;
    virtual void set_turning(bool /*turning*/) {}
    // The target control takes this controller's animation state.
    virtual void copy_animation_state(AnimCtrl& target) = 0;
    // The animation rules map of the name (a linked model's "<resource>&<parent resource>").
    virtual void load_animation_rules(const char* name) = 0;
    virtual bool is_crouch() { return false; }
    virtual bool is_item() { return false; }
    virtual bool is_run() { return false; }
    virtual bool has_target() = 0;
    virtual bool is_idle() { return false; }
    virtual void stop_running() = 0;
    // Before the model releases the controller.
    virtual void stop() {}
    virtual void set_scene_aim(float /*x*/, float /*y*/) {}
    // Third-person steering: the stick relative to the GTA camera.
    virtual void steer_relative(const Vector2& /*move*/, const CurrentTime& /*time*/, bool /*wide*/) {}
    // First-person steering: the move vector and the eye camera's facing.
    virtual void steer_first_person(const Vector3& /*move*/, const CurrentTime& /*time*/) {}
    // The facing becomes the model's forward axis.
    virtual void capture_facing() {}
    virtual Vector3 get_forward() = 0;
    virtual void set_input_blocked(bool blocked) = 0;
    virtual bool is_input_blocked() = 0;
    virtual void read_player_actions(PlayerActions& input) = 0;
    // The script handler of a walk event ("onMoveDone", "onBeforeMoveDone", "onActionDone").
    virtual bool set_event(const char* event, const char* handler);
    // An animation event's action: true when the controller took it.
    virtual bool action_done(const char* /*action*/) { return true; }
    // The name of the current value of an animation attribute ("stance", "movement", ...).
    virtual std::string get_state(const char* attribute);
    virtual void run(float value);
    // Where the walk looks; false when there is none.
    virtual bool get_eye_pose(Matrix4x3& out);
    // --- Walking commands; true when taken ---
    virtual bool stay();
    virtual bool go_to_waypoint(const char* name, bool direct);
    virtual bool follow_model(const char* object, float distance, float range);
    virtual bool go_trajectory(const char* waypoint, bool random_start);
    // --- The controller's record inside its model's: bytes, or the first negative result ---
    virtual int32_t save(DataStream& stream) = 0;
    virtual int32_t load(DataStream& stream) = 0;
    // Whether trigger actions are allowed.
    virtual bool query0() { return true; }
    // The gate action triggers consult before they act: query0's answer.
    bool allows_trigger_actions() { return query0(); }
    virtual bool query1() { return true; }
    // The eye camera's height above the model.
    virtual float get_eye_height() { return 0; }
    // Adds the model's position to the pose's position row.
    virtual void add_model_position(Matrix4x3& /*pose*/) {}
    // Where the eye camera sits.
    virtual Vector3 get_head_point() { return Vector3{0, 0, 0}; }
    virtual void set_limits(const Vector3& /*limits*/) {}
    // Clears the steering input and lets the animation control settle.
    virtual void reset_input() {}
    virtual void reserved1(float /*a*/, float /*b*/, float /*c*/) {}
    virtual void set_forward_key(bool /*down*/) {}
    virtual void set_back_key(bool /*down*/) {}
    virtual void set_left_key(bool /*down*/) {}
    virtual void set_right_key(bool /*down*/) {}
    // Walking forward on its own (true), or leaving it (false).
    virtual void set_auto_forward(bool /*on*/) {}
    virtual void set_extra_key(bool down) = 0;
    virtual void flip_crouch() {}
    virtual void flip_item() {}
    virtual void set_crouch(bool /*on*/) {}
    virtual void set_item(bool /*on*/) {}
    virtual void reserved2() {}
    virtual void set_run(bool /*on*/) {}
    virtual void flip_run() {}
    virtual void reserved3(float /*value*/) {}
    virtual void reserved4() {}
    virtual void set_selection_mode(bool /*on*/) {}
    virtual bool is_selection_mode() { return false; }
    virtual void reserved5(float /*value*/) {}
    virtual bool reserved6() { return false; }
    virtual void stop_again() {}
    virtual void enter_first_person_stance() = 0;

    // --- What the other callers ask beyond the list above ---
    // 0 crouched, 1 standing, 2 with an item.
    virtual int32_t get_stance() { return 1; }
    virtual void transform_changed() {}
    virtual void scale_changed() {}
    virtual bool push() { return true; }
    virtual bool pop() { return true; }
    // The walking character behind the controller; none for other controllers.
    virtual Character* character() { return nullptr; }
    // --- What the input's frame listeners and event handlers ask ---
    // false: free movement, then waiting for a command; true: movement held.
    virtual void set_command_mode(bool /*on*/) {}
    // Back to waiting for a command, unless the walk may not be broken off.
    virtual void cancel_command() {}
    // Stance, action, movement and direction reset; waiting for a command.
    virtual void stand_still() {}
    // Camera-relative movement follows the model's own displacement.
    virtual void set_motion_flag(bool /*on*/) {}

    // Not owned: the model owns the controller.
    Model* model = nullptr;
    // Two samples, 0.05 s apart, following the model's position.
    VectorSmooth position_smoother;
    // Set by an update that found the controller unusable: the model releases
    // and deletes it once the update has returned.
    bool release_requested = false;
};

// A controller of the kind for the model; none (silently) for any kind but 1.
ModelController* create_model_controller(int32_t kind, Model& model);

// Registers the script class "Controller" with the other script classes.
void add_controller_script_registration();
