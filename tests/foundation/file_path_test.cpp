/*
 * Checks how a FilePath splits text into components, joins them with backslashes, edits the end of
 * the last one and creates the folders leading to a file. Most tests build a path from text, apply
 * one operation and compare build() and, where the split matters, count(). The folder tests work
 * inside a temporary folder, where engine_path gives the text handed to FilePath and os_path the
 * name that std::filesystem checks.
 */
#include "core/foundation/file_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

// Appends the texts in order to one path, so a case can show a later text adding to or replacing
// the earlier ones.
FilePath path_of(const std::vector<std::string>& texts) {
    FilePath path;
    for (const std::string& text : texts) path.append(text.c_str());
    return path;
}

}  // namespace

TEST(FilePath, AppendSplitsAndJoinsComponents) {
    struct Case {
        std::vector<std::string> texts;
        std::string expected;
        int32_t count;
    };
    // A text that begins with a drive replaces the path: "D:\b" then "E:\a" leaves two components,
    // not four. Dots are ordinary components and are not resolved.
    const Case cases[] = {
        {{"D:/Games/", "\"x y\"", "/data.txt"}, "D:\\Games\\x y\\data.txt", 4},
        {{"D:\\b", "E:\\a"}, "E:\\a", 2},
        {{"a", "C:"}, "C:", 1},
        {{"a", "\"C\":x"}, "C:x", 1},           // quotes go before the drive is seen
        {{"a", "\\C:\\x"}, "a\\C:\\x", 3},        // a leading separator is no drive
        {{"a", "b\\\\c//d\\"}, "a\\b\\c\\d", 4},  // empty pieces are skipped
        {{"a", ""}, "a", 1},
        {{"a\\..", ".\\b"}, "a\\..\\.\\b", 4},
        {{}, "", 0},
    };
    for (const Case& c : cases) {
        FilePath path = path_of(c.texts);
        EXPECT_EQ(path.build(), c.expected);
        EXPECT_EQ(path.count(), c.count) << c.expected;
    }
}

TEST(FilePath, AppendIgnoresNullAndOverlongText) {
    FilePath path("a");
    path.append(nullptr);
    // The longest text taken is 2048 characters; one more and the append changes nothing.
    path.append(std::string(2049, 'x').c_str());
    EXPECT_EQ(path.build(), "a");
    path.append(std::string(2048, 'y').c_str());
    EXPECT_EQ(path.count(), 2);
}

TEST(FilePath, ComponentIsCutTo127Characters) {
    FilePath path(("Z:\\" + std::string(200, 'n') + "\\f").c_str());
    ASSERT_EQ(path.count(), 3);
    EXPECT_EQ(path.component(1).str(), std::string(127, 'n'));
}

TEST(FilePath, AppendPathAddsAllComponents) {
    FilePath path("Z:\\a");
    path.append_path(FilePath("b\\c"));
    EXPECT_EQ(path.build(), "Z:\\a\\b\\c");
}

TEST(FilePath, BuildJoinsFirstComponents) {
    FilePath path("Z:\\a\\b\\c");
    EXPECT_EQ(path.build(0), "");
    EXPECT_EQ(path.build(2), "Z:\\a");
    // A negative count, or one past the four components held, gives the whole path.
    EXPECT_EQ(path.build(-1), "Z:\\a\\b\\c");
    EXPECT_EQ(path.build(9), "Z:\\a\\b\\c");
}

TEST(FilePath, RemoveExtensionCutsFromLastDot) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a\\b.c.d", "a\\b.c"}, {"a\\b", "a\\b"},      {"a.b\\c", "a.b\\c"},
        {"a\\b.", "a\\b"},      {"a\\x.y.", "a\\x.y"},
    };
    for (const Case& c : cases) {
        FilePath path(c.text);
        path.remove_extension();
        EXPECT_EQ(path.build(), c.expected) << c.text;
    }
}

TEST(FilePath, RemoveExtensionStopsAtSeparatorInsideComponent) {
    FilePath path("a\\b.c");
    // The suffix is not split at its separator, so the last component becomes "b.c\d" and the
    // count stays 2.
    path.append_suffix("\\d");
    path.remove_extension();
    EXPECT_EQ(path.build(), "a\\b.c\\d");
    EXPECT_EQ(path.count(), 2);
}

TEST(FilePath, NameThatIsAllExtensionIsDeletedToNull) {
    LogCapture log;
    FilePath path("a\\.txt");
    path.remove_extension();
    // The emptied component stays in the path, hence the trailing separator and the unchanged
    // count.
    EXPECT_EQ(path.build(), "a\\");
    EXPECT_EQ(path.count(), 2);
    EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>{"FILEPATH [a\\.txt] DELETED TO NULL"});
}

TEST(FilePath, SetExtensionReplacesOrAddsExtension) {
    struct Case {
        std::string text;
        const char* extension;
        std::string expected;
    };
    // In the last case 125 characters plus ".log" would make 129, so the 127-character limit
    // leaves ".l".
    const Case cases[] = {
        {"a\\b.txt", ".log", "a\\b.log"},
        {"a\\b", ".log", "a\\b.log"},
        {"a\\b.c.d", "", "a\\b.c"},
        {std::string(125, 'n') + ".txt", ".log", std::string(125, 'n') + ".l"},
    };
    for (const Case& c : cases) {
        FilePath path(c.text.c_str());
        path.set_extension(c.extension);
        EXPECT_EQ(path.build(), c.expected);
    }
}

TEST(FilePath, AppendSuffixExtendsLastComponent) {
    FilePath path("a\\b.c");
    path.append_suffix("_x");
    EXPECT_EQ(path.build(), "a\\b.c_x");
    // An empty path has no last component to extend, and the suffix does not create one.
    FilePath empty;
    empty.append_suffix("_x");
    EXPECT_EQ(empty.count(), 0);
}

class FilePathFolders : public TempFolderTest {};

TEST_F(FilePathFolders, MakeDirectoriesCreatesMissingFolders) {
    // The last component is taken as a file name, so only x, y and z become folders.
    FilePath path(engine_path("x/y/z/file.txt").c_str());
    EXPECT_TRUE(path.make_directories());
    EXPECT_TRUE(std::filesystem::is_directory(os_path("x/y/z")));
    EXPECT_FALSE(exists("x/y/z/file.txt"));
    EXPECT_TRUE(path.make_directories());  // nothing left to create
}

TEST_F(FilePathFolders, CreateFileFoldersTakesPathText) {
    EXPECT_TRUE(create_file_folders((engine_path() + "/deep/er/save.dat").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(os_path("deep/er")));
}

TEST_F(FilePathFolders, MakeDirectoriesFailsWhenCreationFails) {
    // A plain file stands where a folder is needed, so nothing can be created below it.
    write_file("blocker", "x");
    FilePath path(engine_path("blocker/sub/file.txt").c_str());
    EXPECT_FALSE(path.make_directories());
    EXPECT_FALSE(exists("blocker/sub"));
}

// Some leading folder must already exist. A lone file name or an empty path offers none, so both
// fail as well.
TEST_F(FilePathFolders, MakeDirectoriesFailsWithoutExistingPrefix) {
    EXPECT_FALSE(FilePath("no-such-root-3f9\\a\\file.txt").make_directories());
    EXPECT_FALSE(std::filesystem::exists("no-such-root-3f9"));
    EXPECT_FALSE(FilePath("file.txt").make_directories());
    EXPECT_FALSE(FilePath().make_directories());
}
