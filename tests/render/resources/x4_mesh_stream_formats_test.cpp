/*
 * Tests the concrete vertex formats of mesh streams: where components lie in memory, how streams
 * are stored and read back, and what reaches the graphics device. Most tests loop over the shared
 * format table, create a stream by format number, fill it with recognisable values and compare raw
 * bytes with the table's offsets. The upload tests go one step further and draw through the render
 * state cache, then ask the device which buffer and declaration it was given. They run once on a
 * device with shaders and once on one without, where a shorter substitute format is uploaded.
 */
#include "core/render/resources/x4_mesh_stream_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/resources/vertex_declaration_table.h"
#include "support/gpu_device_test.h"
#include "support/stream_bytes.h"
#include "support/vertex_format_rows.h"

namespace {

// Indexes the offset array of a table row, so the order must stay that of the table's columns. The
// pointer list in the first test relies on the same order.
enum Column { kPosition, kNormal, kBinormal, kUv0, kUv1, kUv2, kIndices, kWeights, kColor };

// Fills every component the stream has with values that tell vertex and
// component apart.
void fill(X4MeshStream& stream) {
    // Vertex i starts at i * 100, so vertex 1 has position (101, 102, 103) and its last weight is
    // 119. The setters are called for every component, whether the format has it or not, because a
    // set on a missing one does nothing.
    for (int32_t i = 0; i < stream.vertex_count(); ++i) {
        const float base = static_cast<float>(i * 100);
        stream.set_position(i, {base + 1, base + 2, base + 3});
        stream.set_normal(i, {base + 4, base + 5, base + 6});
        stream.set_binormal(i, {base + 7, base + 8, base + 9});
        stream.set_uv0(i, {base + 10, base + 11});
        stream.set_uv1(i, {base + 12, base + 13});
        stream.set_uv2(i, {base + 14, base + 15});
        stream.set_bone_indices(i, {{static_cast<uint8_t>(i), 2, 3, 4}});
        stream.set_bone_weights(i, {base + 16, base + 17, base + 18, base + 19});
        stream.set_color(i, 0xAABBCC00u + static_cast<uint32_t>(i));
    }
}

// Copies the bytes out instead of casting the pointer, so a value can be read at any alignment.
// The offset isn't checked: callers must skip components whose table offset is negative, or the
// read would land in front of the vertex.
template <class V>
V stored(const X4MeshStream& stream, int32_t vertex, int32_t offset) {
    V value;
    std::memcpy(&value, stream.data() + vertex * stream.stride() + offset, sizeof(V));
    return value;
}

}  // namespace

TEST(X4MeshStreamFormats, EveryFormatHasItsComponentsAtTheirOffsets) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<X4MeshStream> stream = create_mesh_stream(2, row.format);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->format(), row.format);
        EXPECT_EQ(stream->stride(), row.stride);
        EXPECT_EQ(stream->vertex_count(), 2);
        EXPECT_EQ(stream->data_size(), 2 * row.stride);

        EXPECT_EQ(stream->has_position(), row.offset[kPosition] >= 0);
        EXPECT_EQ(stream->has_normal(), row.offset[kNormal] >= 0);
        EXPECT_EQ(stream->has_binormal(), row.offset[kBinormal] >= 0);
        EXPECT_EQ(stream->has_uv0(), row.offset[kUv0] >= 0);
        EXPECT_EQ(stream->has_uv1(), row.offset[kUv1] >= 0);
        EXPECT_EQ(stream->has_uv2(), row.offset[kUv2] >= 0);
        EXPECT_EQ(stream->has_bone_indices(), row.offset[kIndices] >= 0);
        EXPECT_EQ(stream->has_bone_weights(), row.offset[kWeights] >= 0);
        EXPECT_EQ(stream->has_color(), row.offset[kColor] >= 0);

        fill(*stream);
        // Vertex 1 is checked so that the stride takes part.
        const int32_t v = 1;
        uint8_t* vertex = stream->data() + row.stride;
        void* pointers[9] = {
            stream->position_ptr(v),     stream->normal_ptr(v),       stream->binormal_ptr(v),
            stream->uv0_ptr(v),          stream->uv1_ptr(v),          stream->uv2_ptr(v),
            stream->bone_indices_ptr(v), stream->bone_weights_ptr(v), stream->color_ptr(v)};
        for (int32_t c = 0; c < 9; ++c) {
            // Both sides come from separate sources, the stream's own pointer and the table's
            // offset. A component the format lacks must give a null pointer, not the start of the
            // vertex.
            EXPECT_EQ(pointers[c], row.offset[c] >= 0 ? vertex + row.offset[c] : nullptr) << c;
        }
        // One float (or word) of each component present, at its offset.
        const struct {
            Column column;
            int32_t within;
            float value;
        } floats[] = {{kPosition, 8, 103}, {kNormal, 0, 104}, {kBinormal, 0, 107}, {kUv0, 4, 111},
                      {kUv1, 0, 112},      {kUv2, 0, 114},    {kWeights, 12, 119}};
        for (const auto& f : floats) {
            if (row.offset[f.column] < 0) continue;
            EXPECT_EQ(stored<float>(*stream, v, row.offset[f.column] + f.within), f.value) << f.column;
        }
        if (row.offset[kIndices] >= 0) {
            // The four index bytes are 1, 2, 3, 4 in memory, the first being the vertex number.
            // Read as one little-endian word they give 0x04030201.
            EXPECT_EQ(stored<uint32_t>(*stream, v, row.offset[kIndices]), 0x04030201u);
        }
        if (row.offset[kColor] >= 0) {
            EXPECT_EQ(stored<uint32_t>(*stream, v, row.offset[kColor]), 0xAABBCC01u);
        }

        // What was set reads back and compares as the same.
        Vector3 point{};
        stream->get_position(v, point);
        // Position and uv0 are in every format, so they must match without a condition. Color and
        // bone indices may be missing, and a missing component compares as different from
        // anything, even from the value just fetched.
        EXPECT_TRUE(stream->same_position(v, point));
        Vector2 pair{};
        stream->get_uv0(v, pair);
        EXPECT_TRUE(stream->same_uv0(v, pair));
        uint32_t color = 0;
        stream->get_color(v, color);
        EXPECT_EQ(stream->same_color(v, color), row.offset[kColor] >= 0);
        BoneIndices indices{};
        stream->get_bone_indices(v, indices);
        EXPECT_EQ(stream->same_bone_indices(v, indices), row.offset[kIndices] >= 0);
    }
}

// The coordinate sets are named by their place in the vertex: the set after
// uv0 is uv1 whether the format calls it a lightmap or a second set.
TEST(X4MeshStreamFormats, UvSetsAreNamedByTheirPlaceInTheVertex) {
    // An offset of -1 means the format has no such set. Sets lie next to each other, each 8 bytes
    // long: format 12 has uv0 at 12 and uv1 at 20, and format 36 adds uv2 at 28.
    const struct {
        int32_t format;
        int32_t uv0, uv1, uv2;
    } cases[] = {
        {0, 12, -1, -1},  {1, 12, -1, -1},  {2, 16, -1, -1},  {3, 16, -1, -1},  {4, 24, -1, -1},
        {5, 24, -1, -1},  {6, 28, -1, -1},  {7, 28, -1, -1},  {8, 24, -1, -1},  {9, 24, -1, -1},
        {10, 28, -1, -1}, {11, 28, -1, -1}, {12, 12, 20, -1}, {13, 12, 20, -1}, {14, 16, 24, -1},
        {15, 16, 24, -1}, {16, 24, 32, -1}, {17, 24, 32, -1}, {18, 28, 36, -1}, {19, 28, 36, -1},
        {20, 24, 32, -1}, {21, 24, 32, -1}, {22, 28, 36, -1}, {23, 28, 36, -1}, {24, 12, 20, -1},
        {25, 12, 20, -1}, {26, 16, 24, -1}, {27, 16, 24, -1}, {28, 24, 32, -1}, {29, 24, 32, -1},
        {30, 28, 36, -1}, {31, 28, 36, -1}, {32, 24, 32, -1}, {33, 24, 32, -1}, {34, 28, 36, -1},
        {35, 28, 36, -1}, {36, 12, 20, 28}, {37, 12, 20, 28}, {38, 16, 24, 32}, {39, 16, 24, 32},
        {40, 24, 32, 40}, {41, 24, 32, 40}, {42, 28, 36, 44}, {43, 28, 36, 44}, {44, 24, 32, 40},
        {45, 24, 32, 40}, {46, 28, 36, 44}, {47, 28, 36, 44}, {48, 16, -1, -1},
    };
    for (const auto& c : cases) {
        std::unique_ptr<X4MeshStream> stream = create_mesh_stream(1, c.format);
        ASSERT_TRUE(stream) << c.format;
        // Six different numbers, so that two swapped sets, or a swapped x and y, can't pass for
        // each other.
        const Vector2 values[3] = {{1, 2}, {3, 4}, {5, 6}};
        stream->set_uv0(0, values[0]);
        stream->set_uv1(0, values[1]);
        stream->set_uv2(0, values[2]);
        const int32_t offsets[3] = {c.uv0, c.uv1, c.uv2};
        const bool has[3] = {stream->has_uv0(), stream->has_uv1(), stream->has_uv2()};
        for (int32_t set = 0; set < 3; ++set) {
            EXPECT_EQ(has[set], offsets[set] >= 0) << c.format << " uv" << set;
            if (offsets[set] < 0) continue;
            EXPECT_EQ(stored<float>(*stream, 0, offsets[set]), values[set].x) << c.format << " uv" << set;
            EXPECT_EQ(stored<float>(*stream, 0, offsets[set] + 4), values[set].y) << c.format << " uv" << set;
        }
    }
}

TEST(X4MeshStreamFormats, EveryFormatWritesAndReadsBackByteIdentically) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<X4MeshStream> original = create_mesh_stream(3, row.format);
        ASSERT_TRUE(original);
        fill(*original);
        MemoryStream first;
        // A record is three 32-bit words (magic, format, vertex count) followed by the vertices as
        // they lie in memory. For format 0, with 20 bytes a vertex, that is 12 + 3 * 20 = 72
        // bytes.
        ASSERT_EQ(original->write_record(first), 12 + 3 * row.stride);
        const std::string written = bytes_of(first);
        EXPECT_EQ(value_at<uint32_t>(written, 0), 0x89EFA012u);
        EXPECT_EQ(value_at<uint32_t>(written, 4), static_cast<uint32_t>(row.format));
        EXPECT_EQ(value_at<uint32_t>(written, 8), 3u);
        EXPECT_EQ(written.compare(12, std::string::npos, reinterpret_cast<const char*>(original->data()),
                                  static_cast<size_t>(original->data_size())),
                  0);

        // Writing left the position at the end of the record, so it must go back before the same
        // stream can be read.
        first.set_position(0);
        std::unique_ptr<X4MeshStream> copy;
        ASSERT_EQ(read_mesh_stream(first, copy), 12 + 3 * row.stride);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format(), row.format);
        MemoryStream second;
        copy->write_record(second);
        // Comparing a second record with the first covers header and vertices at once, so nothing
        // may be lost or changed on the way in.
        EXPECT_EQ(bytes_of(second), written);
    }
}

// Each class fixes its own format, so a stream made without the factory must report the same
// numbers. A class tied to the wrong format would store records that read back as something else.
TEST(X4MeshStreamFormats, ClassesCarryTheirFormatNumbers) {
    EXPECT_EQ(X4MeshStream_X4MS_D().format(), 0);
    EXPECT_EQ(X4MeshStream_X4MS_LMC_N().stride(), 44);
    EXPECT_EQ(X4MeshStream_X4MS2_LM_BUMP().format(), 44);
    EXPECT_EQ(X4MeshStream_X4MS2_W_LMC_BUMP().stride(), 84);
    EXPECT_EQ(X4MeshStream_X4MS_TEMP().stride(), 24);
}

namespace {

// The bytes a declaration's elements cover, from its first to its last.
int32_t declared_size(const platform::VertexDeclaration& declaration) {
    // Takes the furthest end instead of adding up sizes, so the order of the elements doesn't
    // matter. A Float3 at 0 and a Float2 at 12 end at 12 and 20, which gives 20.
    int32_t end = 0;
    for (const platform::VertexElement& element : declaration.elements()) {
        int32_t size = 0;
        switch (element.type) {
            case platform::kDeclTypeFloat2:
                size = 8;
                break;
            case platform::kDeclTypeFloat3:
                size = 12;
                break;
            case platform::kDeclTypeFloat4:
                size = 16;
                break;
            // Every other type counts as 4 bytes, as the packed color and bone indices need. An
            // element type of another size would need a case of its own, or the declared size
            // would come out wrong.
            default:
                size = 4;
                break;
        }
        end = std::max(end, element.offset + size);
    }
    return end;
}

// Uploads a filled stream of every format and draws it through the cache:
// the buffer holds the vertices of the format drawn (the format itself, or
// its substitute on a device without shaders) and the declaration that goes
// out with it is that format's, covering exactly its vertex.
void expect_uploads(platform::GfxDevice& device, bool fixed_function) {
    VertexDeclarationTable declarations;
    ASSERT_TRUE(declarations.create_declarations(&device));
    RenderStateCache cache;
    // The cache needs both the device and the declarations: it picks the declaration by the format
    // of the buffer it is given.
    cache.set_device(&device);
    cache.set_declarations(&declarations);
    cache.reset(false);
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<X4MeshStream> stream = create_mesh_stream(3, row.format);
        fill(*stream);
        ASSERT_TRUE(stream->allocate_gpu(device, 0));
        EXPECT_TRUE(stream->on_gpu);

        const int32_t drawn = fixed_function ? row.substitute : row.format;
        // Uses the format number as an index, which holds only while row n of the table describes
        // format n.
        const int32_t drawn_stride = kVertexFormatRows[drawn].stride;
        EXPECT_EQ(stream->vertex_buffer.format, drawn);
        EXPECT_EQ(stream->vertex_buffer.stride, drawn_stride);
        const std::vector<uint8_t>& gpu = stream->vertex_buffer.vertex_buffer()->bytes();
        ASSERT_EQ(gpu.size(), static_cast<size_t>(3 * drawn_stride));
        for (int32_t v = 0; v < 3; ++v) {
            // Source and buffer advance by different strides when a substitute is drawn. Each
            // uploaded vertex must equal the first drawn_stride bytes of its source vertex, which
            // works because a substitute's components keep the offsets of the full format.
            EXPECT_EQ(std::memcmp(gpu.data() + v * drawn_stride, stream->data() + v * row.stride,
                                  static_cast<size_t>(drawn_stride)),
                      0)
                << "vertex " << v;
        }

        ASSERT_TRUE(cache.set_vertex_stream(stream->vertex_buffer));
        // The device is asked only after the commit, which sends the cached stream and declaration
        // out to it.
        cache.commit();
        platform::GfxRef<platform::VertexDeclaration> bound;
        device.get_vertex_declaration(bound);
        ASSERT_TRUE(bound);
        // Compares pointers, so the bound declaration must be the table's own object for that
        // format and not just one with equal elements.
        EXPECT_EQ(bound.get(), declarations.declaration(drawn));
        EXPECT_EQ(declared_size(*bound), drawn_stride);
        platform::GfxRef<platform::VertexBuffer> source;
        uint32_t offset = 1;
        // Starts at a stride no format has, so the check below fails if the device reports
        // nothing.
        uint32_t stride = 0;
        device.get_stream_source(0, source, offset, stride);
        EXPECT_EQ(source.get(), stream->vertex_buffer.vertex_buffer());
        EXPECT_EQ(stride, static_cast<uint32_t>(drawn_stride));
    }
    // The device lets go of the last stream only when another is set.
    device.set_stream_source(0, nullptr, 0, 0);
}

}  // namespace

// Uploads need a device, which the fixture provides; the layout and record tests above do without
// one.
class X4MeshStreamUpload : public GpuDeviceTest {};

TEST_F(X4MeshStreamUpload, EveryFormatUploadsWithItsDeclaration) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    ASSERT_TRUE(device);
    expect_uploads(*device, false);
}

// Without shaders, skinning data and binormals have no use in the buffer, so the formats that
// carry them go out as a shorter one while the stream itself keeps its full vertices.
TEST_F(X4MeshStreamUpload, EveryFormatUploadsAsItsSubstituteWithoutShaders) {
    platform::GfxRef<platform::GfxDevice> device = make_fixed_function_device();
    ASSERT_TRUE(device);
    expect_uploads(*device, true);
}
