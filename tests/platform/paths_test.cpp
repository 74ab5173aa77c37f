/*
 * Tests the mapping between engine paths, with backslashes and a Z: drive standing for the root,
 * and system paths. It also tests the lookup that finds an existing file whatever the case of its
 * name.
 */
#include "platform/system/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

TEST(PlatformPaths, MapsBetweenEngineAndSystemForms) {
    struct Case {
        const char* engine;
        const char* os;
    } cases[] = {
        {"Z:\\home\\user\\game.ini", "/home/user/game.ini"},
        {"z:\\tmp", "/tmp"},
        {"Z:", "/"},
        {"data\\data.txt", "data/data.txt"},
        {"", ""},
    };
    // The drive letter counts in either case, and a path without a drive stays relative.
    for (const Case& c : cases) EXPECT_EQ(platform::to_os_path(c.engine), c.os) << c.engine;

    EXPECT_EQ(platform::to_engine_path("/home/user/game.ini"), "Z:\\home\\user\\game.ini");
    EXPECT_EQ(platform::to_engine_path("/tmp/"), "Z:\\tmp");
    EXPECT_EQ(platform::to_engine_path("/"), "Z:\\");
}

TEST(PlatformPaths, RelativeSystemPathBecomesAbsolute) {
    // The other direction is not symmetric: a relative system path is first joined to the working
    // folder.
    std::string engine = platform::to_engine_path("some/file.txt");
    std::string expected = (std::filesystem::current_path() / "some" / "file.txt").string();
    EXPECT_EQ(platform::to_os_path(engine), expected);
}

class PlatformResolve : public TempFolderTest {};

TEST_F(PlatformResolve, FindsLooseFilesIgnoringCase) {
    write_file("Content/Data.TXT", "x");
    std::string wanted = engine_path("content\\data.txt");
    EXPECT_EQ(platform::resolve_os_path(wanted), os_path("Content/Data.TXT"));
}

TEST_F(PlatformResolve, PrefersTheExactName) {
    // Two names differing only in case need a case-sensitive file system.
    write_file("a/file", "1");
    write_file("a/FILE", "2");
    EXPECT_EQ(platform::resolve_os_path(engine_path("a\\FILE")), os_path("a/FILE"));
}

TEST_F(PlatformResolve, MissingPathMapsPlainly) {
    // With nothing to find, the result is the same as a plain conversion, so it can still name a
    // file to be created.
    EXPECT_EQ(platform::resolve_os_path(engine_path("none\\here")), os_path("none/here"));
}
