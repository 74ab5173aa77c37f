// A normal run of the demo logs no error of its own making: the tour, then a
// save, a load and a quit from the pause menu, and the game's exit.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "platform/window/video.h"
#include "support/demo_room.h"
#include "support/scoped_environment.h"

namespace demo_log_test {

// Far more frames than any step takes; only a step that never comes reaches it.
constexpr int kPatience = 3000;

class DemoLog : public DemoInProcessTest {
protected:
    void TearDown() override {
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    // A key pressed and let go, a frame each.
    static void key(DemoRoom& room, int scan_code) { ASSERT_TRUE(room.window_key(scan_code)); }

    // The texts of the error entries logged so far.
    static std::vector<std::string> errors() {
        std::vector<std::string> found;
        const Logger& logger = *Logger::instance();
        for (int32_t i = 0; i < logger.entry_count(); ++i) {
            const LogEntry& entry = logger.entry(i);
            if (entry.severity <= kSeverityError) found.emplace_back(entry.text ? entry.text : "");
        }
        return found;
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};

    // The tour, a save, its load and a quit; no error logged. A first start
    // has no "setup.ini" yet and notes it, without an error.
    void play_without_error();
    // The game started with DEMO_STAY set to `stay` greets with exactly that line.
    void expect_greeting(const char* stay, const char* greeting);
};

void DemoLog::play_without_error() {
    const std::string content = pack("");
    ASSERT_FALSE(HasFailure());
    for (const char* file : {"console.ini", "sf_surface.ini"})
        std::filesystem::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content + "/" + file);
    auto room = std::make_unique<DemoRoom>(content);
    ASSERT_TRUE(room->start());
    ASSERT_TRUE(room->window_frames_until_logged("The tour is over", kPatience));
    room->window_frames(20);

    key(*room, kKeyEscape);
    ASSERT_TRUE(
        room->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", kPatience));
    key(*room, kKeyS);
    ASSERT_TRUE(room->window_frames_until_logged("log():Save name asked: true", kPatience));
    key(*room, kKeyEnter);
    ASSERT_TRUE(room->window_frames_until_logged("log():Game saved as [slot1]: true", kPatience));
    key(*room, kKeyL);
    ASSERT_TRUE(room->window_frames_until_logged("log():Saves listed: ", kPatience));
    key(*room, kKeyEnter);
    ASSERT_TRUE(
        room->window_frames_until_logged("log():Save [slot1] loaded into scene [demo_room]", kPatience));
    room->window_frames(20);
    key(*room, kKeyEscape);
    ASSERT_TRUE(
        room->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", kPatience));
    key(*room, kKeyQ);
    ASSERT_TRUE(room->window_frames_until_logged("Called exit from script", kPatience));
    // The game ends: the room and everything in it are released.
    room.reset();
    ASSERT_GT(DemoRoom::log_count("Exit from game."), 0);

    EXPECT_EQ(errors(), std::vector<std::string>());
    EXPECT_GT(DemoRoom::log_count_containing("No user settings at ["), 0);
}

// The greeting says what the demo will do: with a display it hands the
// figure over after the tour and stays, without one it quits after the tour.
// A room for each mode, one per test.
void DemoLog::expect_greeting(const char* stay, const char* greeting) {
    ScopedEnvironment stay_or_not("DEMO_STAY", stay);
    const std::string content = pack("");
    ASSERT_FALSE(HasFailure());
    auto room = std::make_unique<DemoRoom>(content);
    ASSERT_TRUE(room->start());
    EXPECT_EQ(DemoRoom::log_count(greeting), 1);
    EXPECT_EQ(DemoRoom::log_count_containing("ends after loading its own save"), 0);
}

TEST_F(DemoLog, TheGreetingSaysTheDemoStaysWithADisplay) {
    expect_greeting(
        "1",
        "log():Hello from the demo. It plays a tour of the room by itself (Escape skips it), then "
        "hands you the figure and stays until you quit.");
}

TEST_F(DemoLog, TheGreetingSaysTheDemoQuitsWithoutADisplay) {
    expect_greeting(
        "0",
        "log():Hello from the demo. It plays a tour of the room by itself, saving and loading a game "
        "on the way, and quits when the tour is over.");
}

// The greeting's posted call loads the room; a game released before it ran
// runs it in the release, and the room it would load would stay behind.
TEST_F(DemoLog, AGameReleasedRightAfterItsStartLeavesNoObjectBehind) {
    const std::string content = pack("");
    ASSERT_FALSE(HasFailure());
    auto room = std::make_unique<DemoRoom>(content);
    ASSERT_TRUE(room->start());
    room.reset();
    const ObjectRepository& objects = *ObjectRepository::instance();
    for (int32_t i = 0; i < objects.slot_count(); ++i) EXPECT_FALSE(objects.is_live(i)) << "slot " << i;
}

TEST_F(DemoLog, TheTourASaveALoadAndAQuitLogNoError) {
    play_without_error();
}

// As the game runs without a display: most frames only prepare the scene.
TEST_F(DemoLog, TheSameWithoutADisplayLogsNoError) {
    platform::gfx_environment().set_headless_pacing(true);
    ASSERT_FALSE(platform::has_display());
    play_without_error();
}

}  // namespace demo_log_test
