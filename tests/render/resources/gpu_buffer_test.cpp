/*
 * Exercises GpuBuffer against a test device whose calls are recorded, covering allocation,
 * locking, filling and release of vertex and index buffers. A test queues failures in the graphics
 * environment, calls the buffer, then compares the recorded creations, the captured log and the
 * buffer's own fields with a table. Queued failures and recorded calls outlive a single step, so a
 * test queues just as many failures as it means to use up and clears the recorder before the
 * creation it counts.
 */
#include "core/render/resources/gpu_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/gpu_device_test.h"
#include "support/log_capture.h"

using namespace platform;

namespace {

class GpuBufferTest : public GpuDeviceTest {
protected:
    // The pools of the buffer creations recorded so far, in order.
    std::vector<uint32_t> created_pools(const std::string& name) {
        std::vector<uint32_t> pools;
        for (const GfxCall& call : recorder().calls()) {
            if (call.name != name) continue;
            // Arguments: length, usage, fvf or format, pool, result object.
            size_t comma = 0;
            // Moves past one comma per pass, so three passes end at the start of the fourth
            // argument. For "200,0,0,1,x" the positions are 4, 6 and 8, and the text at 8 is the
            // pool. A missing comma would give npos + 1, which wraps to 0 and restarts at the
            // front, so a record needs at least four arguments.
            for (int i = 0; i < 3; ++i) comma = call.args.find(',', comma) + 1;
            // stoul stops at the first character that is not a digit, so the arguments after the
            // pool need not be cut off. It throws if there is no number at that place.
            pools.push_back(static_cast<uint32_t>(std::stoul(call.args.substr(comma))));
        }
        return pools;
    }
};

}  // namespace

TEST_F(GpuBufferTest, VertexBufferFallsBackThroughThePools) {
    // The pools tried number one more than the failures, until the third failure leaves no pool to
    // move to: 0, 1, 2 and 3 failures give 1, 2, 3 and 3 creations.
    struct Case {
        uint32_t failures;
        std::vector<uint32_t> pools;
        std::vector<std::string> logged;
        bool allocated;
    };
    const Case cases[] = {
        {0, {kPoolDefault}, {}, true},
        {1, {kPoolDefault, kPoolManaged}, {"Failed allocate vertex stream. move to MANAGED POOL"}, true},
        {2,
         {kPoolDefault, kPoolManaged, kPoolSystemMem},
         {"Failed allocate vertex stream. move to MANAGED POOL",
          "Failed allocate vertex stream. move to SYSMEM POOL"},
         true},
        {3,
         {kPoolDefault, kPoolManaged, kPoolSystemMem},
         {"Failed allocate vertex stream. move to MANAGED POOL",
          "Failed allocate vertex stream. move to SYSMEM POOL"},
         false},
    };
    GfxRef<GfxDevice> device = make_device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        // The recorder is shared by all passes, so without this the pools of the previous case
        // would be counted again.
        recorder().clear();
        gfx_environment().fail_next(GfxFailKind::kVertexBuffer, c.failures, kErrOutOfVideoMemory);
        LogCapture log;
        GpuBuffer buffer;
        EXPECT_EQ(buffer.allocate_vertex_buffer(10, *device, 20, 0, 0), c.allocated);
        EXPECT_EQ(created_pools("create_vertex_buffer"), c.pools);
        std::vector<std::string> errors = log.texts_with(kSeveritySystemError);
        if (!c.allocated) {
            // Stops the test here when nothing was logged, because back() and pop_back() on an
            // empty vector are undefined.
            ASSERT_FALSE(errors.empty());
            // 10 vertices of 20 bytes make the 200 in the message. rfind with position 0 is a
            // prefix test, which leaves the reason after the colon open.
            EXPECT_EQ(errors.back().rfind("Can't allocate vertex stream [200 bytes]: ", 0), 0u)
                << errors.back();
            // The final message is checked above by its prefix, so it is taken off and the rest
            // can be compared exactly with the fallback messages.
            errors.pop_back();
            EXPECT_FALSE(buffer.held());
            // After a complete failure bytes goes back to 0, while count and stride keep the
            // values that were asked for. A non-zero count is therefore no sign that a buffer
            // exists.
            EXPECT_EQ(buffer.bytes, 0);
            EXPECT_EQ(buffer.count, 10);
            EXPECT_EQ(buffer.stride, 20);
        } else {
            EXPECT_EQ(buffer.pool, static_cast<int32_t>(c.pools.back()));
            EXPECT_EQ(buffer.vertex_buffer()->pool(), c.pools.back());
            EXPECT_EQ(buffer.bytes, 200);
        }
        EXPECT_EQ(errors, c.logged);
    }
}

TEST_F(GpuBufferTest, SystemMemoryFirstFallsBackToManagedThenSystemMemory) {
    // With software vertex processing the first choice is system memory. Two failures then lead
    // through managed memory and back to system memory, where the third creation succeeds.
    GfxRef<GfxDevice> device = make_device(windowed_parameters(64, 32), kCreateSoftwareVertexProcessing);
    gfx_environment().fail_next(GfxFailKind::kVertexBuffer, 2, kErrOutOfVideoMemory);
    recorder().clear();
    GpuBuffer buffer;
    EXPECT_TRUE(buffer.allocate_vertex_buffer(4, *device, 20, 0, 0));
    EXPECT_EQ(created_pools("create_vertex_buffer"),
              (std::vector<uint32_t>{kPoolSystemMem, kPoolManaged, kPoolSystemMem}));
}

TEST_F(GpuBufferTest, IndexBufferFallsBackThroughThePools) {
    GfxRef<GfxDevice> device = make_device();
    // Three failures match the three pools, so the first allocation uses them all up and the
    // second one below succeeds at its first creation.
    gfx_environment().fail_next(GfxFailKind::kIndexBuffer, 3, kErrOutOfVideoMemory);
    recorder().clear();
    LogCapture log;
    GpuBuffer indices;
    // allocate_index_buffer takes no usage argument, so the usage is set on the buffer beforehand.
    // It must survive the failed attempt, since the later successful one is expected to create
    // with it.
    indices.usage = kUsageWriteOnly;
    EXPECT_FALSE(indices.allocate_index_buffer(6, *device));
    EXPECT_EQ(created_pools("create_index_buffer"),
              (std::vector<uint32_t>{kPoolDefault, kPoolManaged, kPoolSystemMem}));
    const std::vector<std::string> errors = log.texts_with(kSeveritySystemError);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Failed allocate index stream. move to MANAGED POOL");
    EXPECT_EQ(errors[1], "Failed allocate index stream. move to SYSMEM POOL");
    // Six indices of two bytes each give 12 bytes.
    EXPECT_EQ(errors[2].rfind("Can't allocate index stream [12 bytes]: ", 0), 0u) << errors[2];
    EXPECT_EQ(indices.bytes, 0);
    // Unlike the vertex path, a failed index allocation leaves the count at 0.
    EXPECT_EQ(indices.count, 0);

    EXPECT_TRUE(indices.allocate_index_buffer(6, *device));
    EXPECT_EQ(indices.index_buffer()->pool(), kPoolDefault);
    EXPECT_EQ(indices.index_buffer()->usage(), kUsageWriteOnly);
    EXPECT_EQ(indices.index_buffer()->format(), kFormatIndex16);
    EXPECT_EQ(indices.bytes, 12);
}

TEST_F(GpuBufferTest, PoolAndUsageFollowTheVertexProcessing) {
    struct Case {
        const char* what;
        bool fixed_function;
        uint32_t create_flags;
        uint8_t flags;
        uint32_t pool;
        uint32_t usage;
    };
    // Mixed and pure devices follow the hardware rows, where the dynamic flag changes the usage
    // but not the pool. With software processing the pool is system memory and the usage is 0x228
    // whether the flag is given or not.
    const Case cases[] = {
        {"hardware, static", false, kCreateHardwareVertexProcessing, 0, kPoolDefault, 0x48},
        {"hardware, dynamic", false, kCreateHardwareVertexProcessing, kGpuBufferDynamic, kPoolDefault, 0x208},
        {"mixed, static", false, kCreateMixedVertexProcessing, 0, kPoolDefault, 0x48},
        {"pure, dynamic", false, kCreateHardwareVertexProcessing | kCreatePureDevice, kGpuBufferDynamic,
         kPoolDefault, 0x208},
        {"software, static", false, kCreateSoftwareVertexProcessing, 0, kPoolSystemMem, 0x228},
        {"software, dynamic", false, kCreateSoftwareVertexProcessing, kGpuBufferDynamic, kPoolSystemMem,
         0x228},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GfxRef<GfxDevice> device = make_device(windowed_parameters(64, 32), c.create_flags);
        ASSERT_TRUE(device);
        GpuBuffer buffer;
        ASSERT_TRUE(buffer.allocate_vertex_buffer(3, *device, 24, 2, c.flags));
        EXPECT_EQ(buffer.vertex_buffer()->pool(), c.pool);
        EXPECT_EQ(buffer.vertex_buffer()->usage(), c.usage);
        EXPECT_EQ(buffer.usage, c.usage);
        EXPECT_EQ(buffer.format, 2);
    }
}

TEST_F(GpuBufferTest, VertexCountIsLimitedTo65535) {
    GfxRef<GfxDevice> device = make_device();
    LogCapture log;
    GpuBuffer buffer;
    // 65536 is the first count refused. The check comes before the device is asked, so no creation
    // is recorded and count stays 0.
    EXPECT_FALSE(buffer.allocate_vertex_buffer(65536, *device, 4, 0, 0));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Vertex stream has OUT of vertex buffer limit [65535] (fixed pipeline support)"});
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(count("create_vertex_buffer"), 0u);
    EXPECT_TRUE(buffer.allocate_vertex_buffer(65535, *device, 4, 0, 0));
}

TEST_F(GpuBufferTest, AllocatingAgainReplacesTheBuffer) {
    GfxRef<GfxDevice> device = make_device();
    // Taken as a baseline, so the checks below do not depend on what the device itself keeps
    // alive.
    const uint32_t before = device->live_resources();
    GpuBuffer buffer;
    ASSERT_TRUE(buffer.allocate_vertex_buffer(3, *device, 20, 0, 0));
    // The lock is still held when the buffer is allocated again, so the new allocation has to
    // clear the locked flag too.
    buffer.lock(0);
    LogCapture log;
    ASSERT_TRUE(buffer.allocate_vertex_buffer(5, *device, 20, 0, 0));
    EXPECT_TRUE(log.contains("Vertex stream already allocated. Re-allocate"));
    EXPECT_EQ(device->live_resources(), before + 1);
    EXPECT_FALSE(buffer.locked);
    EXPECT_EQ(buffer.bytes, 100);

    EXPECT_TRUE(buffer.release());
    EXPECT_EQ(device->live_resources(), before);
    // With nothing held any more, release answers false instead of giving the resource back twice.
    EXPECT_FALSE(buffer.release());
}

TEST_F(GpuBufferTest, LockFlagsFollowTheUsage) {
    struct Case {
        const char* what;
        uint32_t create_flags;
        uint8_t flags;
        uint32_t asked;
        uint32_t locked_with;
    };
    // A request with flags is passed on unchanged. A request of 0 becomes no-overwrite for a
    // dynamic buffer and for one made under software processing, and stays 0 for a static hardware
    // buffer.
    const Case cases[] = {
        {"dynamic, discard", kCreateHardwareVertexProcessing, kGpuBufferDynamic, kLockDiscard, kLockDiscard},
        {"dynamic, none", kCreateHardwareVertexProcessing, kGpuBufferDynamic, 0, kLockNoOverwrite},
        {"dynamic, no-overwrite", kCreateHardwareVertexProcessing, kGpuBufferDynamic, kLockNoOverwrite,
         kLockNoOverwrite},
        {"static, none", kCreateHardwareVertexProcessing, 0, 0, 0},
        {"static, discard", kCreateHardwareVertexProcessing, 0, kLockDiscard, kLockDiscard},
        {"software, none", kCreateSoftwareVertexProcessing, 0, 0, kLockNoOverwrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GfxRef<GfxDevice> device = make_device(windowed_parameters(64, 32), c.create_flags);
        GpuBuffer buffer;
        ASSERT_TRUE(buffer.allocate_vertex_buffer(2, *device, 20, 0, c.flags));
        EXPECT_NE(buffer.lock(c.asked), nullptr);
        EXPECT_TRUE(buffer.locked);
        EXPECT_EQ(buffer.vertex_buffer()->last_lock_flags(), c.locked_with);
        // A second lock while the first is held answers null and does not nest, so the single
        // unlock below is enough.
        EXPECT_EQ(buffer.lock(c.asked), nullptr);
        buffer.unlock();
        EXPECT_FALSE(buffer.locked);
        EXPECT_FALSE(buffer.vertex_buffer()->locked());
    }
}

// The device learns which bytes changed from the lock: a ranged lock marks
// only its range, the whole-buffer lock all of it.
TEST_F(GpuBufferTest, RangedLockMarksOnlyTheRangeWritten) {
    GfxRef<GfxDevice> device = make_device(windowed_parameters(64, 32), kCreateHardwareVertexProcessing);
    GpuBuffer buffer;
    ASSERT_TRUE(buffer.allocate_vertex_buffer(10, *device, 20, 0, kGpuBufferDynamic));
    VertexBuffer& vertices = *buffer.vertex_buffer();
    uint32_t begin = 0;
    uint32_t end = 0;
    // Takes whatever range is already marked and ignores it, so that the next take reports the
    // ranged lock alone.
    vertices.take_dirty_range(begin, end);

    // Offset 60 and size 40 cover vertices 3 and 4 of 20 bytes each. The returned pointer is
    // already moved to the offset, so the caller writes from its start.
    auto* data = static_cast<uint8_t*>(buffer.lock_range(kLockNoOverwrite, 60, 40));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data, vertices.bytes().data() + 60);
    EXPECT_EQ(vertices.last_lock_flags(), kLockNoOverwrite);
    // The refused lock starts at 0. Had it been marked as well, the dirty range below would begin
    // at 0 and not at 60.
    EXPECT_EQ(buffer.lock_range(kLockNoOverwrite, 0, 20), nullptr);
    std::memset(data, 9, 40);
    buffer.unlock();
    ASSERT_TRUE(vertices.take_dirty_range(begin, end));
    EXPECT_EQ(begin, 60u);
    // The end is exclusive: 60 + 40 = 100.
    EXPECT_EQ(end, 100u);
    EXPECT_EQ(vertices.bytes()[60], 9);
    EXPECT_EQ(vertices.bytes()[59], 0);

    ASSERT_NE(buffer.lock(kLockDiscard), nullptr);
    buffer.unlock();
    ASSERT_TRUE(vertices.take_dirty_range(begin, end));
    EXPECT_EQ(begin, 0u);
    EXPECT_EQ(end, 200u);
}

TEST_F(GpuBufferTest, RangedLockRefusesRangesOutsideTheBuffer) {
    GfxRef<GfxDevice> device = make_device();
    GpuBuffer buffer;
    EXPECT_EQ(buffer.lock_range(0, 0, 20), nullptr);
    ASSERT_TRUE(buffer.allocate_vertex_buffer(10, *device, 20, 0, kGpuBufferDynamic));
    LogCapture log;
    // The buffer has 200 bytes. These are an empty range, one ending at 201, one starting past the
    // end, and one whose sum wraps: 20 + 0xFFFFFFF0 is 4 in 32 bits, which would look valid if the
    // two were simply added.
    const uint32_t ranges[][2] = {{0, 0}, {180, 21}, {201, 1}, {20, 0xFFFFFFF0u}};
    for (const auto& range : ranges) {
        EXPECT_EQ(buffer.lock_range(0, range[0], range[1]), nullptr) << range[0] << "+" << range[1];
        EXPECT_FALSE(buffer.locked);
    }
    // 180 + 20 ends exactly at 200 and is accepted, which also shows that the refusals left no
    // lock behind.
    EXPECT_NE(buffer.lock_range(0, 180, 20), nullptr);
}

TEST_F(GpuBufferTest, FailedLockLeavesTheBufferUnlocked) {
    GfxRef<GfxDevice> device = make_device();
    GpuBuffer buffer;
    EXPECT_EQ(buffer.lock(0), nullptr);
    ASSERT_TRUE(buffer.allocate_vertex_buffer(2, *device, 20, 0, 0));
    gfx_environment().fail_next(GfxFailKind::kLock, 1, kErrInvalidCall);
    // upload is given no size, so the source has to hold the full 2 * 20 = 40 bytes.
    const std::vector<uint8_t> source(40, 7);
    EXPECT_FALSE(buffer.upload(source.data(), 0));
    EXPECT_FALSE(buffer.locked);
    // The queued failure was used up by the first upload. This one succeeds because that failure
    // did not leave the buffer marked as locked.
    EXPECT_TRUE(buffer.upload(source.data(), 0));
    EXPECT_EQ(buffer.vertex_buffer()->bytes(), source);
    EXPECT_FALSE(buffer.vertex_buffer()->locked());
}

TEST_F(GpuBufferTest, IndicesAreStoredAsSixteenBits) {
    GfxRef<GfxDevice> device = make_device();
    GpuBuffer indices;
    ASSERT_TRUE(indices.allocate_index_buffer(3, *device));
    const uint32_t values[] = {0, 65535, 12};
    ASSERT_TRUE(indices.fill_indices(values));
    // Two bytes per index, low byte first: 65535 is the largest value that fits, and 12 becomes
    // 12, 0.
    const std::vector<uint8_t> expected = {0, 0, 0xFF, 0xFF, 12, 0};
    EXPECT_EQ(indices.index_buffer()->bytes(), expected);
    EXPECT_FALSE(indices.locked);
}

TEST_F(GpuBufferTest, IndexValuesAbove65535AreRefusedNotTruncated) {
    GfxRef<GfxDevice> device = make_device();
    GpuBuffer indices;
    ASSERT_TRUE(indices.allocate_index_buffer(3, *device));
    const uint32_t first[] = {1, 2, 3};
    ASSERT_TRUE(indices.fill_indices(first));
    LogCapture log;
    // Cut to 16 bits, 70000 would become 4464 and point at the wrong vertex. It stands in the
    // middle so that a fill which stopped on reaching it would already have written the 4.
    const uint32_t values[] = {4, 70000, 5};
    EXPECT_FALSE(indices.fill_indices(values));
    EXPECT_TRUE(log.contains("Index stream value [70000] at [1] is beyond 16-bit indices"));
    const std::vector<uint8_t> unchanged = {1, 0, 2, 0, 3, 0};
    EXPECT_EQ(indices.index_buffer()->bytes(), unchanged);
}
