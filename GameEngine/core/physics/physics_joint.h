#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class DataStream;
class XmlTag;

namespace platform {
namespace phys {
class Actor;
class Joint;
class Scene;
struct JointDesc;
}  // namespace phys
}  // namespace platform

constexpr uint32_t kJointMagic = 0x00AF8111u;

enum PhysicsJointType : int32_t {
    kJointSpherical = 0,
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointCylindrical = 3,
    kJointFixed = 4,
    kJointDistance = 5,
    kJointPointOnPlane = 6,
    kJointPointOnLine = 7,
    kJointPulley = 8,
    kJointTypeCount = 9,
};

// Joint flag bits as stored; each kind reads only the bits it names.
enum PhysicsJointFlag : uint32_t {
    kJointLimitEnabled = 1u << 0,
    kJointSpringEnabled = 1u << 1,
    kJointMotorEnabled = 1u << 2,
    kJointTwistLimitEnabled = 1u << 3,
    kJointSwingLimitEnabled = 1u << 4,
    kJointTwistSpringEnabled = 1u << 5,
    kJointSwingSpringEnabled = 1u << 6,
    kJointBreakable = 1u << 7,
    kJointCollisionEnable = 1u << 8,
    kJointProjectionEnable = 1u << 9,
    kJointMinDistanceEnable = 1u << 10,
    kJointMaxDistanceEnable = 1u << 11,
};
constexpr int32_t kJointFlagCount = 12;
extern const char* const kJointFlagNames[kJointFlagCount];
extern const char* const kJointTypeNames[kJointTypeCount];

// One side of a joint: the rigit (element) index and the joint's frame in it.
struct JointActorData {
    int32_t rigit = 0;
    Vector3 anchor{0.0f, 0.0f, 0.0f};
    Vector3 normal{0.0f, 0.0f, 0.0f};
    Vector3 axis{0.0f, 0.0f, 0.0f};
};

// The stored forms of a limit, a spring and a motor (three 32-bit fields each).
struct JointLimitData {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};

struct JointSpringData {
    float spring = 0.0f;
    float damper = 0.0f;
    float target_value = 0.0f;
};

struct JointMotorData {
    float vel_target = FLT_MAX;
    float max_force = 0.0f;
    uint32_t free_spin = 0;
};

// A joint between two rigits of a physics model as the ".fh4" describes it;
// the kinds add their own fields and fill their SDK descriptors.
class X4PhysicsDataJoint {
public:
    virtual ~X4PhysicsDataJoint() = default;

    // Builds the joint between the actors of the two elements it names.
    // link: the user data of the joint; actors: one entry per element of the
    // model, null where the element has no actor. The owner pose is not used.
    // Null (logged) when the joint can't be built.
    virtual platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                                const Matrix4x3& owner_pose,
                                                const DynamicArray<platform::phys::Actor*>& actors) const = 0;
    virtual int32_t type() const = 0;
    // Adds the "joint" tag (and, for a breakable joint, its "breakable"
    // sibling) to the parent.
    virtual void export_text(XmlTag& parent) const;
    // The kind's own fields in their stored order: the bytes read (88
    // spherical, 56 revolute, 20 distance, 48 pulley, none for the others) or
    // a negative result.
    virtual int32_t read_kind(DataStream& stream);

    // The record from the name on; the bytes read or a negative result.
    int32_t read(DataStream& stream);

    // The part every kind shares: actor checks, a static side fixed to the
    // world, breaking limits, name, collision flag, user data; then the
    // scene's joint. Null (logged) on any failure.
    static platform::phys::Joint* create_with_desc(const X4PhysicsDataJoint& joint,
                                                   platform::phys::JointDesc& desc, uint32_t link,
                                                   platform::phys::Scene& scene,
                                                   const DynamicArray<platform::phys::Actor*>& actors);

    Name128 name;
    uint32_t flags = 0;
    JointActorData actors[2];
    float max_force = 0.0f;
    float max_torque = 0.0f;

protected:
    X4PhysicsDataJoint() = default;
};

class X4PhysicsDataJoint_SPHERICAL : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointSpherical; }
    int32_t read_kind(DataStream& stream) override;

    Vector3 swing_axis{0.0f, 0.0f, 0.0f};
    float projection_distance = 0.0f;
    JointLimitData twist_limit_low;
    JointLimitData twist_limit_high;
    JointLimitData swing_limit;
    JointSpringData twist_spring;
    JointSpringData swing_spring;
    JointSpringData joint_spring;
};

class X4PhysicsDataJoint_REVOLUTE : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointRevolute; }
    int32_t read_kind(DataStream& stream) override;

    JointLimitData limit_low;
    JointLimitData limit_high;
    JointMotorData motor;
    JointSpringData spring;
    float projection_distance = 0.0f;
    float projection_angle = 0.0f;
};

class X4PhysicsDataJoint_PRISMATIC : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointPrismatic; }
};

class X4PhysicsDataJoint_CYLINDRICAL : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointCylindrical; }
};

class X4PhysicsDataJoint_FIXED : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointFixed; }
};

class X4PhysicsDataJoint_DISTANCE : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointDistance; }
    int32_t read_kind(DataStream& stream) override;

    float max_distance = 0.0f;
    float min_distance = 0.0f;
    JointSpringData spring;
};

class X4PhysicsDataJoint_POINT_PLANE : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointPointOnPlane; }
};

class X4PhysicsDataJoint_POINT_LINE : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointPointOnLine; }
};

class X4PhysicsDataJoint_PULLEY : public X4PhysicsDataJoint {
public:
    platform::phys::Joint* create_joint(uint32_t link, platform::phys::Scene& scene,
                                        const Matrix4x3& owner_pose,
                                        const DynamicArray<platform::phys::Actor*>& actors) const override;
    int32_t type() const override { return kJointPulley; }
    int32_t read_kind(DataStream& stream) override;

    Vector3 pulley[2]{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float distance = 0.0f;
    float stiffness = 0.0f;
    float ratio = 0.0f;
    JointMotorData motor;
};

// A new joint of the type; null (logged) for a type outside 0..8.
std::unique_ptr<X4PhysicsDataJoint> create_physics_joint(int32_t type);
