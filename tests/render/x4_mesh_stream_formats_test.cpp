/*
 * Runs the rows of a shared table of vertex formats through the mesh stream factory and compares
 * stride, component flags, pointers and raw bytes with the offsets in the table. A helper first
 * writes numbers that differ by vertex and component, so a misplaced component shows up as a wrong
 * value. Streams filled the same way are then written, read back and written again to compare the
 * bytes. A few stream classes are also built directly.
 */
#include "core/render/x4_mesh_stream_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "support/stream_bytes.h"
#include "support/vertex_format_rows.h"

namespace {

// The order is that of row.offset, which these values index, and of the pointers array in the
// first test. A negative offset marks a component the format lacks.
enum Column { kPosition, kNormal, kBinormal, kTexcoord, kTexcoord2, kLightmap, kIndices, kWeights, kColor };

// Fills every component the stream has with values that tell vertex and
// component apart.
void fill(X4MeshStream& stream) {
    for (int32_t i = 0; i < stream.vertex_count(); ++i) {
        // Vertices are a hundred apart and components one, so vertex 1 holds 101 to 103 as its
        // position and 119 as its last bone weight.
        const float base = static_cast<float>(i * 100);
        // No setter is guarded by a has_ check, so the tests also rely on setters of absent
        // components leaving the others alone.
        stream.set_position(i, {base + 1, base + 2, base + 3});
        stream.set_normal(i, {base + 4, base + 5, base + 6});
        stream.set_binormal(i, {base + 7, base + 8, base + 9});
        stream.set_texcoord(i, {base + 10, base + 11});
        stream.set_texcoord2(i, {base + 12, base + 13});
        stream.set_lightmap_texcoord(i, {base + 14, base + 15});
        stream.set_bone_indices(i, {{static_cast<uint8_t>(i), 2, 3, 4}});
        stream.set_bone_weights(i, {base + 16, base + 17, base + 18, base + 19});
        stream.set_color(i, 0xAABBCC00u + static_cast<uint32_t>(i));
    }
}

template <class V>
V stored(const X4MeshStream& stream, int32_t vertex, int32_t offset) {
    V value;
    // Copied rather than cast, because an offset need not suit the alignment of V.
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
        EXPECT_EQ(stream->has_texcoord(), row.offset[kTexcoord] >= 0);
        EXPECT_EQ(stream->has_texcoord2(), row.offset[kTexcoord2] >= 0);
        EXPECT_EQ(stream->has_lightmap_texcoord(), row.offset[kLightmap] >= 0);
        EXPECT_EQ(stream->has_bone_indices(), row.offset[kIndices] >= 0);
        EXPECT_EQ(stream->has_bone_weights(), row.offset[kWeights] >= 0);
        EXPECT_EQ(stream->has_color(), row.offset[kColor] >= 0);

        fill(*stream);
        // Vertex 1 is checked so that the stride takes part.
        const int32_t v = 1;
        uint8_t* vertex = stream->data() + row.stride;
        // Listed in Column order so that one index serves both arrays; an absent component must
        // give a null pointer.
        void* pointers[9] = {stream->position_ptr(v),     stream->normal_ptr(v),
                             stream->binormal_ptr(v),     stream->texcoord_ptr(v),
                             stream->texcoord2_ptr(v),    stream->lightmap_texcoord_ptr(v),
                             stream->bone_indices_ptr(v), stream->bone_weights_ptr(v),
                             stream->color_ptr(v)};
        for (int32_t c = 0; c < 9; ++c) {
            EXPECT_EQ(pointers[c], row.offset[c] >= 0 ? vertex + row.offset[c] : nullptr) << c;
        }
        // One float (or word) of each component present, at its offset.
        const struct {
            Column column;
            // Bytes into the component: 8 is the third float of the position, 103 at vertex 1, and
            // 12 is the fourth weight, 119.
            int32_t within;
            float value;
        } floats[] = {{kPosition, 8, 103}, {kNormal, 0, 104},   {kBinormal, 0, 107}, {kTexcoord, 4, 111},
                      {kTexcoord2, 0, 112}, {kLightmap, 0, 114}, {kWeights, 12, 119}};
        for (const auto& f : floats) {
            if (row.offset[f.column] < 0) continue;
            EXPECT_EQ(stored<float>(*stream, v, row.offset[f.column] + f.within), f.value) << f.column;
        }
        if (row.offset[kIndices] >= 0) {
            // The bytes 1, 2, 3, 4 read as one little-endian word; the first index is the vertex
            // number.
            EXPECT_EQ(stored<uint32_t>(*stream, v, row.offset[kIndices]), 0x04030201u);
        }
        if (row.offset[kColor] >= 0) {
            EXPECT_EQ(stored<uint32_t>(*stream, v, row.offset[kColor]), 0xAABBCC01u);
        }

        // What was set reads back and compares as the same.
        Vector3 point{};
        // Position and texcoord must compare equal in every row, while colour and bone indices
        // must compare unequal where the format has none, even against the value just asked for.
        stream->get_position(v, point);
        EXPECT_TRUE(stream->same_position(v, point));
        Vector2 pair{};
        stream->get_texcoord(v, pair);
        EXPECT_TRUE(stream->same_texcoord(v, pair));
        uint32_t color = 0;
        stream->get_color(v, color);
        EXPECT_EQ(stream->same_color(v, color), row.offset[kColor] >= 0);
        BoneIndices indices{};
        stream->get_bone_indices(v, indices);
        EXPECT_EQ(stream->same_bone_indices(v, indices), row.offset[kIndices] >= 0);
    }
}

TEST(X4MeshStreamFormats, EveryFormatWritesAndReadsBackByteIdentically) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<X4MeshStream> original = create_mesh_stream(3, row.format);
        ASSERT_TRUE(original);
        fill(*original);
        MemoryStream first;
        // The record is a header of three 32-bit words, with the format in the second and the
        // vertex count in the third, followed by the vertex data as it lies in memory. A stride of
        // 24 makes 12 + 3 * 24 = 84 bytes.
        ASSERT_EQ(original->write_record(first), 12 + 3 * row.stride);
        const std::string written = bytes_of(first);
        EXPECT_EQ(value_at<uint32_t>(written, 0), 0x89EFA012u);
        EXPECT_EQ(value_at<uint32_t>(written, 4), static_cast<uint32_t>(row.format));
        EXPECT_EQ(value_at<uint32_t>(written, 8), 3u);
        EXPECT_EQ(written.compare(12, std::string::npos, reinterpret_cast<const char*>(original->data()),
                                  static_cast<size_t>(original->data_size())),
                  0);

        first.set_position(0);
        std::unique_ptr<X4MeshStream> copy;
        ASSERT_EQ(read_mesh_stream(first, copy), 12 + 3 * row.stride);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format(), row.format);
        MemoryStream second;
        copy->write_record(second);
        EXPECT_EQ(bytes_of(second), written);
    }
}

TEST(X4MeshStreamFormats, ClassesCarryTheirFormatNumbers) {
    EXPECT_EQ(X4MeshStream_X4MS_D().format(), 0);
    EXPECT_EQ(X4MeshStream_X4MS_LMC_N().stride(), 44);
    EXPECT_EQ(X4MeshStream_X4MS2_LM_BUMP().format(), 44);
    EXPECT_EQ(X4MeshStream_X4MS2_W_LMC_BUMP().stride(), 84);
    EXPECT_EQ(X4MeshStream_X4MS_TEMP().stride(), 24);
}
