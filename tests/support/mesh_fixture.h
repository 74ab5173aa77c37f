#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/model/model_settings.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"
#include "model_package/model_package.h"
#include "support/render_core_fixture.h"

// The default model that the model writer's description reads back as:
// header form, then data form. Null (with a test failure) when either fails.
inline std::unique_ptr<X4ModelDefault> read_model_file(const ModelFile& file, const char* name) {
    auto model = std::make_unique<X4ModelDefault>();
    const std::string header = model_header_bytes(file);
    const std::string data = model_data_bytes(file);
    constexpr int32_t kModelHeaderSize = 60;
    MemoryStream header_stream;
    header_stream.wrap(header.data(), static_cast<int32_t>(header.size()));
    header_stream.set_position(kModelHeaderSize);
    MemoryStream data_stream;
    data_stream.wrap(data.data(), static_cast<int32_t>(data.size()));
    const bool read =
        model->read(header_stream, true, name) >= 0 && model->read(data_stream, false, name) >= 0;
    EXPECT_TRUE(read) << name;
    if (!read) return nullptr;
    return model;
}

// A vertex stream of the format holding the given positions (normals up the
// z axis, uv = the position's x and y), every other component zero.
inline std::unique_ptr<X4MeshStream> make_positions_stream(int32_t format,
                                                           const std::vector<Vector3>& points) {
    std::unique_ptr<X4MeshStream> stream = create_mesh_stream(static_cast<int32_t>(points.size()), format);
    for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
        stream->set_position(i, points[i]);
        stream->set_normal(i, {0.0f, 0.0f, 1.0f});
        stream->set_uv0(i, {points[i].x, points[i].y});
    }
    return stream;
}

// A mesh with data in memory: the streams, the indices and one sub-mesh per
// entry of `sub_meshes` ({stream, vertex_count, first_index, index_count}).
struct SubMeshShape {
    int32_t stream;
    int32_t vertex_count;
    int32_t first_index;
    int32_t index_count;
};
inline void fill_mesh(X4Mesh& mesh, std::vector<std::unique_ptr<X4MeshStream>> streams,
                      const std::vector<uint32_t>& indices, const std::vector<SubMeshShape>& sub_meshes) {
    ASSERT_TRUE(mesh.streams.resize_exact(static_cast<int32_t>(streams.size())));
    for (size_t i = 0; i < streams.size(); ++i) mesh.streams[static_cast<int32_t>(i)] = std::move(streams[i]);
    for (uint32_t index : indices) ASSERT_TRUE(mesh.indices.append(index));
    ASSERT_TRUE(mesh.sub_meshes.resize_exact(static_cast<int32_t>(sub_meshes.size())));
    for (size_t i = 0; i < sub_meshes.size(); ++i) {
        X4SubMesh& sub_mesh = mesh.sub_meshes[static_cast<int32_t>(i)];
        sub_mesh.stream = sub_meshes[i].stream;
        sub_mesh.vertex_count = sub_meshes[i].vertex_count;
        sub_mesh.first_index = sub_meshes[i].first_index;
        sub_mesh.index_count = sub_meshes[i].index_count;
        sub_mesh.triangle_count = sub_meshes[i].index_count / 3;
    }
    mesh.mesh_flags |= X4Mesh::kMeshData;
}

// The render core's fixture with its state cache drawing on the device inside
// a scene, the real clock at 100 s, and the model settings restored afterwards.
class MeshRuntimeTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        saved_settings_ = model_settings();
        platform::GfxDevice* gfx = device().device();
        ASSERT_TRUE(gfx);
        ASSERT_TRUE(core().declarations().create_declarations(gfx));
        core().state_cache().set_device(gfx);
        ASSERT_EQ(gfx->begin_scene(), platform::kOk);
        clocks.real_clock.time = 100.0;
        recorder().clear();
    }
    void TearDown() override {
        core().state_cache().clear_streams();
        core().state_cache().commit();
        model_settings() = saved_settings_;
        RenderCoreTest::TearDown();
    }

    // The recorded draws' texts.
    std::vector<std::string> draws() const { return recorder_texts("draw_indexed_primitive"); }
    static std::string draw_call(uint32_t vertices, uint32_t start, uint32_t triangles) {
        return "draw_indexed_primitive(" + std::to_string(platform::kPrimitiveTriangleList) + ", 0, 0, " +
               std::to_string(vertices) + ", " + std::to_string(start) + ", " + std::to_string(triangles) +
               ")";
    }
    std::vector<std::string> recorder_texts(const std::string& name) const {
        return platform::gfx_environment().recorder().texts(name);
    }
    size_t count_logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : logged()) n += line == text;
        return n;
    }

private:
    ModelSettings saved_settings_;
};
