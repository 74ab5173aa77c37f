/*
 * Keeps the SDK actor of one trigger volume in step with the game object it stands for. The source
 * object and the physics scene are held as handles and resolved on use, so either may vanish
 * first. activate turns the source's pose and extents into a box actor, and release hands that
 * actor back to the SDK scene; both refuse while the scene simulates. After a saved game, load
 * restores the handles and forgets the actor, then relink binds the restored one.
 */
#include "core/physics/physics_trigger.h"

#include <cmath>
#include <new>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_sdk_pose.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

// Zero passes; a negative, infinite or NaN extent fails.
bool usable_extent(float value) {
    return std::isfinite(value) && value >= 0.0f;
}

}  // namespace

PhysicsTrigger::PhysicsTrigger(GameObject& source, PhysicsScene& scene)
    : GameObject(source.get_name()),
      source_(ObjectHandle(&source).index_value()),
      scene_(ObjectHandle(&scene).index_value()) {}

PhysicsTrigger::PhysicsTrigger(const char* name) : GameObject(name) {}

PhysicsTrigger::~PhysicsTrigger() {
    release();
}

GameObject* PhysicsTrigger::source() const {
    return source_.empty() ? nullptr : object_from_handle(source_);
}

PhysicsScene* PhysicsTrigger::scene() const {
    // The cast also gives null when the handle resolves to an object of another kind.
    return scene_.empty() ? nullptr : dynamic_cast<PhysicsScene*>(object_from_handle(scene_));
}

// A missing scene counts as not simulating, so release can still clear the actor pointer after the
// scene is gone.
bool PhysicsTrigger::scene_simulating() const {
    const PhysicsScene* owner = scene();
    return owner && (owner->flags & PhysicsScene::kSimulating) != 0;
}

const char* PhysicsTrigger::get_name() const {
    const GameObject* object = source();
    return object ? object->get_name() : "Broken physic trigger";
}

ObjectHandle PhysicsTrigger::get_scene_handle() const {
    const GameObject* object = source();
    return object ? ObjectHandle(GameObject::get_handle_word(object)) : ObjectHandle();
}

bool PhysicsTrigger::push() {
    if (registered_) return log_error("Can't push physics trigger [%s]: Already registered", get_name());
    registered_ = 1;
    return true;
}

bool PhysicsTrigger::pop() {
    if (!registered_) return log_error("Can't pop physics trigger [%s]: Push first", get_name());
    registered_ = 0;
    return true;
}

int32_t PhysicsTrigger::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, source_.value))) return total;
    add_count(total, write_value(stream, scene_.value));
    return total;
}

int32_t PhysicsTrigger::load(DataStream& stream) {
    int32_t total = 0;
    // The old pointer is only forgotten, not released, because the actor of the restored state
    // arrives later through relink.
    actor_ = nullptr;
    if (!add_count(total, read_value(stream, source_.value))) return total;
    add_count(total, read_value(stream, scene_.value));
    return total;
}

bool PhysicsTrigger::release() {
    // This runs before the simulation check, so a refused release still leaves the trigger popped.
    if (registered_) pop();
    if (scene_simulating())
        return log_error(
            "PANIC: Try to release physics trigger(deactivate) from onEnter|Leave event handler. use delayed "
            "releasing instead");
    if (actor_) {
        PhysicsScene* owner = scene();
        // The actor is destroyed through the SDK scene; with that gone, only the pointer is
        // cleared.
        if (owner && owner->sdk_scene()) owner->sdk_scene()->release_actor(*actor_);
        actor_ = nullptr;
    }
    return true;
}

bool PhysicsTrigger::read_source(Matrix4x3& pose, Vector3& extents) {
    GameObject* object = source();
    PhysicsTriggerSources* sources = PhysicsTriggerSources::instance();
    return object && sources && sources->read_source(*object, pose, extents);
}

bool PhysicsTrigger::activate() {
    if (scene_simulating())
        return log_error(
            "PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event handler. use "
            "delayed creation instead");
    // Releasing also pops a registered trigger, so one activated again has to be pushed again. If
    // the source then cannot be read, the trigger ends up with no actor.
    if (actor_) release();

    Matrix4x3 pose{};
    Vector3 extents{};
    if (!read_source(pose, extents)) return log_error(" Can't find trigger source to initialize");

    // relink compares the index bits of its handle with this same value, which is what ties a
    // restored actor to its trigger.
    const uint32_t link = ObjectHandle(this).index_value();
    phys::BoxShapeDesc box;
    box.shape_flags = kShapeFlags;
    box.group = kGroup;
    box.material_index = 0;
    box.density = 1.0f;
    box.mass = 0.0f;
    box.skin_width = -1.0f;
    box.user_data = link;
    box.name = get_name();
    box.dimensions = phys::Vec3{extents.x, extents.y, extents.z};

    phys::ActorDesc desc;
    desc.global_pose = to_sdk_pose(pose);
    desc.body = nullptr;
    desc.density = 1.0f;
    desc.flags = 0;
    desc.group = kGroup;
    desc.user_data = link;
    desc.name = get_name();
    desc.add_shape(box);

    if (!usable_extent(extents.x) || !usable_extent(extents.y) || !usable_extent(extents.z))
        return log_error("Invalid shape size for trigger %s (%4.2f,%4.2f,%4.2f)", get_name(), extents.x,
                         extents.y, extents.z);
    if (!box.is_valid() || !desc.is_valid())
        return log_error("Invalid [%s] trigger actor descriptor", get_name());
    PhysicsScene* owner = scene();
    phys::Scene* sdk_scene = owner ? owner->sdk_scene() : nullptr;
    if (!sdk_scene) return false;
    actor_ = sdk_scene->create_actor(desc);
    if (!actor_) return log_error(" Can't create physics trigger %s", get_name());
    return true;
}

bool PhysicsTrigger::relink(phys::Actor* actor, uint32_t handle) {
    // Only the index bits are compared, and a mismatch returns before actor_ changes.
    if (ObjectHandle(this).index_value() != (handle & ObjectHandle::kIndexMask))
        return log_error(" Can't re-link physics trigger actor [%s] with link [%08X]. Invalid pointers",
                         get_name(), handle);
    actor_ = actor;
    if (!actor_) return false;
    if (actor_->get_nb_shapes() > 1)
        return log_error("Physics actor [%s] is not trigger: too many shapes", get_name());
    if (actor_->get_nb_shapes() == 0) return false;
    phys::Shape* shape = actor_->get_shapes()[0];
    const uint32_t both = phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE;
    // Both bits are needed: a shape that reports only entering would never raise a leave.
    if ((shape->get_flags() & both) == both) return true;
    log_error("Physics trigger [%s] shapes flags is invalid. Restore valid flags", actor_->get_name());
    shape->set_flag(phys::NX_TRIGGER_ON_ENTER, true);
    shape->set_flag(phys::NX_TRIGGER_ON_LEAVE, true);
    return false;
}

namespace {

// Makes a trigger with empty handles, which answers get_name with the fallback text until load has
// read its source.
GameObject* load_physics_trigger(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    PhysicsTrigger* trigger = new (std::nothrow) PhysicsTrigger(name);
    if (!trigger) log_error("Can't create physics trigger [%s] for loading", name);
    return trigger;
}

}  // namespace

void register_physics_trigger_factory() {
    // A factory already installed for this kind stays, so a second call changes nothing.
    if (!object_factory(kObjectPhysicsTrigger))
        register_object_factory(kObjectPhysicsTrigger, &load_physics_trigger);
}
