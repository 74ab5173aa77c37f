// The demo as a player plays it after the tour, with keys and clicks sent
// to its window: the console, the pause menu with its save and load, quitting,
// and Alt+Enter.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/render_overlay.h"
#include "core/stillframe/overlay_owner.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "platform/system/paths.h"
#include "platform/window/cursor.h"
#include "platform/window/event_injection.h"
#include "platform/window/video.h"
#include "platform/window/window.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"
#include "support/scoped_environment.h"

namespace demo_play_test {

// Far more frames than any step takes; only a step that never comes reaches it.
constexpr int kPatience = 3000;

class DemoPlay : public DemoInProcessTest {
protected:
    void SetUp() override {
        DemoInProcessTest::SetUp();
        content_ = DemoInProcessTest::pack("");
        ASSERT_FALSE(HasFailure());
        // The console's commands and the still frames' surfaces, as `make run` copies them.
        for (const char* file : {"console.ini", "sf_surface.ini"})
            std::filesystem::copy_file(std::string(DEMO_SOURCE_DIR) + "/" + file, content_ + "/" + file);
        // The player picked a window before (a first start opens full screen).
        std::filesystem::create_directories(os_path("data/Bellcrane/Demo"));
        write_file("data/Bellcrane/Demo/setup.ini", "[video]\nwindowMode = yes\n");
        room_ = std::make_unique<DemoRoom>(content_);
        ASSERT_TRUE(room_->start());
        if (!play_the_tour_) return;
        ASSERT_TRUE(frames_until("The tour is over"));
        frames(20);
    }
    void TearDown() override {
        room_.reset();
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    void frames(int count) { room_->window_frames(count); }
    bool frames_until(const char* text) { return room_->window_frames_until_logged(text, kPatience); }

    // A key pressed, with the text it types, and let go, a frame each.
    void key(int scan_code, const char* text = nullptr) { ASSERT_TRUE(room_->window_key(scan_code, text)); }

    // The key's press, its text and its release, queued for the next frame.
    static void queue_key(int scan_code, const char* text = nullptr) {
        ASSERT_TRUE(platform::inject_key(scan_code, true));
        if (text) {
            ASSERT_TRUE(platform::inject_text(text));
        }
        ASSERT_TRUE(platform::inject_key(scan_code, false));
    }

    void type(const std::string& text) {
        for (char c : text) {
            const char typed[2] = {c, 0};
            key(scan_code_of(c), typed);
        }
    }

    static int scan_code_of(char c) {
        if (c >= 'a' && c <= 'z') return 4 + (c - 'a');
        if (c >= 'A' && c <= 'Z') return 4 + (c - 'A');
        if (c == ' ') return kKeySpace;
        return c == '\\' ? kKeyBackslash : 0;
    }

    // The pointer moved to a point of the 1024 x 768 virtual screen, at its
    // place on the window's client area, whatever that area's size.
    void point_at(float x, float y) {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
        ASSERT_TRUE(platform::inject_mouse_motion(static_cast<int>(x * width / 1024),
                                                  static_cast<int>(y * height / 768), 1, 1));
        frames(2);
    }

    void alt_enter() {
        ASSERT_TRUE(platform::inject_key(kKeyLeftAlt, true));
        frames(1);
        key(kKeyEnter);
        ASSERT_TRUE(platform::inject_key(kKeyLeftAlt, false));
    }

    // A left click on the middle of the item.
    void click(const char* name) {
        const StillFrameScriptDataItem* item = frames_data().find(name);
        ASSERT_NE(item, nullptr) << name;
        point_at(item->x + item->width / 2, item->y + item->height / 2);
        ASSERT_EQ(frames_data().hovered(), item) << name;
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
        frames(1);
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
        frames(1);
    }

    static OverlayOwner& overlay() { return *static_cast<OverlayOwner*>(RenderOverlay::instance()); }
    static StillFrameData& frames_data() { return overlay().still_frames; }

    static Vector3 walker_position() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }

    static float moved(const Vector3& from, const Vector3& to) {
        return std::hypot(to.x - from.x, to.z - from.z);
    }

    // W held for a while: how far the figure went.
    float walk_with_w() {
        const Vector3 start = walker_position();
        EXPECT_TRUE(platform::inject_key(kKeyW, true));
        EXPECT_TRUE(platform::inject_text("w"));
        frames(150);
        EXPECT_TRUE(platform::inject_key(kKeyW, false));
        frames(100);
        return moved(start, walker_position());
    }

    // The save folder's OS path.
    static std::string save_folder() {
        return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFolder));
    }

    static std::string shown(const char* item) {
        const StillFrameScriptDataItem* found = frames_data().find(item);
        return found ? found->text.text : std::string("<none>");
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
    // False: the test begins as the tour begins.
    bool play_the_tour_ = true;
    std::string content_;
    std::unique_ptr<DemoRoom> room_;
};

TEST_F(DemoPlay, TheConsoleOpensAndClosesOnTheGraveAccentAndTakesTheKeysWhileOpen) {
    // A walk types nothing anywhere.
    EXPECT_GT(walk_with_w(), 0.5f);
    Console& console = overlay().console;
    EXPECT_FALSE(console.visible());

    key(kKeyGrave, "`");
    ASSERT_TRUE(console.visible());
    EXPECT_EQ(DemoRoom::log_count("event handler [console]"), 1);
    EXPECT_NE(frames_data().find("console_input"), nullptr);
    EXPECT_EQ(console.edit_line(), "");

    type("\\hello");
    EXPECT_EQ(console.edit_line(), "\\hello");
    key(kKeyEnter);
    ASSERT_TRUE(frames_until("Hello from the console"));
    ASSERT_FALSE(console.history().empty());
    EXPECT_EQ(console.history().back(), "\\hello");

    // W held with the console open types into it and leaves the figure standing.
    EXPECT_LT(walk_with_w(), 0.01f);
    EXPECT_EQ(console.edit_line(), "w");

    // Closed and opened again, as often as the player likes.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        key(kKeyGrave, "`");
        EXPECT_FALSE(console.visible());
        EXPECT_EQ(frames_data().find("console_input"), nullptr);
        EXPECT_GT(walk_with_w(), 0.5f);
        key(kKeyGrave, "`");
        EXPECT_TRUE(console.visible());
        EXPECT_EQ(DemoRoom::log_count("event handler [console]"), 1 + round);
    }
    key(kKeyGrave, "`");
    EXPECT_FALSE(console.visible());
}

// Escape pauses: the clock stands and the figure keeps still; a save under a
// new name through the input box, its load from the list of saves, and Q.
TEST_F(DemoPlay, ThePauseMenuSavesUnderANewNameLoadsItBackAndQuits) {
    TimeSystem& clocks = *TimeSystem::instance();
    // In play the pointer is hidden; the menu shows it.
    EXPECT_LT(platform::cursor_show_count(), 0);
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    frames(1);
    EXPECT_TRUE(clocks.game_clock.paused);
    EXPECT_GE(platform::cursor_show_count(), 0);
    for (const char* name :
         {"pause", "pause.resume", "pause.save", "pause.load", "pause.quit", "pause.save_text"})
        EXPECT_NE(frames_data().find(name), nullptr) << name;
    EXPECT_LT(walk_with_w(), 0.01f);

    // A button lights under the pointer and goes dark when it leaves.
    const StillFrameScriptDataItem* save = frames_data().find("pause.save");
    ASSERT_NE(save, nullptr);
    const float dark = save->color.red;
    point_at(save->x + 10, save->y + 10);
    EXPECT_GT(save->color.red, dark);
    point_at(save->x - 40, save->y - 40);
    EXPECT_EQ(save->color.red, dark);

    // R resumes, Escape pauses again.
    key(kKeyR, "r");
    ASSERT_TRUE(frames_until("log():Pause menu closed"));
    frames(1);
    EXPECT_FALSE(clocks.game_clock.paused);
    EXPECT_LT(platform::cursor_show_count(), 0);
    EXPECT_EQ(frames_data().find("pause"), nullptr);
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));

    // A click on Save asks for the name in the input box, "slot1" at first;
    // Shift+Backspace clears it and the new name is typed.
    click("pause.save");
    ASSERT_TRUE(frames_until("log():Save name asked: true"));
    EXPECT_EQ(DemoRoom::log_count("event handler [inputbox]"), 1);
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, true));
    frames(1);
    key(kKeyBackspace);
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, false));
    frames(1);
    type("mine");
    key(kKeyEnter);
    ASSERT_TRUE(frames_until("log():Game saved as [mine]: true"));

    // L lists the saves newest first with their pictures; Enter loads the first.
    key(kKeyL, "l");
    ASSERT_TRUE(frames_until("log():Saves listed: 2"));
    EXPECT_EQ(DemoRoom::log_count("log():Saves listed: 2"), 1);
    const StillFrameScriptDataItem* picture = frames_data().find("pause.save0_picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->image.slot.texture.name.c_str(), "procSaveScreenShot0");
    const StillFrameScriptDataItem* entry = frames_data().find("pause.save0_text");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text.text.rfind("mine\n", 0), 0u) << entry->text.text;
    key(kKeyEnter);
    ASSERT_TRUE(frames_until(
        "----------------------------------- SUCCESS LOADED GAME [mine] ---------------------------------------------"));
    ASSERT_TRUE(frames_until("log():Save [mine] loaded into scene [demo_room]"));
    EXPECT_FALSE(clocks.game_clock.paused);
    EXPECT_EQ(frames_data().find("pause"), nullptr);
    EXPECT_GT(walk_with_w(), 0.5f);

    // Escape, then Q: the main loop ends, and the game with exit code 0 (as
    // the demo run by the app tests shows for the same quit).
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    key(kKeyQ, "q");
    ASSERT_TRUE(frames_until("Called exit from script"));
    EXPECT_GE(game_core().exit_code, 0);
}

// Typed faster than the frames come: the console opened and a command typed
// and entered, all in one frame, runs exactly as typed; Up and Enter run it
// again.
TEST_F(DemoPlay, ALineTypedWithinOneFrameRunsAsTypedAndUpRunsItAgain) {
    Console& console = overlay().console;
    queue_key(kKeyGrave, "`");
    for (char c : std::string("\\hello")) {
        const char typed[2] = {c, 0};
        queue_key(scan_code_of(c), typed);
    }
    queue_key(kKeyEnter);
    frames(1);
    EXPECT_TRUE(console.visible());
    ASSERT_TRUE(frames_until("Hello from the console"));
    ASSERT_FALSE(console.history().empty());
    EXPECT_EQ(console.history().back(), "\\hello");
    EXPECT_EQ(DemoRoom::log_count(">>> hello"), 0);

    queue_key(kKeyUp);
    queue_key(kKeyEnter);
    frames(1);
    ASSERT_TRUE(frames_until("Hello from the console"));
    EXPECT_EQ(console.history().size(), 2u);
    EXPECT_EQ(DemoRoom::log_count(">>> hello"), 0);
}

// While the camera owns the mouse, its motion is relative: the camera turns
// on however far the mouse goes to one side. A menu or the console shows the
// pointer and gives the absolute pointer back.
TEST_F(DemoPlay, TheMouseTurnsTheCameraOnPastTheWindowsEdge) {
    EXPECT_TRUE(platform::relative_mouse());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    platform::set_injected_cursor_position(width / 2, height / 2);
    const auto yaw = [] {
        const Matrix3x3& rotation = game_core().camera_controllers.gta_camera.rotation_smoother.rotation;
        return std::atan2(rotation.m[2][0], rotation.m[2][2]);
    };
    // 2,000 px to the right, 10 px a frame; what the camera turned past 1,500 px.
    constexpr float kTwoPi = 6.2831853f;
    float turned_past = 0;
    for (int step = 0; step < 200; ++step) {
        const float before = yaw();
        ASSERT_TRUE(platform::inject_mouse_move(10, 0));
        frames(1);
        if (step >= 150) turned_past += std::fabs(std::remainder(yaw() - before, kTwoPi));
    }
    EXPECT_GT(turned_past, 0.1f);

    key(kKeyGrave, "`");
    ASSERT_TRUE(overlay().console.visible());
    EXPECT_FALSE(platform::relative_mouse());
    key(kKeyGrave, "`");
    EXPECT_TRUE(platform::relative_mouse());

    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    frames(1);
    EXPECT_FALSE(platform::relative_mouse());
    key(kKeyR, "r");
    ASSERT_TRUE(frames_until("log():Pause menu closed"));
    frames(1);
    EXPECT_TRUE(platform::relative_mouse());
}

// The menu's pause is the game's own: minimising and restoring the window,
// or another window taking the focus, leaves it on and the clock standing.
TEST_F(DemoPlay, TheMenuKeepsTheGameStillWhateverTheWindowDoes) {
    TimeSystem& clocks = *TimeSystem::instance();
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    frames(1);
    const double stood = clocks.game_clock.time;
    const int lifted = DemoRoom::log_count("Pause [OFF]");
    ASSERT_TRUE(platform::inject_minimise());
    frames(5);
    EXPECT_FALSE(platform::relative_mouse());
    ASSERT_TRUE(platform::inject_restore());
    frames(5);
    ASSERT_TRUE(platform::inject_activation(false));
    frames(5);
    ASSERT_TRUE(platform::inject_activation(true));
    frames(20);
    EXPECT_EQ(DemoRoom::log_count("Pause [OFF]"), lifted);
    EXPECT_TRUE(clocks.game_clock.paused);
    EXPECT_EQ(clocks.game_clock.time, stood);
    EXPECT_NE(frames_data().find("pause"), nullptr);

    key(kKeyR, "r");
    ASSERT_TRUE(frames_until("log():Pause menu closed"));
    frames(5);
    EXPECT_GT(clocks.game_clock.time, stood);
}

// A name the saves cannot hold is refused with the reason on the screen, and a
// save is said there too. The load list reaches every save, four to a page,
// newest first.
TEST_F(DemoPlay, TheMenuSaysWhyANameWasRefusedAndTheLoadListTurnsPages) {
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    auto shown = [](const char* item) {
        const StillFrameScriptDataItem* found = frames_data().find(item);
        return found ? found->text.text : std::string("<none>");
    };
    auto save_as = [this](const std::string& typed_name, int scan_code = 0) {
        click("pause.save");
        ASSERT_TRUE(platform::inject_key(kKeyLeftShift, true));
        frames(1);
        key(kKeyBackspace);
        ASSERT_TRUE(platform::inject_key(kKeyLeftShift, false));
        frames(1);
        if (scan_code)
            key(scan_code, typed_name.c_str());
        else
            type(typed_name);
        key(kKeyEnter);
        frames(2);
    };
    save_as("a\\b");
    ASSERT_TRUE(frames_until("log():Save name [a\\b] refused: it holds [\\]"));
    EXPECT_EQ(shown("pause.message"), "Not saved: it holds [\\]");
    // "ü" typed with a German layout: the code page has no such letter.
    save_as("\xC3\xBC", kKeyLeftBracket);
    ASSERT_TRUE(frames_until("log():Save name [?] refused: it holds a letter outside"));
    EXPECT_EQ(shown("pause.message"),
              "Not saved: it holds a letter outside the English and Cyrillic alphabets");
    save_as("ok");
    ASSERT_TRUE(frames_until("log():Game saved as [ok]: true"));
    EXPECT_EQ(shown("pause.message"), "Saved as [ok]");

    // Five older saves beside the two: seven saves, two pages.
    const std::string folder = platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFolder));
    const auto now = std::filesystem::last_write_time(folder + "/ok.jpg");
    for (int k = 1; k <= 5; ++k) {
        const std::string copy = folder + "/old" + std::to_string(k) + ".jpg";
        std::filesystem::copy_file(folder + "/ok.jpg", copy);
        std::filesystem::last_write_time(copy, now - std::chrono::hours(k));
    }
    std::filesystem::last_write_time(folder + "/slot1.jpg", now - std::chrono::minutes(1));
    key(kKeyL, "l");
    ASSERT_TRUE(frames_until("log():Saves listed: 7"));
    EXPECT_EQ(DemoRoom::log_count("log():Saves page 1 of 2"), 1);
    const char* const texts[] = {"pause.save0_text", "pause.save1_text", "pause.save2_text",
                                 "pause.save3_text"};
    auto page = [&] {
        std::vector<std::string> names;
        for (const char* text : texts) names.push_back(shown(text).substr(0, shown(text).find('\n')));
        return names;
    };
    EXPECT_EQ(page(), (std::vector<std::string>{"ok", "slot1", "old1", "old2"}));
    EXPECT_EQ(shown("pause.saves_page"), "Page 1 of 2, Page Down and Page Up turn");
    key(kKeyPageDown);
    EXPECT_EQ(page(), (std::vector<std::string>{"old3", "old4", "old5", "<none>"}));
    EXPECT_EQ(shown("pause.saves_page"), "Page 2 of 2, Page Down and Page Up turn");
    // The last page is as far as it goes.
    key(kKeyPageDown);
    EXPECT_EQ(DemoRoom::log_count("log():Saves page 2 of 2"), 2);
    key(kKeyPageUp);
    EXPECT_EQ(page(), (std::vector<std::string>{"ok", "slot1", "old1", "old2"}));
    key(kKeyPageDown);
    // Enter loads the first of the page shown.
    key(kKeyEnter);
    ASSERT_TRUE(frames_until("log():Save [old3] loaded into scene [demo_room]"));
}

// Alt+Enter runs the demo's "game_window_alt_enter": full screen fills the
// display, the video settings' 800 x 600 stretched over it, and a click
// lands where the player sees it; Alt+Enter again gives the window back
// where it was, at its size.
TEST_F(DemoPlay, AltEnterFillsTheDisplayAndGivesTheWindowBack) {
    platform::Window* window = platform::Window::focus_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->style(), platform::WindowStyle::Captioned);
    int window_x = 0;
    int window_y = 0;
    ASSERT_TRUE(window->position(window_x, window_y));
    int display_width = 0;
    int display_height = 0;
    ASSERT_TRUE(platform::desktop_size(display_width, display_height));
    ASSERT_NE(display_width, 800);
    // The window's mode, style, place and client size.
    const auto expect_window = [&](bool full_screen, platform::WindowStyle style, int x, int y, int width,
                                   int height) {
        EXPECT_EQ(window->full_screen(), full_screen);
        EXPECT_EQ(window->style(), style);
        int at_x = -1;
        int at_y = -1;
        int client_width = 0;
        int client_height = 0;
        ASSERT_TRUE(window->position(at_x, at_y));
        ASSERT_TRUE(window->client_size(client_width, client_height));
        EXPECT_EQ(at_x, x);
        EXPECT_EQ(at_y, y);
        EXPECT_EQ(client_width, width);
        EXPECT_EQ(client_height, height);
    };

    alt_enter();
    ASSERT_TRUE(frames_until("log():Window mode: full screen, window made again: true"));
    expect_window(true, platform::WindowStyle::Popup, 0, 0, display_width, display_height);

    // The pause menu's Resume, clicked at its place on the display, lights and resumes.
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    click("pause.resume");
    ASSERT_TRUE(frames_until("log():Pause menu closed"));

    alt_enter();
    ASSERT_TRUE(frames_until("log():Window mode: window, window made again: true"));
    expect_window(false, platform::WindowStyle::Captioned, window_x, window_y, 800, 600);

    // Sent in one burst, Alt let go within the same frame, it still switches.
    ASSERT_TRUE(platform::inject_key(kKeyLeftAlt, true));
    queue_key(kKeyEnter);
    ASSERT_TRUE(platform::inject_key(kKeyLeftAlt, false));
    ASSERT_TRUE(frames_until("log():Window mode: full screen, window made again: true"));
    expect_window(true, platform::WindowStyle::Popup, 0, 0, display_width, display_height);
}

// The menu's buttons stand where the list of saves stood: after a load from
// the fourth save of the page and a walk, the pointer is still over Quit when
// Escape opens the menu. Moved off the panel (the system's first motion after
// it gives the pointer back carries no relative motion), a click there does
// nothing: nothing quits, saves or loads, and the game stays paused in its menu.
TEST_F(DemoPlay, AClickBesideTheMenuDoesNothingAfterThePointerLeftAButton) {
    const std::string folder = save_folder();
    const auto now = std::filesystem::last_write_time(folder + "/slot1.jpg");
    for (int k = 1; k <= 3; ++k) {
        const std::string copy = folder + "/old" + std::to_string(k) + ".jpg";
        std::filesystem::copy_file(folder + "/slot1.jpg", copy);
        std::filesystem::last_write_time(copy, now - std::chrono::hours(k));
    }
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    key(kKeyL, "l");
    ASSERT_TRUE(frames_until("log():Saves listed: 4"));
    click("pause.save3");
    ASSERT_TRUE(frames_until("log():Save [old3] loaded into scene [demo_room]"));
    EXPECT_GT(walk_with_w(), 0.5f);

    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    frames(2);
    const StillFrameScriptDataItem* quit = frames_data().find("pause.quit");
    ASSERT_NE(quit, nullptr);
    ASSERT_EQ(frames_data().hovered(), quit);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    ASSERT_TRUE(platform::inject_mouse_motion(100 * width / 1024, 100 * height / 768, 0, 0));
    frames(2);
    EXPECT_EQ(frames_data().hovered(), nullptr);
    const int32_t mark = Logger::instance()->entry_count();
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
    frames(1);
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
    frames(20);
    EXPECT_EQ(DemoRoom::log_count_containing("Quit from the pause menu", mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("Called exit from script", mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("Game saved as", mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("loaded into scene", mark), 0);
    EXPECT_NE(frames_data().find("pause"), nullptr);
    EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
}

// The middle of the named item on the window's client area, in its pixels.
struct ClientPoint {
    int x = 0;
    int y = 0;
};

// Over the menu, the pointer lit Quit; the menu was closed and the camera
// took the mouse, whose motion was relative. Meanwhile the system put the
// pointer elsewhere and sent no motion for it (as when it gives the pointer
// back where its own count of the relative motion ended). Escape opens the
// menu again, and a click, right away or a few frames later, acts on what
// lies under the pointer now: beside the panel nothing, on Resume it resumes.
TEST_F(DemoPlay, AClickOnTheReopenedMenuActsWhereThePointerIsNow) {
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    const auto client_point = [&](const char* name, float dx) {
        const StillFrameScriptDataItem* item = frames_data().find(name);
        EXPECT_NE(item, nullptr) << name;
        if (!item) return ClientPoint{};
        return ClientPoint{static_cast<int>((item->x + item->width / 2 + dx) * width / 1024),
                           static_cast<int>((item->y + item->height / 2) * height / 768)};
    };
    struct Case {
        const char* where;
        // The item whose middle the pointer ends on, and how far beside it.
        const char* item;
        float beside;
        int frames_before_click;
        // What the click does; null when it must do nothing.
        const char* done;
    };
    const Case cases[] = {
        {"left of the panel, clicked at once", "pause", -260.0f, 0, nullptr},
        {"left of the panel, clicked later", "pause", -260.0f, 5, nullptr},
        {"on Resume", "pause.resume", 0.0f, 0, "log():Pause menu closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        key(kKeyEscape);
        ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
        frames(1);
        const StillFrameScriptDataItem* quit = frames_data().find("pause.quit");
        ASSERT_NE(quit, nullptr);
        point_at(quit->x + quit->width / 2, quit->y + quit->height / 2);
        ASSERT_EQ(frames_data().hovered(), quit);
        const ClientPoint target = client_point(c.item, c.beside);
        key(kKeyEscape);
        ASSERT_TRUE(frames_until("log():Pause menu closed"));
        frames(2);
        ASSERT_TRUE(platform::relative_mouse());
        for (int step = 0; step < 10; ++step) {
            ASSERT_TRUE(platform::inject_mouse_move(-30, 0));
            frames(1);
        }
        platform::set_injected_cursor_position(target.x, target.y);

        const int32_t mark = Logger::instance()->entry_count();
        key(kKeyEscape);
        ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
        frames(c.frames_before_click);
        if (!c.done) {
            EXPECT_EQ(frames_data().hovered(), nullptr);
        }
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
        frames(20);
        EXPECT_EQ(DemoRoom::log_count_containing("Quit from the pause menu", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("Called exit from script", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("Save name asked", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("Saves listed", mark), 0);
        if (c.done) {
            EXPECT_EQ(DemoRoom::log_count_containing(c.done, mark), 1);
            EXPECT_EQ(frames_data().find("pause"), nullptr);
            continue;
        }
        EXPECT_EQ(DemoRoom::log_count_containing("Pause menu closed", mark), 0);
        EXPECT_NE(frames_data().find("pause"), nullptr);
        EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
        key(kKeyR, "r");
        ASSERT_TRUE(frames_until("log():Pause menu closed"));
    }
}

// A button lit, the pointer moved and clicked in the same instant: the
// motion and the click reach the game in one batch, before any frame, and
// the click acts where the motion took the pointer.
TEST_F(DemoPlay, AClickInTheSameInstantAsAMoveActsWhereTheMoveEnded) {
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ThisMainWindow::instance()->window().client_size(width, height));
    struct Case {
        const char* lit;
        // Where the pointer goes: the item's middle, and how far beside it.
        const char* to;
        float beside;
        // What the click does; null when it must do nothing.
        const char* done;
    };
    const Case cases[] = {
        {"pause.quit", "pause.quit", -260.0f, nullptr},
        {"pause.save", "pause.save", 300.0f, nullptr},
        {"pause.quit", "pause.resume", 0.0f, "log():Pause menu closed"},
        {"pause.resume", "pause.load", 0.0f, "log():Saves listed: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lit) + " to " + c.to);
        key(kKeyEscape);
        ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
        frames(1);
        const StillFrameScriptDataItem* lit = frames_data().find(c.lit);
        const StillFrameScriptDataItem* to = frames_data().find(c.to);
        ASSERT_NE(lit, nullptr);
        ASSERT_NE(to, nullptr);
        point_at(lit->x + lit->width / 2, lit->y + lit->height / 2);
        ASSERT_EQ(frames_data().hovered(), lit);
        const int32_t mark = Logger::instance()->entry_count();
        ASSERT_TRUE(
            platform::inject_mouse_motion(static_cast<int>((to->x + to->width / 2 + c.beside) * width / 1024),
                                          static_cast<int>((to->y + to->height / 2) * height / 768), -40, 0));
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
        ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
        frames(20);
        EXPECT_EQ(DemoRoom::log_count_containing("Quit from the pause menu", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("Called exit from script", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("Save name asked", mark), 0);
        if (c.done) {
            EXPECT_EQ(DemoRoom::log_count_containing(c.done, mark), 1);
        } else {
            EXPECT_EQ(DemoRoom::log_count_containing("Pause menu closed", mark), 0);
            EXPECT_EQ(DemoRoom::log_count_containing("Saves listed", mark), 0);
            EXPECT_NE(frames_data().find("pause"), nullptr);
            EXPECT_EQ(frames_data().hovered(), nullptr);
        }
        // Back to play for the next case (from the list, Escape goes back to the menu first).
        for (int tries = 0; tries < 3 && frames_data().find("pause"); ++tries) key(kKeyEscape);
        ASSERT_EQ(frames_data().find("pause"), nullptr);
    }
}

// A save cut in half is left out by the engine, which tells the demo; the
// load list shows it as damaged. A save damaged in the middle is listed, but
// its load fails: the menu stays and says so, and the game plays on.
TEST_F(DemoPlay, TheLoadListShowsDamagedSavesAndAFailedLoadKeepsTheMenu) {
    const std::string folder = save_folder();
    std::string bytes;
    {
        std::ifstream in(folder + "/slot1.jpg", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 2048u);
    {
        std::ofstream out(folder + "/half.jpg", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    // The world's block follows the picture, its marker and the save-core
    // value; its first half is overwritten, the trailer kept.
    const size_t end = bytes.size();
    const uint32_t picture = static_cast<uint8_t>(bytes[end - 8]) |
                             static_cast<uint8_t>(bytes[end - 7]) << 8 |
                             static_cast<uint8_t>(bytes[end - 6]) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>(bytes[end - 5])) << 24;
    ASSERT_LT(picture + 12u, end - 64);
    std::string damaged = bytes;
    for (size_t i = picture + 12 + 8; i < picture + 12 + (end - picture - 12) / 2; ++i) damaged[i] = '\x5A';
    {
        std::ofstream out(folder + "/middle.jpg", std::ios::binary);
        out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    std::filesystem::last_write_time(
        folder + "/middle.jpg",
        std::filesystem::last_write_time(folder + "/slot1.jpg") + std::chrono::hours(1));

    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    key(kKeyL, "l");
    ASSERT_TRUE(frames_until("log():Saves listed: 2"));
    EXPECT_EQ(DemoRoom::log_count_containing("undefined script function"), 0);
    EXPECT_EQ(DemoRoom::log_count("log():Damaged saves listed: half"), 1);
    EXPECT_EQ(shown("pause.save0_text").rfind("middle\n", 0), 0u) << shown("pause.save0_text");
    EXPECT_EQ(shown("pause.save1_text").rfind("slot1\n", 0), 0u) << shown("pause.save1_text");
    EXPECT_EQ(shown("pause.save2_text"), "half\nDamaged: it cannot be loaded");

    // A click on the damaged save does nothing.
    const StillFrameScriptDataItem* half = frames_data().find("pause.save2");
    ASSERT_NE(half, nullptr);
    point_at(half->x + half->width / 2, half->y + half->height / 2);
    EXPECT_EQ(frames_data().hovered(), nullptr);
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, true));
    ASSERT_TRUE(platform::inject_mouse_button(platform::MouseButton::Left, false));
    frames(5);
    EXPECT_EQ(DemoRoom::log_count_containing("could not be loaded"), 0);

    click("pause.save0");
    ASSERT_TRUE(frames_until("log():Save [middle] could not be loaded"));
    frames(5);
    EXPECT_NE(frames_data().find("pause"), nullptr);
    EXPECT_EQ(shown("pause.message"), "Save [middle] could not be loaded");
    EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
    EXPECT_LT(walk_with_w(), 0.01f);

    key(kKeyEscape);
    key(kKeyR, "r");
    ASSERT_TRUE(frames_until("log():Pause menu closed"));
    EXPECT_GT(walk_with_w(), 0.5f);
}

// The name box takes names as long as a save's name may be and shows them on
// one line inside the box: the part around the caret, scrolled sideways.
TEST_F(DemoPlay, TheNameBoxShowsTheNameOnOneLineAndSavesALongName) {
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
    click("pause.save");
    ASSERT_TRUE(frames_until("log():Save name asked: true"));
    frames(5);
    const StillFrameScriptDataItem* box = frames_data().find("pause.name_box");
    const StillFrameScriptDataItem* line = frames_data().find("pause.name_shown");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text.text, "slot1|");
    const float one_line = line->height;
    const auto clear = [this] {
        ASSERT_TRUE(platform::inject_key(kKeyLeftShift, true));
        frames(1);
        key(kKeyBackspace);
        ASSERT_TRUE(platform::inject_key(kKeyLeftShift, false));
        frames(1);
    };
    const auto inside_the_box = [&] {
        EXPECT_GE(line->x, box->x);
        EXPECT_LE(line->x + line->width, box->x + box->width);
        EXPECT_GE(line->y, box->y);
        EXPECT_LE(line->y + line->height, box->y + box->height);
    };
    clear();
    type("My first save");
    frames(5);
    EXPECT_EQ(line->text.text, "My first save|");
    EXPECT_EQ(line->height, one_line);
    inside_the_box();

    // A name wider than the box: its end and the caret show, on one line, in the box.
    clear();
    const std::string wide(100, 'w');
    type(wide);
    frames(5);
    EXPECT_EQ(line->height, one_line);
    EXPECT_LT(line->text.text.size(), wide.size());
    EXPECT_EQ(line->text.text, std::string(line->text.text.size() - 1, 'w') + "|");
    inside_the_box();

    clear();
    const std::string forty = "A long name typed into the box at leisur";
    ASSERT_EQ(forty.size(), 40u);
    type(forty);
    frames(5);
    EXPECT_EQ(line->height, one_line);
    inside_the_box();
    key(kKeyEnter);
    ASSERT_TRUE(frames_until(("log():Game saved as [" + forty + "]: true").c_str()));
    EXPECT_TRUE(std::filesystem::exists(save_folder() + "/" + forty + ".jpg"));
}

class DemoTour : public DemoPlay {
protected:
    DemoTour() { play_the_tour_ = false; }
};

// Escape three seconds into the tour skips the rest of it: within a second
// the player has the figure, and nothing of the tour goes on.
TEST_F(DemoTour, EscapeSkipsTheTourAndHandsOverTheFigure) {
    // 10 ms of game time a frame.
    frames(300);
    ASSERT_EQ(DemoRoom::log_count_containing("The tour is over"), 0);
    key(kKeyEscape);
    ASSERT_TRUE(room_->window_frames_until_logged("The tour is over", 100));
    EXPECT_EQ(DemoRoom::log_count("log():Tour skipped"), 1);
    frames(20);
    EXPECT_EQ(frames_data().find("pause"), nullptr);
    EXPECT_EQ(frames_data().find("menu"), nullptr);
    EXPECT_GT(walk_with_w(), 0.5f);
    const int32_t mark = Logger::instance()->entry_count();
    frames(1500);
    EXPECT_EQ(DemoRoom::log_count_containing("Game saved as", mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("loaded into scene", mark), 0);
    EXPECT_EQ(DemoRoom::log_count_containing("Camera shots played", mark), 0);
    // Escape now opens the menu.
    key(kKeyEscape);
    ASSERT_TRUE(frames_until("log():Pause menu loaded from [demo.pause]: true"));
}

}  // namespace demo_play_test
