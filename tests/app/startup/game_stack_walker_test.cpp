/*
 * Feeds single lines to the walker's output hook and checks the one log entry left by each: system
 * channel, information severity, trailing line ends removed except from the first character.
 */
#include "app/startup/game_stack_walker.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace {

TEST(GameStackWalker, LineReachesTheLogWithoutItsTrailingLineEnds) {
    struct Case {
        const char* line;
        const char* logged;
    };
    const Case cases[] = {
        {" 3# main at main.cpp:9\n", " 3# main at main.cpp:9"},
        {"frame\r\n\r\n", "frame"},
        {"a\rb\nc\n", "a\rb\nc"},
        // The first character stays.
        {"\n", "\n"},
        {"\r\n", "\r"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        GameStackWalker walker;
        walker.on_output(c.line);

        // Stops on a wrong count, as entry(0) below needs an entry to exist.
        ASSERT_EQ(log.logger().entry_count(), 1) << c.line;
        const LogEntry& entry = log.logger().entry(0);
        EXPECT_EQ(entry.channel, kLogSystem);
        EXPECT_EQ(entry.severity, kSeverityInformation);
        EXPECT_STREQ(entry.text, c.logged);
    }
}

}  // namespace
