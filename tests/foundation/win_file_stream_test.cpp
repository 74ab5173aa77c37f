/*
 * Checks the file stream against real files in a temporary folder: opening, positioned reads and
 * writes, reserving space and the results for paths that cannot be opened. A failed open gives an
 * empty pointer, so the tests assert the stream before using it. A stream that has written is
 * closed before the file is read back by other means.
 */
#include "core/foundation/win_file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/foundation/file_path.h"
#include "support/temp_folder.h"

class WinFileStreamTest : public TempFolderTest {};

TEST_F(WinFileStreamTest, WrittenBytesReadBack) {
    {
        std::unique_ptr<WinFileStream> out = WinFileStream::open_write(engine_path("f.bin").c_str());
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->write_mode());
        EXPECT_EQ(out->write("abcdef", 6), 6);
        // Unlike write, the result is not the number of bytes written: two bytes go to offset 1
        // and the call returns 6.
        EXPECT_EQ(out->write_at(1, "XY", 2), 6);
    }
    EXPECT_EQ(read_file("f.bin"), "aXYdef");

    std::unique_ptr<WinFileStream> in = WinFileStream::open_read(engine_path("f.bin").c_str());
    ASSERT_TRUE(in);
    EXPECT_FALSE(in->write_mode());
    EXPECT_EQ(in->size(), 6);
    // An origin of 2 counts back from the end, so this lands on position 4 of 6. The read of 8
    // then returns only the two bytes left.
    in->seek(2, 2);
    char buffer[8] = {};
    EXPECT_EQ(in->read(buffer, 8), 2);
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(in->read(buffer, 8), 0);  // the end of the file is a read of 0
    EXPECT_EQ(in->tell(), 6);
}

TEST_F(WinFileStreamTest, OpenWriteTruncates) {
    write_file("f.bin", "old contents");
    std::unique_ptr<WinFileStream> out = WinFileStream::open_write(engine_path("f.bin").c_str());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 0);
}

TEST_F(WinFileStreamTest, ReserveWritesZerosAndLeavesThePositionBehindThem) {
    std::unique_ptr<WinFileStream> out = WinFileStream::open_write(engine_path("f.bin").c_str());
    ASSERT_TRUE(out);
    out->write("abc", 3);
    // The zeros start at the beginning of the file and cover "abc", so the size is 10000 and not
    // 10003.
    EXPECT_TRUE(out->reserve(10000));
    EXPECT_EQ(out->tell(), 10000);
    EXPECT_EQ(out->size(), 10000);
    // Closes the file so that the check reads the finished contents.
    out.reset();
    EXPECT_EQ(read_file("f.bin"), std::string(10000, '\0'));
}

TEST_F(WinFileStreamTest, OpenReadFailsForMissingFilesAndFolders) {
    std::filesystem::create_directories(os_path("folder"));
    EXPECT_FALSE(WinFileStream::open_read(engine_path("missing.bin").c_str()));
    EXPECT_FALSE(WinFileStream::open_read(engine_path("folder").c_str()));
    EXPECT_FALSE(WinFileStream::open_read(""));
    // Opening for writing creates the file but not the folders above it.
    EXPECT_FALSE(WinFileStream::open_write(engine_path("no/such/folder/f.bin").c_str()));
}

TEST_F(WinFileStreamTest, IsExistingFileOnlyForFiles) {
    write_file("f.bin", "x");
    std::filesystem::create_directories(os_path("folder"));
    EXPECT_TRUE(is_existing_file(engine_path("f.bin").c_str()));
    EXPECT_FALSE(is_existing_file(engine_path("folder").c_str()));
    EXPECT_FALSE(is_existing_file(engine_path("missing").c_str()));
    EXPECT_FALSE(is_existing_file(nullptr));
}

TEST_F(WinFileStreamTest, OpenFileStreamForEntryJoinsThePath) {
    write_file("data/entry.txt", "entry");
    FilePath path(engine_path().c_str());
    path.append("data\\entry.txt");
    std::unique_ptr<WinFileStream> in = open_file_stream_for_entry(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 5);

    // The path now goes on below a file, where nothing can exist.
    path.append("missing");
    EXPECT_FALSE(open_file_stream_for_entry(path));
}
