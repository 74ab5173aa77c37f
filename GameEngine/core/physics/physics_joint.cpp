/*
 * Reads joint descriptions from a binary stream, writes them out as XML and turns them into SDK
 * joints. The caller picks the kind with create_physics_joint and then calls read, which takes the
 * shared fields and hands over to the kind's read_kind. create_joint fills the kind's descriptor
 * from these fields and passes it to create_with_desc, which resolves the two actors, ties a
 * static side to the world and asks the scene for the joint. The binary layout is the order of the
 * read calls, so reordering them breaks existing data.
 */
#include "core/physics/physics_joint.h"

#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"

// The position is the bit number in the stored flags: export_text prints name n when bit n is set,
// so flags of 0x81 give "limit enabled" and "breakable". Moving an entry changes what the export
// says.
const char* const kJointFlagNames[kJointFlagCount] = {
    "limit enabled",       "spring enabled",       "motor enabled",        "twist limit enabled",
    "swing limit enabled", "twist spring enabled", "swing spring enabled", "breakable",
    "collision enable",    "projection enable",    "min distance enable",  "max distance enable",
};

// Indexed by type(), so the order must match the joint type numbers: 0 prints "Spherical" and 8
// prints "Pulley".
const char* const kJointTypeNames[kJointTypeCount] = {
    "Spherical", "Revolute",       "Prismatic",     "Cylindrical", "Fixed",
    "Distance",  "Point on plane", "Point on line", "Pulley",
};

namespace {

constexpr int32_t kMaxJointName = 127;

// The data holds value, restitution and hardness in this order. The first two results are tested
// to stop early; the last needs no test, as total is returned either way. The readers below follow
// the same pattern.
int32_t read_limit(DataStream& stream, JointLimitData& limit) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, limit.value))) return total;
    if (!add_count(total, read_value(stream, limit.restitution))) return total;
    add_count(total, read_value(stream, limit.hardness));
    return total;
}

// Returns the count of the three fields or the failure left in total, so the caller can fold it
// into its own count like a single value.
int32_t read_spring(DataStream& stream, JointSpringData& spring) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, spring.spring))) return total;
    if (!add_count(total, read_value(stream, spring.damper))) return total;
    add_count(total, read_value(stream, spring.target_value));
    return total;
}

// free_spin is kept in its stored form here and becomes a bool only in to_sdk.
int32_t read_motor(DataStream& stream, JointMotorData& motor) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, motor.vel_target))) return total;
    if (!add_count(total, read_value(stream, motor.max_force))) return total;
    add_count(total, read_value(stream, motor.free_spin));
    return total;
}

// When the child cannot be added, the vector is left out and the rest of the export goes on.
void export_vector(XmlTag& parent, const char* name, const Vector3& v) {
    const int32_t index = parent.add_child(name);
    if (index < 0) return;
    XmlTag& tag = parent.child(index);
    tag.set_attribute("class", "Vector");
    tag.set_attribute("x", "%f", v.x);
    tag.set_attribute("y", "%f", v.y);
    tag.set_attribute("z", "%f", v.z);
}

}  // namespace

// ---- shared part

int32_t X4PhysicsDataJoint::read(DataStream& stream) {
    // A failure part way leaves the fields read so far with their new values, so a joint whose
    // read failed must not be used.
    int32_t total = 0;
    std::string text;
    // The name goes through a local string, so a failed read leaves the joint's own name as it
    // was.
    if (!add_count(total, read_text8(stream, text, kMaxJointName))) {
        log_error(" Invalid physics joint name: longer than %i bytes or past the end of the data",
                  kMaxJointName);
        return total;
    }
    name.assign(text);
    if (!add_count(total, read_value(stream, flags))) return total;
    // The two sides follow each other, each as index, anchor, normal and axis. The index is not
    // checked here; create_with_desc tests it against the actor list it is given.
    for (JointActorData& actor : actors) {
        if (!add_count(total, read_value(stream, actor.rigit))) return total;
        if (!add_count(total, read_vector3(stream, actor.anchor))) return total;
        if (!add_count(total, read_vector3(stream, actor.normal))) return total;
        if (!add_count(total, read_vector3(stream, actor.axis))) return total;
    }
    if (!add_count(total, read_value(stream, max_force))) return total;
    if (!add_count(total, read_value(stream, max_torque))) return total;
    // Reads the fields of the actual kind, which lie right behind the shared ones, and adds them
    // to the same count.
    add_count(total, read_kind(stream));
    return total;
}

// The version for a kind that adds no fields: it takes nothing from the stream and counts 0 bytes.
int32_t X4PhysicsDataJoint::read_kind(DataStream&) {
    return 0;
}

// A negative child index means the tag was not added. Inside the joint tag that branch is skipped
// and the others are still written.
void X4PhysicsDataJoint::export_text(XmlTag& parent) const {
    const int32_t index = parent.add_child("joint");
    if (index < 0) return;
    {
        // The enclosing block ends the use of this reference before the parent gets its next child
        // further down.
        XmlTag& tag = parent.child(index);
        const int32_t kind = type();
        tag.set_attribute("id", "%s", name.c_str());
        // The range test keeps an unexpected type number from reading past the name table.
        tag.set_attribute("type", "%s",
                          kind >= 0 && kind < kJointTypeCount ? kJointTypeNames[kind] : "invalid");
        const int32_t flags_index = tag.add_child("flags");
        if (flags_index >= 0) {
            XmlTag& list = tag.child(flags_index);
            // Only the first kJointFlagCount bits have names; higher bits are left out of the
            // export.
            for (int32_t bit = 0; bit < kJointFlagCount; ++bit) {
                if ((flags & (1u << bit)) == 0) continue;
                const int32_t flag = list.add_child("flag");
                if (flag >= 0) list.child(flag).set_value("%s", kJointFlagNames[bit]);
            }
        }
        const int32_t actors_index = tag.add_child("actors");
        if (actors_index >= 0) {
            XmlTag& list = tag.child(actors_index);
            for (const JointActorData& actor : actors) {
                const int32_t child = list.add_child("actor");
                if (child < 0) continue;
                XmlTag& entry = list.child(child);
                entry.set_attribute("index", "%i", actor.rigit);
                export_vector(entry, "anchor", actor.anchor);
                export_vector(entry, "normal", actor.normal);
                export_vector(entry, "axis", actor.axis);
            }
        }
    }
    // The breaking limits follow the joint as its sibling.
    if ((flags & kJointBreakable) == 0) return;
    const int32_t breakable = parent.add_child("breakable");
    if (breakable < 0) return;
    XmlTag& tag = parent.child(breakable);
    // The format gives two decimals in at least five characters: 12.5 becomes "12.50" and 3
    // becomes " 3.00" with a leading space.
    tag.add_child_formatted("maxForce", "%5.2f", max_force);
    tag.add_child_formatted("maxTorque", "%5.2f", max_torque);
}

// ---- kind fields

int32_t X4PhysicsDataJoint_SPHERICAL::read_kind(DataStream& stream) {
    // Twist takes two limits, a low and a high one, while swing takes a single one. The three
    // springs come last.
    int32_t total = 0;
    if (!add_count(total, read_vector3(stream, swing_axis))) return total;
    if (!add_count(total, read_value(stream, projection_distance))) return total;
    if (!add_count(total, read_limit(stream, twist_limit_low))) return total;
    if (!add_count(total, read_limit(stream, twist_limit_high))) return total;
    if (!add_count(total, read_limit(stream, swing_limit))) return total;
    if (!add_count(total, read_spring(stream, twist_spring))) return total;
    if (!add_count(total, read_spring(stream, swing_spring))) return total;
    add_count(total, read_spring(stream, joint_spring));
    return total;
}

// The projection values close the record here, unlike the spherical kind, where the distance
// follows the swing axis.
int32_t X4PhysicsDataJoint_REVOLUTE::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_limit(stream, limit_low))) return total;
    if (!add_count(total, read_limit(stream, limit_high))) return total;
    if (!add_count(total, read_motor(stream, motor))) return total;
    if (!add_count(total, read_spring(stream, spring))) return total;
    if (!add_count(total, read_value(stream, projection_distance))) return total;
    add_count(total, read_value(stream, projection_angle));
    return total;
}

// In the data the maximum comes before the minimum. Neither is compared with the other here.
int32_t X4PhysicsDataJoint_DISTANCE::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, max_distance))) return total;
    if (!add_count(total, read_value(stream, min_distance))) return total;
    add_count(total, read_spring(stream, spring));
    return total;
}

// The values are taken as they come; is_valid in create_with_desc is the test they meet before a
// joint is made.
int32_t X4PhysicsDataJoint_PULLEY::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_vector3(stream, pulley[0]))) return total;
    if (!add_count(total, read_vector3(stream, pulley[1]))) return total;
    if (!add_count(total, read_value(stream, distance))) return total;
    if (!add_count(total, read_value(stream, stiffness))) return total;
    if (!add_count(total, read_value(stream, ratio))) return total;
    add_count(total, read_motor(stream, motor));
    return total;
}

// ---- SDK joints

namespace {

namespace phys = platform::phys;

// The to_sdk overloads copy field by field, with no change of unit or axis order; only the motor's
// free_spin changes its form.
phys::Vec3 to_sdk(const Vector3& v) {
    return {v.x, v.y, v.z};
}

phys::JointLimitDesc to_sdk(const JointLimitData& limit) {
    phys::JointLimitDesc out;
    out.value = limit.value;
    out.restitution = limit.restitution;
    out.hardness = limit.hardness;
    return out;
}

phys::SpringDesc to_sdk(const JointSpringData& spring) {
    phys::SpringDesc out;
    out.spring = spring.spring;
    out.damper = spring.damper;
    out.target_value = spring.target_value;
    return out;
}

phys::MotorDesc to_sdk(const JointMotorData& motor) {
    phys::MotorDesc out;
    out.vel_target = motor.vel_target;
    out.max_force = motor.max_force;
    // Any nonzero stored number counts as true.
    out.free_spin = motor.free_spin != 0;
    return out;
}

// Multiplies the rotation rows with the vector and leaves the translation out, as a direction such
// as a joint axis needs. A quarter turn about z, with the rows (0, -1, 0), (1, 0, 0) and (0, 0,
// 1), turns (1, 0, 0) into (0, 1, 0).
phys::Vec3 rotate(const phys::Mat34& pose, const phys::Vec3& v) {
    const auto& m = pose.m.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// For points: rotates first and then adds the translation. Without rotation and with t = (10, 0,
// 0), the anchor (1, 2, 3) becomes (11, 2, 3).
phys::Vec3 transform(const phys::Mat34& pose, const phys::Vec3& v) {
    const phys::Vec3 r = rotate(pose, v);
    return {r.x + pose.t.x, r.y + pose.t.y, r.z + pose.t.z};
}

// A stored flag bit and the kind's descriptor flag it turns on.
struct FlagMapping {
    uint32_t stored;
    uint32_t sdk;
};

// Stored bits that the table does not list are dropped. With the revolute table, the limit and
// motor bits together give NX_RJF_LIMIT_ENABLED | NX_RJF_MOTOR_ENABLED. The array size is deduced,
// so a new row needs no other change.
template <size_t N>
uint32_t map_flags(uint32_t stored, const FlagMapping (&table)[N]) {
    uint32_t out = 0;
    for (const FlagMapping& entry : table) {
        if (stored & entry.stored) out |= entry.sdk;
    }
    return out;
}

// The plain spring bit means the joint spring here, next to separate bits for the twist and swing
// springs. The plain limit bit is not listed and does nothing for this kind.
constexpr FlagMapping kSphericalFlags[] = {
    {kJointTwistLimitEnabled, phys::NX_SJF_TWIST_LIMIT_ENABLED},
    {kJointSwingLimitEnabled, phys::NX_SJF_SWING_LIMIT_ENABLED},
    {kJointTwistSpringEnabled, phys::NX_SJF_TWIST_SPRING_ENABLED},
    {kJointSwingSpringEnabled, phys::NX_SJF_SWING_SPRING_ENABLED},
    {kJointSpringEnabled, phys::NX_SJF_JOINT_SPRING_ENABLED},
};

// Projection is missing here because it is a mode of the descriptor and not one of its flags;
// create_joint sets it from the stored bit.
constexpr FlagMapping kRevoluteFlags[] = {
    {kJointLimitEnabled, phys::NX_RJF_LIMIT_ENABLED},
    {kJointMotorEnabled, phys::NX_RJF_MOTOR_ENABLED},
    {kJointSpringEnabled, phys::NX_RJF_SPRING_ENABLED},
};

// Both distances are copied into the descriptor whatever the bits say; these flags tell the SDK
// which of them count.
constexpr FlagMapping kDistanceFlags[] = {
    {kJointMaxDistanceEnable, phys::NX_DJF_MAX_DISTANCE_ENABLED},
    {kJointMinDistanceEnable, phys::NX_DJF_MIN_DISTANCE_ENABLED},
    {kJointSpringEnabled, phys::NX_DJF_SPRING_ENABLED},
};

// The stored "min distance enable" bit is what makes a pulley's rope rigid.
constexpr FlagMapping kPulleyFlags[] = {
    {kJointMinDistanceEnable, phys::NX_PJF_IS_RIGID},
    {kJointMotorEnabled, phys::NX_PJF_MOTOR_ENABLED},
};

}  // namespace

// The last step of every create_joint: the caller has filled the fields of its kind, and this adds
// the shared ones. Each refusal here is logged and gives null before the scene is asked. The
// result of scene.create_joint is passed on untested, so callers must be ready for null.
phys::Joint* X4PhysicsDataJoint::create_with_desc(const X4PhysicsDataJoint& joint, phys::JointDesc& desc,
                                                  uint32_t link, phys::Scene& scene,
                                                  const DynamicArray<phys::Actor*>& actors) {
    bool dynamic[2] = {false, false};
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t index = joint.actors[side].rigit;
        // With three actors in the list, the indexes 0 to 2 pass, while -1 and 3 are refused
        // before the list is accessed.
        if (index < 0 || index >= actors.count()) {
            log_error(" Invalid joint actor[%i] [%s] index = %i", side, joint.name.c_str(), index);
            return nullptr;
        }
        desc.actors[side] = actors[index];
        // An empty list entry counts as not dynamic, and its pointer is not followed. Whether a
        // side is empty or static is sorted out further down.
        dynamic[side] = desc.actors[side] && desc.actors[side]->is_dynamic();
    }
    // Two entries without an actor end here as well. Past this point at least one side is dynamic,
    // so the loop that ties a side to the world does its work at most once.
    if (!dynamic[0] && !dynamic[1]) {
        log_error(" Both actors in joint [%s] cant be STATIC", joint.name.c_str());
        return nullptr;
    }
    // Both local frames are filled first, because the world step below starts from the static
    // side's local anchor and axis.
    for (int32_t side = 0; side < 2; ++side) {
        desc.local_normal[side] = to_sdk(joint.actors[side].normal);
        desc.local_axis[side] = to_sdk(joint.actors[side].axis);
        desc.local_anchor[side] = to_sdk(joint.actors[side].anchor);
    }
    for (int32_t side = 0; side < 2; ++side) {
        if (dynamic[side]) continue;
        // A static side holds to the world at its actor's present pose; an
        // element without actor (a cloth) has no pose to hold to.
        const phys::Actor* fixed = desc.actors[side];
        if (!fixed) {
            log_error(" Cannot fix joint [%s] actor[%i] index = %i to the world: the element has no actor",
                      joint.name.c_str(), side, joint.actors[side].rigit);
            return nullptr;
        }
        const phys::Mat34 pose = fixed->get_global_pose();
        // The anchor is a point and takes the full pose; the axis is a direction and takes the
        // rotation only.
        const phys::Vec3 anchor = transform(pose, desc.local_anchor[side]);
        const phys::Vec3 axis = rotate(pose, desc.local_axis[side]);
        // Cleared after the pose has been read, and before the global anchor and axis are set, so
        // the descriptor already stands for the world on this side when they are.
        desc.actors[side] = nullptr;
        desc.set_global_anchor(anchor);
        desc.set_global_axis(axis);
    }
    // The limits apply whatever the "breakable" bit: the largest float never breaks.
    desc.max_force = joint.max_force;
    desc.max_torque = joint.max_torque;
    // The pointer leads into the joint's own name, so the joint must live at least until the
    // create call is done.
    desc.name = joint.name.c_str();
    // Added with |= so that bits the descriptor starts out with are kept.
    if (joint.flags & kJointCollisionEnable) desc.joint_flags |= phys::NX_JF_COLLISION_ENABLED;
    // The checks of a saved physics state in physics_engine.cpp take an object handle from the low
    // 24 bits of this user data.
    desc.user_data = link;
    // Tested last, so that it covers the fields of the kind as well as the shared ones.
    if (!desc.is_valid()) {
        log_error(" Cannot create joint [%s]. Invalid descriptor", joint.name.c_str());
        return nullptr;
    }
    return scene.create_joint(desc);
}

phys::Joint* X4PhysicsDataJoint_SPHERICAL::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                        const DynamicArray<phys::Actor*>& actors) const {
    // The matrix argument has no name and plays no part; the world pose of a static side comes
    // from its actor. Limits and springs are copied even when their bits are off, and the flags
    // say which are enabled.
    phys::SphericalJointDesc desc;
    desc.swing_axis = to_sdk(swing_axis);
    desc.projection_distance = projection_distance;
    desc.twist_limit.low = to_sdk(twist_limit_low);
    desc.twist_limit.high = to_sdk(twist_limit_high);
    desc.swing_limit = to_sdk(swing_limit);
    desc.twist_spring = to_sdk(twist_spring);
    desc.swing_spring = to_sdk(swing_spring);
    desc.joint_spring = to_sdk(joint_spring);
    desc.flags = map_flags(flags, kSphericalFlags);
    // The stored bit picks only the mode; the projection distance is in the descriptor either way.
    desc.projection_mode = (flags & kJointProjectionEnable) ? phys::NX_JPM_POINT_MINDIST : phys::NX_JPM_NONE;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_REVOLUTE::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                       const DynamicArray<phys::Actor*>& actors) const {
    // This kind carries a projection angle next to the distance, and both are copied whatever the
    // mode.
    phys::RevoluteJointDesc desc;
    desc.limit.low = to_sdk(limit_low);
    desc.limit.high = to_sdk(limit_high);
    desc.motor = to_sdk(motor);
    desc.spring = to_sdk(spring);
    desc.projection_distance = projection_distance;
    desc.projection_angle = projection_angle;
    desc.flags = map_flags(flags, kRevoluteFlags);
    // The reverse of the spherical joint: a hinge projects unless the bit is set.
    desc.projection_mode = (flags & kJointProjectionEnable) ? phys::NX_JPM_NONE : phys::NX_JPM_POINT_MINDIST;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_PRISMATIC::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                        const DynamicArray<phys::Actor*>& actors) const {
    // Nothing beyond the shared fields is set, so the rest of the descriptor keeps its defaults,
    // and of the stored flags only the collision bit has an effect. The same goes for the
    // cylindrical, fixed, point on plane and point on line kinds.
    phys::PrismaticJointDesc desc;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_CYLINDRICAL::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                          const DynamicArray<phys::Actor*>& actors) const {
    phys::CylindricalJointDesc desc;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_FIXED::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                    const DynamicArray<phys::Actor*>& actors) const {
    phys::FixedJointDesc desc;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_DISTANCE::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                       const DynamicArray<phys::Actor*>& actors) const {
    phys::DistanceJointDesc desc;
    desc.max_distance = max_distance;
    desc.min_distance = min_distance;
    desc.spring = to_sdk(spring);
    desc.flags = map_flags(flags, kDistanceFlags);
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_POINT_PLANE::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                          const DynamicArray<phys::Actor*>& actors) const {
    phys::PointInPlaneJointDesc desc;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_POINT_LINE::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                         const DynamicArray<phys::Actor*>& actors) const {
    phys::PointOnLineJointDesc desc;
    return create_with_desc(*this, desc, link, scene, actors);
}

phys::Joint* X4PhysicsDataJoint_PULLEY::create_joint(uint32_t link, phys::Scene& scene, const Matrix4x3&,
                                                     const DynamicArray<phys::Actor*>& actors) const {
    phys::PulleyJointDesc desc;
    // The two points are passed on as stored; they are not put through an actor's pose as the
    // anchor of a static side is.
    desc.pulley[0] = to_sdk(pulley[0]);
    desc.pulley[1] = to_sdk(pulley[1]);
    desc.distance = distance;
    desc.stiffness = stiffness;
    desc.ratio = ratio;
    desc.motor = to_sdk(motor);
    desc.flags = map_flags(flags, kPulleyFlags);
    return create_with_desc(*this, desc, link, scene, actors);
}

// ---- factory

std::unique_ptr<X4PhysicsDataJoint> create_physics_joint(int32_t type) {
    // The type has to come from the caller, since read does not take it from the stream. The new
    // joint holds no stream data until read has run.
    switch (type) {
        case kJointSpherical:
            return std::make_unique<X4PhysicsDataJoint_SPHERICAL>();
        case kJointRevolute:
            return std::make_unique<X4PhysicsDataJoint_REVOLUTE>();
        case kJointPrismatic:
            return std::make_unique<X4PhysicsDataJoint_PRISMATIC>();
        case kJointCylindrical:
            return std::make_unique<X4PhysicsDataJoint_CYLINDRICAL>();
        case kJointFixed:
            return std::make_unique<X4PhysicsDataJoint_FIXED>();
        case kJointDistance:
            return std::make_unique<X4PhysicsDataJoint_DISTANCE>();
        case kJointPointOnPlane:
            return std::make_unique<X4PhysicsDataJoint_POINT_PLANE>();
        case kJointPointOnLine:
            return std::make_unique<X4PhysicsDataJoint_POINT_LINE>();
        case kJointPulley:
            return std::make_unique<X4PhysicsDataJoint_PULLEY>();
        default:
            // An unknown type gives null, so the caller must test the result before calling read
            // on it.
            log_error(" Invalid physics joint type %i.", type);
            return nullptr;
    }
}
