/*
 * Feeds raw events to a virtual input and checks the results: held actions, toggles, pointer
 * state, calls to the overlay and the character controller, and the script handlers reached
 * through its five callbacks. The fixture reads bindings from INI text in the main store and turns
 * each callback into a line of `calls`, so tests can compare whole sequences. Handlers are queued
 * until apply_handler_changes, which the listen helpers call themselves. Some tests follow the
 * bindings alone as they are changed, saved, written out and read back. Doubles for outside
 * services are installed for the scope of one test.
 */
#include "core/input/virtual_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/render/frame/camera_modes.h"
#include "support/binding_cases.h"
#include "support/input_scene_doubles.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"

namespace virtual_input_test {

using namespace InputSystem;

// These four are the buttons that the bindings and handlers name btn_keyboard_W, btn_keyboard_S,
// btn_keyboard_lshift and btn_keyboard_capital.
const buttons_t kW = keyboard_to_buttons_t()(0x11);
const buttons_t kS = keyboard_to_buttons_t()(0x1F);
const buttons_t kLeftShift = keyboard_to_buttons_t()(0x2A);
const buttons_t kCapsLock = keyboard_to_buttons_t()(0x3A);

// Keeps each hook call as text in order of arrival, with 1 for a press and 0 for a release, so a
// missing or swapped call shows up in one comparison.
class RecordingOverlay : public InputOverlayHooks {
public:
    void on_primary_button(bool pressed) override { calls.push_back(pressed ? "primary 1" : "primary 0"); }
    void on_secondary_button(bool pressed) override {
        calls.push_back(pressed ? "secondary 1" : "secondary 0");
    }
    std::vector<std::string> calls;
};

// Overrides the cursor call alone. Coordinates are cut to whole numbers to keep the expected text
// short, so a lost fraction would not show here.
class RecordingInputServices : public InputServices {
public:
    void set_cursor_position(float x, float y) override {
        calls.push_back("cursor " + std::to_string(static_cast<int>(x)) + " " +
                        std::to_string(static_cast<int>(y)));
    }
    std::vector<std::string> calls;
};

class VirtualInputTest : public ObjectRepositoryFixture {
protected:
    // A virtual input over the bindings of the INI text's "custom_actions";
    // every callback writes its call into `calls`.
    void make(const std::string& ini = "") {
        // The text has to be parsed before input_setup_t is constructed, since the setup takes its
        // bindings from the store at that point.
        if (!ini.empty()) store.parse(ini, false);
        // The setup is shared with the input, so a test can change bindings through `setup` and
        // have the input save them.
        setup = std::make_shared<input_setup_t>();
        input = std::make_unique<virtual_input_t>(std::make_shared<input_manager_t>(), setup);
        // Called once for each text, so a bound button leaves two entries per handler: h(action),
        // then h(button name).
        input->set_button_callback(
            [this](const std::string& h, const std::string& text) { calls.push_back(h + "(" + text + ")"); });
        // The values arrive already cut to unsigned 16 bits, so a negative move is recorded as a
        // large positive number.
        input->set_pointer_callback(
            [this](const std::string& h, uint16_t x, uint16_t y, uint16_t c, uint16_t d) {
                calls.push_back(h + "(" + std::to_string(x) + "," + std::to_string(y) + "," +
                                std::to_string(c) + "," + std::to_string(d) + ")");
            });
        input->set_scroll_callback(
            [this](const std::string& h, uint16_t v) { calls.push_back(h + "(" + std::to_string(v) + ")"); });
        // One callback serves both sticks, and the next one both triggers; the handler name is
        // what tells left from right in `calls`.
        input->set_stick_callback([this](const std::string& h, uint16_t a, uint16_t b) {
            calls.push_back(h + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
        });
        input->set_trigger_callback(
            [this](const std::string& h, uint16_t v) { calls.push_back(h + "(" + std::to_string(v) + ")"); });
    }

    // Applies the change at once, so the very next event reaches the handler.
    void listen(int32_t event, const std::string& handler) {
        input->register_handler(event, handler);
        input->apply_handler_changes();
    }

    // Every event reaches the handler named after it.
    void listen_to_all() {
        // The position in this array is the event number, so the names must stay in the order of
        // the event constants and number at least kEventCount, or the loop reads past the end.
        const char* names[] = {"down", "up", "pointer", "scroll", "lstick", "rstick", "lt", "rt"};
        for (int32_t event = 0; event < virtual_input_t::kEventCount; ++event)
            input->register_handler(event, names[event]);
        input->apply_handler_changes();
    }

    // One event of each kind.
    void raise_all() {
        // The values run from 1 to 11 without repeating, so a swapped argument or a mixed-up event
        // changes the recorded text.
        input->on_button_down(kW);
        input->on_button_up(kW);
        input->move_pointer(1, 2, 3, 4);
        input->on_scrolled(5);
        input->on_lstick_moved(6, 7);
        input->on_rstick_moved(8, 9);
        input->on_lt_pressed(10);
        input->on_rt_pressed(11);
    }

    MainStore store;
    std::shared_ptr<input_setup_t> setup;
    std::unique_ptr<virtual_input_t> input;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(VirtualInputTest, BindingsAreTheCustomActionsCategory) {
    make(
        "[custom_actions]\nbtn_keyboard_W = move_forward\nbtn_keyboard_up = move_forward\n"
        "btn_keyboard_S = move_back\nbtn_keyboard_X =\n[other]\nbtn_keyboard_Q = run\n");
    EXPECT_EQ(setup->get_action("btn_keyboard_W"), "move_forward");
    EXPECT_EQ(setup->get_action("btn_keyboard_X"), "");
    EXPECT_EQ(setup->get_action("btn_keyboard_Q"), "");
    // Counts W, up, S and X. X is a binding with an empty action, while Q belongs to another
    // category; get_action gives "" for both, so it takes the size to tell them apart.
    EXPECT_EQ(setup->bindings().size(), 4u);
    EXPECT_EQ(setup->get_action_buttons("move_forward"), (Calls{"btn_keyboard_W", "btn_keyboard_up"}));
    EXPECT_TRUE(setup->get_action_buttons("jump").empty());

    setup->remove_action("move_forward");
    // Both buttons of move_forward are gone, which leaves S and the empty X.
    EXPECT_EQ(setup->bindings().size(), 2u);
    EXPECT_EQ(setup->get_action("btn_keyboard_S"), "move_back");
}

TEST_F(VirtualInputTest, NoStoreMeansNoBindings) {
    // The null instance leaves no store to read within this scope, and constructing a setup must
    // then give an empty set instead of failing.
    ScopedInstance<IniFile> none(nullptr);
    input_setup_t empty;
    EXPECT_TRUE(empty.bindings().empty());
}

TEST_F(VirtualInputTest, SavingReplacesTheCategory) {
    make("[custom_actions]\nbtn_keyboard_W = move_forward\nbtn_keyboard_S = move_back\n");
    // The comment is a marker: it is gone after the save, which shows that the category is
    // replaced as a whole and not edited variable by variable.
    store.store().get_category("custom_actions").set_comment("old");
    setup->remove_action("move_back");
    setup->set_action("btn_keyboard_E", "use");
    input->save_custom_actions();

    const IniCategory& saved = store.store().get_category("custom_actions");
    EXPECT_EQ(saved.comment(), nullptr);
    ASSERT_EQ(saved.variable_count(), 2);
    // E comes first although it was set last, so the saved order is not the order of the calls.
    EXPECT_STREQ(saved.variable(0).name(), "btn_keyboard_E");
    EXPECT_EQ(store.value("custom_actions", "btn_keyboard_E"), "use");
    EXPECT_EQ(store.value("custom_actions", "btn_keyboard_W"), "move_forward");
    EXPECT_EQ(store.value("custom_actions", "btn_keyboard_S"), "<absent>");

    // Read back, the store gives the same bindings.
    input_setup_t reread;
    EXPECT_EQ(reread.bindings(), setup->bindings());
}

// Read back as the next start reads the settings file, every binding set
// is the same, and no other setting changed.
TEST_F(VirtualInputTest, OnlyBindingsTheSettingsFileCarriesAreSetAndEachReadsBackUnchanged) {
    // The video section is the bystander: it must come through the save and the second read with
    // its single variable intact.
    make("[video]\nrenderer = auto\n");
    const std::vector<BindingCase> cases = binding_cases();
    LogCapture log;
    size_t refused = 0;
    for (const BindingCase& c : cases) {
        setup->set_action(c.button, c.action);
        // Each refused case is expected to log exactly one error, so this count is compared with
        // the number of errors in the log.
        if (!c.carried) ++refused;
    }
    EXPECT_EQ(log.texts_with(kSeverityError).size(), refused);
    // This action holds line breaks. Written out as it stands, it would put another [video]
    // section with its own renderer line into the settings file.
    EXPECT_EQ(log.texts_with(kSeverityError).at(0),
              "Can't bind button [btn_keyboard_A] to action [x\n[video]\nrenderer=memory]: the value holds a "
              "control character");
    input->save_custom_actions();
    MemoryStream file;
    ASSERT_GT(store.store().write_all(file), 0);

    // A second store stands for the next start. The setup below is built after this parse, so it
    // reads the bindings that went through the file and not those still in the first store.
    MainStore next;
    next.parse(std::string(reinterpret_cast<const char*>(file.buffer()), static_cast<size_t>(file.size())),
               false);
    input_setup_t reread;
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.button);
        // A refused button must be missing from the bindings altogether, not present with an empty
        // or shortened action.
        EXPECT_EQ(setup->bindings().count(c.button), c.carried ? 1u : 0u);
        if (c.carried) {
            EXPECT_EQ(reread.get_action(c.button), c.action);
        }
    }
    // One binding is not read back, yet every carried action matched above. An unbound button
    // answers with "", so the one that drops out has an empty action.
    EXPECT_EQ(reread.bindings().size(), setup->bindings().size() - 1);
    // Two sections and one video variable mean that no action text turned into a section or
    // setting of its own.
    ASSERT_EQ(next.store().category_count(), 2);
    EXPECT_STREQ(next.store().category(0).name(), "custom_actions");
    EXPECT_EQ(next.store().category(1).variable_count(), 1);
    EXPECT_EQ(next.value("video", "renderer"), "auto");
}

TEST_F(VirtualInputTest, SavingWithoutActionsLeavesAnEmptySection) {
    make("[custom_actions]\nbtn_keyboard_W = move_forward\n");
    // The store still holds W from the parse at this point; it is the save that takes it out.
    setup->remove_action("move_forward");
    input->save_custom_actions();
    EXPECT_EQ(store.store().get_category("custom_actions").variable_count(), 0);
}

TEST_F(VirtualInputTest, ButtonsAndTheirActionsAreHeld) {
    make("[custom_actions]\nbtn_keyboard_W = move_forward\n");
    // Each press holds two names, the action and the button's own, and the release of W further
    // down clears both.
    input->on_button_down(kW);
    input->on_button_down(btn_mouse_left);
    EXPECT_TRUE(input->is_action_pressed("move_forward"));
    EXPECT_TRUE(input->is_action_pressed("btn_keyboard_W"));
    // Unbound, the button's own name is held all the same.
    EXPECT_TRUE(input->is_action_pressed("btn_mouse_left"));
    EXPECT_FALSE(input->is_action_pressed("move_back"));

    input->on_button_up(kW);
    EXPECT_FALSE(input->is_action_pressed("move_forward"));
    EXPECT_FALSE(input->is_action_pressed("btn_keyboard_W"));

    // The left mouse button had no release event, so it is still held until this call.
    input->release_all();
    EXPECT_FALSE(input->is_action_pressed("btn_mouse_left"));
}

// Actions are held by name, not by a count of the buttons behind them. Shift and S both hold
// "run", and releasing S clears it while Shift is still down; what remains held is Shift's own
// name.
TEST_F(VirtualInputTest, ReleasingOneOfTwoRunButtonsStopsTheRun) {
    make("[custom_actions]\nbtn_keyboard_lshift = run\nbtn_keyboard_S = run\n");
    input->on_button_down(kLeftShift);
    input->on_button_down(kS);
    input->on_button_up(kS);
    EXPECT_FALSE(input->is_action_pressed("run"));
    EXPECT_TRUE(input->is_action_pressed("btn_keyboard_lshift"));
}

TEST_F(VirtualInputTest, TogglesFlipOnPressOnly) {
    make("[custom_actions]\nbtn_keyboard_capital = always_run\n");
    // The toggle has to exist before a press can flip it. From false, the first press gives true,
    // the release leaves it so, and the second press gives false again.
    input->set_toggle("always_run", false);
    input->on_button_down(kCapsLock);
    EXPECT_TRUE(input->get_action_toggle("always_run"));
    input->on_button_up(kCapsLock);
    EXPECT_TRUE(input->get_action_toggle("always_run"));
    input->on_button_down(kCapsLock);
    EXPECT_FALSE(input->get_action_toggle("always_run"));

    // An unbound button flips only a toggle of its own name, and none is made.
    input->on_button_down(kW);
    EXPECT_FALSE(input->get_action_toggle("btn_keyboard_W"));
    // Flipping an unknown name does not create it, and a missing toggle reads as false. Once
    // set_toggle has created it, the same press of W turns it to true.
    input->flip_toggle("btn_keyboard_W");
    EXPECT_FALSE(input->get_action_toggle("btn_keyboard_W"));
    input->set_toggle("btn_keyboard_W", false);
    input->on_button_down(kW);
    EXPECT_TRUE(input->get_action_toggle("btn_keyboard_W"));
}

TEST_F(VirtualInputTest, BoundButtonsCallTheHandlerWithTheActionThenTheName) {
    make("[custom_actions]\nbtn_keyboard_W = move_forward\n");
    listen(virtual_input_t::button_down, "first");
    listen(virtual_input_t::button_down, "second");
    listen(virtual_input_t::button_up, "up");
    input->on_button_down(kW);
    input->on_button_down(kS);
    input->on_button_up(kW);
    // The order is handler by handler: "first" gets both texts before "second" gets either. S is
    // unbound, so it gives each handler one call with its name.
    EXPECT_EQ(calls, (Calls{"first(move_forward)", "first(btn_keyboard_W)", "second(move_forward)",
                            "second(btn_keyboard_W)", "first(btn_keyboard_S)", "second(btn_keyboard_S)",
                            "up(move_forward)", "up(btn_keyboard_W)"}));
}

TEST_F(VirtualInputTest, EveryEventReachesItsHandlers) {
    make();
    listen_to_all();
    // Without bindings a button has just its own name to report, so the eight events give eight
    // calls.
    raise_all();
    EXPECT_EQ(calls, (Calls{"down(btn_keyboard_W)", "up(btn_keyboard_W)", "pointer(1,2,3,4)", "scroll(5)",
                            "lstick(6,7)", "rstick(8,9)", "lt(10)", "rt(11)"}));
}

TEST_F(VirtualInputTest, LockedInputStillHoldsButOnlyPointerAndScrollReachScripts) {
    RecordingOverlay overlay;
    ScopedInstance<InputOverlayHooks> installed(&overlay);
    make("[custom_actions]\nbtn_keyboard_capital = always_run\n");
    input->set_toggle("always_run", false);
    listen_to_all();
    // The handlers were registered and applied before the lock, so the missing calls come from the
    // lock and not from a lack of handlers.
    input->set_locked(true);
    raise_all();
    input->on_button_down(btn_mouse_left);
    // Toggles keep working under the lock: this press flips always_run from false to true though
    // no script or overlay hears of it.
    input->on_button_down(kCapsLock);
    EXPECT_EQ(calls, (Calls{"pointer(1,2,3,4)", "scroll(5)"}));
    EXPECT_TRUE(overlay.calls.empty());
    EXPECT_TRUE(input->is_action_pressed("btn_mouse_left"));
    EXPECT_TRUE(input->get_action_toggle("always_run"));
}

// The left mouse button and pad A count as primary, the right button and pad B as secondary, and
// the middle button as neither. Five buttons pressed and released therefore give eight calls, not
// ten.
TEST_F(VirtualInputTest, PointerButtonsReachTheStillFrames) {
    RecordingOverlay overlay;
    ScopedInstance<InputOverlayHooks> installed(&overlay);
    make();
    for (buttons_t button :
         {btn_mouse_left, btn_joystick_A, btn_mouse_right, btn_joystick_B, btn_mouse_middle}) {
        input->on_button_down(button);
        input->on_button_up(button);
    }
    EXPECT_EQ(overlay.calls, (Calls{"primary 1", "primary 0", "primary 1", "primary 0", "secondary 1",
                                    "secondary 0", "secondary 1", "secondary 0"}));
}

TEST_F(VirtualInputTest, EmptyCallbacksAreSkipped) {
    make();
    listen_to_all();
    // The handlers stay registered, so each event does get as far as its callback. Calling an
    // empty std::function throws std::bad_function_call, so the input has to check for one first.
    input->set_button_callback({});
    input->set_pointer_callback({});
    input->set_scroll_callback({});
    input->set_stick_callback({});
    input->set_trigger_callback({});
    raise_all();
    EXPECT_TRUE(calls.empty());
}

TEST_F(VirtualInputTest, HandlerChangesWaitForTheirApplication) {
    make();
    input->register_handler(virtual_input_t::button_down, "late");
    EXPECT_FALSE(input->is_registered_handler(virtual_input_t::button_down, "late"));
    input->on_button_down(kW);
    EXPECT_TRUE(calls.empty());

    // Registered and unregistered before the application: absent.
    input->unregister_handler(virtual_input_t::button_down, "late");
    // The queued registration and unregistration cancel out, so applying them leaves no handler
    // behind.
    input->apply_handler_changes();
    EXPECT_FALSE(input->is_registered_handler(virtual_input_t::button_down, "late"));

    // Registered twice: called twice until unregistered twice; a pending
    // unregistration already silences it.
    input->register_handler(virtual_input_t::scrolled, "twice");
    // The same name on the same event makes a second entry instead of merging with the first, so a
    // single scroll calls it twice.
    input->register_handler(virtual_input_t::scrolled, "twice");
    input->apply_handler_changes();
    input->on_scrolled(1);
    EXPECT_EQ(calls, (Calls{"twice(1)", "twice(1)"}));
    // One unregistration takes away one entry, but while it is pending the name is silent
    // altogether: scroll 2 adds nothing. After the apply one entry is left, and scroll 3 is heard
    // again.
    input->unregister_handler(virtual_input_t::scrolled, "twice");
    input->on_scrolled(2);
    EXPECT_EQ(calls.size(), 2u);
    input->apply_handler_changes();
    EXPECT_TRUE(input->is_registered_handler(virtual_input_t::scrolled, "twice"));
    input->on_scrolled(3);
    EXPECT_EQ(calls.back(), "twice(3)");
    input->unregister_handler(virtual_input_t::scrolled, "twice");
    input->apply_handler_changes();
    EXPECT_FALSE(input->is_registered_handler(virtual_input_t::scrolled, "twice"));
}

TEST_F(VirtualInputTest, EventsOutsideTheListsAreIgnored) {
    make();
    // These are the values just outside the valid range 0 to 7. Registering, unregistering,
    // applying and looking up must all pass over them without throwing.
    for (int32_t event : {-1, 8}) {
        input->register_handler(event, "h");
        input->unregister_handler(event, "h");
        input->apply_handler_changes();
        EXPECT_FALSE(input->is_registered_handler(event, "h")) << event;
    }
}

TEST_F(VirtualInputTest, PointerSourcesAreTheFourKeys) {
    make();
    // A new input starts with sources 0 and 1 on and sources 2 and 3 off.
    EXPECT_TRUE(input->get_pointer_source(0));
    EXPECT_TRUE(input->get_pointer_source(1));
    EXPECT_FALSE(input->get_pointer_source(2));
    EXPECT_FALSE(input->get_pointer_source(3));
    input->set_pointer_source(3, true);
    EXPECT_TRUE(input->get_pointer_source(3));

    for (int32_t key : {4, -1}) {
        try {
            input->get_pointer_source(key);
            // Reached only if the call above did not throw. It records the failure without ending
            // the test, so the setter and the other key are still checked.
            ADD_FAILURE() << key;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "InputSystem::virtual_input_t::get_pointer_source");
        }
        try {
            input->set_pointer_source(key, true);
            ADD_FAILURE() << key;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "InputSystem::virtual_input_t::set_pointer_source");
        }
    }
    // Nothing was created by the refusals.
    EXPECT_THROW(input->get_pointer_source(4), std::logic_error);
}

TEST_F(VirtualInputTest, PointerValuesArriveAsTheirLow16Bits) {
    make();
    listen(virtual_input_t::pointer_moved, "p");
    input->move_pointer(512.75f, -0.9f, -5.5f, 70000.0f);
    // Each value is first cut toward zero, then kept modulo 65536: 512.75 gives 512, -0.9 gives 0,
    // -5.5 becomes -5 and so 65531, and 70000 gives 70000 - 65536 = 4464.
    EXPECT_EQ(calls, (Calls{"p(512,0,65531,4464)"}));
    // The screen pointer keeps its fraction, so the 16-bit form exists just for the handlers.
    EXPECT_FLOAT_EQ(input->screen_pointer_x(), 512.75f);
    EXPECT_FLOAT_EQ(input->screen_pointer_y(), -0.9f);
    // The scripts' pointer is the same position, truncated.
    EXPECT_EQ(input->get_pointer_x(), 512);
    EXPECT_EQ(input->get_pointer_y(), 0);
}

TEST_F(VirtualInputTest, SetPointerMovesTheCursor) {
    RecordingInputServices services;
    ScopedInstance<InputServices> installed(&services);
    make();
    listen(virtual_input_t::pointer_moved, "p");
    EXPECT_FALSE(input->is_pointer_set());
    // One call has three effects, checked in turn: a pointer_moved event with zeros as its last
    // two values, a cursor move through the services, and is_pointer_set turning true.
    input->set_pointer(300, 200);
    EXPECT_EQ(calls, (Calls{"p(300,200,0,0)"}));
    EXPECT_EQ(services.calls, (Calls{"cursor 300 200"}));
    EXPECT_TRUE(input->is_pointer_set());
    EXPECT_FLOAT_EQ(input->screen_pointer_x(), 300.0f);
}

TEST_F(VirtualInputTest, ReleasesStopTheRunThroughTheEyeCamera) {
    RecordingController controller(spare_model());
    TestObject* hero = new TestObject("hero");  // the repository frees it
    SceneCamera camera;
    MainCharacterScene scene;
    GameObject::get_handle(hero, scene.main);
    scene.controller = &controller;
    scene.camera = &camera;
    CameraModeDouble modes;
    // Both installations are declared after the doubles they point to, so they are undone before
    // the doubles are destroyed.
    ScopedInstance<CameraControllerServices> installed_scene(&scene);
    ScopedInstance<CameraServices> installed_modes(&modes);
    make();

    // Each row gives the camera kind, the mode, whether a stack is playing, and whether a release
    // should stop the run. The eye camera stops it even in the Gta mode. The follow camera stops
    // it in the Game and Dialog modes, but not in Gta, nor in Game while a stack plays.
    const struct Case {
        int32_t kind;
        int32_t mode;
        bool stack;
        bool stops;
    } cases[] = {
        {CAMERA_KIND_EYE, kCameraModeGta, false, true},
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeGame, false, true},
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeDialog, false, true},
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeGta, false, false},
        // A playing stack stands in for the mode.
        {CAMERA_KIND_FOLLOW_MODE, kCameraModeGame, true, false},
        {CAMERA_KIND_GTA, kCameraModeGame, false, false},
    };
    for (const Case& c : cases) {
        camera.kind = c.kind;
        modes.mode = c.mode;
        modes.stack_playing = c.stack;
        // Cleared before the press, so a row expects exactly one "set_run 0" from the whole press
        // and release, or nothing, with no calls left from the row before.
        controller.calls.clear();
        input->on_button_down(kW);
        input->on_button_up(kW);
        EXPECT_EQ(controller.calls, c.stops ? Calls{"set_run 0"} : Calls{})
            << c.kind << " " << c.mode << " " << c.stack;
    }

    // Presses never stop the run.
    camera.kind = CAMERA_KIND_EYE;
    // The eye camera is chosen because a release would stop the run with it, so an empty list here
    // is down to the event being a press.
    controller.calls.clear();
    input->on_button_down(kW);
    EXPECT_TRUE(controller.calls.empty());
}

}  // namespace virtual_input_test
