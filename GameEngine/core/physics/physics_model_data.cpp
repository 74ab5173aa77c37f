#include "core/physics/physics_model_data.h"

#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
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
// The smallest records: a rigit with empty names and no materials, a joint
// with an empty name and no kind fields.
constexpr int32_t kMinRigitRecord = 4 + 4 + 4 + 1 + 1 + 4 + 48 + 48 + 4 + 16;
constexpr int32_t kMinJointRecord = 4 + 4 + 1 + 4 + 40 + 40 + 4 + 4;

int32_t read_vector(DataStream& stream, Vector3& v) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, v.x))) return total;
    if (!add_count(total, read_value(stream, v.y))) return total;
    add_count(total, read_value(stream, v.z));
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

// A count of records of at least min_record bytes that the stream can still hold.
bool read_record_count(DataStream& stream, int32_t& count, int32_t min_record) {
    if (read_value(stream, count) < 0) return false;
    return count >= 0 && static_cast<int64_t>(count) * min_record <= stream.remaining();
}

}  // namespace

// ---- joints

int32_t X4PhysicsDataJoint::kind_size(int32_t type) {
    switch (type) {
        case kJointSpherical:
            return 88;
        case kJointRevolute:
            return 56;
        case kJointDistance:
            return 20;
        case kJointPulley:
            return 48;
        default:
            return 0;
    }
}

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
    const int32_t size = kind_size(type_);
    if (size == 0) return total;
    const int32_t got = stream.read(kind_fields, size);
    if (got != size) return got < 0 ? got : -1;
    return total + got;
}

void X4PhysicsDataJoint::export_text(XmlTag& parent) const {
    const int32_t index = parent.add_child("joint");
    if (index < 0) return;
    {
        XmlTag& tag = parent.child(index);
        tag.set_attribute("id", "%s", name.c_str());
        tag.set_attribute("type", "%s",
                          type_ >= 0 && type_ < kJointTypeCount ? kJointTypeNames[type_] : "invalid");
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

std::unique_ptr<X4PhysicsDataJoint> create_physics_joint(int32_t type) {
    if (type < 0 || type >= kJointTypeCount) {
        log_error(" Invalid physics joint type %i.", type);
        return nullptr;
    }
    return std::make_unique<X4PhysicsDataJoint>(type);
}

int32_t read_joint_record(DataStream& stream, std::unique_ptr<X4PhysicsDataJoint>& joint) {
    joint.reset();
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != kJointMagic) return -1;
    int32_t type = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    std::unique_ptr<X4PhysicsDataJoint> read = create_physics_joint(type);
    if (!read) return -1;
    if (!add_count(total, read->read(stream))) return total;
    joint = std::move(read);
    return total;
}

// ---- PhysicsModelData

PhysicsModelData::~PhysicsModelData() {
    destroy();
}

bool PhysicsModelData::create_from_header(DataStream& stream, std::unique_ptr<PhysicsModelData>& out) {
    out = std::make_unique<PhysicsModelData>();
    if (out->read_header(stream)) return true;
    out.reset();
    return false;
}

bool PhysicsModelData::read_header(DataStream& stream) {
    int32_t count = 0;
    if (!read_record_count(stream, count, kMinRigitRecord))
        return log_error("Cant read actor count for physic model");
    destroy();
    if (!rigits.resize_exact(count)) return log_error("Cant read actor count for physic model");
    for (X4PhysicsRigit*& slot : rigits) {
        std::unique_ptr<X4PhysicsRigit> rigit;
        if (read_rigit_record(stream, rigit) <= 0) return false;
        slot = rigit.release();
    }
    if (!read_record_count(stream, count, kMinJointRecord))
        return log_error(" Cant read joints count for physic model");
    if (!joints.resize_exact(count)) return log_error(" Cant read joints count for physic model");
    for (X4PhysicsDataJoint*& slot : joints) {
        std::unique_ptr<X4PhysicsDataJoint> joint;
        if (read_joint_record(stream, joint) <= 0) return false;
        slot = joint.release();
    }
    return true;
}

int32_t PhysicsModelData::read_data(DataStream& stream) {
    int32_t total = 0;
    for (X4PhysicsRigit* rigit : rigits) {
        if (!rigit) {
            log_error(" Cannot load physic actor data: Initialization expected");
            continue;
        }
        if (!add_count(total, rigit->read(stream, false))) return total;
    }
    return total;
}

void PhysicsModelData::destroy() {
    for (X4PhysicsRigit* rigit : rigits) delete rigit;
    rigits.free();
    for (X4PhysicsDataJoint* joint : joints) delete joint;
    joints.free();
}

void PhysicsModelData::release_data() {
    for (const X4PhysicsRigit* rigit : rigits) {
        if (!rigit) log_error(" Cannot unload physic actor data: Initialization expected");
    }
}

// ---- X4PhysicsModelData

X4PhysicsModelData::X4PhysicsModelData(const char* name)
    : X4ResourceItem(resource_family(kFamilyPhysicsModel).descriptor, name) {}

int32_t X4PhysicsModelData::read_header(MemoryStream& stream) {
    std::unique_ptr<PhysicsModelData> data;
    if (!PhysicsModelData::create_from_header(stream, data)) return -1;
    entry.data = std::move(data);
    return stream.tell();
}

bool X4PhysicsModelData::read_data(MemoryStream& stream) {
    PhysicsModelData* data = model_data();
    return data && data->read_data(stream) >= 0;
}

void release_physics_model_data(X4PhysicsModelData& item) {
    item.release();
}

// ---- PhysicsModelDataManager

PhysicsModelDataManager::~PhysicsModelDataManager() {
    release_all();
}
