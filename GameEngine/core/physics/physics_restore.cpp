/*
 * Reconnects SDK objects coming out of a restored collection with the game objects that own them.
 * The collection calls the notify object for a scene, joint, actor or cloth; it reads the link in
 * the user data, looks up the live object, checks its kind and hands the pair to the restore
 * targets, which forward to the scene, model or trigger. A scene that cannot be bound sets a flag
 * that silences the callbacks for its contents, so a scene has to be announced before the objects
 * in it. Such scenes are collected and released in one separate step at the end.
 */
#include "core/physics/physics_restore.h"

#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"

namespace phys = platform::phys;

namespace {

constexpr uint32_t kHandleMask = 0xffffff;

// The live object the link's handle names, or none.
GameObject* linked_object(uint32_t link) {
    // The upper 8 bits are dropped for the lookup: link 0x05000012 gives handle 0x12. A link such
    // as 0x05000000 is not zero yet names no object, so callers log it instead of treating it as
    // unlinked.
    const uint32_t handle = link & kHandleMask;
    return handle == 0 ? nullptr : object_from_handle(ObjectHandle(handle));
}

}  // namespace

bool PhysicsRestoreTargets::adopt_scene(PhysicsScene& scene, phys::Scene& restored) {
    return scene.adopt_restored_scene(&restored);
}

bool PhysicsRestoreTargets::relink_joint(GameObject& model, phys::Joint& joint, uint32_t link) {
    // The cast gives null for an object that is not a physics model, and that null is passed on
    // for the model's static function to judge.
    return PhysicsModel::relink_joint(dynamic_cast<PhysicsModel*>(&model), &joint, link);
}

bool PhysicsRestoreTargets::relink_actor(GameObject& model, phys::Actor& actor, uint32_t link) {
    return PhysicsModel::relink_actor(dynamic_cast<PhysicsModel*>(&model), &actor, link);
}

bool PhysicsRestoreTargets::relink_cloth(GameObject& model, phys::Cloth& cloth, uint32_t link) {
    return PhysicsModel::relink_cloth(dynamic_cast<PhysicsModel*>(&model), &cloth, link);
}

bool PhysicsRestoreTargets::relink_trigger(GameObject& trigger, phys::Actor& actor, uint32_t link) {
    auto* physics_trigger = dynamic_cast<PhysicsTrigger*>(&trigger);
    // This relink is a member function, so a failed cast has to answer false before the call.
    return physics_trigger && physics_trigger->relink(&actor, link);
}

MyUserNotify::MyUserNotify(PhysicsEngine& engine, PhysicsRestoreTargets& targets)
    : engine_(engine), targets_(targets) {}

void MyUserNotify::on_scene(uint32_t /*index*/, phys::Scene& scene) {
    const uint32_t link = scene.get_user_data();
    // Cleared for each new scene, before any return, or the contents of a good scene would be
    // skipped after a bad one.
    in_unbound_scene_ = false;
    if (link == 0) {
        engine_.restore_still_frame_scene(scene);
        return;
    }
    GameObject* object = linked_object(link);
    // Casting a null object is harmless and gives null; the object is tested first below so that a
    // dead handle and a wrong kind get different messages.
    auto* physics_scene = dynamic_cast<PhysicsScene*>(object);
    if (!object) {
        log_error("Expected game object for physics scene restore [%i]",
                  static_cast<int32_t>(link & kHandleMask));
    } else if (!physics_scene) {
        log_error("Expected physics scene when physics scene restored");
    } else if (!targets_.adopt_scene(*physics_scene, scene)) {
        log_error("Can't restore physics scene [%s]: it has a scene already", object->get_name());
    } else {
        // The successful adoption leaves here, so the lines below serve the three logged failures
        // alone.
        return;
    }
    // The scene is kept for later because the instantiation is still running and goes on to report
    // the objects inside it.
    unbound_.push_back(&scene);
    in_unbound_scene_ = true;
}

void MyUserNotify::on_joint(phys::Joint& joint) {
    // Nothing is relinked or released one by one in an unbound scene; its objects go when the
    // scene is released.
    if (in_unbound_scene_) return;
    const uint32_t link = joint.get_user_data();
    GameObject* object = link == 0 ? nullptr : linked_object(link);
    if (object && object->get_type() == kObjectPhysicsModel) {
        targets_.relink_joint(*object, joint, link);
        return;
    }
    if (link != 0 && !object)
        log_error("Expected game object for physics joint restore [%i]",
                  static_cast<int32_t>(link & kHandleMask));
    else if (object)
        log_error("Expected physics model when physics joint restored");
    // Reached by an unlinked joint, which is dropped without a message, and by one whose link is
    // dead or names something other than a physics model.
    joint.get_scene().release_joint(joint);
}

void MyUserNotify::on_actor(phys::Actor& actor) {
    if (in_unbound_scene_) return;
    const uint32_t link = actor.get_user_data();
    // An actor without a link has no owner to find, so it is released from the scene it was
    // restored into.
    if (link == 0) {
        actor.get_scene().release_actor(actor);
        return;
    }
    GameObject* object = linked_object(link);
    if (!object) {
        // Unlike a joint, an actor with a bad link is logged and left in its scene; the same holds
        // for a cloth.
        log_error("Expected game object for physics restore [%i]", static_cast<int32_t>(link & kHandleMask));
    } else if (object->get_type() == kObjectPhysicsModel) {
        // The full link is passed, not the masked handle, so the upper 8 bits reach the model or
        // trigger as well.
        targets_.relink_actor(*object, actor, link);
    } else if (object->get_type() == kObjectPhysicsTrigger) {
        targets_.relink_trigger(*object, actor, link);
    } else {
        log_error("Expected physics model when physics restored");
    }
}

void MyUserNotify::on_cloth(phys::Cloth& cloth) {
    if (in_unbound_scene_) return;
    const uint32_t link = cloth.get_user_data();
    if (link == 0) {
        cloth.get_scene().release_cloth(cloth);
        return;
    }
    GameObject* object = linked_object(link);
    if (!object)
        log_error("Expected game object for physics cloth restore [%i]",
                  static_cast<int32_t>(link & kHandleMask));
    else if (object->get_type() == kObjectPhysicsModel)
        targets_.relink_cloth(*object, cloth, link);
    else
        log_error("Expected physics model when physics cloth restored");
}

void MyUserNotify::release_unbound_scenes(phys::Sdk& sdk) {
    // Call this after the instantiation has ended. The list is cleared afterwards because its
    // pointers are dead, which also makes a second call do nothing.
    for (phys::Scene* scene : unbound_) sdk.release_scene(*scene);
    unbound_.clear();
}
