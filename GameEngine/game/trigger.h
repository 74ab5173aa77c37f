#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"

class PhysicsScene;
class PhysicsTrigger;
class PhysicsTriggerSources;

// A trigger box of a scene: a placement pose, three box extents and a name.
// Objects entering and leaving it raise the "Trigger" class's handlers in the
// scripts, as queued script events with the trigger's and the object's names.
class Trigger : public GameObject {
public:
    // The global script functions standing for the "Trigger" class's handlers,
    // and the labels their events are queued under.
    static constexpr const char* kEnterHandler = "Trigger_onEnter";
    static constexpr const char* kLeaveHandler = "Trigger_onLeave";
    static constexpr const char* kEnterLabel = "Trigger.onEnter";
    static constexpr const char* kLeaveLabel = "Trigger.onLeave";

    Trigger(const char* name, const Matrix4x3& pose, const Vector3& extents, ObjectHandle scene);

    GameObjectType get_type() const override { return kObjectTrigger; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return scene_; }
    bool push() override { return true; }
    bool pop() override { return true; }
    // The pose's four rows and the extents.
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    // An object came into the trigger's box: queues the enter handler with
    // the two names and counts one more occupant. Action triggers (names
    // starting with "^") are handled elsewhere and are refused here.
    static void on_enter(GameObject& entering, Trigger& trigger);
    // The same with the leave handler and one occupant less.
    static void on_leave(GameObject& entering, Trigger& trigger);

    bool is_action_trigger() const { return get_name()[0] == '^'; }
    int32_t occupants() const { return occupants_; }

    Matrix4x3 pose;
    Vector3 extents;

private:
    ObjectHandle scene_;
    int32_t occupants_ = 0;
};

// A trigger with a body in its scene's physics scene: a physics trigger,
// active while the trigger is enabled.
class TriggerStatic : public Trigger {
public:
    // The render scene it belongs to gives the physics scene.
    TriggerStatic(const char* name, const Matrix4x3& pose, const Vector3& extents, ObjectHandle scene);
    // Pops, releases and hands back the physics trigger.
    ~TriggerStatic() override;

    // Makes the physics trigger; false (logged) without a physics scene or
    // when the physics scene already has a trigger of this name.
    bool create();
    // Enabled: the physics trigger is activated, and pushed when the scene is.
    // Disabled: it is popped and released. False when that failed.
    bool set_enabled(bool enabled);
    bool enabled() const { return enabled_; }

    // The physics trigger; null before create or when it is gone.
    PhysicsTrigger* physics_trigger() const;

private:
    PhysicsScene* physics_scene() const;
    bool scene_pushed() const;

    ObjectHandle physics_trigger_;
    bool enabled_ = false;
};

// How the physics code reaches the triggers; installed by the game's start-up.
PhysicsTriggerSources& game_trigger_sources();
