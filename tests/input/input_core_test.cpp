#include "core/input/input_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/time_system.h"
#include "platform/window/window_events.h"
#include "support/scoped_instance.h"
#include "support/stub_model_controller.h"
#include "support/test_objects.h"

namespace {

// USB keyboard usage ids, as the window reports keys.
constexpr int kUsageW = 26;
constexpr int kUsageD = 7;

class FlyingGame : public CameraControllerServices {
public:
    bool scene_loaded() override { return loaded; }
    SceneCamera* current_camera() override { return &camera; }
    CameraControllers* controllers() override { return &shared; }

    bool loaded = true;
    SceneCamera camera;
    CameraControllers shared;
};

class ModeOfGame : public CameraServices {
public:
    int32_t camera_mode() override { return mode; }
    int32_t mode = kCameraModeObserver;
};

InputSystem::raw_mouse_t motion(int32_t dx, int32_t dy, int16_t wheel = 0) {
    InputSystem::raw_mouse_t input;
    input.relative_x = dx;
    input.relative_y = dy;
    input.wheel_delta = wheel;
    return input;
}

class InputCoreTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        InputSystem::keyboard_t::release_all();
        game.loaded = false;
        update();  // drops motion left by earlier tests
        game.loaded = true;
        fly_state() = FlyModuleState();
        fly_state().clock = [this] { return now_ms; };
    }
    void TearDown() override {
        InputSystem::keyboard_t::release_all();
        fly_state() = FlyModuleState();
        ObjectRepositoryFixture::TearDown();
    }

    CurrentTime at(double seconds) {
        CurrentTime time;
        time.game.time = seconds;
        time.real.time = seconds;
        return time;
    }
    void update() { InputSystem::input_core().update(at(seconds_now)); }

    // The fly camera's pose after one more frame of 10 ms.
    Matrix4x3 fly_frame() {
        now_ms += 10;
        seconds_now += 0.01;
        update();
        Matrix4x3 pose = {};
        game.shared.fly_camera.update(at(seconds_now), pose);
        return pose;
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    FlyingGame game;
    ScopedInstance<CameraControllerServices> game_installed{&game};
    ModeOfGame modes;
    ScopedInstance<CameraServices> modes_installed{&modes};
    int64_t now_ms = 1000;
    double seconds_now = 10;
};

TEST_F(InputCoreTest, FrameMotionWheelAndHeldKeysReachTheFlyCamera) {
    game.camera.kind = CAMERA_KIND_FLY;
    InputSystem::mouse_t::on_raw_input(motion(30, -20));
    InputSystem::mouse_t::on_raw_input(motion(5, 0, 120));
    InputSystem::keyboard_t::on_key(kUsageW, true);
    update();

    EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, 35);
    EXPECT_FLOAT_EQ(game.shared.fly_camera.pitch_input, 20);
    // One notch ahead is 11 wheel steps ahead (10 units kept), W one more.
    EXPECT_EQ(fly_state().fly_forward_steps, -12);

    // The next frame has no motion of its own; W, still held, counts again.
    update();
    EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, 35);
    EXPECT_EQ(fly_state().fly_forward_steps, -13);

    InputSystem::keyboard_t::on_key(kUsageW, false);
    InputSystem::keyboard_t::on_key(kUsageD, true);
    update();
    EXPECT_EQ(fly_state().fly_forward_steps, -13);
    EXPECT_EQ(fly_state().fly_side_steps, 1);
}

TEST_F(InputCoreTest, OnlyACurrentCameraThatFliesIsSteeredAndOtherFramesDropTheirMotion) {
    struct Case {
        bool loaded;
        int32_t kind;
        int32_t mode;
        bool steered;
    };
    const Case cases[] = {
        {true, CAMERA_KIND_FLY, kCameraModeGame, true},
        {true, CAMERA_KIND_FOLLOW_MODE, kCameraModeObserver, true},
        {true, CAMERA_KIND_FOLLOW_MODE, kCameraModeEditorFly, true},
        {true, CAMERA_KIND_FOLLOW_MODE, kCameraModeGame, false},
        {true, CAMERA_KIND_EYE, kCameraModeObserver, false},
        {false, CAMERA_KIND_FLY, kCameraModeObserver, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " in mode " << c.mode << " loaded " << c.loaded);
        game.shared.fly_camera = FlyCamera();
        fly_state() = FlyModuleState();
        game.loaded = c.loaded;
        game.camera.kind = c.kind;
        modes.mode = c.mode;
        EXPECT_EQ(InputSystem::active_fly_camera() != nullptr, c.steered);

        InputSystem::mouse_t::on_raw_input(motion(7, 0, -240));
        InputSystem::keyboard_t::on_key(kUsageW, true);
        update();
        InputSystem::keyboard_t::on_key(kUsageW, false);
        EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, c.steered ? 7 : 0);
        EXPECT_EQ(fly_state().fly_forward_steps, c.steered ? 23 - 1 : 0);

        // A motion not taken by the camera is gone by the next frame.
        game.loaded = true;
        game.camera.kind = CAMERA_KIND_FLY;
        game.shared.fly_camera.yaw_input = 0;
        update();
        EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, 0);
    }
}

TEST_F(InputCoreTest, BlockedControlLeavesTheFlyCameraStillAndDropsTheMotion) {
    InputSystem::input_core_t core;
    ScopedInstance<InputSystem::input_core_t> core_installed{&core};
    game.camera.kind = CAMERA_KIND_FLY;
    ASSERT_TRUE(core.set_block_control(true));
    InputSystem::mouse_t::on_raw_input(motion(30, 0, 120));
    InputSystem::keyboard_t::on_key(kUsageW, true);
    update();
    EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, 0);
    EXPECT_EQ(fly_state().fly_forward_steps, 0);

    InputSystem::keyboard_t::on_key(kUsageW, false);
    ASSERT_TRUE(core.set_block_control(false));
    update();
    EXPECT_FLOAT_EQ(game.shared.fly_camera.yaw_input, 0);
}

TEST_F(InputCoreTest, MouseRightTurnsTheViewRightAndMouseDownLooksDown) {
    game.camera.kind = CAMERA_KIND_FLY;
    game.shared.fly_camera.reset(3.0f);
    const Matrix4x3 start = fly_frame();
    // The camera looks along its -z row; the screen's right is its x row.
    const Vector3 ahead = {-start.z_axis.x, -start.z_axis.y, -start.z_axis.z};
    const Vector3 right = start.x_axis;

    InputSystem::mouse_t::on_raw_input(motion(40, 0));
    Matrix4x3 turned = fly_frame();
    for (int i = 0; i < 20; ++i) turned = fly_frame();
    const Vector3 look = {-turned.z_axis.x, -turned.z_axis.y, -turned.z_axis.z};
    EXPECT_GT(look.x * right.x + look.y * right.y + look.z * right.z, 0.3f);
    EXPECT_NEAR(look.y, ahead.y, 1e-4);

    InputSystem::mouse_t::on_raw_input(motion(0, 40));
    Matrix4x3 lowered = fly_frame();
    for (int i = 0; i < 20; ++i) lowered = fly_frame();
    EXPECT_LT(-lowered.z_axis.y, -0.3f);
}

TEST_F(InputCoreTest, KeysAreKeptByPcScanCodeAndDroppedWithoutOne) {
    struct Case {
        int usage;
        uint8_t scan_code;
    };
    const Case cases[] = {
        {26, 0x11}, {4, 0x1E},  {22, 0x1F}, {7, 0x20},   {18, 0x18},  {19, 0x19}, {36, 0x08},
        {37, 0x09}, {38, 0x0A}, {39, 0x0B}, {40, 0x1C},  {41, 0x01},  {44, 0x39}, {58, 0x3B},
        {69, 0x58}, {73, 0xD2}, {82, 0xC8}, {225, 0x2A}, {230, 0xB8}, {3, 0},     {50, 0},
        {70, 0},    {227, 0},   {231, 0},   {-1, 0},     {512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        EXPECT_EQ(InputSystem::keyboard_t::scan_code_of_usage(c.usage), c.scan_code);
        InputSystem::keyboard_t::on_key(c.usage, true);
        if (c.scan_code) {
            EXPECT_TRUE(InputSystem::keyboard_t::is_down(c.scan_code));
        }
        InputSystem::keyboard_t::on_key(c.usage, false);
        if (c.scan_code) {
            EXPECT_FALSE(InputSystem::keyboard_t::is_down(c.scan_code));
        }
    }
    for (bool down : InputSystem::keyboard_t::state()) EXPECT_FALSE(down);

    InputSystem::keyboard_t::on_key(kUsageW, true);
    InputSystem::keyboard_t::release_all();
    EXPECT_FALSE(InputSystem::keyboard_t::is_down(kFlyKeyW));
}

// Keeps the calls the input makes, in order, and what the player's actions
// said when they were read.
class RecordingController : public StubModelController {
public:
    void reset_input() override { calls.push_back("reset_input"); }
    void set_input_blocked(bool blocked) override {
        StubModelController::set_input_blocked(blocked);
        calls.push_back(blocked ? "set_input_blocked(true)" : "set_input_blocked(false)");
    }
    void capture_facing() override { calls.push_back("capture_facing"); }
    void read_player_actions(PlayerActions& input) override {
        calls.push_back("read_player_actions");
        forward_seen = input.is_action_pressed("move_forward");
    }

    std::vector<std::string> calls;
    bool forward_seen = false;
};

// A loaded scene with a main character steered by the recording controller.
class WalkingGame : public CameraControllerServices {
public:
    bool scene_loaded() override { return loaded; }
    ObjectHandle main_character() override { return main; }
    ModelController* controller_of(GameObject& model) override {
        return &model == object_from_handle(main) ? &controller : nullptr;
    }
    SceneCamera* current_camera() override { return &camera; }

    bool loaded = true;
    ObjectHandle main;
    RecordingController controller;
    SceneCamera camera;
};

using Calls = std::vector<std::string>;

class PlayerControlTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        game.main = ObjectHandle(new TestObject("hero"));
        game.camera.kind = CAMERA_KIND_GTA;
        InputSystem::keyboard_t::release_all();
        InputSystem::mouse_t::release_buttons();
        InputSystem::virtual_input().reset();
    }
    void TearDown() override {
        InputSystem::keyboard_t::release_all();
        InputSystem::mouse_t::release_buttons();
        InputSystem::virtual_input().reset();
        ObjectRepositoryFixture::TearDown();
    }

    void frame() { core.update(CurrentTime()); }
    static void left_button(bool down) {
        InputSystem::raw_mouse_t input;
        input.button_flags = down ? platform::kRawMouseLeftDown : platform::kRawMouseLeftUp;
        InputSystem::mouse_t::on_raw_input(input);
    }
    bool toggle(const char* action) { return InputSystem::virtual_input().get_action_toggle(action); }
    bool pressed(const char* action) { return InputSystem::virtual_input().is_action_pressed(action); }

    InputSystem::input_core_t core;
    ScopedInstance<InputSystem::input_core_t> core_installed{&core};
    WalkingGame game;
    ScopedInstance<CameraControllerServices> game_installed{&game};
};

TEST_F(PlayerControlTest, BlockingResetsTheMainControllerFirstAndUnblockingDoesNot) {
    EXPECT_TRUE(core.set_block_control(true));
    EXPECT_TRUE(core.is_control_blocked());
    EXPECT_EQ(game.controller.calls, (Calls{"reset_input", "set_input_blocked(true)", "capture_facing"}));
    EXPECT_TRUE(game.controller.is_input_blocked());

    game.controller.calls.clear();
    EXPECT_TRUE(core.set_block_control(false));
    EXPECT_FALSE(core.is_control_blocked());
    EXPECT_EQ(game.controller.calls, (Calls{"set_input_blocked(false)", "capture_facing"}));
    EXPECT_FALSE(game.controller.is_input_blocked());
}

TEST_F(PlayerControlTest, FirstPersonAndPointAndClickListenersIgnoreBlocking) {
    struct Case {
        int32_t listener;
        bool takes_effect;
    };
    const Case cases[] = {
        {InputSystem::fps, false},
        {InputSystem::gta, true},
        {InputSystem::fly, true},
        {InputSystem::locked, true},
        {InputSystem::fps_dialog_cursor, true},
        {InputSystem::tools, true},
        {InputSystem::point_n_click, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listener);
        InputSystem::input_core_t fresh;
        ScopedInstance<InputSystem::input_core_t> installed{&fresh};
        game.controller.calls.clear();
        ASSERT_TRUE(fresh.set_frame_listener(c.listener));
        EXPECT_TRUE(fresh.is_frame_listener(c.listener));

        EXPECT_EQ(fresh.set_block_control(true), c.takes_effect);
        EXPECT_EQ(fresh.is_control_blocked(), c.takes_effect);
        EXPECT_EQ(game.controller.calls.empty(), !c.takes_effect);
        EXPECT_EQ(game.controller.is_input_blocked(), c.takes_effect);
        game.controller.set_input_blocked(false);
    }

    // Control blocked before the first-person listener came stays blocked.
    ASSERT_TRUE(core.set_block_control(true));
    ASSERT_TRUE(core.set_frame_listener(InputSystem::fps));
    game.controller.calls.clear();
    EXPECT_FALSE(core.set_block_control(false));
    EXPECT_TRUE(core.is_control_blocked());
    EXPECT_TRUE(game.controller.calls.empty());
}

TEST_F(PlayerControlTest, UnknownListenerIsRefusedAndLeavesTheActiveOne) {
    // Until the game chooses, the third-person listener is the active one.
    EXPECT_TRUE(core.is_frame_listener(InputSystem::gta));
    for (int32_t value : {-1, 7, 100}) {
        EXPECT_FALSE(core.set_frame_listener(value)) << value;
        EXPECT_FALSE(core.is_frame_listener(value)) << value;
    }
    EXPECT_TRUE(core.is_frame_listener(InputSystem::gta));
    EXPECT_TRUE(log.contains("Unknown frame listener [7]"));
}

TEST_F(PlayerControlTest, BlockingWithoutAMainCharacterOnlyKeepsTheFlag) {
    game.main = ObjectHandle();
    EXPECT_TRUE(core.set_block_control(true));
    EXPECT_TRUE(core.is_control_blocked());

    // A main character released since: its handle leads nowhere.
    TestObject* gone = new TestObject("gone");
    game.main = ObjectHandle(gone);
    delete gone;
    EXPECT_TRUE(core.set_block_control(false));
    EXPECT_FALSE(core.is_control_blocked());
    EXPECT_TRUE(game.controller.calls.empty());
}

TEST_F(PlayerControlTest, BoundKeysAndTheLeftButtonHoldTheirActionOnly) {
    struct Case {
        int usage;  // a key's USB usage id; 0 for the left mouse button
        const char* action;
    };
    const Case cases[] = {
        {26, "move_forward"}, {82, "move_forward"}, {22, "move_back"},   {81, "move_back"},
        {4, "strafe_left"},   {80, "strafe_left"},  {7, "strafe_right"}, {79, "strafe_right"},
        {225, "run"},         {229, "run"},         {57, "always_run"},  {0, "btn_mouse_left"},
    };
    const char* const actions[] = {"move_forward", "move_back",  "strafe_left",   "strafe_right",
                                   "run",          "always_run", "btn_mouse_left"};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.usage << " " << c.action);
        if (c.usage) {
            InputSystem::keyboard_t::on_key(c.usage, true);
        } else {
            left_button(true);
        }
        for (const char* action : actions)
            EXPECT_EQ(pressed(action), std::string(action) == c.action) << action;
        if (c.usage) {
            InputSystem::keyboard_t::on_key(c.usage, false);
        } else {
            left_button(false);
        }
        EXPECT_FALSE(pressed(c.action));
    }

    InputSystem::keyboard_t::on_key(26, true);
    EXPECT_FALSE(pressed("jump"));
    EXPECT_FALSE(pressed("Move_Forward"));
    EXPECT_FALSE(pressed(""));
    EXPECT_FALSE(pressed(nullptr));
}

TEST_F(PlayerControlTest, ToggleFlipsOncePerPressAtTheFrameUpdate) {
    constexpr int kCapsLock = 57;
    InputSystem::keyboard_t::on_key(kCapsLock, true);
    EXPECT_FALSE(toggle("always_run"));  // not counted before the frame
    frame();
    EXPECT_TRUE(toggle("always_run"));
    frame();  // still held: no new press
    EXPECT_TRUE(toggle("always_run"));
    InputSystem::keyboard_t::on_key(kCapsLock, false);
    frame();
    EXPECT_TRUE(toggle("always_run"));
    InputSystem::keyboard_t::on_key(kCapsLock, true);
    frame();
    EXPECT_FALSE(toggle("always_run"));

    // Each action keeps its own toggle; the mouse button counts like a key.
    left_button(true);
    frame();
    EXPECT_TRUE(toggle("btn_mouse_left"));
    EXPECT_FALSE(toggle("always_run"));
    EXPECT_FALSE(toggle("move_forward"));
    // A button let go with the window's focus is up again.
    InputSystem::mouse_t::release_buttons();
    EXPECT_FALSE(pressed("btn_mouse_left"));
    frame();
    left_button(true);
    frame();
    EXPECT_FALSE(toggle("btn_mouse_left"));

    EXPECT_FALSE(toggle("jump"));
    EXPECT_FALSE(toggle(nullptr));
}

TEST_F(PlayerControlTest, PlayerActionsReachTheMainControllerInTheWalkingCameraKindsOnly) {
    struct Case {
        int32_t kind;
        bool read;
    };
    const Case cases[] = {
        {CAMERA_KIND_EYE, true},   {CAMERA_KIND_GTA, true},     {CAMERA_KIND_AUTO, true},
        {CAMERA_KIND_FLY, false},  {CAMERA_KIND_FIXED, false},  {CAMERA_KIND_STACK, false},
        {CAMERA_KIND_HOLD, false}, {CAMERA_KIND_SCREEN, false},
    };
    InputSystem::keyboard_t::on_key(26, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        game.camera.kind = c.kind;
        game.controller.calls.clear();
        game.controller.forward_seen = false;
        frame();
        EXPECT_EQ(game.controller.calls, c.read ? Calls{"read_player_actions"} : Calls{});
        EXPECT_EQ(game.controller.forward_seen, c.read);
    }

    game.camera.kind = CAMERA_KIND_GTA;
    game.loaded = false;
    game.controller.calls.clear();
    frame();
    EXPECT_TRUE(game.controller.calls.empty());
}

TEST_F(PlayerControlTest, BlockedControlReadsNoActionsUntilUnblocked) {
    ASSERT_TRUE(core.set_block_control(true));
    game.controller.calls.clear();
    frame();
    frame();
    EXPECT_TRUE(game.controller.calls.empty());

    ASSERT_TRUE(core.set_block_control(false));
    game.controller.calls.clear();
    frame();
    EXPECT_EQ(game.controller.calls, Calls{"read_player_actions"});
}

}  // namespace
