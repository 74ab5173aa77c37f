#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"

class PhysicsScene;
class PhysicsTrigger;
class PhysicsTriggerSources;
class Scene;

// A trigger box of a scene: a placement pose, three box sizes and its own
// name. Objects entering and leaving it queue the "Trigger" class's handlers
// (object name, then trigger name) and move its inside count. A trigger whose
// name starts with "^" is the action trigger of a model waypoint: it posts
// nothing and has the entering model play the waypoint's action instead.
//
// The object's repository name is the scene's name, ".", and the own name;
// get_name() answers the own name.
class Trigger : public GameObject {
public:
    // The record's bytes before the name.
    static constexpr int32_t kRecordSize = 70;

    // A trigger of the scene without a body; the name is kept to 127
    // characters, "load" stands for none.
    Trigger(const char* name, const Matrix4x3& pose, const Vector3& size, ObjectHandle scene);

    GameObjectType get_type() const override { return kObjectTrigger; }
    int32_t get_subtype() const override { return get_kind(); }
    const char* get_name() const override { return own_name.c_str(); }
    // The owner scene; reported (and none) when the trigger has no owner.
    ObjectHandle get_scene_handle() const override;
    bool push() override { return true; }
    bool pop() override { return true; }
    // The trigger record with no physics trigger.
    int32_t save(DataStream& stream) override { return save_record(stream, 0); }
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    // The kind saved as the object's subtype: 0 for the only kind there is.
    virtual int32_t get_kind() const { return 0; }
    // Switches the trigger's body on or off; true when the state changed. A
    // trigger without a body never changes.
    virtual bool enable(bool /*on*/) { return false; }

    // An object came into the trigger's box (inside the physics fetch: this
    // only queues the script call), or left it.
    static void on_enter(GameObject& object, Trigger& trigger);
    static void on_leave(GameObject& object, Trigger& trigger);
    // True for an action trigger, which then posts nothing: a matching model
    // entering first plays the waypoint's action, and only matching models
    // are counted.
    static bool handle_action_trigger(Trigger& trigger, GameObject& object, bool entering);

    Scene* owner_scene() const;
    bool is_action_trigger() const { return own_name.c_str()[0] == '^'; }

    ObjectHandle scene;
    uint8_t enabled = 0;
    Matrix4x3 pose{};
    Vector3 size{};
    int32_t inside_count = 0;
    Name128 own_name;

protected:
    // The record: physics trigger handle, enabled, pose, size, inside count,
    // then the name as a length byte and its bytes. Bytes of the first five
    // fields, or the first negative result.
    int32_t save_record(DataStream& stream, int32_t physics_trigger);
    // Reads it back. A name longer than 127 characters or past the end of the
    // stream refuses the record (logged, negative); the name stays as it was.
    int32_t load_record(DataStream& stream, int32_t& physics_trigger);
};

// A trigger with a box in its scene's physics scene: a physics trigger,
// active while the trigger is enabled.
class TriggerStatic : public Trigger {
public:
    // Makes the trigger's physics trigger in the scene's physics scene unless
    // the name is none (a trigger to load) or that physics scene already has a
    // trigger of the name; never refused, the misses are logged.
    TriggerStatic(const Vector3& size, const Matrix4x3& pose, Scene& scene, const char* name);
    // Pops, releases and hands back the physics trigger.
    ~TriggerStatic() override;

    // A trigger of the scene for a saved record to fill; none when memory runs out.
    static TriggerStatic* create_for_load(Scene& scene);

    int32_t save(DataStream& stream) override { return save_record(stream, physics_trigger); }
    int32_t load(DataStream& stream) override { return load_record(stream, physics_trigger); }

    int32_t get_kind() const override { return 0; }
    // On: the physics trigger's box is made, and pushed when the scene is.
    // Off: it is popped and released. False when nothing changed or the body
    // could not be made.
    bool enable(bool on) override;

    // The physics trigger; null without one or once it is gone.
    PhysicsTrigger* find_physics_trigger() const;

    // The physics trigger's handle (24 bits; 0 none).
    int32_t physics_trigger = 0;

private:
    PhysicsScene* physics_scene() const;
};

// "^" and the name, at most 511 characters. Both name functions share one
// buffer: each call overwrites the text the previous one gave.
const char* make_action_trigger_name(const char* name);
// The scene's name, "." and the name, at most 511 characters.
const char* make_trigger_object_name(const Scene* scene, const char* name);

// The trigger of that name in the current scene; none without a scene or such
// a trigger.
Trigger* find_current_trigger(const char* name);

// How the physics code reaches the triggers; installed by the game's start-up.
PhysicsTriggerSources& game_trigger_sources();
