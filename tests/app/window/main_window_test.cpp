/*
 * Drives the main window with events injected into a headless video driver and checks what reaches
 * the game: the cursor on the 1024 by 768 virtual screen, keys and buttons, pauses, script events,
 * window texts and display modes. An injected event waits in the queue until deliver() lets the
 * window wait for it and pump it. Results are read from the game core, the input devices, the Lua
 * globals and the captured log. The window has to exist before events are delivered or the video
 * device is brought up, and scripts have to be started before a test can read what they were told.
 */
#include "app/window/main_window.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/virtual_input.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/clipboard.h"
#include "platform/window/cursor.h"
#include "platform/window/event_injection.h"
#include "platform/window/video.h"
#include "platform/window/window_events.h"
#include "support/content_folder.h"
#include "support/engine_doubles.h"
#include "support/engine_globals.h"
#include "support/game_content.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/startup_doubles.h"
#include "support/variable_records.h"

namespace {

using Texts = std::vector<std::string>;

// The scripts' side of the window: every "game_window_ncactivate" argument,
// in order.
const char* const kWindowLua =
    "calls = ''\n"
    "function system_reset() end\n"
    "function game_window_ncactivate(active) calls = calls .. active .. ' ' end\n"
    "downs = ''\n"
    "function on_down(name) downs = downs .. name .. ' ' end\n";

// The engine's singletons with the main window on the headless video driver,
// its scripts running and its log captured.
class MainWindow : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        // Made after the engine's globals and dropped before them in TearDown(), so the newest
        // piece of set-up is the first to go.
        log_ = std::make_unique<LogCapture>();
        // Nothing outside the window has been seen yet.
        game_core().cursor_x = -1;
    }

    void TearDown() override {
        platform::end_injection();
        log_.reset();
        EngineGlobalsTest::TearDown();
    }

    ThisMainWindow& window() { return *ThisMainWindow::instance(); }
    RenderDevice& device() { return *RenderDevice::instance(); }
    LogCapture& log() { return *log_; }

    void start_scripts() {
        std::string error;
        // The order matters: the content is written, the game paths are pointed at it, the file
        // resources open it, and only then can the scripts load from it. The log is cleared last,
        // which leaves a test only the lines of its own steps.
        ASSERT_TRUE(write_game_content(folder(), kWindowLua, error)) << error;
        set_content_paths(*GamePaths::instance(), engine_path());
        ASSERT_TRUE(FileResources::instance()->initialize());
        ASSERT_TRUE(scripts().initialize());
        log().logger().clear();
    }

    ScriptEngine& scripts() { return ScriptSystem::instance()->engine(); }

    // The arguments "game_window_ncactivate" received so far.
    std::string activation_calls() {
        lua_State* state = scripts().state();
        // lua_getglobal() leaves the value on the Lua stack. The text is copied into a std::string
        // before the pop, because Lua keeps the pointer good only while the value is reachable,
        // and the pop keeps the stack level over repeated calls.
        lua_getglobal(state, "calls");
        std::string calls = lua_tostring(state, -1);
        lua_pop(state, 1);
        return calls;
    }

    // The window as start-up makes it, for a display mode, with the events
    // its creation raised dropped.
    void create(bool windowed, int32_t width = 800, int32_t height = 600) {
        // Mode and size go in before the window is made, which takes them from the device and may
        // write them back: a windowed 1920 by 1080 on a 1280 by 720 desktop leaves the mode at
        // 1280 by 720.
        VideoSettings& mode = device().current_mode();
        mode.window_mode = windowed;
        mode.width = width;
        mode.height = height;
        window().set_full_screen(!windowed);
        ASSERT_TRUE(window().create()) << platform::window_error_text();
        // Polled straight from the platform layer, so the window never handles these events. Left
        // in the queue they would mix with the first one a test injects.
        platform::WindowEvent event;
        while (platform::poll_event(event)) {
        }
    }

    // The device made on the in-memory layer for the window, as start-up
    // does once the window exists.
    static void bring_up(RenderDevice& device) {
        device.set_create_retry_ms(0);
        ASSERT_TRUE(device.initialize());
        ASSERT_TRUE(device.initialize_video_device());
    }

    // Injects one message and lets the window handle it, as the main loop's
    // idle wait and next pass do.
    template <class Inject>
    void deliver(Inject inject) {
        // Three steps that need each other: the injection only queues the event, the wait leaves
        // it in the queue, and the pump makes the window act on it. An event the window has not
        // pumped changes nothing a test can see.
        ASSERT_TRUE(inject());
        window().wait_message(1000);
        ASSERT_TRUE(window().pump_message());
    }

    void move_mouse(int x, int y) {
        deliver([&] { return platform::inject_mouse_motion(x, y, 3, -2); });
    }

    // The keyboard's state after the frame's poll.
    static bool key_down(uint8_t scan_code) {
        // Takes the keyboard's own scan codes, not the ids used for injection: W is injected as 26
        // and asked for here as 0x11. Without the update() the answer would be that of the last
        // poll.
        InputSystem::keyboard_t& keyboard = InputSystem::input_core().devices().get_keyboard();
        keyboard.update();
        return keyboard.is_down(scan_code);
    }

    // The mouse buttons held, as the mouse's listeners see them.
    struct ButtonRecorder : InputSystem::mouse_t::listener_t {
        bool on_mouse_moved(const InputSystem::mouse_state_t&) override { return false; }
        bool on_mouse_button_pressed(const InputSystem::mouse_state_t&, int32_t button) override {
            held[button] = true;
            told.push_back("down " + std::to_string(button));
            return false;
        }
        bool on_mouse_button_released(const InputSystem::mouse_state_t&, int32_t button) override {
            held[button] = false;
            told.push_back("up " + std::to_string(button));
            return false;
        }
        // Indexed by the button's number: 0 left, 1 right, 2 middle. A number above 7 would not
        // fit.
        bool held[8] = {};
        // Keeps order and repeats, which the flags cannot show: a second release of the same
        // button leaves its flag as it was but adds an entry here.
        Texts told;
    };

    // The keys as the keyboard's listeners hear them.
    struct KeyRecorder : InputSystem::keyboard_t::key_listener_t {
        bool on_key_pressed(const InputSystem::key_event_t& event) override {
            told.push_back("press " + std::to_string(event.scan_code));
            return false;
        }
        bool on_key_released(const InputSystem::key_event_t& event) override {
            told.push_back("release " + std::to_string(event.scan_code));
            return false;
        }
        // Scan codes appear in decimal, so a press of W (0x11) reads "press 17".
        Texts told;
    };

private:
    // A member, so the variable is set when the fixture is constructed, before SetUp() runs and
    // before a window can start the video system.
    ScopedEnvironment driver_{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<LogCapture> log_;
};

TEST_F(MainWindow, CreatesAWindowTheInputSystemCanReachAndDestroyTakesItBack) {
    // The cursor's count is the process's: the window hides it once more.
    const int hidden_before = platform::cursor_show_count();
    create(true);

    EXPECT_TRUE(window().exists());
    EXPECT_EQ(InputSystem::window_handle(), &window().window());
    EXPECT_EQ(window().window().title(), "Loading...");
    EXPECT_TRUE(window().window().visible());
    EXPECT_EQ(game_core().cursor_show_count, hidden_before - 1);

    window().destroy();

    EXPECT_FALSE(window().exists());
    EXPECT_EQ(InputSystem::window_handle(), nullptr);
    // Destroying the window stops the video system as well. The tests that create and destroy a
    // window for each case start it again each time.
    EXPECT_FALSE(platform::video_started());
    EXPECT_TRUE(log().texts_with(kSeverityError).empty());
    EXPECT_TRUE(log().texts_with(kSeveritySystemError).empty());
}

TEST_F(MainWindow, DeviceCreationTakesTheFocusAndRemembersWhoHadIt) {
    create(true);
    platform::Window other;
    ASSERT_TRUE(other.create("other", 0, 0, 64, 48, platform::WindowStyle::Captioned, false));
    // Another window has to hold the focus first; otherwise bring_up() would have no former holder
    // to record.
    other.take_focus();

    bring_up(device());

    EXPECT_TRUE(window().window().visible());
    EXPECT_EQ(platform::Window::focus_window(), &window().window());
    EXPECT_EQ(game_core().previous_focus_window, &other);
    // Cleared while the other window still exists. It is a local of this test, and the game core
    // outlives it.
    game_core().previous_focus_window = nullptr;
}

TEST_F(MainWindow, WindowedModeIsCentredOrShrunkToTheScreen) {
    struct Case {
        int32_t width;
        int32_t height;
        WindowRect expected;
        bool error;
    };
    // On a 1280 by 720 desktop an 800 by 600 window sits at (1280 - 800) / 2 = 240 and (720 - 600)
    // / 2 = 60. One side too large is enough to take the whole desktop: 1000 by 800 is only too
    // tall, yet becomes 1280 by 720 with an error. A mode of exactly the desktop's size logs none.
    const Case cases[] = {
        {800, 600, {240, 60, 800, 600}, false},
        {1280, 720, {0, 0, 1280, 720}, false},
        {1920, 1080, {0, 0, 1280, 720}, true},
        {1000, 800, {0, 0, 1280, 720}, true},
    };
    for (const Case& c : cases) {
        log().logger().clear();
        // The platform layer and the device each have a desktop size. Both are set before
        // create(), which fits the window to the desktop.
        platform::set_injected_desktop_size(1280, 720);
        device().set_desktop_size(1280, 720);
        create(true, c.width, c.height);

        // The start values differ from the expected ones, so a call that left them untouched would
        // fail the checks.
        int x = -1;
        int y = -1;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(window().window().position(x, y));
        ASSERT_TRUE(window().window().client_size(width, height));
        EXPECT_EQ(x, c.expected.x) << c.width;
        EXPECT_EQ(y, c.expected.y) << c.width;
        EXPECT_EQ(width, c.expected.width) << c.width;
        EXPECT_EQ(height, c.expected.height) << c.width;
        // The shrunk size has to reach the device's mode too, or the device would be made for a
        // size the window does not have.
        EXPECT_EQ(device().current_mode().width, c.expected.width) << c.width;
        EXPECT_EQ(device().current_mode().height, c.expected.height) << c.width;
        const Texts errors = log().texts_with(kSeverityError);
        if (c.error) {
            EXPECT_EQ(
                errors,
                Texts{
                    "This block is started when we set the window size larger than the monitor resolution."});
        } else {
            EXPECT_TRUE(errors.empty()) << c.width;
        }
        window().destroy();
    }
}

// A full-screen mode at start: the window asks for full screen when made and
// fills the display once the device shows it; the mode is not shrunk.
TEST_F(MainWindow, FullScreenAtStartFillsTheDisplayOnceShown) {
    create(false, 1920, 1080);
    EXPECT_EQ(window().window().style(), platform::WindowStyle::Popup);
    EXPECT_TRUE(window().window().full_screen());
    // The window stays hidden until there is a device; bring_up() is what shows it.
    EXPECT_FALSE(window().window().visible());

    bring_up(device());

    int display_width = 0;
    int display_height = 0;
    ASSERT_TRUE(platform::desktop_size(display_width, display_height));
    int width = 0;
    int height = 0;
    EXPECT_TRUE(window().window().visible());
    ASSERT_TRUE(window().window().client_size(width, height));
    EXPECT_EQ(width, display_width);
    EXPECT_EQ(height, display_height);
    // The window took the display's size, but the mode keeps the 1920 it was given. Shrinking
    // belongs to windowed mode alone.
    EXPECT_EQ(device().current_mode().width, 1920);
    EXPECT_TRUE(log().texts_with(kSeverityError).empty());
}

TEST_F(MainWindow, RawMouseIsScaledToTheVirtualScreenEdgesIncluded) {
    struct Case {
        int x;
        int y;
        float expected_x;
        float expected_y;
    };
    // A place is scaled by 1024 / 800 across and 768 / 600 down: 200 becomes 256 and 450 becomes
    // 576. The far edges 800 and 600 still count as inside and land on 1024 and 768.
    const Case cases[] = {
        {400, 300, 512, 384},
        {0, 0, 0, 0},
        {800, 600, 1024, 768},
        {200, 450, 256, 576},
    };
    create(true);
    platform::set_injected_client_size(800, 600);
    for (const Case& c : cases) {
        move_mouse(c.x, c.y);

        EXPECT_FLOAT_EQ(game_core().cursor_x, c.expected_x) << c.x;
        EXPECT_FLOAT_EQ(game_core().cursor_y, c.expected_y) << c.y;
    }
}

TEST_F(MainWindow, RawMouseOutsideTheClientAreaOrWhileInactiveReachesNoHandler) {
    create(true);
    platform::set_injected_client_size(800, 600);
    struct Point {
        int x;
        int y;
    };
    // Each point lies one step past a single edge of the 800 by 600 area: right, bottom, left,
    // top. The cursor keeps the -1 given in SetUp() as long as no motion gets through.
    for (const Point& point : {Point{801, 300}, Point{400, 601}, Point{-1, 300}, Point{400, -1}}) {
        move_mouse(point.x, point.y);
        EXPECT_FLOAT_EQ(game_core().cursor_x, -1) << point.x << "," << point.y;
    }

    // The motion that follows is at 400, 300, well inside the area, so only the lost activation
    // can keep it from the handlers.
    deliver([] { return platform::inject_activation(false); });
    move_mouse(400, 300);
    deliver([] { return platform::inject_mouse_wheel(1); });
    EXPECT_FLOAT_EQ(game_core().cursor_x, -1);
}

// Where the system's pointer is now, with no motion sent: on the virtual
// screen as a raw record places it, over the client area only, and only
// while the window is active.
TEST_F(MainWindow, ThePointersPlaceIsReadFromTheSystemWithoutAMotion) {
    create(true);
    platform::set_injected_client_size(800, 600);
    struct Case {
        int x;
        int y;
        bool known;
        float expected_x;
        float expected_y;
    };
    // Edges count as they do for a raw motion: 0 and 600 down are inside and give 0 and 768, while
    // 801 across or -1 down gives no place.
    const Case cases[] = {
        {400, 300, true, 512, 384}, {0, 600, true, 0, 768}, {800, 0, true, 1024, 0},
        {801, 300, false, 0, 0},    {400, -1, false, 0, 0}, {-1, 300, false, 0, 0},
    };
    for (const Case& c : cases) {
        platform::set_injected_cursor_position(c.x, c.y);
        float x = -5;
        float y = -5;
        ASSERT_EQ(window().pointer_place(x, y), c.known) << c.x << "," << c.y;
        // After false the outputs are not compared; the zeros in those cases only fill the row.
        if (!c.known) continue;
        EXPECT_FLOAT_EQ(x, c.expected_x) << c.x;
        EXPECT_FLOAT_EQ(y, c.expected_y) << c.y;
    }
    // The pointer stays inside from here on, so the answers below depend on the window alone: none
    // without the focus, one when it is back, none when minimised.
    platform::set_injected_cursor_position(400, 300);
    deliver([] { return platform::inject_activation(false); });
    float x = 0;
    float y = 0;
    EXPECT_FALSE(window().pointer_place(x, y));
    deliver([] { return platform::inject_activation(true); });
    EXPECT_TRUE(window().pointer_place(x, y));
    deliver([] { return platform::inject_minimise(); });
    EXPECT_FALSE(window().pointer_place(x, y));
}

TEST_F(MainWindow, KeysReachTheKeyboardByScanCodeAndLosingTheFocusLetsThemGo) {
    create(true);
    // The system's scan codes of W and D are the USB usage ids 26 and 7.
    deliver([] { return platform::inject_key(26, true); });
    deliver([] { return platform::inject_key(7, true); });
    deliver([] { return platform::inject_key(7, false); });
    // D went down and up before this poll, so it reads as up, while W was never let go.
    EXPECT_TRUE(key_down(0x11));
    EXPECT_FALSE(key_down(0x20));

    // No key-up event is sent for W. Losing the focus has to release it, or the key would still
    // read as held while the window is away.
    deliver([] { return platform::inject_activation(false); });
    EXPECT_FALSE(key_down(0x11));
}

TEST_F(MainWindow, AnInjectedKeyReachesTheScriptsHandlerAsItsActionThenItsName) {
    start_scripts();
    create(true);
    // The binding has to be in the ini store before load_custom_actions() runs below, since that
    // call turns it into an action.
    IniFile::instance()
        ->get_category("custom_actions")
        .get_variable("btn_keyboard_W", false)
        .set_string("move_forward");
    InputSystem::input_core_t& input = InputSystem::input_core();
    input.setup().load_custom_actions();
    ASSERT_TRUE(scripts().execute_code("input:register_handler(input.button_down, 'on_down')"));
    // The handler counts from the next frame on.
    input.update(CurrentTime());

    deliver([] { return platform::inject_key(26, true); });
    // The press reaches the handler during this update, once under the bound action and once under
    // the button's own name. on_down adds a space after each, hence the one at the end of the
    // expected text.
    input.update(CurrentTime());
    lua_State* state = scripts().state();
    lua_getglobal(state, "downs");
    EXPECT_STREQ(lua_tostring(state, -1), "move_forward btn_keyboard_W ");
    lua_pop(state, 1);
    EXPECT_TRUE(input.input().is_action_pressed("move_forward"));

    deliver([] { return platform::inject_key(26, false); });
    // The release has to end the action as well as the button, and it too takes effect with the
    // update.
    input.update(CurrentTime());
    EXPECT_FALSE(input.input().is_action_pressed("move_forward"));
}

TEST_F(MainWindow, LeftButtonReachesTheMouseAndLosingTheFocusLetsItGo) {
    create(true);
    platform::set_injected_client_size(800, 600);
    auto recorder = std::make_shared<ButtonRecorder>();
    InputSystem::input_core().devices().get_mouse().set_listener(4, recorder);
    // Puts the pointer inside the client area before the click, because mouse input from outside
    // it is held back.
    move_mouse(400, 300);
    deliver([] { return platform::inject_mouse_button(platform::MouseButton::Left, true); });
    EXPECT_TRUE(recorder->held[0]);
    deliver([] { return platform::inject_mouse_button(platform::MouseButton::Left, false); });
    EXPECT_FALSE(recorder->held[0]);

    deliver([] { return platform::inject_mouse_button(platform::MouseButton::Left, true); });
    // No button-up event follows the second press, so the release the recorder hears can only come
    // from the lost focus.
    deliver([] { return platform::inject_activation(false); });
    EXPECT_FALSE(recorder->held[0]);
}

// A button pressed in the window and let go outside it is released there
// (nothing else of that record goes on), so the next click is one press and
// one release.
TEST_F(MainWindow, AButtonLetGoOutsideTheWindowIsReleased) {
    create(true);
    platform::set_injected_client_size(800, 600);
    auto recorder = std::make_shared<ButtonRecorder>();
    InputSystem::input_core().devices().get_mouse().set_listener(4, recorder);
    const struct {
        platform::MouseButton button;
        int32_t index;
    } buttons[] = {{platform::MouseButton::Left, 0},
                   {platform::MouseButton::Right, 1},
                   {platform::MouseButton::Middle, 2}};
    for (const auto& b : buttons) {
        // One recorder serves the three buttons, so the list starts empty for each.
        recorder->told.clear();
        move_mouse(400, 300);
        deliver([&] { return platform::inject_mouse_button(b.button, true); });
        // Moves the system's pointer without sending a motion: 900 is past the width of 800 and
        // -40 is above the top. The release that follows therefore happens outside the window.
        platform::set_injected_cursor_position(900, -40);
        deliver([&] { return platform::inject_mouse_button(b.button, false); });
        EXPECT_FALSE(recorder->held[b.index]) << b.index;
        // 512 is the 400 of the last motion inside, scaled by 1024 / 800. The release outside must
        // let the button go without moving the game's cursor.
        EXPECT_FLOAT_EQ(game_core().cursor_x, 512) << b.index;

        move_mouse(400, 300);
        deliver([&] { return platform::inject_mouse_button(b.button, true); });
        deliver([&] { return platform::inject_mouse_button(b.button, false); });
        const std::string down = "down " + std::to_string(b.index);
        const std::string up = "up " + std::to_string(b.index);
        // Press and release have to alternate. A lost first release, or one told twice, would
        // change the list even if the button ended up released.
        EXPECT_EQ(recorder->told, (Texts{down, up, down, up})) << b.index;
    }
}

// The focus goes while W is held and W is let go in the other window: the
// keyboard's listeners hear its release when the focus goes, although no
// poll runs until it is back, and nothing more after.
TEST_F(MainWindow, AKeyHeldWhenTheFocusGoesIsReleasedThenAndStaysUp) {
    create(true);
    auto recorder = std::make_shared<KeyRecorder>();
    InputSystem::keyboard_t& keyboard = InputSystem::input_core().devices().get_keyboard();
    keyboard.set_listener(4, recorder);
    deliver([] { return platform::inject_key(26, true); });
    // The press is told by this poll, whereas the release checked further down has to arrive
    // without one.
    keyboard.update();
    EXPECT_EQ(recorder->told, Texts{"press 17"});

    deliver([] { return platform::inject_activation(false); });
    EXPECT_EQ(recorder->told, (Texts{"press 17", "release 17"}));
    deliver([] { return platform::inject_key(26, false); });
    deliver([] { return platform::inject_activation(true); });
    keyboard.update();
    // A second poll would bring out a late release or a repeated press left over from the key-up
    // that came while the window was inactive.
    keyboard.update();
    EXPECT_EQ(recorder->told, (Texts{"press 17", "release 17"}));
    EXPECT_FALSE(keyboard.is_down(0x11));
}

// The mouse's motion is relative only while the camera owns it: in play with
// the pointer hidden; a shown pointer, a line taking the keys, a 2D screen or
// a window in the background gives the absolute pointer back.
TEST_F(MainWindow, TheCameraOwnsTheMouseOnlyInPlayWithThePointerHidden) {
    create(true);
    InputSystem::input_core_t& input = InputSystem::input_core();
    // Each case changes one condition of the play state and then undoes it, so a wrong answer
    // points at that condition. The actions are std::function because some of them capture the
    // input core or the fixture.
    const struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
        bool relative;
    } cases[] = {
        {"play", [] {}, [] {}, true},
        {"pointer shown", [] { platform::show_cursor(true); }, [] { platform::show_cursor(false); }, false},
        {"console", [&] { input.handlers().set_event_handler(InputSystem::console_handler); },
         [&] { input.handlers().set_event_handler(InputSystem::default_handler); }, false},
        {"2D screen", [] { game_core().camera_mode = kCameraMode2d; },
         [] { game_core().camera_mode = kCameraModeGta; }, false},
        {"minimised", [&] { deliver([] { return platform::inject_minimise(); }); },
         [&] { deliver([] { return platform::inject_restore(); }); }, false},
        {"focus elsewhere", [&] { deliver([] { return platform::inject_activation(false); }); },
         [&] { deliver([] { return platform::inject_activation(true); }); }, false},
    };
    game_core().camera_mode = kCameraModeGta;
    // The pointer is hidden while the count is below zero. From -1, the single show_cursor(true)
    // in the second case brings it to 0, which shows the pointer.
    ASSERT_LT(platform::cursor_show_count(), 0);
    for (const Case& c : cases) {
        c.change();
        // The mode does not follow the conditions by itself; this call compares them and switches,
        // so it is needed after the change and again after the undo.
        window().update_mouse_mode();
        EXPECT_EQ(platform::relative_mouse(), c.relative) << c.what;
        c.undo();
        window().update_mouse_mode();
        EXPECT_TRUE(platform::relative_mouse()) << c.what;
    }
    window().destroy();
    // A destroyed window must not leave the mouse captured in relative mode.
    EXPECT_FALSE(platform::relative_mouse());
}

TEST_F(MainWindow, ActivationDrivesThePauseAndTellsTheScripts) {
    start_scripts();
    create(true);

    // One event has to change the active flag, the window's pause, the game clock and the topmost
    // placement together. A window left topmost would cover the one that now has the focus.
    deliver([] { return platform::inject_activation(false); });

    EXPECT_FALSE(window().active());
    EXPECT_TRUE(game_core().window_pause);
    EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
    EXPECT_FALSE(window().window().topmost());

    deliver([] { return platform::inject_activation(true); });

    EXPECT_TRUE(window().active());
    EXPECT_FALSE(game_core().window_pause);
    EXPECT_FALSE(TimeSystem::instance()->game_clock.paused);
    EXPECT_TRUE(window().window().topmost());
    // One call for each change, in order: the scripts hear neither a repeat nor a state in
    // between.
    EXPECT_EQ(activation_calls(), "false true ");
    EXPECT_EQ(log().texts(), (Texts{"Pause [ON]", "Pause [OFF]"}));
}

TEST_F(MainWindow, MinimiseAndRestoreInEachMode) {
    struct Case {
        bool windowed;
        bool minimised;
        bool active;
        std::string calls;
        std::string pause;
    };
    const Case cases[] = {
        {true, true, false, "false ", "Pause [ON]"},
        // Full screen keeps the flags, and still tells the scripts; the game
        // stands all the same.
        {false, false, true, "true ", "Pause [ON]"},
    };
    start_scripts();
    for (const Case& c : cases) {
        // The text lives in the Lua state, which outlasts the window, so it is emptied for each
        // mode.
        scripts().execute_code("calls = ''");
        create(c.windowed);
        // Cleared after create(), so that only the lines of the minimise event are compared.
        log().logger().clear();

        deliver([] { return platform::inject_minimise(); });

        EXPECT_EQ(window().minimised(), c.minimised) << c.windowed;
        EXPECT_EQ(window().active(), c.active) << c.windowed;
        EXPECT_EQ(activation_calls(), c.calls) << c.windowed;
        EXPECT_EQ(log().texts(), Texts{c.pause}) << c.windowed;

        deliver([] { return platform::inject_restore(); });

        EXPECT_FALSE(window().minimised());
        EXPECT_TRUE(window().active());
        // Windowed mode gives "false true ". Full screen gives "true true ", because its active
        // flag never went down and the scripts are told the flag as it is.
        EXPECT_EQ(activation_calls(), c.calls + "true ") << c.windowed;
        EXPECT_FALSE(game_core().window_pause);
        EXPECT_FALSE(TimeSystem::instance()->game_clock.paused);
        window().destroy();
    }
}

// A menu's pause is the game's own: whatever the window does, it stays, and
// the window's coming back lifts only the pause the window itself made.
TEST_F(MainWindow, TheWindowGivesBackThePauseInForceBeforeItWentInactive) {
    const struct Case {
        const char* name;
        // These lambdas capture nothing, so plain function pointers can hold them, and deliver()
        // takes them as they are.
        bool (*leave)();
        bool (*come_back)();
    } cases[] = {
        {"minimise", [] { return platform::inject_minimise(); }, [] { return platform::inject_restore(); }},
        {"focus", [] { return platform::inject_activation(false); },
         [] { return platform::inject_activation(true); }},
    };
    start_scripts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create(true);
        // The game's own pause is in force before the window goes away, so the clock already
        // stands when the window adds its own.
        game_core().set_pause(true);
        log().logger().clear();

        deliver(c.leave);
        EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
        deliver(c.come_back);
        EXPECT_TRUE(game_core().has_state_flag(GameCore::kGamePause));
        EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
        // Neither leaving nor coming back logs a pause line, as the clock was stopped before and
        // stays stopped after.
        EXPECT_EQ(log().texts(), Texts{});

        // The menu closed while the window was away: the window's pause holds
        // until it comes back.
        deliver(c.leave);
        // Lifts the game's pause only. The clock stands as long as either of the two pauses holds,
        // so it runs again only once the window has lifted its own.
        game_core().set_pause(false);
        EXPECT_TRUE(TimeSystem::instance()->game_clock.paused);
        deliver(c.come_back);
        EXPECT_FALSE(TimeSystem::instance()->game_clock.paused);
        window().destroy();
    }
}

TEST_F(MainWindow, CloseCommandLiftsBothPausesAndAsksTheScriptsWithoutClosing) {
    start_scripts();
    create(true);
    // Puts both pauses in force first: the lost focus sets window_pause, and hard_pause is set by
    // hand.
    deliver([] { return platform::inject_activation(false); });
    game_core().hard_pause = true;
    log().logger().clear();

    deliver([] { return platform::inject_close_button(); });

    EXPECT_TRUE(window().exists());
    // The close command also makes the window active again, which is why the scripts hear "true"
    // after the "false".
    EXPECT_TRUE(window().active());
    EXPECT_FALSE(game_core().hard_pause);
    EXPECT_FALSE(game_core().window_pause);
    EXPECT_FALSE(TimeSystem::instance()->game_clock.paused);
    // -1 means that no exit has been asked for. The game goes on until a script handles the queued
    // event and quits.
    EXPECT_EQ(game_core().exit_code, -1);
    EXPECT_EQ(activation_calls(), "false true ");
    EXPECT_EQ(log().texts(),
              (Texts{"Pause [OFF]", "Windows message close: Add script event game_close_window();"}));
    ASSERT_EQ(scripts().queue().count(), 1);
    EXPECT_STREQ(scripts().queue()[0].function_name(), "game_close_window");
    EXPECT_STREQ(scripts().queue()[0].label.c_str(), "Windows message close");
}

TEST_F(MainWindow, CloseMessageEndsTheGame) {
    start_scripts();
    create(true);

    deliver([] { return platform::inject_quit(); });

    // Unlike the close button, this message destroys the window at once and sets the exit code
    // itself. The script event is still queued, but it no longer decides anything.
    EXPECT_FALSE(window().exists());
    EXPECT_EQ(InputSystem::window_handle(), nullptr);
    EXPECT_EQ(game_core().exit_code, 1);
    EXPECT_EQ(
        log().texts(),
        (Texts{"Called exit from task manager (Ctrl+Alt+Del)",
               "Windows message close: Add script event close_game_through_the_tack_manager();", "Exit"}));
    ASSERT_EQ(scripts().queue().count(), 1);
    EXPECT_STREQ(scripts().queue()[0].function_name(), "close_game_through_the_tack_manager");
    EXPECT_STREQ(scripts().queue()[0].label.c_str(), "Windows message close");
    // With the window gone there is no message left to handle, and the pump says so.
    EXPECT_FALSE(window().pump_message());
}

TEST_F(MainWindow, WaitLeavesTheMessageForThePump) {
    create(true);
    ASSERT_TRUE(platform::inject_activation(false));

    window().wait_message(1000);
    // The wait only notices that an event is there. The window changes its state in the first
    // pump, and the second one finds the queue empty.
    EXPECT_TRUE(window().active());

    EXPECT_TRUE(window().pump_message());
    EXPECT_FALSE(window().active());
    EXPECT_FALSE(window().pump_message());
}

TEST_F(MainWindow, DisplayChangeShowsTheWindowAgainInWindowedMode) {
    create(true);
    // Hidden first, so that being visible afterwards can only be the work of the display change.
    window().window().hide();

    deliver([] { return platform::inject_display_change(); });

    EXPECT_TRUE(window().window().visible());
    EXPECT_TRUE(window().window().topmost());
}

TEST_F(MainWindow, CursorPositionIsPlacedFromTheVirtualScreen) {
    struct Case {
        int width;
        int height;
        float x;
        float y;
        int expected_x;
        int expected_y;
    };
    // The reverse of the raw mouse's scaling: x * width / 1024 and y * height / 768. On 2560 by
    // 1440 the place 100, 200 becomes 250, 375.
    const Case cases[] = {
        {800, 600, 512, 384, 400, 300},
        {1920, 1080, 512, 384, 960, 540},
        {1920, 1080, 1024, 768, 1920, 1080},
        {2560, 1440, 100, 200, 250, 375},
    };
    create(true);
    for (const Case& c : cases) {
        platform::set_injected_client_size(c.width, c.height);

        window().set_cursor_position(c.x, c.y);

        int x = -1;
        int y = -1;
        ASSERT_TRUE(window().window().cursor_position(x, y));
        EXPECT_EQ(x, c.expected_x) << c.width << " " << c.x;
        EXPECT_EQ(y, c.expected_y) << c.height << " " << c.y;
    }
}

TEST_F(MainWindow, TextsFallBackToTheirDefaults) {
    create(true);

    // No locales have been read, so both texts fall back to their defaults. That still counts as
    // success and logs no error, unlike the missing store two tests below.
    EXPECT_TRUE(window().apply_window_texts());

    EXPECT_EQ(window().title(), u"Game");
    EXPECT_EQ(window().close_text(), u"Exit");
    EXPECT_EQ(window().window().title(), "Game");
    EXPECT_EQ(window().window().close_text(), "Exit");
    EXPECT_TRUE(log().texts_with(kSeverityError).empty());
}

TEST_F(MainWindow, TextsComeFromTheLocales) {
    create(true);
    using R = VariableRecord;
    // The title is given as single bytes of the Cyrillic code page, and each becomes one UTF-16
    // unit in the window's text: \xc8 turns into U+0418.
    const std::string locale = variable_record_bytes(R::array(
        "root",
        {R::array("system", {R::string("SF_ui_title", "\xc8\xe3\xf0\xe0"), R::string("mm_exit", "Quit")})}));
    MemoryStream stream;
    stream.wrap(locale.data(), static_cast<int32_t>(locale.size()));
    ScriptLocales& locales = ScriptVariableStore::instance()->locales();
    ASSERT_GT(locales.read_single_file(stream, "locale", 0), 0);

    EXPECT_TRUE(window().apply_window_texts());
    // The locales go before the texts are compared, so the window has to hold copies of its own.
    locales.release();

    EXPECT_EQ(window().title(), u"\u0418\u0433\u0440\u0430");
    EXPECT_EQ(window().close_text(), u"Quit");
}

TEST_F(MainWindow, TextsWithoutTheLocalesLogWhichVariableIsMissing) {
    create(true);
    {
        // A null store for the inner block only, so the lookups find nothing to search while the
        // rest of the test has the real store.
        ScopedInstance<ScriptVariableStore> without_store(nullptr);
        window().apply_window_texts();
    }

    EXPECT_EQ(window().window().title(), "Game");
    EXPECT_EQ(window().close_text(), u"Exit");
    // The close text is looked up before the title, so its line comes first.
    EXPECT_EQ(log().texts_with(kSeverityError),
              (Texts{"\n\nCan't find script variable [locale.system.mm_exit]",
                     "\n\nCan't find script variable [locale.system.SF_ui_title]"}));
}

TEST_F(MainWindow, TitleCrossesToTheWindowAsUtf8) {
    create(true);

    window().set_title(u"\u0418\u0433\u0440\u0430 \u20ac");

    // The four Cyrillic letters take two bytes each in UTF-8 and the euro sign takes three.
    EXPECT_EQ(window().window().title(), "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0 \xe2\x82\xac");
}

// Full screen fills the display whatever the mode's size, and the pointer
// keeps its place on the virtual screen over it; the window comes back
// centred at the mode's size.
TEST_F(MainWindow, RecreateSwitchesToFullScreenOverTheDisplayAndBack) {
    create(true);
    int display_width = 0;
    int display_height = 0;
    ASSERT_TRUE(platform::desktop_size(display_width, display_height));
    device().set_desktop_size(display_width, display_height);
    bring_up(device());

    // recreate_window() takes the wanted mode from the device, so the mode is changed first. The
    // window's own full-screen flag has to follow from it.
    device().current_mode().window_mode = false;
    device().current_mode().width = 640;
    device().current_mode().height = 480;
    ASSERT_TRUE(window().recreate_window());

    EXPECT_TRUE(window().full_screen());
    EXPECT_TRUE(window().window().full_screen());
    EXPECT_EQ(window().window().style(), platform::WindowStyle::Popup);
    EXPECT_TRUE(window().window().visible());
    int x = -1;
    int y = -1;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(window().window().position(x, y));
    ASSERT_TRUE(window().window().client_size(width, height));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, display_width);
    EXPECT_EQ(height, display_height);
    // The back buffer keeps the mode's 640 while the window covers the whole display; the two
    // sizes are independent in full screen.
    EXPECT_EQ(device().present_parameters().back_buffer_width, 640u);

    // A quarter of the display across and down is a quarter of the virtual screen.
    move_mouse(display_width / 4, display_height / 4);
    // A quarter of 1024 by 768 is 256 by 192. The division above drops remainders, so the exact
    // values need a display whose sides divide by 4.
    EXPECT_FLOAT_EQ(game_core().cursor_x, 256.0f);
    EXPECT_FLOAT_EQ(game_core().cursor_y, 192.0f);
    window().set_cursor_position(768.0f, 576.0f);
    ASSERT_TRUE(window().window().cursor_position(x, y));
    // The other direction: 768 and 576 are three quarters of the virtual screen, so the pointer
    // belongs at three quarters of the display.
    EXPECT_EQ(x, display_width * 3 / 4);
    EXPECT_EQ(y, display_height * 3 / 4);

    // Only the mode flag changes; the 640 by 480 set earlier now becomes the size of the window
    // itself.
    device().current_mode().window_mode = true;
    ASSERT_TRUE(window().recreate_window());

    EXPECT_FALSE(window().full_screen());
    EXPECT_FALSE(window().window().full_screen());
    EXPECT_EQ(window().window().style(), platform::WindowStyle::Captioned);
    ASSERT_TRUE(window().window().position(x, y));
    ASSERT_TRUE(window().window().client_size(width, height));
    EXPECT_EQ(x, (display_width - 640) / 2);
    EXPECT_EQ(y, (display_height - 480) / 2);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(MainWindow, RecreateFailsWhenTheDeviceCannotBeReset) {
    struct Device : RenderDevice {
        bool restore_render_resources() override {
            ++restores;
            return true;
        }
        int restores = 0;
    } failing;
    // The mode is filled in and the device installed before the window is made, so that creating,
    // bringing up and resetting all work on this device.
    failing.current_mode().window_mode = true;
    failing.current_mode().width = 640;
    failing.current_mode().height = 480;
    ScopedInstance<RenderDevice> installed_device(&failing);
    window().set_full_screen(false);
    EXPECT_TRUE(window().create());
    bring_up(failing);
    // Set only after bring_up(), which has to succeed. Just the next reset fails, with the error
    // text that is looked for in the log.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kReset, 1, platform::kErrInvalidCall);
    log().logger().clear();

    EXPECT_FALSE(window().recreate_window());

    // Resources must not be restored on a device whose reset failed, so the count stays at 0.
    EXPECT_EQ(failing.restores, 0);
    // Left to the next frame's check to rebuild.
    EXPECT_EQ(failing.state(), kDeviceLost);
    EXPECT_TRUE(log().contains(get_d3d_error_text(platform::kErrInvalidCall)));
}

TEST_F(MainWindow, AModeTheDeviceDoesNotOfferKeepsTheDeviceReadyOnItsMode) {
    create(true, 640, 480);
    bring_up(device());
    // A copy, because recreate_window() works on the device's own parameters and the old ones are
    // needed for comparison.
    const platform::PresentParameters before = device().present_parameters();
    log().logger().clear();

    device().current_mode().width = 123;
    device().current_mode().height = 45;
    EXPECT_FALSE(window().recreate_window());

    // A refused mode leaves the device ready, whereas the failed reset of the test before leaves
    // it lost.
    EXPECT_EQ(device().state(), kDeviceReady);
    EXPECT_EQ(device().present_parameters().back_buffer_width, before.back_buffer_width);
    EXPECT_EQ(device().present_parameters().back_buffer_height, before.back_buffer_height);
    // The test itself wrote 123 by 45 into the mode, so the window has to put the former size back
    // after the refusal.
    EXPECT_EQ(device().current_mode().width, 640);
    EXPECT_EQ(device().current_mode().height, 480);
    EXPECT_TRUE(device().current_mode().window_mode);
    EXPECT_FALSE(window().full_screen());
    EXPECT_TRUE(log().contains("Video mode 123x45 (window) can't be set: the device stays on 640x480"));
    // The old mode still works.
    EXPECT_TRUE(window().recreate_window());
}

TEST_F(MainWindow, ClipboardRoundTripsCyrillicText) {
    create(true);
    // "Привет, мир!" in the code page.
    const std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!";
    // A system without a usable clipboard already fails the first write, which skips the test
    // instead of failing it.
    if (!set_clipboard_text(cyrillic)) GTEST_SKIP() << "no clipboard: " << platform::window_error_text();

    std::string utf8;
    // Reads through the platform layer first, where the text is UTF-8 with two bytes for each
    // Cyrillic letter. The engine's own reader then has to turn it back into the code page's
    // single bytes.
    ASSERT_TRUE(platform::get_clipboard_text(utf8));
    EXPECT_EQ(utf8, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!");
    std::string text;
    ASSERT_TRUE(get_clipboard_text(text));
    EXPECT_EQ(text, cyrillic);

    // Written as UTF-16 and read back as code page bytes: U+0401 becomes \xa8 and U+2116 becomes
    // \xb9.
    ASSERT_TRUE(set_clipboard_wide_text(u"\u0401\u0436 \u2116"));
    ASSERT_TRUE(get_clipboard_text(text));
    EXPECT_EQ(text, "\xa8\xe6 \xb9");
}

// The focus given to another window for 1.5 s (less than the 2 s a stall is
// dropped at) and given back: the main loop runs no frame meanwhile, and its
// first frame after the return steps the game by a frame, not by the time away.
TEST_F(MainWindow, TheFirstFrameAfterTheFocusCameBackDoesNotStepTheTimeAway) {
    create(true);
    bring_up(device());
    // Moves only when a test advances it, which makes the time steps below exact.
    ManualCounter counter;
    TimeSystem& clocks = *TimeSystem::instance();
    clocks.set_counter(&counter);
    clocks.reset_world_clock();
    clocks.real_clock.counter_frequency = 0;
    clocks.advance();  // the clocks' first, empty step
    deliver([] { return platform::inject_activation(false); });
    ASSERT_FALSE(window().active());

    // The scene repainted while the window is away; the focus comes back 1.5 s on.
    struct AwayCore : RenderCore {
        ManualCounter* counter = nullptr;
        bool back = false;
        bool render_frame() override {
            // The first repaint of the inactive window lets 1.5 s pass and sends the focus back.
            // The flag keeps a later repaint from doing so again.
            if (!back) {
                counter->advance(1.5);
                back = platform::inject_activation(true);
            }
            return true;
        }
    } away_core;
    away_core.counter = &counter;
    ScopedInstance<RenderCore> installed_core(&away_core);
    // Each pass that may run a frame moves the limiter's clock on by 30 ms;
    // the first frame takes 10 ms and ends the loop.
    struct OneFrame : MainLoop {
        ManualCounter* counter = nullptr;
        uint32_t ms = 5000;
        // Stays negative when no frame runs, so the check at the end cannot pass by accident.
        double game_delta = -1;
        bool begin() override { return true; }
        void idle() override { ms += 30; }
        void update_frame() override {
            counter->advance(0.01);
            // The clocks are advanced within the frame, after its 10 ms, so the delta read next is
            // the step the game would take.
            TimeSystem::instance()->advance();
            game_delta = TimeSystem::instance()->game_clock.delta;
            game_core().exit_code = 1;
        }
        void release_render_objects() override {}
    } loop;
    loop.counter = &counter;
    CountedFrameClock frame_clock(loop.ms);
    ScopedInstance<FrameClock> installed_clock(&frame_clock);
    // The limiter is shared, so a fresh one drops frame times measured on another test's clock.
    frame_limiter() = FrameLimiter();
    // The loop runs until an exit code is set, so a value left from before would end it without a
    // frame.
    game_core().exit_code = -1;

    run_main_loop(loop);

    EXPECT_TRUE(away_core.back);
    // The frame's own 0.01 s and nothing else. With the time away counted in, the step would be
    // 1.51 s.
    EXPECT_NEAR(loop.game_delta, 0.01, 1e-9);
    // The counter is a local of this test, so the clocks have to let go of it before it is
    // destroyed.
    clocks.set_counter(nullptr);
}

}  // namespace
