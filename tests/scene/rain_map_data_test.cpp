/*
 * Tests rain map records at three levels: the header and data byte streams, the index buffers made
 * from the header's sample count, and the database entries that load and allocate the records. The
 * stream tests write a record or grid with the support writers, read it back, and compare the
 * result byte for byte or damage it first and expect a refusal. The later tests go through the
 * entries, where the header comes before the data and only maps with users are loaded. The failure
 * tests compare the log's exact lines, so they clear it just before the step under test.
 */
#include "core/scene/rain_map_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/resources/x4_mesh_stream_formats.h"
#include "support/log_capture.h"
#include "support/rain_writer.h"
#include "support/resource_instance_double.h"

namespace {

using Texts = std::vector<std::string>;

// The bytes to read, from the start.
void fill(MemoryStream& stream, const std::string& bytes) {
    // Writing leaves the position at the end, so without the rewind below a reader would start
    // past the last byte.
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

// ---- the stream forms ----

TEST(RainStreams, HeaderReadsBackToTheSameBytes) {
    // R, the samples per unit, is 3 here. The fields changed next make sure the round trip carries
    // set values as well as whatever rain_header fills in.
    RainHeader header = rain_header(3);
    header.intensity = 1.5f;
    header.ripple_pass_int = 7;
    header.user_max = {10.0f, 20.0f, 30.0f};
    std::strcpy(header.ripple_texture, "p_ring");
    const std::string bytes = rain_header_bytes("harbour", header);
    // A two-byte name length, the 7 characters of "harbour" without a terminator, then a fixed
    // record of 372 bytes.
    ASSERT_EQ(bytes.size(), 2u + 7u + 372u);

    RainMapData map("entry");
    MemoryStream stream;
    fill(stream, bytes);
    // On success the reader returns the number of bytes it took, and the stored name replaces the
    // "entry" the record was made with.
    ASSERT_EQ(read_rain_header(map, stream), static_cast<int32_t>(bytes.size()));
    EXPECT_STREQ(map.name.c_str(), "harbour");
    EXPECT_EQ(map.header.samples_per_unit, 3);
    EXPECT_EQ(map.header.user_max.z, 30.0f);
    EXPECT_STREQ(map.header.drops_texture, "p_liquid_splat");
    // Writing the record again checks all the stored fields at once, including those not compared
    // one by one above.
    EXPECT_EQ(rain_header_bytes(map.name.c_str(), map.header), bytes);
}

// A refused header returns -1, logs exactly one line and keeps the record's old name and sample
// count. A reader that assigned the name before checking the rest would fail here, and its
// messages would no longer say [entry].
TEST(RainStreams, ABadHeaderIsRefusedAndLeavesTheRecord) {
    LogCapture log;
    const std::string good = rain_header_bytes("hall", rain_header(4));
    std::string long_name = rain_header_bytes("hall", rain_header(4));
    // Overwrites the first byte of the two-byte name length, where 128 is one above the longest
    // name allowed.
    long_name[0] = static_cast<char>(128);
    std::string zero_in_name = good;
    // Skips the two length bytes and hits the third letter of "hall". The length still says 4, so
    // the zero lies inside the name.
    zero_in_name[2 + 2] = '\0';
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    };
    // The faults sit right at the limits: one byte too few, three bytes that hold the length and a
    // single letter, and R at 0 and 13, just outside 1..12.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 1), "Rain map [entry]: the header is cut short"},
        {"name beyond the data", good.substr(0, 3),
         "Rain map [entry]: the header's name is cut short or longer than 127"},
        {"name above 127", long_name, "Rain map [entry]: the header's name is cut short or longer than 127"},
        {"zero in the name", zero_in_name, "Rain map [entry]: the header's name holds a zero character"},
        {"R of 0", rain_header_bytes("hall", rain_header(0)),
         "Rain map [entry]: 0 samples per unit is outside 1..12"},
        {"R of 13", rain_header_bytes("hall", rain_header(13)),
         "Rain map [entry]: 13 samples per unit is outside 1..12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.logger().clear();
        RainMapData map("entry");
        MemoryStream stream;
        fill(stream, c.bytes);
        EXPECT_EQ(read_rain_header(map, stream), -1);
        EXPECT_EQ(log.texts(), Texts{c.line});
        EXPECT_STREQ(map.name.c_str(), "entry");
        EXPECT_EQ(map.header.samples_per_unit, 0);
    }
}

TEST(RainStreams, DataReadsBackToTheSameBytes) {
    // R = 2 over 3 x 2 cells, which gives the six cells expected below.
    RainGrid grid = flat_rain_grid(2, 3, 2, 1.5f, {-10.0f, 4.0f, 20.0f});
    // This and the next two lines make irregular but valid data that the reader has to accept: a
    // cell that isn't full, a sub-cell without a block (0), and a sample that hit nothing.
    // Sub-cell 99 is the cell's last one; clearing the first instead is among the refused cases of
    // the next test.
    grid.sample_count[4] = 7;
    grid.subcell_blocks[4 * RainGrid::kSubcells + 99] = 0;
    grid.heights[5] = RainGrid::kMissHeight;
    const std::string bytes = rain_data_bytes(grid);
    ASSERT_FALSE(bytes.empty());

    RainMapData map("hall");
    // Has to equal the grid's own R, because the reader refuses data whose samples per unit differ
    // from the header's.
    map.header.samples_per_unit = 2;
    MemoryStream stream;
    fill(stream, bytes);
    ASSERT_EQ(read_rain_data(map, stream), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(map.flags & RainMapData::kDataLoaded);
    EXPECT_EQ(map.grid.cell_count(), 6);
    EXPECT_EQ(map.grid.origin.z, 20.0f);
    // Heights are stored in 1/32 units: 1.5 x 32 = 48.
    EXPECT_EQ(map.grid.heights[0], 48);
    EXPECT_EQ(rain_data_bytes(map.grid), bytes);
}

// Each fault is a grid the writer stores as it is, which the reader refuses.
TEST(RainStreams, DataThatDoesNotMatchItsCellsIsRefusedBeforeUse) {
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void(RainGrid&)> damage;
        std::string fault;
        // Bytes taken off the end of the written stream. Only "heights cut short" sets it; the
        // other cases damage the grid itself.
        size_t cut = 0;
    };
    // At R = 2 a cell holds at most 2 x 2 x 100 = 400 samples, so 401 is one too many, and with
    // 200 blocks in all the last valid index is 199. The overflow case multiplies 2^30 by 2^30,
    // which is 0 in 32 bits, so a plain 32-bit product would pass for an empty grid.
    const Case cases[] = {
        {"R not the header's", [](RainGrid& g) { g.samples_per_unit = 3; },
         "its samples per unit differ from its header's"},
        {"negative cells", [](RainGrid& g) { g.cells_x = -2; }, "its cell counts don't fit the data"},
        {"cells beyond the data", [](RainGrid& g) { g.cells_z = 0x10000; },
         "its cell counts don't fit the data"},
        {"cells that overflow", [](RainGrid& g) { g.cells_x = g.cells_z = 0x40000000; },
         "its cell counts don't fit the data"},
        {"first blocks short", [](RainGrid& g) { g.first_block.resize_exact(1); },
         "an array is cut short or doesn't match the cells"},
        {"sub-cells short", [](RainGrid& g) { g.subcell_blocks.resize_exact(150); },
         "an array is cut short or doesn't match the cells"},
        {"heights cut short", [](RainGrid&) {}, "an array is cut short or doesn't match the cells", 1},
        {"too many samples", [](RainGrid& g) { g.sample_count[1] = 401; },
         "a cell's sample count is out of range"},
        {"negative samples", [](RainGrid& g) { g.sample_count[0] = -1; },
         "a cell's sample count is out of range"},
        {"first block beyond the heights", [](RainGrid& g) { g.first_block[1] = 200; },
         "a cell's first block lies outside the heights"},
        {"first block below -1", [](RainGrid& g) { g.first_block[0] = -2; },
         "a cell's first block lies outside the heights"},
        {"samples without blocks",
         [](RainGrid& g) {
             // Both the first block and all of the cell's sub-cells are cleared while its sample
             // count stays. With sub-cells left set, the fault reported would be the one about a
             // sub-cell's block.
             g.first_block[1] = -1;
             std::memset(g.subcell_blocks.data() + RainGrid::kSubcells, 0, RainGrid::kSubcells);
         },
         "a cell has samples but no blocks"},
        {"sub-cell block beyond the heights", [](RainGrid& g) { g.first_block[1] = 150; },
         "a sub-cell's block lies outside its cell's blocks"},
        {"sub-cell block beyond its cell's", [](RainGrid& g) { g.subcell_blocks[0] = 0; },
         "a sub-cell's block lies outside its cell's blocks"},
        {"sub-cell block above 100", [](RainGrid& g) { g.subcell_blocks[10] = 101; },
         "a sub-cell's block lies outside its cell's blocks"},
        {"sub-cell block without a first block",
         [](RainGrid& g) {
             // The reverse of the case above: the sub-cells still name blocks but the cell has
             // none. The count goes to 0 so that the missing blocks don't clash with it first.
             g.first_block[1] = -1;
             g.sample_count[1] = 0;
         },
         "a sub-cell's block lies outside its cell's blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cells at R = 2: 200 blocks of four heights.
        RainGrid grid = flat_rain_grid(2, 2, 1, 3.0f);
        c.damage(grid);
        std::string bytes = rain_data_bytes(grid);
        bytes.resize(bytes.size() - c.cut);
        log.logger().clear();

        RainMapData map("hall");
        map.header.samples_per_unit = 2;
        // Two slots are put in beforehand so the test can see that a refusal drops them.
        map.cells.resize(2);
        MemoryStream stream;
        fill(stream, bytes);
        EXPECT_EQ(read_rain_data(map, stream), -1);
        EXPECT_EQ(log.texts(), Texts{"Rain map [hall] data: " + c.fault});
        EXPECT_FALSE(map.flags & RainMapData::kDataLoaded);
        // Unlike a refused header, refused data doesn't leave the record as it was: the grid and
        // the slots are emptied, so no half-read array can be used.
        EXPECT_EQ(map.grid.cell_count(), 0);
        EXPECT_EQ(map.grid.heights.count(), 0);
        EXPECT_TRUE(map.cells.empty());
    }
}

// ---- the record's GPU data ----

class RainMapGpuTest : public RainContentTest {
protected:
    void SetUp() override {
        RainContentTest::SetUp();
        // The index buffers are sized from the header's R alone, so these tests can allocate
        // without loading a grid.
        map.header.samples_per_unit = 4;
    }

    RainMapData map{"hall"};
};

TEST_F(RainMapGpuTest, TheIndexBufferHoldsSixIndicesForEveryQuad) {
    make_device();
    ASSERT_TRUE(map.allocate_gpu());
    EXPECT_TRUE(map.flags & RainMapData::kGpuAllocated);
    ASSERT_NE(map.index_buffer.index_buffer(), nullptr);
    EXPECT_FALSE(map.index_buffer.locked);
    // R x R x 100 quads of six indices: 9600 indices of two bytes.
    EXPECT_EQ(map.index_buffer.count, 9600);
    const std::vector<uint8_t>& bytes = map.index_buffer.index_buffer()->bytes();
    ASSERT_EQ(bytes.size(), 2u * 9600u);
    // Puts a 16-bit index together from its two bytes, low byte first.
    auto index = [&](size_t i) { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    // The first two quads show the step from one to the next, and the last shows that the buffer
    // is filled to its end.
    for (size_t quad : {size_t{0}, size_t{1}, size_t{1599}}) {
        const int v = static_cast<int>(quad * 4);
        // Two triangles sharing the diagonal v to v + 2 and wound the same way. For quad 1599, v
        // is 6396 and the highest index 6399.
        const std::vector<int> expected = {v, v + 1, v + 2, v + 3, v, v + 2};
        std::vector<int> stored;
        for (size_t k = 0; k < 6; ++k) stored.push_back(index(quad * 6 + k));
        EXPECT_EQ(stored, expected) << "quad " << quad;
    }
    map.release_gpu();
}

// Each ripple ring: eight sides between an outer octagon (v .. v+7) and an
// inner one (v+8 .. v+15), two triangles a side, wound alike.
TEST_F(RainMapGpuTest, TheRingIndexBufferJoinsEachRingsOctagonsSideBySide) {
    make_device();
    ASSERT_TRUE(map.allocate_gpu());
    ASSERT_NE(map.ring_index_buffer.index_buffer(), nullptr);
    EXPECT_FALSE(map.ring_index_buffer.locked);
    // R x R x 100 = 1600 rings of 48 indices.
    EXPECT_EQ(map.ring_index_buffer.count, 1600 * 48);
    const std::vector<uint8_t>& bytes = map.ring_index_buffer.index_buffer()->bytes();
    ASSERT_EQ(bytes.size(), 2u * 1600u * 48u);
    auto index = [&](size_t i) { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    for (size_t ring : {size_t{0}, size_t{1}, size_t{1599}}) {
        const int v = static_cast<int>(ring * 16);
        std::vector<int> expected;
        for (int k = 0; k < 8; ++k) {
            // The eighth side wraps round: k = 7 joins corner 7 back to corner 0, so its first
            // triangle is v + 7, v, v + 8.
            const int next = (k + 1) % 8;
            expected.insert(expected.end(), {v + k, v + next, v + 8 + next, v + k, v + 8 + next, v + 8 + k});
        }
        std::vector<int> stored;
        for (size_t k = 0; k < 48; ++k) stored.push_back(index(ring * 48 + k));
        EXPECT_EQ(stored, expected) << "ring " << ring;
    }
    map.release_gpu();
}

TEST_F(RainMapGpuTest, TheLargestRIsStillIndexedWithSixteenBits) {
    make_device();
    // R = 12 gives 14400 quads and 57600 vertices, which still fit in the 65536 that 16-bit
    // indices can address.
    map.header.samples_per_unit = RainMapData::kMaxSamplesPerUnit;
    ASSERT_TRUE(map.allocate_gpu());
    const std::vector<uint8_t>& bytes = map.index_buffer.index_buffer()->bytes();
    ASSERT_EQ(bytes.size(), 2u * 12u * 12u * 600u);
    // The last quad's v + 3 is the highest vertex of R x R x 400.
    const size_t last = bytes.size() - 12 + 6;
    EXPECT_EQ(bytes[last] | (bytes[last + 1] << 8), 12 * 12 * 400 - 1);
    // The rings stop where 16-bit indices end: their highest index is the last vertex 16-bit indices reach.
    const std::vector<uint8_t>& rings = map.ring_index_buffer.index_buffer()->bytes();
    // At 16 vertices a ring, 65536 / 16 = 4096 rings can be indexed, far fewer than the 14400
    // samples a full cell has at this R.
    ASSERT_EQ(rings.size(), 2u * 4096u * 48u);
    int highest = 0;
    for (size_t i = 0; i < rings.size(); i += 2) highest = std::max(highest, rings[i] | (rings[i + 1] << 8));
    EXPECT_EQ(highest, 65535);
    map.release_gpu();
}

// Allocation and release have to alternate. Either one out of turn is logged and refused, but a
// missing device fails silently.
TEST_F(RainMapGpuTest, AllocationAndReleaseAreRefusedOutOfTurn) {
    // Without a device nothing is made, and nothing is said.
    EXPECT_FALSE(map.allocate_gpu());
    EXPECT_TRUE(log.texts().empty());
    EXPECT_FALSE(map.flags & RainMapData::kGpuAllocated);

    map.release_gpu();
    EXPECT_EQ(log.texts(), Texts{"Can't deallocate rain map [hall]: Allocate first"});

    make_device();
    ASSERT_TRUE(map.allocate_gpu());
    log.logger().clear();
    EXPECT_FALSE(map.allocate_gpu());
    EXPECT_EQ(log.texts(), Texts{"Can't twice allocate rain map [hall] buffer."});
    map.release_gpu();
}

TEST_F(RainMapGpuTest, ReleasesAndFreeingReachTheCellsMeshes) {
    make_device();
    map.grid = flat_rain_grid(4, 1, 1, 0.0f);
    map.flags |= RainMapData::kDataLoaded;
    // Only the first cell gets meshes, so the release also has to cope with a cell that has none.
    map.cells.resize(2);
    map.cells[0].mesh = std::make_unique<X4MeshStream_X4MS_D>(4);
    ASSERT_TRUE(map.cells[0].mesh->allocate_gpu(*gfx_device(), 0));
    map.cells[0].ripple_mesh = std::make_unique<X4MeshStream_X4MS_D>(16);
    ASSERT_TRUE(map.cells[0].ripple_mesh->allocate_gpu(*gfx_device(), 0));
    ASSERT_TRUE(map.allocate_gpu());

    // Releasing takes the shared buffers and the cells' meshes off the GPU but keeps the mesh
    // objects and the grid, so the map can be allocated again without reading its data.
    map.release_gpu();
    EXPECT_FALSE(map.cells[0].mesh->on_gpu);
    EXPECT_FALSE(map.cells[0].ripple_mesh->on_gpu);
    EXPECT_FALSE(map.index_buffer.held());
    EXPECT_FALSE(map.ring_index_buffer.held());
    EXPECT_EQ(map.grid.cell_count(), 1);

    ASSERT_TRUE(map.allocate_gpu());
    // Called while the map is still allocated: freeing the data also has to let go of the GPU
    // buffers, and it clears all the flags.
    map.free_data();
    EXPECT_EQ(map.flags, 0u);
    EXPECT_FALSE(map.index_buffer.held());
    EXPECT_TRUE(map.cells.empty());
    EXPECT_EQ(map.grid.heights.count(), 0);
    EXPECT_EQ(map.grid.first_block.count(), 0);
}

// ---- the entry and the database ----

class RainMapEntryTest : public RainContentTest {
protected:
    X4RainMapData* entry(const char* scene) { return maps.find_or_create(scene); }
    // The scene needs an entry already, as the result of find() is used unchecked. The record
    // itself is null until a header has been loaded.
    RainMapData* map(const char* scene) { return maps.find(scene)->map(); }

    RainMapDataManager maps;
    // Declared after maps so that it is destroyed first, while the database it points to still
    // exists.
    ScopedInstance<RainMapDataManager> installed_maps{&maps};
};

TEST_F(RainMapEntryTest, DataBeforeTheHeaderIsRefusedAndChangesNothing) {
    const RainGrid grid = flat_rain_grid(4, 1, 1, 2.0f);
    add_rain("hall", rain_header(4), &grid);
    ASSERT_TRUE(build());
    X4RainMapData* hall = entry("hall");
    const uint32_t flags = hall->entry.flags;

    EXPECT_FALSE(hall->load_data());
    EXPECT_EQ(log.texts(), Texts{"Can't load rain data [hall] data resource: First load header"});
    EXPECT_EQ(hall->entry.flags, flags);
    // The refusal comes before any record is made, so the entry still has none.
    EXPECT_EQ(hall->map(), nullptr);
}

TEST_F(RainMapEntryTest, AMapInUseIsLoadedAndAllocatedByTheDatabase) {
    const RainGrid grid = flat_rain_grid(4, 2, 1, 2.0f);
    add_rain("hall", rain_header(4), &grid);
    add_rain("attic", rain_header(4), &grid);
    ASSERT_TRUE(build());
    make_device();
    TestInstance user("hall");
    // The push is what makes allocate_all() load this map; the attic gets an entry but no user,
    // and is passed over.
    ASSERT_TRUE(entry("hall")->push(user));
    entry("attic");

    ASSERT_TRUE(maps.allocate_all());
    EXPECT_TRUE(maps.ready());
    const X4ResourceEntry& hall = maps.find("hall")->entry;
    EXPECT_EQ(hall.flags, kResourceHeaderLoaded | kResourceDataLoaded | kResourceAllocated);
    EXPECT_EQ(map("hall")->flags, RainMapData::kDataLoaded | RainMapData::kGpuAllocated);
    EXPECT_EQ(map("hall")->grid.cell_count(), 2);
    EXPECT_EQ(map("hall")->index_buffer.count, 9600);
    // Nobody draws the attic's rain.
    EXPECT_EQ(maps.find("attic")->map(), nullptr);

    // The user is popped first, since release() reports users still listed on an entry.
    ASSERT_TRUE(maps.find("hall")->pop(user));
    maps.release();
}

TEST_F(RainMapEntryTest, ReleasingAllThenAllocatingAllReadsTheDataAgain) {
    const RainGrid grid = flat_rain_grid(4, 1, 1, 2.0f);
    add_rain("hall", rain_header(4), &grid);
    ASSERT_TRUE(build());
    make_device();
    TestInstance user("hall");
    ASSERT_TRUE(entry("hall")->push(user));
    ASSERT_TRUE(maps.allocate_all());
    RainMapData* hall = map("hall");
    // A value the file doesn't hold. If it were still there after the second allocate_all(), the
    // data would not have been read again.
    hall->grid.heights[0] = 999;
    log.logger().clear();

    maps.release_all();
    EXPECT_FALSE(maps.ready());
    // Only the header stays loaded, and the record object is kept too: the pointer taken above
    // remains valid and is compared again below.
    EXPECT_EQ(maps.find("hall")->entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded));
    EXPECT_FALSE(hall->flags & RainMapData::kGpuAllocated);
    EXPECT_FALSE(hall->index_buffer.held());

    ASSERT_TRUE(maps.allocate_all());
    EXPECT_EQ(map("hall"), hall);
    // Height 2.0 as stored in the file: 2 x 32 = 64, in place of the 999.
    EXPECT_EQ(hall->grid.heights[0], 64);
    EXPECT_TRUE(hall->index_buffer.held());
    EXPECT_TRUE(log.texts().empty());

    ASSERT_TRUE(maps.find("hall")->pop(user));
    maps.release();
}

TEST_F(RainMapEntryTest, AMapThatCannotBeHadFailsTheDatabaseAndStaysFailed) {
    RainGrid bad_grid = flat_rain_grid(4, 1, 1, 2.0f);
    // One above the 4 x 4 x 100 = 1600 samples a cell can hold at R = 4.
    bad_grid.sample_count[0] = 1601;
    add_rain("bad_data", rain_header(4), &bad_grid);
    add_rain("bad_header", rain_header(13));
    add_rain("no_data", rain_header(4));
    ASSERT_TRUE(build());
    make_device();
    struct Case {
        const char* scene;
        Texts lines;
    };
    // Each failure is logged from the inside out, from the cause to the database's own line. A
    // scene without any resource gets that last line alone.
    const Case cases[] = {
        {"bad_data",
         {"Rain map [bad_data] data: a cell's sample count is out of range",
          "Fail read rain data [bad_data] data", "Can't allocate rain data resource [bad_data]"}},
        {"bad_header",
         {"Rain map [bad_header]: 13 samples per unit is outside 1..12",
          "Fail read rain data [bad_header] header", "Can't allocate rain data resource [bad_header]"}},
        {"no_data",
         {"\t\tFailed load resource [no_data.raindata] with mask []: NOT FOUND",
          "Can't load rain data resource [no_data] data: resource not found",
          "Can't allocate rain data resource [no_data]"}},
        {"missing", {"Can't allocate rain data resource [missing]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // A database of its own for each case, so that allocate_all() meets this one entry and the
        // log holds nothing from the others.
        RainMapDataManager own;
        X4RainMapData* item = own.find_or_create(c.scene);
        // Listed directly: a missing map's entry refuses pushes.
        TestInstance user(c.scene);
        item->references.list.append(&user);
        log.logger().clear();

        EXPECT_FALSE(own.allocate_all());
        EXPECT_EQ(log.texts(), c.lines);
        EXPECT_TRUE(item->entry.has(kResourceUnavailable));
        EXPECT_FALSE(item->entry.has(kResourceAllocated));

        // A failed entry is refused at once from then on.
        log.logger().clear();
        // The unavailable mark makes all three calls return false without trying or logging again,
        // so a broken map isn't reported on each attempt.
        EXPECT_FALSE(item->load_header());
        EXPECT_FALSE(item->load_data());
        EXPECT_FALSE(item->allocate());
        EXPECT_TRUE(log.texts().empty());
        // Takes back the direct listing, so release() finds no user left behind.
        item->references.list.free();
        own.release();
    }
}

TEST_F(RainMapEntryTest, ReleaseDestroysEveryEntryAndNamesUsersLeftBehind) {
    const RainGrid grid = flat_rain_grid(4, 1, 1, 2.0f);
    add_rain("hall", rain_header(4), &grid);
    ASSERT_TRUE(build());
    make_device();
    TestInstance user("hall_rain");

    // Both rounds use the same database, so the second also shows that an entry can be made again
    // after release() has destroyed them all.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "reported");
        debug_flags() = quiet ? static_cast<uint32_t>(kDebugQuietLostReferences) : 0u;
        ASSERT_TRUE(entry("hall")->push(user));
        ASSERT_TRUE(maps.allocate_all());
        log.logger().clear();

        maps.release();
        EXPECT_EQ(maps.count(), 0);
        if (quiet) {
            EXPECT_TRUE(log.texts().empty());
        } else {
            // The extra parentheses keep the macro from splitting its argument at the comma inside
            // the braces.
            EXPECT_EQ(log.texts(), (Texts{"Resource rain data [hall] has lost references to rain(s):",
                                          " [0]->hall_rain"}));
        }
        // The user was never popped, so its mark is cleared by hand; the next round pushes the
        // same instance again.
        user.set_pushed(false);
    }
}

TEST_F(RainMapEntryTest, CompilingWritesADefaultMapButSavesNothing) {
    // The output name is the source's with .xls replaced by .rain. The save is refused, and so
    // compile() returns false.
    EXPECT_FALSE(maps.compile("rain\\harbour.xls"));
    EXPECT_EQ(log.texts(), (Texts{"Stream save not possible in release exe",
                                  "Fail to save imported rain data to file [rain\\harbour.rain]"}));
}

}  // namespace
