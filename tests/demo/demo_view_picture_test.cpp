// What the third-person camera shows of the figure, on the OpenGL device
// (headless, the software rasteriser), read back from the back buffer: the
// figure whole near a wall, and the rain drawn behind it where it stands
// behind the figure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/vector_math.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "demo_keys.h"
#include "demo_view_point.h"
#include "demo_voices.h"
#include "demo_window_room.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"
#include "support/scoped_environment.h"

namespace demo_view_picture_test {

// The figure's torso (its texture's blue band) and legs (its dark grey
// band), lit; the room's floor and walls are far lighter.
bool figure_colour(uint32_t pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    const bool torso = b > 120 && b > r + 80 && b > g + 40;
    const bool legs = std::max({r, g, b}) < 140 && b >= r && b - r < 60;
    return torso || legs;
}

// Pixels of no surface: what the view shows beyond the room's walls.
bool outside_black(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) < 16 && ((pixel >> 8) & 0xFF) < 16 && (pixel & 0xFF) < 16;
}

int channel_sum(uint32_t pixel) {
    return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
}

class DemoViewPicture : public DemoWindowRoomTest {
protected:
    void SetUp() override {
        DemoInProcessTest::SetUp();
        // The effects as a first start has them (on, as `make run` shows them).
        start_in_window("", "res_width = 320\nres_height = 240\n", 20);
    }

    static Picture screen() { return back_buffer("demo_view"); }

    // Where a world point lands on a picture of the current view; false
    // behind the camera.
    static bool on_picture(const Picture& picture, const Vector3& point, float& px, float& py) {
        return view_point_on_picture(point, picture.width(), picture.height(), px, py);
    }

    // One frame of the moment the game is at, drawn and read back before it is presented.
    static Picture draw_now() {
        RenderCore* core = RenderCore::instance();
        RenderDevice* device = RenderDevice::instance();
        if (!core || !device) return {};
        core->set_post_processing(device->post_processing());
        EXPECT_TRUE(core->render_frame());
        Picture picture = screen();
        device->end_frame();
        return picture;
    }

    static Vector3 figure_feet() {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose("walker01", pose, nullptr, 0));
        return pose.position;
    }
};

// S turns the figure round and backs it towards the camera into the wall
// behind and on into the corner: the camera, pulled in by the wall, keeps
// the figure's place on the floor and its head inside the frame, frame after
// frame, and its legs clear of the bottom edge in all but the corner's
// tightest frames.
TEST_F(DemoViewPicture, NearAWallTheFigureStaysWholeInTheFrame) {
    int frames_near = 0;
    // Frames whose bottom edge cuts a leg: in the corner, a wall beside the
    // camera can leave its near plane no room for the whole tilt, and the
    // foot stepping towards it is cut there.
    int frames_cut = 0;
    const auto check = [&](int step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        const Vector3 feet = figure_feet();
        float feet_x = 0, feet_y = 0, head_x = 0, head_y = 0;
        ASSERT_TRUE(on_picture(picture, feet, feet_x, feet_y));
        ASSERT_TRUE(on_picture(picture, vec3_add(feet, Vector3{0, 1.8f, 0}), head_x, head_y));
        const RenderView view = current_render_view();
        const float dx = view.pose.position.x - feet.x;
        const float dz = view.pose.position.z - feet.z;
        if (std::sqrt(dx * dx + dz * dz) < 3.0f) ++frames_near;
        EXPECT_LT(feet_y, picture.height() - 2.0f) << "feet below the frame";
        EXPECT_GT(head_y, 0.0f) << "head above the frame";
        // No leg runs into the frame's bottom edge around the figure.
        const int half_width = static_cast<int>((feet_y - head_y) * 0.3f);
        int cut = 0;
        for (int x = std::max(static_cast<int>(feet_x) - half_width, 0);
             x <= std::min(static_cast<int>(feet_x) + half_width, picture.width() - 1); ++x)
            cut += figure_colour(picture.at(x, picture.height() - 1)) ? 1 : 0;
        if (cut > 0) ++frames_cut;
    };
    check(0);
    ASSERT_TRUE(platform::inject_key(kKeyS, true));
    for (int i = 0; i < 16; ++i) {
        room_->window_frames(60);
        check(i + 1);
    }
    ASSERT_TRUE(platform::inject_key(kKeyS, false));
    room_->window_frames(30);
    check(17);
    // The wall pulled the camera in for most of the walk.
    EXPECT_GE(frames_near, 8);
    EXPECT_LE(frames_cut, 2);
}

// Rain falls around the figure: drops and ripples show on the floor, and
// none over the figure's legs and body above the drops' height, whatever
// stands behind it; at several moments, and after the rain was stopped and
// let fall again.
TEST_F(DemoViewPicture, RainIsDrawnBehindTheFigureNotOverIt) {
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(true)"));
    room_->window_frames(30);
    for (int moment = 0; moment < 3; ++moment) {
        SCOPED_TRACE(testing::Message() << "moment " << moment);
        const Picture rain = draw_now();
        ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
        const Picture none = draw_now();
        ASSERT_TRUE(DemoRoom::run_lua("world:rain(true)"));
        ASSERT_FALSE(rain.empty());
        ASSERT_EQ(rain.width(), none.width());
        ASSERT_EQ(rain.height(), none.height());

        const Vector3 feet = figure_feet();
        float feet_x = 0, feet_y = 0, knee_x = 0, knee_y = 0, head_x = 0, head_y = 0;
        ASSERT_TRUE(on_picture(none, feet, feet_x, feet_y));
        // No drop stands taller than this; a drop nearer the camera than the
        // figure lands lower in the picture than this height of the figure.
        ASSERT_TRUE(on_picture(none, vec3_add(feet, Vector3{0, 0.6f, 0}), knee_x, knee_y));
        ASSERT_TRUE(on_picture(none, vec3_add(feet, Vector3{0, 1.8f, 0}), head_x, head_y));
        const int half_width = static_cast<int>((feet_y - head_y) * 0.3f);
        int figure = 0;
        int covered = 0;
        for (int y = std::max(static_cast<int>(head_y), 0);
             y < std::min(static_cast<int>(knee_y), none.height()); ++y) {
            for (int x = std::max(static_cast<int>(feet_x) - half_width, 0);
                 x <= std::min(static_cast<int>(feet_x) + half_width, none.width() - 1); ++x) {
                if (!figure_colour(none.at(x, y))) continue;
                ++figure;
                if (std::abs(channel_sum(rain.at(x, y)) - channel_sum(none.at(x, y))) > 24) ++covered;
            }
        }
        EXPECT_GT(figure, 200);
        EXPECT_EQ(covered, 0) << "of " << figure << " pixels of the figure";
        // The rain draws: the floor's pixels change.
        int changed = 0;
        for (int y = 0; y < none.height(); ++y)
            for (int x = 0; x < none.width(); ++x)
                if (std::abs(channel_sum(rain.at(x, y)) - channel_sum(none.at(x, y))) > 24) ++changed;
        EXPECT_GT(changed, 150);
        room_->window_frames(7);
    }
}

// Squeezed in a corner or at a wall, the camera turned round the figure
// towards the walls: a game saved there loads with the view inside the room
// (no void below the walls' tops, the camera within them), and once the
// figure walks out the view is as level as before it went in.
TEST_F(DemoViewPicture, ASaveMadeInACornerLoadsWithTheViewInsideTheRoom) {
    constexpr float kPi = 3.14159265f;
    const auto yaw = [] {
        const Matrix3x3& rotation = game_core().camera_controllers.gta_camera.rotation_smoother.rotation;
        return std::atan2(rotation.m[2][0], rotation.m[2][2]);
    };
    // Turns the camera with the mouse until it has turned by the angle.
    const auto turn_by = [&](float angle) {
        const float start = yaw();
        for (int step = 0; step < 600; ++step) {
            if (std::fabs(std::remainder(yaw() - start, 2 * kPi)) >= std::fabs(angle) - 0.05f) break;
            ASSERT_TRUE(platform::inject_mouse_move(angle < 0 ? -6 : 6, 0));
            room_->window_frames(1);
        }
        room_->window_frames(60);
    };
    const auto hold = [&](std::initializer_list<int> keys, int frames) {
        for (int scan_code : keys) ASSERT_TRUE(platform::inject_key(scan_code, true));
        room_->window_frames(frames);
        for (int scan_code : keys) ASSERT_TRUE(platform::inject_key(scan_code, false));
        room_->window_frames(60);
    };
    const auto pitch = [] {
        const SceneCamera* camera = game_core().get_current_camera();
        return camera ? std::asin(std::clamp(camera->pose.z_axis.y, -1.0f, 1.0f)) : 10.0f;
    };
    const auto inside = [&](const char* when) {
        SCOPED_TRACE(when);
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.box(outside_black, picture.height() / 2, picture.height()).count, 0);
        const SceneCamera* camera = game_core().get_current_camera();
        ASSERT_NE(camera, nullptr);
        const Vector3& eye = camera->pose.position;
        EXPECT_GT(eye.x, -10.0f);
        EXPECT_LT(eye.x, 15.0f);
        EXPECT_GT(eye.z, -6.0f);
        EXPECT_LT(eye.z, 6.0f);
        EXPECT_LT(eye.y, 3.0f);
    };
    const float level = pitch();

    // The figure starts facing +x with the camera behind it; each place is
    // reached facing the way given (a turn from the start) with W and the
    // side key, then the camera is turned round to face the walls.
    struct Place {
        const char* name;
        float turn;
        std::initializer_list<int> keys;
    };
    const Place places[] = {
        {"corner +x -z", 0, {kKeyW, kKeyA}},
        {"corner +x +z", 0, {kKeyW, kKeyD}},
        {"corner -x +z", kPi, {kKeyW, kKeyA}},
        {"wall +z", kPi / 2, {kKeyW}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        if (place.turn != 0) turn_by(place.turn);
        hold(place.keys, 1400);
        turn_by(kPi);
        if (HasFailure()) return;

        ASSERT_TRUE(room_->window_key(kKeyEscape));
        ASSERT_TRUE(
            room_->window_frames_until_logged("log():Pause menu loaded from [demo.pause]: true", 300));
        ASSERT_TRUE(room_->window_key(kKeyS, "s"));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Save name asked: true", 300));
        ASSERT_TRUE(room_->window_key(kKeyEnter));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Game saved as [", 300));
        ASSERT_TRUE(room_->window_key(kKeyL, "l"));
        ASSERT_TRUE(room_->window_frames_until_logged("log():Saves listed: ", 300));
        ASSERT_TRUE(room_->window_key(kKeyEnter));
        ASSERT_TRUE(room_->window_frames_until_logged("] loaded into scene [demo_room]", 600));

        for (int frame : {2, 30, 100}) {
            room_->window_frames(frame);
            inside("loaded");
        }
        // Facing away from the walls, the same keys walk the figure out into the room.
        hold(place.keys, 600);
        inside("walked out");
        EXPECT_NEAR(pitch(), level, 0.05f);
        // Back to facing the way it started for the next place.
        turn_by(kPi);
        if (place.turn != 0) turn_by(-place.turn);
    }
}

}  // namespace demo_view_picture_test
