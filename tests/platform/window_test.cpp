/*
 * Drives a window object through creation, moves, full screen, focus and cursor calls on a
 * headless video system, and reads each result back through its getters. Creating acts only while
 * no window exists, and destroying returns the object to a state from which it can be created
 * again. Injected sizes and cursor positions stand in for the system's values, and ending the
 * injection brings the real client size back.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/event_injection.h"
#include "platform/window/video.h"
#include "support/headless_video.h"

using platform::Window;
using platform::WindowStyle;

// Does not create the window, since the tests differ in style, place and size. Teardown destroys
// it in any case, which does nothing when a test has already done so, and does it before the base
// fixture is torn down.
class PlatformWindow : public HeadlessVideoTest {
protected:
    void TearDown() override {
        window.destroy();
        HeadlessVideoTest::TearDown();
    }

    // The window's place and client size, as "x,y widthxheight".
    std::string place() {
        // One string lets a single comparison cover all four values. A window that cannot answer
        // gives a text no real place can equal, so the comparison fails visibly.
        int x = 0, y = 0, width = 0, height = 0;
        if (!window.position(x, y) || !window.client_size(width, height)) return "no window";
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
               std::to_string(height);
    }

    Window window;
};

TEST_F(PlatformWindow, CreatesHiddenWithTitlePlaceAndClientSize) {
    ASSERT_TRUE(window.create("Loading...", 10, 20, 640, 480, WindowStyle::Captioned, false))
        << platform::window_error_text();
    EXPECT_TRUE(window.exists());
    // A new window stays hidden until it is shown, so a program can still change its size or mode
    // before anything appears.
    EXPECT_FALSE(window.visible());
    EXPECT_EQ(window.title(), "Loading...");
    EXPECT_EQ(place(), "10,20 640x480");

    window.show();
    EXPECT_TRUE(window.visible());
    window.hide();
    EXPECT_FALSE(window.visible());
    window.show_normal();
    EXPECT_TRUE(window.visible());
}

TEST_F(PlatformWindow, CreatingAgainKeepsTheExistingWindow) {
    ASSERT_TRUE(window.create("first", 0, 0, 320, 200, WindowStyle::Popup, true));
    // True here means that a window exists after the call, not that the arguments were applied:
    // size, title and style all remain those of the first call.
    EXPECT_TRUE(window.create("second", 5, 5, 800, 600, WindowStyle::Captioned, false));
    int width = 0, height = 0;
    ASSERT_TRUE(window.client_size(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(window.title(), "first");
    EXPECT_EQ(window.style(), WindowStyle::Popup);
}

TEST_F(PlatformWindow, DestroyedWindowRefusesAndCanBeCreatedAgain) {
    ASSERT_TRUE(window.create("game", 0, 0, 320, 200, WindowStyle::Captioned, false));
    window.destroy();
    EXPECT_FALSE(window.exists());
    int width = 0, height = 0;
    // Without a window every request is refused with false and the title reads as empty, so
    // callers may call these at any time and check the answer.
    EXPECT_FALSE(window.client_size(width, height));
    EXPECT_FALSE(window.set_title("gone"));
    EXPECT_FALSE(window.move_resize(0, 0, 10, 10));
    EXPECT_FALSE(window.confine_cursor(true));
    EXPECT_FALSE(window.set_style(platform::WindowStyle::Popup));
    EXPECT_FALSE(window.set_topmost(true));
    EXPECT_FALSE(window.set_full_screen(true));
    EXPECT_FALSE(window.full_screen());
    EXPECT_EQ(window.title(), "");
    window.destroy();  // again: nothing left to do

    // The same object can be used again after destroy, and takes the new size.
    ASSERT_TRUE(window.create("again", 0, 0, 100, 50, WindowStyle::Captioned, false));
    ASSERT_TRUE(window.client_size(width, height));
    EXPECT_EQ(width, 100);
}

TEST_F(PlatformWindow, TakingTheFocusAnswersTheWindowThatHadIt) {
    Window other;
    ASSERT_TRUE(window.create("game", 0, 0, 320, 200, WindowStyle::Captioned, false));
    ASSERT_TRUE(other.create("other", 0, 0, 320, 200, WindowStyle::Captioned, false));
    // Both windows are still hidden and neither has taken the focus, so there is no holder to
    // name.
    EXPECT_EQ(Window::focus_window(), nullptr);

    // The answer is the previous holder, which lets a caller hand the focus back later; null means
    // that nobody had it.
    EXPECT_EQ(other.take_focus(), nullptr);
    EXPECT_EQ(Window::focus_window(), &other);
    window.show();
    window.raise();
    EXPECT_EQ(window.take_focus(), &other);
    EXPECT_EQ(Window::focus_window(), &window);

    window.destroy();
    // Destroying the holder clears the record, so no pointer to a dead window is handed out. The
    // focus does not fall back to the other window by itself.
    EXPECT_EQ(Window::focus_window(), nullptr);
}

TEST_F(PlatformWindow, TitleKeepsUtf8Text) {
    ASSERT_TRUE(window.create("Loading...", 0, 0, 320, 200, WindowStyle::Captioned, false));
    // Written as bytes so the test does not depend on the encoding of the source: four Cyrillic
    // letters of two bytes, a dash of three and three plain characters make 14 bytes for 8
    // characters.
    const std::string title = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xE2\x80\x94 1";  // "Игра — 1"
    ASSERT_TRUE(window.set_title(title));
    EXPECT_EQ(window.title(), title);
}

TEST_F(PlatformWindow, MoveResizeChangesPlaceAndSizeAndRefusesEmptySizes) {
    ASSERT_TRUE(window.create("game", 0, 0, 320, 200, WindowStyle::Captioned, false));
    ASSERT_TRUE(window.move_resize(30, 40, 1024, 768));
    EXPECT_EQ(place(), "30,40 1024x768");

    // A width or height of zero or less refuses the whole request. The new position is not applied
    // either, which is why the place still reads 30,40 afterwards.
    EXPECT_FALSE(window.move_resize(0, 0, 0, 768));
    EXPECT_FALSE(window.move_resize(0, 0, 1024, -1));
    EXPECT_EQ(place(), "30,40 1024x768");
}

TEST_F(PlatformWindow, FullScreenFillsTheDisplayAndGivesThePlaceAndSizeBack) {
    ASSERT_TRUE(window.create("game", 30, 40, 640, 480, WindowStyle::Captioned, false));
    int display_width = 0, display_height = 0;
    ASSERT_TRUE(platform::desktop_size(display_width, display_height));
    // On a display 640 wide, the width alone could not tell full screen from the window's own
    // size.
    ASSERT_NE(display_width, 640);

    // Asked for while the window is hidden, as start-up does.
    ASSERT_TRUE(window.set_full_screen(true)) << platform::window_error_text();
    EXPECT_TRUE(window.full_screen());
    window.show();
    EXPECT_EQ(place(), "0,0 " + std::to_string(display_width) + "x" + std::to_string(display_height));

    ASSERT_TRUE(window.set_full_screen(false));
    EXPECT_FALSE(window.full_screen());
    // Leaving full screen restores both the position and the size the window had before it.
    EXPECT_EQ(place(), "30,40 640x480");
}

TEST_F(PlatformWindow, InjectedSizesReplaceTheSystemsOnes) {
    ASSERT_TRUE(window.create("game", 0, 0, 320, 200, WindowStyle::Captioned, false));
    // Only the reported sizes change. The window itself keeps its 320 by 200, as the width read
    // after the injection ends shows.
    platform::set_injected_client_size(800, 600);
    platform::set_injected_desktop_size(1280, 720);
    int width = 0, height = 0;
    ASSERT_TRUE(window.client_size(width, height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    ASSERT_TRUE(platform::desktop_size(width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);

    platform::end_injection();
    ASSERT_TRUE(window.client_size(width, height));
    EXPECT_EQ(width, 320);
}

TEST_F(PlatformWindow, WarpedCursorIsReportedInClientCoordinates) {
    ASSERT_TRUE(window.create("game", 100, 50, 640, 480, WindowStyle::Captioned, false));
    window.show();
    ASSERT_TRUE(window.warp_cursor(400, 300));
    int x = 0, y = 0;
    ASSERT_TRUE(window.cursor_position(x, y));
    // The window stands at 100,50, so the screen position would be 500,350; the same client
    // coordinates that went in must come out.
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);

    // Column 640 lies just outside a client area 640 wide, whose last column is 639. The injected
    // position is reported without being clipped.
    platform::set_injected_cursor_position(640, 7);
    ASSERT_TRUE(window.cursor_position(x, y));
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 7);
    ASSERT_TRUE(window.warp_cursor(12, 34));  // moves the injected cursor too
    ASSERT_TRUE(window.cursor_position(x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
}

TEST_F(PlatformWindow, CursorConfinementFollowsRequests) {
    ASSERT_TRUE(window.create("game", 0, 0, 640, 480, WindowStyle::Captioned, false));
    EXPECT_FALSE(window.cursor_confined());
    EXPECT_TRUE(window.confine_cursor(true));
    EXPECT_TRUE(window.cursor_confined());
    EXPECT_TRUE(window.confine_cursor(true));  // repeated every idle pass
    EXPECT_TRUE(window.cursor_confined());
    EXPECT_TRUE(window.confine_cursor(false));
    EXPECT_FALSE(window.cursor_confined());
    // Releasing a cursor that is already free succeeds too, so callers need not keep track of the
    // state.
    EXPECT_TRUE(window.confine_cursor(false));

    EXPECT_TRUE(window.confine_cursor(true));
    window.destroy();
    ASSERT_TRUE(window.create("game", 0, 0, 640, 480, WindowStyle::Captioned, false));
    // Confinement belongs to the window that was destroyed; a new one starts with the cursor free
    // and has to ask again.
    EXPECT_FALSE(window.cursor_confined());
}
