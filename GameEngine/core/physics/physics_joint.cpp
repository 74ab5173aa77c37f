#include "core/physics/physics_joint.h"

#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"

const char* const kJointFlagNames[kJointFlagCount] = {
    "limit enabled",       "spring enabled",       "motor enabled",        "twist limit enabled",
    "swing limit enabled", "twist spring enabled", "swing spring enabled", "breakable",
    "collision enable",    "projection enable",    "min distance enable",  "max distance enable",
};

const char* const kJointTypeNames[kJointTypeCount] = {
    "Spherical", "Revolute",       "Prismatic",     "Cylindrical", "Fixed",
    "Distance",  "Point on plane", "Point on line", "Pulley",
};

namespace {

constexpr int32_t kMaxName = 127;

int32_t read_vector(DataStream& stream, Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, v.x))) return total;
    if (!add_count(total, read_value(stream, v.y))) return total;
    add_count(total, read_value(stream, v.z));
    return total;
}

int32_t read_limit(DataStream& stream, JointLimitData& limit) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, limit.value))) return total;
    if (!add_count(total, read_value(stream, limit.restitution))) return total;
    add_count(total, read_value(stream, limit.hardness));
    return total;
}

int32_t read_spring(DataStream& stream, JointSpringData& spring) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, spring.spring))) return total;
    if (!add_count(total, read_value(stream, spring.damper))) return total;
    add_count(total, read_value(stream, spring.target_value));
    return total;
}

int32_t read_motor(DataStream& stream, JointMotorData& motor) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, motor.vel_target))) return total;
    if (!add_count(total, read_value(stream, motor.max_force))) return total;
    add_count(total, read_value(stream, motor.free_spin));
    return total;
}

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
    int32_t total = 0;
    std::string text;
    if (!add_count(total, read_text8(stream, text, kMaxName))) {
        log_error(" Invalid physics joint name: longer than %i bytes or past the end of the data", kMaxName);
        return total;
    }
    name.assign(text);
    if (!add_count(total, read_value(stream, flags))) return total;
    for (JointActorData& actor : actors) {
        if (!add_count(total, read_value(stream, actor.rigit))) return total;
        if (!add_count(total, read_vector(stream, actor.anchor))) return total;
        if (!add_count(total, read_vector(stream, actor.normal))) return total;
        if (!add_count(total, read_vector(stream, actor.axis))) return total;
    }
    if (!add_count(total, read_value(stream, max_force))) return total;
    if (!add_count(total, read_value(stream, max_torque))) return total;
    add_count(total, read_kind(stream));
    return total;
}

int32_t X4PhysicsDataJoint::read_kind(DataStream&) {
    return 0;
}

void X4PhysicsDataJoint::export_text(XmlTag& parent) const {
    const int32_t index = parent.add_child("joint");
    if (index < 0) return;
    {
        XmlTag& tag = parent.child(index);
        const int32_t kind = type();
        tag.set_attribute("id", "%s", name.c_str());
        tag.set_attribute("type", "%s",
                          kind >= 0 && kind < kJointTypeCount ? kJointTypeNames[kind] : "invalid");
        const int32_t flags_index = tag.add_child("flags");
        if (flags_index >= 0) {
            XmlTag& list = tag.child(flags_index);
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
    tag.add_child_formatted("maxForce", "%5.2f", max_force);
    tag.add_child_formatted("maxTorque", "%5.2f", max_torque);
}

// ---- kind fields

int32_t X4PhysicsDataJoint_SPHERICAL::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_vector(stream, swing_axis))) return total;
    if (!add_count(total, read_value(stream, projection_distance))) return total;
    if (!add_count(total, read_limit(stream, twist_limit_low))) return total;
    if (!add_count(total, read_limit(stream, twist_limit_high))) return total;
    if (!add_count(total, read_limit(stream, swing_limit))) return total;
    if (!add_count(total, read_spring(stream, twist_spring))) return total;
    if (!add_count(total, read_spring(stream, swing_spring))) return total;
    add_count(total, read_spring(stream, joint_spring));
    return total;
}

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

int32_t X4PhysicsDataJoint_DISTANCE::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, max_distance))) return total;
    if (!add_count(total, read_value(stream, min_distance))) return total;
    add_count(total, read_spring(stream, spring));
    return total;
}

int32_t X4PhysicsDataJoint_PULLEY::read_kind(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_vector(stream, pulley[0]))) return total;
    if (!add_count(total, read_vector(stream, pulley[1]))) return total;
    if (!add_count(total, read_value(stream, distance))) return total;
    if (!add_count(total, read_value(stream, stiffness))) return total;
    if (!add_count(total, read_value(stream, ratio))) return total;
    add_count(total, read_motor(stream, motor));
    return total;
}

// ---- SDK joints

platform::phys::Joint* X4PhysicsDataJoint::create_with_desc(const X4PhysicsDataJoint& joint,
                                                            platform::phys::JointDesc&, uint32_t,
                                                            platform::phys::Scene&,
                                                            const DynamicArray<platform::phys::Actor*>&) {
    log_error(" Cannot create joint [%s]. Invalid descriptor", joint.name.c_str());
    return nullptr;
}

#define X4_JOINT_NOT_BUILT(Kind)                                                                   \
    platform::phys::Joint* Kind::create_joint(uint32_t, platform::phys::Scene&, const Matrix4x3&,  \
                                              const DynamicArray<platform::phys::Actor*>&) const { \
        log_error(" Cannot create joint [%s]. Invalid descriptor", name.c_str());                  \
        return nullptr;                                                                            \
    }
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_SPHERICAL)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_REVOLUTE)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_PRISMATIC)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_CYLINDRICAL)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_FIXED)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_DISTANCE)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_POINT_PLANE)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_POINT_LINE)
X4_JOINT_NOT_BUILT(X4PhysicsDataJoint_PULLEY)
#undef X4_JOINT_NOT_BUILT

// ---- factory

std::unique_ptr<X4PhysicsDataJoint> create_physics_joint(int32_t type) {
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
            log_error(" Invalid physics joint type %i.", type);
            return nullptr;
    }
}
