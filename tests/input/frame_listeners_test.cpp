/*
 * Drives the frame listeners of the input system through their manager and checks what reaches a
 * recording character controller and the shared cameras. Scripted devices and a real virtual input
 * feed the listeners: a test switches to a listener, injects keys, stick values or mouse motion,
 * runs frames, then compares the recorded calls, the smoothed directions or the camera state. A
 * listener must be active before a frame is run, because the frame helpers dereference the
 * manager's active one. The control style and the fly state are reached through free or static
 * functions rather than through the fixture, so they outlive a single manager. A second, smaller
 * fixture calls the mouse-look function directly.
 */
#include "core/input/frame_listeners/frame_listeners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/camera_stack.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/time_system.h"
#include "core/input/input_buttons.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/virtual_input.h"
#include "core/render/frame/camera_modes.h"
#include "support/camera_stack_doubles.h"
#include "support/main_store.h"
#include "support/scripted_input_sources.h"
#include "support/steering_doubles.h"
#include "support/test_objects.h"

namespace frame_listeners_test {
namespace {

using namespace InputSystem;
using Calls = std::vector<std::string>;

// Scan codes.
constexpr uint8_t kKeyW = 0x11;
constexpr uint8_t kKeyS = 0x1F;
constexpr uint8_t kKeyA = 0x1E;
constexpr uint8_t kKeyD = 0x20;
constexpr uint8_t kKeyLeftCtrl = 0x1D;
constexpr uint8_t kKeyLeftShift = 0x2A;

// At this delta a smoother moving 5 units a second covers 5/60 = 1/12 of a unit per frame, which
// is the fraction the keyboard tests expect.
constexpr double kFrame = 1.0 / 60.0;

// Orientations keep their axes in rows: 0 is right, 1 is up, 2 is forward, so row(m, 2) is the
// direction of view.
Vector3 row(const Matrix3x3& m, int i) {
    return {m.m[i][0], m.m[i][1], m.m[i][2]};
}

// An orientation (rows right, up, forward) looking along the direction.
Matrix3x3 looking_along(const Vector3& direction) {
    // The direction may have any length except zero, since it is divided by that length.
    const float length = vec3_length(direction);
    const Vector3 forward = vec3_scaled(direction, 1.0f / length);
    // World up crossed with forward gives the level right axis: for forward (0, 0, 1) it is (1, 0,
    // 0). A vertical direction would make this product zero and the next division meaningless, so
    // callers must pass a direction with some horizontal part.
    Vector3 right = vec3_cross({0, 1, 0}, forward);
    right = vec3_scaled(right, 1.0f / vec3_length(right));
    // Both factors are already unit length and perpendicular, so this row needs no normalising of
    // its own.
    const Vector3 up = vec3_cross(forward, right);
    return {{{right.x, right.y, right.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}}};
}

Matrix3x3 identity() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Stricter than plain orthonormality: besides unit rows and right angles between them, it demands
// an orientation without roll, so a valid rotation tilted sideways fails too.
void expect_orthonormal(const Matrix3x3& m) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(vec3_length(row(m, i)), 1.0f, 1e-4f) << "row " << i;
        // Starting at i + 1 visits each pair of rows once: 0-1, 0-2 and 1-2.
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(vec3_dot(row(m, i), row(m, j)), 0.0f, 1e-4f) << "rows " << i << " " << j;
    }
    // The right row stays level.
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-4f);
}

raw_mouse_t motion(float dx, float dy, float wheel = 0) {
    raw_mouse_t record;
    record.dx = dx;
    record.dy = dy;
    record.wheel = wheel;
    return record;
}

// The manager over real devices (scripted sources) and a real virtual input,
// every listener registered in the core's order, in a scene whose main
// character is steered by the recorder.
class FrameListeners : public ObjectRepositoryFixture {
protected:
    // The order follows the dependencies: the virtual input takes the devices and the setup, and
    // the manager takes the devices and the input. A fatal assertion here makes GoogleTest skip
    // the test body, so no test runs on half-built members.
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        fly_state() = FlyModuleState();
        scene.main = ObjectHandle(new TestObject("hero"));
        devices = std::make_shared<input_manager_t>();
        ASSERT_TRUE(devices->set_input_type(0));
        setup = std::make_shared<input_setup_t>();
        input = std::make_shared<virtual_input_t>(devices, setup);
        manager = std::make_unique<frame_listener_manager_t>(devices, input);
        for (frame_listeners_t value : {fps, gta, fly, tools, locked, fps_dialog_cursor, point_n_click})
            manager->register_listener(value, make_frame_listener(value));
        bind(kKeyW, "move_forward");
        bind(kKeyS, "move_back");
        bind(kKeyA, "strafe_left");
        bind(kKeyD, "strafe_right");
    }
    // The manager goes first, while the scene and the repository it works with still exist. The
    // fly state is shared between tests, so it is put back to its defaults for the next one.
    void TearDown() override {
        manager.reset();
        fly_state() = FlyModuleState();
        ObjectRepositoryFixture::TearDown();
    }

    // The listener made active, the calls of the switch forgotten.
    frame_listener_t& use(frame_listeners_t value) {
        // Switching itself records controller steps such as "capture_facing"; clearing them lets a
        // test compare exactly what its frames sent. An unregistered value throws here, before the
        // dereference below.
        manager->set_frame_listener(value);
        calls().clear();
        return *manager->active();
    }
    // The reference form of the cast throws instead of giving null, so a wrongly registered type
    // fails at once. It returns the manager's own listener, whose speed factor carries over from
    // frame to frame.
    gta_frame_listener_t& gta_listener() { return dynamic_cast<gta_frame_listener_t&>(*manager->find(gta)); }
    // A reference to the recorder's live list, so clearing it also empties what the recorder
    // holds.
    Calls& calls() { return scene.controller.calls; }

    // The setup is shared with the virtual input, so a binding added after the input was built, as
    // the run test does, still takes effect.
    void bind(uint8_t scan_code, const char* action) {
        setup->set_action(to_string_t()(keyboard_to_buttons_t()(scan_code)), action);
    }
    // Goes straight to the virtual input, where the third-person and first-person listeners find
    // their actions. The fly and tools listeners are tested through hold_key instead, because they
    // read the keyboard device.
    void press(uint8_t scan_code) { input->on_button_down(keyboard_to_buttons_t()(scan_code)); }
    void release(uint8_t scan_code) { input->on_button_up(keyboard_to_buttons_t()(scan_code)); }
    // The scripted keyboard's key goes down (or up) and the keyboard polls it.
    void hold_key(uint8_t scan_code, bool down) {
        if (down)
            sources.keyboard.press(scan_code);
        else
            sources.keyboard.release(scan_code);
        // frame() does not poll the keyboard, so the change has to be polled here; the key then
        // stays down over as many frames as the test runs.
        devices->get_keyboard().update();
    }

    // A frame of the game delta, the clocks moving on.
    CurrentTime frame_time(double delta) {
        // The constructor sets the deltas; the absolute times are then overwritten with a running
        // total, the same for the game and the real clock. Calling this with 0 yields the present
        // moment without moving the clocks, which some tests use to evaluate a pose.
        CurrentTime time(delta);
        seconds += delta;
        time.game.time = time.real.time = seconds;
        return time;
    }
    // The active listener's keyboard-and-mouse frame.
    void frame(double delta = kFrame) {
        // One time object serves both updates, so the clocks advance once per frame and the mouse
        // sees the same moment as the keyboard.
        const CurrentTime time = frame_time(delta);
        manager->active()->update_keyboard(time);
        manager->active()->update_mouse(time);
    }
    // The active listener's gamepad frame, after the pad's poll.
    void pad_frame(double delta = kFrame) {
        // The scripted stick and keystrokes reach the joystick in this poll; without it the
        // listener would read the state of the previous frame.
        devices->get_joystick().update();
        manager->active()->update_gamepad(frame_time(delta));
    }

    Vector3 eye_forward() { return row(scene.shared.eye_camera.rotation_smoother.rotation, 2); }

    // Members are destroyed in reverse order of declaration, so each scoped instance is removed
    // before the object it points to, and the manager is destroyed before the devices and services
    // above it. Keep each pair in this order when adding a service.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    ScriptedInputSources sources;
    CameraStackGame modes;
    ScopedInstance<CameraServices> modes_installed{&modes};
    SteeringScene scene;
    ScopedInstance<CameraControllerServices> scene_installed{&scene};
    InputSettingsDouble settings;
    ScopedInstance<InputServices> settings_installed{&settings};
    std::shared_ptr<input_manager_t> devices;
    std::shared_ptr<input_setup_t> setup;
    std::shared_ptr<virtual_input_t> input;
    std::unique_ptr<frame_listener_manager_t> manager;
    // Running time in seconds for both clocks; a first frame of a sixtieth of a second is
    // therefore stamped about 10.017.
    double seconds = 10;
};

// ---- The manager

TEST_F(FrameListeners, EachSwitchRunsTheControllerStepsAndSetsTheControlStyleEvenWhenRepeatedOrBlocked) {
    // The steps are compared as whole lists, so their order counts as well: capturing the facing
    // comes last for each listener, after the motion flag, the input reset or the command mode
    // where there are such steps.
    const struct Case {
        frame_listeners_t value;
        Calls steps;
        int32_t style;
    } cases[] = {
        {gta, {"set_motion_flag 0", "capture_facing"}, 0},
        {point_n_click, {"reset_input", "set_command_mode 0", "capture_facing"}, 1},
        {fps, {"capture_facing"}, 2},
        {fps_dialog_cursor, {"capture_facing"}, 2},
        {fly, {"capture_facing"}, 1},
        {tools, {"capture_facing"}, 1},
        {locked, {"capture_facing"}, 1},
    };
    // Blocking affects what frames send, not switching, so the same steps and styles are expected
    // in both passes.
    for (bool blocked : {false, true}) {
        manager->set_blocked(blocked);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.value << (blocked ? " blocked" : ""));
            // The value already active is switched to again, steps and all.
            for (int repeat = 0; repeat < 2; ++repeat) {
                calls().clear();
                manager->set_frame_listener(c.value);
                EXPECT_EQ(calls(), c.steps);
                EXPECT_EQ(frame_listener_manager_t::control_style(), c.style);
                EXPECT_EQ(manager->active(), manager->find(c.value));
                EXPECT_EQ(manager->active_style(), c.style);
            }
        }
    }
    // "locked" is a tools listener of its own.
    EXPECT_NE(manager->find(locked), manager->find(tools));
    EXPECT_NE(dynamic_cast<tools_frame_listener_t*>(manager->find(locked)), nullptr);
}

TEST_F(FrameListeners, AnUnregisteredValueThrowsTheAssertionAndKeepsTheActiveListener) {
    // Gives the failed switches a known state to preserve: the third-person listener with style 0.
    manager->set_frame_listener(gta);
    calls().clear();
    for (int32_t value : {-1, 7, 100}) {
        SCOPED_TRACE(value);
        try {
            manager->set_frame_listener(value);
            // If the switch did not throw, control would simply leave the try block, so this line
            // is what turns a silent success into a failure.
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& error) {
            // The whole text is compared, including the location it names, so rewording the
            // assertion in the manager breaks this test.
            EXPECT_STREQ(
                error.what(),
                "ms::ms_assert:GameEngine/core/input/frame_listeners/frame_listener_manager(line_47):"
                "m_frame_listeners_storage.end() != frame_listener isn't correct");
        }
        EXPECT_EQ(manager->active(), manager->find(gta));
        EXPECT_EQ(frame_listener_manager_t::control_style(), 0);
        // An empty list shows that the lookup fails before any controller step is run.
        EXPECT_TRUE(calls().empty());
    }

    // A value of the enumeration that was never registered fails the same way.
    frame_listener_manager_t bare(devices, input);
    // A second manager on the same devices and input, which has never been switched; its active
    // listener must still be null after the throw.
    bare.register_listener(gta, make_frame_listener(gta));
    EXPECT_THROW(bare.set_frame_listener(fps), std::exception);
    EXPECT_EQ(bare.active(), nullptr);
}

TEST_F(FrameListeners, WithoutAMainControllerTheSwitchOnlySetsTheStyle) {
    // An empty handle leaves the switch no controller to run its steps on, yet the style and the
    // active listener must still change.
    scene.main = ObjectHandle();
    manager->set_frame_listener(point_n_click);
    EXPECT_EQ(frame_listener_manager_t::control_style(), 1);
    EXPECT_EQ(manager->active(), manager->find(point_n_click));

    // A main character released since: its handle leads nowhere.
    TestObject* gone = new TestObject("gone");
    scene.main = ObjectHandle(gone);
    // The handle is made while the object lives and goes stale only here. The style then moves
    // from 1 to 0 with the switch, while the recorder receives nothing and the log explains why.
    delete gone;
    manager->set_frame_listener(gta);
    EXPECT_EQ(frame_listener_manager_t::control_style(), 0);
    EXPECT_TRUE(log.contains("Can't get main controller: Set main character first"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(FrameListeners, MovementBlockReachesEveryListenerAndIsLogged) {
    manager->set_movement_blocked(true);
    EXPECT_TRUE(manager->is_movement_blocked());
    // The flag is held in each listener's own control block, so a listener that becomes active
    // later already carries it.
    for (const auto& entry : manager->listeners()) EXPECT_TRUE(entry.second->control().movement_blocked);
    EXPECT_TRUE(log.contains("----Character movement blocked----"));

    manager->set_movement_blocked(false);
    EXPECT_FALSE(manager->is_movement_blocked());
    for (const auto& entry : manager->listeners()) EXPECT_FALSE(entry.second->control().movement_blocked);
    EXPECT_TRUE(log.contains("----Character movement unblocked----"));
    // The other flag is left as it was.
    for (const auto& entry : manager->listeners()) EXPECT_FALSE(entry.second->control().blocked);
}

TEST_F(FrameListeners, EveryListenerSharesTheManagersDevicesAndInput) {
    for (const auto& entry : manager->listeners()) {
        EXPECT_EQ(entry.second->control().devices, devices);
        EXPECT_EQ(entry.second->control().input, input);
        EXPECT_EQ(entry.second->control().owner, entry.second.get());
    }
    // Seven registered values and seven entries mean that no registration replaced another. The
    // factory answers a value outside the enumeration with null rather than an exception.
    EXPECT_EQ(manager->listeners().size(), 7u);
    EXPECT_EQ(make_frame_listener(static_cast<frame_listeners_t>(7)), nullptr);
}

TEST_F(FrameListeners, TheCameraStackRecomputesTheStyleFromTheCoresActiveListener) {
    input_core_t core;
    ScopedInstance<input_core_t> core_installed{&core};
    // The style is recomputed by a static function that has no manager passed to it, so the core
    // must be installed and built first. The listener switched here is the core's, not the
    // fixture's.
    core.build();
    const struct Case {
        frame_listeners_t value;
        int32_t style;
    } cases[] = {{gta, 0}, {fps, 2}, {fps_dialog_cursor, 2}, {tools, 1}, {point_n_click, 1}};
    for (const Case& c : cases) {
        core.listeners().set_frame_listener(c.value);
        // A camera stack took the style meanwhile.
        frame_listener_manager_t::set_control_style(1);
        // The stored style was just forced to 1, so a 0 for the third-person listener or a 2 for
        // the first-person ones can come only from looking at the active listener again.
        EXPECT_EQ(frame_listener_manager_t::style_of_active_listener(), c.style) << c.value;
    }
}

// ---- The third-person listener, keyboard

TEST_F(FrameListeners, HeldKeysSmoothTheDirectionTowardTheirTargetAtFiveUnitsASecond) {
    // Each key with the direction it aims at; forward is negative y, the same convention the stick
    // and the selection steps follow.
    const struct Case {
        uint8_t key;
        float x;
        float y;
    } cases[] = {{kKeyW, 0, -1}, {kKeyS, 0, 1}, {kKeyA, -1, 0}, {kKeyD, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Back at rest first.
        input->release_all();
        use(gta);
        // The smoothed direction survives both the release and the switch. From a full 1 it needs
        // 12 frames to return to zero, so 20 are enough to start each case from rest.
        for (int i = 0; i < 20; ++i) frame();
        scene.controller.relative_moves.clear();
        calls().clear();

        press(c.key);
        // Twelve frames reach the target; the last two show that it stays there without
        // overshooting, which is why moves[13] can be compared exactly.
        for (int i = 0; i < 14; ++i) frame();
        release(c.key);
        const std::vector<Vector2>& moves = scene.controller.relative_moves;
        ASSERT_EQ(moves.size(), 14u);
        // 5 units a second at 60 frames a second: a twelfth of the way each frame.
        EXPECT_NEAR(moves[0].x, c.x / 12, 1e-5f);
        EXPECT_NEAR(moves[0].y, c.y / 12, 1e-5f);
        // Index 5 is the sixth frame: 6/12 of the way, so half the target.
        EXPECT_NEAR(moves[5].y, c.y / 2, 1e-5f);
        EXPECT_EQ(moves[13].x, c.x);
        EXPECT_EQ(moves[13].y, c.y);
        // The numbers in the steering call differ per key, so only its last word, the source of
        // the movement, is compared. The run state follows the steering within the same frame.
        EXPECT_EQ(calls()[0].substr(calls()[0].rfind(' ')), " keyboard");
        EXPECT_EQ(calls()[1], "set_run 0");
    }
}

TEST_F(FrameListeners, ForwardWithStrafeTurnsAtHalfSpeedAndTheSpeedComesBackAfterwards) {
    use(gta);
    press(kKeyW);
    press(kKeyA);
    frame();
    EXPECT_FLOAT_EQ(gta_listener().speed_factor(), 0.5f);
    const Vector2 first = scene.controller.relative_moves.back();
    // Half of a twelfth along the diagonal.
    EXPECT_NEAR(std::hypot(first.x, first.y), 0.5f / 12, 1e-5f);
    // Both components are negative and equal: forward and left pull with the same strength.
    EXPECT_NEAR(first.x, first.y, 1e-6f);
    frame();
    // A second diagonal frame must not halve the factor again: it is held at 0.5, not cut to 0.25.
    EXPECT_FLOAT_EQ(gta_listener().speed_factor(), 0.5f);

    release(kKeyA);
    frame();
    // Once the strafe key is up, a frame of a sixtieth of a second raises the factor by 5 percent,
    // from 0.5 to 0.525. Reaching 1 this way takes 15 frames.
    EXPECT_FLOAT_EQ(gta_listener().speed_factor(), 0.5f * 1.05f);
}

TEST_F(FrameListeners, FramesShorterThanASixtiethKeepTheSpeedGrowing) {
    use(gta);
    press(kKeyW);
    press(kKeyA);
    frame();
    release(kKeyA);
    // At 100 and 240 frames a second the factor still grows back to 1 and
    // the direction reaches the key's target.
    for (double step : {0.01, 1.0 / 240}) {
        // 200 frames last 2 seconds at the first step and about 0.83 seconds at the second, well
        // over the 0.2 seconds the direction needs to cover one unit. The second pass continues
        // from the first, so it also shows both values resting at their limits.
        for (int i = 0; i < 200; ++i) frame(step);
        EXPECT_FLOAT_EQ(gta_listener().speed_factor(), 1.0f) << step;
        EXPECT_NEAR(scene.controller.relative_moves.back().y, -1.0f, 1e-5f) << step;
    }
    EXPECT_NEAR(scene.controller.relative_moves.back().x, 0.0f, 1e-5f);
}

TEST_F(FrameListeners, AGameDeltaOfZeroLeavesTheSmoothedDirectionWhereItWas) {
    use(gta);
    press(kKeyW);
    frame(0);
    // A frame without game time still sends a steering call, with the direction unchanged; back()
    // relies on that, as it needs a recorded move.
    EXPECT_EQ(scene.controller.relative_moves.back().y, 0.0f);
    EXPECT_FLOAT_EQ(gta_listener().speed_factor(), 1.0f);
    frame();
    const float moved = scene.controller.relative_moves.back().y;
    EXPECT_LT(moved, 0.0f);
    frame(0);
    EXPECT_EQ(scene.controller.relative_moves.back().y, moved);
}

TEST_F(FrameListeners, InSelectionModeAKeyStepsTheSelectionOnceWhenLetGoEvenWhenBlocked) {
    const struct Case {
        uint8_t key;
        const char* step;
    } cases[] = {
        {kKeyW, "set_scene_aim 0 -1"},
        {kKeyS, "set_scene_aim 0 1"},
        {kKeyA, "set_scene_aim -1 0"},
        {kKeyD, "set_scene_aim 1 0"},
    };
    // Selection mode replaces steering altogether: the frames below record no steering and no run
    // call, and neither block flag stops the steps.
    scene.controller.selection_mode = true;
    manager->set_blocked(true);
    manager->set_movement_blocked(true);
    use(gta);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        calls().clear();
        press(c.key);
        frame();
        frame();
        release(c.key);
        frame();
        frame();
        // One entry per frame: two with the key down give no step, the first frame after the
        // release gives the step, and the next is idle again. Holding a key longer therefore does
        // not repeat the step.
        EXPECT_EQ(calls(), (Calls{"set_scene_aim 0 0", "set_scene_aim 0 0", c.step, "set_scene_aim 0 0"}));
    }
}

// The focus goes while W walks the figure (the devices let go of the key, the
// listeners of what they kept of it): the next frame steers nothing instead
// of easing out of the walk, and in selection mode the key let go elsewhere
// steps nothing. A key let go in the window still eases out.
TEST_F(FrameListeners, LosingTheFocusLetsGoOfTheSmoothedWalkAndOfTheKeysBeforeTheNextFrame) {
    use(gta);
    press(kKeyW);
    for (int i = 0; i < 14; ++i) frame();
    ASSERT_EQ(scene.controller.relative_moves.back().y, -1.0f);
    release(kKeyW);
    frame();
    // An ordinary release eases out: from -1 one frame gives back 1/12, leaving -11/12.
    EXPECT_NEAR(scene.controller.relative_moves.back().y, -11.0f / 12, 1e-5f);

    press(kKeyW);
    for (int i = 0; i < 14; ++i) frame();
    release(kKeyW);
    // Losing the focus takes both calls: release() stands for the devices letting go, and
    // release_held() drops what the listeners remember. With the first alone the next frame would
    // steer -11/12, as just checked.
    manager->release_held();
    frame();
    EXPECT_EQ(scene.controller.relative_moves.back().y, 0.0f);
    EXPECT_EQ(scene.controller.relative_moves.back().x, 0.0f);

    scene.controller.selection_mode = true;
    press(kKeyD);
    frame();
    release(kKeyD);
    // Without this call the frame below would see the key as just let go and send "set_scene_aim 1
    // 0".
    manager->release_held();
    calls().clear();
    frame();
    EXPECT_EQ(calls(), (Calls{"set_scene_aim 0 0"}));
}

TEST_F(FrameListeners, BlockedMovementReleasesEveryHeldActionAndSendsNothing) {
    const struct Case {
        bool blocked;
        bool movement_blocked;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blocked << c.movement_blocked);
        manager->set_blocked(c.blocked);
        manager->set_movement_blocked(c.movement_blocked);
        use(gta);
        // The keys are pressed anew for each case because the blocked frame of the previous one
        // released their actions.
        press(kKeyW);
        press(kKeyD);
        frame();
        EXPECT_TRUE(calls().empty());
        EXPECT_FALSE(input->is_action_pressed("move_forward"));
        EXPECT_FALSE(input->is_action_pressed("strafe_right"));
    }
    manager->set_blocked(false);
    manager->set_movement_blocked(false);
    // A key held through a block does not resume by itself, since its action was released; it has
    // to be pressed again before the frame sends its two calls, steering and run state.
    press(kKeyW);
    frame();
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(FrameListeners, RunningIsTheRunActionAgainstTheAlwaysRunToggle) {
    bind(0x2A, "run");
    input->set_toggle("always_run", false);
    use(gta);
    // The outcome is an exclusive or: holding the run key reverses the toggle, so with always_run
    // on the key makes the character walk.
    const struct Case {
        bool run_held;
        bool always_run;
        const char* call;
    } cases[] = {{false, false, "set_run 0"},
                 {true, false, "set_run 1"},
                 {false, true, "set_run 1"},
                 {true, true, "set_run 0"}};
    for (const Case& c : cases) {
        // Lets go of the run key a previous case may have left pressed.
        input->release_all();
        input->set_toggle("always_run", c.always_run);
        if (c.run_held) press(0x2A);
        calls().clear();
        frame();
        // A fatal check, because the next line indexes the second call.
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[1], c.call) << c.run_held << c.always_run;
    }
}

// ---- The first-person listener

TEST_F(FrameListeners, FirstPersonKeysClearTheMoveVectorThenHandTheActionsOverUnlessMovementIsBlocked) {
    use(fps);
    press(kKeyW);
    frame();
    // The order matters: the vector is cleared first, and only then are the held actions read,
    // here the W key as "forward".
    EXPECT_EQ(calls(), (Calls{"steer_first_person 0 0 0", "read_player_actions forward"}));

    manager->set_movement_blocked(true);
    calls().clear();
    frame();
    EXPECT_TRUE(calls().empty());
}

class PadListeners : public FrameListeners {
protected:
    void SetUp() override {
        FrameListeners::SetUp();
        // The base fixture chose type 0; the switch to the pad must follow it, because the devices
        // are created there.
        ASSERT_TRUE(devices->set_input_type(1));
    }
    // Changes the script alone; the listener sees the new position after the poll in pad_frame().
    void stick(int16_t x, int16_t y) {
        sources.pad.state.thumb_lx = x;
        sources.pad.state.thumb_ly = y;
    }
};

TEST_F(PadListeners, AStickInsideTheDeadZoneOnBothAxesIsCentredElseBothAxesStayRaw) {
    // 11468 is the largest deflection still inside the dead zone and 11469 the first outside. The
    // zone is judged for the two axes together: at (20000, 3000) the small y passes through
    // unchanged, while (11468, 11468) becomes zero on both.
    const struct Case {
        int16_t x;
        int16_t y;
        const char* move;
    } cases[] = {
        {5000, -5000, "steer_first_person 0 0 0"},          {11468, 11468, "steer_first_person 0 0 0"},
        {11469, 0, "steer_first_person 11469 0 0"},         {20000, 3000, "steer_first_person 20000 3000 0"},
        {3000, -20000, "steer_first_person 3000 -20000 0"},
    };
    use(fps);
    for (const Case& c : cases) {
        stick(c.x, c.y);
        calls().clear();
        pad_frame();
        EXPECT_EQ(calls(), (Calls{c.move, "set_extra_key 0"})) << c.x << " " << c.y;
    }
}

TEST_F(PadListeners, TheRightTriggerHoldsTheExtraKey) {
    use(fps);
    // The trigger arrives as a keystroke event, unlike the stick, which is read as a state. The
    // extra key is sent after the movement, hence the look at the last call.
    sources.pad.keystrokes = {{platform::kPadKeyRightTrigger, platform::kPadKeystrokeDown}};
    pad_frame();
    EXPECT_EQ(calls().back(), "set_extra_key 1");
    sources.pad.keystrokes = {{platform::kPadKeyRightTrigger, platform::kPadKeystrokeUp}};
    calls().clear();
    pad_frame();
    EXPECT_EQ(calls().back(), "set_extra_key 0");
}

TEST_F(PadListeners, TheRightStickTurnsTheEyeCameraByTheCameraSensitivityAndTheRealDelta) {
    settings.camera = 1;
    use(fps);
    sources.pad.state.thumb_rx = 20000;
    pad_frame();
    // yaw = 0.04 x 1/60 x 20000 units of 0.01 radians, turning the forward row toward -x.
    const float angle = 0.01f * 0.04f * static_cast<float>(kFrame) * 20000;
    // With these numbers the angle is 0.01 x 0.04 x 20000 / 60, about 0.133 radians, so the
    // forward x becomes roughly -0.133.
    EXPECT_NEAR(eye_forward().x, -std::sin(angle), 1e-4f);
    EXPECT_NEAR(eye_forward().y, 0, 1e-5f);

    // Inside the dead zone it does not turn.
    const Vector3 before = eye_forward();
    sources.pad.state.thumb_rx = 10000;
    pad_frame();
    EXPECT_NEAR(eye_forward().x, before.x, 1e-6f);
}

TEST_F(PadListeners, TheThirdPersonStickSteersOrStepsTheSelectionWithForwardNegative) {
    use(gta);
    stick(20000, 30000);
    sources.pad.keystrokes = {{platform::kPadKeyRightTrigger, platform::kPadKeystrokeDown}};
    pad_frame();
    // Unlike the keys, the stick's values go out raw and unsmoothed on the first frame, with y
    // negated so that pushing forward is negative. The trigger doubles as the run key in this
    // listener.
    EXPECT_EQ(calls(), (Calls{"steer_relative 20000 -30000 stick", "set_run 1"}));

    // Selection mode steps every frame, blocked or not.
    scene.controller.selection_mode = true;
    manager->set_blocked(true);
    calls().clear();
    pad_frame();
    pad_frame();
    // Two frames with the stick held give two steps, where a held key would give none until its
    // release.
    EXPECT_EQ(calls(), (Calls{"set_scene_aim 20000 -30000", "set_scene_aim 20000 -30000"}));

    scene.controller.selection_mode = false;
    calls().clear();
    // The block is still set from above, so leaving selection mode silences the stick: neither
    // steering nor run state is sent.
    pad_frame();
    EXPECT_TRUE(calls().empty());
}

TEST_F(PadListeners, TheDialogCursorKeepsTheCharacterStandingEveryFrame) {
    use(fps_dialog_cursor);
    pad_frame();
    pad_frame();
    // The keyboard-and-mouse frame adds no call, so the list stays at the two entries of the pad
    // frames.
    frame();
    EXPECT_EQ(calls(), (Calls{"stand_still", "stand_still"}));
}

// ---- Mouse look

TEST_F(FrameListeners, MouseLookTurnsBothFollowCamerasOnlyThroughTheLookGate) {
    settings.mouse = 1;
    CameraCommand shot;
    const struct Case {
        bool has_camera;
        bool stack_playing;
        bool turns;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (frame_listeners_t value : {fps, gta}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << value << " " << c.has_camera << c.stack_playing);
            scene.has_camera = c.has_camera;
            // An item in the blender counts as a playing stack and closes the look gate even
            // though a camera is present.
            if (c.stack_playing) scene.camera.stack_blender->append_item(shot, nullptr, true);
            use(value);
            // Turns accumulate from case to case, so both directions are read again just before
            // the motion and compared with themselves, not with a fixed value.
            const Vector3 eye = eye_forward();
            const Vector3 gta_before = row(scene.shared.gta_camera.rotation_smoother.rotation, 2);
            devices->get_mouse().on_raw_input(motion(10, 0));
            frame();
            EXPECT_EQ(eye_forward().x != eye.x, c.turns);
            EXPECT_EQ(row(scene.shared.gta_camera.rotation_smoother.rotation, 2).x != gta_before.x, c.turns);
            // Empties the blender so that the next case starts with the gate open again.
            scene.camera.stack_blender->items.free();
        }
    }
}

TEST_F(FrameListeners, MouseLookFollowsTheSensitivityAndTheInversions) {
    const struct Case {
        bool invert_x;
        bool invert_y;
        float yaw_sign;
        float pitch_sign;
    } cases[] = {{false, false, 1, 1}, {true, false, -1, 1}, {false, true, 1, -1}, {true, true, -1, -1}};
    settings.mouse = 0.5f;
    use(fps);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.invert_x << c.invert_y);
        settings.invert_x = c.invert_x;
        settings.invert_y = c.invert_y;
        QuadSmooth& eye = scene.shared.eye_camera.rotation_smoother;
        // Brings the eye back to the identity; otherwise each case would turn on from the result
        // of the one before.
        eye.set_target(quaternion_identity(), 0);
        // Moving right and down: yaw 0.5 x 8, pitch -0.5 x 6.
        devices->get_mouse().on_raw_input(motion(8, 6));
        frame();
        // The expected pose is built with apply_mouse_look itself, so this test covers the yaw and
        // pitch that the listener passes in, for example 4 and -3 without inversion. The rotation
        // itself is covered by the ApplyMouseLook tests.
        Matrix3x3 expected = identity();
        QuadSmooth reference;
        apply_mouse_look(reference, expected, c.yaw_sign * 4, -c.pitch_sign * 3, frame_time(0));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(eye.rotation.m[2][i], expected.m[2][i], 1e-5f) << i;
            EXPECT_NEAR(eye.rotation.m[0][i], expected.m[0][i], 1e-5f) << i;
        }
    }
}

// ---- apply_mouse_look

class ApplyMouseLook : public ::testing::Test {
protected:
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
};

TEST_F(ApplyMouseLook, TheYawTurnsAboutTheWorldUpAndThePoseTakesTheResultAtTheGameTime) {
    CameraControllers shared;
    QuadSmooth& pose = shared.eye_camera.rotation_smoother;
    Matrix3x3 orientation = identity();
    CurrentTime now(0.0);
    // Game time alone is set by hand, so the 42.5 found in the sample below shows which clock
    // stamps the pose.
    now.game.time = 42.5;
    apply_mouse_look(pose, orientation, 10, 0, now);
    // A yaw of 10 units at 0.01 radians each is 0.1 radians, turning forward from (0, 0, 1) to
    // about (-0.0998, 0, 0.995). The up row stays put because the turn is about the world's
    // vertical.
    EXPECT_NEAR(orientation.m[2][0], std::sin(-0.1f), 1e-5f);
    EXPECT_NEAR(orientation.m[2][2], std::cos(-0.1f), 1e-5f);
    EXPECT_NEAR(orientation.m[1][1], 1, 1e-5f);
    expect_orthonormal(orientation);

    // Fatal, because the checks that follow index the first sample.
    ASSERT_GT(pose.samples.count(), 0);
    EXPECT_EQ(pose.samples[0].time, 42.5);
    Quaternion written;
    matrix3_to_quaternion(orientation, written);
    EXPECT_NEAR(pose.samples[0].orientation.x, written.x, 1e-6f);
    EXPECT_NEAR(pose.samples[0].orientation.y, written.y, 1e-6f);
    EXPECT_NEAR(pose.samples[0].orientation.w, written.w, 1e-6f);
}

TEST_F(ApplyMouseLook, OnePitchStepIsClampedToTwentyFiveUnits) {
    // A unit is 0.01 radians, so 25 units are 0.25 and 100 units give the same result, a forward
    // height of about -0.247. Positive pitch lowers the view and negative pitch raises it, with
    // the same limit either way.
    const struct Case {
        float pitch;
        float forward_y;
    } cases[] = {
        {10, -std::sin(0.1f)}, {25, -std::sin(0.25f)}, {100, -std::sin(0.25f)},
        {-7, std::sin(0.07f)}, {-25, std::sin(0.25f)}, {-1000, std::sin(0.25f)},
    };
    for (const Case& c : cases) {
        QuadSmooth pose;
        Matrix3x3 orientation = identity();
        apply_mouse_look(pose, orientation, 0, c.pitch, CurrentTime(0.0));
        EXPECT_NEAR(orientation.m[2][1], c.forward_y, 1e-5f) << c.pitch;
        expect_orthonormal(orientation);
    }
}

TEST_F(ApplyMouseLook, PitchBeyondTheUpperLimitKeepsTheYawOnlyAndBelowTheLowerLimitIsHeldAtIt) {
    // Up: predicted asin(0.95) + 0.25 > 0.98, so only the yaw applies.
    QuadSmooth pose;
    Matrix3x3 orientation = looking_along({0, 0.95f, std::sqrt(1 - 0.95f * 0.95f)});
    apply_mouse_look(pose, orientation, 0, -25, CurrentTime(0.0));
    // The pitch is dropped whole rather than cut down to what would still fit, so the height stays
    // exactly where it was.
    EXPECT_NEAR(orientation.m[2][1], 0.95f, 1e-5f);

    // Up within the limit: the pitch applies.
    orientation = looking_along({0, 0.5f, std::sqrt(0.75f)});
    apply_mouse_look(pose, orientation, 0, -25, CurrentTime(0.0));
    // asin(0.5) + 0.25 is about 0.774 radians, a height of 0.699, so the full step goes through.
    EXPECT_NEAR(orientation.m[2][1], std::sin(std::asin(0.5f) + 0.25f), 1e-5f);

    // Down: predicted asin(-0.3) - 0.25 < -0.41; the pitched matrix is taken
    // with its forward height forced to -0.41, then normalised.
    orientation = looking_along({0, -0.3f, std::sqrt(1 - 0.09f)});
    apply_mouse_look(pose, orientation, 0, 25, CurrentTime(0.0));
    // The horizontal length of the pitched forward row, about 0.850, which is left as it is when
    // the height is forced.
    const float level = std::cos(std::asin(-0.3f) - 0.25f);
    // -0.41 / hypot(0.41, 0.850) is about -0.434: normalising shortens the row to unit length and
    // so leaves the final height a little below -0.41.
    EXPECT_NEAR(orientation.m[2][1], -0.41f / std::hypot(0.41f, level), 1e-5f);
    expect_orthonormal(orientation);
}

TEST_F(ApplyMouseLook, AnySkewedOrientationComesBackOrthonormal) {
    QuadSmooth pose;
    // Rows about 2.02, 0.73 and 3.03 long, not perpendicular, with a right row that is not level,
    // so each property checked by expect_orthonormal has to be restored.
    Matrix3x3 orientation = {{{2, 0.3f, 0}, {0.1f, 0.7f, 0.2f}, {0.4f, 0.2f, 3}}};
    apply_mouse_look(pose, orientation, 0.1f, 0.1f, CurrentTime(0.0));
    expect_orthonormal(orientation);
}

// ---- The fly and tools listeners

TEST_F(FrameListeners, TheFlyListenerHandsTheMouseAndTheScaledWheelToTheFlyCamera) {
    // The setting scales the wheel and may reverse it: -1 turns 11 steps into -11. Steps are whole
    // numbers, so 0.5 is expected to give 5, not 5.5.
    const struct Case {
        const char* ini;
        int32_t wheel_steps;
    } cases[] = {
        {"", 11},
        {"[input]\nscroll_sensibility=\n", 11},
        {"[input]\nscroll_sensibility=0.5\n", 5},
        {"[input]\nscroll_sensibility=-1\n", -11},
    };
    settings.mouse = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        MainStore store;
        store.parse(c.ini);
        // Steps and camera inputs are fresh for each case, so the values compared below come from
        // a single frame.
        fly_state() = FlyModuleState();
        scene.shared.fly_camera = FlyCamera();
        use(fly);
        devices->get_mouse().on_raw_input(motion(30, -20, 120));
        frame();
        // The sensitivity of 0.5 makes 15 of the 30 units sideways; the vertical motion changes
        // sign as well, so -20 becomes 10.
        EXPECT_FLOAT_EQ(scene.shared.fly_camera.yaw_input, 15);
        EXPECT_FLOAT_EQ(scene.shared.fly_camera.pitch_input, 10);
        EXPECT_EQ(fly_state().fly_forward_steps, c.wheel_steps);
    }
}

TEST_F(FrameListeners, TheFlyListenerMovesByTheHeldKeysWhateverTheBlocks) {
    manager->set_blocked(true);
    manager->set_movement_blocked(true);
    use(fly);
    hold_key(kKeyW, true);
    frame();
    frame();
    // Each frame with the key down counts one step, forward being negative. Letting go keeps the
    // count, which is why it is still -2 after the sideways step.
    EXPECT_EQ(fly_state().fly_forward_steps, -2);
    hold_key(kKeyW, false);
    hold_key(kKeyD, true);
    frame();
    EXPECT_EQ(fly_state().fly_forward_steps, -2);
    EXPECT_EQ(fly_state().fly_side_steps, 1);
}

TEST_F(FrameListeners, WhileTheKeysTypeTextTheFlyAndToolsListenersReadThemAsUp) {
    for (frame_listeners_t value : {fly, tools}) {
        SCOPED_TRACE(value);
        fly_state() = FlyModuleState();
        use(value);
        manager->set_text_input(true);
        hold_key(kKeyW, true);
        frame();
        EXPECT_EQ(fly_state().fly_forward_steps, 0);
        // The key has been down throughout, so the first frame after text entry ends counts it
        // without a new press.
        manager->set_text_input(false);
        frame();
        EXPECT_EQ(fly_state().fly_forward_steps, -1);
        hold_key(kKeyW, false);
    }
}

TEST_F(FrameListeners, MouseRightTurnsTheFlyViewRightAndMouseDownLooksDown) {
    settings.mouse = 1;
    use(fly);
    scene.shared.fly_camera.reset(3.0f);
    // The fly camera's pose after one more frame of 10 ms.
    const auto fly_frame = [&] {
        // The listener first hands the motion to the camera, then the camera is updated at that
        // same moment, as the zero delta does not move the clocks.
        frame(0.01);
        Matrix4x3 pose = {};
        scene.shared.fly_camera.update(frame_time(0), pose);
        return pose;
    };
    const Matrix4x3 start = fly_frame();
    // The camera looks along its -z row; the screen's right is its x row.
    const Vector3 ahead = vec3_scaled(start.z_axis, -1);
    const Vector3 right = start.x_axis;

    devices->get_mouse().on_raw_input(motion(40, 0));
    Matrix4x3 turned = fly_frame();
    // The view is judged after 21 frames of 10 ms, not after the first one, which gives the camera
    // time to carry out the turn.
    for (int i = 0; i < 20; ++i) turned = fly_frame();
    const Vector3 look = vec3_scaled(turned.z_axis, -1);
    // The dot product with the old right axis is the sine of the turn to the right, so more than
    // 0.3 means at least about 17 degrees.
    EXPECT_GT(vec3_dot(look, right), 0.3f);
    EXPECT_NEAR(look.y, ahead.y, 1e-4);

    devices->get_mouse().on_raw_input(motion(0, 40));
    Matrix4x3 lowered = fly_frame();
    for (int i = 0; i < 20; ++i) lowered = fly_frame();
    // The look direction is the negated z row, so its height is -z_axis.y; below -0.3 the camera
    // looks clearly downward.
    EXPECT_LT(-lowered.z_axis.y, -0.3f);
}

TEST_F(FrameListeners, ABlockedToolsListenerLeavesTheFlyCameraStill) {
    settings.mouse = 1;
    manager->set_blocked(true);
    use(tools);
    // Everything the listener reacts to is prepared at once, Ctrl, a movement key, motion and
    // wheel, so the zeros below can come only from the block.
    hold_key(kKeyLeftCtrl, true);
    hold_key(kKeyW, true);
    devices->get_mouse().on_raw_input(motion(30, 10, 120));
    frame();
    EXPECT_EQ(scene.shared.fly_camera.yaw_input, 0);
    EXPECT_EQ(scene.shared.fly_camera.pitch_input, 0);
    EXPECT_EQ(fly_state().fly_forward_steps, 0);

    manager->set_blocked(false);
    // The blocked frame left the motion and the wheel in the mouse, so this frame receives them
    // without new input: yaw 30, and 11 wheel steps minus one for W give 10.
    frame();
    EXPECT_FLOAT_EQ(scene.shared.fly_camera.yaw_input, 30);
    // The held W and the wheel's 11 steps.
    EXPECT_EQ(fly_state().fly_forward_steps, 10);
}

TEST_F(FrameListeners, TheToolsListenerLooksOnlyWithCtrlAndMarksShift) {
    settings.mouse = 1;
    use(tools);
    devices->get_mouse().on_raw_input(motion(30, 10));
    frame();
    EXPECT_EQ(scene.shared.fly_camera.yaw_input, 0);
    // The motion not taken waits in the mouse; drop it.
    devices->get_mouse().get_state();

    hold_key(kKeyLeftCtrl, true);
    devices->get_mouse().on_raw_input(motion(5, 10));
    frame();
    EXPECT_FLOAT_EQ(scene.shared.fly_camera.yaw_input, 5);
    // The vertical motion is negated on its way to the camera, as in the fly listener.
    EXPECT_FLOAT_EQ(scene.shared.fly_camera.pitch_input, -10);
    EXPECT_EQ(scene.shared.fly_camera.flags & tools_frame_listener_t::kShiftHeld, 0u);

    hold_key(kKeyLeftShift, true);
    frame();
    // The flag follows the key frame by frame: it is set while Shift is down and cleared by the
    // first frame after the release.
    EXPECT_NE(scene.shared.fly_camera.flags & tools_frame_listener_t::kShiftHeld, 0u);
    hold_key(kKeyLeftShift, false);
    frame();
    EXPECT_EQ(scene.shared.fly_camera.flags & tools_frame_listener_t::kShiftHeld, 0u);
}

TEST_F(FrameListeners, CtrlSwitchesTheEditorToItsFlyModeAndBackUnlessAStackPlays) {
    // Applies the requested mode as the game would. Without it the mode would remain the editor's,
    // and a second frame with Ctrl down would ask for the switch again.
    settings.on_switch = [this](int32_t mode) { modes.mode = mode; };
    modes.mode = kCameraModeEditor;
    use(tools);
    frame();
    EXPECT_TRUE(settings.switches.empty());

    hold_key(kKeyLeftCtrl, true);
    frame();
    // A repeated frame with Ctrl still down finds the fly mode already set and requests nothing
    // more.
    frame();
    EXPECT_EQ(settings.switches, Calls{"mode 8"});
    hold_key(kKeyLeftCtrl, false);
    frame();
    EXPECT_EQ(settings.switches, (Calls{"mode 8", "mode 7"}));

    modes.stack_playing = true;
    hold_key(kKeyLeftCtrl, true);
    frame();
    // The editor mode is active and Ctrl is down, which would normally switch; the playing stack
    // prevents it, so the count stays at two.
    EXPECT_EQ(settings.switches.size(), 2u);

    // Other modes are left alone.
    modes.stack_playing = false;
    modes.mode = kCameraModeGame;
    frame();
    EXPECT_EQ(settings.switches.size(), 2u);
}

TEST_F(FrameListeners, PointAndClickSteersNothing) {
    // use() has dropped the calls of the switch, such as "reset_input", so the empty list at the
    // end speaks for the keyboard, mouse and pad frames alone.
    use(point_n_click);
    press(kKeyW);
    frame();
    pad_frame();
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace frame_listeners_test
