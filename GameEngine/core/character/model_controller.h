#pragma once

#include <cstdint>

#include "core/foundation/logger.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class AnimCtrl;
class Character;
class CurrentTime;
class DataStream;
class Model;

// What moves a model: the player's or a script's steering. The motion code
// comes with the characters; until then each operation does nothing.
class ModelController {
public:
    virtual ~ModelController() = default;

    // Clears the motion flags and speeds and lets the animation control settle.
    virtual void stop_motion() {}
    // Clears the move request.
    virtual void stop() {}
    // Resets the steering state.
    virtual void reset() {}
    // The height of the eye camera above the model.
    virtual float get_eye_height() { return 0; }
    // Where the eye camera sits.
    virtual Vector3 get_head_point() { return Vector3{0, 0, 0}; }
    // Places the pose's position relative to the model.
    virtual void add_model_position(Matrix4x3& /*pose*/) {}
    // Leaves the running pace.
    virtual void stop_running() {}
    // The walking character behind the controller; none for other controllers.
    virtual Character* character() { return nullptr; }
    // The third-person checks of the action selection.
    virtual bool is_selection_mode() { return false; }
    virtual bool is_idle() { return false; }

    // --- Save and load: the controller's own record inside its model's ---
    // Bytes, or the first negative result. The steering state comes with the
    // character code: until then the record is empty.
    virtual int32_t save(DataStream& /*stream*/) { return 0; }
    virtual int32_t load(DataStream& /*stream*/) { return 0; }

    // --- What the model's commands tell the controller ---
    // 0 none, 1 a walking character.
    virtual int32_t get_type() { return 0; }
    // The model was placed at the pose.
    virtual void set_pose(const Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {}
    // The model was teleported (after it was placed).
    virtual void teleported() {}
    // The model's scale changed.
    virtual void scale_changed() {}
    // A script started an animation sequence on the model.
    virtual void stop_and_disable() {}
    // Log that the target kind is not supported and answer false.
    virtual bool go_to_waypoint(const char* /*name*/, bool /*direct*/) {
        return log_error("Controller NOT support WAYPOINT target type");
    }
    virtual bool go_trajectory(const char* /*name*/, bool /*random_start*/) {
        return log_error("Controller NOT support TRAJECTORY target type");
    }
    // An animation event's action: true when the controller took it. The
    // base takes every action.
    virtual bool action_done(const char* /*action*/) { return true; }

    // Selects the animation rules map of the name (a linked model's
    // "<resource>&<parent resource>"); the rules come with the animation control.
    virtual void select_rules_map(const char* /*name*/) {}

    // Not owned: the model owns the controller.
    Model* model = nullptr;
    // Two samples, 0.05 s apart, following the model's position.
    VectorSmooth position_smoother;
};

// A controller of the kind for the model, its smoother at the model's
// position; none (silently) for any kind but 1.
ModelController* create_model_controller(int32_t kind, Model& model);

// The character's animator state machine.
class CharacterAnimator {
public:
    static constexpr int32_t kStateExecuteAction = 11;
    static constexpr int32_t kStateDone = 12;
    static constexpr int32_t kStateUpdateOrientation = 14;

    virtual ~CharacterAnimator() = default;
    virtual void set_state(int32_t /*state*/) {}
    virtual int32_t state() const { return 0; }
};

// A walking character's controller.
class Character : public ModelController {
public:
    Character* character() override { return this; }
    int32_t get_type() override { return 1; }

    // 2 with an item, 0 crouched, else 1.
    virtual int32_t get_stance() { return 1; }
    // None until the character has its animation.
    virtual AnimCtrl* anim_ctrl() { return nullptr; }
    virtual CharacterAnimator* animator() { return nullptr; }
    // Takes the action only while the animator executes one, which is then
    // done; a name that is no animation action is logged.
    bool action_done(const char* action) override;
};
