/*
 * Tests file mappings and the views taken from them, using files written to a temporary folder. A
 * mapping is opened on a file first, then views are mapped by offset and length, read-only or
 * writable. The tests pin down which offsets and lengths are accepted, that read-only views share
 * one region of the process's memory, how long that region lives, and that writes stay private to
 * their view.
 */
#include "platform/system/memory_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/process_memory.h"
#include "support/temp_folder.h"

class PlatformMemoryMap : public TempFolderTest {};

TEST_F(PlatformMemoryMap, GranularityIsAPowerOfTwo) {
    int64_t granularity = platform::allocation_granularity();
    // Zero would also pass the bit test below, so it is ruled out first. A power of two has a
    // single bit set, and one less has just the bits under it: 4096 & 4095 is 0.
    ASSERT_GT(granularity, 0);
    EXPECT_EQ(granularity & (granularity - 1), 0);
}

TEST_F(PlatformMemoryMap, ViewsStartAtGranularityOffsets) {
    int64_t granularity = platform::allocation_granularity();
    std::string bytes(static_cast<size_t>(granularity * 2 + 100), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file("m.bin", bytes);

    platform::FileMapping mapping;
    ASSERT_TRUE(mapping.open(engine_path("m.bin")));
    EXPECT_EQ(mapping.file_size(), static_cast<int64_t>(bytes.size()));

    platform::MappedView view;
    // The view ends exactly at the end of the file: with a granularity of 4096 the file has 8292
    // bytes and the view covers 4096 up to 8292. Index granularity + 99 is therefore the file's
    // last byte.
    ASSERT_TRUE(view.map(mapping, granularity, granularity + 100, false));
    EXPECT_EQ(view.length(), granularity + 100);
    EXPECT_EQ(view.data()[0], static_cast<uint8_t>(bytes[granularity]));
    EXPECT_EQ(view.data()[granularity + 99], static_cast<uint8_t>(bytes.back()));
}

TEST_F(PlatformMemoryMap, ReadOnlyViewsAreWindowsIntoTheOneMappingOfTheFile) {
    int64_t granularity = platform::allocation_granularity();
    std::string bytes(static_cast<size_t>(granularity * 3), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file("m.bin", bytes);
    const std::string file = os_path("m.bin");

    auto mapping = std::make_unique<platform::FileMapping>();
    ASSERT_TRUE(mapping->open(engine_path("m.bin")));
    EXPECT_EQ(mapped_regions_of(file), 1);
    platform::MappedView first;
    platform::MappedView second;
    ASSERT_TRUE(first.map(*mapping, 0, 100, false));
    ASSERT_TRUE(second.map(*mapping, granularity * 2, granularity, false));
    // Still one region: the views are pointers into it, so their distance equals the difference of
    // their offsets.
    EXPECT_EQ(mapped_regions_of(file), 1);
    EXPECT_EQ(second.data() - first.data(), granularity * 2);

    // A view outlives its mapping with its bytes readable; the last one lets the file go.
    mapping.reset();
    EXPECT_EQ(second.data()[granularity - 1], static_cast<uint8_t>(bytes.back()));
    first.unmap();
    // The mapping and the first view are gone, but the second still keeps the region alive.
    EXPECT_EQ(mapped_regions_of(file), 1);
    second.unmap();
    EXPECT_EQ(mapped_regions_of(file), 0);
}

TEST_F(PlatformMemoryMap, WritableViewIsAPrivateCopy) {
    write_file("m.bin", std::string(100, 'x'));
    platform::FileMapping mapping;
    ASSERT_TRUE(mapping.open(engine_path("m.bin")));
    platform::MappedView view;
    ASSERT_TRUE(view.map(mapping, 0, 100, true));
    // data() returns const bytes even for a writable view, hence the cast. The write must reach
    // neither the file nor a view mapped afterwards.
    const_cast<uint8_t*>(view.data())[0] = 'y';
    platform::MappedView other;
    ASSERT_TRUE(other.map(mapping, 0, 100, false));
    EXPECT_EQ(other.data()[0], 'x');
    EXPECT_EQ(read_file("m.bin"), std::string(100, 'x'));
}

TEST_F(PlatformMemoryMap, EmptyFileOpensWithoutAView) {
    write_file("empty.bin", std::string());
    platform::FileMapping mapping;
    ASSERT_TRUE(mapping.open(engine_path("empty.bin")));
    // mmap refuses a length of zero, so an empty file counts as open with nothing to map, and even
    // one byte is past its end.
    EXPECT_EQ(mapping.file_size(), 0);
    platform::MappedView view;
    EXPECT_FALSE(view.map(mapping, 0, 1, false));
    EXPECT_EQ(view.data(), nullptr);
}

TEST_F(PlatformMemoryMap, RefusesBadViews) {
    write_file("m.bin", std::string(100, 'x'));
    platform::FileMapping mapping;
    ASSERT_TRUE(mapping.open(engine_path("m.bin")));
    platform::MappedView view;
    // Bytes 1 to 10 lie inside the file, so only the offset can be the reason here. The third case
    // has an aligned offset and fails on range alone.
    EXPECT_FALSE(view.map(mapping, 1, 10, false));                                   // unaligned
    EXPECT_FALSE(view.map(mapping, 0, 101, false));                                  // past the end
    EXPECT_FALSE(view.map(mapping, platform::allocation_granularity(), 10, false));  // past the end
    EXPECT_EQ(view.data(), nullptr);
}

TEST_F(PlatformMemoryMap, OpeningAMissingFileOrFolderFails) {
    platform::FileMapping mapping;
    EXPECT_FALSE(mapping.open(engine_path("missing")));
    // The temporary folder itself. A plain read-only open() of a folder succeeds on Linux, so the
    // refusal has to come from a later step.
    EXPECT_FALSE(mapping.open(engine_path()));
    EXPECT_FALSE(mapping.is_open());
}
