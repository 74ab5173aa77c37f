/*
 * Checks that show_cursor keeps a signed count, moving it one step per call and returning the new
 * value.
 */
#include "platform/window/cursor.h"

#include <gtest/gtest.h>

#include "support/headless_video.h"

class PlatformCursor : public HeadlessVideoTest {};

TEST_F(PlatformCursor, ShowCountRisesAndFallsAndRestartsWithVideo) {
    EXPECT_EQ(platform::cursor_show_count(), 0);
    EXPECT_EQ(platform::show_cursor(false), -1);
    EXPECT_EQ(platform::show_cursor(false), -2);
    EXPECT_EQ(platform::show_cursor(true), -1);
    EXPECT_EQ(platform::show_cursor(true), 0);
    EXPECT_EQ(platform::show_cursor(true), 1);
    EXPECT_EQ(platform::show_cursor(false), 0);
    EXPECT_EQ(platform::show_cursor(false), -1);

    // The count stands at -1 here, so reading 0 afterwards proves that stopping video resets it.
    platform::stop_video();
    EXPECT_EQ(platform::cursor_show_count(), 0);
}
