/*
 * Drives a mesh through its life on the device: vertex and index data held in memory becomes GPU
 * buffers on allocate or on a draw, the buffers go again through ageing, deallocation or release,
 * and a later draw rebuilds them while the data is kept. Meshes come from the crate model or from
 * small streams put together in the test. Results are read from the mesh flags, the buffers, the
 * recorded device calls and the log. Recorder and log both accumulate, so a test clears the
 * recorder or notes the log length before the step it measures.
 */
#include "core/model/x4_mesh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/model/x4_mesh_instance.h"
#include "platform/gfx/gfx_environment.h"
#include "support/mesh_fixture.h"

namespace x4_mesh_test {

namespace {

using Texts = std::vector<std::string>;

// Format 4: position, normal, uv0 (32 bytes).
constexpr int32_t kPlainFormat = 4;

// The corners run around the unit square, so indices 0,1,2 and 0,2,3 split it into two triangles.
std::vector<Vector3> square(float z) {
    return {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
}

class X4MeshTest : public MeshRuntimeTest {
protected:
    // The crate's LOD 0 as the model files store it.
    void load_crate() {
        // Fatal asserts compile only in a function returning void, so the model is left in crate_
        // rather than returned.
        crate_ = read_model_file(crate_model(), "crate");
        ASSERT_TRUE(crate_);
        ASSERT_GE(crate_->elements.count(), 1);
    }
    // The reference points into crate_ and dies with it: after another load_crate the mesh has to
    // be fetched again.
    X4Mesh& crate_mesh() { return crate_->elements[0].lods[0]; }
    const X4ModelElement& crate_element() { return crate_->elements[0]; }

    // Returns the texts logged since the log held `before` entries: with 5 texts and before = 3 it
    // gives the last two. The caller must pass a length taken earlier, since a value above the
    // current size would put the start past the end.
    Texts logged_after(size_t before) const {
        Texts texts = logged();
        return Texts(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
    }

    void TearDown() override {
        // The crate goes before the base fixture is torn down, so its meshes never outlive what
        // the base class takes away.
        crate_.reset();
        MeshRuntimeTest::TearDown();
    }

private:
    std::unique_ptr<X4ModelDefault> crate_;
};

TEST_F(X4MeshTest, AllocationPutsStride32VerticesAnd16BitIndicesOnTheDevice) {
    load_crate();
    X4Mesh& mesh = crate_mesh();

    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));

    EXPECT_TRUE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
    const GpuBuffer& vertices = mesh.streams[0]->vertex_buffer;
    ASSERT_TRUE(vertices.held());
    EXPECT_EQ(vertices.stride, 32);
    // The 8 corners are shared between 12 triangles, which is why there are 36 indices; at 2 bytes
    // each they fill 72 bytes.
    EXPECT_EQ(vertices.count, 8);
    ASSERT_TRUE(mesh.index_buffer.held());
    EXPECT_EQ(mesh.index_buffer.count, 36);
    EXPECT_EQ(mesh.index_buffer.bytes, 72);
    const Texts indices = recorder_texts("create_index_buffer");
    ASSERT_EQ(indices.size(), 1u);
    // The separators around the number keep its digits from matching inside a longer argument.
    EXPECT_NE(indices[0].find(", " + std::to_string(platform::kFormatIndex16) + ","), std::string::npos)
        << indices[0];

    // A second allocation keeps what is there.
    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));
    // The recorder was not cleared, so a count still at 1 covers both calls and shows the second
    // made no buffer.
    EXPECT_EQ(recorder_texts("create_vertex_buffer").size(), 1u);
    EXPECT_EQ(recorder_texts("create_index_buffer").size(), 1u);
}

TEST_F(X4MeshTest, UndrawnDataAgesOutAndTheNextDrawMakesItAgain) {
    struct Case {
        bool caching;
        double idle;
        bool released;
    };
    // The limit is exclusive: an idle time of exactly 30 keeps the buffers and 31 drops them. With
    // caching switched off for meshes even 1000 releases nothing.
    const Case cases[] = {
        {true, 30.0, false},
        {true, 31.0, true},
        {false, 1000.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caching " << c.caching << " idle " << c.idle);
        // A fresh crate per case, so flags, buffers and last_use do not carry over from the case
        // before.
        load_crate();
        X4Mesh& mesh = crate_mesh();
        model_settings().render_cache.enable_render_caching[CacheRenderTime_MESH] = c.caching;
        clocks.real_clock.time = 100.0;
        // No allocate call is needed: the draw makes the buffers itself and stamps last_use with
        // the real clock.
        ASSERT_TRUE(mesh.draw(0));
        EXPECT_EQ(mesh.last_use, 100.0);
        // Forgets the buffers made by the first draw, so the counts below hold just what the
        // second draw had to make again.
        recorder().clear();

        clocks.real_clock.time = 100.0 + c.idle;
        mesh.age_cache();

        EXPECT_EQ(!(mesh.mesh_flags & X4Mesh::kMeshOnGpu), c.released);
        EXPECT_EQ(!mesh.index_buffer.held(), c.released);
        EXPECT_EQ(!mesh.streams[0]->vertex_buffer.held(), c.released);
        // Ageing drops the device buffers only. The data flag must survive, because the next draw
        // rebuilds from that data.
        EXPECT_TRUE(mesh.mesh_flags & X4Mesh::kMeshData);

        ASSERT_TRUE(mesh.draw(0));
        const size_t made = c.released ? 1u : 0u;
        EXPECT_EQ(recorder_texts("create_vertex_buffer").size(), made);
        EXPECT_EQ(recorder_texts("create_index_buffer").size(), made);
        // The device sees the same call whether or not the buffers were rebuilt: 8 vertices from
        // index 0, and 36 / 3 = 12 triangles.
        EXPECT_EQ(draws(), Texts{draw_call(8, 0, 12)});
    }
}

// A last_use of 0 means the mesh was never drawn. Measured from 0 the idle time would be 500, far
// past the limit of 30, so the first ageing starts the count instead of releasing.
TEST_F(X4MeshTest, FirstAgeingStampsADataNeverDrawn) {
    load_crate();
    X4Mesh& mesh = crate_mesh();
    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));
    ASSERT_EQ(mesh.last_use, 0.0);

    clocks.real_clock.time = 500.0;
    mesh.age_cache();
    EXPECT_EQ(mesh.last_use, 500.0);
    EXPECT_TRUE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
}

TEST_F(X4MeshTest, DrawCoversTheSubMeshOrTheFirstRunOfItsStream) {
    X4Mesh mesh;
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, square(0)));
    streams.push_back(make_positions_stream(kPlainFormat, square(1)));
    // Eighteen indices, cut by the sub-meshes below into runs of 3, 6, 6 and 3 that start at 0, 3,
    // 9 and 15.
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3, 0, 1, 2, 2, 3, 0, 1, 2, 3, 0, 1, 3};
    // Stream 0 runs through sub-meshes 0 and 1, stream 1 is sub-mesh 2, then stream 0 again.
    fill_mesh(mesh, std::move(streams), indices, {{0, 3, 0, 3}, {0, 4, 3, 6}, {1, 4, 9, 6}, {0, 2, 15, 3}});

    struct Case {
        // Zero and up picks a sub-mesh by index; a negative k picks stream -1 - k, so -1 is stream
        // 0 and -2 is stream 1.
        int32_t k;
        bool drawn;
        uint32_t vertices, start, triangles;
    };
    // For k = -1 the neighbouring sub-meshes 0 and 1 are joined: 3 + 6 = 9 indices from 0, so 3
    // triangles. Sub-mesh 3 uses stream 0 too but is left out, as sub-mesh 2 breaks the run. Index
    // 4 and stream 2 do not exist, so those draws are refused.
    const Case cases[] = {
        {1, true, 4, 3, 2},  {3, true, 2, 15, 1}, {-1, true, 4, 0, 3},
        {-2, true, 4, 9, 2}, {4, false, 0, 0, 0}, {-3, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        recorder().clear();
        EXPECT_EQ(mesh.draw(c.k), c.drawn);
        // A refused draw must not reach the device at all, hence the empty list.
        EXPECT_EQ(draws(), c.drawn ? Texts{draw_call(c.vertices, c.start, c.triangles)} : Texts{});
    }
}

TEST_F(X4MeshTest, FailedIndexBufferMarksTheMeshBadOnce) {
    load_crate();
    X4Mesh& mesh = crate_mesh();
    // Every pool the index buffer tries fails.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kIndexBuffer, 3,
                                          platform::kErrOutOfVideoMemory);
    const size_t before = logged().size();

    EXPECT_FALSE(mesh.allocate("crate", &crate_element()));
    EXPECT_EQ(count_logged("Create BAD mesh [crate.crate]"), 1u);
    EXPECT_TRUE(mesh.mesh_flags & X4Mesh::kMeshBad);
    EXPECT_FALSE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
    // The vertex buffer is not left behind when the index buffer fails: a bad mesh holds nothing
    // on the device.
    EXPECT_FALSE(mesh.streams[0]->vertex_buffer.held());

    // Later frames find the mesh bad and say nothing more.
    const size_t after_first = logged().size();
    EXPECT_FALSE(mesh.allocate("crate", &crate_element()));
    EXPECT_FALSE(mesh.draw(0));
    EXPECT_EQ(logged().size(), after_first);
    // Shows that the first failure did log, so the equal lengths above are not just a silent log.
    EXPECT_GT(after_first, before);
    EXPECT_TRUE(draws().empty());
}

TEST_F(X4MeshTest, FailedStreamIsRemovedAndTheRestDraws) {
    X4Mesh mesh;
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, square(0)));
    streams.push_back(make_positions_stream(kPlainFormat, square(1)));
    // Both sub-meshes use the same six indices, each with its own stream, so either can be drawn
    // without the other.
    fill_mesh(mesh, std::move(streams), {0, 1, 2, 0, 2, 3}, {{0, 4, 0, 6}, {1, 4, 0, 6}});
    // The first vertex buffer fails in every pool it tries.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kVertexBuffer, 3,
                                          platform::kErrOutOfVideoMemory);

    // Losing one stream is not a failed allocation. With no element given, the log names the
    // stream by mesh name and index.
    EXPECT_TRUE(mesh.allocate("box", nullptr));

    EXPECT_EQ(count_logged("Can't allocate mesh stream [box:0] : Removed"), 1u);
    // The slot is emptied, not erased: stream 1 keeps its index, and sub-mesh 1 still finds it.
    EXPECT_EQ(mesh.streams[0], nullptr);
    EXPECT_TRUE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
    EXPECT_FALSE(mesh.draw(0));
    EXPECT_TRUE(mesh.draw(1));
    EXPECT_EQ(draws(), Texts{draw_call(4, 0, 2)});

    // Allocated again after a deallocation: the lost stream is not retried.
    const size_t before = logged().size();
    ASSERT_TRUE(mesh.deallocate());
    EXPECT_TRUE(mesh.allocate("box", nullptr));
    EXPECT_EQ(logged().size(), before);
}

TEST_F(X4MeshTest, DynamicMaterialAsksForADynamicBuffer) {
    X4Mesh mesh;
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, square(0)));
    streams.push_back(make_positions_stream(kPlainFormat, square(1)));
    fill_mesh(mesh, std::move(streams), {0, 1, 2}, {{0, 4, 0, 3}, {1, 4, 0, 3}});
    // The flag sits on the material of a sub-mesh but acts on the stream that sub-mesh uses, here
    // stream 1. It has to be set before allocate, which creates the buffer with its usage.
    mesh.sub_meshes[1].material.params.dynamic_stream = 1;

    ASSERT_TRUE(mesh.allocate("box", nullptr));

    EXPECT_FALSE(mesh.streams[0]->vertex_buffer.usage & platform::kUsageDynamic);
    EXPECT_TRUE(mesh.streams[1]->vertex_buffer.usage & platform::kUsageDynamic);
}

TEST_F(X4MeshTest, ReleaseReportsAndFreesWhatIsStillHeld) {
    load_crate();
    X4Mesh& mesh = crate_mesh();
    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));
    // The mesh takes these records over; the test keeps no pointer to them.
    ASSERT_TRUE(mesh.anim_instances.append(new X4MeshAnimInstance(&mesh)));
    ASSERT_TRUE(mesh.instance_groups.append(new X4MeshInstance(&mesh, InstancingKey(), 0)));
    const size_t before = logged().size();

    mesh.release(X4Mesh::kReleaseAll, false);

    // Exactly two messages, animation instances first, then instance groups.
    EXPECT_EQ(logged_after(before), (Texts{"X4Mesh:release() -> first release mesh anim_instances",
                                           "X4Mesh:release() -> first release mesh instances"}));
    EXPECT_TRUE(mesh.anim_instances.empty());
    EXPECT_TRUE(mesh.instance_groups.empty());
    EXPECT_TRUE(mesh.streams.empty());
    EXPECT_TRUE(mesh.sub_meshes.empty());
    EXPECT_TRUE(mesh.bones.empty());
    EXPECT_FALSE(mesh.index_buffer.held());
    // The data flag goes as well, so unlike after a deallocation there is nothing left to rebuild
    // from.
    EXPECT_EQ(mesh.mesh_flags & (X4Mesh::kMeshOnGpu | X4Mesh::kMeshData), 0u);
}

TEST_F(X4MeshTest, DeallocationKeepsTheDataForTheNextAllocation) {
    load_crate();
    X4Mesh& mesh = crate_mesh();
    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));

    ASSERT_TRUE(mesh.deallocate());
    EXPECT_FALSE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
    EXPECT_FALSE(mesh.index_buffer.held());
    // The stream still has its 8 vertices in memory after its device buffer is gone.
    EXPECT_EQ(mesh.streams[0]->vertex_count(), 8);

    // Mode 2 alone deallocates and keeps the lists.
    ASSERT_TRUE(mesh.allocate("crate", &crate_element()));
    mesh.release(X4Mesh::kReleaseDeallocate, false);
    EXPECT_FALSE(mesh.mesh_flags & X4Mesh::kMeshOnGpu);
    EXPECT_EQ(mesh.sub_meshes.count(), 1);
    EXPECT_TRUE(mesh.draw(0));
}

TEST_F(X4MeshTest, ClothIsRegisteredOnce) {
    X4Mesh mesh;
    // Creating a record ties it to the mesh but does not register it; that takes push_cloth. The
    // caller owns the record, and the mesh list holds a plain pointer.
    std::unique_ptr<X4MeshCloth> cloth = mesh.create_cloth_instance();
    std::unique_ptr<X4MeshCloth> other = mesh.create_cloth_instance();
    ASSERT_TRUE(cloth);
    EXPECT_EQ(cloth->mesh, &mesh);
    EXPECT_FALSE(cloth->vertex_buffer.held());

    EXPECT_TRUE(mesh.push_cloth(cloth.get()));
    EXPECT_TRUE(mesh.push_cloth(other.get()));
    const size_t before = logged().size();
    EXPECT_FALSE(mesh.push_cloth(cloth.get()));
    // The record is named by its number, never by its address.
    char expected[64];
    // %8X pads the serial with spaces to eight places. The text then takes 56 characters and a
    // terminator, which fits the 64 bytes.
    std::snprintf(expected, sizeof(expected), "Can't push cloth [%8X] instance: already registered",
                  cloth->serial());
    EXPECT_EQ(logged_after(before), Texts{expected});
    EXPECT_NE(cloth->serial(), other->serial());

    mesh.remove_cloth(cloth.get());
    ASSERT_EQ(mesh.cloth_instances.count(), 1);
    EXPECT_EQ(mesh.cloth_instances[0], other.get());
}

// The mesh walks its cloth list when it gives back GPU data: a cloth record
// that goes leaves the list, and one that outlives its mesh is left without it.
TEST_F(X4MeshTest, ClothLeavesItsMeshListWhenEitherGoes) {
    auto mesh = std::make_unique<X4Mesh>();
    std::unique_ptr<X4MeshCloth> kept = mesh->create_cloth_instance();
    std::unique_ptr<X4MeshCloth> gone = mesh->create_cloth_instance();
    // The record that goes is pushed first, so the one that stays has to move up to index 0.
    ASSERT_TRUE(mesh->push_cloth(gone.get()));
    ASSERT_TRUE(mesh->push_cloth(kept.get()));

    gone.reset();
    ASSERT_EQ(mesh->cloth_instances.count(), 1);
    EXPECT_EQ(mesh->cloth_instances[0], kept.get());
    // Deallocating walks the list, so a pointer to the destroyed record would be followed here.
    EXPECT_TRUE(mesh->deallocate());

    mesh.reset();
    // With the link cleared, the record's own destructor has no destroyed mesh to reach into.
    EXPECT_EQ(kept->mesh, nullptr);
}

// Meshes sit inside elements in a growing array: an allocated one keeps
// drawing after the array has moved it.
TEST_F(X4MeshTest, AllocatedMeshSurvivesItsArrayGrowing) {
    DynamicArray<X4ModelElement> elements;
    ASSERT_TRUE(elements.resize_exact(1));
    X4Mesh& first = elements[0].lods[0];
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, square(0)));
    fill_mesh(first, std::move(streams), {0, 1, 2}, {{0, 4, 0, 3}});
    ASSERT_TRUE(first.allocate("box", &elements[0]));

    ASSERT_TRUE(elements.resize_exact(9));

    // Growing moved the element, so `first` must not be used any more and the mesh is looked up
    // again.
    X4Mesh& moved = elements[0].lods[0];
    EXPECT_TRUE(moved.index_buffer.held());
    EXPECT_TRUE(moved.draw(0));
    EXPECT_EQ(draws(), Texts{draw_call(4, 0, 1)});
    // Elements added by growing start with no flags and no data, and drawing one is refused.
    EXPECT_EQ(elements[8].lods[0].mesh_flags, 0u);
    EXPECT_FALSE(elements[8].lods[0].draw(0));
}

}  // namespace

}  // namespace x4_mesh_test
