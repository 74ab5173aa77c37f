/*
 * Drives the input core through whole frames with scripted devices and recording doubles, and
 * checks what it stores, logs and passes on. The first access to the core builds it from whatever
 * is installed at that moment, so a test sets up its sources, stored input type and scene
 * beforehand. Keys and pad buttons then travel from the scripted source through the devices to the
 * event handlers, while the active frame listener steers. The doubles append to plain text lists,
 * which makes the order of calls something a test can compare.
 */
#include "core/input/input_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/input/virtual_input.h"
#include "platform/input/scripted_input.h"
#include "support/input_scene_doubles.h"
#include "support/log_capture.h"
#include "support/stub_model_controller.h"

namespace input_core_test {

using Texts = std::vector<std::string>;

// The settings' side: the stored input type and every value stored.
class RecordingSettings : public InputSystem::InputServices {
public:
    int32_t stored_input_type() override { return stored; }
    void store_input_type(int32_t type) override {
        // The value is kept as well as logged, so a later read of the setting sees what the core
        // last wrote.
        stored = type;
        writes.push_back(type);
    }

    // The stored numbers differ from the devices' own: a stored 2 means mouse and keyboard, which
    // the devices report as 0, while the gamepad is 1 on both sides.
    int32_t stored = 2;
    std::vector<int32_t> writes;
};

// The main character's controller, recording what the core asks of it.
class BlockedController : public StubModelController {
public:
    void reset_input() override { calls.push_back("reset_input"); }
    void set_input_blocked(bool blocked) override {
        // The stub's version still runs, so its own handling of the block is kept and the call is
        // recorded on top.
        StubModelController::set_input_blocked(blocked);
        calls.push_back(blocked ? "set_input_blocked true" : "set_input_blocked false");
    }
    void capture_facing() override { calls.push_back("capture_facing"); }
    void set_command_mode(bool on) override {
        calls.push_back(on ? "set_command_mode true" : "set_command_mode false");
    }

    Texts calls;
};

class SceneWithHero : public CameraControllerServices {
public:
    bool scene_loaded() override { return true; }
    ObjectHandle main_character() override { return hero; }
    // Any model gets the same controller, so a test reads one call list whichever object the core
    // asks about.
    ModelController* controller_of(GameObject& /*model*/) override { return &controller; }

    ObjectHandle hero;
    BlockedController controller;
};

// A loaded scene whose main character is the model "hero", installed for
// the object's life (the fixture's repository must be installed first).
struct HeroOnStage {
    // The body runs after all members are built, so hero exists when its handle is taken, although
    // it is declared last.
    HeroOnStage() { scene.hero = ObjectHandle(&hero); }

    SceneWithHero scene;
    // Declared after scene, so it is uninstalled before the scene it points to is destroyed.
    ScopedInstance<CameraControllerServices> installed{&scene};
    BareNamedModel hero{"hero"};
};

// A listener that records the calls the frame makes.
class RecordingListener : public InputSystem::frame_listener_t {
public:
    explicit RecordingListener(Texts& calls) : calls_(calls) {}
    void update_keyboard(const CurrentTime&) override { calls_.push_back("listener keyboard"); }
    void update_mouse(const CurrentTime&) override { calls_.push_back("listener mouse"); }
    void update_gamepad(const CurrentTime&) override { calls_.push_back("listener gamepad"); }

private:
    // Held by reference: a listener and a handler given the same list write into one sequence,
    // which shows their order within a frame.
    Texts& calls_;
};

class RecordingHandler : public InputSystem::event_handler_base_t {
public:
    explicit RecordingHandler(Texts& calls) : calls_(calls) {}
    bool on_mouse_moved(const InputSystem::mouse_state_t&) override { return false; }
    bool on_mouse_button_pressed(const InputSystem::mouse_state_t&, int32_t) override { return false; }
    bool on_mouse_button_released(const InputSystem::mouse_state_t&, int32_t) override { return false; }
    bool on_key_pressed(const InputSystem::key_event_t& event) override {
        // The scan code is written in decimal, so a press of 0x11 appears as "key 17".
        calls_.push_back("key " + std::to_string(event.scan_code));
        return false;
    }
    bool on_key_released(const InputSystem::key_event_t&) override { return false; }
    bool on_joystick_button_pressed(const InputSystem::joystick_state_t&, int32_t code) override {
        calls_.push_back("pad " + std::to_string(code));
        return false;
    }
    bool on_joystick_button_released(const InputSystem::joystick_state_t&, int32_t) override { return false; }
    bool on_axis_moved(const InputSystem::joystick_state_t&, int32_t) override { return true; }
    void update(const CurrentTime& now) override {
        // The base class keeps its own per-frame update; the entry is added once that has
        // finished.
        event_handler_base_t::update(now);
        calls_.push_back("handlers update");
    }

private:
    Texts& calls_;
};

// Nothing installed before the test's own doubles, nothing left after them.
struct SeamsReset {
    // Clears at both ends, so a core built by an earlier test cannot be picked up by the next one.
    SeamsReset() { reset_engine_seams(); }
    ~SeamsReset() { reset_engine_seams(); }
};

// SeamsReset is a base and not a member because bases are built before members and destroyed after
// them. The first reset therefore comes before the doubles below are installed, and the last one
// after they are uninstalled.
class InputCore : public ::testing::Test, private SeamsReset {
protected:
    // The first call in a test builds the core and reads the settings and devices, so anything
    // that should affect the build has to be in place before it.
    InputSystem::input_core_t& core() { return InputSystem::input_core(); }

    // The log entries from the first one that equals `from` on.
    Texts logged_from(const std::string& from) const {
        const Texts all = log.texts();
        Texts tail;
        bool seen = false;
        for (const std::string& text : all) {
            // Once the entry is found the flag stays set, so everything after it is copied too.
            // For a, b, c and a start of b the result is b, c; with no match it is empty.
            seen = seen || text == from;
            if (seen) tail.push_back(text);
        }
        return tail;
    }

    TimeSystem clocks;
    // Each installer follows the object it points to, here and below, so reverse destruction
    // uninstalls it while that object still exists.
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    LogCapture log;
    RecordingSettings settings;
    ScopedInstance<InputSystem::InputServices> settings_installed{&settings};
    CameraModeDouble modes;
    ScopedInstance<CameraServices> modes_installed{&modes};
    // The fixture owns the scripted sources but does not install them; each test does that with
    // SourcesInstalled.
    platform::ScriptedKeyboardSource keyboard;
    platform::ScriptedPadSource pad;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> repository_installed{&repository};
};

struct SourcesInstalled {
    SourcesInstalled(platform::KeyboardSource& keyboard, platform::PadSource& pad) {
        platform::install_keyboard_source(&keyboard);
        platform::install_pad_source(&pad);
    }
    // The platform holds plain pointers to the fixture's sources, so they are withdrawn when the
    // test body ends, before those members are destroyed.
    ~SourcesInstalled() {
        platform::install_keyboard_source(nullptr);
        platform::install_pad_source(nullptr);
    }
};

TEST_F(InputCore, BuildAttachesTheHandlersMakesGtaActiveAndTakesTheStoredInputType) {
    SourcesInstalled sources(keyboard, pad);
    // Called for its side effect: this builds the core, and the log below holds what the build
    // wrote.
    core();

    EXPECT_EQ(log.texts(), (Texts{"frame listener control unblocked", "event handlers control unblocked",
                                  "event handler [global]", "event handler [default]", "set_input_type 2"}));
    EXPECT_TRUE(core().is_frame_listener(InputSystem::gta));
    // Walks the enumerators by number, so each value from fps to point_n_click must have a
    // listener.
    for (int32_t listener = InputSystem::fps; listener <= InputSystem::point_n_click; ++listener) {
        EXPECT_NE(core().listeners().find(listener), nullptr) << listener;
    }
    // "locked" is a tools listener of its own.
    EXPECT_NE(core().listeners().find(InputSystem::locked), core().listeners().find(InputSystem::tools));
    EXPECT_EQ(core().handlers().handlers().count(InputSystem::wpeditor_handler), 0u);
    EXPECT_EQ(core().handlers().handlers().size(), 6u);
    // The stored 2 arrives at the devices as type 0, which leaves keyboard and mouse enabled and
    // the pad disabled.
    EXPECT_EQ(core().devices().get_input_type(), 0);
    EXPECT_TRUE(core().devices().get_keyboard().is_enabled());
    EXPECT_TRUE(core().devices().get_mouse().is_enabled());
    EXPECT_FALSE(core().devices().get_joystick().is_enabled());
    EXPECT_FALSE(core().input().get_action_toggle("always_run"));
    EXPECT_FALSE(core().is_control_blocked());
}

TEST_F(InputCore, AnUnregisteredListenerIsLoggedAndIsNeverTheActiveOne) {
    SourcesInstalled sources(keyboard, pad);
    // Each of the two questions adds its own error entry, and the build adds none, which gives
    // exactly two below.
    EXPECT_FALSE(core().is_frame_listener(7));
    EXPECT_FALSE(core().is_frame_listener(-1));
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (Texts{"Unsupported frame listener [InputSystem::frame_listener_manager_t::get_frame_listener]",
               "Unsupported frame listener [InputSystem::frame_listener_manager_t::get_frame_listener]"}));
}

TEST_F(InputCore, AGamepadThatDoesNotAnswerIsRefusedButStored) {
    SourcesInstalled sources(keyboard, pad);
    pad.connected = false;
    core();
    core().input().set_toggle("btn_keyboard_W", false);
    // Building the core writes the stored type back, so the list is emptied to leave just the
    // request below.
    settings.writes.clear();

    EXPECT_FALSE(core().set_input_type(1));
    // The wish is stored although the device refuses it; the active device type stays at 0.
    EXPECT_EQ(settings.writes, (std::vector<int32_t>{1}));
    EXPECT_EQ(core().devices().get_input_type(), 0);
    EXPECT_TRUE(core().devices().get_keyboard().is_enabled());
    EXPECT_FALSE(core().devices().get_joystick().is_enabled());
    EXPECT_TRUE(log.contains("set_input_type 1"));

    pad.connected = true;
    EXPECT_TRUE(core().set_input_type(1));
    EXPECT_EQ(core().devices().get_input_type(), 1);
    EXPECT_FALSE(core().devices().get_keyboard().is_enabled());
    EXPECT_TRUE(core().devices().get_joystick().is_enabled());
}

TEST_F(InputCore, SettingsAtGamepadWithNoPadFallBackToMouseAndKeyboard) {
    SourcesInstalled sources(keyboard, pad);
    pad.connected = false;
    settings.stored = 1;
    core();

    // The build first applies the stored 1 and writes it, the pad does not answer, and the
    // fallback then writes 2. The next start therefore begins with mouse and keyboard.
    EXPECT_EQ(settings.writes, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(core().devices().get_input_type(), 0);
    EXPECT_TRUE(core().devices().get_keyboard().is_enabled());
    EXPECT_TRUE(core().devices().get_mouse().is_enabled());
    EXPECT_TRUE(log.contains("No gamepad answers: mouse and keyboard instead"));
}

TEST_F(InputCore, AKeyOfADisabledKeyboardSwitchesTheInputTypeOnlyInThePlayersCameraModes) {
    SourcesInstalled sources(keyboard, pad);
    settings.stored = 1;
    core();
    Texts calls;
    core().handlers().insert(InputSystem::global_handler, std::make_shared<RecordingHandler>(calls));
    // Selected again after the insert, so the recording handler is the one that receives the
    // events.
    core().handlers().set_event_handler(InputSystem::global_handler);
    ASSERT_EQ(core().devices().get_input_type(), 1);

    modes.mode = kCameraModeStillframe;
    keyboard.press(0x11);
    core().update(CurrentTime());
    EXPECT_EQ(core().devices().get_input_type(), 1);
    // The disabled keyboard's press is dropped in this camera mode, yet the handlers still get
    // their frame update.
    EXPECT_EQ(calls, (Texts{"handlers update"}));

    calls.clear();
    modes.mode = kCameraModeGame;
    // A different key from the dropped one: 0x1E is 30, so "key 30" cannot be mistaken for the
    // earlier 0x11, which would read "key 17".
    keyboard.press(0x1E);
    core().update(CurrentTime());
    EXPECT_EQ(core().devices().get_input_type(), 0);
    EXPECT_EQ(settings.stored, 2);
    // The press that causes the switch is delivered in the same frame and not lost.
    EXPECT_EQ(calls, (Texts{"key 30", "handlers update"}));
    // The build logged type 1 here, so the first "set_input_type 2" belongs to the switch. Being
    // the whole tail, it also shows the switch was logged once with nothing after it.
    EXPECT_EQ(logged_from("set_input_type 2"), (Texts{"set_input_type 2"}));
}

TEST_F(InputCore, TheFramePollsThePadAndTheKeyboardThenSteersThenUpdatesTheHandlers) {
    SourcesInstalled sources(keyboard, pad);
    core();
    Texts calls;
    core().handlers().insert(InputSystem::global_handler, std::make_shared<RecordingHandler>(calls));
    core().handlers().set_event_handler(InputSystem::global_handler);
    // Takes the place of the gta listener made by the build, and is then made the active one so
    // that the frame steers through it.
    core().listeners().register_listener(InputSystem::gta, std::make_shared<RecordingListener>(calls));
    core().listeners().set_frame_listener(InputSystem::gta);

    keyboard.press(0x11);
    core().update(CurrentTime());
    EXPECT_EQ(calls, (Texts{"key 17", "listener keyboard", "listener mouse", "handlers update"}));

    calls.clear();
    ASSERT_TRUE(core().set_input_type(1));
    pad.state.buttons = platform::kPadA;
    core().update(CurrentTime());
    // kPadA has device code 3. With the pad as input type, the gamepad call replaces both the
    // keyboard and the mouse call.
    EXPECT_EQ(calls, (Texts{"pad 3", "listener gamepad", "handlers update"}));
}

TEST_F(InputCore, BlockingControlBlocksListenersHandlersAndTheController) {
    SourcesInstalled sources(keyboard, pad);
    HeroOnStage stage;
    SceneWithHero& scene = stage.scene;
    core();
    // Calls made while the core was being built are discarded, so the lists below hold just the
    // effects of blocking.
    scene.controller.calls.clear();

    EXPECT_TRUE(core().set_block_control(true));
    EXPECT_TRUE(core().is_control_blocked());
    EXPECT_TRUE(core().listeners().find(InputSystem::gta)->control().blocked);
    EXPECT_TRUE(core().listeners().find(InputSystem::locked)->control().blocked);
    for (const auto& entry : core().handlers().handlers()) EXPECT_TRUE(entry.second->blocked);
    // Input is reset before the block is set, and the facing is captured last; unblocking further
    // down leaves out the reset.
    EXPECT_EQ(scene.controller.calls, (Texts{"reset_input", "set_input_blocked true", "capture_facing"}));
    // Entries are compared whole, so the build's "frame listener control unblocked" does not start
    // the tail.
    EXPECT_EQ(logged_from("frame listener control blocked"),
              (Texts{"frame listener control blocked", "event handlers control blocked"}));

    scene.controller.calls.clear();
    EXPECT_TRUE(core().set_block_control(false));
    EXPECT_FALSE(core().is_control_blocked());
    EXPECT_EQ(scene.controller.calls, (Texts{"set_input_blocked false", "capture_facing"}));
}

TEST_F(InputCore, TheFirstPersonAndPointAndClickListenersKeepControl) {
    SourcesInstalled sources(keyboard, pad);
    HeroOnStage stage;
    SceneWithHero& scene = stage.scene;
    for (int32_t listener : {InputSystem::fps, InputSystem::point_n_click}) {
        core().listeners().set_frame_listener(listener);
        scene.controller.calls.clear();
        // The log size is remembered because a refused block must leave no entry either.
        const size_t logged = log.texts().size();

        // The refusal is complete: the inactive gta listener stays unblocked and the controller
        // hears nothing.
        EXPECT_FALSE(core().set_block_control(true)) << listener;
        EXPECT_FALSE(core().is_control_blocked());
        EXPECT_FALSE(core().listeners().find(InputSystem::gta)->control().blocked);
        EXPECT_TRUE(scene.controller.calls.empty());
        EXPECT_EQ(log.texts().size(), logged);
    }
}

TEST_F(InputCore, BlockingMovementReachesEveryListenerAndTheController) {
    SourcesInstalled sources(keyboard, pad);
    HeroOnStage stage;
    SceneWithHero& scene = stage.scene;
    core();
    scene.controller.calls.clear();

    core().block_movement(true);
    for (const auto& entry : core().listeners().listeners())
        EXPECT_TRUE(entry.second->control().movement_blocked);
    // Blocking movement also switches command mode off, but unlike blocking control it neither
    // resets input nor captures the facing.
    EXPECT_EQ(scene.controller.calls, (Texts{"set_input_blocked true", "set_command_mode false"}));
    EXPECT_TRUE(log.contains("----Character movement blocked----"));

    // A main character whose object is gone: logged, nothing called.
    scene.controller.calls.clear();
    // A handle value with no object behind it in the repository, so the lookup of the main
    // character fails while the scene still counts as loaded.
    scene.hero = ObjectHandle(uint32_t{0x00ffffff});
    core().block_movement(false);
    EXPECT_TRUE(scene.controller.calls.empty());
    EXPECT_TRUE(log.contains("Can't get main controller: Set main character first"));
}

TEST_F(InputCore, AKeyWithoutAButtonThrowsTheTranslatorsNameOutOfTheFrame) {
    SourcesInstalled sources(keyboard, pad);
    core();
    // 0x54 is a scan code no key of the button table has.
    keyboard.press(0x54);
    try {
        core().update(CurrentTime());
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "InputSystem::keyboard_to_buttons_t::operator ()");
    }
    // The next frame goes on.
    keyboard.press(0x11);
    // The exception left the core usable: a valid key is translated and shows as pressed under its
    // button name.
    EXPECT_NO_THROW(core().update(CurrentTime()));
    EXPECT_TRUE(core().input().is_action_pressed("btn_keyboard_W"));
}

TEST_F(InputCore, TheCoreGoesWholeWithItsHandlersAttached) {
    SourcesInstalled sources(keyboard, pad);
    // A weak pointer watches the input object without keeping it alive.
    const std::weak_ptr<InputSystem::virtual_input_t> input = core().shared_input();
    ASSERT_FALSE(input.expired());
    reset_engine_seams();
    // Expiry shows that the last owner is gone. An attached handler that owned the input in a
    // cycle would keep it alive here.
    EXPECT_TRUE(input.expired());
}

}  // namespace input_core_test
