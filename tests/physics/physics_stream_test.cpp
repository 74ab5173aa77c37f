/*
 * Runs the physics stream adapter over a MemoryStream, first with plain values and then with a
 * cooked mesh that travels from the cooking library into the SDK. The adapter and the memory share
 * one position, so each test writes, moves the position back and reads through the same bytes.
 * Short input is covered twice: single reads give zeros, and a mesh cut in half yields no mesh.
 */
#include "core/physics/physics_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/foundation/memory_stream.h"
#include "platform/physics/physics_cooking.h"
#include "support/physics_layer_scene.h"
#include "support/resource_content.h"

namespace {

// Comparing bits tells -0.0f from 0.0f and lets a NaN equal itself, which == on floats does not. T
// may be at most eight bytes wide; a narrower value leaves the remaining bytes zero.
template <class T>
uint64_t bits_of(T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

TEST(PhysicsStream, ValuesGoOutLittleEndianAndComeBackBitForBit) {
    MemoryStream memory;
    PhysicsStream stream(memory);
    const float quiet_nan = std::numeric_limits<float>::quiet_NaN();
    stream.store_byte(0xAB)
        .store_word(0x1234)
        .store_dword(0x11223344u)
        .store_float(-0.0f)
        .store_float(quiet_nan);
    stream.store_double(1.0 / 3.0).store_buffer("tail", 4);

    const std::string bytes = stream_text(memory);
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 4 + 4 + 8 + 4);
    // The low byte goes first, so 0x1234 is stored as 34 12. No padding separates the values: one,
    // two and four bytes fill the first seven.
    EXPECT_EQ(bytes.substr(0, 7), std::string("\xAB\x34\x12\x44\x33\x22\x11", 7));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "tail");

    memory.set_position(0);
    EXPECT_EQ(stream.read_byte(), 0xAB);
    EXPECT_EQ(stream.read_word(), 0x1234);
    EXPECT_EQ(stream.read_dword(), 0x11223344u);
    EXPECT_EQ(bits_of(stream.read_float()), bits_of(-0.0f));
    EXPECT_EQ(bits_of(stream.read_float()), bits_of(quiet_nan));
    EXPECT_EQ(bits_of(stream.read_double()), bits_of(1.0 / 3.0));
    char tail[4] = {};
    stream.read_buffer(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST(PhysicsStream, ReadsPastTheEndGiveZeros) {
    MemoryStream memory;
    PhysicsStream stream(memory);
    stream.store_byte(7).store_byte(9);
    // One byte is left here, the 9. A dword needs four, and the result is 0 rather than a value
    // built from the partial data.
    memory.set_position(1);
    EXPECT_EQ(stream.read_dword(), 0u);
    memory.set_position(0);
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    stream.read_buffer(buffer, 6);
    // A buffer read differs from a value read: it keeps the two bytes that exist and zeroes the
    // other four. The explicit length is needed because the expected string contains zero bytes.
    EXPECT_EQ(std::string(buffer, 6), std::string("\x07\x09\0\0\0\0", 6));
    EXPECT_EQ(stream.read_double(), 0.0);
}

TEST(PhysicsStream, CarriesACookedMeshIntoTheSdkAndACutOneIsRefused) {
    PhysicsLayerScene layer;
    ASSERT_NE(layer.sdk(), nullptr);
    ASSERT_TRUE(platform::phys::init_cooking(layer.sdk()->get_allocator(), layer.sdk()->get_output_stream()));
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    const uint32_t triangles[] = {0, 1, 2, 1, 3, 2};
    const uint16_t materials[] = {3, 5};
    platform::phys::TriangleMeshDesc desc;
    desc.num_vertices = 4;
    desc.num_triangles = 2;
    desc.point_stride_bytes = 12;
    desc.triangle_stride_bytes = 12;
    desc.points = points;
    desc.triangles = triangles;
    desc.material_index_stride = 2;
    desc.material_indices = materials;
    MemoryStream cooked;
    PhysicsStream out(cooked);
    ASSERT_TRUE(platform::phys::cook_triangle_mesh(desc, out));

    cooked.set_position(0);
    platform::phys::TriangleMesh* mesh = layer.sdk()->create_triangle_mesh(PhysicsStream(cooked));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_count_vertices(), 4u);
    EXPECT_EQ(mesh->get_count_triangles(), 2u);
    // Materials are given per triangle, so triangle 1 must still carry 5, the second entry, after
    // cooking.
    EXPECT_EQ(mesh->get_triangle_material(1), 5);
    layer.sdk()->release_triangle_mesh(*mesh);

    MemoryStream cut;
    cut.write(cooked.buffer(), cooked.size() / 2);
    cut.set_position(0);
    EXPECT_EQ(layer.sdk()->create_triangle_mesh(PhysicsStream(cut)), nullptr);
    platform::phys::close_cooking();
}

}  // namespace
