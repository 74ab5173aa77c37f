/*
 * Checks how a container of named items is loaded from a package file, read from a stream,
 * searched, written back and refused when damaged. The fixture points two path slots at a
 * temporary folder and a package name; a test writes that file and then calls load(). The layout
 * is a 32-bit item count, then for each item a 16-bit name length, the name, a 32-bit size and the
 * bytes. Failures are judged by the return value and the captured log lines.
 */
#include "core/foundation/data_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "support/byte_writer.h"
#include "support/container_file.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// The shader package's slot: the executable's folder and the package name.
constexpr int32_t kPackageIndex = GamePaths::kShaderPackageFile - GamePaths::kFirstDerived;

// A null stream becomes a visible text, so a missing item fails a comparison instead of crashing
// and differs from an item without bytes. The explicit size keeps zero bytes inside the data.
std::string stream_text(MemoryStream* stream) {
    if (!stream) return "<none>";
    return std::string(reinterpret_cast<const char*>(stream->buffer()), static_cast<size_t>(stream->size()));
}

class DataContainerTest : public TempFolderTest {
protected:
    // container_ was constructed before these slots are filled, so the closing check also shows
    // that its path follows the slots as they stand now.
    void SetUp() override {
        TempFolderTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        paths_.set(GamePaths::kShaderPackageName, "shaders.pak");
        path_ = engine_path("shaders.pak");
        ASSERT_STREQ(container_.path(), path_.c_str());
    }
    void TearDown() override {
        // The flags outlive the test object, so a flag set by one test would otherwise still be on
        // in the next.
        debug_flags() = saved_flags_;
        TempFolderTest::TearDown();
    }

    GamePaths paths_;
    // Declared after paths_, and so destroyed first, while the object it points to still exists.
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    uint32_t saved_flags_ = debug_flags();
    std::string path_;
    DataContainer container_{kPackageIndex, "render shaders"};
    LogCapture log_;
};

TEST_F(DataContainerTest, EmptyContainerFindsNothing) {
    write_file("shaders.pak", container_file({}));
    ASSERT_TRUE(container_.load());
    EXPECT_EQ(container_.item_count(), 0);
    EXPECT_EQ(container_.find_item("vs_2_0ps_main"), nullptr);
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(DataContainerTest, ItemsAreFoundByTheirExactName) {
    write_file("shaders.pak",
               container_file({{"Alpha", "1"}, {"alpha", "2"}, {"beta", "333"}, {"empty", ""}}));
    ASSERT_TRUE(container_.load());
    ASSERT_EQ(container_.item_count(), 4);
    EXPECT_EQ(stream_text(container_.find_item("Alpha")), "1");
    EXPECT_EQ(stream_text(container_.find_item("alpha")), "2");
    EXPECT_EQ(stream_text(container_.find_item("beta")), "333");
    EXPECT_EQ(stream_text(container_.find_item("empty")), "");
    // Lookup respects case and needs the whole name: neither another casing nor the prefix "alph"
    // matches.
    for (const char* missing : {"ALPHA", "alph", "gamma", ""}) {
        EXPECT_EQ(container_.find_item(missing), nullptr) << missing;
    }
    EXPECT_EQ(container_.find_item(nullptr), nullptr);
}

TEST_F(DataContainerTest, LongestNameRoundTrips) {
    // 127 characters are still accepted, while the damaged file test has 128 refused. The data
    // begins with a zero byte, so code that stopped at a terminator would see it as empty.
    std::string name(127, 'n');
    std::string file = container_file({{"a", "x"}, {name, std::string("\0\1\2", 3)}});
    write_file("shaders.pak", file);
    ASSERT_TRUE(container_.load());
    EXPECT_EQ(stream_text(container_.find_item(name.c_str())), std::string("\0\1\2", 3));

    MemoryStream stream;
    EXPECT_EQ(container_.write(stream), static_cast<int32_t>(file.size()));
    EXPECT_EQ(stream_text(&stream), file);
}

// A loaded file is not copied: its items are its own bytes, where the file
// holds them, and they stay readable when the file goes. Items read from a
// stream are copies, which outlive the stream's bytes.
TEST_F(DataContainerTest, LoadedItemsAreTheFilesBytesInPlace) {
    const std::string file = container_file({{"alpha", "first"}, {"beta", "second item"}});
    write_file("shaders.pak", file);
    ASSERT_TRUE(container_.load());
    MemoryStream* alpha = container_.find_item("alpha");
    MemoryStream* beta = container_.find_item("beta");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(alpha->owns_buffer());
    EXPECT_FALSE(beta->owns_buffer());
    // Between them: alpha's 5 bytes, beta's name length, name and size.
    EXPECT_EQ(beta->buffer() - alpha->buffer(), 5 + 2 + 4 + 4);
    std::filesystem::remove(os_path("shaders.pak"));
    EXPECT_EQ(stream_text(alpha), "first");
    EXPECT_EQ(stream_text(beta), "second item");

    // The stream wraps a separate copy that the test can zero after the read; items still pointing
    // into it would then lose their text.
    std::string bytes = file;
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(container_.read(stream), static_cast<int32_t>(file.size()));
    bytes.assign(bytes.size(), '\0');
    EXPECT_TRUE(container_.find_item("alpha")->owns_buffer());
    EXPECT_EQ(stream_text(container_.find_item("beta")), "second item");
}

TEST_F(DataContainerTest, ReadCountsEveryByteItTakes) {
    // By the layout, the sizes are 4 bytes for the bare count, 4 + 2 + 0 + 4 + 7 = 17 for the
    // nameless item, and 4 + 12 + 10 + 433 = 459 for the last file.
    const std::string files[] = {
        container_file({}),
        container_file({{"", "no name"}}),
        container_file({{"alpha", "1"}, {"beta", ""}, {std::string(127, 'n'), std::string(300, 'x')}}),
    };
    for (const std::string& file : files) {
        MemoryStream stream;
        stream.wrap(file.data(), static_cast<int32_t>(file.size()));
        EXPECT_EQ(container_.read(stream), static_cast<int32_t>(file.size())) << container_.item_count();
    }
}

TEST_F(DataContainerTest, MissingFileLogsTheNameAndFullPath) {
    EXPECT_FALSE(container_.load());
    EXPECT_EQ(log_.texts_with(kSeveritySystemError),
              Texts{"Container render shaders: Can't open source file [" + path_ + "]"});
}

TEST_F(DataContainerTest, EmptyFileCannotBeRead) {
    write_file("shaders.pak", "");
    EXPECT_FALSE(container_.load());
    EXPECT_EQ(log_.texts_with(kSeveritySystemError),
              Texts{"Container render shaders: Can't read data from file [" + path_ + "]"});
}

TEST_F(DataContainerTest, DamagedFileIsRefusedBeforeAllocating) {
    const std::string unreadable = "Container render shaders: Can't read data from memory file";
    struct Case {
        const char* what;
        std::string file;
        Texts log;
    };
    // A line naming the misfit comes before the general one; a cut through a fixed-size field
    // gives only the general one. Two name cases share a message: 128 is over the limit although
    // its bytes are present, while 100 is allowed but only 8 bytes follow. In the file cut at 18,
    // the second item starts at 12 and its size at 15, so three of the four size bytes are left.
    const Case cases[] = {
        {"name too long for its field",
         ByteWriter().u32(1).u16(128).bytes(std::string(128, 'n')).u32(0).str(),
         {"Container render shaders: Item 0 has a name of 128 characters", unreadable}},
        {"name past the end",
         ByteWriter().u32(1).u16(100).bytes("abcdefgh").str(),
         {"Container render shaders: Item 0 has a name of 100 characters", unreadable}},
        {"size past the end",
         ByteWriter().u32(1).u16(3).bytes("abc").u32(1000).bytes("data").str(),
         {"Container render shaders: Item [abc] of 1000 bytes runs past the end of the data", unreadable}},
        {"count past the end",
         ByteWriter().u32(1000000).u16(0).u32(0).u16(0).str(),
         {"Container render shaders: 1000000 items can't fit in the 8 bytes that follow", unreadable}},
        {"second item cut short", container_file({{"a", "1"}, {"b", "2"}}).substr(0, 18), {unreadable}},
        {"count cut short", std::string("\1\0", 2), {unreadable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        write_file("shaders.pak", c.file);
        EXPECT_FALSE(container_.load());
        EXPECT_EQ(log.texts(), c.log);
        // Nothing read before the damage is kept, not even the whole first item of the file cut in
        // its second.
        EXPECT_EQ(container_.item_count(), 0);
    }
}

// A count is bounded by the smallest item in the file, 6 bytes, while an
// item takes far more in memory: items are made as they are read.
TEST_F(DataContainerTest, ItemsClaimedByADamagedFileCostLittleBeforeItIsRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // The count, 8388608 / 6 = 1398101, is the largest that fits the bytes, so reading gets as far
    // as item 0 and its length of 0xFFFF. The limit of 48 MiB comes to about 36 bytes per claimed
    // item.
    const std::string file = ByteWriter().u32(kFiller / 6).bytes(std::string(kFiller, '\xFF')).str();
    MemoryStream stream;
    stream.wrap(file.data(), static_cast<int32_t>(file.size()));
    EXPECT_TRUE(refused_within_address_space(
        int64_t{48} << 20, [this, &stream]() { return container_.read(stream) >= 0; },
        {"Container render shaders: Item 0 has a name of 65535 characters"}));
}

TEST_F(DataContainerTest, DeveloperFlagLogsTheLoad) {
    write_file("shaders.pak", container_file({{"a", "1"}}));
    debug_flags() |= kDebugResourceLog;
    ASSERT_TRUE(container_.load());
    EXPECT_EQ(log_.texts_with(kSeverityInformation),
              Texts{"Loaded container render shaders from file [" + path_ + "]"});
}

TEST_F(DataContainerTest, SaveIsRefusedAndTheFileKeepsItsBytes) {
    std::string file = container_file({{"a", "1"}, {"b", "22"}});
    write_file("shaders.pak", file);
    ASSERT_TRUE(container_.load());
    container_.set_flags(DataContainer::kChanged);

    EXPECT_FALSE(container_.save());
    EXPECT_EQ(log_.texts(), (Texts{"Stream save not possible in release exe",
                                   "Container render shaders: Can't write data to file [" + path_ + "]"}));
    EXPECT_EQ(log_.texts_with(kSeverityError), Texts{"Stream save not possible in release exe"});
    EXPECT_EQ(read_file("shaders.pak"), file);
    // The refused save must leave the flag set, so the container still counts as changed.
    EXPECT_EQ(container_.flags(), DataContainer::kChanged);
}

}  // namespace
