#include "core/input/input_core.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/time_system.h"
#include "support/scoped_instance.h"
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

}  // namespace
