/*
 * Checks joint descriptors, turns them into Bullet constraints and keeps the resulting joints in
 * their scene. SceneImpl::create_joint validates the descriptor and its actors, then a JointImpl
 * copies the descriptor, builds the constraint for its kind and adds it to the world. Distance
 * joints need before_step ahead of each simulation step, since their frame follows the moving
 * anchors. The joint's own descriptor copy stays the source for its getters and for the breaking
 * limit. Releasing a joint takes its constraints out of the world before they are freed.
 */
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_bullet.h"

// Joints over Bullet's constraints. Each side's frame has its origin at the
// side's anchor and the joint axis as the constraint's own axis (z for the
// hinge, x for the others); a null side is Bullet's fixed body, whose frame
// is the world's (the scene's fixed body: Bullet's shared one would keep
// memory of an allocator past its SDK). Joint springs of the spherical and revolute kinds, the free
// spin of motors and the projection settings are kept without effect.
namespace platform::phys {

namespace {

constexpr float kUnitTolerance = 1e-3f;

// Accepts lengths from 0.999 to 1.001, so rounding after a rotation does not fail a descriptor,
// while a zero vector does.
bool unit(const Vec3& v) {
    return finite(v) && std::fabs(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0f) <= kUnitTolerance;
}

bool valid_limit(const JointLimitDesc& limit) {
    return std::isfinite(limit.value) && limit.restitution >= 0.0f && limit.restitution <= 1.0f &&
           limit.hardness >= 0.0f && limit.hardness <= 1.0f;
}

bool valid_spring(const SpringDesc& spring) {
    return spring.spring >= 0.0f && spring.damper >= 0.0f && std::isfinite(spring.spring) &&
           std::isfinite(spring.damper) && std::isfinite(spring.target_value);
}

// An infinite target velocity passes, unlike NaN; the revolute case in build() then leaves the
// motor off for it.
bool valid_motor(const MotorDesc& motor) {
    return !std::isnan(motor.vel_target) && motor.max_force >= 0.0f && std::isfinite(motor.max_force);
}

// A unit vector across the given unit one.
btVector3 across(const btVector3& axis) {
    // The reference must not be near parallel to the axis, or the cross product shrinks to nothing
    // and cannot be normalized. Axis (1, 0, 0) therefore uses y and gives (0, 0, -1), while (0, 0,
    // 1) uses x and gives (0, -1, 0).
    const btVector3 reference = std::fabs(axis.x()) < 0.9f ? btVector3(1, 0, 0) : btVector3(0, 1, 0);
    return reference.cross(axis).normalized();
}

// A frame at anchor whose column `primary` is the axis and the next one the
// normal (made across the axis), right-handed.
btTransform frame(const Vec3& anchor, const Vec3& axis, const Vec3& normal, int primary) {
    const btVector3 a = to_bt(axis).normalized();
    btVector3 n = to_bt(normal);
    // Removes the part of the normal that lies along the axis, so the two become perpendicular
    // even if the caller's were not quite. A normal parallel to the axis leaves almost nothing,
    // and across() supplies a substitute.
    n -= a * a.dot(n);
    n = n.length2() > btScalar(1e-8) ? n.normalized() : across(a);
    const btVector3 columns[3] = {a, n, a.cross(n)};
    btVector3 x, y, z;
    if (primary == 0) {
        x = columns[0], y = columns[1], z = columns[2];
    } else {
        // The columns are rotated rather than swapped, which keeps the basis right-handed: with z
        // the axis and x the normal, x cross y gives z again.
        z = columns[0], x = columns[1], y = columns[2];
    }
    // btMatrix3x3 takes its elements row by row, so each row here collects one component of the
    // three column vectors.
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, to_bt(anchor));
}

// Copies by the concrete kind, since copying through the base would cut off the derived fields
// that build() reads later. The type field must match the object's real class, as the casts rely
// on it. An unhandled kind yields null, which the JointImpl constructor would dereference, so a
// new kind needs a case both here and in build().
std::unique_ptr<JointDesc> copy_desc(const JointDesc& desc) {
    switch (desc.type) {
        case NX_JOINT_SPHERICAL:
            return std::make_unique<SphericalJointDesc>(static_cast<const SphericalJointDesc&>(desc));
        case NX_JOINT_REVOLUTE:
            return std::make_unique<RevoluteJointDesc>(static_cast<const RevoluteJointDesc&>(desc));
        case NX_JOINT_PRISMATIC:
            return std::make_unique<PrismaticJointDesc>(static_cast<const PrismaticJointDesc&>(desc));
        case NX_JOINT_CYLINDRICAL:
            return std::make_unique<CylindricalJointDesc>(static_cast<const CylindricalJointDesc&>(desc));
        case NX_JOINT_FIXED:
            return std::make_unique<FixedJointDesc>(static_cast<const FixedJointDesc&>(desc));
        case NX_JOINT_DISTANCE:
            return std::make_unique<DistanceJointDesc>(static_cast<const DistanceJointDesc&>(desc));
        case NX_JOINT_POINT_IN_PLANE:
            return std::make_unique<PointInPlaneJointDesc>(static_cast<const PointInPlaneJointDesc&>(desc));
        case NX_JOINT_POINT_ON_LINE:
            return std::make_unique<PointOnLineJointDesc>(static_cast<const PointOnLineJointDesc&>(desc));
        case NX_JOINT_PULLEY:
            return std::make_unique<PulleyJointDesc>(static_cast<const PulleyJointDesc&>(desc));
        default:
            return nullptr;
    }
}

// A 6-dof constraint whose first frame turns every step so that its x axis
// points at the second anchor: limiting x alone then limits the anchors'
// distance, all other axes free. Distance joints use it.
class Rope {
public:
    Rope(btRigidBody& a, const btVector3& anchor_a, btRigidBody& b, const btVector3& anchor_b)
        : anchor_a_(anchor_a), anchor_b_(anchor_b) {
        constraint_ = std::make_unique<btGeneric6DofSpring2Constraint>(
            a, b, btTransform(btMatrix3x3::getIdentity(), anchor_a),
            btTransform(btMatrix3x3::getIdentity(), anchor_b));
        // Bullet reads a lower limit above the upper one as a free axis, so 1 against -1 frees all
        // three rotations; the same pair in set_range leaves the rope unlimited at first.
        constraint_->setAngularLowerLimit(btVector3(1, 1, 1));
        constraint_->setAngularUpperLimit(btVector3(-1, -1, -1));
        set_range(1, -1);
        align();
    }

    btGeneric6DofSpring2Constraint& constraint() const { return *constraint_; }
    // lower > upper: free.
    void set_range(btScalar lower, btScalar upper) {
        // The y and z entries are written again as 1 and -1 on each call, so just x is ever
        // limited.
        constraint_->setLinearLowerLimit(btVector3(lower, 1, 1));
        constraint_->setLinearUpperLimit(btVector3(upper, -1, -1));
    }
    btScalar length() const { return (world_b() - world_a()).length(); }
    // Must run again whenever the bodies have moved; with a stale frame, x would measure a
    // projection of the anchors' distance instead of the distance itself.
    void align() {
        const btVector3 line = world_b() - world_a();
        // When the anchors nearly coincide (closer than 1e-6) the line has no usable direction, so
        // the last one is kept; before any other it is world x.
        if (line.length2() > btScalar(1e-12)) direction_ = line.normalized();
        const btMatrix3x3& basis_a = constraint_->getRigidBodyA().getWorldTransform().getBasis();
        // The frame is stored relative to body A, so the world direction is brought into A's axes.
        // For a rotation the transpose is the inverse.
        const btVector3 x = basis_a.transpose() * direction_;
        const btVector3 y = across(x);
        const btVector3 z = x.cross(y);
        const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
        constraint_->setFrames(btTransform(basis, anchor_a_),
                               btTransform(btMatrix3x3::getIdentity(), anchor_b_));
    }

private:
    btVector3 world_a() const { return constraint_->getRigidBodyA().getWorldTransform() * anchor_a_; }
    btVector3 world_b() const { return constraint_->getRigidBodyB().getWorldTransform() * anchor_b_; }

    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint_;
    btVector3 anchor_a_;
    btVector3 anchor_b_;
    btVector3 direction_{1, 0, 0};
};

// A rope over two fixed points: the length from the first point to the first
// anchor plus ratio times the length from the second point to the second
// anchor stays at most the rope's length (exactly, when rigid). One solver
// row couples both bodies; stiffness scales the error correction.
class PulleyConstraint final : public btTypedConstraint {
public:
    PulleyConstraint(btRigidBody& a, btRigidBody& b, const PulleyJointDesc& desc)
        : btTypedConstraint(CONTACT_CONSTRAINT_TYPE, a, b),
          pulley_{to_bt(desc.pulley[0]), to_bt(desc.pulley[1])},
          anchor_{to_bt(desc.local_anchor[0]), to_bt(desc.local_anchor[1])},
          length_(desc.distance),
          ratio_(desc.ratio),
          stiffness_(desc.stiffness),
          rigid_((desc.flags & NX_PJF_IS_RIGID) != 0) {}

    // Bullet asks here how many solver rows the constraint needs this step. A slack rope asks for
    // none and so leaves the bodies alone. With length 10, ratio 2 and segments of 4 and 2.5 the
    // error is 4 + 5 - 10 = -1, slack; a second segment of 3.5 gives +1, and the row is active.
    void getInfo1(btConstraintInfo1* info) override {
        const bool active = rigid_ || error() >= 0;
        info->m_numConstraintRows = active ? 1 : 0;
        info->nub = active ? 5 : 6;
    }

    // Fills the single row that getInfo1 announced. Each linear axis is the direction in which its
    // anchor moves away from its point, and each angular axis is the lever arm crossed with it, so
    // the row's velocity is the rate at which the total length grows. The ratio is multiplied into
    // the second side so that it matches the sum in error().
    void getInfo2(btConstraintInfo2* info) override {
        const btVector3 at_a = m_rbA.getWorldTransform() * anchor_[0];
        const btVector3 at_b = m_rbB.getWorldTransform() * anchor_[1];
        const btVector3 out_a = direction(at_a - pulley_[0]);
        const btVector3 out_b = direction(at_b - pulley_[1]) * ratio_;
        const btVector3 arm_a = at_a - m_rbA.getCenterOfMassPosition();
        const btVector3 arm_b = at_b - m_rbB.getCenterOfMassPosition();
        for (int i = 0; i < 3; ++i) {
            info->m_J1linearAxis[i] = out_a[i];
            info->m_J1angularAxis[i] = arm_a.cross(out_a)[i];
            info->m_J2linearAxis[i] = out_b[i];
            info->m_J2angularAxis[i] = arm_b.cross(out_b)[i];
        }
        // The rate of the rope's length is J v: drive it against the error.
        info->m_constraintError[0] = -info->fps * info->erp * stiffness_ * error();
        // Negative impulses pull both bodies towards their points; a slack rope pushes nothing.
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = rigid_ ? SIMD_INFINITY : 0;
    }

    // Both parameter functions are pure virtual in btTypedConstraint and must exist; values set
    // this way are ignored.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    static btVector3 direction(const btVector3& v) {
        // An anchor lying on its point has no direction, and normalizing a zero vector would put
        // NaN into the solver; straight down stands in for it.
        return v.length2() > btScalar(1e-12) ? v.normalized() : btVector3(0, -1, 0);
    }
    // Positive when the rope is longer than its length, negative when slack. It is computed from
    // the current body transforms on each call.
    btScalar error() const {
        const btVector3 at_a = m_rbA.getWorldTransform() * anchor_[0];
        const btVector3 at_b = m_rbB.getWorldTransform() * anchor_[1];
        return (at_a - pulley_[0]).length() + ratio_ * (at_b - pulley_[1]).length() - length_;
    }

    btVector3 pulley_[2];
    btVector3 anchor_[2];
    btScalar length_;
    btScalar ratio_;
    btScalar stiffness_;
    bool rigid_;
};

class JointImpl final : public JointImplBase {
public:
    // The order matters: the bodies must be known before build() refers to them, and the
    // constraints must exist before apply_breakable() sets their thresholds and the world receives
    // them. A given actor must have a body, which create_joint checks beforehand.
    JointImpl(SceneImpl& scene, const JointDesc& desc) : scene_(scene), desc_(copy_desc(desc)) {
        name_ = desc.name ? desc.name : "";
        // The copied descriptor still points at the caller's string, so it is redirected to the
        // joint's own copy; set_name has to do the same, because assigning to name_ may move its
        // buffer.
        desc_->name = name_.c_str();
        for (int i = 0; i < 2; ++i) {
            actors_[i] = static_cast<ActorImpl*>(desc.actors[i]);
            bodies_[i] = actors_[i] ? actors_[i]->body() : &scene.fixed_body();
        }
        build();
        const bool collide = (desc.joint_flags & NX_JF_COLLISION_ENABLED) != 0;
        apply_breakable();
        // Bullet's second argument disables collisions between the linked bodies, hence the
        // negated flag.
        for (btTypedConstraint* constraint : constraints_) scene_.world().addConstraint(constraint, !collide);
        // A sleeping body would not react to its new joint, so both sides are woken.
        for (btRigidBody* body : bodies_) body->activate(true);
    }

    ~JointImpl() override {
        // The world holds plain pointers, so the constraints leave it here, before the owning
        // members are destroyed. The joined bodies must still exist, because Bullet reaches them
        // through the constraint while removing it.
        for (btTypedConstraint* constraint : constraints_) scene_.world().removeConstraint(constraint);
    }

    JointType get_type() const override { return desc_->type; }
    Scene& get_scene() const override { return scene_; }
    void get_actors(Actor** actor0, Actor** actor1) const override {
        // Either output may be null when the caller wants just one side.
        if (actor0) *actor0 = actors_[0];
        if (actor1) *actor1 = actors_[1];
    }
    Vec3 get_global_anchor() const override {
        // Reads the first side only; the second side's anchor can differ while the solver is still
        // correcting an error.
        return from_bt(bodies_[0]->getWorldTransform() * to_bt(desc_->local_anchor[0]));
    }
    Vec3 get_global_axis() const override {
        return from_bt(bodies_[0]->getWorldTransform().getBasis() * to_bt(desc_->local_axis[0]));
    }
    uint32_t get_user_data() const override { return desc_->user_data; }
    void set_user_data(uint32_t user_data) override { desc_->user_data = user_data; }
    const char* get_name() const override { return name_.c_str(); }
    void set_name(const char* name) override {
        name_ = name ? name : "";
        desc_->name = name_.c_str();
    }
    void get_breakable(float& max_force, float& max_torque) const override {
        max_force = desc_->max_force;
        max_torque = desc_->max_torque;
    }
    // Bullet breaks on one impulse per step: the smaller limit over a step.
    void set_breakable(float max_force, float max_torque) override {
        PHYS_CALL("joint_set_breakable %u %g %g", desc_->user_data, double(max_force), double(max_torque));
        desc_->max_force = max_force;
        desc_->max_torque = max_torque;
        apply_breakable();
    }
    // Bullet disables a constraint once its impulse passes the threshold, so a disabled constraint
    // is the sign of a break.
    bool is_broken() const override {
        return std::any_of(constraints_.begin(), constraints_.end(),
                           [](const btTypedConstraint* c) { return !c->isEnabled(); });
    }
    // Returns the live copy, so later changes of name, user data and breaking limits show up in
    // it.
    const JointDesc& desc() const override { return *desc_; }

    bool uses(const Actor& actor) const override { return actors_[0] == &actor || actors_[1] == &actor; }

    // Turns each distance joint's frame to the current line between its anchors; other kinds have
    // no ropes and do nothing here. It has to be called before the world is stepped.
    void before_step() override {
        if (is_broken()) return;
        for (auto& rope : ropes_) rope->align();
    }

private:
    void apply_breakable() {
        const float limit = std::min(desc_->max_force, desc_->max_torque);
        // A force acting over a step is an impulse, so the limit is multiplied by the longest
        // step: force 100, torque 500 and a step of 0.02 give a threshold of 2. FLT_MAX or
        // infinity becomes Bullet's own infinity, which does not break.
        const btScalar threshold = limit >= FLT_MAX ? SIMD_INFINITY : btScalar(limit) * scene_.max_timestep();
        for (btTypedConstraint* constraint : constraints_) constraint->setBreakingImpulseThreshold(threshold);
    }

    btTransform side_frame(int side, int primary) const {
        return frame(desc_->local_anchor[side], desc_->local_axis[side], desc_->local_normal[side], primary);
    }

    // Creates the constraint for the descriptor's kind and hands it to add(); nothing enters the
    // world yet. The casts rely on copy_desc having made an object of the matching class.
    void build() {
        btRigidBody& a = *bodies_[0];
        btRigidBody& b = *bodies_[1];
        switch (desc_->type) {
            case NX_JOINT_SPHERICAL: {
                const auto& d = static_cast<const SphericalJointDesc&>(*desc_);
                auto* cone = new btConeTwistConstraint(a, b, side_frame(0, 0), side_frame(1, 0));
                // The cone constraint takes one twist span that applies both ways, so the limit
                // with the larger magnitude is used: low -0.3 and high 0.8 allow 0.8 either way. A
                // disabled limit becomes a span too large to reach.
                const btScalar twist =
                    (d.flags & NX_SJF_TWIST_LIMIT_ENABLED)
                        ? std::max(std::fabs(d.twist_limit.low.value), std::fabs(d.twist_limit.high.value))
                        : BT_LARGE_FLOAT;
                const btScalar swing =
                    (d.flags & NX_SJF_SWING_LIMIT_ENABLED) ? d.swing_limit.value : BT_LARGE_FLOAT;
                // The same value goes to both swing directions, which makes the cone round.
                cone->setLimit(swing, swing, twist);
                add(cone);
                break;
            }
            case NX_JOINT_REVOLUTE: {
                const auto& d = static_cast<const RevoluteJointDesc&>(*desc_);
                auto* hinge = new btHingeConstraint(a, b, side_frame(0, 2), side_frame(1, 2));
                if (d.flags & NX_RJF_LIMIT_ENABLED) hinge->setLimit(d.limit.low.value, d.limit.high.value);
                if ((d.flags & NX_RJF_MOTOR_ENABLED) && std::isfinite(d.motor.vel_target)) {
                    // Bullet expects the largest motor impulse per step rather than a force, so a
                    // force of 50 with a step of 0.02 becomes 1.
                    hinge->enableAngularMotor(true, d.motor.vel_target,
                                              d.motor.max_force * scene_.max_timestep());
                }
                add(hinge);
                break;
            }
            case NX_JOINT_PRISMATIC:
            case NX_JOINT_CYLINDRICAL: {
                // The last argument makes the first body's frame the reference, so sliding is
                // measured along that side's axis.
                auto* slider = new btSliderConstraint(a, b, side_frame(0, 0), side_frame(1, 0), true);
                // Sliding free (lower above upper); turning locked, or free for the cylinder.
                slider->setLowerLinLimit(1);
                slider->setUpperLinLimit(-1);
                const bool turns = desc_->type == NX_JOINT_CYLINDRICAL;
                // Equal limits of 0 lock the rotation, while 1 over -1 frees it by the same
                // reversed order.
                slider->setLowerAngLimit(turns ? 1 : 0);
                slider->setUpperAngLimit(turns ? -1 : 0);
                add(slider);
                break;
            }
            case NX_JOINT_FIXED:
                add(new btFixedConstraint(a, b, side_frame(0, 0), side_frame(1, 0)));
                break;
            case NX_JOINT_POINT_IN_PLANE:
            case NX_JOINT_POINT_ON_LINE: {
                // x is the axis: the plane's normal, or the line. In the plane
                // x is locked and y, z free; on the line x is free and y, z
                // locked. Rotation is free.
                auto* six = new btGeneric6DofSpring2Constraint(a, b, side_frame(0, 0), side_frame(1, 0));
                const bool plane = desc_->type == NX_JOINT_POINT_IN_PLANE;
                // An axis with both limits at 0 is locked, and one with 1 over -1 is free.
                six->setLinearLowerLimit(plane ? btVector3(0, 1, 1) : btVector3(1, 0, 0));
                six->setLinearUpperLimit(plane ? btVector3(0, -1, -1) : btVector3(-1, 0, 0));
                six->setAngularLowerLimit(btVector3(1, 1, 1));
                six->setAngularUpperLimit(btVector3(-1, -1, -1));
                add(six);
                break;
            }
            case NX_JOINT_DISTANCE: {
                // x along the anchors' line limited to min..max, all else free.
                const auto& d = static_cast<const DistanceJointDesc&>(*desc_);
                auto rope = std::make_unique<Rope>(a, to_bt(d.local_anchor[0]), b, to_bt(d.local_anchor[1]));
                const bool min = d.flags & NX_DJF_MIN_DISTANCE_ENABLED;
                const bool max = d.flags & NX_DJF_MAX_DISTANCE_ENABLED;
                // A bound that is not enabled gets a value that does not restrict: 0 below, as a
                // distance cannot be negative, and a huge number above. With only a maximum of 5
                // the range is 0 to 5. With neither flag the rope keeps the free range from its
                // constructor.
                if (min || max)
                    rope->set_range(min ? d.min_distance : 0, max ? d.max_distance : BT_LARGE_FLOAT);
                // The spring acts on axis 0, the anchors' line, so its target value is the
                // distance at which it rests. It works with or without the limits above.
                if (d.flags & NX_DJF_SPRING_ENABLED) {
                    btGeneric6DofSpring2Constraint& six = rope->constraint();
                    six.enableSpring(0, true);
                    six.setStiffness(0, d.spring.spring);
                    six.setDamping(0, d.spring.damper);
                    six.setEquilibriumPoint(0, d.spring.target_value);
                }
                add(std::move(rope));
                break;
            }
            case NX_JOINT_PULLEY:
                add(new PulleyConstraint(a, b, static_cast<const PulleyJointDesc&>(*desc_)));
                break;
            default:
                break;
        }
    }

    // Records the constraint twice: a plain pointer for the loops over all constraints, and an
    // owning one that frees it with the joint.
    void add(btTypedConstraint* constraint) {
        constraints_.push_back(constraint);
        owned_.emplace_back(constraint);
    }
    void add(std::unique_ptr<Rope> rope) {
        // The pointer is taken before the move, which leaves rope null. It stays good afterwards
        // because the constraint lives on the heap and the Rope goes on owning it, so it does not
        // go into owned_.
        constraints_.push_back(&rope->constraint());
        ropes_.push_back(std::move(rope));
    }

    SceneImpl& scene_;
    std::unique_ptr<JointDesc> desc_;
    // Storage behind desc_->name; the two must be changed together.
    std::string name_;
    ActorImpl* actors_[2] = {nullptr, nullptr};
    btRigidBody* bodies_[2] = {nullptr, nullptr};
    std::vector<std::unique_ptr<Rope>> ropes_;
    std::vector<std::unique_ptr<btTypedConstraint>> owned_;
    // Every constraint of the joint, without ownership: each one belongs to owned_ or to a Rope.
    std::vector<btTypedConstraint*> constraints_;
};

// Pose of a side's actor, identity for the world.
Mat34 side_pose(const Actor* actor) {
    return actor ? actor->get_global_pose() : Mat34{};
}

// Undoes the pose's translation and rotation: for an unrotated actor at (2, 0, 0), world point (5,
// 0, 0) becomes (3, 0, 0).
Vec3 to_local(const Mat34& pose, const Vec3& point) {
    return from_bt(to_bt(pose).invXform(to_bt(point)));
}

// Applies just the inverse rotation, as a direction does not change with the actor's position.
Vec3 to_local_direction(const Mat34& pose, const Vec3& direction) {
    return from_bt(to_bt(pose.m).transpose() * to_bt(direction));
}

}  // namespace

// ---------------------------------------------------------------------------

bool JointDesc::is_valid() const {
    // Two null sides must be refused here, and the next test catches the same actor given twice.
    if (!actors[0] && !actors[1]) return false;
    if (actors[0] == actors[1]) return false;
    const bool dynamic0 = actors[0] && actors[0]->is_dynamic();
    const bool dynamic1 = actors[1] && actors[1]->is_dynamic();
    if (!dynamic0 && !dynamic1) return false;
    for (int i = 0; i < 2; ++i) {
        if (!unit(local_normal[i]) || !unit(local_axis[i]) || !finite(local_anchor[i])) return false;
    }
    // The breaking limits may be infinite, meaning unbreakable, but not zero or NaN; the
    // extrapolation factor has to be finite.
    return max_force > 0.0f && max_torque > 0.0f && !std::isnan(max_force) && !std::isnan(max_torque) &&
           solver_extrapolation_factor > 0.0f && std::isfinite(solver_extrapolation_factor);
}

// Set the actors first: assigning them afterwards leaves anchors that were computed for other
// frames.
void JointDesc::set_global_anchor(const Vec3& anchor) {
    for (int i = 0; i < 2; ++i) local_anchor[i] = to_local(side_pose(actors[i]), anchor);
}

// The axis may have any length except zero, since it is normalized first. Both sides get the same
// world axis and normal, so their frames are aligned in the pose at the time of the call and the
// joint starts at angle zero.
void JointDesc::set_global_axis(const Vec3& axis) {
    const btVector3 a = to_bt(axis).normalized();
    const Vec3 normal = from_bt(across(a));
    for (int i = 0; i < 2; ++i) {
        const Mat34 pose = side_pose(actors[i]);
        local_axis[i] = to_local_direction(pose, from_bt(a));
        local_normal[i] = to_local_direction(pose, normal);
    }
}

// Limits and springs are checked even when the flags leave them disabled, so unused ones must
// still hold acceptable values.
bool SphericalJointDesc::is_valid() const {
    return JointDesc::is_valid() && unit(swing_axis) && projection_distance >= 0.0f &&
           valid_limit(twist_limit.low) && valid_limit(twist_limit.high) &&
           twist_limit.low.value <= twist_limit.high.value && valid_limit(swing_limit) &&
           swing_limit.value >= 0.0f && valid_spring(twist_spring) && valid_spring(swing_spring) &&
           valid_spring(joint_spring);
}

bool RevoluteJointDesc::is_valid() const {
    return JointDesc::is_valid() && valid_limit(limit.low) && valid_limit(limit.high) &&
           limit.low.value <= limit.high.value && valid_motor(motor) && valid_spring(spring) &&
           projection_distance >= 0.0f && projection_angle >= 0.0f;
}

bool DistanceJointDesc::is_valid() const {
    // The order of the two distances matters only when both are enabled: a minimum of 3 with a
    // maximum of 0 passes if just the minimum is in use.
    return JointDesc::is_valid() && min_distance >= 0.0f && max_distance >= 0.0f &&
           std::isfinite(min_distance) && std::isfinite(max_distance) &&
           !((flags & NX_DJF_MIN_DISTANCE_ENABLED) && (flags & NX_DJF_MAX_DISTANCE_ENABLED) &&
             min_distance > max_distance) &&
           valid_spring(spring);
}

// A ratio of zero is accepted and takes the second segment out of the rope's length.
bool PulleyJointDesc::is_valid() const {
    return JointDesc::is_valid() && finite(pulley[0]) && finite(pulley[1]) && distance >= 0.0f &&
           std::isfinite(distance) && stiffness >= 0.0f && stiffness <= 1.0f && ratio >= 0.0f &&
           std::isfinite(ratio) && valid_motor(motor);
}

std::unique_ptr<JointImplBase> make_joint(SceneImpl& scene, const JointDesc& desc) {
    return std::make_unique<JointImpl>(scene, desc);
}

// On bad input it reports an error, returns null and leaves the scene unchanged. On success the
// scene owns the joint, and the returned pointer holds until the joint is released.
Joint* SceneImpl::create_joint(const JointDesc& desc) {
    PHYS_CALL("create_joint %u %u %u %u", desc.user_data, unsigned(desc.type),
              desc.actors[0] ? desc.actors[0]->get_user_data() : 0u,
              desc.actors[1] ? desc.actors[1]->get_user_data() : 0u);
    if (desc.type > NX_JOINT_FIXED || !desc.is_valid()) {
        report(NXE_INVALID_PARAMETER, "create_joint: invalid joint descriptor");
        return nullptr;
    }
    for (Actor* actor : desc.actors) {
        // Only bodies of this scene can be joined: not a trigger's or a controller's object.
        if (actor && (std::find(actor_list_.begin(), actor_list_.end(), actor) == actor_list_.end() ||
                      !static_cast<ActorImpl*>(actor)->body())) {
            report(NXE_INVALID_PARAMETER, "create_joint: actor %u is no body of this scene",
                   actor->get_user_data());
            return nullptr;
        }
    }
    // joints_ owns the object and joint_list_ mirrors it with plain pointers; the two must gain
    // and lose entries together.
    joints_.push_back(make_joint(*this, desc));
    joint_list_.push_back(joints_.back().get());
    return joint_list_.back();
}

void SceneImpl::release_joint(Joint& joint) {
    PHYS_CALL("release_joint %u", joint.get_user_data());
    auto found =
        std::find_if(joints_.begin(), joints_.end(), [&](const auto& j) { return j.get() == &joint; });
    if (found == joints_.end()) {
        report(NXE_INVALID_PARAMETER, "release_joint: not a joint of this scene");
        return;
    }
    // The plain pointer goes first, because erasing the owning entry destroys the joint, whose
    // destructor takes its constraints out of the world. In the reverse order joint_list_ would
    // briefly hold a dangling pointer.
    joint_list_.erase(std::find(joint_list_.begin(), joint_list_.end(), &joint));
    joints_.erase(found);
}

}  // namespace platform::phys
