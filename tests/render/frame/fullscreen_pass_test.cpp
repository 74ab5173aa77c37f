#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/gfx_environment.h"
#include "shader_package/shader_package.h"
#include "support/gl_test_device.h"
#include "support/render_core_fixture.h"

namespace {

// The core's bloom targets on the 640 x 640 back buffer, loaded: the copy
// ProcHDR3 320 x 320, the bloom pair ProcHDR4 and ProcHDR5 160 x 160.
class FullscreenPassTest : public RenderCoreTest {
protected:
    void SetUp() override {
        RenderCoreTest::SetUp();
        render_settings().core = RenderCoreSettings();
        render_settings().core.hdr_bb_downscale_power = 1;
        render_settings().core.hdr_bloom_downsample_power = 1;
        device().current_mode().pp_bloom = VideoSettings::kYes;
        device().current_mode().pp_depth = VideoSettings::kNo;
        ASSERT_TRUE(core().allocate_render_objects());
        for (int32_t slot : {kCopy, kBloomA, kBloomB}) ASSERT_TRUE(hdr(slot).allocate());
        recorder().clear();
    }
    void TearDown() override {
        render_settings().core = RenderCoreSettings();
        RenderCoreTest::TearDown();
    }

public:
    // Public for the pass tables' functions.
    static constexpr int32_t kCopy = RenderTextureSet::kHdrFirst + 2;
    static constexpr int32_t kBloomA = RenderTextureSet::kHdrFirst + 3;
    static constexpr int32_t kBloomB = RenderTextureSet::kHdrFirst + 4;

    ProcHDR& hdr(int32_t slot) { return *dynamic_cast<ProcHDR*>(core().texture_set()[slot].handler); }
    const TextureRef& ref(int32_t slot) { return core().texture_set()[slot]; }

    // The device's steps of a pass, by name.
    std::vector<std::string> steps() {
        std::vector<std::string> result;
        for (const platform::GfxCall& call : recorder().calls())
            if (call.name == "set_render_target" || call.name == "draw_primitive" || call.name == "end_scene")
                result.push_back(call.name);
        return result;
    }
};

}  // namespace

TEST_F(FullscreenPassTest, EachPassDrawsItsQuadIntoItsTarget) {
    struct Case {
        const char* name;
        bool (*pass)(FullscreenPassTest&);
    } cases[] = {
        {"blur",
         [](FullscreenPassTest& t) { return t.hdr(kBloomB).render_blur(1, t.ref(kCopy), 2.0f, 0.0f, 3.0f); }},
        {"bright", [](FullscreenPassTest& t) { return t.hdr(kBloomB).render_bright(t.ref(kBloomA)); }},
        {"combine",
         [](FullscreenPassTest& t) {
             return t.hdr(kBloomA).render_depth_of_field(t.ref(kCopy), t.ref(kBloomB), nullptr);
         }},
    };
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        EXPECT_TRUE(c.pass(*this));
        EXPECT_EQ(steps(), (std::vector<std::string>{"set_render_target", "draw_primitive", "end_scene",
                                                     "set_render_target"}));
    }
    device().device()->end_scene();
}

// A pass whose target refuses drawing fails and draws nothing; a pass
// without its source says which one is missing.
TEST_F(FullscreenPassTest, RefusedTargetOrMissingSourceFailsThePass) {
    TextureRef missing;
    missing.set(TextureRef::kKind2D, "nothing", 0, 0, 0);
    struct Case {
        const char* name;
        bool refusing;
        bool (*pass)(FullscreenPassTest&, const TextureRef&);
        const char* logged;
    } cases[] = {
        {"refused blur", true,
         [](FullscreenPassTest& t, const TextureRef&) {
             return t.hdr(kBloomB).render_blur(0, t.ref(kCopy), 1, 0, 2);
         },
         nullptr},
        {"refused bright", true,
         [](FullscreenPassTest& t, const TextureRef&) {
             return t.hdr(kBloomB).render_bright(t.ref(kBloomA));
         },
         nullptr},
        {"blur without source", false,
         [](FullscreenPassTest& t, const TextureRef& m) { return t.hdr(kBloomB).render_blur(0, m, 1, 0, 2); },
         "Can't generate [prochdr5] procedure texture: source not allocated"},
        {"combine without full source", false,
         [](FullscreenPassTest& t, const TextureRef& m) {
             return t.hdr(kBloomB).render_depth_of_field(m, t.ref(kBloomA), nullptr);
         },
         "Can't generate [prochdr5] procedure texture: full source not allocated"},
        {"combine without blur source", false,
         [](FullscreenPassTest& t, const TextureRef& m) {
             return t.hdr(kBloomB).render_depth_of_field(t.ref(kCopy), m, nullptr);
         },
         "Can't generate [prochdr5] procedure texture: blur source not allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hdr(kBloomB).renderable = !c.refusing;
        recorder().clear();
        const size_t before = logged().size();
        EXPECT_FALSE(c.pass(*this, missing));
        EXPECT_EQ(recorder().count("draw_primitive"), 0u);
        if (c.logged) {
            ASSERT_GT(logged().size(), before);
            EXPECT_EQ(logged().back(), c.logged);
        }
    }
}

TEST_F(FullscreenPassTest, BackBufferCopyRetriesWhileTheDeviceStillDrawsAreBounded) {
    struct Case {
        uint32_t still_drawing;
        bool copied;
        size_t attempts;
    } cases[] = {
        {0, true, 1},
        {3, true, 4},
        {15, true, 16},
        {16, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.still_drawing);
        platform::gfx_environment().fail_next(platform::GfxFailKind::kSurfaceLevel, c.still_drawing,
                                              platform::kErrWasStillDrawing);
        recorder().clear();
        EXPECT_EQ(hdr(kCopy).capture_back_buffer(), c.copied);
        EXPECT_EQ(recorder().count("get_surface_level"), c.attempts);
        EXPECT_EQ(recorder().count("stretch_rect"), c.copied ? 1u : 0u);
    }
}

// The quad of a pass covers the whole virtual screen in clip space, shifted by
// the texel offsets (in target pixels), with the texture's corners at its own.
TEST_F(FullscreenPassTest, PassQuadCoversTheTargetShiftedByTheTexelOffsets) {
    struct Case {
        float offset_x, offset_y;
    } cases[] = {{0.0f, 0.0f}, {-0.5f, -0.5f}, {1.0f, -2.0f}};
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_x << ", " << c.offset_y);
        render_settings().core.hdr_texel_x_offset = c.offset_x;
        render_settings().core.hdr_texel_y_offset = c.offset_y;
        ProcHDR& target = hdr(kBloomB);
        ASSERT_TRUE(target.render_blur(0, ref(kBloomA), 1.0f, 0.0f, 2.0f));
        // A clip-space pixel of the 160 x 160 target is 2 / 160 wide.
        const float dx = 2.0f * c.offset_x / static_cast<float>(target.width);
        const float dy = -2.0f * c.offset_y / static_cast<float>(target.height);
        GpuBuffer& quad = core().still_frame_buffer();
        ASSERT_EQ(quad.stride, 24);
        const auto* bytes = static_cast<const uint8_t*>(quad.lock(0));
        ASSERT_NE(bytes, nullptr);
        std::vector<std::vector<float>> corners;
        for (int32_t i = 0; i < 6; ++i) {
            float position[3];
            float uv[2];
            uint32_t color = 0;
            std::memcpy(position, bytes + i * 24, sizeof(position));
            std::memcpy(&color, bytes + i * 24 + 12, sizeof(color));
            std::memcpy(uv, bytes + i * 24 + 16, sizeof(uv));
            corners.push_back({position[0] - dx, position[1] - dy, position[2], uv[0], uv[1]});
            EXPECT_EQ(color, 0xFFFFFFFFu);
        }
        quad.unlock();
        // Two triangles: top left, top right, bottom left; bottom left, top right, bottom right.
        const std::vector<std::vector<float>> want = {{-1, 1, 0, 0, 0},  {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1},
                                                      {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t k = 0; k < want[i].size(); ++k)
                EXPECT_NEAR(corners[i][k], want[i][k], 1e-5f) << "vertex " << i << " value " << k;
    }
    device().device()->end_scene();
}

// Shifted by half a texel, the quad draws every pixel of its target, which
// is not cleared first; shifted otherwise, an edge may stay uncovered, and
// the target is cleared as before.
TEST_F(FullscreenPassTest, TargetIsClearedOnlyWhenTheQuadMayLeaveAnEdge) {
    struct Case {
        float offset_x, offset_y;
        size_t clears;
    } cases[] = {{-0.5f, -0.5f, 0}, {0.0f, -0.5f, 1}, {-0.5f, 1.0f, 1}};
    ASSERT_EQ(device().device()->begin_scene(), platform::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_x << ", " << c.offset_y);
        render_settings().core.hdr_texel_x_offset = c.offset_x;
        render_settings().core.hdr_texel_y_offset = c.offset_y;
        recorder().clear();
        ASSERT_TRUE(hdr(kBloomB).render_blur(0, ref(kBloomA), 1.0f, 0.0f, 2.0f));
        EXPECT_EQ(recorder().count("clear"), c.clears);
        EXPECT_EQ(recorder().count("draw_primitive"), 1u);
    }
    device().device()->end_scene();
}

namespace {

// The bloom pair on the OpenGL backend with the demo's shader programs, both
// of one small size: ProcHDR4 holds one white texel on black at its middle,
// ProcHDR5 receives the blur.
class FullscreenPassGlTest : public RenderCoreTest {
protected:
    platform::GfxRenderer core_renderer() override { return platform::GfxRenderer::kOpenGl; }

    void SetUp() override {
        RenderCoreTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        installed_paths_.emplace(&paths_);
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        std::string package;
        std::string error;
        ASSERT_TRUE(demo_shader_package_bytes(complete_shader_package_keys(), package, error)) << error;
        write_file("shaders.0050", package);
        render_settings().core = RenderCoreSettings();
        // Small targets: a 16th of the back buffer's sides.
        render_settings().core.hdr_bb_downscale_power = 4;
        render_settings().core.hdr_bloom_downsample_power = 0;
        device().current_mode().pp_bloom = VideoSettings::kYes;
        device().current_mode().pp_depth = VideoSettings::kNo;
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().shader_set()->loaded());
        ASSERT_TRUE(core().allocate_render_objects());
        for (int32_t slot : {kSource, kBlurred}) ASSERT_TRUE(hdr(slot).allocate());
        width_ = hdr(kSource).width;
        height_ = hdr(kSource).height;
        ASSERT_GE(width_, 8);
        ASSERT_GE(height_, 8);
        ASSERT_EQ(hdr(kBlurred).width, width_);
        ASSERT_EQ(hdr(kBlurred).height, height_);
        lit_x_ = width_ / 2;
        lit_y_ = height_ / 2;
    }
    void TearDown() override {
        render_settings().core = RenderCoreSettings();
        installed_paths_.reset();
        RenderCoreTest::TearDown();
    }

    static constexpr int32_t kSource = RenderTextureSet::kHdrFirst + 3;
    static constexpr int32_t kBlurred = RenderTextureSet::kHdrFirst + 4;

    ProcHDR& hdr(int32_t slot) { return *dynamic_cast<ProcHDR*>(core().texture_set()[slot].handler); }

    // Black with one white texel at (lit_x_, lit_y_).
    void draw_lone_texel() {
        core().target_clear_color = 0xFF000000u;
        ASSERT_TRUE(hdr(kSource).begin_render());
        const platform::Rect texel{lit_x_, lit_y_, lit_x_ + 1, lit_y_ + 1};
        EXPECT_EQ(device().device()->clear(1, &texel, platform::kClearTarget, 0xFFFFFFFFu, 1.0f, 0),
                  platform::kOk);
        ASSERT_TRUE(hdr(kSource).end_render());
    }

    platform::GfxRef<platform::Surface> pixels(int32_t slot) {
        platform::GfxRef<platform::Surface> level;
        EXPECT_EQ(static_cast<platform::Texture*>(hdr(slot).texture())->get_surface_level(0, level),
                  platform::kOk);
        if (!level) return {};
        platform::GfxRef<platform::Surface> copy;
        EXPECT_EQ(device().device()->create_offscreen_plain_surface(
                      level->width(), level->height(), level->format(), platform::kPoolSystemMem, copy),
                  platform::kOk);
        if (copy) {
            EXPECT_EQ(device().device()->get_render_target_data(level.get(), copy.get()), platform::kOk);
        }
        return copy;
    }

    // The horizontal blur of the lone texel at (x0, y0) in the blurred target.
    void check_lone_texel_blur(uint32_t x0, uint32_t y0);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t lit_x_ = 0;
    int32_t lit_y_ = 0;

private:
    GamePaths paths_;
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
};

int32_t red_of(uint32_t pixel) {
    return static_cast<int32_t>((pixel >> 16) & 0xFF);
}

}  // namespace

// A horizontal blur spreads the lone texel along its row, alike to the left
// and right: each pixel of the target reads the texel under its centre, so the
// picture stays centred on the lit texel (above and below it alike too, where
// the sampler's filter reaches). Every pixel of the target is drawn, twice in
// a row: the magenta the target held before shows nowhere.
TEST_F(FullscreenPassGlTest, BlurSpreadsALoneTexelAlongItsRowOverTheWholeTarget) {
    draw_lone_texel();
    const uint32_t x0 = static_cast<uint32_t>(lit_x_);
    const uint32_t y0 = static_cast<uint32_t>(lit_y_);
    platform::GfxRef<platform::Surface> source = pixels(kSource);
    ASSERT_TRUE(source);
    ASSERT_TRUE(near_color(source->read_pixel(x0, y0) & 0xFFFFFF, 0xFFFFFF));
    ASSERT_TRUE(near_color(source->read_pixel(x0 + 1, y0) & 0xFFFFFF, 0));
    ASSERT_TRUE(near_color(source->read_pixel(x0, y0 + 1) & 0xFFFFFF, 0));

    for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        core().target_clear_color = 0xFFFF00FFu;
        ASSERT_TRUE(hdr(kBlurred).begin_render());
        ASSERT_TRUE(hdr(kBlurred).end_render());
        ASSERT_TRUE(hdr(kBlurred).render_blur(0, core().texture_set()[kSource], 1.0f, 0.0f, 2.0f));
        check_lone_texel_blur(x0, y0);
    }
}

void FullscreenPassGlTest::check_lone_texel_blur(uint32_t x0, uint32_t y0) {
    platform::GfxRef<platform::Surface> blurred = pixels(kBlurred);
    ASSERT_TRUE(blurred);

    const auto red = [&](uint32_t x, uint32_t y) { return red_of(blurred->read_pixel(x, y)); };
    for (uint32_t y = 0; y < static_cast<uint32_t>(height_); ++y) {
        for (uint32_t x = 0; x < static_cast<uint32_t>(width_); ++x) {
            const uint32_t pixel = blurred->read_pixel(x, y);
            ASSERT_TRUE(near_color(pixel & 0xFFFFFF, static_cast<uint32_t>(red(x, y) * 0x010101), 1))
                << "not drawn at " << x << ", " << y;
            if (y + 2 <= y0 || y >= y0 + 2) {
                ASSERT_LE(red(x, y), 1) << "spread across rows at " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(red(x0, y0), 10);
    EXPECT_LT(red(x0, y0), 250);
    for (uint32_t d : {1u, 3u}) {
        SCOPED_TRACE(d);
        EXPECT_GE(red(x0 - d, y0), 3);
        EXPECT_NEAR(red(x0 - d, y0), red(x0 + d, y0), 1);
        // Along the row more than across it.
        EXPECT_GT(red(x0 + d, y0), red(x0, y0 + d));
    }
    EXPECT_NEAR(red(x0, y0 - 1), red(x0, y0 + 1), 1);
    EXPECT_GE(red(x0, y0), red(x0 + 1, y0));
}

// The scene's fog does not reach a pass: under a linear fog that would paint
// the quad green whole, the blur is the plain one, and the scene's fog is
// back for its next draws.
TEST_F(FullscreenPassGlTest, PassesDrawWithoutTheScenesFog) {
    draw_lone_texel();
    PassState& pass = core().shader_set()->pass_state();
    pass.fog_mode = PassState::kFogLinear;
    pass.fog_start = 0.0f;
    pass.fog_end = 0.5f;
    pass.fog_color = {0.0f, 1.0f, 0.0f};
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(hdr(kBlurred).render_blur(0, core().texture_set()[kSource], 1.0f, 0.0f, 2.0f, false));
        check_lone_texel_blur(static_cast<uint32_t>(lit_x_), static_cast<uint32_t>(lit_y_));
        EXPECT_EQ(pass.fog_mode, PassState::kFogLinear);
    }
}

// Weighed by alpha (the depth of field's first blur), a sharp texel (alpha 0:
// no blur factor) among blurred ones (alpha 1) adds none of its colour to
// them: each pixel's colour, divided by its alpha, stays the grey of the
// blurred ones, while a plain blur of the same picture, after it, spreads
// the white texel along its row again.
TEST_F(FullscreenPassGlTest, BlurWeighedByAlphaSpreadsNoColourOfASharpTexel) {
    // Targets with alpha, as the game's back buffer copy holds the blur factor in it.
    for (int32_t slot : {kSource, kBlurred}) {
        hdr(slot).deallocate();
        hdr(slot).format = platform::kFormatA8R8G8B8;
        ASSERT_TRUE(hdr(slot).allocate());
    }
    core().target_clear_color = 0xFF404040u;
    ASSERT_EQ(device().device()->set_render_state(platform::kRsColorWriteEnable, 15), platform::kOk);
    ASSERT_TRUE(hdr(kSource).begin_render());
    const platform::Rect texel{lit_x_, lit_y_, lit_x_ + 1, lit_y_ + 1};
    EXPECT_EQ(device().device()->clear(1, &texel, platform::kClearTarget, 0x00FFFFFFu, 1.0f, 0),
              platform::kOk);
    ASSERT_TRUE(hdr(kSource).end_render());
    const uint32_t x0 = static_cast<uint32_t>(lit_x_);
    const uint32_t y0 = static_cast<uint32_t>(lit_y_);
    platform::GfxRef<platform::Surface> source = pixels(kSource);
    ASSERT_TRUE(source);
    ASSERT_TRUE(near_color(source->read_pixel(x0, y0), 0x00FFFFFFu));
    ASSERT_TRUE(near_color(source->read_pixel(x0 + 1, y0), 0xFF404040u));

    for (const bool weighed : {true, false}) {
        SCOPED_TRACE(weighed ? "weighed by alpha" : "plain");
        ASSERT_TRUE(hdr(kBlurred).render_blur(0, core().texture_set()[kSource], 1.0f, 0.0f, 2.0f, weighed));
        platform::GfxRef<platform::Surface> blurred = pixels(kBlurred);
        ASSERT_TRUE(blurred);
        for (uint32_t d : {1u, 3u}) {
            SCOPED_TRACE(d);
            for (const uint32_t x : {x0 - d, x0 + d}) {
                const uint32_t pixel = blurred->read_pixel(x, y0);
                const int32_t alpha = static_cast<int32_t>(pixel >> 24);
                // The sharp texel's weight is missing from its neighbours' alpha either way.
                EXPECT_LT(alpha, 252);
                EXPECT_GT(alpha, 128);
                const double grey = 255.0 * red_of(pixel) / std::max(alpha, 1);
                if (weighed) {
                    EXPECT_NEAR(grey, 0x40, 3.0);
                } else {
                    EXPECT_GT(red_of(pixel), 0x40 + 4);
                }
            }
        }
    }
}

// A pass whose every tap lands on a texel centre of its source (the source the
// target's size or a whole multiple of it, the taps whole texels apart, the
// texel offsets putting the pixels on centres) reads it point-sampled, which
// reads the same texels for less; any other pass filters. The blur's picture
// stays that of a filtered read: the lone texel spreads along its row alike.
TEST_F(FullscreenPassGlTest, PassesReadTexelCentresUnfiltered) {
    draw_lone_texel();
    struct Case {
        const char* name;
        float offset_x;
        float texel_offset_x;
        bool weighed;
        bool point;
    } cases[] = {
        {"whole texels apart", 1.0f, -0.5f, false, true},
        {"weighed, whole texels apart", 2.0f, -0.5f, true, true},
        {"half texels apart", 0.5f, -0.5f, false, false},
        {"pixels between texels", 1.0f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_settings().core.hdr_texel_x_offset = c.texel_offset_x;
        ASSERT_TRUE(
            hdr(kBlurred).render_blur(0, core().texture_set()[kSource], c.offset_x, 0.0f, 2.0f, c.weighed));
        for (const platform::SamplerStateType type : {platform::kSampMinFilter, platform::kSampMagFilter}) {
            uint32_t filter = 0;
            EXPECT_EQ(device().device()->get_sampler_state(0, type, filter), platform::kOk);
            EXPECT_EQ(filter == platform::kTexfPoint, c.point) << filter;
        }
        if (c.point && !c.weighed)
            check_lone_texel_blur(static_cast<uint32_t>(lit_x_), static_cast<uint32_t>(lit_y_));
    }
}
