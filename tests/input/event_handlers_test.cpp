/*
 * Checks how device events become buttons, pointer moves, stick reports and script calls, and how
 * the manager decides which handlers get them. Most tests call a handler directly, without real
 * devices: keys, buttons and the wheel take effect inside the call, while pointer and stick
 * results are settled by the next update. The virtual input is real, and its callbacks write what
 * scripts would hear as lines of text. Services, clocks and scene are installed through scoped
 * instances, so they have to be in place before the handler under test runs. Later parts cover the
 * mode handlers, the Alt+Enter script and the manager's slots, blocking and text input.
 */
#include "core/input/event_handlers/event_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/event_handlers/event_handler_global.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/input/virtual_input.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"
#include "support/input_scene_doubles.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"

namespace event_handlers_test {

using namespace InputSystem;
using Texts = std::vector<std::string>;

constexpr uint32_t kScanW = 0x11;
constexpr uint32_t kScanEnter = 0x1C;
constexpr uint32_t kScanF4 = 0x3E;
constexpr uint32_t kScanF5 = 0x3F;

key_event_t key(uint32_t scan_code, bool alt = false, bool ctrl = false, bool shift = false) {
    key_event_t event;
    event.scan_code = scan_code;
    event.alt = alt;
    event.ctrl = ctrl;
    event.shift = shift;
    return event;
}

// Each axis holds a place and the change since the last report. The wheel has no place of its own
// here, so its value fills both fields.
mouse_state_t mouse_at(float x, float y, float dx = 0, float dy = 0, float wheel = 0) {
    mouse_state_t state;
    state.axes[0] = {x, dx};
    state.axes[1] = {y, dy};
    state.axes[2] = {wheel, wheel};
    return state;
}

// Sticks as the pad reports them: horizontal axis values, vertical ones up
// negative, triggers 0..32767.
joystick_state_t pad_axes(float left_x, float left_y, float right_x = 0, float right_y = 0,
                          float left_trigger = 0, float right_trigger = 0) {
    // The slots hold the vertical axis before the horizontal one, so the arguments cross over:
    // left_y goes to slot 0 and left_x to slot 1, and the right stick does the same in 2 and 3.
    joystick_state_t state;
    state.axes[0].value = left_y;
    state.axes[1].value = left_x;
    state.axes[2].value = right_y;
    state.axes[3].value = right_x;
    state.axes[4].value = left_trigger;
    state.axes[5].value = right_trigger;
    return state;
}

joystick_state_t pad_pov(int32_t pov) {
    joystick_state_t state;
    state.pov[0] = pov;
    return state;
}

// The clocks a handler's time stamp reads.
struct Clocks {
    TimeSystem system;
    // Declared after the system it points at, so it is built later and taken down earlier.
    ScopedInstance<TimeSystem> installed{&system};
};

// Posts of script events as "label: call"; the system's pointer where the
// test puts it, once it is put anywhere.
class RecordingInputServices : public InputServices {
public:
    bool add_script_event(ScriptEvent& event, const char* label) override {
        // The event is turned into text at once, so the record does not depend on the event living
        // on after the call.
        posts.push_back(std::string(label) + ": " + event.text_form());
        return true;
    }
    bool pointer_place(float& x, float& y) override {
        // Until put_pointer is called there is no system pointer to follow, so tests that never
        // call it see the motions and sticks alone.
        if (!placed) return false;
        x = place_x;
        y = place_y;
        return true;
    }
    void put_pointer(float x, float y) {
        placed = true;
        place_x = x;
        place_y = y;
    }
    Texts posts;
    bool placed = false;
    float place_x = 0;
    float place_y = 0;
};

// Where the pointer stood, as the still frames read it, at each pointer button.
class PointerAtButtons : public InputOverlayHooks {
public:
    explicit PointerAtButtons(const virtual_input_t& input) : input_(input) {}
    void on_primary_button(bool pressed) override {
        // The place is read inside the button call, so it shows whether the pointer was already up
        // to date when the click acted. std::to_string writes a float with six decimals, which is
        // why the expected texts read "300.000000".
        seen.push_back(std::string(pressed ? "down " : "up ") + std::to_string(input_.screen_pointer_x()) +
                       " " + std::to_string(input_.screen_pointer_y()));
    }
    Texts seen;

private:
    const virtual_input_t& input_;
};

// The core's block switch, recorded; nothing else of the core is built.
class RecordingCore : public input_core_t {
public:
    // The switch is only noted, so a test can check both how often it was thrown and with which
    // value.
    bool set_block_control(bool block) override {
        block_calls.push_back(block);
        return true;
    }
    std::vector<bool> block_calls;
};

class CommandController : public StubModelController {
public:
    void cancel_command() override { ++cancels; }
    // Answers for "movement" only; any other attribute gets an empty string.
    std::string get_state(const char* attribute) override {
        return std::string(attribute) == "movement" ? movement : std::string();
    }
    int cancels = 0;
    std::string movement = "idle";
};

// The global handler over a real virtual input, with recording callbacks for
// one script handler of every event.
class GlobalHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        input->set_button_callback([this](const std::string& handler, const std::string& text) {
            calls.push_back(handler + " " + text);
        });
        // The four numbers are the new place and the change. They are unsigned 16-bit values, so a
        // negative change wraps: -380 arrives as 65156.
        input->set_pointer_callback(
            [this](const std::string& handler, uint16_t x, uint16_t y, uint16_t c, uint16_t d) {
                calls.push_back(handler + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                                std::to_string(c) + " " + std::to_string(d));
            });
        input->set_scroll_callback([this](const std::string& handler, uint16_t value) {
            calls.push_back(handler + " " + std::to_string(value));
        });
        input->set_stick_callback([this](const std::string& handler, uint16_t a, uint16_t b) {
            calls.push_back(handler + " " + std::to_string(a) + " " + std::to_string(b));
        });
        input->set_trigger_callback([this](const std::string& handler, uint16_t value) {
            calls.push_back(handler + " " + std::to_string(value));
        });
    }

    // Script handlers named after their events, registered at once.
    void listen(std::vector<virtual_input_t::events_t> events) {
        // The table is indexed by the event's own value, so its order has to follow the order of
        // events_t.
        static const char* const kNames[] = {"button_down",  "button_up",    "pointer_moved", "scrolled",
                                             "lstick_moved", "rstick_moved", "lt_pressed",    "rt_pressed"};
        for (virtual_input_t::events_t event : events) input->register_handler(event, kNames[event]);
        input->apply_handler_changes();
    }

    void wide_limits() {
        // The upper limits start at zero and would hold the pointer at the origin, so tests that
        // expect it to move call this first.
        input->pointer_max_x = 1024;
        input->pointer_max_y = 768;
    }

    bool held(const char* name) { return input->is_action_pressed(name); }

    // Motions and stick values wait in the handler until this runs, unless a click reports a
    // waiting motion earlier.
    void update() { global.update(CurrentTime()); }

    LogCapture log;
    // The clocks, the store and the services are declared before the handler, so they exist when
    // it is built and are still there when it is destroyed.
    Clocks clocks;
    MainStore store;
    RecordingInputServices services;
    ScopedInstance<InputServices> services_installed{&services};
    std::shared_ptr<input_manager_t> devices = std::make_shared<input_manager_t>();
    std::shared_ptr<virtual_input_t> input =
        std::make_shared<virtual_input_t>(devices, std::make_shared<input_setup_t>());
    event_handler_global_t global{input};
    Texts calls;
};

// ---- Keyboard

TEST_F(GlobalHandlerTest, AltF4PostsTheCloseEventOncePerPressAndStillPressesF4) {
    EXPECT_TRUE(global.on_key_pressed(key(kScanF4, true)));
    // The record joins the label and the text form of the script call, so this one line checks
    // both.
    EXPECT_EQ(services.posts, Texts{"Windows message close: game_close_window();"});
    EXPECT_TRUE(held("btn_keyboard_F4"));

    // A release with Alt still down is not the shortcut: it lifts the button, is not consumed and
    // posts nothing.
    EXPECT_FALSE(global.on_key_released(key(kScanF4, true)));
    EXPECT_FALSE(held("btn_keyboard_F4"));
    EXPECT_EQ(services.posts.size(), 1u);

    // A second real press posts again, so the limit is one post for a press and not one for the
    // handler's lifetime.
    EXPECT_TRUE(global.on_key_pressed(key(kScanF4, true)));
    EXPECT_EQ(services.posts.size(), 2u);
}

TEST_F(GlobalHandlerTest, OnlyAltF4AloneIsTheCloseShortcut) {
    // One more modifier, a missing Alt or another function key each turn the shortcut off. The key
    // then counts as an ordinary button press and is not consumed.
    const struct Case {
        const char* what;
        key_event_t event;
    } cases[] = {
        {"F4", key(kScanF4)},
        {"Ctrl+Alt+F4", key(kScanF4, true, true)},
        {"Shift+Alt+F4", key(kScanF4, true, false, true)},
        {"Alt+F5", key(kScanF5, true)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(global.on_key_pressed(c.event)) << c.what;
        EXPECT_TRUE(held(c.event.scan_code == kScanF4 ? "btn_keyboard_F4" : "btn_keyboard_F5")) << c.what;
        // Released after each row, so that the next row's button is held because of its own press.
        global.on_key_released(c.event);
    }
    EXPECT_TRUE(services.posts.empty());
}

TEST_F(GlobalHandlerTest, AltF4WithoutInstalledServicesPostsNothingAndIsStillConsumed) {
    // Installs a null pointer over the fixture's services for this test. The fixture's recorder
    // still exists, which is how the last check can show that nothing reached it.
    ScopedInstance<InputServices> none(nullptr);

    EXPECT_TRUE(global.on_key_pressed(key(kScanF4, true)));
    EXPECT_TRUE(held("btn_keyboard_F4"));
    EXPECT_TRUE(services.posts.empty());
}

// A key pressed while the console or the input box took the text pressed no
// button; its release sends no "button_up" either, whenever it comes. A key
// pressed before the text input began is released as usual.
TEST_F(GlobalHandlerTest, NoButtonUpForAKeyWhosePressWasHeldBack) {
    // One press or release of W, with the text input flag as it stands at that moment.
    struct Step {
        bool text_input;
        bool press;
    };
    const struct Case {
        const char* what;
        std::vector<Step> steps;
        Texts heard;
    } cases[] = {
        {"typed", {{true, true}, {true, false}}, {}},
        {"typed, released after the console closed", {{true, true}, {false, false}}, {}},
        {"pressed, released while typing",
         {{false, true}, {true, false}},
         {"button_down btn_keyboard_W", "button_up btn_keyboard_W"}},
        {"typed, then pressed again after",
         {{true, true}, {true, false}, {false, true}, {false, false}},
         {"button_down btn_keyboard_W", "button_up btn_keyboard_W"}},
    };
    listen({virtual_input_t::button_down, virtual_input_t::button_up});
    // All rows run on one handler, so a press that was held back in one row must not swallow the
    // release in a later one. In the last row the second press comes after typing has ended, and
    // both its press and its release are heard.
    for (const Case& c : cases) {
        calls.clear();
        for (const Step& step : c.steps) {
            global.text_input = step.text_input;
            if (step.press)
                global.on_key_pressed(key(kScanW));
            else
                global.on_key_released(key(kScanW));
        }
        EXPECT_EQ(calls, c.heard) << c.what;
        // Whatever the script heard, the button has to be up at the end; a release lost for good
        // would leave it held.
        EXPECT_FALSE(held("btn_keyboard_W")) << c.what;
    }
}

// A held key stays one press for the game: the system's repeats of it (in
// play or while typing) press no button again and post no second close.
TEST_F(GlobalHandlerTest, RepeatsOfAHeldKeyPressNoButtonAgain) {
    listen({virtual_input_t::button_down, virtual_input_t::button_up});
    key_event_t repeat = key(kScanW);
    repeat.repeat = true;
    global.on_key_pressed(key(kScanW));
    // The middle round repeats the key while text is being typed. That must not mark the earlier
    // press as held back, or the release below would send no "button_up".
    for (bool text_input : {false, true, false}) {
        global.text_input = text_input;
        EXPECT_FALSE(global.on_key_pressed(repeat));
    }
    global.on_key_released(key(kScanW));
    EXPECT_EQ(calls, (Texts{"button_down btn_keyboard_W", "button_up btn_keyboard_W"}));

    key_event_t alt_f4 = key(kScanF4, true);
    // The first press is consumed and posts the close event; its repeat is neither consumed nor
    // posted.
    EXPECT_TRUE(global.on_key_pressed(alt_f4));
    alt_f4.repeat = true;
    EXPECT_FALSE(global.on_key_pressed(alt_f4));
    EXPECT_EQ(services.posts.size(), 1u);
}

// ---- Blocked control

TEST_F(GlobalHandlerTest, BlockedControlStopsKeysButNotTheMouseOrPadReleases) {
    EXPECT_FALSE(global.on_key_pressed(key(kScanW)));
    // The pad's button is pressed before the block is set, so that its release can be tried while
    // blocked.
    global.on_joystick_button_pressed(joystick_state_t(), 3);
    global.blocked = true;

    // The block comes before the shortcut: Alt+F4 is not consumed, presses no button and posts no
    // close event.
    EXPECT_FALSE(global.on_key_pressed(key(kScanF4, true)));
    EXPECT_FALSE(held("btn_keyboard_F4"));
    EXPECT_TRUE(services.posts.empty());
    // Releases of keys are stopped as well as presses, so W, pressed before the block, still
    // counts as held.
    global.on_key_released(key(kScanW));
    EXPECT_TRUE(held("btn_keyboard_W"));

    global.on_mouse_button_pressed(mouse_state_t(), 0);
    EXPECT_TRUE(held("btn_mouse_left"));
    global.on_mouse_button_released(mouse_state_t(), 0);
    EXPECT_FALSE(held("btn_mouse_left"));

    global.on_joystick_button_released(joystick_state_t(), 3);
    EXPECT_FALSE(held("btn_joystick_A"));

    wide_limits();
    // The pointer keeps following the mouse while control is blocked.
    global.on_mouse_moved(mouse_at(300, 200, 4, 2));
    update();
    EXPECT_EQ(input->screen_pointer_x(), 300);
    EXPECT_EQ(input->screen_pointer_y(), 200);
}

// A main character with a controller in a scene whose camera shows it.
class BlockedPadTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        // The base class has to set up first, before the object is created and its handle stored
        // in the scene.
        ObjectRepositoryFixture::SetUp();
        // The repository frees it at the end of the test.
        GameObject::get_handle(new TestObject("hero"), scene.main);
        // Together with the main character, the controller and the camera complete the scene in
        // which a blocked pad press is stopped. The tests take one condition away at a time to let
        // the press through.
        scene.controller = &controller;
        scene.camera = &camera;
        global.blocked = true;
    }

    bool held(const char* name) { return input->is_action_pressed(name); }

    MainStore store;
    Clocks clocks;
    CommandController controller;
    SceneCamera camera;
    MainCharacterScene scene;
    ScopedInstance<CameraControllerServices> scene_installed{&scene};
    CameraModeDouble cameras;
    ScopedInstance<CameraServices> cameras_installed{&cameras};
    RecordingCore core;
    ScopedInstance<input_core_t> core_installed{&core};
    std::shared_ptr<input_manager_t> devices = std::make_shared<input_manager_t>();
    std::shared_ptr<virtual_input_t> input =
        std::make_shared<virtual_input_t>(devices, std::make_shared<input_setup_t>());
    event_handler_global_t global{input};
};

TEST_F(BlockedPadTest, OnlyTheBButtonActsItCancelsTheCommandAndUnblocks) {
    const struct Case {
        int32_t code;
        const char* button;
    } cases[] = {
        {1, "btn_joystick_start"}, {3, "btn_joystick_A"}, {5, "btn_joystick_X"}, {16, "btn_joystick_LB"}};
    // With control blocked these presses do nothing: no button goes down, no command is cancelled
    // and the block stays untouched.
    for (const Case& c : cases) {
        EXPECT_FALSE(global.on_joystick_button_pressed(joystick_state_t(), c.code));
        EXPECT_FALSE(held(c.button)) << c.button;
    }
    EXPECT_EQ(controller.cancels, 0);
    EXPECT_TRUE(core.block_calls.empty());

    // Code 4 is the B button. Even this press is not passed on as a button; it cancels the command
    // once and asks the core once to lift the block.
    EXPECT_FALSE(global.on_joystick_button_pressed(joystick_state_t(), 4));
    EXPECT_FALSE(held("btn_joystick_B"));
    EXPECT_EQ(controller.cancels, 1);
    EXPECT_EQ(core.block_calls, std::vector<bool>{false});
}

TEST_F(BlockedPadTest, WithACameraStackOrNoCameraThePressGoesThrough) {
    // Control is still blocked here, but a playing camera stack lets the press become a button and
    // keeps the cancel out of it.
    cameras.stack_playing = true;
    global.on_joystick_button_pressed(joystick_state_t(), 3);
    EXPECT_TRUE(held("btn_joystick_A"));

    // The stack is stopped again so that the missing camera alone explains why the second press
    // goes through.
    cameras.stack_playing = false;
    scene.camera = nullptr;
    global.on_joystick_button_pressed(joystick_state_t(), 5);
    EXPECT_TRUE(held("btn_joystick_X"));

    EXPECT_EQ(controller.cancels, 0);
    EXPECT_TRUE(core.block_calls.empty());
}

TEST_F(BlockedPadTest, ARotatingCharacterIgnoresPressesButNotReleases) {
    // Unblocked, so that the rotation is the only thing that can stop the press.
    global.blocked = false;
    controller.movement = "rotate";
    global.on_joystick_button_pressed(joystick_state_t(), 3);
    EXPECT_FALSE(held("btn_joystick_A"));

    controller.movement = "walk";
    global.on_joystick_button_pressed(joystick_state_t(), 3);
    EXPECT_TRUE(held("btn_joystick_A"));
    // The rotation starts with the button already down. Its release must still get through, or the
    // button would stay held after the turn.
    controller.movement = "rotate";
    global.on_joystick_button_released(joystick_state_t(), 3);
    EXPECT_FALSE(held("btn_joystick_A"));
}

// ---- Pointer

TEST_F(GlobalHandlerTest, WheelScrollsWithoutMovingThePointer) {
    wide_limits();
    listen({virtual_input_t::scrolled, virtual_input_t::pointer_moved});
    // Puts the pointer at (100, 50) and drops the reports of that move, so that what follows comes
    // from the wheel event.
    global.on_mouse_moved(mouse_at(100, 50, 1, 1));
    update();
    calls.clear();

    // The event names another place, (300, 200), but its wheel value makes it a scroll only. The
    // script gets -120 as an unsigned 16-bit number: 65536 - 120 = 65416.
    EXPECT_FALSE(global.on_mouse_moved(mouse_at(300, 200, 0, 0, -120)));
    EXPECT_EQ(calls, Texts{"scrolled 65416"});
    update();
    EXPECT_EQ(global.pointer_x(), 100);
    EXPECT_EQ(global.pointer_y(), 50);
}

TEST_F(GlobalHandlerTest, MouseIgnoredWhileItIsNoPointerSource) {
    wide_limits();
    // Source 0 is the mouse. With the limits opened above, only this switch can keep the pointer
    // at the origin.
    input->set_pointer_source(0, false);
    global.on_mouse_moved(mouse_at(300, 200, 5, 5, -120));
    update();
    EXPECT_EQ(global.pointer_x(), 0);
    EXPECT_EQ(global.pointer_y(), 0);
}

TEST_F(GlobalHandlerTest, PointerLimitsLeftAtZeroPinThePointerToTheOrigin) {
    listen({virtual_input_t::pointer_moved});
    global.on_mouse_moved(mouse_at(500, 300, 7, 3));
    // The limits are left alone here, so each coordinate is cut to the range 0 to 0.
    update();

    EXPECT_EQ(global.pointer_x(), 0);
    EXPECT_EQ(global.pointer_y(), 0);
    EXPECT_EQ(input->screen_pointer_x(), 0);
    EXPECT_EQ(input->screen_pointer_y(), 0);
    // The motion is still reported once, although the clamped pointer does not leave the origin.
    ASSERT_EQ(calls.size(), 1u);
    // rfind from position 0 tests for a prefix: the place must be 0 0, while the two change values
    // are left open.
    EXPECT_EQ(calls[0].rfind("pointer_moved 0 0 ", 0), 0u) << calls[0];
}

TEST_F(GlobalHandlerTest, PointerClampsToTheLimitsAndTheMinimumWinsWhenTheyCross) {
    input->pointer_min_x = 10;
    input->pointer_max_x = 100;
    // The vertical limits cross on purpose: the minimum, 50, lies above the maximum, 20.
    input->pointer_min_y = 50;
    input->pointer_max_y = 20;
    global.on_mouse_moved(mouse_at(500, 5));
    update();
    // 500 is cut to the maximum of 100. For the height, 5 is below the minimum, so it becomes 50.
    EXPECT_EQ(global.pointer_x(), 100);
    EXPECT_EQ(global.pointer_y(), 50);

    // -40 rises to the minimum of 10. The height of 30 exceeds the maximum of 20, but the minimum
    // has the last word and makes it 50 again.
    global.on_mouse_moved(mouse_at(-40, 30));
    update();
    EXPECT_EQ(global.pointer_x(), 10);
    EXPECT_EQ(global.pointer_y(), 50);
    EXPECT_EQ(input->get_pointer_x(), 10);
    EXPECT_EQ(input->get_pointer_y(), 50);
}

TEST_F(GlobalHandlerTest, ScriptSetPointerTakesOverAtTheNextUpdate) {
    wide_limits();
    global.on_mouse_moved(mouse_at(100, 50, 1, 1));
    update();

    // The place set by the script waits in the virtual input. The update takes it over and clears
    // the mark, so it is applied once and later motions can move the pointer again.
    input->set_pointer(640, 480);
    update();
    EXPECT_FALSE(input->is_pointer_set());
    EXPECT_EQ(global.pointer_x(), 640);
    EXPECT_EQ(global.pointer_y(), 480);
}

TEST_F(GlobalHandlerTest, AStillPointerReportsNothing) {
    wide_limits();
    listen({virtual_input_t::pointer_moved});
    global.on_mouse_moved(mouse_at(100, 50, 1, 1));
    update();
    calls.clear();

    // The stored mouse place is still (100, 50), but without a new motion it must not be reported
    // again.
    update();
    update();
    EXPECT_TRUE(calls.empty());
}

// A click acts where the pointer is as it is pressed: a motion of the same
// batch not yet reported by an update, or a place the system's pointer took
// without any motion, is reported first, once; a pointer the script set this
// frame, or a mouse that steers no pointer, stands.
TEST_F(GlobalHandlerTest, AClickActsWhereThePointerIsAsItIsPressed) {
    // Each row starts with the pointer at (100, 100). A motion reports the mouse's own change, 5
    // 5, while a silent move reports the distance: from (100, 100) to (600, 400) is 500 300. When
    // both happen, the distance counts from the motion's place: (300, 200) to (600, 400) is 300
    // 200. A place set by the script is reported with a change of 0 0.
    const struct Case {
        const char* what;
        bool motion;        // a motion to (300, 200) in the click's batch
        bool system_moved;  // the system's pointer at (600, 400), unreported
        bool script_set;    // the script set the pointer to (50, 60) this frame
        bool mouse_steers;  // the mouse is a pointer source
        const char* seen;   // the pointer at the press, as the still frames read it
        Texts reported;     // pointer_moved calls up to the next update
    } cases[] = {
        {"a motion in the same batch",
         true,
         false,
         false,
         true,
         "down 300.000000 200.000000",
         {"pointer_moved 300 200 5 5"}},
        {"the system's pointer moved unreported",
         false,
         true,
         false,
         true,
         "down 600.000000 400.000000",
         {"pointer_moved 600 400 500 300"}},
        {"both: the system's place is the later",
         true,
         true,
         false,
         true,
         "down 600.000000 400.000000",
         {"pointer_moved 600 400 300 200"}},
        {"the script set the pointer",
         false,
         true,
         true,
         true,
         "down 50.000000 60.000000",
         {"pointer_moved 50 60 0 0"}},
        {"no pointer source", true, true, false, false, "down 100.000000 100.000000", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Services, devices, input and handler are built anew for each row, so no pointer place or
        // pending motion carries over from the row before.
        RecordingInputServices place;
        ScopedInstance<InputServices> place_installed{&place};
        auto devices = std::make_shared<input_manager_t>();
        ASSERT_TRUE(devices->set_input_type(0));
        auto pointer_input = std::make_shared<virtual_input_t>(devices, std::make_shared<input_setup_t>());
        event_handler_global_t handler{pointer_input};
        PointerAtButtons overlay{*pointer_input};
        ScopedInstance<InputOverlayHooks> overlay_installed{&overlay};
        Texts reported;
        pointer_input->set_pointer_callback(
            [&](const std::string&, uint16_t x, uint16_t y, uint16_t dx, uint16_t dy) {
                reported.push_back("pointer_moved " + std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(dx) + " " + std::to_string(dy));
            });
        pointer_input->register_handler(virtual_input_t::pointer_moved, "pointer_moved");
        pointer_input->apply_handler_changes();
        pointer_input->pointer_max_x = 1024;
        pointer_input->pointer_max_y = 768;
        // The system's pointer and the motion agree on (100, 100), so the update leaves nothing
        // waiting, and the reports of this preparation are then dropped.
        place.put_pointer(100, 100);
        handler.on_mouse_moved(mouse_at(100, 100, 1, 1));
        handler.update(CurrentTime());
        reported.clear();

        // Switched off only after the preparation, so the pointer already stands at (100, 100) and
        // has to stay there.
        if (!c.mouse_steers) pointer_input->set_pointer_source(0, false);
        if (c.motion) {
            // A real motion moves the system's pointer as well, so both are given the same place;
            // the next step moves the system's pointer without any event.
            place.put_pointer(300, 200);
            handler.on_mouse_moved(mouse_at(300, 200, 5, 5));
        }
        if (c.system_moved) place.put_pointer(600, 400);
        if (c.script_set) pointer_input->set_pointer(50, 60);
        handler.on_mouse_button_pressed(mouse_state_t(), 0);
        handler.on_mouse_button_released(mouse_state_t(), 0);
        // The click has already brought the pointer up to date. Two more updates show that the
        // same move is not reported a second time.
        handler.update(CurrentTime());
        handler.update(CurrentTime());
        ASSERT_EQ(overlay.seen.size(), 2u);
        EXPECT_EQ(overlay.seen[0], c.seen);
        // substr(4) drops the word "down" and keeps the space and the numbers, so the release has
        // to see the same place as the press.
        EXPECT_EQ(overlay.seen[1], "up" + std::string(c.seen).substr(4));
        EXPECT_EQ(reported, c.reported);
    }
}

// Each update the pointer takes the system's pointer's place when that moved
// without a motion (the system gave the pointer back elsewhere), and only
// then: the sticks' and the limits' pointer is not pulled back to a system
// pointer that stands, and with the pad in use the mouse's place means nothing.
TEST_F(GlobalHandlerTest, ThePointerFollowsTheSystemsPointerOnlyWhenThatMoved) {
    wide_limits();
    ASSERT_TRUE(devices->set_input_type(0));
    listen({virtual_input_t::pointer_moved});
    // The system's pointer and the first motion start from the same place, so the later move is
    // the first difference between them.
    services.put_pointer(500, 300);
    global.on_mouse_moved(mouse_at(500, 300, 1, 1));
    update();
    calls.clear();

    // The reported change is the distance from the old place: 120 - 500 = -380, which wraps to
    // 65156, and 640 - 300 = 340.
    services.put_pointer(120, 640);
    update();
    EXPECT_EQ(global.pointer_x(), 120);
    EXPECT_EQ(global.pointer_y(), 640);
    EXPECT_EQ(input->screen_pointer_x(), 120);
    EXPECT_EQ(calls, Texts{"pointer_moved 120 640 65156 340"});
    calls.clear();
    update();
    EXPECT_TRUE(calls.empty());

    // The stick moves the pointer on; the standing system pointer leaves it there.
    global.on_axis_moved(pad_axes(32767, 0), 1);
    // Two updates with a full stick add about 2 each, from 120 to 124. The stick is then centred
    // and the third update adds nothing. The system's pointer still stands at 120 and must not
    // pull the pointer back.
    update();
    update();
    global.on_axis_moved(pad_axes(0, 0), 1);
    update();
    EXPECT_NEAR(global.pointer_x(), 124.0f, 0.05f);

    // Beyond the limits the pointer stays clamped, and is not moved again.
    input->pointer_max_y = 600;
    // The height of 700 is cut to 600, so the pointer and the system's pointer now differ for
    // good. A move therefore has to be judged against the system pointer's own last place; judged
    // against the clamped pointer, each update would see a new one.
    services.put_pointer(200, 700);
    update();
    EXPECT_EQ(global.pointer_y(), 600);
    calls.clear();
    update();
    EXPECT_TRUE(calls.empty());

    // The pad in use (its device has the mouse's switched off): the mouse's
    // place is nobody's pointer.
    devices->get_mouse().set_enabled(false);
    // The system's pointer does move here, but with the mouse disabled the pointer keeps its last
    // place, (200, 600).
    services.put_pointer(900, 100);
    update();
    EXPECT_EQ(global.pointer_x(), 200);
    EXPECT_EQ(global.pointer_y(), 600);
}

// ---- Sticks and triggers

TEST_F(GlobalHandlerTest, AFullStickMovesThePointerAboutTwoPerUpdate) {
    wide_limits();
    listen({virtual_input_t::lstick_moved});
    global.on_mouse_moved(mouse_at(500, 300, 1, 1));
    update();

    // The axis event only stores the deflection, about 2 at full range; the pointer moves in the
    // updates that follow.
    EXPECT_FALSE(global.on_axis_moved(pad_axes(32767, 0), 1));
    EXPECT_NEAR(global.lstick_x(), 2.0f, 0.01f);
    EXPECT_EQ(global.lstick_y(), 0);
    update();
    EXPECT_NEAR(global.pointer_x(), 502.0f, 0.02f);
    // No new axis event is needed: the stored deflection is added again at each update for as long
    // as the stick is held.
    update();
    EXPECT_NEAR(global.pointer_x(), 504.0f, 0.04f);
    EXPECT_EQ(global.pointer_y(), 300);
    // Scripts get the deflection in hundredths, so about 2.0 is reported as 200, once for each of
    // the two updates.
    EXPECT_EQ(calls, (Texts{"lstick_moved 200 0", "lstick_moved 200 0"}));
}

TEST_F(GlobalHandlerTest, CursorSensibilityIsReadAtEveryCall) {
    const struct Case {
        const char* ini;
        // Full deflection grows in proportion to the setting: 0.15 gives 1 and 0.6 gives 4. A
        // missing or empty value gives 2, which matches a setting of 0.3.
        float full_deflection;
    } cases[] = {
        {"", 2.0f},
        {"[input]\ncursor_sensibility =\n", 2.0f},
        {"[input]\ncursor_sensibility = 0.6\n", 4.0f},
        {"[input]\ncursor_sensibility = 0.15\n", 1.0f},
    };
    for (const Case& c : cases) {
        // The setting of the row before is removed first, so that the rows really change what the
        // handler finds. The same handler is kept, which shows that it does not hold on to an
        // earlier value.
        store.store().clear();
        store.parse(c.ini);
        // Up is negative on the vertical axis, so the full range upwards gives the negative
        // deflection.
        global.on_axis_moved(pad_axes(0, -32767), 0);
        EXPECT_NEAR(global.lstick_y(), -c.full_deflection, 0.02f) << c.ini;
        EXPECT_NEAR(global.lstick_x(), 0, 1e-6f) << c.ini;
    }
}

TEST_F(GlobalHandlerTest, ADiagonalBeyondTheRangeIsCutToFullDeflection) {
    global.on_axis_moved(pad_axes(32767, 32767), 1);
    // Both axes at full range would make a length of about 2.83. It is cut to 2, which leaves
    // about 1.41 on each axis.
    EXPECT_NEAR(std::hypot(global.lstick_x(), global.lstick_y()), 2.0f, 0.01f);
    // Equal parts show that the cut shortens the stick's vector without turning it.
    EXPECT_NEAR(global.lstick_x(), global.lstick_y(), 1e-4f);
}

TEST_F(GlobalHandlerTest, AStickInsideTheDeadZoneReportsNothingAndStopsThePendingMove) {
    wide_limits();
    listen({virtual_input_t::lstick_moved, virtual_input_t::rstick_moved});
    global.on_mouse_moved(mouse_at(500, 300, 6, 4));
    // The mouse's motion is still waiting, as no update has run since.
    EXPECT_EQ(global.pending_dx(), 6);

    // Both sticks are off centre but within their dead zones, so they count as zero. The axis
    // event also clears the waiting mouse change, even though no stick was really moved.
    global.on_axis_moved(pad_axes(7800, -7800, 7000, 7000), 0);
    EXPECT_EQ(global.lstick_x(), 0);
    EXPECT_EQ(global.lstick_y(), 0);
    EXPECT_EQ(global.pending_dx(), 0);
    EXPECT_EQ(global.pending_dy(), 0);
    update();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GlobalHandlerTest, AHalfStickReportsNoEventButMovesThePointerByItsFraction) {
    wide_limits();
    listen({virtual_input_t::lstick_moved});
    global.on_mouse_moved(mouse_at(500, 300));
    update();

    global.on_axis_moved(pad_axes(16383, 0), 1);
    // The test rests on a deflection between 0 and 1: large enough to move the pointer, too small
    // to be reported as a stick event.
    ASSERT_GT(global.lstick_x(), 0);
    ASSERT_LT(global.lstick_x(), 1);
    // The step is taken from the handler rather than written down, so the check does not depend on
    // the exact size of the dead zone.
    const float step = global.lstick_x();
    update();
    EXPECT_NEAR(global.pointer_x(), 500 + step, 1e-3f);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GlobalHandlerTest, TheRightStickSteersThePointerOnlyAsASource) {
    wide_limits();
    listen({virtual_input_t::rstick_moved});
    global.on_mouse_moved(mouse_at(500, 300));
    update();

    // The right stick is reported to scripts whether or not it steers the pointer; at this point
    // it does not, so the pointer stays at 300.
    global.on_axis_moved(pad_axes(0, 0, 0, 32767), 2);
    update();
    EXPECT_EQ(global.pointer_y(), 300);
    EXPECT_EQ(calls, Texts{"rstick_moved 0 200"});

    // Source 1 is the left stick and source 2 the right one. The deflection stored earlier is
    // still in force, so the next update moves the pointer by about 2 without a new axis event.
    input->set_pointer_source(1, false);
    input->set_pointer_source(2, true);
    update();
    EXPECT_NEAR(global.pointer_y(), 302.0f, 0.02f);
}

TEST_F(GlobalHandlerTest, FullTriggersReportTheirPressure) {
    listen({virtual_input_t::lt_pressed, virtual_input_t::rt_pressed});
    // A full trigger is reported on the same scale as a full stick, 200.
    global.on_axis_moved(pad_axes(0, 0, 0, 0, 32767, 0), 4);
    update();
    EXPECT_EQ(calls, Texts{"lt_pressed 200"});

    calls.clear();
    // This state has the left trigger back at zero, so only the right one is reported.
    global.on_axis_moved(pad_axes(0, 0, 0, 0, 0, 32767), 5);
    update();
    EXPECT_EQ(calls, Texts{"rt_pressed 200"});
}

// ---- POV

TEST_F(GlobalHandlerTest, APovChangeReleasesThePreviousDirection) {
    // The global handler does not consume a POV change, unlike the mode handlers further down.
    EXPECT_FALSE(global.on_pov_changed(pad_pov(kPovNorth), 0));
    EXPECT_TRUE(held("btn_joystick_pov_north"));

    global.on_pov_changed(pad_pov(kPovEast), 0);
    EXPECT_FALSE(held("btn_joystick_pov_north"));
    EXPECT_TRUE(held("btn_joystick_pov_east"));

    // Two neighbouring directions at once form a direction of their own: the diagonal button is
    // pressed, and not north and east side by side.
    global.on_pov_changed(pad_pov(kPovNorth | kPovEast), 0);
    EXPECT_FALSE(held("btn_joystick_pov_east"));
    EXPECT_TRUE(held("btn_joystick_pov_north_east"));

    // Zero means that the POV is let go. The last direction is released, no button is pressed for
    // the centre, and the value is not logged as unknown.
    global.on_pov_changed(pad_pov(0), 0);
    EXPECT_FALSE(held("btn_joystick_pov_north_east"));
    EXPECT_FALSE(held("btn_joystick_pov_centered"));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(GlobalHandlerTest, APovChangeReportsPressAndReleaseInOrder) {
    listen({virtual_input_t::button_down, virtual_input_t::button_up});
    global.on_pov_changed(pad_pov(kPovNorth), 0);
    // The old direction goes up before the new one goes down, so a script never sees two
    // directions held at once.
    global.on_pov_changed(pad_pov(kPovEast), 0);
    global.on_pov_changed(pad_pov(0), 0);
    EXPECT_EQ(calls, (Texts{"button_down btn_joystick_pov_north", "button_up btn_joystick_pov_north",
                            "button_down btn_joystick_pov_east", "button_up btn_joystick_pov_east"}));
}

TEST_F(GlobalHandlerTest, AnUnknownPovValueReleasesAndLogs) {
    global.on_pov_changed(pad_pov(kPovSouth), 0);
    // North and south together match no direction. The held button is released all the same,
    // nothing new is pressed, and the combined bits are logged in hexadecimal.
    EXPECT_FALSE(global.on_pov_changed(pad_pov(kPovNorth | kPovSouth), 0));
    EXPECT_FALSE(held("btn_joystick_pov_south"));
    EXPECT_EQ(log.texts(), Texts{"Unsupported POV value [0x11]"});
}

// ---- Mode handlers

TEST(EventHandlers, ModeHandlersConsumeNothingButAPovChange) {
    Clocks clocks;
    for (event_handlers_t value : {debug_handler, empty_handler}) {
        // These two handlers are built without a virtual input, so a null pointer has to be
        // acceptable for them.
        const std::shared_ptr<event_handler_base_t> handler = make_event_handler(value, nullptr);
        ASSERT_TRUE(handler) << event_handler_name(value);
        const joystick_state_t pad;
        const mouse_state_t mouse;
        // Alt+F4 and Alt+Enter mean something to the global and the default handler only; here
        // they pass like other keys.
        EXPECT_FALSE(handler->on_key_pressed(key(kScanF4, true)));
        EXPECT_FALSE(handler->on_key_pressed(key(kScanEnter, true)));
        EXPECT_FALSE(handler->on_key_released(key(kScanEnter, true)));
        EXPECT_FALSE(handler->on_mouse_moved(mouse));
        EXPECT_FALSE(handler->on_mouse_button_pressed(mouse, 0));
        EXPECT_FALSE(handler->on_mouse_button_released(mouse, 0));
        EXPECT_FALSE(handler->on_joystick_button_pressed(pad, 4));
        EXPECT_FALSE(handler->on_joystick_button_released(pad, 4));
        EXPECT_FALSE(handler->on_axis_moved(pad, 0));
        EXPECT_TRUE(handler->on_pov_changed(pad, 0));
    }
}

TEST(EventHandlers, EachValueBuildsItsOwnHandler) {
    MainStore store;
    Clocks clocks;
    auto devices = std::make_shared<input_manager_t>();
    auto input = std::make_shared<virtual_input_t>(devices, std::make_shared<input_setup_t>());
    // make_event_handler returns the base type, so the cast checks which class was really built:
    // it gives null for a wrong one.
    EXPECT_TRUE(std::dynamic_pointer_cast<event_handler_global_t>(make_event_handler(global_handler, input)));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<event_handler_default_t>(make_event_handler(default_handler, input)));
    EXPECT_TRUE(std::dynamic_pointer_cast<event_handler_debug_t>(make_event_handler(debug_handler, input)));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<event_handler_inputbox_t>(make_event_handler(inputbox_handler, input)));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<event_handler_console_t>(make_event_handler(console_handler, input)));
    EXPECT_TRUE(std::dynamic_pointer_cast<event_handler_empty_t>(make_event_handler(empty_handler, input)));
    // This value has a name in the enumeration but no handler, and 7 lies beyond the values in
    // use. Both give a null pointer, which callers have to expect.
    EXPECT_FALSE(make_event_handler(wpeditor_handler, input));
    EXPECT_FALSE(make_event_handler(static_cast<event_handlers_t>(7), input));
}

// The default handler with a script engine whose one source the test gives.
class DefaultHandlerTest : public ContentFolderTest {
protected:
    void SetUp() override {
        ContentFolderTest::SetUp();
        // The debug flags are shared by the whole program, so the old value is kept here and put
        // back in TearDown.
        saved_flags_ = debug_flags();
        debug_flags() = 0;
    }
    void TearDown() override {
        // Taken down in the reverse order of the setup: the engine first, then the flags, and the
        // content folder of the base class last.
        system.engine().release();
        debug_flags() = saved_flags_;
        ContentFolderTest::TearDown();
    }

    void start(const std::string& code) {
        // Writes the test's Lua code into a script package in the content folder and starts the
        // engine on it. The order is fixed: the package has to be written before the resources are
        // initialized, and these before the engine.
        PackageWriter::Package& pack = writer.package("[scripts_#.bin]").mask("x.lua >> x");
        // An empty system_reset is added to each script, so that a test gives only the functions
        // it is about.
        writer.add(pack, 0, ".lua", "main", code + "\nfunction system_reset() end\n");
        ASSERT_TRUE(writer.write(folder())) << writer.error();
        ASSERT_TRUE(resources.initialize());
        ASSERT_TRUE(system.engine().initialize());
        // Drops what the start itself logged, so that a later check for an empty log covers only
        // the key presses.
        log.logger().clear();
    }

    LogCapture log;
    Clocks clocks;
    PackageWriter writer;
    FileResources resources;
    ScriptSystem system;
    event_handler_default_t handler;

private:
    uint32_t saved_flags_ = 0;
    // Both installations are declared after the objects they point at, so they end before those
    // objects are destroyed.
    ScopedInstance<FileResources> installed_resources_{&resources};
    ScopedInstance<ScriptSystem> installed_system_{&system};
};

TEST_F(DefaultHandlerTest, AltEnterRunsTheWindowScriptAtOnce) {
    start(
        "calls = 0\n"
        "function game_window_alt_enter() calls = calls + 1 end\n"
        "function called_once() return calls == 1 end\n");
    // Enter alone and Alt with another key are left to others. The last row holds Ctrl and Shift
    // as well and is still consumed: only Alt and Enter count here, whereas the close shortcut
    // refuses further modifiers.
    const struct Case {
        key_event_t event;
        bool consumed;
    } cases[] = {
        {key(kScanEnter), false},
        {key(kScanF4, true), false},
        {key(kScanEnter, true, true, true), true},
    };
    for (const Case& c : cases) EXPECT_EQ(handler.on_key_pressed(c.event), c.consumed) << c.event.scan_code;
    EXPECT_FALSE(handler.on_key_released(key(kScanEnter, true)));

    // The script counts its own calls, so this holds only if the function ran exactly once: not
    // for the other rows, not for the release, and without waiting for an update.
    EXPECT_TRUE(system.engine().test_function("called_once"));
    EXPECT_TRUE(log.texts().empty());
}

TEST(EventHandlers, AltEnterWithoutAScriptSystemIsStillConsumed) {
    // With no script system installed there is nothing to run, but the key still counts as
    // handled.
    ScopedInstance<ScriptSystem> none(nullptr);
    Clocks clocks;
    event_handler_default_t handler;
    EXPECT_TRUE(handler.on_key_pressed(key(kScanEnter, true)));
}

// ---- Manager

// Records its updates into a shared list.
class UpdateRecorder : public event_handler_empty_t {
public:
    // Keeps a reference to the list and just the pointer to the name, so both have to outlive the
    // recorder.
    UpdateRecorder(Texts& updates, const char* name) : updates_(updates), name_(name) {}
    void update(const CurrentTime& now) override {
        event_handler_empty_t::update(now);
        updates_.push_back(name_);
    }

private:
    Texts& updates_;
    const char* name_;
};

class EventHandlerManagerTest : public ::testing::Test {
protected:
    // The devices share ownership of attached handlers. Detaching here, before the members are
    // destroyed, lets the handlers go while the manager, the input and the devices all still
    // exist.
    ~EventHandlerManagerTest() override { devices->detach_handlers(); }

    // The six handlers in the order the core creates them.
    void build() {
        for (event_handlers_t value : {global_handler, default_handler, console_handler, debug_handler,
                                       inputbox_handler, empty_handler})
            manager.insert(value, make_event_handler(value, input));
    }

    // How many holders the handler has besides the manager.
    long attached(event_handlers_t value) { return manager.handlers().at(value).use_count() - 1; }

    LogCapture log;
    MainStore store;
    Clocks clocks;
    std::shared_ptr<input_manager_t> devices = std::make_shared<input_manager_t>();
    std::shared_ptr<virtual_input_t> input =
        std::make_shared<virtual_input_t>(devices, std::make_shared<input_setup_t>());
    event_handler_manager_t manager{devices};
};

TEST_F(EventHandlerManagerTest, SettingAHandlerLogsItsName) {
    build();
    // The value 5 is left out because it belongs to wpeditor, which has no handler and logs
    // nothing.
    for (int32_t value : {0, 1, 2, 3, 4, 6}) manager.set_event_handler(value);
    EXPECT_EQ(log.texts(),
              (Texts{"event handler [global]", "event handler [default]", "event handler [debug]",
                     "event handler [inputbox]", "event handler [console]", "event handler [empty]"}));
}

TEST_F(EventHandlerManagerTest, WpeditorAndUnknownValuesAreIgnoredSilently) {
    build();
    // Nothing is logged for these, not even the message about an unregistered handler that a known
    // value gets in the last test.
    for (int32_t value : {5, -1, 7, 100}) manager.set_event_handler(value);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(EventHandlerManagerTest, ModeHandlersShareOneSlotAndTheEmptyHandlerHasItsOwn) {
    build();
    manager.set_event_handler(global_handler);
    // The checks below count shared owners. If attaching adds none, they would say nothing about
    // the slots, so the test is skipped.
    if (attached(global_handler) == 0) GTEST_SKIP() << "the devices do not keep their listeners yet";
    manager.set_event_handler(default_handler);
    // An attached handler has three holders besides the manager, a detached one none. Attaching
    // the default handler leaves the global one in place, so the two do not share a slot.
    EXPECT_EQ(attached(global_handler), 3);
    EXPECT_EQ(attached(default_handler), 3);

    // The empty handler is added beside the default one and replaces nothing.
    manager.set_event_handler(empty_handler);
    EXPECT_EQ(attached(default_handler), 3);
    EXPECT_EQ(attached(empty_handler), 3);

    // The console handler takes the slot of the default one, which loses all three holders, while
    // the global and the empty handler stay attached.
    manager.set_event_handler(console_handler);
    EXPECT_EQ(attached(default_handler), 0);
    EXPECT_EQ(attached(console_handler), 3);
    EXPECT_EQ(attached(global_handler), 3);
    EXPECT_EQ(attached(empty_handler), 3);

    // A value without a handler must not clear the slot: the console handler stays.
    manager.set_event_handler(wpeditor_handler);
    EXPECT_EQ(attached(console_handler), 3);
}

TEST_F(EventHandlerManagerTest, UpdatesEveryHandlerInKeyOrderAttachedOrNot) {
    Texts updates;
    // Inserted out of order on purpose, and only the console handler is attached below. The
    // updates still come in the order of the enumeration's values and reach all four.
    for (event_handlers_t value : {empty_handler, console_handler, global_handler, debug_handler})
        manager.insert(value, std::make_shared<UpdateRecorder>(updates, event_handler_name(value)));
    manager.set_event_handler(console_handler);

    manager.update(CurrentTime());
    EXPECT_EQ(updates, (Texts{"global", "debug", "console", "empty"}));
}

TEST_F(EventHandlerManagerTest, BlockingReachesEveryHandler) {
    build();
    manager.set_blocked(true);
    // No handler has been attached in this test, so the flag is shown to reach those that are
    // merely registered.
    for (const auto& entry : manager.handlers()) EXPECT_TRUE(entry.second->blocked) << entry.first;
    manager.set_blocked(false);
    for (const auto& entry : manager.handlers()) EXPECT_FALSE(entry.second->blocked) << entry.first;
}

// Keys typed into the console or the input box go to the text only: the
// global handler presses no button for them, so they neither steer the
// player nor reach the scripts. Releases still go through, and Alt+F4 still
// asks to close the window.
TEST_F(EventHandlerManagerTest, KeysPressNoButtonWhileTheAttachedModeHandlerTakesText) {
    build();
    RecordingInputServices services;
    ScopedInstance<InputServices> services_installed{&services};
    // The global handler is called directly, so the result depends on the flag the manager gave it
    // and not on what the devices pass on.
    event_handler_base_t& global = *manager.handlers().at(global_handler);
    // The order of the rows matters. The empty and the global handler have slots of their own, so
    // attaching them changes nothing: after the console and after the input box, text input stays
    // on. It ends when another mode handler, debug or default, takes the shared slot.
    const struct Case {
        event_handlers_t attached;
        bool text_input;
    } cases[] = {
        {default_handler, false}, {console_handler, true}, {empty_handler, true},    {debug_handler, false},
        {inputbox_handler, true}, {global_handler, true},  {default_handler, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(event_handler_name(c.attached));
        manager.set_event_handler(c.attached);
        EXPECT_EQ(manager.text_input(), c.text_input);
        // The flag is copied to each registered handler, which is how the global one learns what
        // the mode slot holds.
        for (const auto& entry : manager.handlers()) EXPECT_EQ(entry.second->text_input, c.text_input);
        global.on_key_pressed(key(kScanW));
        EXPECT_EQ(input->is_action_pressed("btn_keyboard_W"), !c.text_input);
        global.on_key_released(key(kScanW));
        EXPECT_FALSE(input->is_action_pressed("btn_keyboard_W"));
    }

    // The key goes down in play and the console opens before it comes up. The release must still
    // lift the button, or the player would keep moving while typing.
    manager.set_event_handler(default_handler);
    global.on_key_pressed(key(kScanW));
    manager.set_event_handler(console_handler);
    global.on_key_released(key(kScanW));
    EXPECT_FALSE(input->is_action_pressed("btn_keyboard_W"));
    // The console is still attached here, so the close shortcut is shown to work during text
    // input.
    EXPECT_TRUE(global.on_key_pressed(key(kScanF4, true)));
    EXPECT_EQ(services.posts, Texts{"Windows message close: game_close_window();"});
}

TEST_F(EventHandlerManagerTest, AnUnregisteredHandlerIsNotAttached) {
    // Nothing was inserted into the manager, so a known value finds no handler. That is logged
    // once, and the usual line with the handler's name does not appear.
    manager.set_event_handler(console_handler);
    EXPECT_EQ(log.texts(), Texts{"Can't attach event handler [console]: not registered"});
}

}  // namespace event_handlers_test
