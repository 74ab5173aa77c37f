/*
 * Implements shapes and actors of a physics interface on top of Bullet collision objects.
 * ActorImpl::build takes over the shapes, uses the only one directly or joins them in a compound,
 * and puts a rigid body or a trigger ghost into the scene's world. The first shape stands for the
 * whole actor in filtering, trigger state and body material. Changes to a shape reach its actor
 * through refilter or shape_resized, and both lead to apply_body_flags, which brings mass, gravity
 * and axis locks back in line with the stored flags. A kinematic actor made by build keeps its
 * target pose in a motion state that Bullet reads when stepping.
 */
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_bullet.h"

namespace platform::phys {

namespace {

constexpr float kPi = 3.14159265358979f;

// Lets build derive a mass from a density. Kinds other than box, sphere and capsule give 0 and so
// add no mass by density.
float shape_volume(const ShapeImpl& shape) {
    const btCollisionShape* bt = shape.bt_shape();
    switch (shape.get_type()) {
        case NX_SHAPE_BOX: {
            const btVector3 half = static_cast<const btBoxShape*>(bt)->getHalfExtentsWithMargin();
            // Half sizes, so each of the three factors is doubled: halves of 0.5, 1 and 2 give a
            // volume of 8.
            return 8.0f * half.x() * half.y() * half.z();
        }
        case NX_SHAPE_SPHERE: {
            const float r = static_cast<const btSphereShape*>(bt)->getRadius();
            return 4.0f / 3.0f * kPi * r * r * r;
        }
        case NX_SHAPE_CAPSULE: {
            const auto* capsule = static_cast<const btCapsuleShape*>(bt);
            const float r = capsule->getRadius();
            // A cylinder between the caps plus one whole sphere for the two caps. Radius 1 and
            // half height 1 give about 6.28 + 4.19 = 10.47.
            return kPi * r * r * 2.0f * capsule->getHalfHeight() + 4.0f / 3.0f * kPi * r * r * r;
        }
        default:
            return 0.0f;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

ShapeImpl::ShapeImpl(const ShapeDesc& desc, btCollisionShape* shape, TriangleMeshImpl* mesh)
    : type_(desc.get_type()),
      shape_(shape),
      mesh_(mesh),
      local_pose_(to_bt(desc.local_pose)),
      group_(desc.group),
      groups_mask_(desc.groups_mask),
      flags_(desc.shape_flags),
      material_(desc.material_index),
      skin_width_(desc.skin_width >= 0.0f || !current_sdk() ? desc.skin_width
                                                            : current_sdk()->get_parameter(NX_SKIN_WIDTH)),
      user_data_(desc.user_data),
      name_(desc.name ? desc.name : "") {
    // The user pointer leads from a Bullet shape back to this object. The wrapper owns the Bullet
    // shape and holds one reference on the mesh, both until its destructor. A negative skin width
    // in the description was replaced above by the SDK's parameter, if there is an SDK.
    shape_->setUserPointer(this);
    if (mesh_) mesh_->add_reference();
}

ShapeImpl::~ShapeImpl() {
    if (mesh_) mesh_->drop_reference();
    delete shape_;
}

// Frees the old shape at once, so no collision object may still use it; ActorImpl::replace_shape
// switches the object over first.
void ShapeImpl::replace_shape(btCollisionShape* shape) {
    delete shape_;
    shape_ = shape;
    shape_->setUserPointer(this);
}

// Valid only after attach has set the actor; there is no check for null.
Actor& ShapeImpl::get_actor() const {
    return *actor_;
}

Mat34 ShapeImpl::get_global_pose() const {
    // Starts from the Bullet object's transform, not the motion state. After move_global_pose this
    // still gives the old place until Bullet has taken the new pose, while the actor's
    // get_global_pose already gives the new one.
    return from_bt(actor_->object()->getWorldTransform() * local_pose_);
}

Bounds3 ShapeImpl::get_world_bounds() const {
    btVector3 min, max;
    shape_->getAabb(actor_->object()->getWorldTransform() * local_pose_, min, max);
    return Bounds3{from_bt(min), from_bt(max)};
}

void ShapeImpl::set_group(uint16_t group) {
    PHYS_CALL("shape_set_group %u %u", user_data_, unsigned(group));
    if (group >= kGroupCount) {
        report(NXE_INVALID_PARAMETER, "Shape::set_group: group %u out of range", unsigned(group));
        return;
    }
    group_ = group;
    // Pairs already found were chosen under the old group, so the actor has to re-enter the world.
    // A shape not yet attached has nothing to refilter.
    if (actor_) actor_->refilter();
}

void ShapeImpl::set_groups_mask(const GroupsMask& mask) {
    PHYS_CALL("shape_set_groups_mask %u %08X %08X %08X %08X", user_data_, mask.bits0, mask.bits1, mask.bits2,
              mask.bits3);
    groups_mask_ = mask;
    if (actor_) actor_->refilter();
}

void ShapeImpl::set_flag(ShapeFlag flag, bool value) {
    PHYS_CALL("shape_set_flag %u %u %d", user_data_, unsigned(flag), value ? 1 : 0);
    flags_ = value ? (flags_ | flag) : (flags_ & ~uint32_t(flag));
    // The flag may be a trigger flag on the first shape, in which case refilter can swap a static
    // actor's object for another kind.
    if (actor_) actor_->refilter();
}

void ShapeImpl::set_material(uint16_t material_index) {
    PHYS_CALL("shape_set_material %u %u", user_data_, unsigned(material_index));
    // Stored without a range check. The filter does not use the material, so no refilter is
    // needed.
    material_ = material_index;
}

Vec3 ShapeImpl::get_dimensions() const {
    // A zero vector is the answer for any shape that is no box.
    if (type_ != NX_SHAPE_BOX) return Vec3{};
    return from_bt(static_cast<const btBoxShape*>(shape_)->getHalfExtentsWithMargin());
}

void ShapeImpl::set_dimensions(const Vec3& half) {
    PHYS_CALL("shape_set_dimensions %u %g %g %g", user_data_, double(half.x), double(half.y), double(half.z));
    if (type_ != NX_SHAPE_BOX) {
        report(NXE_INVALID_OPERATION, "Shape::set_dimensions: shape %u is no box", user_data_);
        return;
    }
    // A NaN fails these comparisons too; the finite checks that follow are there for infinity.
    const bool positive = half.x > 0.0f && half.y > 0.0f && half.z > 0.0f;
    if (!positive || !std::isfinite(half.x) || !std::isfinite(half.y) || !std::isfinite(half.z)) {
        report(NXE_INVALID_PARAMETER, "Shape::set_dimensions: invalid half sizes");
        return;
    }
    // The margin rule of a new box; Bullet's box keeps its size with the margin inside.
    auto* box = static_cast<btBoxShape*>(shape_);
    // The margin is at most half the smallest half size, so the inner box stays positive. Halves
    // of 1 give margin 0.04 and inner halves of 0.96; a smallest half of 0.05 gives margin 0.025
    // and an inner 0.025.
    const btScalar margin = std::min(0.04f, 0.5f * std::min({half.x, half.y, half.z}));
    // The margin goes first, because Bullet's setMargin adjusts the inner size to keep the old
    // outer one. In the other order it would alter the size just set.
    box->setMargin(margin);
    box->setImplicitShapeDimensions(to_bt(half) - btVector3(margin, margin, margin));
    if (actor_) actor_->shape_resized();
}

float ShapeImpl::get_radius() const {
    if (type_ != NX_SHAPE_SPHERE) return 0.0f;
    return static_cast<const btSphereShape*>(shape_)->getRadius();
}

void ShapeImpl::set_radius(float radius) {
    PHYS_CALL("shape_set_radius %u %g", user_data_, double(radius));
    if (type_ != NX_SHAPE_SPHERE) {
        report(NXE_INVALID_OPERATION, "Shape::set_radius: shape %u is no sphere", user_data_);
        return;
    }
    // Written as a negation so that NaN is refused as well.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        report(NXE_INVALID_PARAMETER, "Shape::set_radius: invalid radius");
        return;
    }
    static_cast<btSphereShape*>(shape_)->setUnscaledRadius(radius);
    if (actor_) actor_->shape_resized();
}

// A triangle's own material wins when the mesh has materials. A negative index means no triangle
// and gives the shape's material.
uint16_t ShapeImpl::material_at(int triangle_index) const {
    if (mesh_ && mesh_->has_materials() && triangle_index >= 0) {
        return mesh_->get_triangle_material(uint32_t(triangle_index));
    }
    return material_;
}

// ---------------------------------------------------------------------------

ActorImpl::ActorImpl(SceneImpl& scene, const ActorDesc* desc) : scene_(scene) {
    // Without a description the fields keep their defaults, and adopt() can supply group and user
    // data later.
    if (!desc) return;
    actor_flags_ = desc->flags;
    group_ = desc->group;
    user_data_ = desc->user_data;
    name_ = desc->name ? desc->name : "";
}

ActorImpl::~ActorImpl() {
    // Done first, while the object and shapes still exist for whatever the scene has to undo.
    scene_.forget_actor(*this);
    if (object_) {
        if (btRigidBody* rigid = body()) {
            // The world keeps plain pointers, so the object leaves it before being deleted. A
            // rigid body has its own removal because a dynamics world also lists bodies
            // separately.
            scene_.world().removeRigidBody(rigid);
        } else {
            scene_.world().removeCollisionObject(object_);
        }
        if (owns_object_) delete object_;
    }
    // Shapes and compound go after the object that points to them. The compound does not own its
    // children; the ShapeImpl objects delete those.
    shapes_.clear();
    delete compound_;
}

// Needs at least one shape, in the same order as desc.shapes, since the mass loop reads both by
// one index. Returns false for a moving body without a positive mass, before any object is made or
// added to the world.
bool ActorImpl::build(const ActorDesc& desc, std::vector<std::unique_ptr<ShapeImpl>> shapes,
                      float default_max_angular) {
    shapes_ = std::move(shapes);
    for (auto& shape : shapes_) {
        shape->attach(this);
        shape_list_.push_back(shape.get());
    }
    btCollisionShape* collision_shape = shapes_[0]->bt_shape();
    // A shape away from the actor's origin needs a compound even when alone, because a Bullet
    // object has no local pose for its shape. Children are added in the order of shapes_, which
    // shape_for_child relies on.
    const bool single = shapes_.size() == 1 && shapes_[0]->local_pose() == btTransform::getIdentity();
    if (!single) {
        compound_ = new btCompoundShape(true, int(shapes_.size()));
        for (auto& shape : shapes_) compound_->addChildShape(shape->local_pose(), shape->bt_shape());
        collision_shape = compound_;
    }
    const btTransform pose = to_bt(desc.global_pose);
    const BodyDesc* body_desc = desc.body;
    dynamic_ = body_desc != nullptr;
    // Only a static trigger becomes a ghost. A dynamic one stays a rigid body and merely loses its
    // contact response further down.
    if (!dynamic_ && shapes_[0]->is_trigger()) {
        make_trigger_ghost(collision_shape, pose);
        return true;
    }
    btScalar mass = 0;
    btVector3 inertia(0, 0, 0);
    const bool kinematic = dynamic_ && (body_desc->flags & NX_BF_KINEMATIC);
    if (dynamic_) {
        body_flags_ = body_desc->flags;
        max_angular_velocity_ =
            body_desc->max_angular_velocity >= 0.0f ? body_desc->max_angular_velocity : default_max_angular;
        // A kinematic body keeps its mass too, for when it is set free.
        mass = body_desc->mass;
        // Without a given mass the shapes are summed. The actor's density goes before a shape's
        // mass, and that before the shape's density: with no actor density, a shape of mass 3 and
        // one of density 2 and volume 1.5 make 3 + 3 = 6.
        if (mass <= 0.0f) {
            for (size_t i = 0; i < shapes_.size(); ++i) {
                const ShapeDesc& shape_desc = *desc.shapes[i];
                const float volume = shape_volume(*shapes_[i]);
                if (desc.density > 0.0f) {
                    mass += desc.density * volume;
                } else if (shape_desc.mass > 0.0f) {
                    mass += shape_desc.mass;
                } else {
                    mass += shape_desc.density * volume;
                }
            }
        }
        if (!kinematic) {
            // The negated test also refuses NaN. object_ is still null here, so the destructor has
            // nothing to take out of the world.
            if (!(mass > 0.0f)) return false;
            collision_shape->calculateLocalInertia(mass, inertia);
        } else if (!(mass > 0.0f) || !std::isfinite(mass)) {
            // A kinematic body works without a mass, so an unusable one becomes 0 instead of a
            // failure. Set free later, such a body stays immovable until set_mass gives it a mass.
            mass = 0;
        }
    }
    mass_ = mass;
    // Bullet expects a kinematic body to have zero mass; the real one waits in mass_ for
    // apply_mass.
    btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0 : mass, nullptr, collision_shape, inertia);
    info.m_startWorldTransform = pose;
    if (dynamic_) {
        info.m_linearDamping = body_desc->linear_damping;
        info.m_angularDamping = body_desc->angular_damping;
    }
    // Friction and restitution of the first shape's material; the contact
    // callback combines them per contact.
    const MaterialDesc& material = scene_.material_desc(shapes_[0]->get_material());
    info.m_friction = material.dynamic_friction;
    info.m_restitution = material.restitution;
    if (dynamic_ && (body_flags_ & NX_BF_KINEMATIC)) {
        // Starts at the same pose, because Bullet takes a body's first transform from its motion
        // state when there is one. Elsewhere a non-null motion_state_ marks an actor that
        // move_global_pose can move.
        motion_state_ = std::make_unique<PoseMotionState>(pose);
        info.m_motionState = motion_state_.get();
    }
    auto* rigid = new btRigidBody(info);
    object_ = rigid;
    // The pointer is stored as void, so it must be cast to CollisionOwner first. A reader casting
    // back to that type then gets the right address whatever other bases the actor has.
    object_->setUserPointer(static_cast<CollisionOwner*>(this));
    // Bullet calls its contact callback only for pairs in which an object carries this flag.
    object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (shapes_[0]->is_trigger()) {
        object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    if (dynamic_) {
        rigid->setLinearVelocity(to_bt(body_desc->linear_velocity));
        rigid->setAngularVelocity(to_bt(body_desc->angular_velocity));
        const float linear_sleep = body_desc->sleep_linear_velocity;
        const float angular_sleep = body_desc->sleep_angular_velocity;
        // A negative threshold keeps Bullet's own value.
        rigid->setSleepingThresholds(
            linear_sleep >= 0.0f ? linear_sleep : rigid->getLinearSleepingThreshold(),
            angular_sleep >= 0.0f ? angular_sleep : rigid->getAngularSleepingThreshold());
    }
    scene_.world().addRigidBody(rigid);
    // Comes after the adding, because addRigidBody gives a moving body the world's gravity, which
    // NX_BF_DISABLE_GRAVITY must be able to take away again.
    apply_body_flags();
    return true;
}

// The ghost keeps its own list of overlapping pairs and pushes nothing. The shape stays owned by
// the actor, as with a rigid body.
void ActorImpl::make_trigger_ghost(btCollisionShape* shape, const btTransform& pose) {
    auto* ghost = new btPairCachingGhostObject();
    ghost->setCollisionShape(shape);
    ghost->setWorldTransform(pose);
    ghost->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Overlaps are read after every step, also with sleeping bodies around.
    ghost->setActivationState(DISABLE_DEACTIVATION);
    ghost->setUserPointer(static_cast<CollisionOwner*>(this));
    object_ = ghost;
    scene_.world().addCollisionObject(ghost);
}

// The counterpart refilter uses when a static actor's first shape stops being a trigger. Mass 0
// makes the body static, and the material is read again from the first shape.
void ActorImpl::make_static_body(btCollisionShape* shape, const btTransform& pose) {
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape);
    info.m_startWorldTransform = pose;
    const MaterialDesc& material = scene_.material_desc(shapes_[0]->get_material());
    info.m_friction = material.dynamic_friction;
    info.m_restitution = material.restitution;
    auto* rigid = new btRigidBody(info);
    rigid->setUserPointer(static_cast<CollisionOwner*>(this));
    rigid->setCollisionFlags(rigid->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    object_ = rigid;
    scene_.world().addRigidBody(rigid);
}

// Wraps an object that somebody else made; nothing is added to the world here. The actor counts as
// kinematic but gets no motion state, so move_global_pose refuses it.
void ActorImpl::adopt(btCollisionObject* object, std::unique_ptr<ShapeImpl> shape, uint16_t group,
                      uint32_t user_data) {
    object_ = object;
    dynamic_ = true;
    body_flags_ = NX_BF_KINEMATIC;
    group_ = group;
    user_data_ = user_data;
    shape->attach(this);
    shape_list_.push_back(shape.get());
    // Moved in last, since the lines before still use the pointer.
    shapes_.push_back(std::move(shape));
    object_->setUserPointer(static_cast<CollisionOwner*>(this));
}

void ActorImpl::apply_mass() {
    btRigidBody* rigid = body();
    if (!rigid || !dynamic_) return;
    btCollisionShape* shape = rigid->getCollisionShape();
    // A concave shape, such as a triangle mesh, has no usable inertia in Bullet, so its body is
    // held immovable whatever mass_ says.
    if ((body_flags_ & NX_BF_KINEMATIC) || !(mass_ > 0.0f) || shape->isConcave()) {
        if (rigid->getInvMass() != 0) rigid->setMassProps(0, btVector3(0, 0, 0));
    } else {
        btVector3 inertia(0, 0, 0);
        shape->calculateLocalInertia(mass_, inertia);
        rigid->setMassProps(mass_, inertia);
    }
    // setMassProps changes the local inertia only; this carries it over to world axes for the
    // current rotation.
    rigid->updateInertiaTensor();
}

void ActorImpl::apply_body_flags() {
    btRigidBody* rigid = body();
    if (!rigid || !dynamic_) return;
    // Before the gravity: Bullet keeps gravity as a force, scaled by the mass.
    apply_mass();
    // Read after apply_mass, because setMassProps sets or clears the static flag among these very
    // flags.
    int flags = rigid->getCollisionFlags();
    if (body_flags_ & NX_BF_KINEMATIC) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        // Bullet does not read the motion state of a sleeping kinematic body, so this one must
        // never fall asleep.
        rigid->setActivationState(DISABLE_DEACTIVATION);
    } else {
        flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    rigid->setCollisionFlags(flags);
    if (body_flags_ & NX_BF_DISABLE_GRAVITY) {
        rigid->setFlags(rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        // The flag only keeps the world from setting gravity again; the force already stored has
        // to be cleared too.
        rigid->setGravity(btVector3(0, 0, 0));
    } else {
        rigid->setFlags(rigid->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        rigid->setGravity(to_bt(scene_.get_gravity()));
    }
    // A factor of 0 locks an axis and 1 leaves it free: with only NX_BF_FROZEN_POS_Y set, the
    // linear factor is (1, 0, 1).
    const auto frozen = [&](BodyFlag flag) { return (body_flags_ & flag) ? 0.0f : 1.0f; };
    rigid->setLinearFactor(
        btVector3(frozen(NX_BF_FROZEN_POS_X), frozen(NX_BF_FROZEN_POS_Y), frozen(NX_BF_FROZEN_POS_Z)));
    rigid->setAngularFactor(
        btVector3(frozen(NX_BF_FROZEN_ROT_X), frozen(NX_BF_FROZEN_ROT_Y), frozen(NX_BF_FROZEN_ROT_Z)));
}

Scene& ActorImpl::get_scene() const {
    return scene_;
}

Mat34 ActorImpl::get_global_pose() const {
    // The target of the last move counts as the pose, even before a step has carried the body
    // there.
    if (motion_state_) return from_bt(motion_state_->pose);
    return from_bt(object_->getWorldTransform());
}

Vec3 ActorImpl::get_global_position() const {
    return get_global_pose().t;
}

void ActorImpl::set_global_pose(const Mat34& pose) {
    PHYS_CALL("set_global_pose %u %g %g %g", user_data_, double(pose.t.x), double(pose.t.y),
              double(pose.t.z));
    const btTransform transform = to_bt(pose);
    object_->setWorldTransform(transform);
    // Every copy of the pose changes together. An old interpolation transform would show the
    // former place, and an old motion state would pull a kinematic body back on the next step.
    if (btRigidBody* rigid = body()) rigid->setInterpolationWorldTransform(transform);
    if (motion_state_) motion_state_->pose = transform;
    object_->activate(true);
    // Refreshes the broadphase box now, so that queries before the next step find the object in
    // its new place.
    scene_.world().updateSingleAabb(object_);
}

void ActorImpl::move_global_pose(const Mat34& pose) {
    PHYS_CALL("move_global_pose %u %g %g %g", user_data_, double(pose.t.x), double(pose.t.y),
              double(pose.t.z));
    if (!motion_state_) {
        report(NXE_INVALID_OPERATION, "move_global_pose: actor %u is not kinematic", user_data_);
        return;
    }
    // Only the target is set. Bullet takes it up in a step and derives a velocity from the
    // distance, unlike the jump of set_global_pose.
    motion_state_->pose = to_bt(pose);
}

void ActorImpl::set_group(uint16_t group) {
    PHYS_CALL("actor_set_group %u %u", user_data_, unsigned(group));
    if (group >= kGroupCount) {
        report(NXE_INVALID_PARAMETER, "Actor::set_group: group %u out of range", unsigned(group));
        return;
    }
    // No refilter: the filter uses the first shape's group and falls back on this one only for an
    // actor without shapes.
    group_ = group;
}

void ActorImpl::raise_body_flag(BodyFlag flag) {
    PHYS_CALL("raise_body_flag %u %u", user_data_, unsigned(flag));
    if (!dynamic_ || !body()) return;
    const bool was_kinematic = body_flags_ & NX_BF_KINEMATIC;
    body_flags_ |= flag;
    // Only the change to kinematic takes this path. The motion state starts at the current pose,
    // so the body does not jump, and its old velocities are cleared.
    if (!was_kinematic && (flag & NX_BF_KINEMATIC)) {
        motion_state_ = std::make_unique<PoseMotionState>(object_->getWorldTransform());
        body()->setMotionState(motion_state_.get());
        body()->setLinearVelocity(btVector3(0, 0, 0));
        body()->setAngularVelocity(btVector3(0, 0, 0));
        // Pairs are found again for the body's new kind.
        refilter();
        return;
    }
    apply_body_flags();
}

void ActorImpl::clear_body_flag(BodyFlag flag) {
    PHYS_CALL("clear_body_flag %u %u", user_data_, unsigned(flag));
    if (!dynamic_ || !body()) return;
    body_flags_ &= ~uint32_t(flag);
    if ((flag & NX_BF_KINEMATIC) && motion_state_) {
        // The body holds a plain pointer to the motion state, so it is detached before the state
        // is freed.
        body()->setMotionState(nullptr);
        motion_state_.reset();
        // Must be the forcing call: Bullet's setActivationState does not leave
        // DISABLE_DEACTIVATION, and the body could never sleep again.
        body()->forceActivationState(ACTIVE_TAG);
        refilter();
        return;
    }
    apply_body_flags();
}

float ActorImpl::get_mass() const {
    // The stored mass, since Bullet's own is 0 while the body is kinematic.
    return mass_;
}

void ActorImpl::set_mass(float mass) {
    PHYS_CALL("set_mass %u %g", user_data_, double(mass));
    if (!dynamic_ || !body()) return;
    if (!(mass > 0.0f) || !std::isfinite(mass)) {
        report(NXE_INVALID_PARAMETER, "Actor::set_mass: mass %g is not positive", double(mass));
        return;
    }
    mass_ = mass;
    // All settings are applied again because gravity is held as a force: under a gravity of 10,
    // going from mass 2 to 4 must raise it from 20 to 40.
    apply_body_flags();
}

float ActorImpl::get_linear_damping() const {
    const btRigidBody* rigid = body();
    return rigid && dynamic_ ? rigid->getLinearDamping() : 0.0f;
}

void ActorImpl::set_linear_damping(float damping) {
    PHYS_CALL("set_linear_damping %u %g", user_data_, double(damping));
    btRigidBody* rigid = body();
    if (!rigid || !dynamic_) return;
    if (!(damping >= 0.0f) || !std::isfinite(damping)) {
        report(NXE_INVALID_PARAMETER, "Actor::set_linear_damping: %g is negative", double(damping));
        return;
    }
    // Bullet sets both dampings in one call, so the angular one is passed back unchanged. It also
    // limits them to 0..1, so 1.5 reads back as 1.
    rigid->setDamping(damping, rigid->getAngularDamping());
}

float ActorImpl::get_angular_damping() const {
    const btRigidBody* rigid = body();
    return rigid && dynamic_ ? rigid->getAngularDamping() : 0.0f;
}

void ActorImpl::set_angular_damping(float damping) {
    PHYS_CALL("set_angular_damping %u %g", user_data_, double(damping));
    btRigidBody* rigid = body();
    if (!rigid || !dynamic_) return;
    if (!(damping >= 0.0f) || !std::isfinite(damping)) {
        report(NXE_INVALID_PARAMETER, "Actor::set_angular_damping: %g is negative", double(damping));
        return;
    }
    // The linear damping is handed back as it was, under the same 0..1 limit.
    rigid->setDamping(rigid->getLinearDamping(), damping);
}

void ActorImpl::shape_resized() {
    if (!object_) return;
    // A compound caches the bounds around its children and does not notice a child changing size.
    if (compound_) compound_->recalculateLocalAabb();
    // The inertia depends on the size, so mass and inertia are worked out again; the mass itself
    // stays, even if it came from a density.
    apply_body_flags();
    if (object_->getBroadphaseHandle()) scene_.world().updateSingleAabb(object_);
    object_->activate(true);
}

Vec3 ActorImpl::get_linear_velocity() const {
    const btRigidBody* rigid = body();
    return rigid ? from_bt(rigid->getLinearVelocity()) : Vec3{};
}

void ActorImpl::set_linear_velocity(const Vec3& velocity) {
    if (btRigidBody* rigid = body()) {
        rigid->setLinearVelocity(to_bt(velocity));
        // A sleeping body is not moved, so the new velocity would have no effect without waking
        // it.
        rigid->activate(true);
    }
}

Vec3 ActorImpl::get_angular_velocity() const {
    const btRigidBody* rigid = body();
    return rigid ? from_bt(rigid->getAngularVelocity()) : Vec3{};
}

void ActorImpl::set_angular_velocity(const Vec3& velocity) {
    if (btRigidBody* rigid = body()) {
        rigid->setAngularVelocity(to_bt(velocity));
        rigid->activate(true);
    }
}

bool ActorImpl::is_sleeping() const {
    // A static actor never reports sleeping, whatever state Bullet gives its object.
    return dynamic_ && !object_->isActive();
}

void ActorImpl::wake_up(float) {
    // The argument is ignored; activating restarts Bullet's own count towards sleep.
    if (dynamic_) object_->activate(true);
}

void ActorImpl::put_to_sleep() {
    // Kinematic bodies are left out, as they must stay awake for their motion state to be read.
    if (dynamic_ && !(body_flags_ & NX_BF_KINEMATIC)) object_->setActivationState(ISLAND_SLEEPING);
}

// The force is in world axes, the point in the body's frame. Static and kinematic actors ignore
// the call, and an unknown mode is reported without waking the body.
void ActorImpl::add_force_at_local_pos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) {
    PHYS_CALL("add_force_at_local_pos %u %g %g %g %g %g %g %u %d", user_data_, double(force.x),
              double(force.y), double(force.z), double(pos.x), double(pos.y), double(pos.z), unsigned(mode),
              wakeup ? 1 : 0);
    btRigidBody* rigid = body();
    if (!rigid || !dynamic_ || (body_flags_ & NX_BF_KINEMATIC)) return;
    // The body's frame is its centre of mass: the point's offset from it in world axes.
    const btVector3 offset = rigid->getWorldTransform().getBasis() * to_bt(pos);
    const btVector3 vector = to_bt(force);
    switch (mode) {
        case NX_FORCE:
            rigid->applyForce(vector, offset);
            break;
        case NX_ACCELERATION:
            // Multiplying by the mass cancels Bullet's division by it: an acceleration of 5 on
            // mass 2 becomes a force of 10.
            rigid->applyForce(vector * mass_, offset);
            break;
        case NX_IMPULSE:
        case NX_SMOOTH_IMPULSE:
            rigid->applyImpulse(vector, offset);
            break;
        case NX_VELOCITY_CHANGE:
        case NX_SMOOTH_VELOCITY_CHANGE:
            // The same for a sudden change: 3 on mass 2 is an impulse of 6, which changes the
            // velocity by 3. The smooth modes act at once like the plain ones.
            rigid->applyImpulse(vector * mass_, offset);
            break;
        default:
            report(NXE_INVALID_PARAMETER, "add_force_at_local_pos: unknown force mode %u", unsigned(mode));
            return;
    }
    if (wakeup) rigid->activate(true);
}

// Either the actor's flag or that of its filter shape turns collision off for the whole actor.
bool ActorImpl::collision_disabled() const {
    if (actor_flags_ & NX_AF_DISABLE_COLLISION) return true;
    const ShapeImpl* shape = filter_shape();
    return shape && (shape->get_flags() & NX_SF_DISABLE_COLLISION);
}

uint16_t ActorImpl::filter_group() const {
    // The first shape's group decides for all shapes, also in a compound.
    return shapes_.empty() ? group_ : shapes_[0]->get_group();
}

GroupsMask ActorImpl::filter_mask() const {
    return shapes_.empty() ? GroupsMask{} : shapes_[0]->get_groups_mask();
}

// Makes a change of group, mask, flags or kind take effect by putting the object into the world
// anew. An object without a broadphase handle is not in the world and is left alone.
void ActorImpl::refilter() {
    if (!object_ || !object_->getBroadphaseHandle()) return;
    // A static actor whose first shape became or stopped being a trigger
    // changes its kind of object.
    const bool ghost = btGhostObject::upcast(object_) != nullptr;
    if (!dynamic_ && owns_object_ && !shapes_.empty() && shapes_[0]->is_trigger() != ghost) {
        // Joints refer to the object about to be deleted, so they are released first.
        scene_.release_joints_of(*this);
        // Shape and pose are saved for the new object. The shape outlives the old one because it
        // belongs to shapes_ or compound_.
        btCollisionShape* shape = object_->getCollisionShape();
        const btTransform pose = object_->getWorldTransform();
        if (btRigidBody* rigid = body()) {
            scene_.world().removeRigidBody(rigid);
        } else {
            scene_.world().removeCollisionObject(object_);
        }
        delete object_;
        object_ = nullptr;
        // A ghost here means the actor was a trigger and no longer is, so it becomes a static
        // body; otherwise the reverse.
        if (ghost) {
            make_static_body(shape, pose);
        } else {
            make_trigger_ghost(shape, pose);
        }
        return;
    }
    if (!shapes_.empty() && shapes_[0]->is_trigger()) {
        object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    // Re-entering the world drops the object's pairs and finds them again
    // under the new filter.
    if (btRigidBody* rigid = body()) {
        scene_.world().removeRigidBody(rigid);
        // The world lists a body as moving or not by its kind when it is added.
        apply_body_flags();
        scene_.world().addRigidBody(rigid);
        // Adding a body can change its gravity and activation state, so the flags are applied a
        // second time.
        apply_body_flags();
    } else {
        scene_.world().removeCollisionObject(object_);
        scene_.world().addCollisionObject(object_);
    }
    object_->activate(true);
}

void ActorImpl::replace_shape(btCollisionShape* shape) {
    // Out of the world while the old shape goes, so that no pair keeps it.
    scene_.world().removeCollisionObject(object_);
    // The object gets the new shape before the wrapper deletes the old one, so it never points to
    // freed memory.
    object_->setCollisionShape(shape);
    shapes_[0]->replace_shape(shape);
    scene_.world().addCollisionObject(object_);
}

// Maps a child of the compound to its shape by position. With no compound, or an index outside the
// list such as -1, the answer is the shape used for filtering.
ShapeImpl* ActorImpl::shape_for_child(int child_index) const {
    if (compound_ && child_index >= 0 && size_t(child_index) < shapes_.size())
        return shapes_[child_index].get();
    return filter_shape();
}

}  // namespace platform::phys
