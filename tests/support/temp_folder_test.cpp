/*
 * Checks that destructors alone undo what the temporary folder and its fixture set up. Each test
 * keeps the folder's path outside an inner block, lets the owner go at the end of that block, and
 * then looks at the disk; the fixture test also looks at the environment.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_environment.h"

namespace temp_folder_test {

namespace fs = std::filesystem;

// A fixture whose own TearDown does not call the temporary folder's, run by
// hand: set up, its test body, its TearDown, then destroyed.
class ForgetfulFixture : public TempFolderTest {
public:
    void TestBody() override {}
    // Hides the base TearDown, which leaves the clean-up to the destructors of the fixture's
    // members.
    void TearDown() override {}
    void set_up() { SetUp(); }
    using TempFolderTest::folder;
};

struct Variable {
    const char* name;
    const char* folder;
};
const Variable kVariables[] = {{"XDG_DATA_HOME", "/data"}, {"XDG_RUNTIME_DIR", "/run"}};

TEST(TempFolder, GoesWithTheFixtureAndPutsTheVariablesBackWhenItsTearDownIsNotCalled) {
    // One variable starts with a value and the other unset, so both kinds of restoring are
    // checked.
    ScopedEnvironment data_home("XDG_DATA_HOME", "/nowhere/data");
    ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR");
    std::string made;
    {
        ForgetfulFixture fixture;
        fixture.set_up();
        made = fixture.folder();
        ASSERT_FALSE(made.empty());
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(fs::path(made).filename().string().rfind("game-test-", 0), 0u) << made;
        EXPECT_EQ(fs::path(made).parent_path(), fs::temp_directory_path());
        for (const Variable& variable : kVariables) {
            // A null pointer must not reach the string comparison below.
            ASSERT_NE(std::getenv(variable.name), nullptr) << variable.name;
            EXPECT_EQ(std::getenv(variable.name), made + variable.folder) << variable.name;
            EXPECT_TRUE(fs::is_directory(made + variable.folder)) << variable.name;
        }
        fixture.TearDown();
    }
    EXPECT_FALSE(fs::exists(made)) << made;
    ASSERT_NE(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_DATA_HOME"), "/nowhere/data");
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

TEST(TempFolder, ScopedFolderIsRemovedWithWhatItHolds) {
    std::string made;
    {
        ScopedTempFolder folder("game-test");
        made = folder.path();
        ASSERT_FALSE(made.empty());
        fs::create_directories(made + "/a/b");
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the folder goes.
        std::ofstream(made + "/a/b/file") << "bytes";
    }
    EXPECT_FALSE(fs::exists(made)) << made;
}

}  // namespace temp_folder_test
