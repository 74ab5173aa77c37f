/*
 * Checks that meshes cooked into a byte stream load back through the SDK, and that damaged or
 * foreign bytes are turned away. A descriptor only points at the shared quad arrays; cooking reads
 * them through the strides and writes to a VectorStream, whose bytes the tests then compare, alter
 * or hand to a create call. Cooking must be open for this: once closed, it refuses even a valid
 * descriptor until it is initialised again.
 */
#include "platform/physics/physics_cooking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;
using physics_doubles::VectorStream;

namespace {

// Two triangles of a quad, the second with 16-bit indices in the other test.
const std::vector<float> kPoints = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
const std::vector<uint32_t> kTriangles = {0, 2, 1, 0, 3, 2};
// One 16-bit material per triangle. Both values are non-zero, so they can be told from the 0
// returned for a triangle index past the end.
const std::vector<uint16_t> kMaterials = {3, 8};

// The descriptor borrows its arrays, so they live at namespace scope and outlast the returned
// copy. The strides follow from the element types: 12 bytes is three floats or three 32-bit
// indices, 2 bytes is one material index.
phys::TriangleMeshDesc quad_desc() {
    phys::TriangleMeshDesc desc;
    desc.num_vertices = 4;
    desc.num_triangles = 2;
    desc.point_stride_bytes = 12;
    desc.triangle_stride_bytes = 12;
    desc.points = kPoints.data();
    desc.triangles = kTriangles.data();
    desc.material_indices = kMaterials.data();
    desc.material_index_stride = 2;
    return desc;
}

// The same quad as a cloth mesh, without flags.
phys::ClothMeshDesc quad_cloth_desc() {
    phys::ClothMeshDesc desc;
    desc.num_vertices = 4;
    desc.num_triangles = 2;
    desc.point_stride_bytes = 12;
    desc.triangle_stride_bytes = 12;
    desc.points = kPoints.data();
    desc.triangles = kTriangles.data();
    return desc;
}

}  // namespace

TEST_F(PhysicsLayerTest, CookedTriangleMeshComesBackWithItsCountsAndMaterials) {
    VectorStream stream;
    ASSERT_TRUE(phys::cook_triangle_mesh(quad_desc(), stream));
    phys::TriangleMesh* mesh = sdk->create_triangle_mesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_count_vertices(), 4u);
    EXPECT_EQ(mesh->get_count_triangles(), 2u);
    EXPECT_EQ(mesh->get_triangle_material(0), 3);
    EXPECT_EQ(mesh->get_triangle_material(1), 8);
    // Triangles 0 and 1 exist, so 2 is the first index out of range, and it yields material 0.
    EXPECT_EQ(mesh->get_triangle_material(2), 0);

    // The same mesh from 16-bit indices at a wider stride.
    const uint16_t small[] = {0, 2, 1, 99, 0, 3, 2, 99};
    // Eight bytes hold four 16-bit values, so the fourth (99) is padding that the stride must step
    // over. If it were read as an index it would be out of range for four vertices.
    phys::TriangleMeshDesc desc = quad_desc();
    desc.triangles = small;
    desc.triangle_stride_bytes = 8;
    desc.flags = phys::NX_MF_16_BIT_INDICES;
    VectorStream small_stream;
    ASSERT_TRUE(phys::cook_triangle_mesh(desc, small_stream));
    // Equal bytes show that neither the index width nor the stride of the source leaves a trace in
    // the cooked data.
    EXPECT_EQ(small_stream.bytes, stream.bytes);
}

TEST_F(PhysicsLayerTest, DamagedCookedDataIsRefused) {
    VectorStream good;
    ASSERT_TRUE(phys::cook_triangle_mesh(quad_desc(), good));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The offsets assume a 20-byte header followed by 48 bytes of points. So 30 bytes end inside
    // the points, byte 24 is the low byte of the first point's y, and byte 68 starts the first
    // index. Byte 11 is the top byte of the little-endian word at offset 8, which turns a count of
    // 4 into 0x7f000004.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"truncated before the end mark", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
        {"truncated in the points", [](std::vector<uint8_t>& b) { b.resize(30); }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xff; }},
        {"a point changed", [](std::vector<uint8_t>& b) { b[24] ^= 0x01; }},
        {"an index out of range", [](std::vector<uint8_t>& b) { b[20 + 48] = 9; }},
        {"a huge vertex count", [](std::vector<uint8_t>& b) { b[11] = 0x7f; }},
        {"a cloth mesh's header",
         [](std::vector<uint8_t>& b) {
             b[1] = 'X';
             b[2] = 'C';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorStream damaged;
        // Damage is done to a copy, so the cases do not add up.
        damaged.bytes = good.bytes;
        c.damage(damaged.bytes);
        output.errors.clear();
        EXPECT_EQ(sdk->create_triangle_mesh(damaged), nullptr);
        // A refusal reports exactly one error, which is why the list is cleared before each
        // attempt.
        EXPECT_EQ(output.errors.size(), 1u);
    }
    EXPECT_EQ(sdk->get_nb_triangle_meshes(), 0u);
}

TEST_F(PhysicsLayerTest, CookingRefusesInvalidDescriptorsAndWorksOnlyWhileOpen) {
    VectorStream stream;
    phys::TriangleMeshDesc out_of_range = quad_desc();
    // With four vertices the valid indices are 0 to 3, so the last one is just out of range.
    const uint32_t bad[] = {0, 2, 1, 0, 3, 4};
    out_of_range.triangles = bad;
    EXPECT_FALSE(phys::cook_triangle_mesh(out_of_range, stream));
    phys::TriangleMeshDesc no_points = quad_desc();
    no_points.points = nullptr;
    EXPECT_FALSE(phys::cook_triangle_mesh(no_points, stream));
    // Refusal has to come before the first write, or the stream would hold part of a mesh.
    EXPECT_TRUE(stream.bytes.empty());
    phys::close_cooking();
    EXPECT_FALSE(phys::cook_triangle_mesh(quad_desc(), stream));
    ASSERT_TRUE(phys::init_cooking(&allocator, &output));
    EXPECT_TRUE(phys::cook_triangle_mesh(quad_desc(), stream));
}

TEST_F(PhysicsLayerTest, CookedClothMeshComesBackAndRefusesTriangleData) {
    phys::ClothMeshDesc desc = quad_cloth_desc();
    desc.flags = phys::NX_CLOTH_MESH_TEARABLE | phys::NX_CLOTH_MESH_WELD_VERTICES;
    VectorStream stream;
    ASSERT_TRUE(phys::cook_cloth_mesh(desc, stream));
    phys::ClothMesh* mesh = sdk->create_cloth_mesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_count_vertices(), 4u);
    EXPECT_EQ(mesh->get_count_triangles(), 2u);
    VectorStream triangles;
    ASSERT_TRUE(phys::cook_triangle_mesh(quad_desc(), triangles));
    // The triangle stream is itself intact; it is refused only for being the wrong kind of mesh.
    EXPECT_EQ(sdk->create_cloth_mesh(triangles), nullptr);
    EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsLayerTest, ClothVertexFlagsTakeTheSecondVersionAndComeBackWhole) {
    const uint32_t vertex_flags[] = {phys::NX_CLOTH_VERTEX_ATTACHED, 0, phys::NX_CLOTH_VERTEX_TEARABLE, 0};
    struct Case {
        const char* name;
        const uint32_t* flags;
        uint32_t version;
        size_t extra_bytes;
    };
    // Without flags the bytes are those cloth meshes were always cooked to.
    for (const Case& c : {Case{"no flags", nullptr, 1, 0}, Case{"flags", vertex_flags, 2, 4 + 4 * 4}}) {
        SCOPED_TRACE(c.name);
        phys::ClothMeshDesc desc = quad_cloth_desc();
        desc.vertex_flags = c.flags;
        desc.vertex_flag_stride_bytes = 4;
        VectorStream stream;
        ASSERT_TRUE(phys::cook_cloth_mesh(desc, stream));
        // Guards the read of bytes 4 to 7 below.
        ASSERT_GE(stream.bytes.size(), 8u);
        uint32_t version = 0;
        std::memcpy(&version, &stream.bytes[4], 4);
        EXPECT_EQ(version, c.version);
        // Magic, version, counts and flags, the arrays, checksum and end mark.
        EXPECT_EQ(stream.bytes.size(), 5 * 4 + 4 * 12 + 2 * 12 + 8 + c.extra_bytes);
        phys::ClothMesh* mesh = sdk->create_cloth_mesh(stream);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->get_count_vertices(), 4u);
        EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
        // Every shorter stream is refused.
        for (size_t size = 0; size < stream.bytes.size(); size += 4) {
            VectorStream cut;
            cut.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(size));
            EXPECT_EQ(sdk->create_cloth_mesh(cut), nullptr) << size;
        }
    }
}
