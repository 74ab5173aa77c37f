// The back buffer's overlay on the OpenGL backend: what it shows against the
// blended draw it stands for, when that draw is made, and the copy to the
// window that mixes it in.

#include "platform/gfx/gl_overlay_quad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_resources.h"
#include "support/gl_test_device.h"

namespace gl_overlay_quad_test {

using namespace platform;

namespace {

// The patterns below are made for this size: a larger one would push their products past eight
// bits.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// The members follow the order kScreenFvf implies: 16 bytes of transformed position, the colour at
// 16 and the coordinates at 20, 28 bytes in all. Changing one without the other makes the device
// read the wrong fields.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// The screen under the overlay: colours and alpha varying pixel by pixel.
uint32_t under(uint32_t x, uint32_t y) {
    // Pixel (1, 0) gives alpha 3, red 4, green 0 and blue 0xF0, or 0x030400F0. The largest values
    // at 64 by 32 are alpha 220, red 252 and green 248, so no channel spills into its neighbour.
    return (x * 3u + y) << 24 | (x * 4u) << 16 | (y * 8u) << 8 | ((x + y) % 2 ? 0xF0u : 0x10u);
}

// The overlay: half the screen's size, alpha from clear to opaque.
uint32_t over(uint32_t x, uint32_t y) {
    // Over 32 by 16 texels red falls from 255 to 38 and green rises to 225. The alpha sum can pass
    // 255 and then wraps: (31, 15) gives 308, kept as 52. As alpha is the top byte, the excess
    // bits drop out without touching another channel.
    return (x * 8u + y * 4u) << 24 | (0xFFu - x * 7u) << 16 | (y * 15u) << 8 | 0x80u;
}

}  // namespace

// Sets up a device with an open scene and the states that hold for all draws. The drawing helpers
// set the other states they depend on themselves, so tests may call them in any order. Their fatal
// assertions return from the helper only, not from the test that called it.
class GlOverlayQuadTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        PresentParameters params = windowed_parameters(kWidth, kHeight);
        // The format has an alpha channel, as the tests check that the overlay leaves the screen's
        // alpha as it was.
        params.back_buffer_format = kFormatA8R8G8B8;
        device_ = make_gl_device(params);
        ASSERT_TRUE(device_);
        ASSERT_EQ(kOk, device_->begin_scene());
        // Without lighting, culling and depth, a quad's pixels reach the colour buffer whatever
        // its winding or depth.
        for (auto [state, value] : {std::pair<RenderStateType, uint32_t>{kRsLighting, 0},
                                    {kRsCullMode, kCullNone},
                                    {kRsZEnable, 0},
                                    {kRsZWriteEnable, 0}})
            ASSERT_EQ(kOk, device_->set_render_state(state, value));
        // The stage passes its first argument straight through for colour and alpha. The helpers
        // switch only the colour argument, between the texture and the vertex colour.
        for (auto [stage, op] : {std::pair<TextureStageStateType, uint32_t>{kTssColorOp, kTopSelectArg1},
                                 {kTssColorArg1, kTaTexture},
                                 {kTssAlphaOp, kTopSelectArg1},
                                 {kTssAlphaArg1, kTaTexture}})
            ASSERT_EQ(kOk, device_->set_texture_stage_state(0, stage, op));
        // Clamped, so that linear filtering at the border does not mix in texels from the opposite
        // edge.
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressU, kTaddressClamp));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressV, kTaddressClamp));
        screen_ = texture(kWidth, kHeight, under);
        overlay_ = texture(kWidth / 2, kHeight / 2, over);
        // texture() records failures without stopping, so a missing texture has to be caught here.
        ASSERT_TRUE(screen_);
        ASSERT_TRUE(overlay_);
    }

    // Creates a one-level texture and fills it by calling texel for each position. It returns a
    // value, which rules out fatal assertions, so a failed creation is recorded and an empty
    // reference goes back.
    GfxRef<Texture> texture(uint32_t width, uint32_t height,
                            const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        GfxRef<Texture> made;
        EXPECT_EQ(kOk, device_->create_texture(width, height, 1, 0, kFormatA8R8G8B8, kPoolManaged, made));
        if (!made) return made;
        LockedRect locked;
        EXPECT_EQ(kOk, made->lock_rect(0, locked, nullptr, 0));
        for (uint32_t y = 0; y < height; ++y) {
            // Rows are found through the pitch, which may be larger than width * 4.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (uint32_t x = 0; x < width; ++x) row[x] = texel(x, y);
        }
        EXPECT_EQ(kOk, made->unlock_rect(0));
        return made;
    }

    // A quad whose corners lie on the rectangle's pixel edges, as a
    // transformed quad over a viewport lands: pixel i reads u = i / width.
    void quad(const Rect& rect, uint32_t color = 0xFFFFFFFF) {
        const auto x0 = static_cast<float>(rect.left), y0 = static_cast<float>(rect.top);
        const auto x1 = static_cast<float>(rect.right), y1 = static_cast<float>(rect.bottom);
        // Strip order: top left, top right, bottom left, bottom right. Over the whole screen,
        // pixel i reads the half-size overlay at i / 2 texels: pixel 1 falls on the centre of
        // texel 0, and pixel 2 halfway between texels 0 and 1, so filtering takes part in the
        // comparison.
        const ScreenVertex corners[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                                         {x1, y0, 0.5f, 1, color, 1, 0},
                                         {x0, y1, 0.5f, 1, color, 0, 1},
                                         {x1, y1, 0.5f, 1, color, 1, 1}};
        ASSERT_EQ(kOk, device_->set_fvf(kScreenFvf));
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, corners, sizeof(ScreenVertex)));
    }

    // The screen's picture drawn texel for pixel, alpha included.
    void draw_screen() {
        // Puts back the argument that draw_square may have left on the vertex colour.
        ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg1, kTaTexture));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 0));
        // 15 writes all four channels, so the screen's alpha arrives as well; the other helpers
        // use 7, which leaves alpha out.
        ASSERT_EQ(kOk, device_->set_render_state(kRsColorWriteEnable, 15));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfPoint));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMinFilter, kTexfPoint));
        ASSERT_EQ(kOk, device_->set_texture(0, screen_.get()));
        quad(Rect{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
    }

    // The draw the overlay stands for: the image over the rectangle, linearly
    // filtered, blended into the colour only.
    void draw_overlay(const Rect& rect, BackBufferOverlayBlend blend) {
        ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg1, kTaTexture));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 1));
        // The two modes differ in the source factor alone. With source 200, alpha 128 and 100
        // underneath, kAlpha gives about 100 + 50 = 150, while kPremultiplied takes the source as
        // already scaled and gives 200 + 50 = 250.
        ASSERT_EQ(kOk,
                  device_->set_render_state(
                      kRsSrcBlend, blend == BackBufferOverlayBlend::kAlpha ? kBlendSrcAlpha : kBlendOne));
        ASSERT_EQ(kOk, device_->set_render_state(kRsDestBlend, kBlendInvSrcAlpha));
        ASSERT_EQ(kOk, device_->set_render_state(kRsColorWriteEnable, 7));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfLinear));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMinFilter, kTexfLinear));
        ASSERT_EQ(kOk, device_->set_texture(0, overlay_.get()));
        quad(rect);
    }

    // An opaque white square of the vertices' colour.
    void draw_square(const Rect& rect) {
        // Takes the colour from the vertices, white by the default of quad(), so no texture is
        // needed.
        ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg1, kTaDiffuse));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsColorWriteEnable, 7));
        ASSERT_EQ(kOk, device_->set_texture(0, nullptr));
        quad(rect);
    }

    // The back buffer row by row from the top, pixel (x, y) at index y * kWidth + x. Reading has
    // to bring in an overlay that is still waiting. The result is empty when the read-back fails,
    // which is why tests check the size before they index.
    std::vector<uint32_t> picture() {
        GfxRef<Surface> copy = read_back(*device_, *device_->back_buffer(0));
        std::vector<uint32_t> pixels;
        if (!copy) return pixels;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) pixels.push_back(copy->read_pixel(x, y));
        return pixels;
    }

    // Declared first and so destroyed last, after the references to the textures made from it.
    GfxRef<GfxDevice> device_;
    GfxRef<Texture> screen_;
    GfxRef<Texture> overlay_;
};

// Makes the same picture twice, once by the blended draw and once by setting the overlay, and
// demands equality to the last bit.
TEST_F(GlOverlayQuadTest, ShowsWhatTheBlendedDrawItStandsForShows) {
    const Rect whole{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    // Leaves a border of 4 pixels at the sides and 2 above and below, where the screen must show
    // unchanged.
    const Rect letterbox{4, 2, 60, 30};
    const struct {
        Rect rect;
        BackBufferOverlayBlend blend;
    } cases[] = {{whole, BackBufferOverlayBlend::kAlpha},
                 {whole, BackBufferOverlayBlend::kPremultiplied},
                 {letterbox, BackBufferOverlayBlend::kAlpha}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.left);
        draw_screen();
        draw_overlay(c.rect, c.blend);
        const std::vector<uint32_t> drawn = picture();
        // Covers the first result completely, so the second picture starts from the same screen.
        draw_screen();
        ASSERT_EQ(kOk, device_->set_back_buffer_overlay(overlay_.get(), &c.rect, c.blend));
        const std::vector<uint32_t> shown = picture();
        // Two empty pictures would compare equal, so the size comes first.
        ASSERT_EQ(drawn.size(), kWidth * kHeight);
        ASSERT_EQ(drawn, shown);
        // The overlay changed the screen, and left its alpha.
        int changed = 0;
        // Equal pictures alone would not show that the overlay appeared at all. More than half of
        // the 2048 pixels must differ from the bare screen; the letterbox covers 56 * 28 = 1568 of
        // them.
        for (uint32_t i = 0; i < drawn.size(); ++i) {
            const uint32_t x = i % kWidth, y = i / kWidth;
            ASSERT_EQ(under(x, y) >> 24, shown[i] >> 24) << x << ", " << y;
            changed += (shown[i] & 0xFFFFFF) != (under(x, y) & 0xFFFFFF);
        }
        EXPECT_GT(changed, static_cast<int>(kWidth * kHeight / 2));
    }
}

// A waiting overlay belongs beneath later draws, survives a present, and is dropped by a clear of
// the whole buffer.
TEST_F(GlOverlayQuadTest, IsDrawnBeforeWhatIsDrawnOverItAndGoesWithAClear) {
    const Rect whole{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    const Rect spot{10, 10, 20, 20};
    const auto blend = BackBufferOverlayBlend::kAlpha;
    // Drawn, then a white square over it.
    draw_screen();
    draw_overlay(whole, blend);
    draw_square(spot);
    const std::vector<uint32_t> drawn = picture();

    draw_screen();
    // A null rectangle means the whole back buffer, as the comparison with the draw over the whole
    // screen shows.
    ASSERT_EQ(kOk, device_->set_back_buffer_overlay(overlay_.get(), nullptr, blend));
    // The present shows it and keeps it waiting on the back buffer.
    ASSERT_EQ(kOk, device_->end_scene());
    ASSERT_EQ(kOk, device_->present(nullptr, nullptr, nullptr));
    ASSERT_EQ(kOk, device_->begin_scene());
    // The overlay has to be drawn into the buffer before this square. Mixed in afterwards, it
    // would tint the white and the pictures would differ.
    draw_square(spot);
    EXPECT_EQ(drawn, picture());

    // Cleared whole, the back buffer shows the clear only.
    draw_screen();
    ASSERT_EQ(kOk, device_->set_back_buffer_overlay(overlay_.get(), nullptr, blend));
    // No rectangles means the whole target. An overlay still waiting after this would show through
    // the clear colour below.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0x20406080, 1.0f, 0));
    for (const uint32_t pixel : picture()) ASSERT_EQ(0x20406080u, pixel);
}

// The overlay keeps the image as it was when set, even if the image is a render target that is
// drawn into before the back buffer is read.
TEST_F(GlOverlayQuadTest, AnImageDrawnIntoAfterwardsShowsWhatItHeldWhenSet) {
    GfxRef<Texture> target;
    ASSERT_EQ(kOk, device_->create_texture(kWidth / 2, kHeight / 2, 1, kUsageRenderTarget, kFormatA8R8G8B8,
                                           kPoolDefault, target));
    GfxRef<Surface> level;
    ASSERT_EQ(kOk, target->get_surface_level(0, level));
    GfxRef<Surface> back_buffer;
    ASSERT_EQ(kOk, device_->get_back_buffer(0, 0, kBackBufferMono, back_buffer));
    // Clears the image to one colour and makes the back buffer the target again, so that later
    // calls apply to the back buffer.
    const auto fill = [&](uint32_t color) {
        ASSERT_EQ(kOk, device_->set_render_target(0, level.get()));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, color, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_render_target(0, back_buffer.get()));
    };
    // Opaque red, then opaque blue in the image: the back buffer keeps the red.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
    fill(0xFFFF0000);
    // Set while the image is red. An opaque source replaces the black completely, and the back
    // buffer's own alpha of 0xFF stays, which gives 0xFFFF0000.
    ASSERT_EQ(kOk, device_->set_back_buffer_overlay(target.get(), nullptr, BackBufferOverlayBlend::kAlpha));
    fill(0xFF0000FF);
    for (const uint32_t pixel : picture()) ASSERT_EQ(0xFFFF0000u, pixel);
}

// Both rectangles must be refused without leaving an overlay behind.
TEST_F(GlOverlayQuadTest, RefusesARectangleOutsideTheBackBuffer) {
    // One pixel too wide; the other rectangle has equal left and right edges and so covers
    // nothing.
    const Rect outside{0, 0, static_cast<int32_t>(kWidth) + 1, static_cast<int32_t>(kHeight)};
    const Rect empty{8, 8, 8, 16};
    for (const Rect& rect : {outside, empty})
        EXPECT_EQ(kErrInvalidCall,
                  device_->set_back_buffer_overlay(overlay_.get(), &rect, BackBufferOverlayBlend::kAlpha));
    // Nothing was set: the screen reads as drawn.
    draw_screen();
    const std::vector<uint32_t> pixels = picture();
    ASSERT_EQ(pixels.size(), kWidth * kHeight);
    // Also shows that draw_screen puts each texel on its own pixel unchanged, which the other
    // tests build on.
    for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(under(i % kWidth, i / kWidth), pixels[i]);
}

// The copy to the window, into a framebuffer of the test's own: the back
// buffer with the overlay mixed in, rows flipped, as the blended draw and a
// copy would show it.
TEST_F(GlOverlayQuadTest, TheCopyToTheWindowMixesTheOverlayIn) {
    const Rect whole{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    const BackBufferOverlayBlend blends[] = {BackBufferOverlayBlend::kAlpha,
                                             BackBufferOverlayBlend::kPremultiplied};
    // The expected pictures come from the device first, because the raw GL calls further down
    // change bindings behind its back.
    std::vector<uint32_t> drawn[2];
    for (int i = 0; i < 2; ++i) {
        draw_screen();
        draw_overlay(whole, blends[i]);
        drawn[i] = picture();
        ASSERT_EQ(drawn[i].size(), kWidth * kHeight);
    }

    // GL's own images of the two pictures, their first rows first; the
    // device draws nothing after this.
    const auto image = [](uint32_t width, uint32_t height, uint32_t (*texel)(uint32_t, uint32_t)) {
        std::vector<uint8_t> bytes;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = texel(x, y);
                // GL wants the bytes as red, green, blue, alpha, while the pixel holds alpha on
                // top: 0x030400F0 becomes 04 00 F0 03.
                for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<uint8_t>(p >> shift));
            }
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return name;
    };
    const GLuint back = image(kWidth, kHeight, under);
    const GLuint overlay = image(kWidth / 2, kHeight / 2, over);
    GLuint window = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &window);
    glBindTexture(GL_TEXTURE_2D, window);
    // No data, just storage: this texture takes the place of the window's colour buffer.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    // This target binds for drawing and reading alike, so present draws into the texture and
    // glReadPixels reads from it.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, window, 0);
    {
        // The block ends the quad's life before the textures are deleted and before the final
        // error check, which thus covers its clean-up too.
        GlOverlayQuad quad;
        for (int i = 0; i < 2; ++i) {
            // All rectangles are the whole picture and the sizes agree, so one back buffer pixel
            // lands on one window pixel and nothing is scaled.
            ASSERT_TRUE(quad.present(back, kWidth, kHeight, whole, overlay, whole, blends[i], kWidth, kHeight,
                                     whole));
            std::vector<uint8_t> shown(kWidth * kHeight * 4);
            // A row is 64 * 4 = 256 bytes, a multiple of GL's default pack alignment of 4, so the
            // rows follow each other without gaps.
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
            // GL returns the bottom row first: picture row 0 is found in row 31 of what was read.
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    // The window's bottom row shows the picture's last.
                    const uint8_t* p = &shown[((kHeight - 1 - y) * kWidth + x) * 4];
                    const uint32_t rgb =
                        static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
                    // Alpha is masked off and not compared. The tolerance of 1 leaves room for
                    // rounding, as this mix and the device's blended draw need not round alike.
                    ASSERT_TRUE(near_color(rgb, drawn[i][y * kWidth + x] & 0xFFFFFF, 1)) << x << ", " << y;
                }
            }
        }
    }
    glDeleteFramebuffers(1, &framebuffer);
    for (GLuint name : {back, overlay, window}) glDeleteTextures(1, &name);
    // Catches an error left behind by the GL calls above, including those made by present.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

}  // namespace gl_overlay_quad_test
