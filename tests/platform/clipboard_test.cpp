/*
 * Sends text with non-ASCII characters and a CRLF through the clipboard on a headless video setup.
 */
#include "platform/window/clipboard.h"

#include <gtest/gtest.h>

#include "support/headless_video.h"

class PlatformClipboard : public HeadlessVideoTest {};

TEST_F(PlatformClipboard, TextComesBackUnchanged) {
    // "Привет", clipboard
    const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, clipboard\r\nline 2";
    // Where the first write fails the test is skipped, since the machine may have no clipboard.
    if (!platform::set_clipboard_text(text)) {
        GTEST_SKIP() << "no clipboard here: " << platform::window_error_text();
    }
    std::string back;
    ASSERT_TRUE(platform::get_clipboard_text(back));
    EXPECT_EQ(back, text);

    ASSERT_TRUE(platform::set_clipboard_text(""));
    EXPECT_FALSE(platform::get_clipboard_text(back));
}
