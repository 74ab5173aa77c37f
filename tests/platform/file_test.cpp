/*
 * Checks the platform file layer on real files in the temporary folder that TempFolderTest
 * provides. File handles are taken through writing, seeking and reading, then the free functions
 * that query, create, list and delete paths are tried with both good and refused input. Tests
 * build their paths with engine_path and make their own files first, so they do not depend on each
 * other's order.
 */
#include "platform/system/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "platform/system/error.h"
#include "support/temp_folder.h"

class PlatformFile : public TempFolderTest {};

TEST_F(PlatformFile, WritesReadsAndSeeks) {
    std::string path = engine_path("f.bin");
    {
        // The writer leaves scope before the same path is opened for reading, so the two handles
        // never overlap.
        platform::File out = platform::File::create_write(path);
        ASSERT_TRUE(out.is_open());
        EXPECT_EQ(out.write("hello world", 11), 11);
        EXPECT_EQ(out.tell(), 11);
        EXPECT_EQ(out.size(), 11);
    }
    platform::File in = platform::File::open_read(path);
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(in.seek(6), 6);
    char buffer[16] = {};
    // Six of the eleven bytes were skipped, so a request for 16 gives 5; the zeroed buffer
    // supplies the terminator for the string comparison.
    EXPECT_EQ(in.read(buffer, 16), 5);
    EXPECT_STREQ(buffer, "world");
    // At the end of the file a read answers 0 rather than an error value.
    EXPECT_EQ(in.read(buffer, 1), 0);
}

TEST_F(PlatformFile, CreateTruncatesAnExistingFile) {
    write_file("t.txt", "long old content");
    platform::File out = platform::File::create_write(engine_path("t.txt"));
    out.write("new", 3);
    out.close();
    EXPECT_EQ(read_file("t.txt"), "new");
}

TEST_F(PlatformFile, OpeningAFolderOrMissingFileFails) {
    // Writing dir/x makes dir exist as a folder, so the first refusal is not simply that of a
    // missing path.
    write_file("dir/x", "");
    EXPECT_FALSE(platform::File::open_read(engine_path("dir")).is_open());
    EXPECT_FALSE(platform::File::open_read(engine_path("missing")).is_open());
    EXPECT_NE(platform::last_error(), 0);
}

TEST_F(PlatformFile, FolderOperations) {
    write_file("f", "x");
    EXPECT_TRUE(platform::file_exists(engine_path("f")));
    EXPECT_FALSE(platform::file_exists(engine_path()));
    EXPECT_TRUE(platform::directory_exists(engine_path()));
    EXPECT_FALSE(platform::directory_exists(engine_path("f")));

    EXPECT_TRUE(platform::create_directory(engine_path("sub")));
    EXPECT_FALSE(platform::create_directory(engine_path("sub")));
    // Missing parents are not created on the way.
    EXPECT_FALSE(platform::create_directory(engine_path("no\\such\\parent")));

    std::vector<std::string> names = platform::list_directory(engine_path());
    std::sort(names.begin(), names.end());
    // The test made f and sub; data and run come with the fixture's folder.
    EXPECT_EQ(names, (std::vector<std::string>{"data", "f", "run", "sub"}));

    EXPECT_TRUE(platform::delete_file(engine_path("f")));
    EXPECT_FALSE(platform::file_exists(engine_path("f")));
}

TEST_F(PlatformFile, WriteTimeCountsFrom1601) {
    write_file("f", "x");
    platform::FileTime time;
    ASSERT_TRUE(platform::file_write_time(engine_path("f"), time));
    uint64_t ticks = (static_cast<uint64_t>(time.high) << 32) | time.low;
    // Ticks are 100 nanoseconds long, and 11644473600 seconds lie between 1601 and 1970.
    int64_t seconds_since_1970 = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
    EXPECT_LE(std::abs(seconds_since_1970 - static_cast<int64_t>(std::time(nullptr))), 60);
    EXPECT_FALSE(platform::file_write_time(engine_path("missing"), time));
}
