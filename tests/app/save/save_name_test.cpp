#include "app/save/save_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/time_system.h"
#include "platform/system/paths.h"
#include "support/saved_world_fixture.h"

namespace {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs the test from a folder that holds files named like the game's own.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

class SaveNameTest : public SavedWorldTest {
protected:
    std::string save_folder() const {
        return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFolder));
    }

    Texts sorted(Texts texts) const {
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    Texts save_files() const {
        Texts names;
        if (fs::exists(save_folder()))
            for (const auto& entry : fs::directory_iterator(save_folder()))
                names.push_back(entry.path().filename().string());
        return sorted(names);
    }

    Texts listed_names() {
        save().build_save_list();
        Texts names;
        for (int32_t i = 0; i < save().save_list().count(); ++i)
            names.push_back(save().save_list().at(i)->name);
        return sorted(names);
    }

    // Every file of the test's folder outside the save folder.
    std::set<std::string> files_outside_saves() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder())) {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && path.rfind(save_folder() + "/", 0) != 0) files.insert(path);
        }
        return files;
    }

    // Saves with the game clock at the mark, so that a load shows which save it read.
    bool save_marked(const std::string& name, double mark) {
        TimeSystem::instance()->game_clock.time = mark;
        return prepare_picture() && save().save_game(name.c_str());
    }

    double loaded_mark(const std::string& name) {
        TimeSystem::instance()->game_clock.time = -1.0;
        if (!save().load_game(name.c_str())) return -1.0;
        return TimeSystem::instance()->game_clock.time;
    }
};

struct NameCase {
    // A save made first, or none.
    const char* beside;
    std::string name;
    // False: refused with a log line.
    bool saved;
    // The save folder's files and the list's names afterwards, in name order.
    Texts files;
    Texts listed;
};

}  // namespace

TEST_F(SaveNameTest, EverySaveHasAFileOfItsOwnThatTheListNamesAndLoadsOrIsRefused) {
    const std::string long_name(200, 'n');
    const std::vector<NameCase> cases = {
        {nullptr, "\"", false, {}, {}},
        {"keep", "keep.old", true, {"keep.jpg", "keep.old.jpg"}, {"keep", "keep.old"}},
        {nullptr, ".", false, {}, {}},
        {nullptr, ".x", false, {}, {}},
        // Names differing only in case are one save, under the case last saved.
        {"slot1", "Slot1", true, {"Slot1.jpg"}, {"Slot1"}},
        {nullptr, "game", true, {"game.jpg"}, {"game"}},
        {nullptr, "game.ini", true, {"game.ini.jpg"}, {"game.ini"}},
        {nullptr, long_name, false, {}, {}},
        {nullptr,
         std::string(kLongestSaveName, 'n'),
         true,
         {std::string(kLongestSaveName, 'n') + ".jpg"},
         {std::string(kLongestSaveName, 'n')}},
        {nullptr, "   ", false, {}, {}},
        {nullptr, "a?b", false, {}, {}},
    };
    // A load used to read these files of the working folder as the saves "game" and "game.ini".
    std::ofstream(os_path("game")) << "not a save";
    std::ofstream(os_path("game.ini")) << "[game]";
    ScopedWorkingFolder working(folder());

    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(save_folder());
        const std::set<std::string> outside = files_outside_saves();
        if (row.beside) {
            ASSERT_TRUE(save_marked(row.beside, 1.0));
        }
        log().logger().clear();

        EXPECT_EQ(save_marked(row.name, 2.0), row.saved);

        EXPECT_EQ(files_outside_saves(), outside);
        EXPECT_EQ(save_files(), row.files);
        EXPECT_EQ(listed_names(), row.listed);
        if (!row.saved) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].rfind("Save name [" + row.name + "] refused: ", 0), 0u) << errors()[0];
            EXPECT_FALSE(save().load_game(row.name.c_str()));
            continue;
        }
        EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
        EXPECT_EQ(loaded_mark(row.name), 2.0);
        if (row.beside && row.listed.size() == 2) {
            EXPECT_EQ(loaded_mark(row.beside), 1.0);
        }
        // The list's own name loads the save too.
        for (const std::string& listed : row.listed) EXPECT_GT(loaded_mark(listed), 0.0) << listed;
    }
}

TEST_F(SaveNameTest, TheNewestOfFilesDifferingInCaseIsListedAndLoadedAndDeleteTakesThemAll) {
    ASSERT_TRUE(save_marked("old", 1.0));
    ASSERT_TRUE(save_marked("OLD_new", 2.0));
    // Files left by a version that wrote one file per case.
    fs::rename(save_folder() + "/OLD_new.jpg", save_folder() + "/Old.jpg");
    fs::last_write_time(save_folder() + "/old.jpg",
                        fs::last_write_time(save_folder() + "/Old.jpg") - std::chrono::hours(1));

    EXPECT_EQ(listed_names(), (Texts{"Old"}));
    EXPECT_EQ(loaded_mark("Old"), 2.0);
    EXPECT_EQ(loaded_mark("old"), 1.0);
    // A name in another case reaches a file of its save.
    EXPECT_GT(loaded_mark("OLD"), 0.0);

    EXPECT_TRUE(save().delete_save("oLd"));
    EXPECT_EQ(save_files(), Texts{});
}

TEST(SaveNameRules, CyrillicNamesAreNamesAndTheirCaseIsFolded) {
    // "Привет" and "ПРИВЕТ" in the code page.
    const std::string lower = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string upper = "\xCF\xD0\xC8\xC2\xC5\xD2";
    EXPECT_EQ(save_name_error(lower.c_str()), "");
    EXPECT_TRUE(same_save_name(lower, upper));
    EXPECT_FALSE(same_save_name("slot1", "slot2"));
    EXPECT_EQ(save_name_error(u"\u041f\u0440\u0438\u0432\u0435\u0442"), "");
    // Letters the code page lacks would all become "?".
    EXPECT_NE(save_name_error(u"Gr\u00fc\u00dfe"), "");
    EXPECT_NE(save_name_error(u"Gr\u00f6\u00dfe"), "");
    EXPECT_NE(save_name_error("Gr??e"), "");
}
