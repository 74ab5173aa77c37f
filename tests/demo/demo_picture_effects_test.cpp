// The room's shadows and screen effects where the player looks: the packed
// demo on the OpenGL device (headless, the software rasteriser), one frame of
// the same moment drawn with a setting on and off and read back from the back
// buffer before it is presented.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/scene/scene.h"
#include "core/scene/shadow_manager.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "demo_keys.h"
#include "demo_view_point.h"
#include "demo_voices.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/window/event_injection.h"
#include "support/demo_room.h"
#include "support/scoped_environment.h"

namespace demo_picture_effects_test {

// One read-back frame, 0xAARRGGBB per pixel, rows top down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    int channel_sum(int x, int y) const {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
    }
};

// Draws one frame of the moment the game is at and reads its back buffer.
Picture draw_frame() {
    Picture picture;
    RenderCore* core = RenderCore::instance();
    RenderDevice* device = RenderDevice::instance();
    platform::GfxDevice* gfx = device ? device->device() : nullptr;
    if (!core || !gfx) {
        ADD_FAILURE() << "no render core or device";
        return picture;
    }
    // As the main loop renders a frame.
    core->set_post_processing(device->post_processing());
    EXPECT_TRUE(core->render_frame());
    platform::GfxRef<platform::Surface> back_buffer;
    platform::GfxRef<platform::Surface> copy;
    EXPECT_EQ(platform::kOk, gfx->get_back_buffer(0, 0, platform::kBackBufferMono, back_buffer));
    if (back_buffer) {
        EXPECT_EQ(platform::kOk,
                  gfx->create_offscreen_plain_surface(back_buffer->width(), back_buffer->height(),
                                                      back_buffer->format(), platform::kPoolSystemMem, copy));
    }
    if (copy) {
        EXPECT_EQ(platform::kOk, gfx->get_render_target_data(back_buffer.get(), copy.get()));
    }
    device->end_frame();
    if (!copy) return picture;
    picture.width = static_cast<int>(copy->width());
    picture.height = static_cast<int>(copy->height());
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    const std::vector<uint8_t>& bytes = copy->bytes();
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = bytes.data() + static_cast<size_t>(y) * copy->pitch();
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = row + 4 * x;
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        }
    }
    // With GAME_PICTURE_DUMP set to a folder, each picture is written there too (PPM).
    if (const char* folder = std::getenv("GAME_PICTURE_DUMP")) {
        static int dumped = 0;
        const std::string name = std::string(folder) + "/demo_effects_" + std::to_string(dumped++) + ".ppm";
        std::ofstream out(name, std::ios::binary);
        out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (const uint32_t pixel : picture.pixels) {
            const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                                 static_cast<char>(pixel)};
            out.write(rgb, 3);
        }
    }
    return picture;
}

// The mean of the channel differences of b shifted by (dx, dy) against a,
// over the pixels both cover.
double mean_difference(const Picture& a, const Picture& b, int dx, int dy) {
    int64_t total = 0;
    int64_t count = 0;
    for (int y = 16; y < a.height - 16; ++y) {
        for (int x = 16; x < a.width - 16; ++x) {
            total += std::abs(a.channel_sum(x, y) - b.channel_sum(x + dx, y + dy));
            ++count;
        }
    }
    return count > 0 ? static_cast<double>(total) / static_cast<double>(count) : 0.0;
}

// The sum of the channel steps to the right and down neighbours over a box
// of the picture, clipped to it: how much detail the box shows.
int64_t detail(const Picture& picture, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, picture.width - 1);
    bottom = std::min(bottom, picture.height - 1);
    int64_t total = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const int here = picture.channel_sum(x, y);
            total += std::abs(picture.channel_sum(x + 1, y) - here) +
                     std::abs(picture.channel_sum(x, y + 1) - here);
        }
    }
    return total;
}

// The channel sums of the picture's pixels on the line from (ax, ay) to
// (bx, by), one a pixel step.
std::vector<int> line_sums(const Picture& picture, float ax, float ay, float bx, float by) {
    std::vector<int> sums;
    const int steps = static_cast<int>(std::max(std::abs(bx - ax), std::abs(by - ay)));
    for (int i = 0; i <= steps; ++i) {
        const float t = steps > 0 ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
        const int x = static_cast<int>(ax + t * (bx - ax) + 0.5f);
        const int y = static_cast<int>(ay + t * (by - ay) + 0.5f);
        if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
            sums.push_back(picture.channel_sum(x, y));
    }
    return sums;
}

// How a surface's shading runs along lines across it. Shadow acne (a surface
// shadowing itself) breaks smooth shading into stripes and dots: the steps
// between neighbours turn from up to down again and again, and single pixels
// sit a shadow's step below both neighbours.
struct Shading {
    int samples = 0;
    int turns = 0;  // sign changes of the steps above kStep, one after the other
    int dips = 0;   // pixels darker than both neighbours by a third of the darker one

    int64_t total = 0;

    static constexpr int kStep = 12;

    double mean() const { return samples > 0 ? static_cast<double>(total) / samples : 0.0; }

    void add_line(const std::vector<int>& sums) {
        samples += static_cast<int>(sums.size());
        for (const int sum : sums) total += sum;
        int last_sign = 0;
        for (size_t i = 1; i < sums.size(); ++i) {
            const int step = sums[i] - sums[i - 1];
            if (std::abs(step) <= kStep) continue;
            const int sign = step > 0 ? 1 : -1;
            if (last_sign != 0 && sign != last_sign) ++turns;
            last_sign = sign;
        }
        for (size_t i = 1; i + 1 < sums.size(); ++i) {
            const int darker = std::min(sums[i - 1], sums[i + 1]);
            if (3 * (darker - sums[i]) > darker) ++dips;
        }
    }
};

// A flat face of an object: a corner and its two sides in the object's
// space, which the object's pose places in the world.
struct Face {
    const char* object;
    Vector3 corner;
    Vector3 u;
    Vector3 v;
};

Vector3 placed(const Matrix4x3& pose, const Vector3& p) {
    return vec3_add(pose.position,
                    vec3_add(vec3_scaled(pose.x_axis, p.x),
                             vec3_add(vec3_scaled(pose.y_axis, p.y), vec3_scaled(pose.z_axis, p.z))));
}

// What bloom adds to a picture: the mean gain of the channel sums over the
// pixels next to bright ones of the plain picture (a channel above the bright
// pass's threshold, at most kNear away in a square) and over those far from
// any (kFar or more), and how many pixels it darkens.
struct Glow {
    double near_mean = 0.0;
    double far_mean = 0.0;
    int64_t near_count = 0;
    int64_t far_count = 0;
    int darker = 0;
};

Glow glow_of(const Picture& plain, const Picture& bloom) {
    constexpr uint32_t kBright = 185;
    constexpr int kNear = 4;
    constexpr int kFar = 24;
    const int w = plain.width;
    const int h = plain.height;
    // Each pixel's distance (in a square) to the nearest bright pixel, up to kFar.
    std::vector<int> reach(static_cast<size_t>(w) * h, kFar);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = plain.pixels[static_cast<size_t>(y) * w + x];
            if (std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}) < kBright) continue;
            for (int v = std::max(0, y - kFar); v < std::min(h, y + kFar); ++v)
                for (int u = std::max(0, x - kFar); u < std::min(w, x + kFar); ++u) {
                    int& r = reach[static_cast<size_t>(v) * w + u];
                    r = std::min(r, std::max(std::abs(u - x), std::abs(v - y)));
                }
        }
    }
    Glow glow;
    int64_t near_gain = 0;
    int64_t far_gain = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int gain = bloom.channel_sum(x, y) - plain.channel_sum(x, y);
            if (gain < -6) ++glow.darker;
            const int r = reach[static_cast<size_t>(y) * w + x];
            if (r > 0 && r <= kNear) {
                near_gain += gain;
                ++glow.near_count;
            } else if (r >= kFar) {
                far_gain += gain;
                ++glow.far_count;
            }
        }
    }
    if (glow.near_count > 0)
        glow.near_mean = static_cast<double>(near_gain) / static_cast<double>(glow.near_count);
    if (glow.far_count > 0)
        glow.far_mean = static_cast<double>(far_gain) / static_cast<double>(glow.far_count);
    return glow;
}

class DemoPictureEffects : public DemoInProcessTest {
protected:
    // The engine's graphics system is made with the globals: on OpenGL.
    platform::GfxRenderer gfx_renderer() const override { return platform::GfxRenderer::kOpenGl; }
    void TearDown() override {
        room_.reset();
        platform::end_injection();
        DemoInProcessTest::TearDown();
    }

    // After the tour the demo either stays in its room (the script's tail
    // ends it there) or, as `make run` with a display, hands the room to the
    // player, whose E shows the room's 2D screen.
    enum class AfterTour { kStay, kPlay };

    // The demo packed for `after`, with `script_tail` added to its script,
    // drawn by OpenGL with the video settings of `setup` (lines of the
    // "setup.ini" [video] section), left after its tour (or with the tour
    // skipped, the camera where the tour's start left it).
    void start(const std::string& setup, bool skip_tour, AfterTour after = AfterTour::kStay,
               const std::string& script_tail = std::string()) {
        if (after == AfterTour::kPlay) stay_.emplace("DEMO_STAY", "1");
        const std::string content =
            pack(std::string(after == AfterTour::kStay ? kStayInTheRoom : "") + "\n" + script_tail);
        ASSERT_FALSE(HasFailure());
        std::filesystem::create_directories(os_path("data/Bellcrane/Demo"));
        // A small window: the software rasteriser draws every frame.
        write_file("data/Bellcrane/Demo/setup.ini",
                   "[video]\nwindowMode = yes\nres_width = 320\nres_height = 240\n" + setup);
        room_ = std::make_unique<DemoRoom>(content);
        ASSERT_TRUE(room_->start());
        // Escape skips the tour, whose frames the software rasteriser would draw one by one.
        for (int tries = 0; skip_tour && tries < 100 && DemoRoom::log_count("log():Tour skipped") == 0;
             ++tries) {
            ASSERT_TRUE(room_->window_key(kKeyEscape));
            for (int i = 0; i < 5; ++i) room_->frame();
        }
        ASSERT_TRUE(room_->frames_until_logged(
            after == AfterTour::kStay ? "The demo stays in its room" : "E shows the room's screen", 3000));
        for (int i = 0; i < 20; ++i) room_->frame();
    }

    static VideoSettings& video() { return RenderDevice::instance()->current_mode(); }

    // Both effects off, with the post-processing flag the main loop keeps.
    static void effects_off() {
        video().pp_bloom = VideoSettings::kNo;
        video().pp_depth = VideoSettings::kNo;
        RenderDevice::instance()->update_postprocess_flag();
    }

    // The same moment as `with_effects`, drawn again with bloom and depth of
    // field off; a failure when the two pictures do not match in size.
    static Picture draw_without_effects(const Picture& with_effects) {
        effects_off();
        Picture plain = draw_frame();
        if (plain.width <= 0 || plain.pixels.size() != with_effects.pixels.size())
            ADD_FAILURE() << "the picture without effects is not the size of the one with them";
        return plain;
    }

    // The same moment as `shadowed`, drawn again with shadows off; a failure
    // when the two pictures do not match in size.
    static Picture draw_without_shadows(const Picture& shadowed) {
        video().shadows = VideoSettings::kNo;
        Picture plain = draw_frame();
        if (plain.width <= 0 || plain.pixels.size() != shadowed.pixels.size())
            ADD_FAILURE() << "the picture without shadows is not the size of the one with them";
        return plain;
    }

    // This moment drawn with its effects, then without them.
    struct BothWays {
        Picture effects;
        Picture plain;
    };
    static BothWays draw_both_ways() {
        BothWays both{draw_frame(), Picture()};
        both.plain = draw_without_effects(both.effects);
        return both;
    }

    // Where a world point lands on a picture of the current view; false
    // behind the camera.
    static bool on_picture(const Picture& picture, const Vector3& point, float& px, float& py) {
        return view_point_on_picture(point, picture.width, picture.height, px, py);
    }

    // Where the figure the camera focuses on stands in a picture: its feet and
    // the top of its head, on the picture's pixels.
    static bool figure_on_picture(const Picture& picture, int& x, int& feet_y, int& head_y) {
        Matrix4x3 pose = {};
        if (!get_pose("walker01", pose, nullptr, 0)) return false;
        float fx = 0.0f;
        float feet = 0.0f;
        float head = 0.0f;
        if (!on_picture(picture, pose.position, fx, feet) ||
            !on_picture(picture, vec3_add(pose.position, Vector3{0.0f, 1.8f, 0.0f}), fx, head))
            return false;
        x = static_cast<int>(fx);
        feet_y = static_cast<int>(feet);
        head_y = static_cast<int>(head);
        return feet_y > head_y && x > 0 && x < picture.width;
    }

    // The shading along rows across the inside of a face, clear of its edges,
    // a row a pixel or so apart; empty when the object is not found.
    static Shading face_shading(const Picture& picture, const Face& face) {
        Shading shading;
        Matrix4x3 pose = {};
        if (!get_pose(face.object, pose, nullptr, 0)) return shading;
        const auto at = [&](float s, float t, float& x, float& y) {
            const Vector3 local =
                vec3_add(face.corner, vec3_add(vec3_scaled(face.u, s), vec3_scaled(face.v, t)));
            return on_picture(picture, placed(pose, local), x, y);
        };
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        if (!at(0.5f, 0.2f, x0, y0) || !at(0.5f, 0.8f, x1, y1)) return shading;
        const int rows = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
        for (int row = 0; row <= rows; ++row) {
            const float t = 0.2f + 0.6f * static_cast<float>(row) / static_cast<float>(std::max(rows, 1));
            float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
            if (at(0.15f, t, ax, ay) && at(0.85f, t, bx, by))
                shading.add_line(line_sums(picture, ax, ay, bx, by));
        }
        return shading;
    }

    std::optional<ScopedEnvironment> stay_;
    std::unique_ptr<DemoRoom> room_;
};

// The figure and the crates throw their shadows on the floor: with shadows
// on, the floor is darker in places than the same frame without them, and
// nowhere brighter.
TEST_F(DemoPictureEffects, ShadowsDarkenTheFloorWhereTheyFall) {
    start("shadows = yes\n", false);
    ASSERT_FALSE(HasFailure());
    const Picture shadowed = draw_frame();
    const Picture plain = draw_without_shadows(shadowed);
    ASSERT_FALSE(HasFailure());

    int darker = 0;
    int darker_below_middle = 0;
    int brighter = 0;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            const int change = shadowed.channel_sum(x, y) - plain.channel_sum(x, y);
            if (change < -30) {
                ++darker;
                if (y > plain.height / 2) ++darker_below_middle;
            }
            if (change > 30) ++brighter;
        }
    }
    EXPECT_GT(darker, 100);
    // The camera looks down at the floor: the shadows lie in the screen's lower half.
    EXPECT_GT(darker_below_middle, darker / 2);
    EXPECT_LT(brighter, 20);
}

// The room's idle frame with shadows, bloom and depth of field on draws each
// shadow receiver once: at most 48 draws in all, none with the stencil test
// or a user clip plane on (the room has no mirror).
TEST_F(DemoPictureEffects, AnIdleFrameWithEffectsDrawsEachReceiverOnceWithoutStencilOrClipPlanes) {
    start("shadows = yes\npp_bloom = yes\npp_depth = yes\n", false);
    ASSERT_FALSE(HasFailure());
    draw_frame();
    platform::GfxDevice* gfx = RenderDevice::instance()->device();
    ASSERT_NE(gfx, nullptr);
    uint32_t stencil = 0;
    uint32_t clip_planes = 0;
    ASSERT_EQ(platform::kOk, gfx->get_render_state(platform::kRsStencilEnable, stencil));
    ASSERT_EQ(platform::kOk, gfx->get_render_state(platform::kRsClipPlaneEnable, clip_planes));
    // The game records device calls only when its settings ask for it.
    platform::CallRecorder& recorder = platform::gfx_environment().recorder();
    const bool recording = recorder.enabled();
    recorder.set_enabled(true);
    recorder.clear();
    draw_frame();
    recorder.set_enabled(recording);
    ASSERT_EQ(recorder.dropped(), 0u);
    int draws = 0;
    int stenciled = 0;
    int clipped = 0;
    const std::string stencil_call = std::to_string(platform::kRsStencilEnable) + ", ";
    const std::string clip_call = std::to_string(platform::kRsClipPlaneEnable) + ", ";
    for (const platform::GfxCall& call : recorder.calls()) {
        if (call.name == "set_render_state") {
            if (call.args.rfind(stencil_call, 0) == 0)
                stencil = std::stoul(call.args.substr(stencil_call.size()));
            if (call.args.rfind(clip_call, 0) == 0)
                clip_planes = std::stoul(call.args.substr(clip_call.size()));
        } else if (call.name.rfind("draw_", 0) == 0) {
            ++draws;
            if (stencil != 0) ++stenciled;
            if (clip_planes != 0) ++clipped;
        }
    }
    EXPECT_GT(draws, 0);
    EXPECT_LE(draws, 48);
    EXPECT_EQ(stenciled, 0);
    EXPECT_EQ(clipped, 0);
}

// How a shadow's edges run on a picture, from the same frame drawn with
// shadows and without: each bright enough pixel's share of its light the
// shadow leaves (its channel sum with shadows over that without; the demo's
// sun keeps half its light in shadow). A filtered edge passes through
// shares between shadow and light (the penumbra); a stepped one jumps from
// a pixel in shadow to its lit neighbour.
struct ShadowEdges {
    int shadowed = 0;  // pixels at most 0.55 of their light
    int penumbra = 0;  // pixels between 0.6 and 0.9 of it
    int jumps = 0;     // neighbours across or down, one in shadow, the other lit (0.95 and more)

    static ShadowEdges of(const Picture& shadowed, const Picture& plain, int top, int bottom) {
        ShadowEdges edges;
        const int w = plain.width;
        std::vector<float> share(static_cast<size_t>(w) * plain.height, -1.0f);
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < w; ++x) {
                const int lit = plain.channel_sum(x, y);
                if (lit < 150) continue;
                const float s = static_cast<float>(shadowed.channel_sum(x, y)) / static_cast<float>(lit);
                share[static_cast<size_t>(y) * w + x] = s;
                if (s <= 0.55f) ++edges.shadowed;
                if (s > 0.6f && s < 0.9f) ++edges.penumbra;
            }
        }
        const auto jump = [](float a, float b) {
            return a >= 0.0f && b >= 0.0f && ((a <= 0.55f && b >= 0.95f) || (b <= 0.55f && a >= 0.95f));
        };
        for (int y = top; y + 1 < bottom; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                const float here = share[static_cast<size_t>(y) * w + x];
                if (jump(here, share[static_cast<size_t>(y) * w + x + 1])) ++edges.jumps;
                if (jump(here, share[static_cast<size_t>(y + 1) * w + x])) ++edges.jumps;
            }
        }
        return edges;
    }
};

// The game's shadow caster source, passed through; while `whole`, each
// frame's casters' bounds, once fitted, have the receivers read the atlas
// everywhere.
class WholeFootprintSource : public ShadowCasterSource {
public:
    WholeFootprintSource() : inner_(ShadowCasterSource::instance()) {
        ShadowCasterSource::set_instance(this);
    }
    ~WholeFootprintSource() override { ShadowCasterSource::set_instance(inner_); }

    bool caster_state(int32_t handle, ShadowCasterState& out) override {
        return inner_->caster_state(handle, out);
    }
    void visit_caster_boxes(int32_t handle, ShadowBoxVisitor& visitor) override {
        inner_->visit_caster_boxes(handle, visitor);
    }
    bool render_split(Scene& scene, TextureRef& target, int32_t split) override {
        if (whole) RenderCore::instance()->shadow_frame().bounds = ShadowCasterBounds();
        return inner_->render_split(scene, target, split);
    }

    bool whole = false;

private:
    ShadowCasterSource* inner_;
};

// The receivers read the atlas only where a caster's shadow can fall: the
// frame shows the same shadows as when they read it everywhere (within a
// level where a clipped draw's coordinates round otherwise), in the tour's
// last view and the player's behind the figure, with the effects on and off.
TEST_F(DemoPictureEffects, ShadowsReadWhereCastersFallShowAsThoseReadEverywhere) {
    start("shadows = yes\npp_bloom = yes\npp_depth = yes\n", false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
    ASSERT_NE(ShadowCasterSource::instance(), nullptr);
    WholeFootprintSource source;
    for (const char* view : {"tour's end", "player's"}) {
        SCOPED_TRACE(view);
        if (std::string(view) == "player's") {
            ASSERT_TRUE(DemoRoom::run_lua("world.camera = World.GTA"));
            for (int i = 0; i < 30; ++i) room_->frame();
        }
        for (const bool effects : {true, false}) {
            SCOPED_TRACE(effects ? "effects on" : "effects off");
            if (!effects) effects_off();
            source.whole = false;
            const Picture footprint = draw_frame();
            source.whole = true;
            const Picture everywhere = draw_frame();
            source.whole = false;
            const Picture again = draw_frame();
            const Picture plain = draw_without_shadows(footprint);
            video().shadows = VideoSettings::kYes;
            ASSERT_EQ(everywhere.pixels.size(), footprint.pixels.size());
            ASSERT_EQ(again.pixels.size(), footprint.pixels.size());
            int differ = 0;
            int shadowed = 0;
            for (int y = 0; y < footprint.height; ++y) {
                for (int x = 0; x < footprint.width; ++x) {
                    const int here = footprint.channel_sum(x, y);
                    if (std::abs(everywhere.channel_sum(x, y) - here) > 3) ++differ;
                    if (std::abs(again.channel_sum(x, y) - here) > 0) ++differ;
                    if (here - plain.channel_sum(x, y) < -30) ++shadowed;
                }
            }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(shadowed, 100);
            if (!effects) {
                video().pp_bloom = VideoSettings::kYes;
                video().pp_depth = VideoSettings::kYes;
                RenderDevice::instance()->update_postprocess_flag();
            }
        }
    }
}

// The shadow casters write only the atlas's depth; the scene after them gets
// its colour writes as it had them. The same moment drawn with shadows again,
// and again after shadows were switched off and on, shows the same picture
// with the same alpha (the depth of field's blur factor, with the effects on),
// and its alpha is that of the frame without shadows: shadows darken colours
// only. With the effects on and with them off.
TEST_F(DemoPictureEffects, ShadowsDrawTheSameColoursAndAlphaAgainAfterOffAndOn) {
    start("shadows = yes\npp_bloom = yes\npp_depth = yes\n", false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
    for (int i = 0; i < 5; ++i) room_->frame();
    const auto alpha = [](const Picture& picture, size_t i) {
        return static_cast<int>(picture.pixels[i] >> 24);
    };
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "effects on" : "effects off");
        if (!effects) effects_off();
        const Picture first = draw_frame();
        const Picture second = draw_frame();
        const Picture plain = draw_without_shadows(first);
        video().shadows = VideoSettings::kYes;
        const Picture again = draw_frame();
        ASSERT_EQ(second.pixels.size(), first.pixels.size());
        ASSERT_EQ(again.pixels.size(), first.pixels.size());
        int colours_differ = 0;
        int alpha_differs = 0;
        int alpha_differs_from_plain = 0;
        int darker = 0;
        int too_dark = 0;
        for (size_t i = 0; i < first.pixels.size(); ++i) {
            const int x = static_cast<int>(i % static_cast<size_t>(first.width));
            const int y = static_cast<int>(i / static_cast<size_t>(first.width));
            for (const Picture* other : {&second, &again}) {
                if (std::abs(other->channel_sum(x, y) - first.channel_sum(x, y)) > 3) ++colours_differ;
                if (alpha(*other, i) != alpha(first, i)) ++alpha_differs;
            }
            if (alpha(plain, i) != alpha(first, i)) ++alpha_differs_from_plain;
            if (first.channel_sum(x, y) - plain.channel_sum(x, y) < -30) ++darker;
            // The sun keeps half its light in shadow.
            if (first.channel_sum(x, y) < plain.channel_sum(x, y) * 2 / 5 - 6) ++too_dark;
        }
        EXPECT_EQ(colours_differ, 0);
        EXPECT_EQ(alpha_differs, 0);
        EXPECT_EQ(alpha_differs_from_plain, 0);
        EXPECT_EQ(too_dark, 0);
        // The shadows were drawn.
        EXPECT_GT(darker, 100) << darker;
    }
}

// The shadows on the floor under the figure and the crates have filtered
// edges: between shadow and light the floor passes through shares of the
// light in between, where a stepped edge would jump from a shadowed pixel
// to a lit one. The splits that drew them cover only the depths the view
// holds.
TEST_F(DemoPictureEffects, ShadowEdgesOnTheFloorFadeInsteadOfStepping) {
    start("shadows = yes\n", false);
    ASSERT_FALSE(HasFailure());
    const Picture shadowed = draw_frame();
    const Picture plain = draw_without_shadows(shadowed);
    ASSERT_FALSE(HasFailure());
    // The camera looks down at the floor: the shadows lie in the screen's lower half.
    const ShadowEdges edges = ShadowEdges::of(shadowed, plain, plain.height / 2, plain.height);
    // The splits end where the room does (measured: 11.5 m), short of the
    // situation's far depth (50 m; the last two splits lay past the room):
    // no split lies beyond what the view holds.
    ASSERT_NE(RenderCore::instance(), nullptr);
    const float* splits = RenderCore::instance()->shadow_frame().split_distances;
    EXPECT_LT(splits[4], 25.0f);
    EXPECT_GT(splits[4], splits[0]);
    // Measured: 3046 pixels in shadow, 798 in its penumbra, 158 jumps (at
    // the crates' and the figure's outlines too); stepped, no penumbra.
    EXPECT_GT(edges.shadowed, 100);
    EXPECT_GT(edges.penumbra, edges.shadowed / 10) << edges.shadowed << " in shadow";
    EXPECT_LT(edges.jumps, edges.penumbra / 3) << edges.penumbra << " in the penumbra";
}

// The player's view behind the figure at the tour's end, the crate beside it:
// the crates' faces the sun lights and the back of the figure's shirt are
// shaded as smoothly with shadows on as with them off (no stripes, no
// lattice, no dots of shadow), while the figure's shadow still lies on the
// floor beside its feet.
TEST_F(DemoPictureEffects, ShadowsLeaveNoAcneOnTheCrateAndTheFigure) {
    start("shadows = yes\n", true, AfterTour::kPlay);
    ASSERT_FALSE(HasFailure());
    const Picture shadowed = draw_frame();
    const Picture plain = draw_without_shadows(shadowed);
    ASSERT_FALSE(HasFailure());

    // Faces the sun lights, with nothing between: the crate's side and its
    // front towards the camera, the far crate's front, the back of the
    // figure's shirt.
    const struct {
        Face face;
        bool lit;
    } cases[] = {
        {{"crate01", {-0.5f, 0.0f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, true},
        {{"crate01", {-0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}}, true},
        {{"crate02", {-0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}}, true},
        {{"walker01", {-0.12f, 0.9f, -0.2f}, {0.0f, 0.0f, 0.4f}, {0.0f, 0.6f, 0.0f}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face.object << " along " << c.face.u.x << ", " << c.face.u.z);
        const Shading on = face_shading(shadowed, c.face);
        const Shading off = face_shading(plain, c.face);
        ASSERT_GT(off.samples, 500);
        EXPECT_LE(on.turns, off.turns + std::max(8, off.turns / 10));
        EXPECT_LE(on.dips, off.dips + 4);
        if (c.lit) {
            EXPECT_GT(on.mean(), 0.95 * off.mean());
        }
    }

    // Beside the figure's feet, away from the sun, its shadow lies on the floor.
    int x = 0;
    int feet_y = 0;
    int head_y = 0;
    ASSERT_TRUE(figure_on_picture(plain, x, feet_y, head_y));
    const int height = feet_y - head_y;
    int floor = 0;
    int darker = 0;
    for (int y = feet_y - height / 8; y < std::min(feet_y + height / 8, plain.height); ++y)
        for (int px = x + height / 8; px < std::min(x + height / 2, plain.width); ++px, ++floor)
            if (shadowed.channel_sum(px, y) - plain.channel_sum(px, y) < -30) ++darker;
    EXPECT_GT(darker, floor / 20);
}

// E shows the room's 2D screen in place of the room. It is a picture of its
// own: with bloom and depth of field on it shows as with them off, no haze of
// the room's frame over it. Put away, the room shows with its effects again.
TEST_F(DemoPictureEffects, TheRoomsScreenShowsTheSameWithEffectsOnAndOff) {
    start("pp_bloom = yes\npp_depth = yes\n", true, AfterTour::kPlay);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(room_->window_key(kKeyE));
    ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] shown", 20));
    // Two frames on, the frame drawn with the effects and again without them.
    const auto drawn_both_ways = [this] {
        room_->window_frames(2);
        return draw_both_ways();
    };
    const auto changed = [](const Picture& a, const Picture& b) {
        int count = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (std::abs(a.channel_sum(x, y) - b.channel_sum(x, y)) > 12) ++count;
        return count;
    };
    const auto [effects, plain] = drawn_both_ways();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(game_core().camera_mode, kCameraMode2d);
    EXPECT_LT(changed(effects, plain), plain.width * plain.height / 1000);
    EXPECT_LT(mean_difference(plain, effects, 0, 0), 1.0);

    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;
    RenderDevice::instance()->update_postprocess_flag();
    ASSERT_TRUE(room_->window_key(kKeyEscape));
    ASSERT_TRUE(room_->window_frames_until_logged("Screen [screen01] put away", 20));
    const auto [room_effects, room_plain] = drawn_both_ways();
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(game_core().camera_mode, kCameraMode2d);
    EXPECT_GT(changed(room_effects, room_plain), room_plain.width * room_plain.height / 1000);
}

// The frame with shadows, bloom and depth of field, as the camera leaves it
// at the tour's start, held to figures measured on the frame as it was drawn
// before the effects were reworked to one combined draw (the blur factor from
// the scene pass, the shadow atlas): the mean colour of a grid of regions,
// what the bloom adds next to what is bright, and how much detail the blur
// leaves on the far wall and on the figure in focus.
TEST_F(DemoPictureEffects, TheFrameWithEffectsKeepsItsLook) {
    start("shadows = yes\npp_bloom = yes\npp_depth = yes\n", true);
    ASSERT_FALSE(HasFailure());
    // The rain the tour turns on drew nothing when the figures were measured.
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
    for (int i = 0; i < 5; ++i) room_->frame();
    const auto [effects, plain] = draw_both_ways();
    ASSERT_FALSE(HasFailure());
    int x = 0;
    int feet_y = 0;
    int head_y = 0;
    ASSERT_TRUE(figure_on_picture(effects, x, feet_y, head_y));

    // The mean red, green and blue of each region of a grid of 4 x 3, rows from
    // the top. The top row is mostly sky, whose pictures have changed since
    // (clouds where a test pattern was): it is left out. The middle row's
    // third region holds the far figure and a crate's side turned from the
    // sun, which no shadow darkens since: its green is the new frame's. Its
    // red is the frame's since the blur stopped spreading the figure's dark
    // legs over the far floor and wall beside them (178.1 with that haze).
    // The middle row's blue in the first and third regions had drifted up by
    // 2.8 and 2.3 since (165.6 and 166.2 when measured): it holds the frame's
    // of before the effects' overlay showed its texels as they are, which
    // brightened the frame by up to a level.
    constexpr int kColumns = 4;
    constexpr int kRows = 3;
    const double kMeans[kRows][kColumns][3] = {
        {{111.6, 142.3, 98.6}, {116.8, 147.6, 123.2}, {116.7, 95.0, 127.5}, {112.2, 96.3, 130.6}},
        {{180.3, 171.9, 168.4}, {177.8, 171.2, 168.2}, {181.2, 168.6, 168.5}, {180.4, 169.3, 166.7}},
        {{197.4, 184.4, 184.4}, {197.3, 184.3, 184.3}, {197.3, 184.3, 184.3}, {197.4, 184.3, 184.3}}};
    for (int row = 1; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int left = column * effects.width / kColumns;
            const int right = (column + 1) * effects.width / kColumns;
            const int top = row * effects.height / kRows;
            const int bottom = (row + 1) * effects.height / kRows;
            int64_t sums[3] = {};
            for (int py = top; py < bottom; ++py) {
                for (int px = left; px < right; ++px) {
                    const uint32_t pixel = effects.pixels[static_cast<size_t>(py) * effects.width + px];
                    sums[0] += (pixel >> 16) & 0xFF;
                    sums[1] += (pixel >> 8) & 0xFF;
                    sums[2] += pixel & 0xFF;
                }
            }
            const double area = static_cast<double>((right - left) * (bottom - top));
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(static_cast<double>(sums[channel]) / area, kMeans[row][column][channel], 3.0)
                    << "row " << row << ", column " << column << ", channel " << channel;
        }
    }

    // Bloom's glow next to what is bright, and far from it.
    const Glow glow = glow_of(plain, effects);
    // Next to what is bright the gain also holds the blur's own change: the
    // far floor beside the figure's legs keeps its light colour since the
    // legs' dark colour no longer spreads over it (14.7 with that haze).
    EXPECT_NEAR(glow.near_mean, 28.7, 3.0);
    EXPECT_NEAR(glow.far_mean, 1.95, 1.5);

    // The detail left on the figure in focus, and on the wall beyond it,
    // against the same frame without the effects. The wall was left with
    // 0.265 of its detail; it may be softer, not sharper.
    const int height = feet_y - head_y;
    const int half_width = std::max(2, height / 10);
    const auto kept = [&](int left, int top, int right, int bottom) {
        const int64_t before = detail(plain, left, top, right, bottom);
        EXPECT_GT(before, 0);
        return static_cast<double>(detail(effects, left, top, right, bottom)) /
               static_cast<double>(std::max<int64_t>(before, 1));
    };
    EXPECT_NEAR(kept(x - half_width, head_y, x + half_width, feet_y), 0.955, 0.1);
    const int wall_left = x + 3 * half_width;
    EXPECT_LT(kept(wall_left, head_y, wall_left + height / 2, feet_y - 2), 0.265 + 0.05);
}

// Bloom and depth of field draw from the first frame on: nothing switches
// them off, the picture differs from the one without them, and it keeps its
// geometry where it was (the best match of the two pictures is unshifted).
TEST_F(DemoPictureEffects, BloomAndDepthOfFieldDrawWithoutMovingThePicture) {
    start("pp_bloom = yes\npp_depth = yes\n", true);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(DemoRoom::log_count_containing("Failed Post-processing"), 0);
    const Picture effects = draw_frame();
    EXPECT_EQ(DemoRoom::log_count_containing("Failed Post-processing"), 0);
    EXPECT_EQ(video().pp_bloom, VideoSettings::kYes);
    const Picture plain = draw_without_effects(effects);
    ASSERT_FALSE(HasFailure());

    int changed = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            if (std::abs(effects.channel_sum(x, y) - plain.channel_sum(x, y)) > 12) ++changed;
    EXPECT_GT(changed, plain.width * plain.height / 50);

    // A picture moved by a few pixels matches it worse than where it is.
    const double unshifted = mean_difference(plain, effects, 0, 0);
    for (int step : {4, 8}) {
        for (const auto& shift :
             {std::pair<int, int>{step, 0}, {-step, 0}, {0, step}, {0, -step}, {step, step}}) {
            EXPECT_LT(unshifted, mean_difference(plain, effects, shift.first, shift.second))
                << shift.first << ", " << shift.second;
        }
    }
}

// The passes of bloom and depth of field draw every pixel of their targets
// each frame: the same moment drawn again, and again after the effects were
// switched off and on, shows the same picture, and that of the first frame.
TEST_F(DemoPictureEffects, BloomAndDepthOfFieldDrawTheSamePictureAgainAfterOffAndOn) {
    start("pp_bloom = yes\npp_depth = yes\n", true);
    ASSERT_FALSE(HasFailure());
    const Picture first = draw_frame();
    const Picture second = draw_frame();
    const Picture plain = draw_without_effects(first);
    video().pp_bloom = VideoSettings::kYes;
    video().pp_depth = VideoSettings::kYes;
    RenderDevice::instance()->update_postprocess_flag();
    const Picture again = draw_frame();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(again.pixels.size(), first.pixels.size());
    const auto differing = [&](const Picture& other) {
        int count = 0;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
                if (std::abs(other.channel_sum(x, y) - first.channel_sum(x, y)) > 3) ++count;
        return count;
    };
    EXPECT_EQ(differing(second), 0);
    EXPECT_EQ(differing(again), 0);
    EXPECT_GT(differing(plain), first.width * first.height / 50);
    EXPECT_EQ(DemoRoom::log_count_containing("Failed Post-processing"), 0);
}

// Bloom alone: the picture only brightens, and it brightens most next to
// what is bright, least far from anything bright.
TEST_F(DemoPictureEffects, BloomBrightensAroundWhatIsBright) {
    start("pp_bloom = yes\n", true);
    ASSERT_FALSE(HasFailure());
    const auto [bloom, plain] = draw_both_ways();
    ASSERT_FALSE(HasFailure());

    const Glow glow = glow_of(plain, bloom);
    const int w = plain.width;
    const int h = plain.height;
    ASSERT_GT(glow.near_count, 100) << "the room shows nothing bright";
    ASSERT_GT(glow.far_count, 100);
    EXPECT_LT(glow.darker, w * h / 1000);
    EXPECT_GT(glow.near_mean, 4.0);
    EXPECT_GT(glow.near_mean, 2.0 * glow.far_mean + 3.0);
}

// Depth of field alone: the figure the camera focuses on keeps its detail,
// what lies far beyond it loses much of its own.
TEST_F(DemoPictureEffects, DepthOfFieldBlursTheFarAndKeepsTheFocusSharp) {
    start("pp_depth = yes\n", true);
    ASSERT_FALSE(HasFailure());
    const auto [depth, plain] = draw_both_ways();
    ASSERT_FALSE(HasFailure());
    int x = 0;
    int feet_y = 0;
    int head_y = 0;
    ASSERT_TRUE(figure_on_picture(depth, x, feet_y, head_y));

    // The figure's own columns, and the far wall just beside it.
    const int height = feet_y - head_y;
    const int half_width = std::max(2, height / 10);
    const int64_t figure_plain = detail(plain, x - half_width, head_y, x + half_width, feet_y);
    const int64_t figure_depth = detail(depth, x - half_width, head_y, x + half_width, feet_y);
    ASSERT_GT(figure_plain, 0);
    EXPECT_GT(static_cast<double>(figure_depth), 0.6 * static_cast<double>(figure_plain));

    const int wall_left = x + 3 * half_width;
    const int64_t far_plain = detail(plain, wall_left, head_y, wall_left + height / 2, feet_y - 2);
    const int64_t far_depth = detail(depth, wall_left, head_y, wall_left + height / 2, feet_y - 2);
    ASSERT_GT(far_plain, 0);
    EXPECT_LT(static_cast<double>(far_depth), 0.4 * static_cast<double>(far_plain));
}

// Depth of field alone: the far wall beside the figure in focus is blurred
// from its own colours only. Along the rows of the figure's blue shirt, the
// wall's pixels just right of it keep the wall's colour, no haze of blue
// spread from the sharp shirt over them.
TEST_F(DemoPictureEffects, DepthOfFieldSpreadsNoColourOfTheSharpFigureOverTheFarWall) {
    start("pp_depth = yes\n", true);
    ASSERT_FALSE(HasFailure());
    const auto [depth, plain] = draw_both_ways();
    ASSERT_FALSE(HasFailure());
    int x = 0;
    int feet_y = 0;
    int head_y = 0;
    ASSERT_TRUE(figure_on_picture(plain, x, feet_y, head_y));
    const int height = feet_y - head_y;

    // How much bluer than red and green a pixel is; the shirt's pixels are far bluer than the wall's.
    const auto bluish = [](const Picture& picture, int px, int py) {
        const uint32_t p = picture.pixels[static_cast<size_t>(py) * picture.width + px];
        return static_cast<int>(p & 0xFF) - static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF)) / 2;
    };
    constexpr int kShirt = 40;
    // On each row of the shirt, how much bluer depth of field makes the wall
    // 2 to 10 columns right of the shirt's right edge than 20 to 28 columns
    // right of it: the wall's own blur tints both alike, a spread of the
    // shirt's colour only the near ones.
    const auto shift = [&](int y, int from, int to, int& pixels) {
        int total = 0;
        pixels = 0;
        for (int px = from; px <= to; ++px) {
            if (bluish(plain, px, y) > kShirt / 2) continue;
            ++pixels;
            total += bluish(depth, px, y) - bluish(plain, px, y);
        }
        return pixels > 0 ? static_cast<double>(total) / pixels : 0.0;
    };
    int rows = 0;
    double spread = 0.0;
    double worst = 0.0;
    for (int y = head_y + height / 8; y < head_y + height / 2; ++y) {
        int edge = -1;
        for (int px = std::max(0, x - height / 4); px < std::min(plain.width, x + height / 4); ++px)
            if (bluish(plain, px, y) > kShirt) edge = px;
        if (edge < 0 || edge + 28 >= plain.width) continue;
        int near_pixels = 0;
        int far_pixels = 0;
        const double near = shift(y, edge + 2, edge + 10, near_pixels);
        const double far = shift(y, edge + 20, edge + 28, far_pixels);
        if (near_pixels < 5 || far_pixels < 5) continue;
        ++rows;
        spread += near - far;
        worst = std::max(worst, near - far);
    }
    ASSERT_GT(rows, height / 8) << "the shirt is not where the figure stands";
    EXPECT_LT(spread / rows, 2.0);
    EXPECT_LT(worst, 5.0);
}

// Rain falls on the floor around the camera: drops and ripples change the
// floor's pixels against the same moment drawn without rain, and only below
// the level camera's eye line, where the floor is. The load of a game saved
// in the rain brings it back.
TEST_F(DemoPictureEffects, RainDrawsDropsAndRipplesOnTheFloorAlsoAfterALoad) {
    start("", true, AfterTour::kStay,
          "function demo_save_rain() log('Saved in the rain: ', tostring(game:save('rain'))) end\n"
          "function demo_load_rain() log('Loaded in the rain: ', tostring(game:restore('rain'))) end\n");
    ASSERT_FALSE(HasFailure());
    const auto queued = [](const char* function) {
        ASSERT_TRUE(DemoRoom::run_lua((std::string("sendEvent('") + function + "')").c_str()));
        ScriptSystem::instance()->engine().process_events();
    };
    // The pictures of one moment with rain (as the scene has it) and without.
    const auto rain_against_none = [](Picture& rain, Picture& none) {
        rain = draw_frame();
        ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
        none = draw_frame();
        ASSERT_GT(none.width, 0);
        ASSERT_EQ(none.pixels.size(), rain.pixels.size());
    };
    // The camera stands level behind the figure: the floor, and whatever
    // stands on it lower than the eye, lies in the picture's lower half.
    const auto expect_rain_on_the_floor = [](const Picture& rain, const Picture& none, const char* when) {
        int changed = 0;
        int above_eye = 0;
        for (int y = 0; y < none.height; ++y) {
            for (int x = 0; x < none.width; ++x) {
                if (std::abs(rain.channel_sum(x, y) - none.channel_sum(x, y)) <= 24) continue;
                ++changed;
                if (y < none.height / 2 - 4) ++above_eye;
            }
        }
        EXPECT_GT(changed, 150) << when;
        EXPECT_LT(above_eye, changed / 20 + 1) << when;
    };

    // The player's camera behind the figure.
    ASSERT_TRUE(DemoRoom::run_lua("world.camera = World.GTA"));
    for (int i = 0; i < 20; ++i) room_->frame();
    ASSERT_TRUE(DemoRoom::run_lua("log('Rain on: ', tostring(world:rain(true)))"));
    ASSERT_EQ(DemoRoom::log_count("log():Rain on: true"), 1);
    Picture rain;
    Picture none;
    rain_against_none(rain, none);
    ASSERT_FALSE(HasFailure());
    expect_rain_on_the_floor(rain, none, "first");
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(true)"));
    for (int i = 0; i < 5; ++i) room_->frame();
    queued("demo_save_rain");
    ASSERT_EQ(DemoRoom::log_count("log():Saved in the rain: true"), 1);
    ASSERT_TRUE(DemoRoom::run_lua("world:rain(false)"));
    queued("demo_load_rain");
    ASSERT_EQ(DemoRoom::log_count("log():Loaded in the rain: true"), 1);
    // A loaded game starts in the still-frame mode; the demo's load gives the player's camera back.
    ASSERT_TRUE(DemoRoom::run_lua("world.camera = World.GTA"));
    for (int i = 0; i < 20; ++i) room_->frame();
    rain_against_none(rain, none);
    ASSERT_FALSE(HasFailure());
    expect_rain_on_the_floor(rain, none, "after the load");
}

}  // namespace demo_picture_effects_test
