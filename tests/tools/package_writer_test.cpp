/*
 * Checks PackageWriter from both ends: what it writes, read back with a separate test reader, and
 * what it refuses. A test describes packages, adds entries to a package index and part number, and
 * calls write(), which produces data.txt and one file for each part. A part file holds the entries
 * back to back, then the directory, and ends with four bytes that give the directory's offset. An
 * entry is either plain bytes or a block with a 9-byte header, and several tests are about keeping
 * those two apart.
 */
#include "package_writer/package_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/part_file_reader.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Storage = PackageWriter::Storage;

// Builds the header of a block: the method in byte 0, the stored size in bytes 1 to 4 and the raw
// size in bytes 5 to 8. The numbers are copied in the machine's own byte order. header_bytes(0,
// 17, 17) is the header of 17 bytes stored without compression.
std::string header_bytes(uint8_t method, int32_t stored, int32_t raw) {
    std::string bytes(9, '\0');
    bytes[0] = static_cast<char>(method);
    std::memcpy(&bytes[1], &stored, 4);
    std::memcpy(&bytes[5], &raw, 4);
    return bytes;
}

// Letters "a" to "k" in a pattern that repeats every 55 bytes, so zlib is sure to shrink it while
// the data is still not one repeated letter.
std::string compressible(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + (i * 7 / 5) % 11);
    return bytes;
}

class PackageWriterTest : public TempFolderTest {
protected:
    // Reads a written part file back. A failure is recorded but the test goes on with what was
    // read, so callers assert the sizes before they index.
    PartFile decode(const std::string& name) {
        PartFile part;
        std::string error;
        EXPECT_TRUE(read_part_file(read_file(name), part, error)) << name << ": " << error;
        return part;
    }
};

TEST_F(PackageWriterTest, PartFileHoldsEntriesThenDirectory) {
    PackageWriter writer;
    PackageWriter::Package& pack = writer.package("[pack_#.bin]").mask(".lua >> scripts");
    const std::string script = compressible(300);
    // The three entries alternate between two folders on purpose: the data lies in the order added
    // (main, stone, aux), while the directory groups them by folder (main and aux, then stone).
    writer.add(pack, 0, ".lua@scripts", "main", script).time(0x0123456789ABCDEFull);
    writer.add(pack, 0, ".dds", "stone", "raw texture bytes", Storage::Stored);
    writer.add(pack, 0, ".lua@scripts", "aux", "x", Storage::Plain);
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    const std::string bytes = read_file("pack_000.bin");
    PartFile part = decode("pack_000.bin");
    ASSERT_EQ(part.folders.size(), 2u);

    // Folders in the order they were first used, entries in the order added.
    const PartFileFolder& scripts = part.folders[0];
    EXPECT_EQ(scripts.name, ".lua@scripts");
    // The reader splits a folder name at "@" into extension and mask. A name without "@", such as
    // ".dds" below, has an empty mask.
    EXPECT_EQ(scripts.extension, ".lua");
    EXPECT_EQ(scripts.mask, "scripts");
    EXPECT_EQ(scripts.fourth, "");
    ASSERT_EQ(scripts.entries.size(), 2u);
    EXPECT_EQ(scripts.entries[0].name, "main");
    EXPECT_EQ(scripts.entries[0].file_time, 0x0123456789ABCDEFull);
    EXPECT_EQ(scripts.entries[1].name, "aux");
    const PartFileFolder& textures = part.folders[1];
    EXPECT_EQ(textures.name, ".dds");
    EXPECT_EQ(textures.extension, ".dds");
    EXPECT_EQ(textures.mask, "");
    ASSERT_EQ(textures.entries.size(), 1u);

    // Entries lie back to back from the start, in the order added; the directory follows.
    const PartFileEntry& main = scripts.entries[0];
    const PartFileEntry& stone = textures.entries[0];
    const PartFileEntry& aux = scripts.entries[1];
    EXPECT_EQ(main.offset, 0);
    EXPECT_EQ(stone.offset, main.offset + main.size);
    EXPECT_EQ(aux.offset, stone.offset + stone.size);
    EXPECT_EQ(part.directory_offset, aux.offset + aux.size);

    for (const PartFileEntry* entry : {&main, &stone, &aux}) {
        EXPECT_EQ(entry->package, 0);
        EXPECT_EQ(entry->part, 0);
        EXPECT_EQ(entry->reserved, 0);
        EXPECT_EQ(entry->reserved2, 0);
    }
    // An entry whose time was not set is written with 0, so the output does not depend on when it
    // was made.
    EXPECT_EQ(stone.file_time, 0u);

    // Each entry in the storage asked for, decoding to its bytes.
    EXPECT_EQ(bytes[main.offset], 1);
    // The stored size includes the 9-byte header, so the compressed data has to save more than
    // that.
    EXPECT_LT(main.size, 300);
    EXPECT_EQ(read_part_entry(bytes, main), script);
    // "raw texture bytes" is 17 long. Stored without compression, both sizes are 17 and the entry
    // takes 26 bytes in the file.
    EXPECT_EQ(bytes.substr(stone.offset, 9), header_bytes(0, 17, 17));
    EXPECT_EQ(read_part_entry(bytes, stone), "raw texture bytes");
    // A plain entry has no header at all: one byte in, one byte in the file.
    EXPECT_EQ(bytes.substr(aux.offset, aux.size), "x");

    EXPECT_EQ(part.header_method, 1);
    EXPECT_EQ(part.data_method, 1);
    EXPECT_TRUE(part.texts.empty());
}

TEST_F(PackageWriterTest, StoredDirectoryBlocksCarryTheirHeader) {
    PackageWriter writer;
    writer.package("[p#.bin]").mask(".a >> a");
    writer.add(0, 0, ".a", "one", "1", Storage::Plain);
    writer.add_text(0, 0, "first text");
    // An empty text keeps its place in the list, so the ones after it would not move up.
    writer.add_text(0, 0, "");
    // Covers the directory's header and data blocks, which are compressed by default; the test
    // before this one sees method 1 for both. Stored blocks have equal raw and stored sizes.
    writer.set_compress_directory(false);
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    PartFile part = decode("p000.bin");
    EXPECT_EQ(part.header_method, 0);
    EXPECT_EQ(part.data_method, 0);
    EXPECT_EQ(part.header_raw_size, part.header_stored_size);
    EXPECT_EQ(part.texts, (std::vector<std::string>{"first text", ""}));
    ASSERT_EQ(part.folders.size(), 1u);
    EXPECT_EQ(part.folders[0].entries[0].name, "one");
}

TEST_F(PackageWriterTest, EmptyPartHasAnEmptyDirectory) {
    PackageWriter writer;
    writer.package("[p#.bin]").mask(".a >> a");
    // Asking for a part is enough to create it. With no entries in front of it, the directory
    // starts at offset 0.
    writer.part(0, 0);
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    PartFile part = decode("p000.bin");
    EXPECT_EQ(part.directory_offset, 0);
    EXPECT_TRUE(part.folders.empty());
}

// The reader takes an entry of more than 9 bytes for a block when its first
// byte is 0 or 1 and the next four say size - 9; the writer must never leave
// it guessing wrong.
TEST_F(PackageWriterTest, EntriesNeverReadBackAsSomethingElse) {
    // The length of 11 matters: with a 9-byte header in front the entry is 20 bytes, and 20 - 9 =
    // 11 is the stored size that makes it look like a block.
    const std::string tail11 = "abcdefghijk";
    // "asked" is the storage passed to add(), "written" the one the writer should choose so that
    // the reader gets the same bytes back.
    struct Case {
        const char* what;
        std::string bytes;
        Storage asked;
        Storage written;
    };
    // For the case with header_bytes(1, 11, 3), the first byte is a known method and 11 matches 20
    // - 9, so writing it plain would make the reader unpack it; a real header in front prevents
    // that. With 12 the size does not match, with 2 the method is unknown, and 9 bytes are not
    // more than the header, so those stay plain. The raw size of 3 or 99 plays no part.
    const Case cases[] = {
        {"short plain bytes stay plain", "hello", Storage::Plain, Storage::Plain},
        {"nine bytes shaped like a header stay plain", header_bytes(1, 0, 0), Storage::Plain, Storage::Plain},
        {"method 1 with a matching size becomes a stored block", header_bytes(1, 11, 3) + tail11,
         Storage::Plain, Storage::Stored},
        {"method 0 with a matching size becomes a stored block", header_bytes(0, 11, 99) + tail11,
         Storage::Plain, Storage::Stored},
        {"a size that does not match stays plain", header_bytes(1, 12, 3) + tail11, Storage::Plain,
         Storage::Plain},
        {"a method above 1 stays plain", header_bytes(2, 11, 3) + tail11, Storage::Plain, Storage::Plain},
        {"an empty plain entry is nothing", "", Storage::Plain, Storage::Plain},
        {"an empty stored entry is nothing, not a lone header", "", Storage::Stored, Storage::Plain},
        {"an empty zlib entry is a block", "", Storage::Zlib, Storage::Zlib},
        {"stored bytes shaped like a header", header_bytes(1, 11, 3) + tail11, Storage::Stored,
         Storage::Stored},
        {"zlib of bytes shaped like a header", header_bytes(1, 11, 3) + tail11, Storage::Zlib, Storage::Zlib},
        {"binary zlib entry", std::string("\0\1\2\0\0\0\xff", 7), Storage::Zlib, Storage::Zlib},
    };

    PackageWriter writer;
    writer.package("[p#.bin]").mask(".bin >> bin");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // All cases go into one folder of one part, so case i is also entry i in the directory and
        // in the layout seen by the hook.
        writer.add(0, 0, ".bin", "case" + std::to_string(i), cases[i].bytes, cases[i].asked);
    }
    std::vector<PackageWriter::EntryLayout> layout;
    // The layout is copied out because the hook is the only place where the test sees which
    // storage the writer chose.
    writer.set_part_hook([&](PackageWriter::PartImage& image) { layout = image.entries; });
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    const std::string bytes = read_file("p000.bin");
    PartFile part = decode("p000.bin");
    ASSERT_EQ(part.folders.size(), 1u);
    ASSERT_EQ(part.folders[0].entries.size(), std::size(cases));
    ASSERT_EQ(layout.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PartFileEntry& entry = part.folders[0].entries[i];
        EXPECT_EQ(layout[i].storage, c.written) << c.what;
        EXPECT_EQ(read_part_entry(bytes, entry), c.bytes) << c.what;
        // A plain entry can be checked by size alone, which also avoids reading a first byte from
        // the empty ones. A block has at least its header, so its first byte can be read and must
        // name the method.
        if (c.written == Storage::Plain) {
            EXPECT_EQ(entry.size, static_cast<int32_t>(c.bytes.size())) << c.what;
        } else {
            EXPECT_EQ(bytes[entry.offset], c.written == Storage::Zlib ? 1 : 0) << c.what;
        }
    }
}

TEST_F(PackageWriterTest, PartFilesAreNamedByTheExpandedTemplate) {
    PackageWriter writer;
    // "$" takes the language, "*" the second language, "%" the platform and "#" the part number in
    // three digits.
    writer.package("[pack_$_*_%#.bin]").mask(".a >> a");
    // The backslash in a template is a folder separator: the files end up in a folder "packs".
    writer.package("[packs\\more#.bin]").mask(".a >> a");
    for (int part : {0, 1, 2}) writer.add(0, part, ".a", "x", "bytes");
    writer.add(1, 0, ".a", "y", "bytes");
    // Part 1 of this package is left out on purpose, to see that the writer creates no file for
    // it.
    writer.add(1, 2, ".a", "y", "bytes");

    PackageWriter::Expansion expansion;
    expansion.language = "de";
    expansion.second_language = "fr";
    expansion.platform = "mac";
    ASSERT_TRUE(writer.write(folder(), expansion)) << writer.error();

    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder())) {
        if (item.is_regular_file()) files.push_back(fs::relative(item.path(), folder()).string());
    }
    // A directory iterator gives no fixed order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    // A part number missing from a package is not filled in.
    EXPECT_EQ(files,
              (std::vector<std::string>{"data.txt", "pack_de_fr_mac000.bin", "pack_de_fr_mac001.bin",
                                        "pack_de_fr_mac002.bin", "packs/more000.bin", "packs/more002.bin"}));
    EXPECT_EQ(decode("packs/more002.bin").folders[0].entries[0].part, 2);
}

TEST(PackageWriter, ExpandsEveryTemplateMark) {
    PackageWriter::Expansion expansion;
    expansion.language = "en";
    expansion.second_language = "ru";
    expansion.platform = "pc";
    EXPECT_EQ(PackageWriter::expand_template("pack_$_%#.bin", expansion, 2), "pack_en_pc002.bin");
    // Each mark is replaced wherever it occurs, not just the first time: "##" with part 17 gives
    // 017017.
    EXPECT_EQ(PackageWriter::expand_template("a*b##c", expansion, 17), "arub017017c");
    EXPECT_EQ(PackageWriter::expand_template("plain\\name.bin", expansion, 0), "plain\\name.bin");
}

TEST_F(PackageWriterTest, RulesFileKeepsLinesInOrderWithCrLf) {
    PackageWriter writer;
    writer.line("# content");
    // Text after the closing bracket stays in the rules line but is not part of the template,
    // which is "first_#.bin".
    PackageWriter::Package& first = writer.package("[first_#.bin] trailing");
    writer.package("[second_#.bin]").mask(".dds >> textures").mask("+scripts.lua->.luac >> [+src]");
    // Lines are written in the order of the calls, not grouped by package: this mask is added
    // through "first" but ends up last in the file, below the header of the second package. The
    // reference must therefore stay valid after another package() call.
    first.mask(".ogg >> sounds");
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(first.path_template(), "first_#.bin");
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    EXPECT_EQ(read_file("data.txt"),
              "# content\r\n[first_#.bin] trailing\r\n[second_#.bin]\r\n.dds >> textures\r\n"
              "+scripts.lua->.luac >> [+src]\r\n.ogg >> sounds\r\n");
}

TEST_F(PackageWriterTest, StoresTheGivenPackageIndexAndPartNumber) {
    PackageWriter writer;
    writer.package("[p#.bin]").mask(".a >> a");
    // stored_as() changes only the numbers recorded in the entry. The data still goes into part 1
    // of package 0, hence p001.bin, and the entry next to it keeps the real numbers 0 and 1.
    writer.add(0, 1, ".a", "moved", "bytes").stored_as(3, 7);
    writer.add(0, 1, ".a", "own", "bytes");
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    PartFile part = decode("p001.bin");
    ASSERT_EQ(part.folders.size(), 1u);
    ASSERT_EQ(part.folders[0].entries.size(), 2u);
    EXPECT_EQ(part.folders[0].entries[0].package, 3);
    EXPECT_EQ(part.folders[0].entries[0].part, 7);
    EXPECT_EQ(part.folders[0].entries[1].package, 0);
    EXPECT_EQ(part.folders[0].entries[1].part, 1);
}

TEST_F(PackageWriterTest, HookSeesTheImageAndItsChangesAreWritten) {
    PackageWriter writer;
    writer.package("[p#.bin]").mask(".a >> a");
    writer.add(0, 0, ".a", "one", "payload", Storage::Plain);
    // Starts at -1, an offset no part can have, so the check after write() also fails if the hook
    // never ran.
    int32_t directory_offset = -1;
    writer.set_part_hook([&](PackageWriter::PartImage& image) {
        // The path is relative to the output folder.
        EXPECT_EQ(image.path, "p000.bin");
        directory_offset = image.directory_offset;
        // Damage the directory offset, as a test of a broken file would.
        image.bytes.replace(image.bytes.size() - 4, 4, std::string("\xff\xff\xff\x7f", 4));
    });
    ASSERT_TRUE(writer.write(folder())) << writer.error();
    // The directory follows the one plain entry, and "payload" is 7 bytes long.
    EXPECT_EQ(directory_offset, 7);

    // The raw bytes are compared here; with its directory offset overwritten the file can't be
    // decoded.
    const std::string bytes = read_file("p000.bin");
    EXPECT_EQ(bytes.substr(0, 7), "payload");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\xff\xff\xff\x7f", 4));
}

// add() and the other describing calls report nothing themselves; a bad description comes to light
// when write() returns false and error() says why.
TEST_F(PackageWriterTest, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* what;
        // Applied to a writer that already has package 0, "[p#.bin]", so a package defined inside
        // a case gets index 1.
        std::function<void(PackageWriter&)> describe;
        const char* error;
    };
    const Case cases[] = {
        {"a name of 64 characters", [](PackageWriter& w) { w.add(0, 0, ".a", std::string(64, 'n'), "x"); },
         "name longer than 63 characters"},
        {"a folder of 128 characters",
         [](PackageWriter& w) { w.add(0, 0, "." + std::string(127, 'f'), "x", "x"); },
         "folder longer than 127 characters"},
        {"a data text of 1024 characters", [](PackageWriter& w) { w.add_text(0, 0, std::string(1024, 't')); },
         "text longer than 1023 characters"},
        {"a part number past a byte", [](PackageWriter& w) { w.add(0, 256, ".a", "x", "x"); },
         "part number out of 0..255"},
        {"an entry of a package not defined", [](PackageWriter& w) { w.add(5, 0, ".a", "x", "x"); },
         "no package of that index"},
        {"two parts in one file",
         [](PackageWriter& w) {
             // Without a "#" the name is the same for each part, so parts 0 and 1 would overwrite
             // each other.
             w.package("[fixed.bin]");
             w.add(1, 0, ".a", "x", "x");
             w.add(1, 1, ".a", "x", "x");
         },
         "both expand to [fixed.bin]"},
        {"a definition without a template",
         [](PackageWriter& w) {
             // The closing bracket is missing, so no template can be taken from the line.
             w.package("[broken");
             w.add(1, 0, ".a", "x", "x");
         },
         "has no template"},
    };
    for (const Case& c : cases) {
        // A new writer for each case, so that an error or an entry of one can't carry over to the
        // next.
        PackageWriter writer;
        writer.package("[p#.bin]").mask(".a >> a");
        c.describe(writer);
        EXPECT_FALSE(writer.write(folder())) << c.what;
        EXPECT_NE(writer.error().find(c.error), std::string::npos) << c.what << ": " << writer.error();
    }
    // The longest allowed texts are fine.
    PackageWriter writer;
    writer.package("[p#.bin]").mask(".a >> a");
    // The folder is 127 characters with its dot and the name 63, each one less than the sizes
    // refused above, as is the text of 1023 below.
    writer.add(0, 0, "." + std::string(126, 'f'), std::string(63, 'n'), "x");
    writer.add_text(0, 0, std::string(1023, 't'));
    EXPECT_TRUE(writer.write(folder())) << writer.error();
    PartFile part = decode("p000.bin");
    ASSERT_EQ(part.folders.size(), 1u);
    EXPECT_EQ(part.folders[0].entries[0].name, std::string(63, 'n'));
}

}  // namespace
