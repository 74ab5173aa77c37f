/*
 * Checks folder lookup, environment variables, the executable path and the clocks against the
 * running process. The folder tests expect paths under the fixture's temporary folder and change
 * variables that the whole process shares. The clock tests depend on real time, so they check
 * bounds or retry instead of expecting exact readings.
 */
#include "platform/system/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/clock.h"
#include "platform/system/paths.h"
#include "support/temp_folder.h"

class PlatformEnvironment : public TempFolderTest {};

TEST_F(PlatformEnvironment, UserFolderFollowsXdgDataHome) {
    EXPECT_EQ(platform::user_data_folder(), engine_path("data"));

    // Without XDG_DATA_HOME the lookup falls back to .local/share under HOME, hence the temporary
    // HOME.
    unsetenv("XDG_DATA_HOME");
    std::string saved_home = platform::environment_variable("HOME");
    setenv("HOME", folder().c_str(), 1);
    EXPECT_EQ(platform::user_data_folder(), engine_path(".local/share"));
    setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(PlatformEnvironment, RuntimeFolderFollowsXdgRuntimeDir) {
    EXPECT_EQ(platform::runtime_folder(), engine_path("run"));
}

TEST_F(PlatformEnvironment, VariablesReportWhetherTheyAreSet) {
    // Starts true so that the false below must have been written by the call.
    bool found = true;
    EXPECT_EQ(platform::environment_variable("GAME_TEST_SURELY_UNSET", &found), "");
    EXPECT_FALSE(found);
    setenv("GAME_TEST_SET", "value", 1);
    EXPECT_EQ(platform::environment_variable("GAME_TEST_SET", &found), "value");
    EXPECT_TRUE(found);
    unsetenv("GAME_TEST_SET");
}

TEST(PlatformExecutable, PathNamesThisProgram) {
    std::string path = platform::executable_path();
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path.substr(0, 2), "Z:");
    EXPECT_NE(path.find("platform_tests"), std::string::npos);
}

TEST(PlatformClock, CounterIsMonotonicAndLocalTimeIsSane) {
    int64_t a = platform::performance_counter();
    platform::sleep_ms(2);
    int64_t b = platform::performance_counter();
    // Frequency / 1000 is the ticks in one millisecond, half of the requested sleep.
    EXPECT_GE(b - a, platform::performance_frequency() / 1000);

    platform::LocalTime t = platform::local_time();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_LT(t.day_of_week, 7);
    EXPECT_LT(t.milliseconds, 1000);
}

TEST(PlatformClock, CoarseLocalTimeIsTheSameCalendarSecond) {
    // The coarse clock lags by a tick at most: read it well inside a second of the precise one.
    for (int attempt = 0; attempt < 50; ++attempt) {
        platform::LocalTime before = platform::local_time();
        platform::LocalTime coarse = platform::local_time_coarse();
        platform::LocalTime after = platform::local_time();
        // Just after a second begins, the lagging coarse clock may still show the previous one: at
        // 12.005 it could read 11.999. Such samples are dropped, as are those where the second
        // changed between the precise readings.
        if (before.second != after.second || before.milliseconds < 100) {
            platform::sleep_ms(20);
            continue;
        }
        EXPECT_EQ(coarse.year, before.year);
        EXPECT_EQ(coarse.month, before.month);
        EXPECT_EQ(coarse.day, before.day);
        EXPECT_EQ(coarse.day_of_week, before.day_of_week);
        EXPECT_EQ(coarse.hour, before.hour);
        EXPECT_EQ(coarse.minute, before.minute);
        EXPECT_EQ(coarse.second, before.second);
        // Coarse may trail before, so only the later reading bounds it.
        EXPECT_LE(coarse.milliseconds, after.milliseconds);
        return;
    }
    ADD_FAILURE() << "no reading fell inside one second";
}
