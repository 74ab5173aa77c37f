/*
 * Exercises the resource database from files on disk to loaded bytes. PackageWriter writes a rules
 * file and package parts into a temporary content folder, FileResources::initialize reads the
 * parts' directories into sorted folders of entries, and the tests then use handles to look up
 * names, load bytes, open streams or map views. Tests of damage install a part hook that alters a
 * part's image as it is written. The log is compared text for text, so an unexpected message fails
 * a test as surely as a missing one. Content must be written and initialize run before a handle
 * can be found.
 */
#include "core/foundation/file_resources.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"
#include "support/log_capture.h"
#include "support/process_memory.h"

namespace {

using Texts = std::vector<std::string>;
using Storage = PackageWriter::Storage;

// An empty stream is answered first, so the result does not depend on what buffer() gives at size
// 0. Otherwise the bytes are taken by length, zero bytes included.
std::string text_of(MemoryStream& stream) {
    if (stream.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// Copies through memcpy because directory fields can lie at odd offsets, where reading through an
// int32_t pointer would be misaligned. The caller keeps at + 4 within the string.
int32_t get32(const std::string& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

// Overwrites four bytes in place, so the string keeps its length and the offsets behind the field
// stay right. The caller keeps at + 4 within the string.
void put32(std::string& bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
}

// The two-byte form serves the lengths that stand in front of directory texts.
void put16(std::string& bytes, size_t at, uint16_t value) {
    std::memcpy(&bytes[at], &value, sizeof(value));
}

// Where the directory's blocks of a part with stored (uncompressed) directory
// blocks lie: header content at header, data content at data.
struct DirectoryLayout {
    size_t header = 0;
    size_t header_end = 0;
    // Start of the data block's own 9-byte head. It equals header_end because the two blocks
    // adjoin.
    size_t data_block = 0;
    size_t data = 0;

    // A block is a 9-byte head, one type byte and two 32-bit sizes, followed by its content. The
    // size at offset + 1 is the length held in the file. With a directory offset of 100 and a size
    // of 50, the header content covers 109 to 158, the data block starts at 159 and its content at
    // 168.
    explicit DirectoryLayout(const PackageWriter::PartImage& image) {
        const size_t offset = static_cast<size_t>(image.directory_offset);
        header = offset + 9;
        header_end = header + static_cast<size_t>(get32(image.bytes, offset + 1));
        data_block = header_end;
        data = data_block + 9;
    }
};

// Holds a writer, a database and a log for the length of one test. The debug flags outlive the
// test, so they are saved, cleared and put back; a logging flag left set would add lines and upset
// the exact log comparisons.
class FileResourcesTest : public ContentFolderTest {
protected:
    void SetUp() override {
        ContentFolderTest::SetUp();
        saved_flags_ = debug_flags();
        debug_flags() = 0;
    }
    // GoogleTest calls this after a failed assertion in the test body too, so a test may change
    // the flags without restoring them itself.
    void TearDown() override {
        debug_flags() = saved_flags_;
        ContentFolderTest::TearDown();
    }

    // Writes the content and initialises the database from it.
    bool build() {
        // The writer's own error text is reported here. The false result then lets the caller's
        // ASSERT_TRUE end the test before it queries a database that was not filled.
        if (!writer.write(folder())) {
            ADD_FAILURE() << writer.error();
            return false;
        }
        return resources.initialize();
    }

    // Gives the marker "<failed>" instead of an empty string when loading fails, so a failure
    // cannot pass for an entry without bytes. The default empty mask searches all folders of the
    // extension.
    std::string load(const char* extension, const char* name, const char* mask = "") {
        MemoryStream out;
        if (!resources.load_by_name(mask, out, extension, name)) return "<failed>";
        return text_of(out);
    }

    // Gives 0 when nothing matches, which is not a valid handle.
    uint32_t find(const char* extension, const char* name, const char* mask = "") {
        return resources.database().find(extension, name, mask);
    }

    // The handle must name an entry, because the pointer is followed at once.
    const PackageEntry& entry_of(uint32_t handle) { return *resources.database().entry(handle); }
    // Packages are numbered from 0 in the order they were given to the writer, and so are the
    // parts within each.
    const PackagePart& part(int32_t package, int32_t number) {
        return resources.database().packages()[package][number];
    }

    LogCapture log;
    PackageWriter writer;
    FileResources resources;

private:
    uint32_t saved_flags_ = 0;
};

}  // namespace

TEST_F(FileResourcesTest, LaterPackageOfAPartAndLaterPartWin) {
    PackageWriter::Package& first = writer.package("[first_$_%#.bin]").mask("scripts.lua >> scripts");
    PackageWriter::Package& second = writer.package("[second_#.bin]").mask("scripts.lua >> scripts");
    // Parts are read in rounds: part 0 of each package in turn, then part 1. An entry read later
    // replaces one of the same name and folder, so "main" ends with the second package's bytes,
    // while "util" goes from first 000 to second 000 and then to first 001.
    writer.add(first, 0, ".lua@scripts", "main", "first 000");
    writer.add(second, 0, ".lua@scripts", "main", "second 000");
    writer.add(first, 0, ".lua@scripts", "util", "first 000 util");
    writer.add(second, 0, ".lua@scripts", "util", "second 000 util");
    writer.add(first, 1, ".lua@scripts", "util", "first 001 util");
    ASSERT_TRUE(build());

    EXPECT_TRUE(resources.initialized());
    // The pattern "first_$_%#.bin" became this name: "$" gave "en", "%" gave "pc" and "#" gave the
    // three-digit part number.
    EXPECT_TRUE(exists("first_en_pc000.bin"));
    EXPECT_EQ(load(".lua", "main", "scripts"), "second 000");
    EXPECT_EQ(load(".lua", "util", "scripts"), "first 001 util");
    // Five entries were written but two names remain, since a replacement does not add to the
    // count.
    EXPECT_EQ(resources.count(".lua", "scripts"), 2);
    EXPECT_EQ(resources.database().current_part(), 1);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileResourcesTest, PartNumbersEndAtTheFirstOneNoPackageHas) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua", "early", "000");
    // Part 2 is written but part 1 is not, which leaves a gap in the numbers.
    writer.add(pack, 2, ".lua", "late", "002");
    ASSERT_TRUE(writer.write(folder()));
    // A folder in the place of a part file is passed over.
    std::filesystem::create_directories(os_path("pack_001.bin"));
    // With this flag each loaded part reports itself, so the single log line expected below proves
    // that part 2 was not opened although its file exists.
    debug_flags() = kDebugResourceLog;
    ASSERT_TRUE(resources.initialize());

    EXPECT_EQ(load(".lua", "early"), "000");
    EXPECT_EQ(find(".lua", "late"), 0u);
    EXPECT_EQ(resources.database().current_part(), 0);
    EXPECT_EQ(log.texts(), Texts{"Load package [" + engine_path("pack_000.bin") + "]"});
}

TEST_F(FileResourcesTest, InitializeSetsThePackageSlotsAndRebuildsFromScratch) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua", "old", "old");
    ASSERT_TRUE(build());
    EXPECT_STREQ(paths().get(GamePaths::kPackageLanguage), "en");
    // The part slot keeps the last number tried. Part 000 was loaded, then 001 was looked for and
    // not found.
    EXPECT_STREQ(paths().get(GamePaths::kPackagePart), "001");
    EXPECT_STREQ(paths().get(GamePaths::kPackageFolderBase), paths().get(30));

    PackageWriter replaced;
    replaced.package("[pack_#.bin]").mask("x.lua >> x");
    replaced.add(0, 0, ".lua", "new", "new");
    ASSERT_TRUE(replaced.write(folder()));
    // The same object is initialised again over the new content. "old" has to disappear, which
    // shows that the entries are rebuilt and not merged with the earlier ones.
    ASSERT_TRUE(resources.initialize());
    EXPECT_EQ(find(".lua", "old"), 0u);
    EXPECT_EQ(load(".lua", "new"), "new");
}

TEST_F(FileResourcesTest, RuleWithoutMaskLineEndsTheScanOfEveryPart) {
    PackageWriter::Package& before = writer.package("[before_#.bin]").mask("x.lua >> x");
    // This package has no mask line. Packages listed before it are read, but the scan stops here,
    // so neither its own entry nor the next package's is found.
    PackageWriter::Package& bare = writer.package("[bare_#.bin]");
    PackageWriter::Package& after = writer.package("[after_#.bin]").mask("x.lua >> x");
    writer.add(before, 0, ".lua", "before", "b");
    writer.add(bare, 0, ".lua", "bare", "b");
    writer.add(after, 0, ".lua", "after", "a");
    ASSERT_TRUE(build());
    EXPECT_NE(find(".lua", "before"), 0u);
    EXPECT_EQ(find(".lua", "bare"), 0u);
    EXPECT_EQ(find(".lua", "after"), 0u);
}

TEST_F(FileResourcesTest, RulesFileProblemsFailInitialisation) {
    const std::string rules = engine_path("data.txt");
    // Nothing has been written to the folder yet, so there is no rules file to open.
    EXPECT_FALSE(resources.initialize());
    EXPECT_FALSE(resources.initialized());
    EXPECT_EQ(log.texts(), (Texts{"Expected game resources rules file at [" + rules + "]",
                                  "Can't initialize resource rules from file [" + rules + "]"}));

    log.logger().clear();
    // Now the file exists but the bracket is not closed, so the failure comes from its content and
    // not from a missing file.
    write_file("data.txt", "[pack.bin\r\n");
    EXPECT_FALSE(resources.initialize());
    EXPECT_TRUE(log.contains("Can't initialize resource rules from file [" + rules + "]"));
}

TEST_F(FileResourcesTest, CommentsOnlyRulesGiveAnEmptyDatabase) {
    // A rules file that names no package is valid. The database is initialised but empty, and a
    // current part of -1 tells that no part was read.
    writer.line("# no packages yet");
    ASSERT_TRUE(build());
    EXPECT_TRUE(resources.initialized());
    EXPECT_EQ(resources.count(".lua", ""), 0);
    EXPECT_EQ(resources.database().folders().count(), 0);
    EXPECT_EQ(resources.database().current_part(), -1);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileResourcesTest, FindWithoutMaskSearchesEveryFolderOfTheExtensionInNameOrder) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    // The text after "@" is the folder's mask. Folder b is written first on purpose: the search
    // goes by folder name, so an unmasked lookup of "main" still has to give the entry from a.
    writer.add(pack, 0, ".lua@b", "main", "from b");
    writer.add(pack, 0, ".lua@a", "main", "from a");
    writer.add(pack, 0, ".lua@b", "only_b", "only b");
    writer.add(pack, 0, ".dds", "main", "texture");
    ASSERT_TRUE(build());

    // A null mask acts like an empty one and searches the folders in the same order.
    EXPECT_EQ(resources.database().find(".lua", "main", nullptr), find(".lua", "main", "a"));
    EXPECT_EQ(load(".lua", "main", ""), "from a");
    EXPECT_EQ(load(".lua", "main", "b"), "from b");
    EXPECT_EQ(load(".lua", "only_b", ""), "only b");
    EXPECT_EQ(load(".dds", "main", ""), "texture");
    // A mask confines the search to its own folder. The name exists in b, yet it is not looked for
    // there.
    EXPECT_EQ(find(".lua", "only_b", "a"), 0u);
    EXPECT_EQ(find(".lua", "main", "c"), 0u);
    EXPECT_EQ(find(".dds", "main", "a"), 0u);
}

TEST_F(FileResourcesTest, FindComparesExactlyAndNeverFindsAnEmptyName) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua", "main", "m");
    ASSERT_TRUE(build());
    ASSERT_NE(find(".lua", "main"), 0u);
    // The near misses cover a change of case, a shortened name, a trailing space and an added
    // letter. The empty name is refused too.
    for (const char* name : {"", "Main", "mai", "main ", "mainx"}) EXPECT_EQ(find(".lua", name), 0u) << name;
    EXPECT_EQ(find(".lua", nullptr), 0u);
    EXPECT_EQ(find(".LUA", "main"), 0u);
    EXPECT_EQ(find(nullptr, "main"), 0u);
}

TEST_F(FileResourcesTest, CountAndHandleAtEnumerateAnExtension) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua@b", "z", "");
    writer.add(pack, 0, ".lua@a", "y", "");
    writer.add(pack, 0, ".lua@a", "x", "");
    writer.add(pack, 0, ".dds", "t", "");
    ASSERT_TRUE(build());

    EXPECT_EQ(resources.count(".lua", ""), 3);
    EXPECT_EQ(resources.count(".lua", "a"), 2);
    EXPECT_EQ(resources.count(".lua", "c"), 0);
    Texts names;
    // Without a mask the index runs on from folder to folder: x and y of folder a take 0 and 1,
    // and z of folder b takes 2. Inside a folder the names are sorted, although y was written
    // before x.
    for (int32_t i = 0; i < resources.count(".lua", ""); ++i)
        names.push_back(resources.resource_name(resources.handle_at(".lua", i, "")));
    EXPECT_EQ(names, (Texts{"x", "y", "z"}));

    // Folders sort as ".dds", ".lua@a", ".lua@b".
    EXPECT_EQ(resources.handle_at(".lua", 0, "a"), 250500001u);
    // A handle is 250000000 + folder * 500000 + entry + 1. Folder ".lua@a" is number 1, so its
    // second entry is 250000000 + 500000 + 1 + 1 = 250500002, and folder 2 starts at 251000001.
    EXPECT_EQ(resources.handle_at(".lua", 1, "a"), 250500002u);
    EXPECT_EQ(resources.handle_at(".lua", 0, "b"), 251000001u);
    EXPECT_EQ(resources.handle_at(".lua", 2, ""), 251000001u);
    // An index past the end, a negative one or an unknown extension gives handle 0 instead of an
    // error.
    EXPECT_EQ(resources.handle_at(".lua", 3, ""), 0u);
    EXPECT_EQ(resources.handle_at(".lua", 2, "a"), 0u);
    EXPECT_EQ(resources.handle_at(".lua", -1, ""), 0u);
    EXPECT_EQ(resources.handle_at(".ogg", 0, ""), 0u);
}

TEST_F(FileResourcesTest, HandlesThatNameNoEntryAreRefused) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua", "only", "o");
    ASSERT_TRUE(build());
    const uint32_t valid = find(".lua", "only");
    ASSERT_EQ(valid, 250000001u);

    // With one folder holding one entry, 250000001 is the sole valid handle. The list surrounds
    // it: values below the base, the slot before the first entry, the entry after it, folder 1,
    // and 500000000, which would be folder 500 (250000000 + 500 * 500000).
    for (uint32_t handle : {0u, 249999999u, 250000000u, 250000002u, 250500000u, 250500001u, 500000000u,
                            500000001u, 4294967295u}) {
        log.logger().clear();
        PathText path;
        MemoryStream out;
        EXPECT_EQ(resources.resource_name(handle), nullptr) << handle;
        EXPECT_FALSE(resources.resource_path(handle, path)) << handle;
        EXPECT_FALSE(resources.load(handle, out)) << handle;
        // A comparison with an unusable handle answers 0, the same as for equal times. The log
        // then tells which argument was at fault, f1 or f2.
        EXPECT_EQ(resources.database().compare_file_time(handle, valid), 0);
        EXPECT_EQ(resources.database().compare_file_time(valid, handle), 0);
        // Three lines come from five calls: resource_name and resource_path refuse a bad handle
        // without logging.
        EXPECT_EQ(log.texts(),
                  (Texts{"Can't load invalid file handler", "\n\n\n\nInvalid file index f1\n\n\n\n",
                         "\n\n\n\nInvalid file index f2\n\n\n\n"}))
            << handle;
    }
    PathText path;
    EXPECT_TRUE(resources.resource_path(valid, path));
    // An entry has no file of its own, so its path is made of "package\" and its name.
    EXPECT_STREQ(path.c_str(), "package\\only");
}

TEST_F(FileResourcesTest, CompareFileTimeOrdersTimesAsSignedNumbers) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua", "early", "").time(100);
    writer.add(pack, 0, ".lua", "late", "").time(200);
    writer.add(pack, 0, ".lua", "same", "").time(200);
    // The top bit alone is the lowest signed 64-bit number, so this entry must sort before time
    // 100. Compared as unsigned it would be the latest of all.
    writer.add(pack, 0, ".lua", "negative", "").time(0x8000000000000000ull);
    ASSERT_TRUE(build());
    FilePackageDBData& database = resources.database();
    EXPECT_EQ(database.compare_file_time(find(".lua", "early"), find(".lua", "late")), -1);
    EXPECT_EQ(database.compare_file_time(find(".lua", "late"), find(".lua", "early")), 1);
    EXPECT_EQ(database.compare_file_time(find(".lua", "late"), find(".lua", "same")), 0);
    EXPECT_EQ(database.compare_file_time(find(".lua", "negative"), find(".lua", "early")), -1);
}

TEST_F(FileResourcesTest, EveryStorageLoadsItsBytesAgainAndAgain) {
    struct Case {
        const char* name;
        Storage storage;
        std::string bytes;
    };
    // The length 13 is given because the zero bytes would otherwise end the text: 9 bytes of head
    // and 4 of content. The literal is split before "abcd" because those letters are hex digits
    // and would be read as part of the last \x escape.
    std::string shaped(
        "\x01\x04\x00\x00\x00\x00\x00\x00\x00"
        "abcd",
        13);
    const Case cases[] = {
        {"zlib", Storage::Zlib, std::string(5000, 'z') + "tail"},
        {"stored", Storage::Stored, "stored bytes"},
        {"plain", Storage::Plain, "plain bytes, longer than a header"},
        {"tiny", Storage::Plain, "\x01\x02"},
        {"zlib_empty", Storage::Zlib, ""},
        // Bytes that a reader would take for a block go in as a block.
        {"shaped", Storage::Plain, shaped},
    };
    // The cases share one part, so a view or stream left open by one entry could disturb the loads
    // that follow.
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    for (const Case& c : cases) writer.add(pack, 0, ".bin", c.name, c.bytes, c.storage);
    ASSERT_TRUE(build());

    for (const Case& c : cases) {
        const uint32_t handle = find(".bin", c.name);
        // The second round proves that the first load released the entry. If its view stayed open,
        // the entry would be refused as already opened.
        for (int round = 0; round < 2; ++round) {
            MemoryStream out;
            ASSERT_TRUE(resources.load(handle, out)) << c.name;
            EXPECT_EQ(text_of(out), c.bytes) << c.name;
        }
        EXPECT_EQ(entry_of(handle).state_flags, 0u) << c.name;
        EXPECT_EQ(entry_of(handle).map, nullptr) << c.name;
    }
    // No view is counted any more, though the mapping object itself stays with the part.
    EXPECT_EQ(part(0, 0).mapping->reference_count(), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileResourcesTest, EntriesOfAPartAreViewsOfOneMappingKeptForTheDatabasesLife) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "one", std::string(3000, '1'));
    writer.add(pack, 0, ".bin", "two", std::string(70000, '2'), Storage::Stored);
    writer.add(pack, 1, ".bin", "three", "third entry");
    ASSERT_TRUE(build());
    const std::string part0 = os_path("pack_000.bin");
    const std::string part1 = os_path("pack_001.bin");
    // Reading the directories leaves no mapping behind; the first load creates it.
    EXPECT_EQ(mapped_regions_of(part0), 0);

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(load(".bin", "one"), std::string(3000, '1'));
        EXPECT_EQ(load(".bin", "two"), std::string(70000, '2'));
        // Two different entries and repeated loads still give one mapped region, because the part
        // is mapped as a whole and kept.
        EXPECT_EQ(mapped_regions_of(part0), 1) << round;
    }
    FilePackageDBData& database = resources.database();
    DataFileMap* one = database.map_view(find(".bin", "one"));
    DataFileMap* two = database.map_view(find(".bin", "two"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(mapped_regions_of(part0), 1);
    // Both views point into the same mapping, so their distance in memory has to equal the
    // distance of the entries in the file.
    EXPECT_EQ(two->data() - one->data(),
              entry_of(find(".bin", "two")).offset - entry_of(find(".bin", "one")).offset);
    database.unmap_view(find(".bin", "one"));
    database.unmap_view(find(".bin", "two"));
    // Part 1 was read at initialisation but none of its entries was loaded, so it has no mapping
    // yet.
    EXPECT_EQ(mapped_regions_of(part1), 0);

    // Both views were given back above. Clearing the database then ends the mapping that the loads
    // had kept.
    database.clear();
    EXPECT_EQ(mapped_regions_of(part0), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileResourcesTest, LoadFillsTheStreamsOwnBufferWhenItIsLargeEnough) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "large", std::string(50000, 'L'));
    writer.add(pack, 0, ".bin", "small", std::string(20000, 's'));
    writer.add(pack, 0, ".bin", "stored", std::string(30000, 'S'), Storage::Stored);
    writer.add(pack, 0, ".bin", "larger", std::string(60000, 'R'));
    ASSERT_TRUE(build());

    MemoryStream out;
    ASSERT_TRUE(resources.load(find(".bin", "large"), out));
    // Holds the address for comparison. The stream now has room for 50000 bytes, so loads of 20000
    // and 30000 have to reuse that memory and leave the position at 0.
    const uint8_t* buffer = out.buffer();
    for (const char* name : {"small", "stored"}) {
        ASSERT_TRUE(resources.load(find(".bin", name), out)) << name;
        EXPECT_EQ(out.buffer(), buffer) << name;
        EXPECT_EQ(out.tell(), 0) << name;
    }
    EXPECT_EQ(text_of(out), std::string(30000, 'S'));
    // At 60000 bytes the entry exceeds the 50000 loaded first, so the buffer may move and the
    // content alone is checked.
    ASSERT_TRUE(resources.load(find(".bin", "larger"), out));
    EXPECT_EQ(text_of(out), std::string(60000, 'R'));

    // Bytes the stream only wraps are never written over.
    const std::string outside(70000, 'o');
    // The wrapped memory is large enough for the 20000 bytes, so size alone must not decide on
    // reuse. The stream has to take a buffer of its own, or the load would overwrite a constant
    // string.
    out.wrap(outside.data(), static_cast<int32_t>(outside.size()));
    ASSERT_TRUE(resources.load(find(".bin", "small"), out));
    EXPECT_TRUE(out.owns_buffer());
    EXPECT_EQ(text_of(out), std::string(20000, 's'));
    EXPECT_EQ(outside, std::string(70000, 'o'));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileResourcesTest, DamagedCompressedEntryIsRefusedWithZlibsCode) {
    // Two runs of 4000 equal letters compress well, and the known raw length later sizes the
    // buffer for the direct zlib call.
    const std::string raw = std::string(4000, 'a') + std::string(4000, 'b');
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "checksum", raw);
    writer.add(pack, 0, ".bin", "middle", raw);
    writer.add(pack, 0, ".bin", "kept", raw);
    // One byte of the zlib data changed: the checksum's last, or one in the middle.
    std::map<std::string, std::string> damaged;
    writer.set_part_hook([&damaged](PackageWriter::PartImage& image) {
        for (const PackageWriter::EntryLayout& entry : image.entries) {
            if (entry.name == "kept") continue;
            // The 9-byte head is skipped and left intact, so the entry is still recognised as a
            // compressed block and the failure comes from zlib.
            const size_t data = static_cast<size_t>(entry.offset) + 9;
            const size_t size = static_cast<size_t>(entry.size) - 9;
            const size_t at = entry.name == "checksum" ? data + size - 1 : data + size / 2;
            // XOR with a value other than zero changes the byte whatever it was before.
            image.bytes[at] = static_cast<char>(image.bytes[at] ^ 0x5A);
            // A copy of the damaged zlib data is kept so that the test can pass the same bytes to
            // zlib itself.
            damaged[entry.name] = image.bytes.substr(data, size);
        }
    });
    ASSERT_TRUE(build());
    ASSERT_EQ(damaged.size(), 2u);

    for (const auto& [name, data] : damaged) {
        SCOPED_TRACE(name);
        std::string inflated(raw.size(), '\0');
        uLongf produced = static_cast<uLongf>(inflated.size());
        // The expected code comes from zlib at run time, so the test need not fix which code each
        // kind of damage produces.
        const int code =
            uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &produced,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
        ASSERT_NE(code, Z_OK);
        log.logger().clear();
        MemoryStream out;
        // Old content is put in first, so the size of 0 after the failure shows that the load
        // emptied the stream.
        out.write("stale", 5);
        EXPECT_FALSE(resources.load(find(".bin", name.c_str()), out));
        EXPECT_EQ(out.size(), 0);
        EXPECT_EQ(log.texts(), (Texts{"Failed decompress memory stream (" + std::to_string(code) + ")",
                                      "Can't decompress memory stream data",
                                      "\t\tFailed load resource [package\\" + name + "]: READ FAILED"}));
    }
    // The damage stays with the entries it hit; another entry of the same part still loads.
    EXPECT_EQ(load(".bin", "kept"), raw);
}

TEST_F(FileResourcesTest, PlainBytesShapedLikeABlockAreReadAsOne) {
    // The writer never stores such bytes plainly; a part that does has them
    // taken for a stored block by any reader that knows the entry's length.
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "entry", "0123456789ABC", Storage::Plain);
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        // The replacement must have the same length as the entry, 9 bytes of head and 4 of
        // content, or the offsets behind it would no longer fit. This assertion leaves just the
        // hook when it fails.
        ASSERT_EQ(image.entries[0].size, 13);
        const std::string shaped(
            "\x00\x04\x00\x00\x00\x04\x00\x00\x00"
            "DATA",
            13);
        image.bytes.replace(static_cast<size_t>(image.entries[0].offset), 13, shaped);
    });
    ASSERT_TRUE(build());
    // The load returns the four content bytes and not the thirteen that the directory lists for
    // the entry.
    EXPECT_EQ(load(".bin", "entry"), "DATA");
}

TEST_F(FileResourcesTest, ZeroSizeEntryFallsBackToTheStreamAndReadsEmpty) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    // Stored plainly, the empty entry takes no bytes at all, unlike an empty entry written as a
    // block, which still has a head.
    writer.add(pack, 0, ".bin", "empty", "", Storage::Plain);
    ASSERT_TRUE(build());
    const uint32_t handle = find(".bin", "empty");
    ASSERT_EQ(entry_of(handle).size, 0);

    MemoryStream out;
    out.write("stale", 5);
    // An empty range cannot be mapped, so the load logs that and reads through the part's stream
    // instead. It succeeds with 0 bytes, and the stale content is gone.
    ASSERT_TRUE(resources.load(handle, out));
    EXPECT_EQ(out.size(), 0);
    ASSERT_TRUE(resources.load(handle, out));
    // This constructor makes two copies of the text, one for each load.
    EXPECT_EQ(log.texts(), Texts(2, "Try to open empty map to file [empty]: size = 0 Bytes "));
    EXPECT_EQ(log.texts_with(kSeverityInformation).size(), 2u);
    EXPECT_EQ(entry_of(handle).state_flags, 0u);
}

TEST_F(FileResourcesTest, OnlyOneEntryOfAPartIsOpenAsAStream) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "one", "first entry", Storage::Plain);
    writer.add(pack, 0, ".bin", "two", "second entry", Storage::Plain);
    writer.add(pack, 1, ".bin", "three", "third entry", Storage::Plain);
    ASSERT_TRUE(build());
    FilePackageDBData& database = resources.database();
    const uint32_t one = find(".bin", "one");
    const uint32_t two = find(".bin", "two");
    const uint32_t three = find(".bin", "three");
    const std::string part0 = engine_path("pack_000.bin");

    int32_t size = -1;
    // The last argument asks for write access, which is refused. The size is filled in all the
    // same: 11, the length of "first entry".
    EXPECT_EQ(database.open_stream(one, &size, nullptr, true), nullptr);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(log.texts(), Texts{"Can't write to package from default resources APi"});

    log.logger().clear();
    WinFileStream* stream = database.open_stream(one, &size);
    ASSERT_NE(stream, nullptr);
    std::string bytes(11, '\0');
    ASSERT_EQ(stream->read(&bytes[0], 11), 11);
    EXPECT_EQ(bytes, "first entry");
    // While entry one is streaming, a second stream or a view of it is refused, and so is a stream
    // of any other entry in the part. The first two messages name the entry, the third also names
    // the part file.
    EXPECT_EQ(database.open_stream(one), nullptr);
    EXPECT_EQ(database.map_view(one), nullptr);
    EXPECT_EQ(database.open_stream(two), nullptr);
    EXPECT_EQ(log.texts(),
              (Texts{"Can't open file [one]: already opened", "Can't open file map [one]: already opened",
                     "Can't open package [" + part0 + "] file [two]: already opened"}));

    // Another part streams on its own, and the busy part still maps.
    log.logger().clear();
    ASSERT_NE(database.open_stream(three), nullptr);
    EXPECT_TRUE(database.close_stream(three));
    // Loading goes through the part's mapping, so the open stream does not get in its way.
    EXPECT_EQ(load(".bin", "two"), "second entry");

    EXPECT_TRUE(database.close_stream(one));
    // Closing twice is refused and logged, and it leaves the part's stream free for the next
    // entry.
    EXPECT_FALSE(database.close_stream(one));
    EXPECT_EQ(log.texts(), Texts{"Can't close file [one]: first open"});
    // The part hands out the same stream object again, now for another entry.
    EXPECT_EQ(database.open_stream(two), stream);
    EXPECT_TRUE(database.close_stream(two));
}

TEST_F(FileResourcesTest, ViewsAreRefusedTwiceAndReleasedOnce) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.bin >> x");
    writer.add(pack, 0, ".bin", "one", "first entry", Storage::Plain);
    writer.add(pack, 0, ".bin", "two", "second entry", Storage::Plain);
    ASSERT_TRUE(build());
    FilePackageDBData& database = resources.database();
    const uint32_t one = find(".bin", "one");
    const uint32_t two = find(".bin", "two");

    int32_t size = 0;
    DataFileMap* map = database.map_view(one, &size);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map->data()), 11), "first entry");
    // An entry can be open once at a time, either as a view or as a stream; both second attempts
    // fail.
    EXPECT_EQ(database.map_view(one), nullptr);
    EXPECT_EQ(database.open_stream(one), nullptr);
    // Views of different entries may be open together. Each one counts as a reference to the
    // mapping they share, which makes 2.
    ASSERT_NE(database.map_view(two), nullptr);
    EXPECT_EQ(part(0, 0).mapping->reference_count(), 2);
    EXPECT_EQ(log.texts(),
              (Texts{"Can't open file map [one]: already opened", "Can't open file [one]: already opened"}));

    log.logger().clear();
    EXPECT_TRUE(database.unmap_view(one));
    EXPECT_TRUE(database.unmap_view(two));
    // The third release is refused, so the count stays at 0 and does not go below it.
    EXPECT_FALSE(database.unmap_view(one));
    EXPECT_EQ(part(0, 0).mapping->reference_count(), 0);
    EXPECT_EQ(log.texts_with(kSeverityWarning), Texts{"Can't close file map [one]: first open as map"});
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST_F(FileResourcesTest, DuplicateNameOfADisagreeingFolderRecordIsDropped) {
    // Stored directory blocks keep their text readable in the file, so the hook can change one
    // letter in place.
    writer.set_compress_directory(false);
    PackageWriter::Package& first = writer.package("[first_#.bin]").mask("x.lua >> x");
    PackageWriter::Package& second = writer.package("[second_#.bin]").mask("x.lua >> x");
    writer.add(first, 0, ".lua@x", "main", "first");
    writer.add(second, 0, ".lua@x", "main", "second");
    // The second part's folder record names ".lua@x" but gives the mask "y",
    // so its entry meets the first one only by folder name.
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        if (image.package != 1) return;
        DirectoryLayout layout(image);
        // The header content ends with the folder's mask, length 1 and "x", and an empty fourth
        // text, whose two length bytes are 0. The check makes sure that the byte at header_end - 3
        // is that "x" before it is changed.
        ASSERT_EQ(image.bytes.substr(layout.header_end - 5, 5), std::string("\x01\x00x\x00\x00", 5));
        image.bytes[layout.header_end - 3] = 'y';
    });
    ASSERT_TRUE(build());
    // Normally the later package would replace "main". Here the masks differ, so the entry is
    // treated as new, collides with the name already in the folder and is dropped.
    EXPECT_EQ(log.texts(), Texts{"Can't add package file [main]: Already registered"});
    EXPECT_EQ(load(".lua", "main", "x"), "first");
    EXPECT_EQ(resources.database().folders().count(), 1);
}

TEST_F(FileResourcesTest, CountVariantsCountsOggNamesAfterAPrefix) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.ogg >> x");
    for (const char* name : {"step", "step_01", "step_02", "stone"})
        writer.add(pack, 0, ".ogg@sfx", name, "");
    for (const char* name : {"wind_1", "wind_2", "wind_3"}) writer.add(pack, 0, ".ogg@amb", name, "");
    // Same prefix but another extension: this entry must not raise the count for "wind_" above 3.
    writer.add(pack, 0, ".wav@sfx", "wind_4", "");
    ASSERT_TRUE(build());

    struct Case {
        const char* mask;
        const char* prefix;
        int32_t expected;
    };
    // "step_" matches step_01 and step_02. "step", which is itself an entry's name, counts 0,
    // while "st" matches all four names of the folder. An empty prefix counts the whole folder,
    // and an empty mask searches all folders.
    const Case cases[] = {
        {"sfx", "step_", 2}, {"sfx", "step", 0}, {"sfx", "st", 4},     {"amb", "step_", 0}, {"", "wind_", 3},
        {"", "step_", 2},    {"", "zzz", 0},     {"none", "wind_", 0}, {"sfx", "", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resources.count_variants(c.mask, c.prefix), c.expected) << c.mask << " " << c.prefix;
}

TEST_F(FileResourcesTest, MissingNamesAndSavesAreReported) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.lua >> x");
    writer.add(pack, 0, ".lua@scripts", "main", "m");
    ASSERT_TRUE(build());
    MemoryStream out;
    EXPECT_FALSE(resources.load_by_name("scripts", out, ".lua", "absent"));
    // A null mask is accepted and appears as an empty one in the message.
    EXPECT_FALSE(resources.load_by_name(nullptr, out, ".dds", "main"));
    EXPECT_FALSE(resources.save_stream(out));
    EXPECT_EQ(log.texts(), (Texts{"\t\tFailed load resource [absent.lua] with mask [scripts]: NOT FOUND",
                                  "\t\tFailed load resource [main.dds] with mask []: NOT FOUND",
                                  "Stream save not possible in release exe"}));
}

namespace {

// A damaged part (package 0) read before an intact one (package 1). The
// damage is written into the directory's stored blocks.
class DamagedPackageTest : public FileResourcesTest {
protected:
    using Patch = std::function<std::string(std::string& bytes, const DirectoryLayout& layout)>;

    // Registers the packages and the hook once. The hook looks up patch_ each time a part is
    // written, so rebuild can apply one patch after another to the same content, and without a
    // patch the part stays whole.
    void SetUp() override {
        FileResourcesTest::SetUp();
        // Patches write at fixed distances inside the directory, which works only while its blocks
        // are not compressed.
        writer.set_compress_directory(false);
        PackageWriter::Package& bad = writer.package("[bad_#.bin]").mask("x.lua >> x");
        PackageWriter::Package& good = writer.package("[good_#.bin]").mask("x.lua >> x");
        writer.add(bad, 0, ".lua@s", "lost", "lost bytes");
        writer.add(bad, 0, ".dds", "lost_too", "lost bytes too");
        // Gives the data block one text, so its text count and first text length are there to be
        // damaged.
        writer.add_text(bad.index(), 0, "x");
        writer.add(good, 0, ".lua@s", "kept", "kept bytes");
        writer.set_part_hook([this](PackageWriter::PartImage& image) {
            // The layout is worked out from the undamaged image before the patch runs, since a
            // changed offset or size would lead it astray.
            if (image.package == 0 && patch_) reason_ = patch_(image.bytes, DirectoryLayout(image));
        });
        bad_path = engine_path("bad_000.bin");
    }

    // Writes the content with the patch applied and rebuilds the database;
    // returns the patch's account of what is wrong.
    std::string rebuild(const Patch& patch) {
        patch_ = patch;
        reason_.clear();
        log.logger().clear();
        // A damaged part does not make initialisation fail, so a true result is expected with each
        // patch.
        EXPECT_TRUE(build());
        return reason_;
    }

    std::string bad_path;

private:
    Patch patch_;
    std::string reason_;
};

}  // namespace

TEST_F(DamagedPackageTest, UndecodableDirectoryAddsNothingAndTheRestStaysUsable) {
    struct Case {
        const char* block;  // the block that "Fail read package ..." names
        Patch patch;
    };
    // The last four bytes of a part hold the directory offset. A directory needs at least two
    // 9-byte heads and those four bytes, 22 in all, so an offset of size - 21 is one byte too far.
    auto offset_to = [](int64_t delta_from_size) {
        return [delta_from_size](std::string& bytes, const DirectoryLayout&) {
            const int32_t size = static_cast<int32_t>(bytes.size());
            const int32_t offset = static_cast<int32_t>(size + delta_from_size);
            put32(bytes, bytes.size() - 4, offset);
            return "directory offset " + std::to_string(offset) + " leaves no room for the directory in " +
                   std::to_string(size) + " bytes";
        };
    };
    // Builds a patch that writes a 32-bit value at a distance from one of the layout's positions.
    // The member pointer lets the case name the position before a layout exists.
    auto field = [](size_t DirectoryLayout::*base, size_t at, int32_t value, std::string reason) {
        // Captures by copy because the patch is stored in the case and runs after this call has
        // returned.
        return [=](std::string& bytes, const DirectoryLayout& layout) {
            put32(bytes, layout.*base + at, value);
            return reason;
        };
    };
    // As above for a 16-bit text length. The distance is signed because the length of the last
    // folder's fourth text lies two bytes before header_end.
    auto length = [](size_t DirectoryLayout::*base, ptrdiff_t at, uint16_t value, std::string reason) {
        return [=](std::string& bytes, const DirectoryLayout& layout) {
            put16(bytes, static_cast<size_t>(static_cast<ptrdiff_t>(layout.*base) + at), value);
            return reason;
        };
    };
    // Data content starts with the folder count at 0, the text count at 4 and the first text's
    // length at 8; header content starts with the entry count of folder 0 and has the first entry
    // name's length at 8. Most limits are tried with the first value beyond them: 501 folders,
    // 1024, 64 or 128 characters, 500000 entries. Lengths of 1023 and 100 are allowed but reach
    // past the block. A count of 3 folders fails at folder 2, as two are present.
    const Case cases[] = {
        {"header", offset_to(10)},
        {"header", offset_to(-(2 * 9 + 4) + 1)},
        {"header",
         [](std::string& bytes, const DirectoryLayout&) {
             put32(bytes, bytes.size() - 4, -1);
             return std::string("directory offset -1 leaves no room for the directory in ") +
                    std::to_string(bytes.size()) + " bytes";
         }},
        {"header",
         [](std::string& bytes, const DirectoryLayout&) {
             // Two bytes cannot even hold the four-byte directory offset.
             bytes = "ab";
             return std::string("2 bytes are too short for a directory");
         }},
        {"header",
         [](std::string& bytes, const DirectoryLayout& layout) {
             // This is the size field of the header block, one byte into its head. The value
             // reaches far beyond the end of the file.
             put32(bytes, layout.header - 8, 100000);
             return "the directory's header block at " + std::to_string(layout.header - 9) +
                    " cannot be read";
         }},
        {"header",
         [](std::string& bytes, const DirectoryLayout& layout) {
             // Replaces the type byte in front of the header block with one the reader does not
             // accept.
             bytes[layout.header - 9] = 5;
             return "the directory's header block at " + std::to_string(layout.header - 9) +
                    " cannot be read";
         }},
        {"data", field(&DirectoryLayout::data_block, 1, 100000, "the directory's data block cannot be read")},
        {"data", field(&DirectoryLayout::data_block, 1, 4, "the data block is cut short")},
        {"data",
         field(&DirectoryLayout::data, 0, 501, "501 folders are beyond the 500 a database can address")},
        {"data",
         field(&DirectoryLayout::data, 0, -1, "-1 folders are beyond the 500 a database can address")},
        {"header", field(&DirectoryLayout::data, 0, 3, "folder 2 is cut short")},
        {"data", field(&DirectoryLayout::data, 4, 1000, "1000 texts are more than the data block holds")},
        {"data", length(&DirectoryLayout::data, 8, 1024, "text 0 of 1024 characters is longer than 1023")},
        {"data", length(&DirectoryLayout::data, 8, 1023, "text 0 of 1023 characters runs past the block")},
        {"header",
         field(&DirectoryLayout::header, 0, 1000,
               "folder 0 claims 1000 entries, beyond the 499999 a folder can address or the block holds")},
        {"header",
         field(&DirectoryLayout::header, 0, 500000,
               "folder 0 claims 500000 entries, beyond the 499999 a folder can address or the block "
               "holds")},
        {"header",
         field(&DirectoryLayout::header, 0, -5,
               "folder 0 claims -5 entries, beyond the 499999 a folder can address or the block holds")},
        {"header", length(&DirectoryLayout::header, 8, 64,
                          "entry 0 of folder 0 name of 64 characters is longer than 63")},
        {"header", length(&DirectoryLayout::header_end, -2, 128,
                          "folder 1 fourth text of 128 characters is longer than 127")},
        {"header", length(&DirectoryLayout::header_end, -2, 100,
                          "folder 1 fourth text of 100 characters runs past the block")},
    };
    for (const Case& c : cases) {
        const std::string reason = rebuild(c.patch);
        SCOPED_TRACE(reason);
        // Each refusal logs two lines, the block concerned and the exact reason that the patch
        // returned.
        const std::string block_line = std::string("Fail read package ") + c.block + " [" + bad_path + "]";
        EXPECT_TRUE(log.contains(block_line)) << block_line;
        EXPECT_TRUE(log.contains("Package [" + bad_path + "]: " + reason));
        EXPECT_EQ(load(".lua", "kept", "s"), "kept bytes");
        // Nothing of the refused part may remain, not even entries read before the damage was met,
        // so both of its names must be missing.
        EXPECT_EQ(find(".lua", "lost"), 0u);
        EXPECT_EQ(find(".dds", "lost_too"), 0u);
        EXPECT_EQ(resources.count(".dds", ""), 0);
        EXPECT_EQ(resources.database().current_part(), 0);
    }
}

// A text count within the bound is bounded by the smallest text in the data
// block, 2 bytes, while a text takes a kilobyte in memory: texts are made as
// they are read.
TEST_F(DamagedPackageTest, TextsClaimedByADamagedDataBlockCostLittleBeforeItIsRefused) {
    // One MiB of filler has room for the claimed count at 2 bytes a text, so the count itself
    // passes and reading gets as far as text 0.
    constexpr int32_t kFiller = 1 << 20;
    EXPECT_TRUE(runs_within_address_space(int64_t{48} << 20, [this]() {
        rebuild([](std::string& bytes, const DirectoryLayout& layout) {
            // Keeps the real folder count, leaves room for the text count and fills the rest with
            // 0xFF. The first length then reads as 0xFFFF, 65535, above the limit of 1023.
            std::string data =
                bytes.substr(layout.data, 4) + std::string(4, '\0') + std::string(kFiller, '\xFF');
            put32(data, 4, FilePackageDBData::kMaxTexts);
            // The zero type byte marks a stored block, for which both sizes are the same.
            std::string block(9, '\0');
            put32(block, 1, static_cast<int32_t>(data.size()));
            put32(block, 5, static_cast<int32_t>(data.size()));
            // The header block does not move and the last four bytes are carried over, so the
            // directory offset still points to the right place.
            bytes = bytes.substr(0, layout.data_block) + block + data + bytes.substr(bytes.size() - 4);
            return std::string();
        });
        const std::string refusal =
            "Package [" + bad_path + "]: text 0 of 65535 characters is longer than 1023";
        if (log.contains(refusal) && load(".lua", "kept", "s") == "kept bytes") return true;
        // Prints what was logged, so a failed run shows which message came instead.
        for (const std::string& text : log.texts()) std::fprintf(stderr, "logged: %s\n", text.c_str());
        return false;
    }));
}

// A part of under 4 kB whose zlib data block inflates to two million empty
// texts, each a kilobyte slot in memory: refused before any room is made.
TEST_F(FileResourcesTest, SmallPartClaimingMillionsOfTextsIsRefused) {
    constexpr int32_t kClaimed = 2000000;
    PackageWriter::Package& bad = writer.package("[bad_#.bin]").mask("x.lua >> x");
    PackageWriter::Package& good = writer.package("[good_#.bin]").mask("x.lua >> x");
    writer.add(bad, 0, ".lua@s", "lost", "lost bytes");
    writer.add(good, 0, ".lua@s", "kept", "kept bytes");
    // The data block: one folder, then the claimed texts, each of length 0.
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        if (image.package != 0) return;
        // Two 32-bit counts and 2 zero bytes for each text make 4000008 bytes. Each pair of zeros
        // is a valid empty text, so it is the count and not the content that must be refused.
        std::string texts(8 + 2 * static_cast<size_t>(kClaimed), '\0');
        put32(texts, 0, 1);
        put32(texts, 4, kClaimed);
        // The size in the header block's head is its length in the file, so this sum holds for a
        // compressed directory too.
        const size_t data_block = image.directory_offset + 9 + get32(image.bytes, image.directory_offset + 1);
        std::string block;
        // Compression is what hides the claim: a long run of zeros shrinks to very little.
        ASSERT_TRUE(PackageWriter::append_block(block, texts, true));
        image.bytes = image.bytes.substr(0, data_block) + block + image.bytes.substr(image.bytes.size() - 4);
    });
    ASSERT_TRUE(writer.write(folder())) << writer.error();
    // Confirms the premise of the test, since a large file could justify a large count.
    ASSERT_LT(std::filesystem::file_size(os_path("bad_000.bin")), 4096u);

    const std::string bad_path = engine_path("bad_000.bin");
    const Texts refusal{"Fail read package data [" + bad_path + "]",
                        "Package [" + bad_path + "]: " + std::to_string(kClaimed) + " texts are beyond the " +
                            std::to_string(FilePackageDBData::kMaxTexts) +
                            " a database keeps (0 kept already)"};
    // The limit is 32 MiB. Two million slots of a kilobyte would need about 2 GB, so making room
    // for them before the check could not succeed.
    EXPECT_TRUE(runs_within_address_space(int64_t{32} << 20, [&]() {
        const bool built = resources.initialize();
        // The log must hold exactly the two refusal lines, and the refused part must keep no
        // texts.
        const bool refused = built && log.texts() == refusal && resources.database().refused_parts() == 1 &&
                             find(".lua", "lost") == 0 && part(0, 0).texts.count() == 0;
        if (refused && load(".lua", "kept", "s") == "kept bytes") return true;
        for (const std::string& text : log.texts()) std::fprintf(stderr, "logged: %s\n", text.c_str());
        return false;
    }));
}

// The bound holds over every part read: a part that would pass it is refused
// whole and later parts may still fill it.
TEST_F(FileResourcesTest, DirectoryTextsAreKeptUpToTheDatabaseBound) {
    const int32_t bound = FilePackageDBData::kMaxTexts;
    PackageWriter::Package& first = writer.package("[first_#.bin]").mask("x.lua >> x");
    PackageWriter::Package& second = writer.package("[second_#.bin]").mask("x.lua >> x");
    writer.add(first, 0, ".lua", "a", "a");
    // Stops one text short of the bound, so that the next part decides what happens there.
    for (int32_t i = 0; i < bound - 1; ++i) writer.add_text(first.index(), 0, "t" + std::to_string(i));
    writer.add(second, 0, ".lua", "b", "b");
    // Two texts would bring the total to bound + 1. The part is refused whole and not filled up
    // with the one text that would still fit.
    writer.add_text(second.index(), 0, "x");
    writer.add_text(second.index(), 0, "y");
    writer.add(first, 1, ".lua", "c", "c");
    // One more text reaches the bound exactly, which is allowed. It also shows that the refused
    // part used up none of the room.
    writer.add_text(first.index(), 1, "z");
    ASSERT_TRUE(build());

    const std::string second_path = engine_path("second_000.bin");
    EXPECT_EQ(log.texts(),
              (Texts{"Fail read package data [" + second_path + "]",
                     "Package [" + second_path + "]: 2 texts are beyond the " + std::to_string(bound) +
                         " a database keeps (" + std::to_string(bound - 1) + " kept already)"}));
    EXPECT_EQ(part(0, 0).texts.count(), bound - 1);
    // The last text sits at index bound - 2, because bound - 1 texts were kept.
    EXPECT_STREQ(part(0, 0).texts[bound - 2].c_str(), ("t" + std::to_string(bound - 2)).c_str());
    EXPECT_EQ(part(0, 1).texts.count(), 1);
    EXPECT_EQ(part(1, 0).texts.count(), 0);
    EXPECT_EQ(load(".lua", "a"), "a");
    EXPECT_EQ(load(".lua", "c"), "c");
    // The refusal covers the part's entries as well as its texts.
    EXPECT_EQ(find(".lua", "b"), 0u);
    EXPECT_EQ(resources.database().refused_parts(), 1);
}

// Entries merge into their folders sorted by name whatever the order a part
// lists them in; within one part a later copy of a name wins, as a later part does.
TEST_F(FileResourcesTest, FolderInAnyOrderMergesSorted) {
    constexpr int kCount = 300;
    // Padding to three digits makes the order by name the same as the order by number, which the
    // checks below rely on.
    auto name_of = [](int i) {
        char name[8];
        std::snprintf(name, sizeof(name), "n%03i", i);
        return std::string(name);
    };
    struct Case {
        const char* order;
        std::function<int(int)> at;  // the index listed in place i
    };
    // The shuffled order lists each index exactly once because 7919 and 300 share no factor. It
    // begins 0, 119, 238, 57.
    const Case cases[] = {
        {"sorted", [](int i) { return i; }},
        {"reversed", [](int i) { return kCount - 1 - i; }},
        {"shuffled", [](int i) { return (i * 7919) % kCount; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // A new writer for each case keeps the packages of earlier cases out; its files replace
        // theirs in the same folder.
        PackageWriter content;
        PackageWriter::Package& pack = content.package("[pack_#.bin]").mask("x.lua >> x");
        for (int i = 0; i < kCount; ++i) content.add(pack, 0, ".lua@s", name_of(c.at(i)), name_of(c.at(i)));
        // Listed after the loop, this is the second "n010" of part 0 and has to win. The "n005" of
        // part 1 then replaces an entry of an earlier part.
        content.add(pack, 0, ".lua@s", "n010", "n010 again");
        content.add(pack, 1, ".lua@s", "n005", "n005 of part 1");
        ASSERT_TRUE(content.write(folder())) << content.error();
        log.logger().clear();
        ASSERT_TRUE(resources.initialize());

        EXPECT_TRUE(log.texts().empty());
        // Both extra entries replaced existing ones, so the count stays at 300.
        ASSERT_EQ(resources.count(".lua", "s"), kCount);
        // Place i must hold name i, and the search by name must arrive at the same handle. An
        // unsorted folder would fail one or the other.
        for (int i = 0; i < kCount; ++i) {
            const uint32_t handle = resources.handle_at(".lua", i, "s");
            ASSERT_STREQ(resources.resource_name(handle), name_of(i).c_str());
            ASSERT_EQ(find(".lua", name_of(i).c_str(), "s"), handle);
        }
        EXPECT_EQ(load(".lua", "n010", "s"), "n010 again");
        EXPECT_EQ(load(".lua", "n005", "s"), "n005 of part 1");
        EXPECT_EQ(load(".lua", "n299", "s"), "n299");
    }
}

TEST_F(DamagedPackageTest, EntryBeyondItsPartFileIsDroppedAlone) {
    // The first entry's size field follows its 4-byte name.
    rebuild([](std::string& bytes, const DirectoryLayout& layout) {
        // The name's length is at 8 and "lost" fills 10 to 13, so the size at 18 lies four bytes
        // behind the name. A size of 100000 reaches beyond the part file.
        put32(bytes, layout.header + 18, 100000);
        return std::string();
    });
    EXPECT_EQ(log.texts(),
              Texts{"Can't add package file [lost]: offset +0 with size 100000 bytes lies outside package [" +
                    bad_path + "]"});
    EXPECT_EQ(find(".lua", "lost"), 0u);
    // The directory itself is still readable, so the part's other entry is kept and loads.
    EXPECT_EQ(load(".dds", "lost_too"), "lost bytes too");
    EXPECT_EQ(load(".lua", "kept"), "kept bytes");
}

TEST_F(FileResourcesTest, EntryNamingASmallerOrMissingPartIsRefusedAtLoad) {
    PackageWriter::Package& big = writer.package("[big_#.bin]").mask("x.bin >> x");
    PackageWriter::Package& small = writer.package("[small_#.bin]").mask("x.bin >> x");
    // The entry is listed in the big package, but its record says that its bytes lie in part 0 of
    // the small one, whose file is shorter than 5000 bytes.
    writer.add(big, 0, ".bin", "far", std::string(5000, 'f'), Storage::Plain).stored_as(small.index(), 0);
    writer.add(big, 0, ".bin", "nowhere", "nowhere bytes", Storage::Plain).stored_as(9, 0);
    writer.add(small, 0, ".bin", "near", "n");
    ASSERT_TRUE(build());
    const std::string small_path = engine_path("small_000.bin");
    // Initialisation accepts both records; the part they name is first consulted when they are
    // loaded.
    EXPECT_TRUE(log.texts().empty());

    EXPECT_EQ(load(".bin", "far"), "<failed>");
    // A load tries the mapping first and then the stream. Both check the range against the named
    // file, so the refusal is logged twice before the load reports its failure.
    EXPECT_EQ(log.texts(), (Texts{"Can't open mapping to package [" + small_path +
                                      "] file [far]: offset +0 with size 5000 bytes lies outside the file",
                                  "Can't open package [" + small_path +
                                      "] file [far]: offset +0 with size 5000 bytes lies outside the file",
                                  "\t\tFailed load resource [package\\far]: READ OPENING FAILED"}));

    log.logger().clear();
    EXPECT_EQ(load(".bin", "nowhere"), "<failed>");
    // Package 9 does not exist, so both attempts stop at looking up package 9, part 0, and log the
    // same line.
    EXPECT_EQ(log.texts(),
              (Texts{"Can't access package [9:0] intrface", "Can't access package [9:0] intrface",
                     "\t\tFailed load resource [package\\nowhere]: READ OPENING FAILED"}));
    EXPECT_EQ(load(".bin", "near"), "n");
}

TEST_F(FileResourcesTest, FoldersBeyondTheHandleSpaceAreRefused) {
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask("x.f >> x");
    // Fills the database with exactly 500 folders. The masks 1000 to 1499 have equally many
    // digits, so their order as text is also their order as numbers.
    for (int i = 0; i < 500; ++i) writer.add(pack, 0, ".f@" + std::to_string(1000 + i), "e", "");
    writer.add(pack, 1, ".f@2000", "e", "");
    // A full database still takes entries for folders it already has. This adds a second name to
    // folder 1000, which makes 501 entries in all.
    writer.add(pack, 1, ".f@1000", "later", "later");
    ASSERT_TRUE(build());
    EXPECT_EQ(log.texts(), Texts{"Can't add package folder [.f@2000]: a database holds at most 500 folders"});
    EXPECT_EQ(resources.count(".f", ""), 501);
    EXPECT_EQ(load(".f", "later", "1000"), "later");
    const uint32_t last = resources.handle_at(".f", 0, "1499");
    // The last folder is number 499, so the handle is 250000000 + 249500000 + 1 = 499500001.
    // Folder 500 would begin at 500000000, which the handle test above treats as invalid.
    EXPECT_EQ(last, 250000000u + 499u * 500000u + 1u);
    EXPECT_STREQ(resources.resource_name(last), "e");
}
