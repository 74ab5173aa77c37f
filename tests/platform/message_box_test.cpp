/*
 * Checks that an error box becomes one "title: text" line on standard error when no window can be
 * shown, both under headless video and with no video started and no display in the environment.
 */
#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include "platform/window/video.h"
#include "support/headless_video.h"
#include "support/scoped_environment.h"

class PlatformMessageBox : public HeadlessVideoTest {};

TEST_F(PlatformMessageBox, HeadlessBoxGoesToStandardErrorOnly) {
    testing::internal::CaptureStderr();
    platform::show_error_box("Error", "Other application instance already run");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Other application instance already run\n");
}

TEST(PlatformMessageBoxWithoutVideo, GoesToStandardErrorWithoutDisplay) {
    ScopedEnvironment display("DISPLAY");
    ScopedEnvironment wayland("WAYLAND_DISPLAY");
    // Video left running by an earlier test would take this one down the other path.
    ASSERT_FALSE(platform::video_started());
    testing::internal::CaptureStderr();
    platform::show_error_box("Error", "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: x\n");
}
