#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class PhysicsScene;

namespace platform::phys {
class Actor;
}

// What the physics code needs of the game's trigger objects. The game
// installs it; without it no trigger has a source and nothing is raised.
class PhysicsTriggerSources : public EngineSingleton<PhysicsTriggerSources> {
public:
    virtual ~PhysicsTriggerSources() = default;

    // The trigger object's placement pose and its three box extents; false
    // when the object is not a trigger.
    virtual bool read_source(GameObject& trigger, Matrix4x3& pose, Vector3& extents) = 0;
    // A shape of the entering object came into, or left, the trigger's box.
    // Called inside the SDK's fetch: only queue work, touch no physics.
    virtual void on_enter(GameObject& entering, GameObject& trigger) = 0;
    virtual void on_leave(GameObject& entering, GameObject& trigger) = 0;
};

// The body of one trigger object in a physics scene: a static actor with one
// box shape flagged as a trigger, in group 6, carrying this object's handle.
// A game object of kind 6, made by PhysicsScene::create_trigger or the save
// loader and deleted by PhysicsScene::release_trigger.
class PhysicsTrigger : public GameObject {
public:
    // Enter, leave, and not hit by rays.
    static constexpr uint32_t kShapeFlags = 0x43;
    static constexpr uint16_t kGroup = 6;

    // For the trigger object, in the physics scene.
    PhysicsTrigger(GameObject& source, PhysicsScene& scene);
    // For the save loader: no source nor scene until the record is read.
    explicit PhysicsTrigger(const char* name);
    // Releases once more; harmless when already inactive.
    ~PhysicsTrigger() override;

    GameObjectType get_type() const override { return kObjectPhysicsTrigger; }
    // The source trigger object's name; "Broken physic trigger" when it is gone.
    const char* get_name() const override;
    // The source trigger object's handle word; none when it is gone.
    ObjectHandle get_scene_handle() const override;
    bool push() override;
    bool pop() override;
    // The source and scene handles.
    int32_t save(DataStream& stream) override;
    // Leaves the trigger inactive: the restore relinks its actor.
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool simulate_late(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    // Deactivates: pops a registered trigger and drops the actor. Refused
    // (false, actor kept) while the scene simulates.
    bool release() override;

    // Creates the actor from the source's pose and extents, releasing an old
    // one first. Refused while the scene simulates (the trigger report runs
    // then): the caller repeats it later.
    bool activate();
    // Binds an actor restored from a saved game; false when it does not
    // belong here or its shape had to be mended (it stays bound then).
    bool relink(platform::phys::Actor* actor, uint32_t handle);
    // The source's pose and extents; false without a live source.
    bool read_source(Matrix4x3& pose, Vector3& extents);

    // The trigger object this stands for; null when it is gone.
    GameObject* source() const;
    // The owning physics scene; null when it is gone.
    PhysicsScene* scene() const;
    ObjectHandle source_handle() const { return source_; }
    ObjectHandle scene_handle() const { return scene_; }
    platform::phys::Actor* actor() const { return actor_; }
    bool registered() const { return registered_ != 0; }

private:
    bool scene_simulating() const;

    uint8_t registered_ = 0;
    ObjectHandle source_;
    ObjectHandle scene_;
    platform::phys::Actor* actor_ = nullptr;
};

// Installs the loading factory of physics triggers (kind 6).
void register_physics_trigger_factory();
