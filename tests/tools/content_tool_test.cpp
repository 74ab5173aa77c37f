/*
 * Runs the content tool as a separate program against small content folders built on the spot, one
 * group of tests for each of its commands. PackageWriter, or plain files where no package is
 * needed, lays down the content; run() then starts the tool, and the test compares its status,
 * stdout and stderr. The expected texts are mostly exact, so a change in a message or a column
 * shows up here. Content has to be written before run(), because the folder is the one thing the
 * two programs share.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "font_package/font_package.h"
#include "model_package/model_package.h"
#include "package_writer/package_writer.h"
#include "sound_package/sound_package.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "texture_package/texture_package.h"

namespace {

using Storage = PackageWriter::Storage;

// Bytes no text handling would keep intact.
std::string binary_bytes(size_t size) {
    std::string bytes;
    // The fixed seed makes each call with the same size return the same bytes, so a packed value
    // can be compared later with a fresh one.
    uint32_t state = 12345;
    // Each 64 bytes are 32 pseudo-random ones and then 32 copies of the block number: bytes 32 to
    // 63 are 0, bytes 96 to 127 are 1. The number is cut to a byte, so it starts again at 0 after
    // 256 blocks.
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The byte is taken
        // from bits 16 to 23, because the low bits of such a generator repeat after short cycles.
        state = state * 214013 + 2531011;
        // Runs of repeated values so that zlib has something to do.
        bytes += static_cast<char>(i % 64 < 32 ? (state >> 16) & 0xff : (i / 64) & 0xff);
    }
    return bytes;
}

// Fixture for the tool's commands. The list and cat tests share write_content(), whose names are
// repeated across packages and parts so that the tool has to choose a copy; the other tests write
// content of their own.
class ContentTool : public TempFolderTest {
protected:
    ProgramRun run(std::vector<std::string> arguments) { return run_program(CONTENT_TOOL_PATH, arguments); }

    // Two packages over parts 000 and 001; sizes of the entries as written,
    // keyed "package:part:name".
    void write_content() {
        PackageWriter writer;
        writer.line("# test content");
        // The package order here sets the index used by add(): 0 is "base", 1 is "lang". A
        // package's rules list folders for both, yet the entries added below need not match a mask
        // of their package, as with ".lua" in package 1.
        writer.package("[base_%_#.bin]").mask(".lua >> scripts").mask(".dds >> textures");
        writer.package("[lang_$_#.bin]").mask(".txt >> text");
        writer.add(0, 0, ".lua", "main", "print('base')");
        // This copy loses to "util v2" in part 001. The differing bytes and storage let the tests
        // tell from the text or the size which copy was used.
        writer.add(0, 0, ".lua", "util", "util v1", Storage::Stored);
        writer.add(0, 0, ".dds", "stone", stone_, Storage::Plain);
        writer.add(0, 0, ".dds", "big", big_);
        writer.add(1, 0, ".lua", "main", "print('lang')");
        writer.add(1, 0, ".lua", "cross", "cross from the later rule");
        writer.add(0, 1, ".lua", "util", "util v2");
        writer.add(0, 1, ".lua", "cross", "cross from the later part");
        writer.add(1, 1, ".txt@ui", "hello", "privet", Storage::Plain);
        // The tool lists the size an entry takes up in the part file, which depends on how it was
        // packed, so the sizes are taken from the writer's own layout instead of being computed
        // here.
        writer.set_part_hook([this](PackageWriter::PartImage& image) {
            for (const auto& entry : image.entries) {
                // Package and part belong in the key because a name occurs several times:
                // "0:0:util" and "0:1:util" are two entries of different sizes.
                sizes_[std::to_string(image.package) + ":" + std::to_string(image.part) + ":" + entry.name] =
                    entry.size;
            }
        });
        PackageWriter::Expansion expansion;
        // The "$" of the second template becomes "de", so the language package exists only as
        // lang_de_*.bin and is found only by a run with that language.
        expansion.language = "de";
        ASSERT_TRUE(writer.write(folder(), expansion)) << writer.error();
    }

    // Builds one expected row of "list": folder, name, stored size, package, part. It depends on
    // write_content() having filled sizes_; at() throws for a copy that was not written.
    std::string line(const std::string& folder_name, const std::string& name, int package, int part) {
        const int size = sizes_.at(std::to_string(package) + ":" + std::to_string(part) + ":" + name);
        return folder_name + "\t" + name + "\t" + std::to_string(size) + "\t" + std::to_string(package) +
               "\t" + std::to_string(part) + "\n";
    }

    // The length is given because the literal starts with a zero byte and would otherwise make an
    // empty string. Zeros, a CR LF pair and 0xff show whether stdout is passed on as binary.
    const std::string stone_ = std::string("\0\1\2\r\n\xff\0", 7);
    // Large and partly repetitive, so that the compressed path has to handle far more than a few
    // short strings.
    const std::string big_ = binary_bytes(300000);
    std::map<std::string, int> sizes_;
};

TEST_F(ContentTool, ListsEntriesInDatabaseOrderWithTheWinningCopies) {
    write_content();
    // "cross" is in package 1 part 0 and in package 0 part 1, and the part decides, giving 0 and
    // 1. "main" is in part 0 of both packages, so there the later package wins, giving 1 and 0.
    ProgramRun listed = run({"list", folder(), "--lang", "de"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    // A later part beats a later rule, a later rule beats an earlier one.
    EXPECT_EQ(listed.out, line(".dds", "big", 0, 0) + line(".dds", "stone", 0, 0) +
                              line(".lua", "cross", 0, 1) + line(".lua", "main", 1, 0) +
                              line(".lua", "util", 0, 1) + line(".txt@ui", "hello", 1, 1));

    // Without --lang the language is "en", whose package files do not exist.
    ProgramRun english = run({"list", folder()});
    // Missing language files are no error: the status stays 0, "main" falls back to the copy in
    // package 0, and "hello", which only the language package holds, drops out of the list.
    ASSERT_EQ(english.status, 0) << english.err;
    EXPECT_EQ(english.out, line(".dds", "big", 0, 0) + line(".dds", "stone", 0, 0) +
                               line(".lua", "cross", 0, 1) + line(".lua", "main", 0, 0) +
                               line(".lua", "util", 0, 1));
}

TEST_F(ContentTool, CatWritesTheDecodedBytes) {
    write_content();
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // The arguments are extension, name and an optional mask. "hello" was added to the folder
    // ".txt@ui" and is asked for as ".txt", "hello", "ui". Between them the cases cover plain and
    // compressed entries and names with several copies.
    const Case cases[] = {
        {{".dds", "stone"}, stone_},
        {{".dds", "big"}, big_},
        {{".lua", "main"}, "print('lang')"},
        {{".lua", "util"}, "util v2"},
        {{".lua", "cross"}, "cross from the later part"},
        {{".txt", "hello", "ui"}, "privet"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"cat", folder()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The language goes last, after the optional mask, so the same line serves cases with two
        // and with three arguments.
        arguments.insert(arguments.end(), {"--lang", "de"});
        ProgramRun got = run(arguments);
        EXPECT_EQ(got.status, 0) << c.arguments[1] << ": " << got.err;
        // The comparison is wrapped in EXPECT_TRUE so that a mismatch in the 300000-byte entry
        // reports a length and does not print both values.
        EXPECT_TRUE(got.out == c.expected) << c.arguments[1] << ": " << got.out.size() << " bytes";
    }
}

TEST_F(ContentTool, FailuresExitWithTheEngineErrors) {
    // Messages quote the path in the engine's form, from engine_path(), while the file itself is
    // created and removed through os_path() and write_file().
    const std::string rules = engine_path("data.txt");
    const std::string not_found = "\t\tFailed load resource [nothing.lua] with mask []: NOT FOUND\n";
    struct Case {
        const char* what;
        const char* data_txt;  // null: no rules file
        std::vector<std::string> arguments;
        std::string err;
    };
    // The syntax error quotes the bad line without its indentation and gives its number as 2,
    // although it is the fourth line of the file. The last case has valid rules but no a000.bin:
    // the absent part file adds no message of its own, and only the lookup fails.
    const Case cases[] = {
        {"no rules file",
         nullptr,
         {"list", folder()},
         "Expected game resources rules file at [" + rules + "]\n" +
             "Can't initialize resource rules from file [" + rules + "]\n"},
        {"a rules syntax error",
         "# comment\r\n\r\n[a#.bin]\r\n  no dot >> x\r\n[b#.bin]\r\n",
         {"list", folder()},
         "2: Expected symbol '.' at package extension mask definition: \n--\nno dot >> x\n--\n"
         "Can't initialize resource rules from file [" +
             rules + "]\n"},
        {"a missing resource", "[a#.bin]\r\n.lua >> x\r\n", {"cat", folder(), ".lua", "nothing"}, not_found},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so the rules file of the case before has to go first; the
        // case with a null data_txt depends on there being none.
        std::remove(os_path("data.txt").c_str());
        if (c.data_txt) write_file("data.txt", c.data_txt);
        ProgramRun got = run(c.arguments);
        EXPECT_EQ(got.status, 1) << c.what;
        EXPECT_EQ(got.err, c.err) << c.what;
        EXPECT_EQ(got.out, "") << c.what;
    }
}

// One unreadable part must not hide the content of the others, but it still has to show in the
// exit status, so that a script does not take a partial list for a full one.
TEST_F(ContentTool, ListOfContentWithARefusedPartFails) {
    PackageWriter writer;
    writer.package("[good_#.bin]").mask(".lua >> scripts");
    writer.package("[bad_#.bin]").mask(".lua >> scripts");
    writer.add(0, 0, ".lua", "main", "print('main')");
    writer.add(1, 0, ".lua", "lost", "print('lost')");
    writer.set_part_hook([](PackageWriter::PartImage& image) {
        // The hook swaps the image after the writer has laid it out, so bad_000.bin is written
        // with 2 bytes while good_000.bin stays whole.
        if (image.package == 1) image.bytes = "ab";
    });
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    // The entries of the parts read are listed all the same.
    ProgramRun listed = run({"list", folder()});
    EXPECT_EQ(listed.status, 1);
    // rfind with position 0 matches only at the very start, which makes it a "starts with" test.
    // The size column after the name is left unchecked.
    EXPECT_EQ(listed.out.rfind(".lua\tmain\t", 0), 0u) << listed.out;
    EXPECT_EQ(listed.out.find("lost"), std::string::npos) << listed.out;
    const std::string bad = engine_path("bad_000.bin");
    EXPECT_EQ(listed.err, "Fail read package header [" + bad + "]\nPackage [" + bad +
                              "]: 2 bytes are too short for a directory\n");
}

TEST_F(ContentTool, TextPrintsALayoutsLinesAndQuads) {
    PackageWriter writer;
    writer.package("[fonts_#.bin]").mask(".font4 >> fonts");
    // The entry is named "console" alone. The ".center" in the command below is not part of the
    // packed name; it shows up in the output as the alignment.
    writer.add(0, 0, ".font4", "console", font_file_bytes(console_font()));
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    // "ab" at size 1 without a width limit: the line is its own width, 8 + 7,
    // so the scale is 1/15; one line 18 high, quads 16/18 of it. Centred, a
    // full line starts at the left edge. Texture values: "a" is cell 65 of
    // the 16-column grid, "b" cell 66, both on row 4 of 8.
    ProgramRun got = run({"text", folder(), "console.center", "ab"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    // Quad 0 runs from -0.5 to -0.5 + 8/15 = 0.033333, and quad 1 is as wide again and ends at
    // 0.56667. That is past the right edge at 0.5, because a quad covers the full cell of 8 while
    // the line width counts 7 for the last letter. The lower edge is -0.5 + 16/18 = 0.38889. For
    // "a", column 1 gives 1/16 = 0.0625 and row 4 gives 4/8 = 0.5.
    EXPECT_EQ(got.out,
              "font: cell 8 x 16, line gap 2, 95 glyphs, 1 ranges, alignment 2\n"
              "layout: width 15, height 18, scale 0.066667\n"
              "line 0: 1 words, width 1\n"
              "quad 0: -0.5 -0.5 0.033333 0.38889  texture 0.0625 0.5 0.125 0.625\n"
              "quad 1: 0.033333 -0.5 0.56667 0.38889  texture 0.125 0.5 0.1875 0.625\n");

    ProgramRun missing = run({"text", folder(), "nofont", "ab"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    // Both messages are expected: the failed lookup and then the text setup that had no font to
    // work with.
    EXPECT_EQ(missing.err, "Can`t find font [nofont]\nFont not initialized. Cannot setup text\n");
}

TEST_F(ContentTool, TextureLoadsThroughTheManagerWithinTheAdapterLimit) {
    PackageWriter writer;
    writer.package("[base_%_#.bin]").mask(".dds >> textures");
    // Seven levels are the full chain for 64 pixels: 64, 32, 16, 8, 4, 2, 1. Under the limit of 32
    // the largest level is dropped, which leaves the six levels expected below.
    writer.add(0, 0, ".dds", "wall", write_dds(RgbaPixels::pattern(64, 64), DdsStorage::kDxt1, 7),
               Storage::Plain);
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    // "Wall" finds the entry "wall", and the log line gives the name in lower case.
    ProgramRun reduced = run({"texture", folder(), "Wall", "--max", "32"});
    ASSERT_EQ(reduced.status, 0) << reduced.err;
    EXPECT_EQ(
        reduced.out,
        "handler\tpacked (1)\nsize\t32x32\nformat\tD3DFMT_DXT1\nlevels\t6\npool\tD3DPOOL_DEFAULT\n"
        "log\tTexture [wall] too big (64x64), current hardware support only (32x32). Reduce to (32x32)\n");

    ProgramRun fitting = run({"texture", folder(), "wall"});
    ASSERT_EQ(fitting.status, 0) << fitting.err;
    EXPECT_EQ(fitting.out,
              "handler\tpacked (1)\nsize\t64x64\nformat\tD3DFMT_DXT1\nlevels\t7\npool\tD3DPOOL_DEFAULT\n");

    ProgramRun missing = run({"texture", folder(), "door"});
    // This failure is reported on stdout as a "log" line, so the text is compared with out and not
    // with err as in the font and model tests.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "log\t Cannot allocate  texture [door]: Not found\n");
}

TEST_F(ContentTool, ModelPrintsItsTreeAndWritesBothFormsBack) {
    PackageWriter writer;
    writer.package("[base_%_#.bin]").mask(".mh4 >> models").mask(".mx4 >> models");
    // The same model is the source of the packed files and of the comparison at the end, so the
    // test is a full round trip through the tool.
    const ModelFile crate = crate_model();
    writer.add(0, 0, ".mh4", "crate", model_header_bytes(crate));
    writer.add(0, 0, ".mx4", "crate", model_data_bytes(crate));
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    // The crate's box, its place in its source scene, its zones by name, its empty property set.
    const std::string tree =
        "<model type='default'>\n"
        "  <BBOXsize length='1.0000' height='1.0000' width='1.0000'/>\n"
        "  <source-position x='2.000000' y='0.000000' z='-3.000000'/>\n"
        "  <action_zone count='2'>\n"
        "    <inspect No='0' bone=''>\n"
        "      <action2parent>\n"
        "        <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>\n"
        "        <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>\n"
        "        <v-z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>\n"
        "        <c class='Vector' x='0.000000' y='0.500000' z='0.750000'/>\n"
        "      </action2parent>\n"
        "      <spot2action class='Vector' x='0.000000' y='0.000000' z='1.000000'/>\n"
        "      <size class='Vector' x='1.500000' y='1.000000' z='0.500000'/>\n"
        "    </inspect>\n"
        "    <open No='1' bone=''>\n"
        "      <action2parent>\n"
        "        <v-x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>\n"
        "        <v-y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>\n"
        "        <v-z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>\n"
        "        <c class='Vector' x='0.000000' y='1.000000' z='0.000000'/>\n"
        "      </action2parent>\n"
        "      <spot2action class='Vector' x='0.000000' y='0.000000' z='-1.000000'/>\n"
        "      <size class='Vector' x='1.000000' y='0.250000' z='1.000000'/>\n"
        "    </open>\n"
        "  </action_zone>\n"
        "  <property>\n"
        "    <texture-set>0</texture-set>\n"
        "    <light-rules>\n"
        "      <morning/>\n"
        "      <day/>\n"
        "      <evening/>\n"
        "      <nighttime/>\n"
        "    </light-rules>\n"
        "    <animation-rules rules-count='0'/>\n"
        "  </property>\n"
        "  <elements/>\n"
        "  <lights/>\n"
        "  <particles/>\n"
        "</model>\n";

    // "--write" names a folder, and the tool puts both files there under the model's name. The
    // test does not create "out" beforehand.
    ProgramRun shown = run({"model", folder(), "crate", "--write", os_path("out")});

    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, tree);
    // The files must match byte for byte, so anything the tool drops or reorders between reading
    // and writing shows here even when the printed tree looks right.
    EXPECT_EQ(read_file("out/crate.mh4"), model_header_bytes(crate));
    EXPECT_EQ(read_file("out/crate.mx4"), model_data_bytes(crate));

    ProgramRun missing = run({"model", folder(), "barrel"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Can't load model [barrel]\n");
}

// The bytes of an ".ogg" sine; empty, with a test failure, when the encoder refuses it.
std::string sine_ogg(int channels, int rate, double seconds) {
    std::string bytes;
    std::string error;
    // ADD_FAILURE records the error and goes on; the ASSERT macros return without a value and so
    // can't be used in a function that returns a string.
    if (!encode_ogg_vorbis(sine_pcm(channels, rate, 440.0, seconds), OggVorbisOptions(), bytes, error))
        ADD_FAILURE() << error;
    return bytes;
}

TEST_F(ContentTool, SoundPrintsAPackedSoundsFormatAndLength) {
    PackageWriter writer;
    writer.package("[sounds_#.bin]").mask("x.ogg >> x");
    // The part after "@" is what the command takes as its channel, so "beep" can be found under
    // "effect" only.
    writer.add(0, 0, ".ogg@effect", "beep", sine_ogg(1, 22050, 0.5), Storage::Plain);
    writer.add(0, 0, ".ogg@music", "theme", sine_ogg(2, 44100, 1.5), Storage::Plain);
    writer.add(0, 0, ".ogg@voice", "hello", sine_ogg(1, 48000, 0.25), Storage::Plain);
    writer.add(0, 0, ".ogg@effect", "noise", binary_bytes(4000), Storage::Plain);
    ASSERT_TRUE(writer.write(folder())) << writer.error();

    struct Case {
        const char* channel;
        const char* name;
        std::string out;
    };
    // The byte count is that of the decoded 16-bit samples: rate x channels x 2 x duration. For
    // "theme" that is 44100 x 2 x 2 x 1.5 = 264600.
    const Case cases[] = {
        {"effect", "beep", "channels\t1\nrate\t22050\nduration\t0.500\nbytes\t22050\n"},
        {"music", "theme", "channels\t2\nrate\t44100\nduration\t1.500\nbytes\t264600\n"},
        {"voice", "hello", "channels\t1\nrate\t48000\nduration\t0.250\nbytes\t24000\n"},
    };
    for (const Case& c : cases) {
        ProgramRun got = run({"sound", folder(), c.channel, c.name});
        ASSERT_EQ(got.status, 0) << c.name << ": " << got.err;
        EXPECT_EQ(got.err, "") << c.name;
        EXPECT_EQ(got.out, c.out) << c.name;
    }

    // Here the field "out" holds the expected stderr text. "beep" exists, but in another channel,
    // and "noise" is found but holds no Vorbis data, which separates a failed lookup from a failed
    // decode.
    const Case failures[] = {
        {"music", "beep", "Can't find sound [beep.ogg] in folder [music]\n"},
        {"effect", "nothing", "Can't find sound [nothing.ogg] in folder [effect]\n"},
        {"effect", "noise",
         "Can't decode sound [noise.ogg]: OV_ENOTVORBIS:Bitstream does not contain any Vorbis data.\n"},
    };
    for (const Case& c : failures) {
        ProgramRun got = run({"sound", folder(), c.channel, c.name});
        EXPECT_EQ(got.status, 1) << c.name;
        EXPECT_EQ(got.out, "") << c.name;
        EXPECT_EQ(got.err, c.out) << c.name;
    }
}

TEST_F(ContentTool, MoviePrintsAClipsShapeAndLength) {
    std::filesystem::create_directories(os_path(".movie/default"));
    // Six frames at 12 per second give the duration of 0.500 expected below. The clip is a loose
    // file under .movie/default, so this test needs neither packages nor a rules file.
    const ProgramRun written =
        run_program(MOVIE_PACKAGE_TOOL_PATH, {os_path(".movie/default/intro.ogv"), "6", "12"});
    ASSERT_EQ(written.status, 0) << written.err;
    write_file(".movie/default/broken.ogv", binary_bytes(3000));

    ProgramRun shown = run({"movie", folder(), "intro"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, "width\t64\nheight\t48\nframe rate\t12\nduration\t0.500\n");

    // "outro" was never written and "broken" is no video. Both must give the same opening message;
    // the reason after the colon is left open.
    for (const char* name : {"outro", "broken"}) {
        ProgramRun failed = run({"movie", folder(), name});
        EXPECT_EQ(failed.status, 1) << name;
        EXPECT_EQ(failed.out, "") << name;
        // The message has the engine's form of the path, with backslashes, although the files were
        // created with forward slashes.
        const std::string path = engine_path(".movie\\default\\" + std::string(name) + ".ogv");
        EXPECT_EQ(failed.err.rfind("Can't open video [" + path + "]: ", 0), 0u) << failed.err;
    }
}

// No content is written here, so the usage text has to come before any attempt to read the folder;
// otherwise stderr would begin with the error about the rules file.
TEST_F(ContentTool, WrongArgumentsShowTheUsage) {
    // The type is spelled out because nested braces, the empty list among them, give the compiler
    // nothing to deduce from. Besides missing and extra arguments, the list has limits and
    // "--draw" values that are zero, negative, not a number or followed by other characters, and
    // options that don't go with the command or with each other.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {"list"},
             {"cat", folder(), ".lua"},
             {"show", folder()},
             {"list", folder(), "--verbose"},
             {"text", folder(), "console"},
             {"texture", folder()},
             {"texture", folder(), "wall", "--max", "0"},
             {"texture", folder(), "wall", "--max", "32x"},
             {"model", folder()},
             {"model", folder(), "crate", "--write"},
             {"model", folder(), "crate", "--draw", "0"},
             {"model", folder(), "crate", "--draw", "-2"},
             {"model", folder(), "crate", "--draw", "3x"},
             {"model", folder(), "crate", "--draw", "nan"},
             {"model", folder(), "crate", "--draw", "3", "--write", folder()},
             {"texture", folder(), "wall", "--draw", "3"},
             {"model", folder(), "crate", "--scene", "room"},
             {"sound", folder(), "effect"},
             {"sound", folder(), "effect", "beep", "extra"},
             {"movie", folder()},
             {"dialog", folder()},
             {"dialog", folder(), "talk", "extra"}}) {
        ProgramRun got = run(arguments);
        EXPECT_EQ(got.status, 1);
        // Only the start of the usage text is fixed, so its list of commands can grow without a
        // change here.
        EXPECT_EQ(got.err.rfind("usage: content-tool", 0), 0u) << got.err;
    }
}

}  // namespace
