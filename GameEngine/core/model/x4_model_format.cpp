/*
 * Reads and writes the stored body of a default model in two forms, down to its elements, meshes,
 * bones, lights, particle attachments and action zones. X4ModelDefault::read leads: the header
 * form creates the elements with their sub-meshes and skeletons, and the data form then fills
 * vertex streams and indices into those same elements, so it depends on the header form. Readers
 * and writers keep the same field order and return the bytes used, or a negative number that
 * add_count carries up through the callers. The flags of an element tell which optional parts its
 * meshes store.
 */
#include "core/model/x4_model_format.h"

#include <cstring>
#include <memory>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/xml_document.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/scene/intersection.h"
#include "core/scene/x4_light.h"

namespace {

// A 128-byte field stored raw: terminated and lower-cased in memory.
int32_t read_raw_name(DataStream& stream, Name128& name) {
    const int32_t got = read_name_field(stream, name);
    // The writer stores names as they are in memory, so a stored "Smoke" goes back to the file as
    // "smoke".
    if (got >= 0) lower_ascii_in_place(name.data());
    return got;
}

// A stored zone: two text16 lengths, a matrix and two vectors.
constexpr int32_t kMinZoneBytes = 2 + 48 + 12 + 12 + 2;

void export_vector(XmlTag& tag, const Vector3& v) {
    tag.set_attribute("x", "%f", static_cast<double>(v.x));
    tag.set_attribute("y", "%f", static_cast<double>(v.y));
    tag.set_attribute("z", "%f", static_cast<double>(v.z));
}

void export_vector_child(XmlTag& parent, const char* name, const Vector3& v) {
    const int32_t at = parent.add_child(name);
    // A child that cannot be added is left out without an error, and the rest of the export goes
    // on.
    if (at < 0) return;
    parent.child(at).set_attribute("class", "%s", "Vector");
    export_vector(parent.child(at), v);
}

}  // namespace

// Eight words, 32 bytes. A failure part-way leaves the earlier words already overwritten.
int32_t read_words8(DataStream& stream, uint32_t words[8]) {
    int32_t total = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (!add_count(total, read_value(stream, words[i]))) return total;
    }
    return total;
}

int32_t write_words8(DataStream& stream, const uint32_t words[8]) {
    int32_t total = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (!add_count(total, write_value(stream, words[i]))) return total;
    }
    return total;
}

// The names have variable length, so the fields can only be found by reading them in turn. With
// both names empty a zone takes the 76 bytes of kMinZoneBytes.
int32_t read_action_zone(X4ActionZone& zone, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name16(stream, zone.name, "action zone"))) return total;
    if (!add_count(total, read_matrix4x3(stream, zone.action2parent))) return total;
    if (!add_count(total, read_vector3(stream, zone.size))) return total;
    if (!add_count(total, read_vector3(stream, zone.spot2action))) return total;
    // The last add_count needs no test: `total` is returned either way and already carries a
    // failure.
    add_count(total, read_name16(stream, zone.bone, "action zone bone"));
    return total;
}

int32_t write_action_zone(const X4ActionZone& zone, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_name16(stream, zone.name))) return total;
    if (!add_count(total, write_matrix4x3(stream, zone.action2parent))) return total;
    if (!add_count(total, write_vector3(stream, zone.size))) return total;
    if (!add_count(total, write_vector3(stream, zone.spot2action))) return total;
    add_count(total, write_name16(stream, zone.bone));
    return total;
}

int32_t read_action_zones(DynamicArray<X4ActionZone>& zones, DataStream& stream) {
    // Both forms of a model store zones, so the zones of the data form take the place of those
    // from the header form.
    zones.free();
    int32_t total = 0;
    int32_t count = 0;
    // The count is held against the bytes left at 76 per zone: 760 bytes can hold at most 10
    // zones.
    if (!add_count(total, read_item_count(stream, count, kMinZoneBytes, "action zone"))) return total;
    // Zones are made as their bytes are read, so a large count in a short file does not create
    // them all up front. Those read before a failure stay in the list.
    for (int32_t i = 0; i < count; ++i) {
        if (!append_record(stream, zones, count)) {
            log_error("Can't read action zones: no memory for %i zones", count);
            return -1;
        }
        if (!add_count(total, read_action_zone(zones[i], stream))) return total;
    }
    return total;
}

int32_t write_action_zones(const DynamicArray<X4ActionZone>& zones, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(zones.count())))) return total;
    for (const X4ActionZone& zone : zones) {
        if (!add_count(total, write_action_zone(zone, stream))) return total;
    }
    return total;
}

void export_action_zone(XmlTag& parent, const X4ActionZone& zone, int32_t index) {
    // The zone's own name becomes the name of the tag, and its place in the list goes into "No".
    const int32_t at = parent.add_child(zone.name.c_str());
    if (at < 0) return;
    XmlTag& tag = parent.child(at);
    tag.set_attribute("No", "%i", index);
    tag.set_attribute("bone", "%s", zone.bone.c_str());

    const int32_t pose_at = tag.add_child("action2parent");
    if (pose_at >= 0) {
        // Tag names for the matrix rows: the three axes, then "c" for row 3, the position.
        static const char* const kRows[4] = {"v-x", "v-y", "v-z", "c"};
        for (int32_t row = 0; row < 4; ++row) {
            export_vector_child(tag.child(pose_at), kRows[row], zone.action2parent.row(row));
        }
    }
    export_vector_child(tag, "spot2action", zone.spot2action);
    export_vector_child(tag, "size", zone.size);
}

int32_t read_particle_attachments(DynamicArray<X4ModelParticle>& particles, DataStream& stream) {
    particles.free();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kModelParticleSize, "particle attachment")))
        return total;
    // Attachments have no variable part: three 128-byte names, a 48-byte matrix and a 12-byte
    // vector, 444 bytes. The count check therefore covers whole records, and the array can be
    // sized in one step, unlike the zones.
    if (!particles.resize_exact(count)) {
        log_error("Can't read particle attachments: no memory for %i records", count);
        return -1;
    }
    for (X4ModelParticle& particle : particles) {
        if (!add_count(total, read_raw_name(stream, particle.name))) return total;
        if (!add_count(total, read_raw_name(stream, particle.particle))) return total;
        if (!add_count(total, read_raw_name(stream, particle.bone))) return total;
        if (!add_count(total, read_matrix4x3(stream, particle.local))) return total;
        if (!add_count(total, read_vector3(stream, particle.size))) return total;
    }
    return total;
}

int32_t write_particle_attachments(const DynamicArray<X4ModelParticle>& particles, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(particles.count())))) return total;
    for (const X4ModelParticle& particle : particles) {
        // The names go out as full fields, not as a length and text, which keeps the record size
        // fixed.
        if (!add_count(total, write_name_field(stream, particle.name))) return total;
        if (!add_count(total, write_name_field(stream, particle.particle))) return total;
        if (!add_count(total, write_name_field(stream, particle.bone))) return total;
        if (!add_count(total, write_matrix4x3(stream, particle.local))) return total;
        if (!add_count(total, write_vector3(stream, particle.size))) return total;
    }
    return total;
}

namespace {

// Smallest stored sizes, to bound counts by what remains.
constexpr int32_t kMinSubMeshBytes = 24 + MaterialParams::kStoredSize + X4MaterialRecord::kStoredSlots + 64;
// 142 bytes: an empty name, one word, two matrices and ten floats.
constexpr int32_t kMinBoneBytes = 2 + 4 + 48 + 48 + 40;
constexpr int32_t kMinStreamBytes = 12;
// Magic, sub-mesh count, two transforms, bounds, bone and limit counts.
constexpr int32_t kMinMeshHeaderBytes = 4 + 4 + 48 + 48 + 64 + 4 + 4;
// Magic, stream count, index count.
constexpr int32_t kMinMeshDataBytes = 4 + 4 + 4;
// Magic, name length, flags, then three meshes.
constexpr int32_t kMinElementHeaderBytes = 4 + 1 + 4 + 3 * kMinMeshHeaderBytes;
// 45 bytes, so a data form for 10 elements needs at least 450.
constexpr int32_t kMinElementDataBytes = 4 + 1 + 4 + 3 * kMinMeshDataBytes;

constexpr char kHideSuffix[] = "_hide";
// sizeof counts the terminator as well, so this is 5.
constexpr size_t kHideLength = sizeof(kHideSuffix) - 1;

// Sub-meshes and whole meshes share this layout, which the size sums above count as 64 bytes.
int32_t read_bounds(DataStream& stream, MeshBounds& bounds) {
    int32_t total = 0;
    if (!add_count(total, read_vector3(stream, bounds.half_size))) return total;
    for (Vector3& point : bounds.points) {
        if (!add_count(total, read_vector3(stream, point))) return total;
    }
    add_count(total, read_value(stream, bounds.bone));
    return total;
}

int32_t write_bounds(DataStream& stream, const MeshBounds& bounds) {
    int32_t total = 0;
    if (!add_count(total, write_vector3(stream, bounds.half_size))) return total;
    for (const Vector3& point : bounds.points) {
        if (!add_count(total, write_vector3(stream, point))) return total;
    }
    add_count(total, write_value(stream, bounds.bone));
    return total;
}

int32_t read_sub_mesh(DataStream& stream, X4SubMesh& sub) {
    int32_t total = 0;
    // The list fixes the file order of the six leading integers, 24 bytes. The stored triangle
    // count is taken over as it is.
    for (int32_t* value : {&sub.stream, &sub.reserved, &sub.vertex_count, &sub.first_index, &sub.index_count,
                           &sub.triangle_count}) {
        if (!add_count(total, read_value(stream, *value))) return total;
    }
    if (!add_count(total, sub.material.read(stream))) return total;
    add_count(total, read_bounds(stream, sub.bounds));
    return total;
}

int32_t write_sub_mesh(DataStream& stream, const X4SubMesh& sub) {
    int32_t total = 0;
    // Worked out from the index count instead of taken from sub.triangle_count, so the two agree
    // in the file: 36 indices give 12. The division drops a remainder, so 37 give 12 as well.
    const int32_t triangles = sub.index_count / 3;
    for (int32_t value :
         {sub.stream, sub.reserved, sub.vertex_count, sub.first_index, sub.index_count, triangles}) {
        if (!add_count(total, write_value(stream, value))) return total;
    }
    if (!add_count(total, sub.material.write(stream))) return total;
    add_count(total, write_bounds(stream, sub.bounds));
    return total;
}

int32_t read_bone(DataStream& stream, X4MeshBone& bone) {
    int32_t total = 0;
    if (!add_count(total, read_name16(stream, bone.name, "bone"))) return total;
    if (!add_count(total, read_value(stream, bone.word))) return total;
    if (!add_count(total, read_matrix4x3(stream, bone.offset))) return total;
    if (!add_count(total, read_matrix4x3(stream, bone.reference))) return total;
    add_count(total, read_floats(stream, bone.rest, 10));
    return total;
}

int32_t write_bone(DataStream& stream, const X4MeshBone& bone) {
    int32_t total = 0;
    if (!add_count(total, write_name16(stream, bone.name))) return total;
    if (!add_count(total, write_value(stream, bone.word))) return total;
    if (!add_count(total, write_matrix4x3(stream, bone.offset))) return total;
    if (!add_count(total, write_matrix4x3(stream, bone.reference))) return total;
    add_count(total, write_floats(stream, bone.rest, 10));
    return total;
}

// Binary search by name over bones sorted by name; -1 when absent.
int32_t find_mesh_bone(const X4Mesh& mesh, const char* name) {
    // Bones out of ascending strcmp order can make the search miss a name that is there. With
    // three bones the first probe is index 1; with none, `high` starts at -1 and the loop does not
    // run.
    int32_t low = 0;
    int32_t high = mesh.bones.count() - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(mesh.bones[middle].name.c_str(), name);
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Slots that already hold a stream are reused when the data is read again, while empty slots get a
// new stream from read_mesh_stream.
int32_t read_mesh_streams(X4Mesh& mesh, DataStream& stream) {
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kMinStreamBytes, "vertex stream"))) return total;
    if (!mesh.streams.resize_exact(count)) {
        log_error("Can't read mesh: no memory for %i vertex streams", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<X4MeshStream>& slot = mesh.streams[i];
        if (slot) {
            // The device copy goes before the record replaces the stream's contents, as it would
            // no longer match them.
            slot->deallocate_gpu();
            if (!add_count(total, slot->read_record(stream))) {
                log_error("Mesh vertex stream %i format broken", i);
                return total;
            }
        } else if (!add_count(total, read_mesh_stream(stream, slot))) {
            log_error("Mesh vertex stream %i format broken", i);
            return total;
        }
    }
    return total;
}

int32_t write_mesh_streams(const X4Mesh& mesh, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(mesh.streams.count())))) return total;
    for (int32_t i = 0; i < mesh.streams.count(); ++i) {
        // The count is already written, so a gap cannot be skipped: a reader would take the bytes
        // that follow for the missing stream.
        if (!mesh.streams[i]) {
            log_error("Can't write mesh: vertex stream %i is missing", i);
            return -1;
        }
        if (!add_count(total, mesh.streams[i]->write_record(stream))) return total;
    }
    return total;
}

bool ends_in_hide(const Name128& name) {
    const size_t length = name.length();
    // The length is tested first, so the pointer stays inside the text. For "door_hide", length 9,
    // the comparison starts at offset 4; "_hide" alone also qualifies.
    return length >= kHideLength && std::strcmp(name.c_str() + length - kHideLength, kHideSuffix) == 0;
}

}  // namespace

// `skinned` and `tail` come from the flags of the element, because the mesh itself does not store
// which optional parts follow. A wrong value would misplace everything read afterwards.
int32_t read_mesh_skeleton(X4Mesh& mesh, DataStream& stream, bool skinned, bool tail) {
    mesh.bones.free();
    // Emptied even when no bind section follows: read_mesh looks at this array afterwards to
    // decide whether the mesh is skinned.
    mesh.bind_matrices.free();
    mesh.bone_limits.free();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kMinBoneBytes, "bone"))) return total;
    if (!mesh.bones.resize_exact(count)) {
        log_error("Can't read mesh skeleton: no memory for %i bones", count);
        return -1;
    }
    for (X4MeshBone& bone : mesh.bones) {
        if (!add_count(total, read_bone(stream, bone))) return total;
    }
    if (!add_count(total, read_record_array_320(mesh.bone_limits, stream))) return total;
    // The bind section is two words and a matrix array. When it is absent, the two words keep
    // their earlier values.
    if (skinned) {
        if (!add_count(total, read_value(stream, mesh.bind_word_a))) return total;
        if (!add_count(total, read_value(stream, mesh.bind_word_b))) return total;
        if (!add_count(total, read_matrix_array(mesh.bind_matrices, stream))) return total;
    }
    if (tail) add_count(total, read_value(stream, mesh.skeleton_tail));
    return total;
}

// The flags stored with the element must say the same as `skinned` and `tail` here, or the result
// cannot be read back. write_model_element settles them before it writes any mesh.
int32_t write_mesh_skeleton(const X4Mesh& mesh, DataStream& stream, bool skinned, bool tail) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(mesh.bones.count())))) return total;
    for (const X4MeshBone& bone : mesh.bones) {
        if (!add_count(total, write_bone(stream, bone))) return total;
    }
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(mesh.bone_limits.count())))) return total;
    for (const MeshBoneLimit& limit : mesh.bone_limits) {
        if (!add_count(total, stream.write(limit.bytes, MeshBoneLimit::kSize))) return total;
    }
    // This also runs for a level without bind matrices when another level has them; its array is
    // then stored empty.
    if (skinned) {
        if (!add_count(total, write_value(stream, mesh.bind_word_a))) return total;
        if (!add_count(total, write_value(stream, mesh.bind_word_b))) return total;
        if (!add_count(total, write_counted_array<48>(stream, mesh.bind_matrices))) return total;
    }
    if (tail) add_count(total, write_value(stream, mesh.skeleton_tail));
    return total;
}

// Both forms start with the same magic. The header form resets the mesh and rebuilds its
// description, while the data form adds to what the header form left.
int32_t read_mesh(X4Mesh& mesh, DataStream& stream, bool skinned, bool tail, bool header) {
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != kMeshMagic) {
        log_error("Mesh format broken: magic %08X", magic);
        return -1;
    }
    if (!header) {
        if (!add_count(total, read_mesh_streams(mesh, stream))) return total;
        if (!add_count(total, read_dword_array(mesh.indices, stream))) return total;
        // Reached only after both the streams and the indices were read, so a failed read does not
        // set the bit.
        mesh.mesh_flags |= X4Mesh::kMeshData;
        return total;
    }

    // The old contents go before new ones come in. The two bits that depend on the contents are
    // cleared with them and worked out again at the end.
    mesh.release(X4Mesh::kReleaseAll, false);
    mesh.index_buffer.release();
    mesh.sub_meshes.free();
    mesh.mesh_flags &= ~(X4Mesh::kMeshBad | X4Mesh::kMeshSkinned);
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kMinSubMeshBytes, "sub-mesh"))) return total;
    // As with action zones, sub-meshes are added one at a time while their bytes are read.
    for (int32_t i = 0; i < count; ++i) {
        if (!append_record(stream, mesh.sub_meshes, count)) {
            log_error("Can't read mesh: no memory for %i sub-meshes", count);
            return -1;
        }
        if (!add_count(total, read_sub_mesh(stream, mesh.sub_meshes[i]))) return total;
    }
    if (!add_count(total, read_matrix4x3(stream, mesh.box_transform))) return total;
    if (!add_count(total, read_matrix4x3(stream, mesh.pivot_transform))) return total;
    if (!add_count(total, read_bounds(stream, mesh.bounds))) return total;
    if (!add_count(total, read_mesh_skeleton(mesh, stream, skinned, tail))) return total;
    // Without sub-meshes there is nothing to draw, and the bit keeps X4ModelDefault from
    // allocating the mesh or counting its box.
    if (mesh.sub_meshes.empty()) mesh.mesh_flags |= X4Mesh::kMeshBad;
    // Decided by this mesh's own matrices, not by `skinned`: that flag is shared by three levels,
    // and one of them may have stored an empty array.
    if (!mesh.bind_matrices.empty()) mesh.mesh_flags |= X4Mesh::kMeshSkinned;
    return total;
}

int32_t write_mesh(const X4Mesh& mesh, DataStream& stream, bool skinned, bool tail, bool header) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kMeshMagic))) return total;
    // The data form is just the streams and the indices after the magic; sub-meshes, transforms,
    // bounds and skeleton belong to the header form.
    if (!header) {
        if (!add_count(total, write_mesh_streams(mesh, stream))) return total;
        add_count(total, write_dword_array(stream, mesh.indices));
        return total;
    }
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(mesh.sub_meshes.count())))) return total;
    for (const X4SubMesh& sub : mesh.sub_meshes) {
        if (!add_count(total, write_sub_mesh(stream, sub))) return total;
    }
    if (!add_count(total, write_matrix4x3(stream, mesh.box_transform))) return total;
    if (!add_count(total, write_matrix4x3(stream, mesh.pivot_transform))) return total;
    if (!add_count(total, write_bounds(stream, mesh.bounds))) return total;
    add_count(total, write_mesh_skeleton(mesh, stream, skinned, tail));
    return total;
}

// Both forms repeat the magic, name and flags, so the data form overwrites the name and flags that
// the header form gave. The flags have to be known before the first mesh is read.
int32_t read_model_element(X4ModelElement& element, DataStream& stream, bool header) {
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != kModelElementMagic) {
        log_error("Model element format broken: magic %08X", magic);
        return -1;
    }
    if (!add_count(total, read_name8(stream, element.name, "element"))) return total;
    if (!add_count(total, read_value(stream, element.flags))) return total;
    const bool skinned = (element.flags & kElementSkinned) != 0;
    // Taken from the file, so elements stored without the tail word can be read too, although the
    // writer below sets the bit itself.
    const bool tail = (element.flags & kElementSkeletonTail) != 0;
    for (X4Mesh& lod : element.lods) {
        if (!add_count(total, read_mesh(lod, stream, skinned, tail, header))) return total;
    }
    // Without the bit no bytes are read here, and `extra` keeps its values.
    if (element.flags & kElementExtra) {
        for (uint32_t& value : element.extra) {
            if (!add_count(total, read_value(stream, value))) return total;
        }
    }
    return total;
}

int32_t write_model_element(const X4ModelElement& element, DataStream& stream, bool header) {
    // The element stays unchanged; a copy of its flags is brought up to date. The tail bit is
    // forced, since the word is written below for each level. Old flags 0x2, with "root" first in
    // all levels and no bind matrices, become 0x80.
    uint32_t flags = (element.flags & ~kElementNoRootBone) | kElementSkeletonTail;
    for (const X4Mesh& lod : element.lods) {
        // Any result but index 0 sets the bit: a level without bones gives -1, and the bones "arm"
        // and "root" give 1.
        if (find_mesh_bone(lod, "root") != 0) flags |= kElementNoRootBone;
        // One level with bind matrices is enough to make all three store the section. A bit that
        // was already set is kept.
        if (!lod.bind_matrices.empty()) flags |= kElementSkinned;
    }
    // The suffix moves into the flag, on a copy of the name: "door_hide" is stored as "door" with
    // kElementHidden. A name without the suffix leaves an existing bit alone, so an element read
    // as hidden is written as hidden again.
    Name128 name = element.name;
    if (ends_in_hide(name)) {
        flags |= kElementHidden;
        name.data()[name.length() - kHideLength] = '\0';
    }

    int32_t total = 0;
    if (!add_count(total, write_value(stream, kModelElementMagic))) return total;
    if (!add_count(total, write_name8(stream, name))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    // Taken from the finished flags, after all levels were looked at, so that the meshes match the
    // word just written.
    const bool skinned = (flags & kElementSkinned) != 0;
    for (const X4Mesh& lod : element.lods) {
        if (!add_count(total, write_mesh(lod, stream, skinned, true, header))) return total;
    }
    if (flags & kElementExtra) {
        for (uint32_t value : element.extra) {
            if (!add_count(total, write_value(stream, value))) return total;
        }
    }
    return total;
}

namespace {

void delete_lights(DynamicArray<X4Light*>& lights) {
    // The array holds plain pointers, so freeing it alone would leave the lights behind.
    for (X4Light* light : lights) delete light;
    lights.free();
}

// Gives all the lights or none: a failure at any light deletes those read before it.
int32_t read_lights(DynamicArray<X4Light*>& lights, DataStream& stream) {
    delete_lights(lights);
    int32_t total = 0;
    int32_t count = 0;
    // One byte per light is a loose bound, but it still refuses a count larger than the number of
    // bytes left.
    if (!add_count(total, read_item_count(stream, count, 1, "light"))) return total;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<X4Light> light;
        const int32_t got = X4Light::read(stream, light);
        // `light` owns the object until the array has taken the pointer, so a failed append still
        // gets it deleted.
        if (got < 0 || !light || !lights.append(light.get())) {
            log_error("Can't read model light %i", i);
            delete_lights(lights);
            return -1;
        }
        // The list is the owner from here on; without this the light would be deleted at the end
        // of the pass and the list would hold a dead pointer.
        light.release();
        total += got;
    }
    return total;
}

}  // namespace

// In the header form the element count comes before the lights and particles, and the elements
// themselves come after them. The loop over the elements and the zones at the end serve both
// forms.
int32_t X4ModelDefault::read(DataStream& stream, bool header, const char* name) {
    int32_t total = 0;
    if (header) {
        if (!add_count(total, properties.read(stream))) return total;
        int32_t count = 0;
        if (!add_count(total, read_item_count(stream, count, kMinElementHeaderBytes, "element")))
            return total;
        // The elements are made here, before their bytes are reached. The data form does not
        // resize the array and fills the elements it finds.
        if (!elements.resize_exact(count)) {
            log_error("Can't read model [%s]: no memory for %i elements", name ? name : "", count);
            return -1;
        }
        if (!add_count(total, read_lights(lights, stream))) return total;
        if (!add_count(total, read_particle_attachments(particles, stream))) return total;
    } else if (static_cast<int64_t>(elements.count()) * kMinElementDataBytes > stream.remaining()) {
        // The data form stores no element count, so the number from the header is tested against
        // the smallest possible size. The product is taken in 64 bits, where it cannot overflow.
        log_error("Model [%s] data is too short for its %i elements", name ? name : "", elements.count());
        return -1;
    }
    for (X4ModelElement& element : elements) {
        if (!add_count(total, read_model_element(element, stream, header))) return total;
    }
    add_count(total, read_action_zones(action_zones, stream));
    return total;
}

int32_t X4ModelDefault::write(DataStream& stream, bool header, const char* /*name*/) {
    int32_t total = 0;
    if (header) {
        if (!add_count(total, properties.write(stream))) return total;
        if (!add_count(total, write_value(stream, static_cast<uint32_t>(elements.count())))) return total;
        // The light count follows the element count directly, because read_lights takes it as its
        // first value.
        if (!add_count(total, write_value(stream, static_cast<uint32_t>(lights.count())))) return total;
        for (const X4Light* light : lights) {
            if (!add_count(total, X4Light::write(*light, stream))) return total;
        }
        if (!add_count(total, write_particle_attachments(particles, stream))) return total;
    }
    // In the data form these are the first bytes written. Their number is not stored there, so a
    // data file fits only a header with the same number of elements.
    for (const X4ModelElement& element : elements) {
        if (!add_count(total, write_model_element(element, stream, header))) return total;
    }
    add_count(total, write_action_zones(action_zones, stream));
    return total;
}
