/*
 * Runs pack-content on a small source tree and reads the resulting part files back with the test
 * reader. The tree is src/<package index>/<part number>/, with optional "@mask" folders, next to a
 * data.txt with the rules. Each test writes under src, calls pack(), which writes to out, and then
 * looks at the output files or at the error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/part_file_reader.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class PackContent : public TempFolderTest {
protected:
    ProgramRun pack(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments{os_path("src"), os_path("out")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run_program(PACK_CONTENT_PATH, arguments);
    }

    // A failed read is recorded but does not stop the test, since the function returns a value;
    // callers therefore assert the folder count before they index into it.
    PartFile decode(const std::string& name) {
        PartFile part;
        std::string error;
        EXPECT_TRUE(read_part_file(read_file(name), part, error)) << name << ": " << error;
        return part;
    }
};

TEST_F(PackContent, BuildsPartsFromTheSourceTree) {
    write_file("src/data.txt",
               "# demo\r\n[main_#.bin]\r\n.lua >> scripts\r\n[lang_$_#.bin]\r\n.txt >> text\r\n");
    // 5000 equal letters, so that compression is certain to pay off.
    const std::string script(5000, 'l');
    write_file("src/0/000/init.lua", script);
    write_file("src/0/000/@ui/menu.lua", "menu");
    write_file("src/0/000/stone.tex.dds", "texture");
    write_file("src/0/000/empty.dat", "");
    write_file("src/0/001/init.lua", "patched");
    write_file("src/1/000/hello.txt", "privet");

    ProgramRun run = pack({"--lang", "ru"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The rules file is passed on unchanged, comment and CR LF included.
    EXPECT_EQ(read_file("out/data.txt"),
              "# demo\r\n[main_#.bin]\r\n.lua >> scripts\r\n[lang_$_#.bin]\r\n.txt >> text\r\n");

    const std::string main = read_file("out/main_000.bin");
    PartFile part = decode("out/main_000.bin");
    // Folders in file-name order of their first entry; "@ui" sorts first.
    ASSERT_EQ(part.folders.size(), 4u);
    EXPECT_EQ(part.folders[0].name, ".lua@ui");
    EXPECT_EQ(part.folders[0].entries[0].name, "menu");
    EXPECT_EQ(part.folders[1].name, ".dat");
    EXPECT_EQ(part.folders[1].entries[0].size, 0);
    EXPECT_EQ(part.folders[2].name, ".lua");
    const PartFileEntry& init = part.folders[2].entries[0];
    EXPECT_EQ(init.name, "init");
    // The first byte of a packed block is its method, and 1 is the compressed one;
    // read_part_entry() undoes it.
    EXPECT_EQ(static_cast<uint8_t>(main[init.offset]), 1);
    EXPECT_EQ(read_part_entry(main, init), script);
    EXPECT_NE(init.file_time, 0u);
    EXPECT_EQ(part.folders[3].name, ".dds");
    // Only the last extension picks the folder; the rest of "stone.tex.dds" stays in the name.
    EXPECT_EQ(part.folders[3].entries[0].name, "stone.tex");
    // Pictures are mapped straight from the part file: their bytes alone.
    const PartFileEntry& stone = part.folders[3].entries[0];
    EXPECT_EQ(stone.size, 7);
    EXPECT_EQ(main.substr(stone.offset, 7), "texture");

    PartFile patch = decode("out/main_001.bin");
    ASSERT_EQ(patch.folders.size(), 1u);
    EXPECT_EQ(patch.folders[0].entries[0].part, 1);
    EXPECT_EQ(read_part_entry(read_file("out/main_001.bin"), patch.folders[0].entries[0]), "patched");

    PartFile language = decode("out/lang_ru_000.bin");
    ASSERT_EQ(language.folders.size(), 1u);
    // The package index comes from the source folder "1", which matches the second template, and
    // "--lang ru" fills its "$".
    EXPECT_EQ(language.folders[0].entries[0].package, 1);
}

TEST_F(PackContent, RefusesSourcesTheRunTimeCouldNotRead) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* error;
    };
    // The expected texts are fragments looked up within stderr. In the first case part 002 exists
    // without 001, and in the second the rules define only package 0.
    const Case cases[] = {
        {"a gap in the part numbers",
         {{"data.txt", "[a#.bin]\r\n.a >> a\r\n"}, {"0/000/x.a", "1"}, {"0/002/x.a", "2"}},
         "pack-content: no package has part 001, so the later parts would never be read\n"},
        {"a package folder beyond the rules",
         {{"data.txt", "[a#.bin]\r\n.a >> a\r\n"}, {"1/000/x.a", "1"}},
         "names no package of data.txt"},
        {"a file without an extension",
         {{"data.txt", "[a#.bin]\r\n.a >> a\r\n"}, {"0/000/noext", "1"}},
         "has no extension"},
        {"a name the format cannot hold",
         {{"data.txt", "[a#.bin]\r\n.a >> a\r\n"}, {"0/000/" + std::string(64, 'n') + ".a", "1"}},
         "name longer than 63 characters"},
        {"no rules file", {{"0/000/x.a", "1"}}, "can't read"},
    };
    for (const Case& c : cases) {
        // Files left from the case before could hide the error under test, above all a data.txt in
        // the last case.
        fs::remove_all(os_path("src"));
        for (const auto& file : c.files) write_file("src/" + file.first, file.second);
        ProgramRun run = pack();
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << ": " << run.err;
    }
}

}  // namespace
