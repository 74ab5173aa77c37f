/*
 * Checks how the environment decides between a real display and headless video, and how the
 * platform calls behave while video runs, while it is stopped and when the display is lost.
 * ScopedEnvironment objects set or clear the variables before each call that reads them. Whether
 * video is started is state shared by the whole process, so a test that starts it also stops it.
 */
#include "platform/window/video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/window/clipboard.h"
#include "platform/window/event_injection.h"
#include "platform/window/window.h"
#include "platform/window/window_events.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace {

// An empty optional means the variable is unset, which differs from a variable set to an empty
// string.
struct DisplayCase {
    std::optional<std::string> display;
    std::optional<std::string> wayland_display;
    std::optional<std::string> driver;
    bool has_display;
};

// The optional lets each case choose the constructor: name and value to set the variable, the name
// alone to clear it.
void set_or_clear(std::optional<ScopedEnvironment>& variable, const char* name,
                  const std::optional<std::string>& value) {
    if (value) {
        variable.emplace(name, *value);
    } else {
        variable.emplace(name);
    }
}

}  // namespace

TEST(PlatformVideo, DisplayIsNamedByTheEnvironmentUnlessHeadlessIsAsked) {
    // An empty value counts as no display, just like an unset one. The dummy driver outweighs a
    // named display, while x11 leaves it in force.
    const DisplayCase cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {std::string(""), std::string(""), std::nullopt, false},
        {std::string(":5"), std::nullopt, std::nullopt, true},
        {std::nullopt, std::string("wayland-0"), std::nullopt, true},
        {std::string(":5"), std::nullopt, std::string("dummy"), false},
        {std::string(":5"), std::nullopt, std::string("x11"), true},
    };
    for (const DisplayCase& c : cases) {
        // Declared inside the loop so that one case's settings end before the next case makes its
        // own.
        std::optional<ScopedEnvironment> display, wayland, driver;
        set_or_clear(display, "DISPLAY", c.display);
        set_or_clear(wayland, "WAYLAND_DISPLAY", c.wayland_display);
        set_or_clear(driver, "SDL_VIDEODRIVER", c.driver);
        EXPECT_EQ(platform::has_display(), c.has_display)
            << "DISPLAY=" << c.display.value_or("(unset)")
            << " WAYLAND_DISPLAY=" << c.wayland_display.value_or("(unset)")
            << " SDL_VIDEODRIVER=" << c.driver.value_or("(unset)");
    }
}

class PlatformVideoStart : public TempFolderTest {};

TEST_F(PlatformVideoStart, StartsHeadlessWithoutDisplay) {
    ScopedEnvironment display("DISPLAY");
    ScopedEnvironment wayland("WAYLAND_DISPLAY");
    ScopedEnvironment driver("SDL_VIDEODRIVER");
    ASSERT_TRUE(platform::start_video()) << platform::window_error_text();
    EXPECT_TRUE(platform::start_video());  // already running
    EXPECT_TRUE(platform::video_headless());
    EXPECT_FALSE(platform::has_display());
    int width = 0;
    int height = 0;
    // A headless desktop must still report a usable size.
    EXPECT_TRUE(platform::desktop_size(width, height));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // One stop is enough after two successful starts: starts are not counted.
    platform::stop_video();
    EXPECT_FALSE(platform::video_started());
}

TEST_F(PlatformVideoStart, FallsBackToHeadlessWhenTheDisplayCannotBeReached) {
    // Named through Wayland only: a failed X11 attempt leaves a leak inside the
    // session-bus library, which the sanitizer build would report.
    ScopedEnvironment display("DISPLAY");
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "game-test-no-such-display");
    ScopedEnvironment driver("SDL_VIDEODRIVER");
    ASSERT_TRUE(platform::start_video()) << platform::window_error_text();
    // A named Wayland display is enough for has_display(), so the change to headless has to happen
    // inside start_video(), after the attempt to connect.
    EXPECT_TRUE(platform::video_headless());
    platform::stop_video();
}

// Never starts video itself, so it relies on any earlier test in the process having stopped it.
TEST(PlatformVideo, EverythingRefusesWhileVideoIsStopped) {
    platform::Window window;
    EXPECT_FALSE(window.create("Loading...", 0, 0, 320, 200, platform::WindowStyle::Captioned, false));
    EXPECT_EQ(platform::window_error_text(), "video is not started");
    EXPECT_FALSE(window.exists());

    platform::WindowEvent event;
    EXPECT_FALSE(platform::poll_event(event));
    EXPECT_FALSE(platform::wait_event(event, 1));
    EXPECT_FALSE(platform::inject_quit());

    std::string text;
    EXPECT_FALSE(platform::set_clipboard_text("x"));
    EXPECT_FALSE(platform::get_clipboard_text(text));
    int width = 0;
    int height = 0;
    EXPECT_FALSE(platform::desktop_size(width, height));
}

namespace {

// Says so on stderr if a teardown ran.
struct TeardownWitness {
    // The death test holds a static instance, which is destroyed when a process leaves through
    // exit(). Ending that way would add this line to stderr and break the match.
    ~TeardownWitness() { std::fprintf(stderr, "teardown ran\n"); }
};

}  // namespace

TEST(PlatformVideoDeathTest, ALostDisplayEndsTheProcessAtOnceWithoutTeardown) {
    // The threadsafe style runs the test binary anew for the child instead of going on from a bare
    // fork. The pattern is anchored at both ends and allows one newline, so a second line on
    // stderr fails the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole of stderr: the reason, and no line of a destructor after it.
    EXPECT_EXIT(
        {
            static TeardownWitness witness;
            platform::end_for_lost_display();
        },
        ::testing::ExitedWithCode(platform::kDisplayLostExitCode), "^Lost the display[^\n]*\n$");
}
