/*
 * Checks the way a cloth's simulated mesh travels from its receive buffers, through dynamic GPU
 * buffers, to a single indexed draw. The first tests use a bare ClothRenderData;
 * ClothRenderDataDraw adds a recording device, so that draws can be compared as text;
 * ClothModelDraw puts the cloth into a model's element. There the path is write_cloth, then
 * prepare_render, which uploads what is marked dirty, then draw_element_mesh, which picks the
 * cloth or the element's own mesh. Where a real physics scene is used, results exist only after
 * fetch_results, and the cloth goes before the scene and the scene before the engine.
 */
#include "core/physics/cloth_render_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cloth_flag_model.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_fixed_passes.h"
#include "core/model/model_passes.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_model_services.h"
#include "core/physics/physics_scene.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/scene.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_scene.h"
#include "shader_package/shader_package.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/physics_rigit_fixture.h"

namespace {

// Cloth vertices whose four render values are (i, i + 0.25, i + 0.5, i + 0.75).
DynamicArray<RigitClothVertex> cloth_vertices(int32_t count) {
    DynamicArray<RigitClothVertex> vertices;
    EXPECT_TRUE(vertices.resize_exact(count));
    for (int32_t i = 0; i < count; ++i) {
        vertices[i].position = {static_cast<float>(i), 0.0f, 0.0f};
        // Quarter steps are exact in a float, so the tests can compare with EXPECT_EQ: vertex 99
        // gets 99, 99.25, 99.5 and 99.75.
        for (int32_t k = 0; k < 4; ++k)
            vertices[i].render[k] = static_cast<float>(i) + 0.25f * static_cast<float>(k);
    }
    return vertices;
}

// Callers depend on the count alone. Tests that draw fill the cloth's index buffer themselves.
DynamicArray<RigitClothTriangle> cloth_triangles(int32_t count) {
    DynamicArray<RigitClothTriangle> triangles;
    EXPECT_TRUE(triangles.resize_exact(count));
    return triangles;
}

// The text the log must hold for this object, with the serial padded to eight hex digits: 0x1A
// gives [0000001A]. The missing space after the bracket is part of the logged line. It comes to 61
// characters, well within the buffer.
std::string detach_line(const ClothRenderData& data) {
    char text[96];
    std::snprintf(text, sizeof(text), "Deattach cloth render data [%08X]from physX before delete",
                  data.serial());
    return text;
}

}  // namespace

// 100 vertices get room for 300, while 150 triangles get 450 indices, which is three corners each
// and so no spare room.
TEST(ClothRenderData, ReceiveBuffersHoldThreeTimesTheClothMesh) {
    ClothRenderData data;
    platform::phys::MeshData mesh_data;
    // Nonzero values on entry make the zeros expected below proof that the call resets both
    // fields.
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
    // Position (12 bytes), normal (12) and the four extra floats (16) make 40, so the cloth steps
    // over the extra values without touching them.
    EXPECT_EQ(mesh_data.vertex_position_byte_stride, 40u);
    EXPECT_EQ(mesh_data.max_vertices, 300u);
    // The cloth writes its counts and flags straight into the object through these pointers, so
    // the object has to stay alive at the same address for as long as the mesh data is in use.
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
        // No cloth is attached here; the flag alone decides whether the line is logged.
        data->flags |= ClothRenderData::kAttached;
        // Built while the object still exists, because the serial cannot be read after the scope
        // ends.
        attached_line = detach_line(*data);
        // The unique_ptr runs the destructor right after this, and that second pass must add no
        // line.
        data->destroy();
    }
    { ClothRenderData detached; }
    EXPECT_EQ(log.count(attached_line), 1u);
    // Counting by prefix also catches a line with another serial, such as one from the object that
    // was never attached. rfind with position 0 matches only at the start of the text.
    size_t detach_lines = 0;
    for (const std::string& text : log.texts())
        detach_lines += text.rfind("Deattach cloth render data", 0) == 0;
    EXPECT_EQ(detach_lines, 1u);
}

TEST(ClothRenderData, ReleaseBuffersLeavesTheMeshClothList) {
    // Declared before the cloth data and therefore destroyed after it, so data.mesh stays valid
    // for the whole life of the data.
    X4Mesh mesh;
    ClothRenderData data;
    data.mesh = &mesh;
    ASSERT_TRUE(mesh.push_cloth(&data));
    // Leaving the list matters because the mesh holds a plain pointer, which would dangle once the
    // data is gone.
    EXPECT_TRUE(data.release_buffers());
    EXPECT_EQ(mesh.cloth_instances.count(), 0);
}

// Gives a ClothRenderData its GPU buffers directly, without receive buffers or a model, so that
// render() can be tested on its own.
class ClothRenderDataDraw : public MeshRuntimeTest {
protected:
    // GPU buffers as the mesh code uploads them: `vertices` render vertices
    // and `indices` indices.
    void upload(ClothRenderData& data, int32_t vertices, int32_t indices) {
        platform::GfxDevice* gfx = device().device();
        // A failed assertion leaves only this helper; the calling test carries on to its own
        // checks.
        ASSERT_TRUE(data.vertex_buffer.allocate_vertex_buffer(vertices, *gfx, sizeof(ClothRenderVertex), 0,
                                                              kGpuBufferDynamic));
        ASSERT_TRUE(data.index_buffer.allocate_index_buffer(indices, *gfx));
        // Drops the calls that made the buffers, so the test sees only what render() issues.
        recorder().clear();
    }
};

TEST_F(ClothRenderDataDraw, RenderIsOneIndexedDrawOfTheUploadedTriangles) {
    ClothRenderData data;
    // The vertex and index counts of the data itself are not set here, so the draw takes its
    // numbers from the GPU buffers: 450 indices / 3 = 150 triangles.
    upload(data, 100, 450);
    EXPECT_TRUE(data.render());
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(100, 0, 150)});
}

// The device is reset only once every default-pool buffer is given back:
// deallocating the mesh gives back its cloth's buffers, and the cloth's next
// upload makes them again.
TEST_F(ClothRenderDataDraw, DeallocatingTheMeshGivesBackTheClothsBuffersUntilItsNextUpload) {
    X4Mesh mesh;
    ClothRenderData data;
    data.mesh = &mesh;
    // The list is how the mesh finds its cloths when it is deallocated; without this entry the
    // buffers would stay held.
    ASSERT_TRUE(mesh.push_cloth(&data));
    ASSERT_TRUE(data.render_vertices.resize_exact(30));
    ASSERT_TRUE(data.indices.resize_exact(90));
    data.vertex_count = 30;
    data.index_count = 90;
    ASSERT_TRUE(data.upload());

    EXPECT_TRUE(mesh.deallocate());
    EXPECT_FALSE(data.vertex_buffer.held());
    EXPECT_FALSE(data.index_buffer.held());
    // Nothing is written again in between: the arrays and counts in main memory outlast the GPU
    // buffers and are enough to make them anew.
    EXPECT_TRUE(data.upload());
    EXPECT_TRUE(data.vertex_buffer.held());
    EXPECT_TRUE(data.index_buffer.held());
    // Takes the cloth off the mesh's list while both objects are still alive.
    data.release_buffers();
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
        // Each case starts from complete buffers and then loses one thing, so a refusal can only
        // come from that one condition.
        upload(data, 30, 90);
        if (c.hidden) data.flags |= ClothRenderData::kHidden;
        if (!c.vertex_buffer) data.vertex_buffer.release();
        if (!c.index_buffer) data.index_buffer.release();
        recorder().clear();
        EXPECT_FALSE(data.render()) << c.what;
        EXPECT_TRUE(draws().empty()) << c.what;
        // The refusal has to come before any buffer is bound, not just before the draw.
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
    // The test does not delete this itself: it is handed to release_physics_cloth together with
    // the cloth. A caller that keeps its render data passes null there instead.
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

    // The cloth belongs to the scene and the scene needs the engine, so they are released in that
    // order.
    EXPECT_TRUE(release_physics_cloth(scene.get(), data, cloth));
    scene->release();
    scene.reset();
    engine.release();
}

namespace {

// A model of one element "flag" whose LOD 0 is a one-triangle mesh with an
// opaque material of the dynamic kind, drawn by the render core with the
// synthetic shader packages, and cloth render data in the element's cloth
// slot as the physics code leaves it: two triangles written into its receive
// buffers, not yet on the GPU.
class ClothModelDraw : public MeshRuntimeTest {
protected:
    void SetUp() override {
        MeshRuntimeTest::SetUp();
        // The shader set is loaded from this folder, so the path and the package file must both be
        // in place before load().
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        write_file("shaders.0050", shader_package_bytes(complete_shader_package_keys()));
        ASSERT_TRUE(core().shader_set()->load());

        make_cloth_flag_model(record, scene, 1.0f, {0.25f, 0.25f, 0.25f, 1.0f}, model, mesh, cloth);
        // An assertion that fails inside the helper returns only from the helper. This stops the
        // set-up before a null cloth is used.
        ASSERT_FALSE(HasFatalFailure());
        // Can be dropped after the set-up: it only describes the cloth's own arrays, and the tests
        // write into those arrays directly.
        platform::phys::MeshData receive;
        // Four vertices give room for 12 and two triangles give room for 6 indices, which is what
        // write_cloth needs.
        ASSERT_TRUE(cloth->prepare_receive_buffers(receive, cloth_vertices(4), cloth_triangles(2)));
        write_cloth({{0, 2, 0}, {1, 2, 0}, {0, 3, 0}, {1, 3, 0}});

        context = model_pass_context(&scene);
        context.video_details = 2;
        recorder().clear();
    }

    // Runs even when the set-up failed, hence the check for a model. The cloth goes first, as
    // element() reaches into the model, and the base class comes last because the model's GPU
    // buffers depend on its device.
    void TearDown() override {
        if (model) model->release_cloth(element());
        model.reset();
        MeshRuntimeTest::TearDown();
    }

    // What a step of the cloth writes: these vertices and the square's two
    // triangles, marked dirty.
    void write_cloth(const std::vector<Vector3>& positions) {
        // At most 12 positions fit into the receive buffer made by the set-up.
        for (size_t i = 0; i < positions.size(); ++i)
            cloth->render_vertices[static_cast<int32_t>(i)].position = positions[i];
        // Two triangles sharing the edge from 1 to 2. A fifth vertex is counted and uploaded but
        // belongs to no triangle.
        const uint32_t triangles[] = {0, 2, 1, 1, 2, 3};
        for (int32_t i = 0; i < 6; ++i) cloth->indices[i] = triangles[i];
        cloth->vertex_count = static_cast<uint32_t>(positions.size());
        cloth->index_count = 6;
        // Assigns rather than adds, so a test that also wants the indices marked has to set that
        // flag after this call.
        cloth->dirty_flags = platform::phys::NX_MDF_VERTICES_POS_DIRTY;
    }

    ModelElement& element() { return model->elements[0]; }
    // The frame's update of the model, then its element's draw.
    bool frame_and_draw() {
        model->prepare_render(CurrentTime(0.05), 0);
        return draw_element_mesh(context, element(), 1.0f, *mesh, 0, -1);
    }
    // The positions the GPU vertex buffer holds for the first `count` vertices.
    std::vector<Vector3> uploaded_positions(int32_t count) {
        std::vector<Vector3> positions;
        auto* bytes = static_cast<const ClothRenderVertex*>(cloth->vertex_buffer.lock(0));
        // A failed lock gives an empty list, which same_points then rejects by its size.
        if (!bytes) return positions;
        for (int32_t i = 0; i < count; ++i) positions.push_back(bytes[i].position);
        cloth->vertex_buffer.unlock();
        return positions;
    }

    // Members are destroyed in reverse order, so each object outlives what refers to it: the
    // repository its installation, the registry the record, and the record and scene the model.
    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    RenderObjectRegistry registry;
    X4ModelData record{"pole", registry};
    Scene scene{"room"};
    std::unique_ptr<Model> model;
    // Borrowed pointers: the mesh lives in the model data held by the record, the cloth in the
    // element's slot until TearDown releases it.
    X4Mesh* mesh = nullptr;
    ClothRenderData* cloth = nullptr;
    ModelPassContext context;
};

// Exact comparison is right here, as an upload copies the floats unchanged.
bool same_points(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

}  // namespace

TEST_F(ClothModelDraw, ElementWithClothDrawsTheUploadedClothInsteadOfItsMesh) {
    struct Case {
        const char* what;
        bool hidden;
        bool uploaded;
        std::vector<std::string> draws;
    };
    // The element's own mesh is one triangle of three vertices; the cloth two of four.
    const Case cases[] = {
        {"uploaded", false, true, {draw_call(4, 0, 2)}},
        {"hidden", true, true, {draw_call(3, 0, 1)}},
        {"nothing on the GPU", false, false, {draw_call(3, 0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned whole, so no flag carries over from the case before.
        cloth->flags = c.hidden ? ClothRenderData::kHidden : 0;
        if (c.uploaded) {
            write_cloth({{0, 2, 0}, {1, 2, 0}, {0, 3, 0}, {1, 3, 0}});
        } else {
            cloth->vertex_buffer.release();
            cloth->index_buffer.release();
            // With no vertices the frame's update has nothing to upload; otherwise it would make
            // the buffers again and the cloth would be drawn.
            cloth->vertex_count = 0;
        }
        recorder().clear();
        EXPECT_TRUE(frame_and_draw());
        EXPECT_EQ(draws(), c.draws);
    }
    // The cloth's vertices are in world space: it is drawn with the identity as world matrix.
    model->world_matrix.position = {5, 0, 0};
    cloth->flags = 0;
    write_cloth({{0, 2, 0}, {1, 2, 0}, {0, 3, 0}, {1, 3, 0}});
    recorder().clear();
    EXPECT_TRUE(frame_and_draw());
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(4, 0, 2)});
    // Drawing the cloth must not alter the element's own matrix, which still reports the model's
    // move of 5 along x.
    Matrix4x3 world;
    EXPECT_TRUE(model->element_world_matrix(0, world));
    EXPECT_EQ(world.position.x, 5.0f);

    // The fixed-function draw of the whole element draws the cloth for its one sub-mesh.
    recorder().clear();
    EXPECT_TRUE(draw_single_mesh_element(context, element(), *mesh));
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(4, 0, 2)});
}

TEST_F(ClothModelDraw, EachFrameUploadsWhatTheClothLastWrote) {
    model->prepare_render(CurrentTime(0.05), 0);
    ASSERT_TRUE(cloth->vertex_buffer.held());
    EXPECT_EQ(cloth->vertex_buffer.count, 4);
    EXPECT_EQ(cloth->index_buffer.count, 6);
    EXPECT_TRUE(same_points(uploaded_positions(4), {{0, 2, 0}, {1, 2, 0}, {0, 3, 0}, {1, 3, 0}}));
    // The upload clears the marks, so the next one depends on what the cloth writes after this.
    EXPECT_EQ(cloth->dirty_flags, 0u);

    // The cloth moved and tore a vertex off: the next frame draws the new state.
    write_cloth({{0, 1.5f, 0.5f}, {1, 1.5f, 0.5f}, {0, 2.5f, 0}, {1, 2.5f, 0}, {0.5f, 1, 1}});
    recorder().clear();
    EXPECT_TRUE(frame_and_draw());
    // The vertex count follows the cloth to 5, while the six indices still make two triangles.
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(5, 0, 2)});
    EXPECT_TRUE(same_points(uploaded_positions(5),
                            {{0, 1.5f, 0.5f}, {1, 1.5f, 0.5f}, {0, 2.5f, 0}, {1, 2.5f, 0}, {0.5f, 1, 1}}));
}

// A frame sends the vertices the cloth wrote, not the room behind them, and
// the triangles only when they are not the ones the GPU holds.
TEST_F(ClothModelDraw, FramesSendOnlyWhatTheClothWroteAndChangedIndices) {
    model->prepare_render(CurrentTime(0.05), 0);
    platform::VertexBuffer* vertices = cloth->vertex_buffer.vertex_buffer();
    platform::IndexBuffer* indices = cloth->index_buffer.index_buffer();
    ASSERT_TRUE(vertices && indices);
    uint32_t begin = 0;
    uint32_t end = 0;
    // Empties the ranges left by the first upload, so the later calls report only what the next
    // frame writes.
    vertices->take_dirty_range(begin, end);
    indices->take_dirty_range(begin, end);

    write_cloth({{0, 1.5f, 0.5f}, {1, 1.5f, 0.5f}, {0, 2.5f, 0}, {1, 2.5f, 0}});
    // Marked dirty although the six values are the same as before: the upload has to compare them,
    // not trust the flag.
    cloth->dirty_flags |= platform::phys::NX_MDF_INDICES_DIRTY;
    EXPECT_TRUE(frame_and_draw());
    ASSERT_TRUE(vertices->take_dirty_range(begin, end));
    EXPECT_EQ(0u, begin);
    // Four vertices of 40 bytes are 160 bytes, although the receive buffer has room for 12
    // vertices.
    EXPECT_EQ(4 * sizeof(ClothRenderVertex), end);
    EXPECT_FALSE(indices->take_dirty_range(begin, end));

    write_cloth({{0, 1.5f, 0.5f}, {1, 1.5f, 0.5f}, {0, 2.5f, 0}, {1, 2.5f, 0}});
    // Turns the second triangle from (1, 2, 3) into (1, 2, 0), a real change that must be sent.
    cloth->indices[5] = 0;
    cloth->dirty_flags |= platform::phys::NX_MDF_INDICES_DIRTY;
    recorder().clear();
    EXPECT_TRUE(frame_and_draw());
    EXPECT_TRUE(indices->take_dirty_range(begin, end));
    // At two bytes an index, the sixth one starts at byte 10; it held 3 before.
    EXPECT_EQ(0, indices->bytes()[10]);
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(4, 0, 2)});
}

TEST_F(ClothModelDraw, TheModelsVisibleBoxIsTheSimulatedClothsBox) {
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    auto physics = std::make_unique<PhysicsScene>("yard");
    ASSERT_TRUE(physics->create());
    // Far from the element's own mesh at the origin, and falling.
    auto banner = cloth_rigit("banner", 3, 3, 4);
    platform::phys::Cloth* made =
        create_physics_cloth(*banner, "pole", 0, cloth, *physics, placed(40, 10, 0), kUnitScale);
    ASSERT_NE(made, nullptr);
    cloth->cloth = made;

    // The second step shows that the box follows the falling cloth and is not kept from the first
    // frame.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        physics->simulate(CurrentTime(0.05 * (step + 1)));
        physics->fetch_results();
        model->prepare_render(CurrentTime(0.05 * (step + 1)), 0);
        ASSERT_TRUE(model->update_visibility());
        const platform::phys::Bounds3 box = made->get_world_bounds();
        Vector3 min, max;
        ASSERT_TRUE(model->get_view_bounds(min, max));
        EXPECT_NEAR(min.x, box.min.x, 1e-4f);
        EXPECT_NEAR(min.y, box.min.y, 1e-4f);
        EXPECT_NEAR(min.z, box.min.z, 1e-4f);
        EXPECT_NEAR(max.x, box.max.x, 1e-4f);
        EXPECT_NEAR(max.y, box.max.y, 1e-4f);
        EXPECT_NEAR(max.z, box.max.z, 1e-4f);
        // The element's own mesh spans x from 0 to 1, so a box that took it in would start near 0
        // instead of near 40.
        EXPECT_GT(min.x, 30.0f);
    }

    // The model keeps its render data; only the cloth goes.
    cloth->flags &= ~ClothRenderData::kAttached;
    // TearDown releases the render data after the cloth is gone, so neither the flag nor the
    // pointer may still refer to it.
    cloth->cloth = nullptr;
    ClothRenderData* kept = nullptr;
    EXPECT_TRUE(release_physics_cloth(physics.get(), kept, made));
    physics->release();
    physics.reset();
    engine.release();
}
