// The demo played on OpenGL (headless, on the software rasteriser): its
// frames read back from the back buffer, where the player looks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "demo_keys.h"
#include "demo_voices.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"
#include "support/scoped_environment.h"

namespace demo_picture_test {

constexpr int kPatience = 3000;

// The figure's torso: its texture's blue band, lit.
bool torso_blue(uint32_t pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    return b > 120 && b > r + 80 && b > g + 40;
}

// The figure's legs: its texture's dark grey band, lit; the room's floor is
// far lighter.
bool leg_grey(uint32_t pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    return std::max({r, g, b}) < 140 && b >= r && b - r < 60;
}

// The demo after its tour, as the player gets it, drawn on OpenGL in a small
// window (the software rasteriser draws every pixel).
class DemoPicture : public DemoInProcessTest {
protected:
    platform::GfxRenderer gfx_renderer() const override { return platform::GfxRenderer::kOpenGl; }

    void SetUp() override {
        DemoInProcessTest::SetUp();
        const std::string content = DemoInProcessTest::pack("");
        ASSERT_FALSE(HasFailure());
        shrink_window(content + "/game.ini");
        room_ = std::make_unique<DemoRoom>(content);
        ASSERT_TRUE(room_->start());
        ASSERT_TRUE(room_->window_frames_until_logged("The tour is over", kPatience));
        room_->window_frames(100);
    }
    void TearDown() override {
        room_.reset();
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    static void shrink_window(const std::string& ini) {
        std::ifstream in(ini, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text = std::regex_replace(text, std::regex("res_width = [0-9]+"), "res_width = 640");
        text = std::regex_replace(text, std::regex("res_height = [0-9]+"), "res_height = 480");
        std::ofstream(ini, std::ios::binary) << text;
    }

    // The frame the last game frame left on the back buffer.
    static Picture screen() {
        platform::GfxDevice* device = platform::gfx_environment().last_device();
        if (!device) return {};
        platform::GfxRef<platform::Surface> back;
        EXPECT_EQ(platform::kOk, device->get_back_buffer(0, 0, platform::kBackBufferMono, back));
        if (!back) return {};
        return Picture::read(*device, *back);
    }

    ScopedEnvironment stay_{"DEMO_STAY", "1"};
    std::unique_ptr<DemoRoom> room_;
};

// What the legs show in one frame: the runs of leg columns under the torso,
// near the lowest rows of the screen the legs reach.
struct Legs {
    bool found = false;
    int runs = 0;
    int gap = 0;  // between the first two runs, in pixels
    int torso_width = 0;
};

Legs legs_of(const Picture& picture) {
    Legs legs;
    // The figure's torso: the widest run of blue (a farther figure is smaller).
    const std::vector<Picture::Run> blues = picture.column_runs(torso_blue, 0, picture.height());
    if (blues.empty()) return legs;
    const Picture::Run torso_columns =
        *std::max_element(blues.begin(), blues.end(),
                          [](const Picture::Run& a, const Picture::Run& b) { return a.width() < b.width(); });
    const auto in_torso = [&](uint32_t pixel) { return torso_blue(pixel); };
    Picture::Box torso;
    for (int32_t y = 0; y < picture.height(); ++y) {
        for (int32_t x = torso_columns.first; x <= torso_columns.last; ++x) {
            if (!in_torso(picture.at(x, y))) continue;
            torso.top = torso.count++ == 0 ? y : torso.top;
            torso.bottom = y;
        }
    }
    const int width = torso_columns.width();
    // The legs below the torso, cut to the columns around it; the band is
    // the lowest rows above the screen's edge the legs reach.
    const int32_t from = std::max(torso_columns.first - 2 * width, 0);
    const int32_t to = std::min(torso_columns.last + 2 * width, picture.width() - 1);
    const auto leg_at = [&](int32_t x, int32_t y) {
        return x >= from && x <= to && leg_grey(picture.at(x, y));
    };
    int32_t lowest = -1;
    for (int32_t y = torso.bottom + 1; y < picture.height(); ++y)
        for (int32_t x = from; x <= to; ++x)
            if (leg_at(x, y)) lowest = y;
    if (lowest < 0) return legs;
    const int32_t band = std::max<int32_t>((lowest - torso.bottom) / 5, 2);
    std::vector<Picture::Run> runs;
    bool open = false;
    for (int32_t x = from; x <= to; ++x) {
        bool any = false;
        for (int32_t y = lowest - band; y <= lowest && !any; ++y) any = leg_at(x, y);
        if (any && !open) runs.push_back({x, x});
        if (any) runs.back().last = x;
        open = any;
    }
    // A stray pixel of the floor's lines is no leg.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Picture::Run& r) { return r.width() < 3; }),
               runs.end());
    legs.found = true;
    legs.runs = static_cast<int>(runs.size());
    legs.gap = runs.size() >= 2 ? runs[1].first - runs[0].last - 1 : 0;
    legs.torso_width = width;
    return legs;
}

// D walks the figure to the side, so the third-person camera sees it from
// the side: over a stride its legs stand apart in some frames (two columns
// with a gap between) and together in others (one column).
TEST_F(DemoPicture, FigureWalkingSeenFromTheSideHasItsLegsApartAndTogether) {
    ASSERT_TRUE(platform::inject_key(kKeyD, true));
    room_->window_frames(100);
    const char* dump = std::getenv("GAME_PICTURE_DUMP");
    int apart = 0;
    int together = 0;
    for (int i = 0; i < 40; ++i) {
        room_->window_frames(3);
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        if (dump) picture.write_ppm(std::string(dump) + "/demo_walk_" + std::to_string(i) + ".ppm");
        const Legs legs = legs_of(picture);
        ASSERT_TRUE(legs.found) << "frame " << i;
        if (legs.runs == 1) ++together;
        if (legs.runs == 2 && legs.gap >= legs.torso_width / 3) ++apart;
    }
    ASSERT_TRUE(platform::inject_key(kKeyD, false));
    EXPECT_GE(apart, 3) << together << " frames together";
    EXPECT_GE(together, 3) << apart << " frames apart";
}

// The widest run of columns holding the figure's torso colour.
int32_t widest_torso(const Picture& picture) {
    int32_t widest = 0;
    for (const Picture::Run& run : picture.column_runs(torso_blue, 0, picture.height()))
        widest = std::max(widest, run.width());
    return widest;
}

// Pixels of no surface: what the view shows beyond the room's floor.
bool outside_black(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) < 16 && ((pixel >> 8) & 0xFF) < 16 && (pixel & 0xFF) < 16;
}

// S turns the figure round and walks it towards the camera, backing it into
// the wall behind and on into the corner; then the mouse turns the view in
// the corner. The camera, with no room left behind the figure, goes round it
// rather than let it walk through: in every frame the torso shows, the camera
// keeps clear of the figure (which is drawn only beyond its hiding distance),
// and below the walls' tops nothing shows what lies outside the room.
TEST_F(DemoPicture, FigureBackedIntoAWallAndACornerStaysInView) {
    const char* dump = std::getenv("GAME_PICTURE_DUMP");
    int frame = 0;
    const auto check = [&](const char* when) {
        SCOPED_TRACE(std::string(when) + " " + std::to_string(frame));
        const Picture picture = screen();
        ASSERT_FALSE(picture.empty());
        if (dump) picture.write_ppm(std::string(dump) + "/demo_wall_" + std::to_string(frame) + ".ppm");
        ++frame;
        EXPECT_GE(widest_torso(picture), picture.width() / 40);
        EXPECT_EQ(picture.box(outside_black, picture.height() / 2, picture.height()).count, 0);
        Matrix4x3 figure = {};
        ASSERT_TRUE(get_pose("walker01", figure, nullptr, 0));
        const SceneCamera* camera = game_core().get_current_camera();
        ASSERT_NE(camera, nullptr);
        const Vector3& eye = camera->pose.position;
        const float dx = eye.x - figure.position.x, dz = eye.z - figure.position.z;
        EXPECT_GT(std::sqrt(dx * dx + dz * dz +
                            (eye.y - figure.position.y - 1.5f) * (eye.y - figure.position.y - 1.5f)),
                  1.25f);
    };
    check("before");
    ASSERT_TRUE(platform::inject_key(kKeyS, true));
    for (int i = 0; i < 16; ++i) {
        room_->window_frames(60);
        check("backing");
    }
    ASSERT_TRUE(platform::inject_key(kKeyS, false));
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(platform::inject_mouse_move(40, 0));
        room_->window_frames(20);
        check("turning");
    }
}

}  // namespace demo_picture_test
