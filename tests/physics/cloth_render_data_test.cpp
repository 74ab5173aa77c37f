#include "core/physics/cloth_render_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/physics_rigit_fixture.h"
#include "support/scoped_instance.h"

namespace {

// Cloth vertices whose four render values are (i, i + 0.25, i + 0.5, i + 0.75).
DynamicArray<RigitClothVertex> cloth_vertices(int32_t count) {
    DynamicArray<RigitClothVertex> vertices;
    EXPECT_TRUE(vertices.resize_exact(count));
    for (int32_t i = 0; i < count; ++i) {
        vertices[i].position = {static_cast<float>(i), 0.0f, 0.0f};
        for (int32_t k = 0; k < 4; ++k)
            vertices[i].render[k] = static_cast<float>(i) + 0.25f * static_cast<float>(k);
    }
    return vertices;
}

DynamicArray<RigitClothTriangle> cloth_triangles(int32_t count) {
    DynamicArray<RigitClothTriangle> triangles;
    EXPECT_TRUE(triangles.resize_exact(count));
    return triangles;
}

std::string detach_line(const ClothRenderData& data) {
    char text[96];
    std::snprintf(text, sizeof(text), "Deattach cloth render data [%08X]from physX before delete",
                  data.serial());
    return text;
}

}  // namespace

TEST(ClothRenderData, ReceiveBuffersHoldThreeTimesTheClothMesh) {
    ClothRenderData data;
    platform::phys::MeshData mesh_data;
    data.vertex_count = 7;
    data.dirty_flags = 3;
    ASSERT_TRUE(data.prepare_receive_buffers(mesh_data, cloth_vertices(100), cloth_triangles(150)));

    EXPECT_EQ(data.render_vertices.count(), 300);
    EXPECT_EQ(data.indices.count(), 450);
    EXPECT_EQ(data.parent_indices.count(), 300);
    EXPECT_EQ(data.source_vertex_count, 100u);
    EXPECT_EQ(data.vertex_count, 0u);
    EXPECT_EQ(data.dirty_flags, 0u);
    // The render values of each cloth vertex, and zero room after them.
    EXPECT_EQ(data.render_vertices[99].extra[3], 99.75f);
    EXPECT_EQ(data.render_vertices[100].extra[0], 0.0f);

    // The cloth writes positions and normals into the render vertices.
    EXPECT_EQ(mesh_data.vertex_positions_begin, &data.render_vertices[0].position);
    EXPECT_EQ(mesh_data.vertex_normals_begin, &data.render_vertices[0].normal);
    EXPECT_EQ(mesh_data.vertex_position_byte_stride, 40u);
    EXPECT_EQ(mesh_data.max_vertices, 300u);
    EXPECT_EQ(mesh_data.num_vertices_ptr, &data.vertex_count);
    EXPECT_EQ(mesh_data.indices_begin, data.indices.data());
    EXPECT_EQ(mesh_data.max_indices, 450u);
    EXPECT_EQ(mesh_data.num_indices_ptr, &data.index_count);
    EXPECT_EQ(mesh_data.max_parent_indices, 300u);
    EXPECT_EQ(mesh_data.dirty_buffer_flags_ptr, &data.dirty_flags);
}

TEST(ClothRenderData, DestroyingAttachedDataLogsTheDetachOnce) {
    LogCapture log;
    std::string attached_line;
    {
        // Destroyed, then deleted: one line.
        auto data = std::make_unique<ClothRenderData>();
        data->flags |= ClothRenderData::kAttached;
        attached_line = detach_line(*data);
        data->destroy();
    }
    { ClothRenderData detached; }
    EXPECT_EQ(log.count(attached_line), 1u);
    size_t detach_lines = 0;
    for (const std::string& text : log.texts())
        detach_lines += text.rfind("Deattach cloth render data", 0) == 0;
    EXPECT_EQ(detach_lines, 1u);
}

TEST(ClothRenderData, ReleaseBuffersLeavesTheMeshClothList) {
    X4Mesh mesh;
    ClothRenderData data;
    data.mesh = &mesh;
    ASSERT_TRUE(mesh.push_cloth(&data));
    EXPECT_TRUE(data.release_buffers());
    EXPECT_EQ(mesh.cloth_instances.count(), 0);
}

class ClothRenderDataDraw : public MeshRuntimeTest {
protected:
    // GPU buffers as the mesh code uploads them: `vertices` render vertices
    // and `indices` indices.
    void upload(ClothRenderData& data, int32_t vertices, int32_t indices) {
        platform::GfxDevice* gfx = device().device();
        ASSERT_TRUE(data.vertex_buffer.allocate_vertex_buffer(vertices, *gfx, sizeof(ClothRenderVertex), 0,
                                                              kGpuBufferDynamic));
        ASSERT_TRUE(data.index_buffer.allocate_index_buffer(indices, *gfx));
        recorder().clear();
    }
};

TEST_F(ClothRenderDataDraw, RenderIsOneIndexedDrawOfTheUploadedTriangles) {
    ClothRenderData data;
    upload(data, 100, 450);
    EXPECT_TRUE(data.render());
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(100, 0, 150)});
}

TEST_F(ClothRenderDataDraw, HiddenOrHalfUploadedDataDrawsNothing) {
    struct Case {
        const char* what;
        bool hidden;
        bool vertex_buffer;
        bool index_buffer;
    };
    const Case cases[] = {
        {"hidden", true, true, true},
        {"no vertex buffer", false, false, true},
        {"no index buffer", false, true, false},
    };
    for (const Case& c : cases) {
        ClothRenderData data;
        upload(data, 30, 90);
        if (c.hidden) data.flags |= ClothRenderData::kHidden;
        if (!c.vertex_buffer) data.vertex_buffer.release();
        if (!c.index_buffer) data.index_buffer.release();
        recorder().clear();
        EXPECT_FALSE(data.render()) << c.what;
        EXPECT_TRUE(draws().empty()) << c.what;
        EXPECT_TRUE(recorder_texts("set_stream_source").empty()) << c.what;
    }
}

TEST_F(ClothRenderDataDraw, AfterAFetchTheClothDrawsItsTrianglesInOneCall) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    auto scene = std::make_unique<PhysicsScene>("yard");
    ASSERT_TRUE(scene->create());
    // 100 vertices and 150 triangles.
    auto banner = cloth_rigit("banner", 5, 20, 76, 20);
    ClothRenderData* data = new ClothRenderData();
    platform::phys::Cloth* cloth =
        create_physics_cloth(*banner, "pole", 0, data, *scene, placed(0, 3, 0), kUnitScale);
    ASSERT_NE(cloth, nullptr);
    data->cloth = cloth;
    scene->simulate(CurrentTime(0.05));
    scene->fetch_results();

    // What the mesh code uploads is what the cloth wrote.
    upload(*data, static_cast<int32_t>(data->vertex_count), static_cast<int32_t>(data->index_count));
    EXPECT_TRUE(data->render());
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(100, 0, 150)});

    EXPECT_TRUE(release_physics_cloth(scene.get(), data, cloth));
    scene->release();
    scene.reset();
    engine.release();
}
