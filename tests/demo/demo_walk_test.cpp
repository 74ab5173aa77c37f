// The player walks the demo's figure with the keyboard once the tour is over:
// keys held as a person holds them, sent to the game's window.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/vector_math.h"
#include "core/model/model.h"
#include "core/render/frame/render_overlay.h"
#include "core/scene/scene.h"
#include "core/stillframe/overlay_owner.h"
#include "demo_handed_over.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "game/game_services.h"
#include "platform/window/event_injection.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"
#include "support/scoped_environment.h"

namespace demo_walk_test {

// Far more frames than any step takes; only a step that never comes reaches it.
constexpr int kPatience = 3000;
// Three seconds of game time.
constexpr int kHeldFrames = static_cast<int>(3000 / DemoRoom::kFrameMs);
// One loop of the figure's walk: a left and a right step.
constexpr float kStride = 1.2f;
// One second of game time.
constexpr int kSecondFrames = static_cast<int>(1000 / DemoRoom::kFrameMs);

class DemoWalk : public DemoHandedOverTest {
protected:
    static int footsteps() {
        return DemoRoom::log_count("Object [walker01] footstep [fs_default(male)l_##]") +
               DemoRoom::log_count("Object [walker01] footstep [fs_default(male)r_##]");
    }

    // What a key held down for some frames did: the way the figure went
    // (on the floor) and its footsteps, the key still down.
    struct Walk {
        Vector3 way;
        int steps;
        float length() const { return std::hypot(way.x, way.z); }
    };
    Walk hold(int scan_code, int count) {
        const Vector3 start = walker_position();
        const int steps = footsteps();
        EXPECT_TRUE(platform::inject_key(scan_code, true));
        frames(count);
        const Vector3 end = walker_position();
        return {Vector3{end.x - start.x, 0.0f, end.z - start.z}, footsteps() - steps};
    }

    // After the key is let go the figure stops within a stride and then
    // stands still.
    void let_go(int scan_code) {
        const Vector3 held = walker_position();
        ASSERT_TRUE(platform::inject_key(scan_code, false));
        frames(100);
        const Vector3 stopped = walker_position();
        EXPECT_LT(std::hypot(stopped.x - held.x, stopped.z - held.z), kStride);
        frames(50);
        const Vector3 still = walker_position();
        EXPECT_LT(std::hypot(still.x - stopped.x, still.z - stopped.z), 0.01f);
    }

    // A key pressed and let go, a frame each.
    void key(int scan_code, const char* text = nullptr) { ASSERT_TRUE(room_->window_key(scan_code, text)); }

    static float cosine(const Vector3& a, const Vector3& b) {
        return (a.x * b.x + a.z * b.z) / (std::hypot(a.x, a.z) * std::hypot(b.x, b.z));
    }

    // As `make run` with a display: the player stays in the room.
    ScopedEnvironment stay_{"DEMO_STAY", "1"};
};

// Each movement key held for three seconds walks the figure, stride after
// stride with a footstep for each foot, the way the third-person camera
// gives it: W away from the camera, S towards it (turning round first), A
// and D to the sides.
TEST_F(DemoWalk, EachMovementKeyHeldWalksTheFigureItsWayUntilItIsLetGo) {
    frames(50);
    const Vector3 rested = walker_position();
    frames(50);
    const Vector3 still = walker_position();
    EXPECT_LT(std::hypot(still.x - rested.x, still.z - rested.z), 0.01f);

    const struct {
        const char* name;
        int scan_code;
    } keys[] = {{"W", kKeyW}, {"S", kKeyS}, {"A", kKeyA}, {"D", kKeyD}};
    Vector3 ways[4] = {};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(keys[i].name);
        const Walk walk = hold(keys[i].scan_code, kHeldFrames);
        EXPECT_GE(walk.length(), 1.5f);
        EXPECT_GE(walk.steps, 2);
        ways[i] = walk.way;
        let_go(keys[i].scan_code);
    }
    EXPECT_LT(cosine(ways[0], ways[1]), -0.95f);
    EXPECT_LT(cosine(ways[2], ways[3]), -0.95f);
    EXPECT_LT(std::fabs(cosine(ways[0], ways[2])), 0.1f);
}

// Shift with W runs: once the walk or the run is under way (a change between
// them blends over a second), a run goes farther than a walk in the same time.
TEST_F(DemoWalk, ShiftWithWRuns) {
    const auto pace = [this]() {
        EXPECT_TRUE(platform::inject_key(kKeyW, true));
        frames(150);
        const Vector3 from = walker_position();
        frames(100);
        const Vector3 to = walker_position();
        let_go(kKeyW);
        return std::hypot(to.x - from.x, to.z - from.z);
    };
    const float walk = pace();
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, true));
    const float run = pace();
    ASSERT_TRUE(platform::inject_key(kKeyLeftShift, false));
    frames(1);
    EXPECT_GT(walk, 0.5f);
    EXPECT_GT(run, 1.5f * walk);
}

// Taps of every movement key, the console opened and closed, the pause menu
// opened and closed: W and S held afterwards still walk.
TEST_F(DemoWalk, TheKeysKeepWalkingAfterTapsTheConsoleAndTheMenu) {
    for (int round = 0; round < 3; ++round) {
        for (int scan_code : {kKeyW, kKeyS, kKeyA, kKeyD}) {
            ASSERT_TRUE(platform::inject_key(scan_code, true));
            frames(5 + 10 * round);
            ASSERT_TRUE(platform::inject_key(scan_code, false));
            frames(3);
        }
    }
    frames(150);

    Console& console = static_cast<OverlayOwner*>(RenderOverlay::instance())->console;
    key(kKeyGrave, "`");
    ASSERT_TRUE(console.visible());
    key(kKeyGrave, "`");
    ASSERT_FALSE(console.visible());

    key(kKeyEscape);
    ASSERT_TRUE(
        room_->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", kPatience));
    key(kKeyR, "r");
    ASSERT_TRUE(room_->window_frames_until_logged("log():Pause menu closed", kPatience));
    frames(10);

    for (int scan_code : {kKeyW, kKeyS}) {
        SCOPED_TRACE(scan_code);
        const Walk walk = hold(scan_code, kHeldFrames);
        EXPECT_GE(walk.length(), 1.5f);
        EXPECT_GE(walk.steps, 2);
        let_go(scan_code);
    }
}

// Each movement key held for 25 seconds walks the figure (1.2 units a
// second) to an edge of the room's drawn floor (x from -10 to 15, z from -6
// to 6), even the room's whole length, where the room's collision stops it:
// every second it stands on the floor inside the edges, seen by the camera,
// so the keys keep walking it; W then still walks. The figure goes along the
// side walls, clear of the strolling NPC's way down the middle.
TEST_F(DemoWalk, HeldAgainstEachEdgeOfTheRoomTheFigureStaysOnTheFloorAndInSight) {
    Scene* scene = game_services().current_scene();
    ASSERT_NE(scene, nullptr);
    const Model* walker = scene->find_model("walker01");
    ASSERT_NE(walker, nullptr);
    const auto on_floor_in_sight = [walker]() {
        const Vector3 at = walker_position();
        EXPECT_NEAR(at.y, 0.0f, 0.1f);
        EXPECT_GE(at.x, -10.0f);
        EXPECT_LE(at.x, 15.0f);
        EXPECT_GE(at.z, -6.0f);
        EXPECT_LE(at.z, 6.0f);
        EXPECT_TRUE(walker->flags & Model::kPvsVisible);
        EXPECT_TRUE(walker->flags & Model::kInView);
    };

    // A walks along -z, W along +x, D along +z and S along -x; each reaches
    // its edge, less the figure's half width.
    const struct {
        const char* name;
        int scan_code;
        float Vector3::*axis;
        float edge;
    } edges[] = {{"A", kKeyA, &Vector3::z, -6.0f},
                 {"D", kKeyD, &Vector3::z, 6.0f},
                 {"W", kKeyW, &Vector3::x, 15.0f},
                 {"S", kKeyS, &Vector3::x, -10.0f}};
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.name);
        ASSERT_TRUE(platform::inject_key(edge.scan_code, true));
        for (int second = 0; second < 25 && !HasFailure(); ++second) {
            SCOPED_TRACE(second);
            frames(kSecondFrames);
            on_floor_in_sight();
        }
        EXPECT_NEAR(walker_position().*edge.axis, edge.edge, 0.5f);
        let_go(edge.scan_code);
        on_floor_in_sight();
        ASSERT_FALSE(HasFailure());
    }

    const Walk walk = hold(kKeyW, kHeldFrames);
    EXPECT_GE(walk.length(), 1.5f);
    EXPECT_GE(walk.steps, 2);
    let_go(kKeyW);
    on_floor_in_sight();
}

// The player backs the figure into each wall of the room and into each of
// its corners, the third-person camera turned a quarter at a time: S walks
// the figure towards the camera, so the camera is pressed between it and the
// wall, and along the left wall it passes the banner. In every frame the
// camera stands inside the room's walls, far enough from each that its near
// plane does not reach through (turned in a corner its ray runs along a
// wall), never between the banner and its wall, and outside the figure's
// head and torso; within half a unit of the figure it does not draw it.
TEST_F(DemoWalk, BackedIntoEachWallAndCornerTheCameraStaysInTheRoom) {
    Scene* scene = game_services().current_scene();
    ASSERT_NE(scene, nullptr);
    const Model* walker = scene->find_model("walker01");
    ASSERT_NE(walker, nullptr);
    int frames_checked = 0;
    int banner_frames = 0;
    const auto check = [&]() {
        SceneCamera* camera = game_core().get_current_camera();
        ASSERT_NE(camera, nullptr);
        const Vector3 eye = camera->pose.position;
        // Square to a wall the camera keeps 0.1 from it; along one, more.
        constexpr float kClear = 0.09f;
        EXPECT_GT(eye.x, -10.0f + kClear);
        EXPECT_LT(eye.x, 15.0f - kClear);
        EXPECT_GT(eye.z, -6.0f + kClear);
        EXPECT_LT(eye.z, 6.0f - kClear);
        EXPECT_GT(eye.y, 0.0f);
        // The banner hangs 0.05 off the left wall, x -0.7..0.7, y 0.9..2.3.
        if (eye.x > -0.8f && eye.x < 0.8f && eye.z < -5.0f) {
            ++banner_frames;
            EXPECT_GT(eye.z, -5.95f);
        }
        // The camera in the figure's own frame (it faces its x axis): outside
        // its torso (0.24 deep, 0.4 wide, 0.9..1.5 high) and its head.
        const Matrix4x3& body = walker->world_matrix;
        const Vector3 d = vec3_sub(eye, body.position);
        const Vector3 local = {vec3_dot(d, body.x_axis), vec3_dot(d, body.y_axis), vec3_dot(d, body.z_axis)};
        const bool in_torso =
            std::fabs(local.x) < 0.12f && local.y > 0.9f && local.y < 1.5f && std::fabs(local.z) < 0.2f;
        const bool in_head =
            std::fabs(local.x) < 0.1f && local.y >= 1.5f && local.y < 1.75f && std::fabs(local.z) < 0.1f;
        EXPECT_FALSE(in_torso || in_head) << local.x << " " << local.y << " " << local.z;
        if (std::hypot(local.x, local.z) < 0.5f) {
            EXPECT_EQ(walker->opacity, 0.0f) << local.x << " " << local.z;
        }
        ++frames_checked;
    };
    const auto hold_keys = [&](std::initializer_list<int> keys, int seconds) {
        for (int scan_code : keys) ASSERT_TRUE(platform::inject_key(scan_code, true));
        for (int frame = 0; frame < seconds * kSecondFrames && !HasFailure(); ++frame) {
            frames(1);
            check();
        }
        for (int scan_code : keys) ASSERT_TRUE(platform::inject_key(scan_code, false));
        frames(100);
    };
    const auto yaw = [] {
        const Matrix3x3& rotation = game_core().camera_controllers.gta_camera.rotation_smoother.rotation;
        return std::atan2(rotation.m[2][0], rotation.m[2][2]);
    };
    // A quarter turn of the camera, a few pixels of the mouse a frame.
    const auto turn_quarter = [&]() {
        constexpr float kQuarter = 1.5707963f;
        const float start = yaw();
        for (int step = 0; step < 2000; ++step) {
            if (std::fabs(std::remainder(yaw() - start, 4 * kQuarter)) >= kQuarter) break;
            ASSERT_TRUE(platform::inject_mouse_move(2, 0));
            frames(1);
            check();
        }
        frames(100);
    };

    for (int quarter = 0; quarter < 4 && !HasFailure(); ++quarter) {
        SCOPED_TRACE(quarter);
        hold_keys({kKeyS}, 12);
        hold_keys({kKeyS, kKeyA}, 10);
        hold_keys({kKeyS, kKeyD}, 22);
        turn_quarter();
    }
    EXPECT_GT(frames_checked, 0);
    // Along the left wall the camera passed the banner.
    EXPECT_GT(banner_frames, 0);
}

}  // namespace demo_walk_test
