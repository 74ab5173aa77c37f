/*
 * Drives the achievement store through a real file in a temporary folder. A first store saves
 * names and goes out of scope, then the file's bytes and a second store on the same path show what
 * lasted. The other tests hand it names it has to refuse, a damaged file and a path it cannot
 * write.
 */
#include "platform/store/achievement_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using Names = std::vector<std::string>;

class AchievementStoreTest : public TempFolderTest {
protected:
    std::string file() const { return engine_path("achievements.txt"); }
};

}  // namespace

TEST_F(AchievementStoreTest, SetAndClearedAchievementsLastAcrossRuns) {
    {
        platform::AchievementStore store(file());
        EXPECT_TRUE(store.achievements().empty());
        EXPECT_TRUE(store.set("FIRST_STEPS"));
        EXPECT_TRUE(store.set("DIVER"));
        // Setting a name again and clearing one that was not set both succeed, yet neither changes
        // the file's two lines.
        EXPECT_TRUE(store.set("FIRST_STEPS"));
        EXPECT_TRUE(store.clear("NEVER_SET"));
    }
    EXPECT_EQ(read_file("achievements.txt"), "FIRST_STEPS\r\nDIVER\r\n");

    platform::AchievementStore again(file());
    EXPECT_EQ(again.achievements(), (Names{"FIRST_STEPS", "DIVER"}));
    EXPECT_TRUE(again.clear("FIRST_STEPS"));
    EXPECT_FALSE(again.is_set("FIRST_STEPS"));
    EXPECT_EQ(platform::AchievementStore(file()).achievements(), Names{"DIVER"});
}

TEST_F(AchievementStoreTest, UnusableNamesAreRefused) {
    platform::AchievementStore store(file());
    for (const std::string& name : {std::string(), std::string("TWO\nLINES"), std::string("CR\r"),
                                    std::string(platform::AchievementStore::kMaxNameLength + 1, 'A')}) {
        EXPECT_FALSE(store.set(name)) << name;
        EXPECT_FALSE(store.clear(name)) << name;
    }
    EXPECT_TRUE(store.set(std::string(platform::AchievementStore::kMaxNameLength, 'A')));
}

TEST_F(AchievementStoreTest, DamagedFileKeepsOnlyUsableLines) {
    // The blank line, the second ONE and the 300 X's are dropped; CRLF, a bare LF and a last line
    // with no ending are accepted.
    write_file("achievements.txt", "ONE\r\n\r\nTWO\nONE\n" + std::string(300, 'X') + "\nTHREE");
    platform::AchievementStore store(file());
    EXPECT_EQ(store.achievements(), (Names{"ONE", "TWO", "THREE"}));
}

TEST_F(AchievementStoreTest, FailedWriteLeavesTheListAsItWas) {
    platform::AchievementStore store(engine_path("missing/achievements.txt"));
    // A name whose save fails must not stay set in memory.
    EXPECT_FALSE(store.set("LOST"));
    EXPECT_FALSE(store.is_set("LOST"));
}
