/*
 * Checks a table of path texts addressed by slot number. The low slots are set by the caller, and
 * those from kFirstDerived on are composed from them, so one set can change many paths. Several
 * tests start from a common filled table and compare composed texts with full expected paths. Two
 * roots recur: the user folder, built from the application data folder and slot 4, and the
 * program's folder.
 */
#include "core/foundation/game_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/file_path.h"
#include "support/log_capture.h"

namespace {

const char* const kAppData = "Z:\\home\\user\\.local\\share";
const char* const kUserFolder = "Z:\\home\\user\\.local\\share\\Bellcrane\\Game";
const char* const kExeFolder = "Z:\\opt\\game\\bin";

// A table set up as start-up leaves it.
std::unique_ptr<GamePaths> started_paths() {
    // Slots 22 and 23 and the constructor's slot 24 hold three different languages, and slot 4
    // differs from the other game texts by its capital, so a path built from the wrong slot shows.
    auto paths = std::make_unique<GamePaths>();
    paths->set(0, "game.exe");
    paths->set(1, "Z:\\opt\\game");
    paths->set(2, kExeFolder);
    paths->set(3, kAppData);
    paths->set(4, "Game");
    for (int32_t slot : {5, 6, 11}) paths->set(slot, "game");
    paths->set(12, "shaders.0002");
    paths->set(22, "en");
    paths->set(23, "de");
    paths->set(25, "pc");
    paths->set(26, "quicksave");
    for (int32_t slot : {29, 30, 31}) paths->set(slot, kExeFolder);
    paths->set(42, "2024-03-05 07-08-09");
    return paths;
}

std::vector<std::string> snapshot(const GamePaths& paths) {
    std::vector<std::string> texts;
    for (int32_t slot = 0; slot < GamePaths::kSlotCount; ++slot) texts.push_back(paths.get(slot));
    return texts;
}

std::string user(const std::string& rest) {
    return std::string(kUserFolder) + "\\" + rest;
}
std::string exe(const std::string& rest) {
    return std::string(kExeFolder) + "\\" + rest;
}

}  // namespace

TEST(GamePaths, ConstructionSetsDebugLanguageAndDrive) {
    GamePaths paths;
    EXPECT_STREQ(paths.get(24), "ru");
    EXPECT_STREQ(paths.get(32), "r:\\");
    EXPECT_STREQ(paths.get(0), "");
    EXPECT_STREQ(paths.get(GamePaths::kLogFile), "");
}

TEST(GamePaths, RepresentativeDerivedSlots) {
    auto paths = started_paths();
    paths->set(GamePaths::kDumpedVariable, "player");
    struct Case {
        int32_t slot;
        std::string expected;
    };
    // The inputs can be traced in the results: ru in slot 79 is the constructor's value, and
    // quicksave in slot 99 was set in slot 26.
    const Case cases[] = {
        {43, "Z:\\opt\\game"},
        {45, kUserFolder},
        {46, "Z:\\opt\\game\\data.txt"},
        {54, exe(".export\\scenes")},
        {63, exe(".export\\scenes\\game\\game.ms4")},
        {64, exe(".export\\models\\game.mx4")},  // slot 7 is never set
        {67, exe(".texture\\locales\\en")},
        {71, exe(".sound\\voice\\de")},
        {79, exe(".text\\locales\\ru")},
        {90, exe(".text\\setup\\rain")},
        {91, user("setup.ini")},
        {99, exe("save\\quicksave.jpg")},
        {102, exe(".data\\sky\\game.rmap")},
        {103, exe("game.exe")},
        {123, exe("shaders.0002")},
        {127, user(".log\\shader")},
        {128, user(".log\\var\\player")},
        {129, user(".log\\var\\player__value.xml")},
        {130, user(".log\\game__.cam")},
        {132, exe(".shaders\\.recompile.txt")},
        {134, "Z:\\opt\\game\\.version"},
    };
    for (const Case& c : cases) EXPECT_EQ(paths->get(c.slot), c.expected) << "slot " << c.slot;
}

TEST(GamePaths, LogFileNamesTakeSuffixBeforeExtension) {
    auto paths = started_paths();
    EXPECT_EQ(paths->get(GamePaths::kLogFile), user("log\\game.log"));
    const char* const suffixes[] = {"_error",  "_script",    "~ Script Log", "_quest",
                                    "_dialog", "_animation", "_system",      "_resource"};
    // List order is slot order: index 0 gives slot 106 with game_error.log, index 7 gives slot 113
    // with game_resource.log.
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(paths->get(106 + i), user("log\\game" + std::string(suffixes[i]) + ".log"));
    }
}

TEST(GamePaths, BackupLogsLieInTimeStampFolder) {
    auto paths = started_paths();
    // The log file's own path, extension included, serves as the parent folder of the backups. The
    // suffixes keep their order nine slots higher, so 106 pairs with 115 and 113 with 122.
    std::string backup = user("log\\game.log\\backup\\2024-03-05 07-08-09\\backup");
    EXPECT_EQ(paths->get(GamePaths::kBackupLogFile), backup + ".log");
    EXPECT_EQ(paths->get(115), backup + "_error.log");
    EXPECT_EQ(paths->get(117), backup + "~ Script Log.log");
    EXPECT_EQ(paths->get(122), backup + "_resource.log");
}

TEST(GamePaths, LocalFolderChangeMovesUserFolderAndItsDependants) {
    auto paths = started_paths();
    std::vector<std::string> before = snapshot(*paths);
    paths->set(4, "Other");
    std::vector<std::string> after = snapshot(*paths);

    std::set<int32_t> changed;
    for (int32_t slot = 0; slot < GamePaths::kSlotCount; ++slot) {
        if (before[slot] != after[slot]) changed.insert(slot);
    }
    // The set must match exactly, so a slot that moves without need fails as well as one that
    // stays behind. Slot 123 is absent because it lies in the program's folder.
    std::set<int32_t> expected = {4, 45, 91, 100, 101};
    for (int32_t slot = 104; slot <= 122; ++slot) expected.insert(slot);
    for (int32_t slot = 124; slot <= 130; ++slot) expected.insert(slot);
    EXPECT_EQ(changed, expected);

    const std::string old_folder = kUserFolder;
    const std::string new_folder = std::string(kAppData) + "\\Bellcrane\\Other";
    EXPECT_EQ(after[45], new_folder);
    for (int32_t slot : expected) {
        if (slot == 4) continue;
        // A match at position 0 means the text starts with the old user folder. This must hold
        // before substr below, which throws if the text is shorter than that folder.
        ASSERT_EQ(before[slot].rfind(old_folder, 0), 0u) << "slot " << slot;
        EXPECT_EQ(after[slot], new_folder + before[slot].substr(old_folder.size())) << "slot " << slot;
    }
}

TEST(GamePaths, SaveNameNamesSaveFile) {
    auto paths = started_paths();
    paths->set(GamePaths::kSaveName, "slot 3");
    EXPECT_EQ(paths->get(GamePaths::kSaveFolder), user("save"));
    EXPECT_EQ(paths->get(GamePaths::kSaveFile), user("save\\slot 3.jpg"));
    // The extension is added to the name, never put in place of a part of it.
    paths->set(GamePaths::kSaveName, "keep.old");
    EXPECT_EQ(paths->get(GamePaths::kSaveFile), user("save\\keep.old.jpg"));
}

TEST(GamePaths, SlotKeepsFirst1023Characters) {
    auto paths = started_paths();
    std::string long_text(2000, 'x');
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
    paths->set(GamePaths::kStartTimeStamp, long_text.c_str());
    EXPECT_EQ(paths->get(GamePaths::kStartTimeStamp), long_text.substr(0, 1023));
}

TEST(GamePaths, DerivedTextIsCutTo1023Characters) {
    auto paths = started_paths();
    // Twenty components of 100 characters make a path of over 2000.
    std::string folder = "Z:";
    for (int i = 0; i < 20; ++i) folder += "\\" + std::string(100, static_cast<char>('a' + i));
    paths->set(1, folder.c_str());
    std::string stored = paths->get(1);
    // The cut falls ten letters into the eleventh component: 2 + 10 * 101 + 1 + 10 = 1023.
    ASSERT_EQ(stored.size(), 1023u);
    EXPECT_EQ(paths->get(43), stored);
    // The stored folder already fills the slot, so the nine characters of the file name and its
    // separator fall away and the result equals the folder.
    EXPECT_EQ(paths->get(GamePaths::kRulesFile), (stored + "\\data.txt").substr(0, 1023));
}

TEST(GamePaths, DriveInSlotRestartsPath) {
    auto paths = started_paths();
    paths->set(37, "packs\\main.000");
    EXPECT_EQ(paths->get(GamePaths::kPackageFolder), exe("packs\\main.000"));
    // A relative text is appended to the program's folder, but one with a drive replaces
    // everything before it. Forward slashes come out as backslashes.
    paths->set(37, "D:/other/main.000");
    EXPECT_STREQ(paths->get(GamePaths::kPackageFolder), "D:\\other\\main.000");
}

TEST(GamePaths, EveryDerivedSlotIsComposed) {
    GamePaths paths;
    for (int32_t slot = 0; slot < GamePaths::kFirstDerived; ++slot) {
        // The low slots all get a text, b0, b1 and so on, so an empty derived slot can't be blamed
        // on empty inputs.
        paths.set(slot, ("b" + std::to_string(slot)).c_str());
    }
    for (int32_t slot = GamePaths::kFirstDerived; slot < GamePaths::kSlotCount; ++slot) {
        EXPECT_STRNE(paths.get(slot), "") << "slot " << slot;
    }
}

TEST(GamePaths, SettersStoreFormattedAndPathTexts) {
    GamePaths paths;
    paths.set_formatted(27, "%03i", 7);
    EXPECT_STREQ(paths.get(27), "007");
    FilePath path("Z:/a/b");
    paths.set_from_path(21, path);
    EXPECT_STREQ(paths.get(21), "Z:\\a\\b");
}

TEST(GamePaths, SlotOutsideTableIsRefused) {
    LogCapture log;
    GamePaths paths;
    paths.set(GamePaths::kSlotCount, "x");
    paths.set(-1, "x");
    // One error for each set, one past the end and one below zero. Reading outside the table gives
    // an empty string, not null.
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 2u);
    EXPECT_STREQ(paths.get(GamePaths::kSlotCount), "");
}
