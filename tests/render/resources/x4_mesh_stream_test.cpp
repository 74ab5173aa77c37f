/*
 * Tests the behaviour mesh streams share whatever their format: growth, comparing and copying
 * vertices, reading and writing, and the life of the buffer on the device. The vertices are held
 * in memory and the device buffer is a separate copy, so the two can disagree until an upload, and
 * losing the buffer leaves the vertices alone. Reading is tested at three levels: the bare counted
 * vertices, a record with a header read into an existing stream, and a record that decides which
 * stream gets created. Many cases damage the input or make the device fail, then check both the
 * log and the state left behind.
 */
#include "core/render/resources/x4_mesh_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/render/resources/x4_mesh_stream_formats.h"
#include "support/gpu_device_test.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

// A stored record with the given header words and vertex bytes.
std::string record(uint32_t magic, uint32_t format, uint32_t count, const std::string& vertices) {
    // Nothing checks that the words agree with the vertex bytes, so tests can claim a format or
    // count that the data doesn't bear out.
    MemoryStream stream;
    write_value(stream, magic);
    write_value(stream, format);
    write_value(stream, count);
    stream.write(vertices.data(), static_cast<int32_t>(vertices.size()));
    return bytes_of(stream);
}

}  // namespace

TEST(X4MeshStream, AddVertexGrowsByDoubling) {
    X4MeshStream_X4MS_D stream;
    // add_vertex returns the index of the new vertex. The first four fit a capacity of 4, and the
    // fifth doubles it to 8.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(stream.add_vertex(), i);
    EXPECT_EQ(stream.capacity(), 4);
    EXPECT_EQ(stream.add_vertex(), 4);
    EXPECT_EQ(stream.capacity(), 8);
    EXPECT_EQ(stream.vertex_count(), 5);

    // A stream made with a size starts exactly full, so the next vertex doubles 3 to 6.
    X4MeshStream_X4MS_DC sized(3);
    EXPECT_EQ(sized.capacity(), 3);
    EXPECT_EQ(sized.add_vertex(), 3);
    EXPECT_EQ(sized.capacity(), 6);
}

TEST(X4MeshStream, NewVerticesAreZeroAndOldOnesKeepTheirValues) {
    // With room for a single vertex the first add has to grow the storage, which puts the old
    // color through a move to new memory.
    X4MeshStream_X4MS_DC stream(1);
    stream.set_color(0, 0x11223344u);
    stream.add_vertex();
    stream.add_vertex();
    // Not 0 at the start, so a color that was never fetched can't be taken for a cleared one.
    uint32_t color = 1;
    stream.get_color(0, color);
    EXPECT_EQ(color, 0x11223344u);
    for (int32_t i = 1; i < 3; ++i) {
        stream.get_color(i, color);
        EXPECT_EQ(color, 0u);
        EXPECT_TRUE(stream.same_position(i, Vector3{0, 0, 0}));
    }
}

TEST(X4MeshStream, PositionsCompareBySquaredDistance) {
    X4MeshStream_X4MS_D_BUMP stream(1);
    stream.set_position(0, {1, 2, 3});
    stream.set_normal(0, {0, 0, 1});
    stream.set_binormal(0, {0, 1, 0});
    // An offset of 0.003 has the square 0.000009 and still matches, while 0.0032 gives 0.00001024
    // and doesn't. The limit on the squared distance lies between the two, and normals and
    // binormals are held to one in the same range.
    EXPECT_TRUE(stream.same_position(0, {1.003f, 2, 3}));
    EXPECT_FALSE(stream.same_position(0, {1, 2.0032f, 3}));
    EXPECT_TRUE(stream.same_normal(0, {0, 0.003f, 1}));
    EXPECT_FALSE(stream.same_binormal(0, {0.004f, 1, 0}));
}

TEST(X4MeshStream, CoordinatesCompareAsBytes) {
    X4MeshStream_X4MS_D stream(1);
    stream.set_uv0(0, {0.0f, 0.0f});
    EXPECT_TRUE(stream.same_uv0(0, {0.0f, 0.0f}));
    // 0.0 and -0.0 are equal as floats but differ in the sign bit, so a comparison of bytes tells
    // them apart.
    EXPECT_FALSE(stream.same_uv0(0, {-0.0f, 0.0f}));
}

TEST(X4MeshStream, MissingComponentIsIgnored) {
    X4MeshStream_X4MS_D stream(1);
    EXPECT_FALSE(stream.has_color());
    EXPECT_EQ(stream.color_ptr(0), nullptr);
    stream.set_color(0, 0xFFFFFFFFu);
    // Without the component there is no value that matches, neither the one just set nor 0. The
    // loop below shows that the ignored set wrote to no other part of the vertex.
    EXPECT_FALSE(stream.same_color(0, 0xFFFFFFFFu));
    EXPECT_FALSE(stream.same_color(0, 0u));
    for (int32_t i = 0; i < stream.data_size(); ++i) EXPECT_EQ(stream.data()[i], 0) << i;
}

TEST(X4MeshStream, EmptyStreamWritesItsCountAlone) {
    X4MeshStream_X4MS_LM stream;
    EXPECT_EQ(stream.data(), nullptr);
    EXPECT_EQ(stream.data_size(), 0);
    MemoryStream bytes;
    // write puts out the count and the vertices without the magic and format of a record, so an
    // empty stream is four zero bytes.
    EXPECT_EQ(stream.write(bytes), 4);
    EXPECT_EQ(bytes_of(bytes), std::string(4, '\0'));

    // Starts with two vertices to show that reading a count of 0 drops them and frees the storage.
    X4MeshStream_X4MS_LM other(2);
    bytes.set_position(0);
    EXPECT_EQ(other.read(bytes), 4);
    EXPECT_EQ(other.vertex_count(), 0);
    EXPECT_EQ(other.data(), nullptr);
}

TEST(X4MeshStream, CreateRefusesUnknownFormats) {
    EXPECT_FALSE(create_mesh_stream(1, -1));
    EXPECT_FALSE(create_mesh_stream(1, 49));
    // 48 is the highest format number. A count of 0 is valid and gives an empty stream, not a null
    // pointer.
    std::unique_ptr<X4MeshStream> stream = create_mesh_stream(0, 48);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->vertex_count(), 0);
}

TEST(X4MeshStream, DamagedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    // Exactly two vertices of format 0, 20 bytes each, so a claimed third needs 60 bytes where 40
    // are left.
    const std::string two_vertices(2 * 20, '\x01');
    // The count near 2^32 shows why the size needs 64 bits: 4294967280 * 20 is 85899345600, which
    // cut to a signed 32-bit number would be -320 and seem to fit. The cut header is given an
    // explicit length because it contains zero bytes, which would otherwise end the string early.
    // A null message means that only the refusal is checked, not the text logged.
    const Case cases[] = {
        {"wrong magic", record(0x89EFA013u, 0, 2, two_vertices),
         "Mesh stream record has a wrong magic [0x89EFA013]"},
        {"format 49", record(0x89EFA012u, 49, 2, two_vertices),
         "Mesh stream record has an unknown vertex format [49]"},
        {"huge format", record(0x89EFA012u, 0xFFFFFFFFu, 2, two_vertices),
         "Mesh stream record has an unknown vertex format [4294967295]"},
        {"count beyond the data", record(0x89EFA012u, 0, 3, two_vertices),
         "Counted array of 3 elements (60 bytes) does not fit in the 40 bytes left in the stream"},
        {"count near 2^32", record(0x89EFA012u, 0, 0xFFFFFFF0u, two_vertices),
         "Counted array of 4294967280 elements (85899345600 bytes) does not fit in the 40 bytes left in the "
         "stream"},
        {"cut header", std::string("\x12\xA0\xEF\x89\x00\x00", 6), nullptr},
        {"no count", record(0x89EFA012u, 0, 0, "").substr(0, 8), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // Holds a stream beforehand, so the check that it is empty shows the failed read let go of
        // it.
        std::unique_ptr<X4MeshStream> out = create_mesh_stream(1, 0);
        EXPECT_LT(read_mesh_stream(stream, out), 0);
        EXPECT_FALSE(out);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST(X4MeshStream, ReadRecordRefusesAnotherFormatAndKeepsTheVertices) {
    X4MeshStream_X4MS_DC source(2);
    source.set_color(1, 0x01020304u);
    MemoryStream bytes;
    source.write_record(bytes);

    X4MeshStream_X4MS_D other(5);
    other.set_uv0(4, {1, 2});
    bytes.set_position(0);
    LogCapture log;
    // The format is compared before any vertex is read, so a refusal costs the stream nothing: all
    // five vertices and their values stay.
    EXPECT_EQ(other.read_record(bytes), -1);
    EXPECT_TRUE(log.contains("Mesh stream record of vertex format [DC] read into a stream of [D]"));
    EXPECT_EQ(other.vertex_count(), 5);
    EXPECT_TRUE(other.same_uv0(4, {1, 2}));

    // With the right format the record replaces what was there. Seven vertices become two, and the
    // read takes 12 + 2 * 24 = 60 bytes.
    X4MeshStream_X4MS_DC same(7);
    bytes.set_position(0);
    EXPECT_EQ(same.read_record(bytes), 12 + 2 * 24);
    EXPECT_EQ(same.vertex_count(), 2);
    EXPECT_TRUE(same.same_color(1, 0x01020304u));
}

TEST(X4MeshStream, FailedReadLeavesTheStreamEmpty) {
    const std::string bytes = record(0x89EFA012u, 2, 1, std::string(24, '\x05'));
    MemoryStream cut;
    // One byte short of the 36 the record needs. The header is whole and its format matches, so
    // the read fails on the vertices. Unlike a refused format, that costs the stream its three old
    // vertices.
    cut.wrap(bytes.data(), static_cast<int32_t>(bytes.size()) - 1);
    X4MeshStream_X4MS_DC target(3);
    LogCapture log;
    EXPECT_LT(target.read_record(cut), 0);
    EXPECT_EQ(target.vertex_count(), 0);
    EXPECT_EQ(target.data(), nullptr);
}

TEST(X4MeshStream, CopyVerticesTakesTheLeadingBytesOfEachSourceVertex) {
    X4MeshStream_X4MS_W_LM_BUMP source(2);
    // Vertex 1 is used because the two formats differ in stride, so its values arrive only if each
    // side steps by its own. The copied components lie at the front of both vertices in the same
    // order.
    source.set_position(1, {1, 2, 3});
    source.set_normal(1, {4, 5, 6});
    source.set_uv0(1, {7, 8});
    source.set_uv1(1, {9, 10});
    source.set_binormal(1, {11, 12, 13});
    X4MeshStream_X4MS_LM_N copy(2);
    copy.copy_vertices(source);
    EXPECT_TRUE(copy.same_position(1, {1, 2, 3}));
    EXPECT_TRUE(copy.same_normal(1, {4, 5, 6}));
    EXPECT_TRUE(copy.same_uv0(1, {7, 8}));
    EXPECT_TRUE(copy.same_uv1(1, {9, 10}));

    LogCapture log;
    // Three vertices can't be filled from two. The copy is refused as a whole, so even vertex 1,
    // which has a source, stays zero.
    X4MeshStream_X4MS_LM_N longer(3);
    longer.copy_vertices(source);
    EXPECT_TRUE(log.contains("Can't copy 3 vertices of [LM+Normal] from 2 vertices of [LM+Bump+Weights]"));
    EXPECT_TRUE(longer.same_position(1, {0, 0, 0}));
}

class X4MeshStreamGpu : public GpuDeviceTest {};

TEST_F(X4MeshStreamGpu, AllocationFailuresAreLoggedAndLeaveTheStreamOffTheGpu) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    X4MeshStream_X4MS_D stream(2);

    // Three failures in a row are lined up, so the allocation would still fail if it tried the
    // creation again.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kVertexBuffer, 3,
                                          platform::kErrOutOfVideoMemory);
    {
        LogCapture log;
        EXPECT_FALSE(stream.allocate_gpu(*device, 0));
        // Only the last error is compared, as lower layers may log their own before it.
        EXPECT_EQ(log.texts_with(kSeveritySystemError).back(), "D3DSTREAM: Can't allocate mesh");
        EXPECT_FALSE(stream.on_gpu);
    }
    // Here the buffer is created but can't be locked to receive the vertices. The stream must give
    // the new buffer back, or it would hold one without valid contents.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kLock, 1, platform::kErrInvalidCall);
    {
        LogCapture log;
        EXPECT_FALSE(stream.allocate_gpu(*device, 0));
        EXPECT_EQ(log.texts_with(kSeveritySystemError).back(), "D3DSTREAM: Can't update mesh data to GPU");
        EXPECT_FALSE(stream.on_gpu);
        EXPECT_FALSE(stream.vertex_buffer.held());
    }
    // The same stream is used again: an earlier failure must not stand in the way of a later
    // allocation. Releasing works once, reports false when there is nothing left to release, and
    // keeps the vertices in memory.
    EXPECT_TRUE(stream.allocate_gpu(*device, 0));
    EXPECT_TRUE(stream.on_gpu);
    EXPECT_TRUE(stream.deallocate_gpu());
    EXPECT_FALSE(stream.on_gpu);
    EXPECT_FALSE(stream.deallocate_gpu());
    EXPECT_EQ(stream.vertex_count(), 2);
}

TEST_F(X4MeshStreamGpu, UploadRefusesVerticesThatNoLongerMatchTheBuffer) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    X4MeshStream_X4MS_DC stream(2);
    ASSERT_TRUE(stream.allocate_gpu(*device, 0));
    // Grows the vertices in memory while the buffer still has room for two. Writing three would
    // run past its end, so the upload has to compare counts first.
    stream.add_vertex();
    LogCapture log;
    EXPECT_FALSE(stream.upload(0));
    EXPECT_TRUE(log.contains("Can't upload 3 [DC] vertices into a buffer of 2 [DC] vertices"));
}

TEST_F(X4MeshStreamGpu, DestroyingALockedStreamReleasesItsBuffer) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    const uint32_t before = device->live_resources();
    {
        X4MeshStream_X4MS_LM stream(4);
        ASSERT_TRUE(stream.allocate_gpu(*device, kGpuBufferDynamic));
        // The buffer is left locked on purpose, and the destructor has to release it in that
        // state. The count of live resources shows whether it did.
        ASSERT_NE(stream.vertex_buffer.lock(0), nullptr);
        EXPECT_EQ(device->live_resources(), before + 1);
    }
    EXPECT_EQ(device->live_resources(), before);
}
