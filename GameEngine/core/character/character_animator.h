#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/vector_math.h"

class AnimCtrl;
class Character;
class ControllerTarget;
class CurrentTime;
class DataStream;
class Grid;
class Model;

// The walk state machine of a character: it owns the movement target and the
// model's animation control, keeps a path-grid object of the scene for the
// walk, turns the character towards its aim, chooses what the animation
// control plays and fires the walk's script events.
class CharacterAnimator {
public:
    enum State : int32_t {
        kStateDisabled = 0,
        kStateSelectionObject = 1,
        kStateFreeMove = 2,
        kStateWaitCommand = 3,
        kStateBeginWalking = 4,
        kStateRotateToAim = 5,
        kStateWalkFar = 6,
        kStateWalkNear = 7,
        kStateWalkClose = 8,
        kStateAimReached = 9,
        kStateRotateDestDirection = 10,
        kStateExecuteAction = 11,
        kStateDone = 12,
        kStateSkipWalking = 13,
        kStateUpdateOrientation = 14,
        kStateRotateFaceAim = 15,  // request only
        kStateFaceTarget = 16,     // request only
        kStateFacingTarget = 17,
    };
    // The kinds of `go`.
    enum GoKind : int32_t {
        kGoNone = 0,
        kGoWaypoint = 1,
        kGoFollow = 4,
        kGoTrajectory = 5,
        kGoDirectWaypoint = 6,
    };
    static constexpr uint32_t kFlagHasTarget = 0x400;
    static constexpr uint32_t kFlagTakeCloseStart = 0x8000;

    // Disabled, no target, the control made for the model and disabled.
    explicit CharacterAnimator(Character& owner);
    virtual ~CharacterAnimator();
    CharacterAnimator(const CharacterAnimator&) = delete;
    CharacterAnimator& operator=(const CharacterAnimator&) = delete;

    // A walking command; false (logged) for the kinds 2 and 3.
    bool go(int32_t kind, const char* name, float distance, float range, bool random_start);
    // Ends a walk into the state; the target is kept.
    void stop(int32_t state);
    // The state change with its rules, events and log line.
    virtual void set_state(int32_t state);
    bool update(const CurrentTime& time);
    // Drops the path grid and the target; "Disabled".
    void reset();

    // Inside the character's record. Bytes, or the first negative result.
    int32_t save(DataStream& stream);
    int32_t load(DataStream& stream);

    virtual int32_t state() const { return state_; }
    // A state of 4 or above other than "Skip walking".
    bool is_walking() const;
    // The state's name for the log; empty for 16 and 17.
    static const char* state_name(int32_t state);

    ControllerTarget* target() const { return target_.get(); }
    // Deletes the old target and keeps the new one (may be null).
    void replace_target(std::unique_ptr<ControllerTarget> target);
    // The walk's path-grid object; none without one.
    Grid* grid() const;
    // Takes the path grid out of the model's scene.
    void remove_path_grid();
    AnimCtrl& control() { return *control_; }
    double time_in_state() const { return time_in_state_; }

    // Turns `current` towards `target` in the xz plane by at most speed x the
    // time's first delta; `out` gets the new direction. Answers the whole
    // angle still to turn (radians), 0 for a target with a NaN.
    static float rotate_towards(const Vector3& target, const Vector3& current, Vector3& out, float speed,
                                const CurrentTime& time);

private:
    const char* model_name() const;
    bool is_main_character() const;
    // Enables the control and clears action, movement and direction.
    void clear_motion_values();
    void set_walk_values(bool run);
    // No root motion this frame.
    void freeze();
    void fire_before_move_done();
    void fire_move_done();
    void fire_action_done();
    void abandon_walk();
    void give_direct_path(Grid& walk_grid, const Matrix4x3& aim);
    void follow_path(const CurrentTime& time);
    void execute_action();
    int32_t load_fields(DataStream& stream);

    Model* model_ = nullptr;
    Character* character_ = nullptr;
    std::unique_ptr<ControllerTarget> target_;
    int32_t state_ = kStateDisabled;
    double time_in_state_ = 0;
    int32_t path_grid_ = 0;  // handle
    Vector3 near_direction_ = {0, 0, 0};
    Vector3 close_start_ = {0, 0, 0};
    std::unique_ptr<AnimCtrl> control_;
    uint32_t flags_ = 0;
    // The aim of the current update.
    Matrix4x3 aim_ = {};
};
