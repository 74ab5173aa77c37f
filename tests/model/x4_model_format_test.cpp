/*
 * Feeds binary models built from plain descriptions through the model reader and writer and
 * compares fields, bytes or the failure. A model comes in two forms: the header form is read first
 * and makes the elements, sub-meshes, bones and zones, then the data form fills the streams and
 * indices of those same elements. Readers return the number of bytes taken, or a negative value on
 * failure, and the tests lean on both. Damage is made by overwriting a count or magic at a
 * computed offset or by cutting the bytes short. The last tests call the smaller record readers
 * and writers directly.
 */
#include "core/model/x4_model_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/xml_document.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/scene/x4_light.h"
#include "model_package/model_package.h"
#include "support/byte_writer.h"
#include "support/light_records.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/stream_bytes.h"

namespace x4_model_format_test {

namespace {

// The model's own read and write do not handle these first 60 bytes: read_header cuts them off,
// and write puts them back from the description.
constexpr size_t kHeaderBytes = 60;

// A model read from a description's two files, released when done.
class ReadModel {
public:
    ~ReadModel() { model.release("test"); }

    int32_t read_header(const std::string& file) {
        // substr throws for a file under 60 bytes; at exactly 60 the reader gets an empty body.
        // The local string stays alive until the read is over.
        const std::string body = file.substr(kHeaderBytes);
        return read(body, true);
    }
    // Passes on the reader's result: bytes taken, or negative on failure. Calling it twice on one
    // ReadModel reads into the same model, which is how the data form follows the header form.
    int32_t read(const std::string& bytes, bool header) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return model.read(stream, header, "test");
    }
    // The header form with the description's first 60 bytes, or the data form.
    std::string write(bool header, const std::string& file_header = std::string()) {
        // file_header matters only for the header form; without it those 60 bytes would be absent
        // and no comparison with a header file could match.
        MemoryStream stream;
        EXPECT_GE(model.write(stream, header, "test"), 0);
        return (header ? file_header.substr(0, kHeaderBytes) : std::string()) + bytes_of(stream);
    }

    X4ModelDefault model;
};

// Works on its own copy, so one intact string can serve many cases. The value is written in the
// machine's byte order, and at + 4 must not pass the end. memcpy is used because the offsets need
// not be multiples of 4.
std::string patched(std::string bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
    return bytes;
}

// One element "e" with three empty LODs and nothing else: its fields lie at
// fixed offsets of the header file.
ModelFile bare_model(uint32_t element_flags) {
    ModelFile file;
    ModelFileElement element;
    // The one-letter name is part of the layout: a longer one would shift every offset after it.
    element.name = "e";
    element.flags = element_flags;
    file.elements.push_back(element);
    return file;
}
// With no lights and no particles each of those lists is just its count, so the counts lie at 76,
// 80 and 84 and the element starts at 88.
constexpr size_t kBareElementCount = 60 + 16;
constexpr size_t kBareLightCount = kBareElementCount + 4;
constexpr size_t kBareParticleCount = kBareLightCount + 4;
constexpr size_t kBareElement = kBareParticleCount + 4;
// Element magic (4), name as a length byte and one letter (2), flags (4): the first LOD's mesh
// magic is at 88 + 10 = 98.
constexpr size_t kBareMesh = kBareElement + 4 + 2 + 4;
constexpr size_t kBareSubMeshCount = kBareMesh + 4;
// No sub-mesh records follow the count at 102, so 160 bytes of fixed fields lead straight to the
// bone count at 266.
constexpr size_t kBareBoneCount = kBareSubMeshCount + 4 + 48 + 48 + 64;
constexpr size_t kBareLimitCount = kBareBoneCount + 4;
// The limit list is empty too; past its count come 8 more bytes, which puts the bind matrix count
// at 282.
constexpr size_t kBareBindCount = kBareLimitCount + 4 + 8;

// Looks at direct children only and returns the first match. The pointer leads into the tag and is
// good only while that tag stays as it is.
const XmlTag* find_child(const XmlTag& tag, const char* name) {
    for (int32_t i = 0; i < tag.child_count(); ++i) {
        if (tag.child(i).name() == name) return &tag.child(i);
    }
    return nullptr;
}

// A missing attribute gives "(none)", so it can be told from one that is present but empty.
std::string attribute(const XmlTag& tag, const char* name) {
    for (int32_t i = 0; i < tag.attribute_count(); ++i) {
        if (tag.attribute(i).name == name) return tag.attribute(i).value.c_str();
    }
    return "(none)";
}

TEST(X4ModelFormat, FixturesReadAndWriteBackToTheSameBytes) {
    struct Case {
        const char* what;
        ModelFile file;
    };
    ModelFile with_light = crate_model();
    LightRecordFields light;
    with_light.lights.push_back(LightRecordWriter::write(light));
    // Writing recomputes some element flags, so a description must already carry the values the
    // writer would give, or the bytes could not come back the same.
    ModelFile with_extra = bare_model(0x80 | 0x2 | kElementExtra);
    with_extra.elements[0].extra = {{7, 8, 9}};
    const Case cases[] = {
        {"crate", crate_model()},
        {"skinned", skinned_model()},
        {"crate with a light", with_light},
        {"extra words", with_extra},
    };
    for (const Case& c : cases) {
        const std::string header = model_header_bytes(c.file);
        const std::string data = model_data_bytes(c.file);
        ReadModel read;
        // The result has to equal the full length less the 60 bytes cut off, so nothing at the end
        // goes unread.
        ASSERT_EQ(read.read_header(header), static_cast<int32_t>(header.size() - kHeaderBytes)) << c.what;
        ASSERT_EQ(read.read(data, false), static_cast<int32_t>(data.size())) << c.what;
        EXPECT_EQ(read.write(true, header), header) << c.what;
        EXPECT_EQ(read.write(false), data) << c.what;
    }
}

TEST(X4ModelFormat, CrateFillsItsElementMeshesAndZones) {
    const ModelFile file = crate_model();
    ReadModel read;
    ASSERT_GT(read.read_header(model_header_bytes(file)), 0);
    ASSERT_GT(read.read(model_data_bytes(file), false), 0);
    const X4ModelDefault& model = read.model;

    ASSERT_EQ(model.elements.count(), 1);
    const X4ModelElement& element = model.elements[0];
    EXPECT_EQ(element.name, "crate");
    const X4Mesh& lod0 = element.lods[0];
    EXPECT_EQ(lod0.mesh_flags & (X4Mesh::kMeshBad | X4Mesh::kMeshSkinned), 0u);
    // The data flag shows that the second read, the data form, reached this mesh.
    EXPECT_NE(lod0.mesh_flags & X4Mesh::kMeshData, 0u);
    ASSERT_EQ(lod0.sub_meshes.count(), 1);
    const X4SubMesh& sub = lod0.sub_meshes[0];
    EXPECT_EQ(sub.vertex_count, 8);
    EXPECT_EQ(sub.index_count, 36);
    EXPECT_EQ(sub.triangle_count, 12);
    EXPECT_EQ(sub.material.params.type, 3);
    EXPECT_EQ(sub.material.slots[0].in_use, 1);
    EXPECT_EQ(sub.material.slots[0].name, "crate");
    EXPECT_EQ(sub.material.slots[1].in_use, 0);
    EXPECT_FLOAT_EQ(lod0.box_transform.position.y, 0.5f);
    EXPECT_FLOAT_EQ(lod0.bounds.half_size.x, 0.5f);
    ASSERT_EQ(lod0.streams.count(), 1);
    ASSERT_TRUE(lod0.streams[0]);
    EXPECT_EQ(lod0.streams[0]->format(), 4);
    EXPECT_EQ(lod0.streams[0]->stride(), 32);
    EXPECT_EQ(lod0.streams[0]->vertex_count(), 8);
    Vector3 corner{};
    // Vertex 7 agrees with the box: x is 0.5, the half size, and y is 1.0, half a unit above the
    // box centre at 0.5.
    lod0.streams[0]->get_position(7, corner);
    EXPECT_FLOAT_EQ(corner.x, 0.5f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    EXPECT_EQ(lod0.indices.count(), 36);
    for (int32_t lod = 1; lod < 3; ++lod) {
        // The crate has geometry in its first LOD only. The empty ones are marked bad, but that
        // does not fail the read.
        EXPECT_NE(element.lods[lod].mesh_flags & X4Mesh::kMeshBad, 0u) << lod;
        EXPECT_EQ(element.lods[lod].sub_meshes.count(), 0) << lod;
    }

    ASSERT_EQ(model.action_zones.count(), 2);
    EXPECT_EQ(model.action_zones[0].name, "inspect");
    EXPECT_EQ(model.action_zones[1].name, "open");
    EXPECT_FLOAT_EQ(model.action_zones[1].spot2action.z, -1.0f);
}

TEST(X4ModelFormat, SkinnedModelKeepsItsSkeletonPropertiesAndParticles) {
    const ModelFile file = skinned_model();
    ReadModel read;
    ASSERT_GT(read.read_header(model_header_bytes(file)), 0);
    ASSERT_GT(read.read(model_data_bytes(file), false), 0);
    const X4ModelDefault& model = read.model;

    ASSERT_EQ(model.elements.count(), 1);
    const X4Mesh& lod0 = model.elements[0].lods[0];
    EXPECT_NE(lod0.mesh_flags & X4Mesh::kMeshSkinned, 0u);
    ASSERT_EQ(lod0.bones.count(), 2);
    // Bones keep file order, here the child before the root. parent() is an index into this list:
    // 1 is "root", while palette slot 1 belongs to bone1 itself. A root has parent -1.
    EXPECT_EQ(lod0.bones[0].name, "bone1");
    EXPECT_EQ(lod0.bones[0].palette_slot(), 1);
    EXPECT_EQ(lod0.bones[0].parent(), 1);
    EXPECT_EQ(lod0.bones[1].name, "root");
    EXPECT_EQ(lod0.bones[1].palette_slot(), 0);
    EXPECT_EQ(lod0.bones[1].parent(), -1);
    EXPECT_FLOAT_EQ(lod0.bones[0].rest[5], 1.0f);
    EXPECT_FLOAT_EQ(lod0.bones[0].reference.position.y, 1.0f);
    ASSERT_EQ(lod0.bind_matrices.count(), 2);
    // Entry 1 undoes the y offset of 1 of bone1, whose palette slot is 1 although it stands at
    // list index 0.
    EXPECT_FLOAT_EQ(lod0.bind_matrices[1].position.y, -1.0f);
    EXPECT_EQ(lod0.bind_word_a, 2u);
    ASSERT_TRUE(lod0.streams[0]);
    EXPECT_TRUE(lod0.streams[0]->has_bone_weights());
    Vector4 weights{};
    lod0.streams[0]->get_bone_weights(2, weights);  // a top corner
    // A top corner is shared by both bones, and the two weights add up to 1.
    EXPECT_FLOAT_EQ(weights.x, 0.25f);
    EXPECT_FLOAT_EQ(weights.y, 0.75f);

    EXPECT_EQ(model.properties.texture_set, 1u);
    EXPECT_EQ(model.properties.light_rules[1], "day_light");
    ASSERT_EQ(model.properties.rules.count(), 1);
    EXPECT_EQ(model.properties.rules[0].animations.count(), 2);
    ASSERT_EQ(model.particles.count(), 1);
    EXPECT_EQ(model.particles[0].particle, "smoke_small");
    EXPECT_EQ(model.particles[0].bone, "bone1");
    EXPECT_FLOAT_EQ(model.particles[0].local.position.y, 0.25f);
}

TEST(X4ModelFormat, WritingRecomputesFlagsTrianglesAndCutsTheHideSuffix) {
    const auto bone = [](const char* name) {
        ModelFileBone b;
        b.name = name;
        return b;
    };
    struct Case {
        const char* what;
        // `given` edits the model that is read. `written` edits a copy of that result, so it names
        // only what the writer changes; an empty one means the bytes come back as they were.
        std::function<void(ModelFile&)> given;
        std::function<void(ModelFile&)> written;
    };
    // The suffix counts only as exactly "_hide" at the end of the name. It is then cut and turned
    // into the hidden flag, even if that leaves the name empty.
    const Case cases[] = {
        {"a word and _hide", [](ModelFile& f) { f.elements[0].name = "door_hide"; },
         [](ModelFile& f) {
             f.elements[0].name = "door";
             f.elements[0].flags |= kElementHidden;
         }},
        {"_hide alone", [](ModelFile& f) { f.elements[0].name = "_hide"; },
         [](ModelFile& f) {
             f.elements[0].name = "";
             f.elements[0].flags |= kElementHidden;
         }},
        {"hide without underscore", [](ModelFile& f) { f.elements[0].name = "hide"; }, [](ModelFile&) {}},
        {"_hide inside", [](ModelFile& f) { f.elements[0].name = "a_hidex"; }, [](ModelFile&) {}},
        {"triangles from indices",
         [](ModelFile& f) {
             f.elements[0].lods[0].sub_meshes.resize(1);
             // The stored triangle count of 4 is ignored: 31 indices give 31 / 3 = 10, and the odd
             // index is dropped.
             f.elements[0].lods[0].sub_meshes[0].index_count = 31;
             f.elements[0].lods[0].sub_meshes[0].triangle_count = 4;
         },
         [](ModelFile& f) { f.elements[0].lods[0].sub_meshes[0].triangle_count = 10; }},
        {"root first in every LOD",
         [&](ModelFile& f) {
             // The no-root flag is cleared when "root" is the first bone in all three LODs.
             for (ModelFileMesh& lod : f.elements[0].lods) lod.bones = {bone("root"), bone("spine")};
         },
         [](ModelFile& f) { f.elements[0].flags &= ~kElementNoRootBone; }},
        {"root second in one LOD",
         [&](ModelFile& f) {
             for (ModelFileMesh& lod : f.elements[0].lods) lod.bones = {bone("root")};
             // One LOD with "root" in second place is enough to set the flag again for the whole
             // element.
             f.elements[0].lods[2].bones = {bone("arm"), bone("root")};
             f.elements[0].flags &= ~kElementNoRootBone;
         },
         [](ModelFile& f) { f.elements[0].flags |= kElementNoRootBone; }},
        {"tail flag missing", [](ModelFile& f) { f.elements[0].flags &= ~kElementSkeletonTail; },
         [](ModelFile& f) { f.elements[0].flags |= kElementSkeletonTail; }},
    };
    for (const Case& c : cases) {
        // These are the flags the writer itself gives an element without bones, so a case differs
        // only by its own edit.
        ModelFile given = bare_model(kElementSkeletonTail | kElementNoRootBone);
        c.given(given);
        ModelFile expected = given;
        c.written(expected);

        ReadModel read;
        ASSERT_GT(read.read_header(model_header_bytes(given)), 0) << c.what;
        ASSERT_GE(read.read(model_data_bytes(given), false), 0) << c.what;
        EXPECT_EQ(read.write(true, model_header_bytes(given)), model_header_bytes(expected)) << c.what;
        EXPECT_EQ(read.write(false), model_data_bytes(expected)) << c.what;
    }
}

TEST(X4ModelFormat, DamagedHeaderFormFailsWithALoggedError) {
    const std::string bare = model_header_bytes(bare_model(0x80 | kElementSkinned));
    ModelFile long_element = bare_model(0x80);
    // 128 bytes is just over the 127 that the zone name message further down gives as the most.
    long_element.elements[0].name = std::string(128, 'e');
    ModelFile long_bone = bare_model(0x80);
    long_bone.elements[0].lods[1].bones.resize(1);
    long_bone.elements[0].lods[1].bones[0].name = std::string(200, 'b');
    ModelFile long_zone = bare_model(0x80);
    long_zone.zones.resize(1);
    long_zone.zones[0].name = std::string(300, 'z');
    ModelFile long_zone_bone = bare_model(0x80);
    long_zone_bone.zones.resize(1);
    long_zone_bone.zones[0].bone = std::string(128, 'z');
    ModelFile bad_light = bare_model(0x80);
    LightRecordFields light;
    light.magic = 1;
    bad_light.lights.push_back(LightRecordWriter::write(light));
    ModelFile bad_texture = crate_model();
    // The slot is in use with texture kind 3, which the reader refuses.
    bad_texture.elements[0].lods[0].sub_meshes[0].material.slots[2] = {true, 3, 0, 0, 0, "cube"};

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Counts are tried just beyond the data, negative (0xffffffff reads as -1) and huge.
    // 0x10000000 sub-meshes of 208 bytes would make a 32-bit product wrap to 0, so a size check
    // done that way would pass. The zone count is the last field of the bare file, hence size - 4.
    const Case cases[] = {
        {"bad property magic", patched(bare, 60, 0x983ffa06u)},
        {"bad element magic", patched(bare, kBareElement, 0x81190fa9u)},
        {"bad mesh magic", patched(bare, kBareMesh, 0x73836504u)},
        {"element count beyond the data", patched(bare, kBareElementCount, 2)},
        {"element count negative", patched(bare, kBareElementCount, 0xffffffffu)},
        {"light count huge", patched(bare, kBareLightCount, 0x7fffffffu)},
        {"particle count beyond the data", patched(bare, kBareParticleCount, 1)},
        {"sub-mesh count huge", patched(bare, kBareSubMeshCount, 0x10000000u)},
        {"bone count negative", patched(bare, kBareBoneCount, 0x80000000u)},
        {"bone limit count beyond the data", patched(bare, kBareLimitCount, 3)},
        {"bone limit count negative", patched(bare, kBareLimitCount, 0xffffffffu)},
        {"bind matrix count huge", patched(bare, kBareBindCount, 0x7fffffffu)},
        {"zone count huge", patched(bare, bare.size() - 4, 0xfffffff0u)},
        {"element name of 128", model_header_bytes(long_element)},
        {"bone name of 200", model_header_bytes(long_bone)},
        {"zone name of 300", model_header_bytes(long_zone)},
        {"zone bone of 128", model_header_bytes(long_zone_bone)},
        {"broken light", model_header_bytes(bad_light)},
        {"texture kind 3", model_header_bytes(bad_texture)},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a text found in it belongs to this failure.
        LogCapture log;
        ReadModel read;
        EXPECT_LT(read.read_header(c.bytes), 0) << c.what;
        EXPECT_FALSE(log.texts().empty()) << c.what;
        // Matters for the broken light, the one case that carries a light record: it must not stay
        // in the list.
        EXPECT_EQ(read.model.lights.count(), 0) << c.what;
    }

    const std::string crate = model_header_bytes(skinned_model());
    // The first cut leaves an empty body. Steps of 97 shift by one within a 4-byte word each time,
    // so cuts fall inside fields as well as between them.
    for (size_t cut = kHeaderBytes; cut < crate.size(); cut += 97) {
        ReadModel read;
        EXPECT_LT(read.read_header(crate.substr(0, cut)), 0) << cut;
    }
}

TEST(X4ModelFormat, DamagedDataFormFailsWithALoggedError) {
    const ModelFile file = crate_model();
    const std::string header = model_header_bytes(file);
    const std::string data = model_data_bytes(file);
    // Element magic, name "crate", flags, then LOD 0's mesh magic.
    const size_t mesh = 4 + 1 + 5 + 4;
    const size_t stream_count = mesh + 4;
    const size_t stream_record = stream_count + 4;
    const size_t vertex_count = stream_record + 8;
    // The vertex count at 30 is followed by 8 vertices of 32 bytes, so the index count is at 30 +
    // 4 + 256 = 290.
    const size_t index_count = vertex_count + 4 + 8 * 32;
    ModelFile other_format = file;
    other_format.elements[0].lods[0].streams[0].format = 99;

    struct Case {
        const char* what;
        std::string bytes;
    };
    // A count of 1000 vertices would need 32000 bytes, and 0xfffffffe reads as -2 indices. The cut
    // 40 bytes after the vertex count's offset leaves one whole vertex and 4 bytes of the second.
    const Case cases[] = {
        {"bad element magic", patched(data, 0, 0)},
        {"bad mesh magic", patched(data, mesh, 0)},
        {"stream count huge", patched(data, stream_count, 0x7fffffffu)},
        {"bad stream magic", patched(data, stream_record, 0x89EFA013u)},
        {"unknown stream format", model_data_bytes(other_format)},
        {"vertex count beyond the data", patched(data, vertex_count, 1000)},
        {"index count negative", patched(data, index_count, 0xfffffffeu)},
        {"cut inside the vertices", data.substr(0, vertex_count + 40)},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ReadModel read;
        // The header form is intact in each case, so the failure can come only from the data form.
        ASSERT_GT(read.read_header(header), 0) << c.what;
        EXPECT_LT(read.read(c.bytes, false), 0) << c.what;
        EXPECT_FALSE(log.texts().empty()) << c.what;
    }
    // Starts at 0: with an element waiting for its data, even an empty data form is refused.
    for (size_t cut = 0; cut < data.size(); cut += 41) {
        ReadModel read;
        ASSERT_GT(read.read_header(header), 0);
        EXPECT_LT(read.read(data.substr(0, cut), false), 0) << cut;
    }
}

// Counts are bounded by a record's smallest size in the file, while sub-meshes
// and action zones take far more in memory: they are made as they are read.
TEST(X4ModelFormat, RecordsClaimedByADamagedModelCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 16 << 20;
    const std::string filler(kFiller, '\xFF');
    // 16 MiB / 208 claims 80659 sub-meshes. The filler is long enough for all of them, so the
    // count itself passes and the refusal has to come from the first record's contents.
    const std::string meshes = ByteWriter().u32(kMeshMagic).u32(kFiller / 208).bytes(filler).str();
    // In the same way 16 MiB / 76 claims 220752 zones. The 0xFF bytes give the first zone name a
    // length of 0xFFFF, or 65535, and reading stops there.
    const std::string zones = ByteWriter().u32(kFiller / 76).bytes(filler).str();
    // The limit is 48 MiB. The lambda returns true if the damaged bytes were accepted, and the
    // listed texts are the errors that go with the refusal. The input is built outside, so the
    // lambda does only the reading.
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20,
        [&meshes]() {
            X4Mesh mesh;
            MemoryStream stream;
            stream.wrap(meshes.data(), static_cast<int32_t>(meshes.size()));
            return read_mesh(mesh, stream, false, false, true) >= 0;
        },
        {"Texture handler format broken", "Can't read material Diffuse texture"}));
    EXPECT_TRUE(
        refused_within_address_space(int64_t{48} << 20,
                                     [&zones]() {
                                         DynamicArray<X4ActionZone> read;
                                         MemoryStream stream;
                                         stream.wrap(zones.data(), static_cast<int32_t>(zones.size()));
                                         return read_action_zones(read, stream) >= 0;
                                     },
                                     {"Stored data broken: action zone name of 65535 bytes (at most 127)"}));
}

TEST(X4ModelFormat, DataFormReadsIntoTheStreamsItHasAndRefusesAnotherFormat) {
    const ModelFile file = crate_model();
    ReadModel read;
    ASSERT_GT(read.read_header(model_header_bytes(file)), 0);
    ASSERT_GT(read.read(model_data_bytes(file), false), 0);
    // Kept to compare addresses: the second read must fill this same object, not put a new one in
    // its place.
    const X4MeshStream* stream = read.model.elements[0].lods[0].streams[0].get();

    ModelFile moved = file;
    // Same format as the crate's stream but 3 vertices instead of 8, so the read is accepted and
    // the stream shrinks.
    moved.elements[0].lods[0].streams[0] = model_file_stream_d_n(std::vector<ModelFileVertex>(3));
    ASSERT_GT(read.read(model_data_bytes(moved), false), 0);
    EXPECT_EQ(read.model.elements[0].lods[0].streams[0].get(), stream);
    EXPECT_EQ(stream->vertex_count(), 3);

    ModelFile skinned = file;
    // Bone weights make this another format. A stream keeps the format it has, so the read fails
    // rather than converting it.
    skinned.elements[0].lods[0].streams[0] = model_file_stream_w_d_n(std::vector<ModelFileVertex>(3));
    LogCapture log;
    EXPECT_LT(read.read(model_data_bytes(skinned), false), 0);
}

TEST(X4ModelFormat, ParticleNamesAreTerminatedAndLowerCased) {
    // Fills the whole 128-byte name field and leaves no room for a terminator. The reader must end
    // the name itself, which leaves 127 letters.
    std::string record(128, 'A');
    ModelFileParticle particle;
    particle.particle = "Fire_BIG";
    particle.bone = "Hand.R";
    // The rest of the record comes from the helper; only its first 128 bytes, the name field, are
    // replaced.
    record += model_particle_bytes(particle).substr(128);
    // The length 4 has to be given, as the literal contains zero bytes and would otherwise end
    // after the first one. The bytes make a count of 1.
    const std::string bytes = std::string("\x01\x00\x00\x00", 4) + record;
    DynamicArray<X4ModelParticle> particles;
    // Three records are already there, so a count of 1 afterwards shows that reading replaces the
    // list and does not add to it.
    ASSERT_TRUE(particles.resize_exact(3));

    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(read_particle_attachments(particles, stream), 4 + kModelParticleSize);
    ASSERT_EQ(particles.count(), 1);
    EXPECT_EQ(particles[0].name.str(), std::string(127, 'a'));
    EXPECT_EQ(particles[0].particle, "fire_big");
    EXPECT_EQ(particles[0].bone, "hand.r");
    EXPECT_FLOAT_EQ(particles[0].size.z, 1.0f);

    // One byte short of the single record the count promises.
    const std::string short_bytes = bytes.substr(0, bytes.size() - 1);
    stream.wrap(short_bytes.data(), static_cast<int32_t>(short_bytes.size()));
    LogCapture log;
    EXPECT_LT(read_particle_attachments(particles, stream), 0);
}

TEST(X4ModelFormat, ActionZoneExportsItsPoseSpotAndSize) {
    X4ActionZone zone;
    zone.name = "open";
    zone.bone = "lid";
    // Three axis rows, then the position; the export writes them in this order as v-x, v-y, v-z
    // and c.
    zone.action2parent = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 2, -3}};
    zone.spot2action = {0, 0, -1};
    zone.size = {1, 0.25f, 2};
    XmlTag parent("action_zone");
    export_action_zone(parent, zone, 4);

    ASSERT_EQ(parent.child_count(), 1);
    const XmlTag& tag = parent.child(0);
    // The zone's name becomes the tag name, and the number passed in becomes the "No" attribute.
    EXPECT_EQ(tag.name(), "open");
    EXPECT_EQ(attribute(tag, "No"), "4");
    EXPECT_EQ(attribute(tag, "bone"), "lid");
    const XmlTag* pose = find_child(tag, "action2parent");
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->child_count(), 4);
    const char* rows[4] = {"v-x", "v-y", "v-z", "c"};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pose->child(i).name(), rows[i]);
        EXPECT_EQ(attribute(pose->child(i), "class"), "Vector");
    }
    // Numbers are compared as text with six decimals. 0.5, -3 and 0.25 are exact in binary, so no
    // rounding shows.
    EXPECT_EQ(attribute(pose->child(3), "x"), "0.500000");
    EXPECT_EQ(attribute(pose->child(3), "z"), "-3.000000");
    const XmlTag* spot = find_child(tag, "spot2action");
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(attribute(*spot, "class"), "Vector");
    EXPECT_EQ(attribute(*spot, "z"), "-1.000000");
    const XmlTag* size = find_child(tag, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(attribute(*size, "y"), "0.250000");
}

TEST(X4ModelFormat, EightWordsStopAtTheFirstFailure) {
    // The last word has all bits set, which is -1 as a signed number: it must count as data, not
    // as a failed read.
    const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 0xffffffffu};
    MemoryStream written;
    ASSERT_EQ(write_words8(written, words), 32);
    const std::string bytes = bytes_of(written);

    // 31 bytes cut the last word, 12 end after three whole words, and 0 leaves nothing to read.
    for (size_t size : {size_t{32}, size_t{31}, size_t{12}, size_t{0}}) {
        uint32_t read[8] = {};
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(size));
        const int32_t result = read_words8(stream, read);
        if (size == 32) {
            EXPECT_EQ(result, 32);
            EXPECT_EQ(std::memcmp(read, words, sizeof(words)), 0);
        } else {
            EXPECT_LT(result, 0) << size;
            // size / 4 is the first word that is not complete: 7 for 31 bytes, 3 for 12 and 0 for
            // 0. It must keep its starting 0, so no partial word is stored.
            EXPECT_EQ(read[size / 4], 0u) << size;
        }
    }
}

}  // namespace

}  // namespace x4_model_format_test
