/*
 * Lets scripts set and clear achievements and checks the text file that keeps them, one name to a
 * line, together with the log. The setup points the game's paths into the test's data folder
 * before the scripts start.
 */
#include "app/world/steam_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/script_content.h"

namespace {

using Texts = std::vector<std::string>;

// The store's achievements in the per-user folder of the test, reached by the
// scripts through "steam_manager".
class SteamManagerScript : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        paths().set(GamePaths::kAppDataFolder, engine_path("data").c_str());
        paths().set(GamePaths::kLocalFolderName, "Game");
        // The store does not make this folder itself: without it, writing fails.
        std::filesystem::create_directories(os_path(kUserFolder));
        // The manager is shared by the tests, so it is reset before and after each one.
        steam_manager().reset();
        add_steam_manager_script_registration();
        ASSERT_TRUE(start(""));
    }
    void TearDown() override {
        steam_manager().reset();
        ScriptContentTest::TearDown();
    }

    std::string stored() const { return read_file(std::string(kUserFolder) + "/achievements.txt"); }

    static constexpr const char* kUserFolder = "data/Bellcrane/Game";
};

}  // namespace

TEST_F(SteamManagerScript, ScriptsSetAndClearAchievements) {
    ASSERT_TRUE(
        run("steam_manager:set_achievement('ACH_WIN')\n"
            "steam_manager:set_achievement('ACH_SWIM')\n"
            "steam_manager:clear_achievement('ACH_WIN')\n"));
    EXPECT_EQ(stored(), "ACH_SWIM\r\n");
    EXPECT_EQ(log.texts(), (Texts{"Achievement [ACH_WIN] set", "Achievement [ACH_SWIM] set",
                                  "Achievement [ACH_WIN] cleared"}));

    // A later run finds them.
    steam_manager().reset();
    ASSERT_TRUE(run("steam_manager:clear_achievement('ACH_SWIM')"));
    EXPECT_EQ(stored(), "");
}

TEST_F(SteamManagerScript, UnusableNameIsLoggedAndStoresNothing) {
    // The script turns \\n into a real line break, which would split one name over two lines of
    // the file.
    ASSERT_TRUE(
        run("steam_manager:set_achievement('')\n"
            "steam_manager:set_achievement('A\\nB')\n"));
    EXPECT_EQ(log.texts(),
              (Texts{"Achievement name [] is not usable", "Achievement name [A\nB] is not usable"}));
    EXPECT_FALSE(exists(std::string(kUserFolder) + "/achievements.txt"));
}

TEST_F(SteamManagerScript, UnwritableStoreIsLogged) {
    std::filesystem::remove_all(os_path(kUserFolder));
    // The script itself still runs through; the failure shows only in the log, which has no "set"
    // message.
    ASSERT_TRUE(run("steam_manager:set_achievement('ACH_WIN')"));
    EXPECT_EQ(log.texts(), Texts{"Achievement [ACH_WIN] could not be stored"});
}
