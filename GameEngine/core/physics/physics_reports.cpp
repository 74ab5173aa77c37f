/*
 * Answers the physics SDK's callbacks by mapping actors back to game objects and acting on those.
 * A trigger report goes from the trigger shape's actor to its trigger's source and from the other
 * shape's actor to its model's owner, then to the shared trigger sources as an enter or leave
 * event. A shape hit by a character controller either pushes a loose body or moves the character's
 * own model. Controller hits and contact notifications change nothing.
 */
#include "core/physics/physics_reports.h"

#include <algorithm>

#include "core/foundation/object_repository.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_trigger.h"
#include "platform/crash/fault_handlers.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

GameObject* object_of_actor(const phys::Actor& actor) {
    // The handle must be tested before the lookup: an index of 0 means the actor is tied to no
    // game object, and the cast helpers below pass the resulting null on.
    const ObjectHandle handle(actor.get_user_data());
    return handle.index_value() == 0 ? nullptr : object_from_handle(handle);
}

PhysicsTrigger* physics_trigger_of(const phys::Actor& actor) {
    return dynamic_cast<PhysicsTrigger*>(object_of_actor(actor));
}

PhysicsModel* physics_model_of_actor(const phys::Actor& actor) {
    return dynamic_cast<PhysicsModel*>(object_of_actor(actor));
}

// The object the other shape's physics model belongs to; none for a body of
// no physics model or a model without owner (such a contact raises nothing).
GameObject* entering_object(const phys::Actor& actor) {
    PhysicsModel* model = physics_model_of_actor(actor);
    return model ? model->owner_object() : nullptr;
}

void raise_trigger_events(phys::Shape& trigger_shape, phys::Shape& other_shape, uint32_t status) {
    PhysicsTrigger* trigger = physics_trigger_of(trigger_shape.get_actor());
    GameObject* source = trigger ? trigger->source() : nullptr;
    GameObject* entering = entering_object(other_shape.get_actor());
    PhysicsTriggerSources* sources = PhysicsTriggerSources::instance();
    // A trigger without a source, a body without an owned model or a missing event hub drops the
    // report as a normal case, with nothing logged.
    if (!source || !entering || !sources) return;
    // The status is a set of bits, so both tests run; if both bits are set, the enter event comes
    // first.
    if (status & phys::NX_TRIGGER_ON_ENTER) sources->on_enter(*entering, *source);
    if (status & phys::NX_TRIGGER_ON_LEAVE) sources->on_leave(*entering, *source);
}

}  // namespace

void PhysicsReportsTrigger::on_trigger(phys::Shape& trigger_shape, phys::Shape& other_shape,
                                       uint32_t status) {
    platform::FaultGuard guard(kFaultCaption);
    try {
        raise_trigger_events(trigger_shape, other_shape, status);
    } catch (...) {
        // Whatever the report answers, the SDK's fetch goes on.
        platform::FaultRecord fault;
        fault.code = platform::kFaultCppException;
        platform::report_caught_fault(fault);
    }
}

void PhysicsContactReportsController::on_contact_notify(phys::ContactPair& /*pair*/, uint32_t /*events*/) {}

phys::ControllerAction PhysicsReportsController::on_shape_hit(const phys::ControllerShapeHit& hit) {
    phys::Actor* body = hit.shape ? &hit.shape->get_actor() : nullptr;
    // Static bodies and hits without a shape end here, so what follows deals with dynamic bodies,
    // kinematic ones among them.
    if (!body || !body->is_dynamic()) return phys::NX_ACTION_NONE;
    phys::Actor* own = hit.controller ? hit.controller->get_actor() : nullptr;
    PhysicsModel* model = own ? physics_model_of_actor(*own) : nullptr;
    if (!model) return phys::NX_ACTION_NONE;

    if (!body->read_body_flag(phys::NX_BF_KINEMATIC)) {
        // Squaring covers upward and downward motion with one test: 1e-6 means a vertical part of
        // 0.001 or more gives no push, so standing or landing on a body does not drive it down.
        if (hit.dir.y * hit.dir.y >= kLevelMotion) return phys::NX_ACTION_NONE;
        const float length = std::min(hit.length, kMaxPushLength);
        // With a length of 0.25 cut to 0.1, a mass of 2 gives 0.1 * 2 * 5 = 1, while a mass of 20
        // gives 10, which is capped at 5.
        const float coefficient = std::min(length * body->get_mass() * kPushFactor, kMaxPushCoefficient);
        const phys::Vec3 impulse{hit.dir.x * coefficient, hit.dir.y * coefficient, hit.dir.z * coefficient};
        body->add_force_at_local_pos(impulse, phys::Vec3{}, phys::NX_IMPULSE, true);
        return phys::NX_ACTION_NONE;
    }

    if (body->is_sleeping()) return phys::NX_ACTION_NONE;
    // A moving platform: up when the character was rising into it, else along
    // the contact normal without its downward part.
    Vector3 shove{0.0f, hit.length * hit.world_normal.y, 0.0f};
    // Half the hit length is used here: length 0.2 and normal (0.6, -0.8, 0) give (0.06, 0, 0), as
    // the downward part is clamped to 0.
    if (hit.dir.y <= 0.0f) {
        const float scale = hit.length * 0.5f;
        shove = Vector3{hit.world_normal.x * scale, std::max(hit.world_normal.y, 0.0f) * scale,
                        hit.world_normal.z * scale};
    }
    model->move(shove);
    return phys::NX_ACTION_NONE;
}

phys::ControllerAction PhysicsReportsController::on_controller_hit(const phys::ControllersHit& /*hit*/) {
    return phys::NX_ACTION_NONE;
}
