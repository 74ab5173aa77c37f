#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/singleton.h"
#include "platform/physics/physics_collection.h"

class GameObject;
class PhysicsEngine;
class PhysicsScene;

// Where a restored SDK object goes once the game object its link names is
// found and of the right kind: its physics scene, model or trigger. The
// engine's own answers call those objects; tests install a double.
class PhysicsRestoreTargets : public EngineSingleton<PhysicsRestoreTargets> {
public:
    virtual ~PhysicsRestoreTargets() = default;
    // False when the physics scene keeps an SDK scene of its own.
    virtual bool adopt_scene(PhysicsScene& scene, platform::phys::Scene& restored);
    // model: a physics model (kind 2); trigger: a physics trigger (kind 6).
    virtual bool relink_joint(GameObject& model, platform::phys::Joint& joint, uint32_t link);
    virtual bool relink_actor(GameObject& model, platform::phys::Actor& actor, uint32_t link);
    virtual bool relink_cloth(GameObject& model, platform::phys::Cloth& cloth, uint32_t link);
    virtual bool relink_trigger(GameObject& trigger, platform::phys::Actor& actor, uint32_t link);
};

// Binds the objects of a restored collection to their game objects through
// the link in their user data (the low 24 bits: the owner's handle). Lives
// for one instantiation. Without a link, a joint, actor or cloth is released
// and a scene is the still-frame physics scene. A link naming no live object,
// or one of the wrong kind, is logged; such a joint is released, such a scene
// is released by release_unbound_scenes once the instantiation is over, and
// the objects in it are bound to nothing, as they go with it.
class MyUserNotify final : public platform::phys::CollectionNotify {
public:
    MyUserNotify(PhysicsEngine& engine, PhysicsRestoreTargets& targets);
    void on_scene(uint32_t index, platform::phys::Scene& scene) override;
    void on_joint(platform::phys::Joint& joint) override;
    void on_actor(platform::phys::Actor& actor) override;
    void on_cloth(platform::phys::Cloth& cloth) override;
    void release_unbound_scenes(platform::phys::Sdk& sdk);

private:
    PhysicsEngine& engine_;
    PhysicsRestoreTargets& targets_;
    std::vector<platform::phys::Scene*> unbound_;
    bool in_unbound_scene_ = false;
};
