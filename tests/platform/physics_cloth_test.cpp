/*
 * Tests cloth from cooking a mesh to simulating it. A flat grid is cooked into a memory stream, a
 * mesh is created from that stream, and a cloth is made from the mesh with a descriptor that
 * points at receive buffers owned by the test. The cloth writes positions, indices and counts into
 * those buffers, and most checks read them there and not from the cloth. A cloth has to be
 * released before its mesh, as the mesh refuses to go while a cloth uses it.
 */
#include "platform/physics/physics_cloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "support/physics_layer_fixture.h"

namespace phys = platform::phys;
using physics_doubles::VectorStream;

namespace {

// Fills the receive buffers beforehand, so a word past the stated capacity that has changed shows
// a write out of bounds.
constexpr uint32_t kGuard = 0xabababab;

// A flat n x n grid of points 0.1 apart in the x-z plane.
struct Grid {
    // Vertex number = row * n + column, with columns along x and rows along z. A grid of 10 has
    // 100 vertices, spans 0.9 each way and has 9 * 9 * 2 = 162 triangles.
    explicit Grid(int n) {
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                points.insert(points.end(), {column * 0.1f, 0.0f, row * 0.1f});
            }
        }
        for (int row = 0; row + 1 < n; ++row) {
            for (int column = 0; column + 1 < n; ++column) {
                // The corners of one square: a and b in this row, c and d below them in the next.
                // For n = 10 the first square gives (0, 10, 1) and (1, 10, 11); both are wound the
                // same way, facing +y.
                const uint32_t a = uint32_t(row * n + column);
                const uint32_t b = a + 1;
                const uint32_t c = a + uint32_t(n);
                const uint32_t d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        }
    }
    uint32_t vertices() const { return uint32_t(points.size() / 3); }
    uint32_t faces() const { return uint32_t(triangles.size() / 3); }
    std::vector<float> points;
    std::vector<uint32_t> triangles;
};

// Receive buffers in the cloth render data's layout: 40-byte vertices with
// the normal 12 bytes in, u32 indices, each followed by guard words.
struct Buffers {
    // Sizes are in 4-byte words: a 40-byte vertex takes 10. The 10 extra words at the end of each
    // buffer are the guards, and they keep the pointers valid even for a capacity of 0.
    Buffers(uint32_t max_vertices, uint32_t max_indices, uint32_t max_parents)
        : vertices(max_vertices * 10 + 10, kGuard),
          indices(max_indices + 10, kGuard),
          parents(max_parents + 10, kGuard) {
        // The pointers lead into this object's own vectors and counters, so it must stay in place
        // while a cloth is simulated into it. A copy's data still points at the original: copies
        // serve as snapshots to compare with, not as targets for another cloth.
        data.vertex_positions_begin = vertices.data();
        data.vertex_normals_begin = vertices.data() + 3;
        data.vertex_position_byte_stride = 40;
        data.vertex_normal_byte_stride = 40;
        data.max_vertices = max_vertices;
        data.num_vertices_ptr = &vertex_count;
        data.indices_begin = indices.data();
        data.index_byte_stride = 4;
        data.max_indices = max_indices;
        data.num_indices_ptr = &index_count;
        data.parent_indices_begin = parents.data();
        data.parent_index_byte_stride = 4;
        data.max_parent_indices = max_parents;
        data.num_parent_indices_ptr = &parent_count;
        data.dirty_buffer_flags_ptr = &dirty;
    }
    // Takes the same capacities as the constructor. Only words past them are checked; unused room
    // within a capacity may hold anything.
    bool guards_intact(uint32_t max_vertices, uint32_t max_indices, uint32_t max_parents) const {
        for (size_t i = max_vertices * 10u; i < vertices.size(); ++i) {
            if (vertices[i] != kGuard) return false;
        }
        for (size_t i = max_indices; i < indices.size(); ++i) {
            if (indices[i] != kGuard) return false;
        }
        for (size_t i = max_parents; i < parents.size(); ++i) {
            if (parents[i] != kGuard) return false;
        }
        return true;
    }
    // y is the second word of a vertex. The float is copied out because the buffer is made of
    // integers, and reading it through a float pointer would break the aliasing rules.
    float y_of(uint32_t vertex) const {
        float y;
        std::memcpy(&y, &vertices[vertex * 10 + 1], 4);
        return y;
    }
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> parents;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    uint32_t parent_count = 0;
    uint32_t dirty = 0;
    phys::MeshData data;
};

}  // namespace

class PhysicsClothTest : public PhysicsLayerTest {
protected:
    // vertex_flags: one word per vertex, or empty for none.
    phys::ClothMesh* cook(const Grid& grid, const std::vector<uint32_t>& vertex_flags = {}) {
        // Both strides are 12 bytes: three floats per point and three 32-bit indices per triangle.
        // Null comes back when cooking fails, so callers assert on the result before they use the
        // mesh.
        phys::ClothMeshDesc desc;
        desc.num_vertices = grid.vertices();
        desc.num_triangles = grid.faces();
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = grid.points.data();
        desc.triangles = grid.triangles.data();
        if (!vertex_flags.empty()) {
            desc.vertex_flags = vertex_flags.data();
            desc.vertex_flag_stride_bytes = 4;
        }
        VectorStream stream;
        if (!phys::cook_cloth_mesh(desc, stream)) return nullptr;
        return sdk->create_cloth_mesh(stream);
    }

    // The descriptor takes over the pointers in data, so results land in the Buffers it came from.
    // Every cloth starts flat at height 3, the value later checks measure from; the group and the
    // user data are there to be read back.
    phys::ClothDesc cloth_desc(phys::ClothMesh* mesh, const phys::MeshData& data) {
        phys::ClothDesc desc;
        desc.cloth_mesh = mesh;
        desc.mesh_data = data;
        desc.thickness = 0.3f;
        desc.collision_group = 4;
        desc.flags = phys::NX_CLF_GRAVITY | phys::NX_CLF_BENDING | phys::NX_CLF_BENDING_ORTHO |
                     phys::NX_CLF_DAMPING | phys::NX_CLF_TEARABLE;
        desc.global_pose.t = {0.0f, 3.0f, 0.0f};
        desc.user_data = 0x03000009;
        return desc;
    }
};

TEST_F(PhysicsClothTest, ReceiveBuffersAreFilledWithinTheirCapacities) {
    const Grid grid(10);
    phys::ClothMesh* mesh = cook(grid);
    ASSERT_NE(mesh, nullptr);
    struct Case {
        const char* name;
        uint32_t max_vertices;
        uint32_t max_indices;
        uint32_t max_parents;
        uint32_t vertices;
        uint32_t parents;
    };
    const uint32_t n = grid.vertices();
    // For the grid of 10, n is 100 and a full index list has 3 * 162 = 486 entries. The cases give
    // plenty of room, room for 50 vertices, and room for 10 indices with no parents at all. When
    // room is short the counts stop at the capacity, and the cloth is still created.
    const Case cases[] = {
        {"three times the mesh", 3 * n, 3 * 3 * grid.faces(), 3 * n, n, n},
        {"room for half the vertices", n / 2, 3 * grid.faces(), n / 2, n / 2, n / 2},
        {"room for ten indices", n, 10, 0, n, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffers buffers(c.max_vertices, c.max_indices, c.max_parents);
        phys::Cloth* cloth = scene->create_cloth(cloth_desc(mesh, buffers.data));
        ASSERT_NE(cloth, nullptr);
        run(0.1f);
        EXPECT_EQ(buffers.vertex_count, c.vertices);
        EXPECT_EQ(buffers.parent_count, c.parents);
        // The exact number is left open, but it must be whole triangles: room for 10 indices
        // allows 9 at most. Each index must also name a vertex that was delivered, so with half
        // the vertices the triangles reaching the others have to be left out.
        EXPECT_LE(buffers.index_count, c.max_indices);
        EXPECT_EQ(buffers.index_count % 3, 0u);
        for (uint32_t i = 0; i < buffers.index_count; ++i)
            EXPECT_LT(buffers.indices[i], buffers.vertex_count);
        EXPECT_TRUE(buffers.guards_intact(c.max_vertices, c.max_indices, c.max_parents));
        EXPECT_NE(buffers.dirty & phys::NX_MDF_VERTICES_POS_DIRTY, 0u);
        // Released in every round: the buffers end with the loop body, and the mesh cannot be
        // released after the loop while a cloth still uses it.
        scene->release_cloth(*cloth);
    }
    EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsClothTest, ClothFallsUnderGravityAndKeepsItsParameters) {
    const Grid grid(10);
    phys::ClothMesh* mesh = cook(grid);
    ASSERT_NE(mesh, nullptr);
    Buffers buffers(3 * grid.vertices(), 3 * 3 * grid.faces(), 3 * grid.vertices());
    phys::Cloth* cloth = scene->create_cloth(cloth_desc(mesh, buffers.data));
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->get_number_of_particles(), 100u);
    EXPECT_EQ(cloth->get_group(), 4);
    EXPECT_EQ(cloth->get_user_data(), 0x03000009u);
    // No step has run yet: creating the cloth already fills the buffers with the starting pose.
    EXPECT_EQ(buffers.vertex_count, 100u);
    EXPECT_NEAR(buffers.y_of(0), 3.0f, 1e-4f);
    EXPECT_EQ(buffers.index_count, 3 * grid.faces());
    // The same cloth without the gravity flag stays where it is.
    Buffers floating_buffers(3 * grid.vertices(), 3 * 3 * grid.faces(), 3 * grid.vertices());
    phys::ClothDesc floating = cloth_desc(mesh, floating_buffers.data);
    floating.flags &= ~phys::NX_CLF_GRAVITY;
    floating.global_pose.t.x = 5.0f;
    phys::Cloth* still = scene->create_cloth(floating);
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(scene->get_nb_cloths(), 2u);
    // Cloths are listed in the order they were created.
    EXPECT_EQ(scene->get_cloths()[0], cloth);
    EXPECT_EQ(scene->get_cloths()[1], still);
    run(0.5f);
    // Free fall over half a second is about 1.23, which would bring the sheet to 1.77; the limit
    // of 2 leaves room for damping.
    EXPECT_LT(buffers.y_of(0), 2.0f);
    EXPECT_NEAR(floating_buffers.y_of(0), 3.0f, 1e-3f);
    const phys::Bounds3 bounds = cloth->get_world_bounds();
    EXPECT_LT(bounds.max.y, 2.5f);
    // The mesh stays while its cloth lives.
    EXPECT_FALSE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsClothTest, AttachedVerticesStayWhileTheRestHangsAndSwings) {
    // A 1 x 1 sheet, its first row attached, the others free (one of them
    // only tearable), held flat at height 3 and let go.
    const Grid grid(10);
    // Vertices 0 to 9 form the first row, at z = 0. Vertex 15 is in the second row, so its flag
    // must not hold it in place.
    std::vector<uint32_t> vertex_flags(grid.vertices(), 0);
    for (uint32_t column = 0; column < 10; ++column) vertex_flags[column] = phys::NX_CLOTH_VERTEX_ATTACHED;
    vertex_flags[15] = phys::NX_CLOTH_VERTEX_TEARABLE;
    phys::ClothMesh* mesh = cook(grid, vertex_flags);
    ASSERT_NE(mesh, nullptr);
    Buffers buffers(grid.vertices(), 3 * grid.faces(), grid.vertices());
    phys::Cloth* cloth = scene->create_cloth(cloth_desc(mesh, buffers.data));
    ASSERT_NE(cloth, nullptr);
    // Copied before the first step. Attached vertices must match it bit for bit, but only in their
    // 12 bytes of position, since the normals may turn as the sheet swings.
    const std::vector<uint32_t> start = buffers.vertices;
    std::vector<float> last_row;
    for (int second = 0; second < 3; ++second) {
        SCOPED_TRACE(second);
        // Each round is half a second, whatever the loop variable's name says.
        run(0.5f);
        for (uint32_t column = 0; column < 10; ++column) {
            EXPECT_EQ(std::memcmp(&buffers.vertices[column * 10], &start[column * 10], 12), 0) << column;
        }
        // The far row hangs below the attached one, no further than the sheet is long.
        const float far = buffers.y_of(95);
        // Vertex 95 is in the last row, 0.9 from the attached one. Hanging straight down without
        // stretch it would be at 2.1; the lower bound of 1.8 allows for some stretching.
        EXPECT_LT(far, 2.8f);
        EXPECT_GT(far, 3.0f - 1.2f);
        last_row.push_back(far);
    }
    // Still swinging: the far row does not stand still between the halves.
    EXPECT_GT(std::abs(last_row[0] - last_row[1]) + std::abs(last_row[1] - last_row[2]), 1e-3f);
    scene->release_cloth(*cloth);
    EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsClothTest, ASleepingClothStaysAndAResetOneIsBackWhereItWasMade) {
    const Grid grid(10);
    phys::ClothMesh* mesh = cook(grid);
    ASSERT_NE(mesh, nullptr);
    Buffers buffers(grid.vertices(), 3 * grid.faces(), grid.vertices());
    phys::Cloth* cloth = scene->create_cloth(cloth_desc(mesh, buffers.data));
    ASSERT_NE(cloth, nullptr);
    // Taken straight after creation, so it holds the rest positions that a reset has to bring
    // back.
    const Buffers made = buffers;
    // Compares the live buffers with a snapshot, exactly and by position alone.
    auto same_positions = [&](const Buffers& other) {
        for (uint32_t v = 0; v < grid.vertices(); ++v) {
            if (std::memcmp(&buffers.vertices[v * 10], &other.vertices[v * 10], 12) != 0) return false;
        }
        return true;
    };
    EXPECT_FALSE(cloth->is_sleeping());
    run(0.3f);
    // Free fall over 0.3 seconds is about 0.44, so 2.9 is passed with room to spare. Without this
    // the sleep and reset checks below could hold for a cloth that never moved.
    EXPECT_LT(buffers.y_of(0), 2.9f);

    cloth->put_to_sleep();
    EXPECT_TRUE(cloth->is_sleeping());
    const Buffers asleep = buffers;
    run(0.3f);
    EXPECT_TRUE(same_positions(asleep));

    // Back at rest, and still asleep until woken.
    cloth->reset_particles();
    // The reset reaches the buffers at once, without a step. The run after it shows that a reset
    // does not wake the cloth.
    EXPECT_TRUE(same_positions(made));
    run(0.3f);
    EXPECT_TRUE(same_positions(made));
    cloth->wake_up();
    EXPECT_FALSE(cloth->is_sleeping());
    run(0.3f);
    EXPECT_LT(buffers.y_of(0), 2.9f);
    // Woken from rest, it falls as it did the first time.
    EXPECT_NEAR(buffers.y_of(0), asleep.y_of(0), 1e-3f);
    scene->release_cloth(*cloth);
    EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsClothTest, AMovedClothIsResetWhereItWasMoved) {
    const Grid grid(10);
    phys::ClothMesh* mesh = cook(grid);
    ASSERT_NE(mesh, nullptr);
    Buffers buffers(grid.vertices(), 3 * grid.faces(), grid.vertices());
    phys::Cloth* cloth = scene->create_cloth(cloth_desc(mesh, buffers.data));
    ASSERT_NE(cloth, nullptr);
    // The sheet spans 0 to 0.9 in x and z: its centre goes to (5, 3, 0).
    phys::Mat34 pose;
    // The pose places the middle of the sheet, not the corner where vertex 0 lies: x should then
    // run from 4.55 to 5.45.
    pose.t = {5.0f, 3.0f, 0.0f};
    cloth->set_global_pose(pose);
    // Lets the sheet fall, so the reset has something to undo and the height of 3 is not simply
    // left over from the move.
    run(0.3f);
    cloth->reset_particles();
    const phys::Bounds3 bounds = cloth->get_world_bounds();
    EXPECT_NEAR((bounds.min.x + bounds.max.x) * 0.5f, 5.0f, 1e-4f);
    EXPECT_NEAR((bounds.min.y + bounds.max.y) * 0.5f, 3.0f, 1e-4f);
    EXPECT_NEAR((bounds.min.z + bounds.max.z) * 0.5f, 0.0f, 1e-4f);
    // Vertex 99 is the far corner. It is back at the height of the centre, so the sheet is flat
    // again, and the buffers agree with the bounds.
    EXPECT_NEAR(buffers.y_of(99), 3.0f, 1e-4f);
    scene->release_cloth(*cloth);
    EXPECT_TRUE(sdk->release_cloth_mesh(*mesh));
}

TEST_F(PhysicsClothTest, InvalidClothIsRefused) {
    Buffers buffers(10, 10, 10);
    // The buffers are usable and the mesh is null. The refusal must give a null cloth, one
    // reported error and no entry in the scene.
    phys::ClothDesc desc = cloth_desc(nullptr, buffers.data);
    EXPECT_EQ(scene->create_cloth(desc), nullptr);
    EXPECT_EQ(scene->get_nb_cloths(), 0u);
    EXPECT_EQ(output.errors.size(), 1u);
}
