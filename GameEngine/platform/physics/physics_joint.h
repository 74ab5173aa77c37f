#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// Joints between two actors, or an actor and the world.
namespace platform::phys {

class Actor;
class Scene;

// Joints: create one of the kinds below. Local frames are given per side in
// the side's actor frame; a null side is the world, its frame the world's.
// Breaking limits of FLT_MAX never break; others act as one impulse limit of
// the smaller of the two over a step. is_valid(): at least one actor, two
// distinct actors, not both static, finite values and unit axes and normals
// (within 1e-3, so all-zero frames are refused), and the kind's own ranges.
// Only rigid bodies join (not a trigger's or a controller's actor). Kept
// without effect: the spherical and revolute springs, motor free spin, the
// pulley motor, projection and the extrapolation factor.
struct JointDesc {
    JointType type;
    Actor* actors[2] = {nullptr, nullptr};
    Vec3 local_normal[2] = {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    Vec3 local_axis[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    Vec3 local_anchor[2];
    float max_force = FLT_MAX;
    float max_torque = FLT_MAX;
    float solver_extrapolation_factor = 1.0f;
    uint32_t user_data = 0;
    const char* name = nullptr;
    uint32_t joint_flags = NX_JF_VISUALIZATION;  // JointFlag

    virtual ~JointDesc() = default;
    virtual bool is_valid() const;
    // Both sides' anchors from one world point, through each side's actor
    // pose at the time of the call (identity for a null side).
    void set_global_anchor(const Vec3& anchor);
    // Both sides' axes from one world direction, and normals perpendicular to it.
    void set_global_axis(const Vec3& axis);

protected:
    explicit JointDesc(JointType joint_type) : type(joint_type) {}
    JointDesc(const JointDesc&) = default;
    JointDesc& operator=(const JointDesc&) = default;
};

struct SphericalJointDesc : JointDesc {
    Vec3 swing_axis{0.0f, 0.0f, 1.0f};
    float projection_distance = 1.0f;
    JointLimitPairDesc twist_limit;
    JointLimitDesc swing_limit;
    SpringDesc twist_spring;
    SpringDesc swing_spring;
    SpringDesc joint_spring;
    uint32_t flags = 0;  // SphericalJointFlag
    JointProjectionMode projection_mode = NX_JPM_NONE;
    SphericalJointDesc() : JointDesc(NX_JOINT_SPHERICAL) {}
    bool is_valid() const override;
};

// Rotation about the axis; limit values are angles in radians, low <= high.
struct RevoluteJointDesc : JointDesc {
    JointLimitPairDesc limit;
    MotorDesc motor;
    SpringDesc spring;
    float projection_distance = 1.0f;
    float projection_angle = 0.0872f;
    uint32_t flags = 0;  // RevoluteJointFlag
    JointProjectionMode projection_mode = NX_JPM_NONE;
    RevoluteJointDesc() : JointDesc(NX_JOINT_REVOLUTE) {}
    bool is_valid() const override;
};

// Translation along the axis only.
struct PrismaticJointDesc : JointDesc {
    PrismaticJointDesc() : JointDesc(NX_JOINT_PRISMATIC) {}
};

// Translation along and rotation about the axis.
struct CylindricalJointDesc : JointDesc {
    CylindricalJointDesc() : JointDesc(NX_JOINT_CYLINDRICAL) {}
};

struct FixedJointDesc : JointDesc {
    FixedJointDesc() : JointDesc(NX_JOINT_FIXED) {}
};

// Keeps the anchors' distance within min..max where the flags enable them.
struct DistanceJointDesc : JointDesc {
    float max_distance = 0.0f;
    float min_distance = 0.0f;
    SpringDesc spring;
    uint32_t flags = 0;  // DistanceJointFlag
    DistanceJointDesc() : JointDesc(NX_JOINT_DISTANCE) {}
    bool is_valid() const override;
};

// The second anchor stays in the plane through the first with the axis as normal.
struct PointInPlaneJointDesc : JointDesc {
    PointInPlaneJointDesc() : JointDesc(NX_JOINT_POINT_IN_PLANE) {}
};

// The second anchor stays on the line through the first along the axis.
struct PointOnLineJointDesc : JointDesc {
    PointOnLineJointDesc() : JointDesc(NX_JOINT_POINT_ON_LINE) {}
};

// A rope over two world points: distance is the rope's rest length.
struct PulleyJointDesc : JointDesc {
    Vec3 pulley[2];
    float distance = 0.0f;
    float stiffness = 1.0f;
    float ratio = 1.0f;
    MotorDesc motor;
    uint32_t flags = 0;  // PulleyJointFlag
    PulleyJointDesc() : JointDesc(NX_JOINT_PULLEY) {}
    bool is_valid() const override;
};

// A joint between two actors, or an actor and the world (a null side).
// desc() answers the descriptor it was created with, of its kind's type (cast
// by get_type()), actors and name pointing at the joint's own; it is what a
// saver writes back.
class Joint {
public:
    virtual JointType get_type() const = 0;
    virtual Scene& get_scene() const = 0;
    virtual void get_actors(Actor** actor0, Actor** actor1) const = 0;
    // The first side's anchor and axis in world space, as they stand now.
    virtual Vec3 get_global_anchor() const = 0;
    virtual Vec3 get_global_axis() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    virtual void get_breakable(float& max_force, float& max_torque) const = 0;
    virtual void set_breakable(float max_force, float max_torque) = 0;
    // Broken by an impulse past its limit during a step: it no longer acts.
    virtual bool is_broken() const = 0;
    virtual const JointDesc& desc() const = 0;

protected:
    virtual ~Joint() = default;
};

}  // namespace platform::phys
