/*
 * Loads rigid body descriptions from binary streams, answers questions about their kind and
 * collision group, and writes them out as XML. A record starts with a magic and a type; the
 * factory turns the type into a subclass, whose shared read fills the common header fields and
 * then calls read_kind for the fields of that kind. Vertex and triangle arrays come from a later
 * read in data mode on the same object, which depends on the flags the header left there. Byte
 * counts are summed along the way, and a negative result stops the read. Text export works alike:
 * shared tags first, then those of the kind.
 */
#include "core/physics/physics_rigit.h"

#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/xml_document.h"

// Indexed by the stored collision group, so the order must follow the enum from 0 to 6.
const char* const kCollisionGroupNames[kGroupStaticMesh] = {
    "Static", "Static invisible", "Main character", "NPC", "Dynamic", "Dynamic invisible", "Trigger",
};

// The position in this table is the bit number: "cloth", at position 8, stands for the bit 1 << 8.
const char* const kRigitFlagNames[kRigitFlagCount] = {
    "static",        "trigger",       "controller",         "swept", "modelLink",
    "multimaterial", "lock-pathfind", "overwrite-pathfind", "cloth",
};

namespace {

// Shared by rigit, bone and material names. A longer one fails the read instead of being cut
// short.
constexpr int32_t kMaxRigitName = 127;

// Indexed by the rigit type, 0 to 5; rigit_type_name keeps other values out.
const char* const kRigitTypeNames[] = {"box", "capsule", "sphere", "convex", "mesh", "cloth"};

// A name of a one-byte length, bounded by its field and by what remains.
int32_t read_rigit_name(DataStream& stream, Name128& name, const char* what) {
    std::string text;
    const int32_t got = read_text8(stream, text, kMaxRigitName);
    if (got < 0) {
        log_error(" Invalid physics rigit %s: longer than %i bytes or past the end of the data", what,
                  kMaxRigitName);
        return got;
    }
    // Assigned after the length check, so a failed read leaves the field as it was.
    name.assign(text);
    return got;
}

// A count of records of record_size bytes each that the stream must still hold.
int32_t read_count(DataStream& stream, int32_t& count, int32_t record_size, const char* what) {
    const int32_t got = read_value(stream, count);
    if (got < 0) return got;
    // The product is taken in 64 bits because a damaged count could overflow 32: 300,000,000
    // triangles of 20 bytes make 6,000,000,000. Checking it against the remaining bytes also keeps
    // such a count from causing a huge allocation.
    if (count < 0 || static_cast<int64_t>(count) * record_size > stream.remaining()) {
        log_error(" Invalid physics rigit %s count %i: the data holds %i bytes more", what, count,
                  stream.remaining());
        count = 0;
        return -1;
    }
    return got;
}

// Replaces the array with a count and that many records, copied as raw bytes. The record type must
// therefore match the file layout exactly, which is why the header asserts the record sizes. The
// result covers the bytes of the count and of the records.
template <class T>
int32_t read_records(DataStream& stream, DynamicArray<T>& array, const char* what) {
    array.free();
    int32_t count = 0;
    int32_t total = read_count(stream, count, static_cast<int32_t>(sizeof(T)), what);
    // A count of 0 is valid and leaves the array empty.
    if (total < 0 || count == 0) return total;
    if (!array.resize_exact(count)) {
        log_error(" Can't allocate %i physics rigit %s", count, what);
        return -1;
    }
    // The product fits, since read_count has compared it with what the stream still holds.
    const int32_t bytes = count * static_cast<int32_t>(sizeof(T));
    const int32_t got = stream.read(array.data(), bytes);
    if (got < 0) return got;
    // A short read is a failure even when the stream itself reports no error.
    if (got != bytes) return -1;
    return total + got;
}

// Every index names an element of an array of the given count.
template <class T>
bool indices_within(const DynamicArray<T>& triangles, int32_t count) {
    // For 4 vertices the indices 0 to 3 pass and 4 fails. An empty triangle list passes with any
    // vertex count, even 0.
    for (const T& triangle : triangles) {
        for (uint32_t index : triangle.indices) {
            if (index >= static_cast<uint32_t>(count)) return false;
        }
    }
    return true;
}

}  // namespace

const char* rigit_type_name(int32_t type) {
    // Both ends are checked before the table is indexed; the base class's own type, 6, comes out
    // as "invalid" too.
    if (type < kRigitTypeBox || type > kRigitTypeCloth) return "invalid";
    return kRigitTypeNames[type];
}

X4PhysicsRigit::X4PhysicsRigit() = default;

X4PhysicsRigit::~X4PhysicsRigit() = default;

platform::phys::Controller* X4PhysicsRigit::create_controller(uint32_t /*link*/, PhysicsScene& /*scene*/,
                                                              const Matrix4x3& /*pose*/,
                                                              bool /*pose_is_final*/,
                                                              const char* owner_name) const {
    log_error(" Rigit [%s] (%s) is not supported by character controller [%s]", name.c_str(),
              rigit_type_name(type()), text_or_empty(owner_name));
    return nullptr;
}

platform::phys::Cloth* X4PhysicsRigit::create_cloth(uint32_t /*link*/, ClothRenderData* /*render_data*/,
                                                    PhysicsScene& /*scene*/, const Matrix4x3& /*pose*/,
                                                    const Vector3& /*scale*/, const char* /*name*/) const {
    log_error(" Rigit [%s] (%s) is not supported cloth creation", name.c_str(), rigit_type_name(type()));
    return nullptr;
}

// Run header mode before data mode on the same object, as data mode looks at the flags. The fields
// are read in file order, so moving a line shifts everything after it. When add_count meets a
// negative result it leaves that in total, which is why total is returned on failure. A failed
// read can leave the object partly filled.
int32_t X4PhysicsRigit::read(DataStream& stream, bool header_mode) {
    int32_t total = 0;
    if (header_mode) {
        if (!add_count(total, read_value(stream, flags))) return total;
        if (!add_count(total, read_rigit_name(stream, name, "name"))) return total;
        if (!add_count(total, read_rigit_name(stream, bone, "bone name"))) return total;
        int32_t count = 0;
        // Each material name takes its two-byte length at least.
        if (!add_count(total, read_count(stream, count, 2, "material"))) return total;
        materials.free();
        if (!materials.resize_exact(count)) {
            log_error(" Can't allocate %i material names", count);
            return -1;
        }
        for (Name128& material : materials) {
            std::string text;
            const int32_t got = read_text16(stream, text, kMaxRigitName);
            if (got < 0) {
                log_error(
                    " Invalid material name of physics rigit [%s]: longer than %i bytes or past the end",
                    name.c_str(), kMaxRigitName);
                // The error itself is returned, because total still holds the positive sum of the
                // bytes read so far.
                return got;
            }
            material.assign(text);
            total += got;
        }
        if (!add_count(total, read_matrix4x3(stream, rigit2parent))) return total;
        if (!add_count(total, read_matrix4x3(stream, parent2rigit))) return total;
        // Stored without a range check; has_valid_group is the test for damaged values.
        if (!add_count(total, read_value(stream, collision_group))) return total;
        if (!add_count(total, read_value(stream, mass))) return total;
        if (!add_count(total, read_value(stream, linear_damping))) return total;
        if (!add_count(total, read_value(stream, angular_damping))) return total;
        if (!add_count(total, read_value(stream, max_angular_velocity))) return total;
    } else {
        if (!add_count(total, read_records(stream, vertices, "vertex"))) return total;
        if (!add_count(total, read_records(stream, triangles, "triangle"))) return total;
        // This needs both arrays in place. The material slot of a triangle is not tested, since a
        // slot out of range is allowed and means slot 0.
        if (!indices_within(triangles, vertices.count())) {
            log_error(" Physics rigit [%s] has a triangle beyond its %i vertices", name.c_str(),
                      vertices.count());
            return -1;
        }
        // Without the flag the stream holds no cloth arrays for this rigit, so reading them would
        // consume bytes of whatever follows. The cloth arrays of the object are then left
        // untouched.
        if (has_flag(kRigitCloth)) {
            if (!add_count(total, read_records(stream, cloth_vertices, "cloth vertex"))) return total;
            if (!add_count(total, read_records(stream, cloth_triangles, "cloth triangle"))) return total;
            if (!indices_within(cloth_triangles, cloth_vertices.count())) {
                log_error(" Physics rigit [%s] has a cloth triangle beyond its %i cloth vertices",
                          name.c_str(), cloth_vertices.count());
                return -1;
            }
        }
    }
    // The fields of the kind come last in the header. The answer of add_count can be ignored here
    // because total is returned either way, holding the sum or the error.
    add_count(total, read_kind(stream, header_mode));
    return total;
}

int32_t X4PhysicsRigit::effective_group() const {
    // A mesh stored with group 0 answers 7, but one stored with group 4 keeps 4. The stored field
    // is not changed, so the export still writes the original group.
    if (type() == kRigitTypeMesh && collision_group == kGroupStatic) return kGroupStaticMesh;
    if (type() == kRigitTypeCloth) return kGroupDynamic;
    return collision_group;
}

bool X4PhysicsRigit::has_valid_group() const {
    // A box stored with group 9 or -1 fails here, while a cloth with the same value passes, as its
    // group is replaced by 4.
    const int32_t group = effective_group();
    return group >= 0 && group < kCollisionGroupCount;
}

bool X4PhysicsRigit::is_npc(const X4PhysicsRigit* rigit) {
    // Judged by the effective group: a cloth stored with the NPC group counts as dynamic and gives
    // false.
    return rigit && rigit->effective_group() == kGroupNpc;
}

XmlTag* X4PhysicsRigit::export_common(XmlTag& parent) const {
    const int32_t index = parent.add_child("rigit");
    // No tag means nothing to fill in; the kinds' export_text functions test for this null before
    // adding their own children.
    if (index < 0) return nullptr;
    XmlTag& tag = parent.child(index);
    tag.set_attribute("id", "%s", name.c_str());
    tag.set_attribute("type", "%s", rigit_type_name(type()));
    tag.set_attribute("mass", "%2.4f", mass);
    tag.set_attribute("bone", "%s", bone.c_str());
    for (const Name128& material : materials) {
        const int32_t child = tag.add_child("material");
        // A material whose tag could not be added is left out and the export goes on, so a
        // returned tag does not prove that every child was written.
        if (child >= 0) tag.child(child).set_attribute("name", "%s", material.c_str());
    }
    // This uses the stored group, not the effective one: a static mesh is written as "Static"
    // although its shapes go to group 7. The bound is also the size of the name table.
    if (collision_group >= 0 && collision_group < kGroupStaticMesh) {
        tag.set_attribute("collision group", "%s", kCollisionGroupNames[collision_group]);
    } else {
        // Only the static mesh group and damaged values have no name.
        tag.set_attribute("collision group", "%i", collision_group);
    }
    export_pose_matrix(tag, rigit2parent, "rigit2parent");
    const int32_t flags_index = tag.add_child("flags");
    if (flags_index >= 0) {
        // Flags of 0x101 give the two entries "static" and "cloth", in bit order. Bits from 9
        // upwards have no name and are not written.
        for (int32_t bit = 0; bit < kRigitFlagCount; ++bit) {
            if ((flags & (1u << bit)) == 0) continue;
            XmlTag& list = tag.child(flags_index);
            const int32_t flag = list.add_child("flag");
            if (flag >= 0) list.child(flag).set_value("%s", kRigitFlagNames[bit]);
        }
    }
    return &tag;
}

// ---- the kinds' own fields

XmlTag* X4PhysicsRigit_BOX::export_text(XmlTag& parent) const {
    XmlTag* tag = export_common(parent);
    if (!tag) return nullptr;
    const int32_t index = tag->add_child("size");
    if (index >= 0) {
        XmlTag& child = tag->child(index);
        child.set_attribute("class", "Vector");
        child.set_attribute("x", "%f", size.x);
        child.set_attribute("y", "%f", size.y);
        child.set_attribute("z", "%f", size.z);
    }
    return tag;
}

int32_t X4PhysicsRigit_BOX::read_kind(DataStream& stream, bool header_mode) {
    // Box dimensions belong to the header, so data mode must not touch the stream here.
    if (!header_mode) return 0;
    float values[3] = {};
    const int32_t got = read_floats(stream, values, 3);
    // The floats go through a local array, so a failed read leaves the old size in place.
    if (got >= 0) size = Vector3{values[0], values[1], values[2]};
    return got;
}

XmlTag* X4PhysicsRigit_CAPSULE::export_text(XmlTag& parent) const {
    XmlTag* tag = export_common(parent);
    if (!tag) return nullptr;
    tag->add_child_formatted("radius", "%5.2f", radius);
    tag->add_child_formatted("height", "%5.2f", height);
    return tag;
}

int32_t X4PhysicsRigit_CAPSULE::read_kind(DataStream& stream, bool header_mode) {
    if (!header_mode) return 0;
    int32_t total = 0;
    // The stream holds the height before the radius, the reverse of the order in the text export.
    if (!add_count(total, read_value(stream, height))) return total;
    add_count(total, read_value(stream, radius));
    return total;
}

XmlTag* X4PhysicsRigit_SPHERE::export_text(XmlTag& parent) const {
    XmlTag* tag = export_common(parent);
    if (!tag) return nullptr;
    tag->add_child_formatted("radius", "%5.2f", radius);
    return tag;
}

int32_t X4PhysicsRigit_SPHERE::read_kind(DataStream& stream, bool header_mode) {
    if (!header_mode) return 0;
    return read_value(stream, radius);
}

XmlTag* X4PhysicsRigit_CONVEX::export_text(XmlTag& parent) const {
    return export_common(parent);
}

int32_t X4PhysicsRigit_CONVEX::read_kind(DataStream& /*stream*/, bool /*header_mode*/) {
    // A convex rigit adds no fields of its own; its vertices and triangles are read by the shared
    // data mode.
    return 0;
}

XmlTag* X4PhysicsRigit_MESH::export_text(XmlTag& parent) const {
    return export_common(parent);
}

int32_t X4PhysicsRigit_MESH::read_kind(DataStream& /*stream*/, bool /*header_mode*/) {
    return 0;
}

XmlTag* X4PhysicsRigit_CLOTH::export_text(XmlTag& parent) const {
    return export_common(parent);
}

int32_t X4PhysicsRigit_CLOTH::read_kind(DataStream& /*stream*/, bool /*header_mode*/) {
    // Cloth arrays are not read here: the shared read takes them, and it goes by the cloth flag,
    // not by the type.
    return 0;
}

// ---- factory and record

std::unique_ptr<X4PhysicsRigit> create_physics_rigit(int32_t type) {
    // The type is not stored as a field; the class chosen here is what type() reports from then
    // on.
    switch (type) {
        case kRigitTypeBox:
            return std::make_unique<X4PhysicsRigit_BOX>();
        case kRigitTypeCapsule:
            return std::make_unique<X4PhysicsRigit_CAPSULE>();
        case kRigitTypeSphere:
            return std::make_unique<X4PhysicsRigit_SPHERE>();
        case kRigitTypeConvex:
            return std::make_unique<X4PhysicsRigit_CONVEX>();
        case kRigitTypeMesh:
            return std::make_unique<X4PhysicsRigit_MESH>();
        case kRigitTypeCloth:
            return std::make_unique<X4PhysicsRigit_CLOTH>();
        default:
            log_error(" Invalid physics rigit type %i.", type);
            return nullptr;
    }
}

int32_t read_rigit_record(DataStream& stream, std::unique_ptr<X4PhysicsRigit>& rigit) {
    // The old rigit is dropped first, so after any failure the caller holds none.
    rigit.reset();
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    // Tested before the type is read, so data that does not start a record never reaches the
    // factory.
    if (magic != kRigitMagic) return -1;
    int32_t type = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    std::unique_ptr<X4PhysicsRigit> read = create_physics_rigit(type);
    if (!read) return -1;
    if (!add_count(total, read->read(stream, true))) return total;
    // Handed over once the whole header has been read; on an earlier return the half-filled rigit
    // is destroyed with the local pointer. The arrays of the data mode are still empty at this
    // point.
    rigit = std::move(read);
    return total;
}
