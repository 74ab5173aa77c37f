/*
 * Draws small scenes through a GL-backed graphics device and compares the resulting pixels with
 * colours worked out by hand. The fixture opens a 64 x 32 device, begins a scene, turns lighting
 * off and clears to black, so a test starts at once with its states, textures and draws. Geometry
 * goes in mostly as pre-transformed pixel quads through one helper, and results come back through
 * the fixture's read-back of a surface. Device states persist from one draw to the next, so loops
 * inside a test set or restore what an earlier turn changed.
 */
#include "platform/gfx/gl_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_resources.h"
#include "support/gl_test_device.h"

namespace gl_draw_test {

using namespace platform;

namespace {

// Screen vertices: pixels, their centres on whole numbers.
struct ScreenVertex {
    // The members lie in the order the flags of kScreenFvf name them, and sizeof of the struct (28
    // bytes) is handed over as the stride, so a change to one needs the same change to the other.
    // Colours are packed as 0xAARRGGBB.
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// No test here sets a transform, so these positions act as clip-space coordinates: x and y run
// from -1 to 1, y upwards, and the viewport turns them into pixels.
struct SceneVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t kSceneFvf = kFvfXyz | kFvfDiffuse;

// Render states are 32-bit words, and those that hold a float (fog range, depth bias, point size)
// take its bits, not a converted number: 1.0f travels as 0x3F800000. The memcpy reads the bits
// without breaking the aliasing rules.
uint32_t float_word(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// A quad covering the pixels [left, right) x [top, bottom) exactly.
void screen_quad(GfxDevice& device, float left, float top, float right, float bottom, uint32_t color,
                 float z = 0.5f, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
    // Half a pixel is taken off each edge because pixel centres lie on whole numbers: left 10 and
    // right 20 become 9.5 and 19.5, which enclose the centres 10 to 19. The corners go top left,
    // top right, bottom left, bottom right, so the strip is clockwise on the screen and survives
    // the culling of counter-clockwise triangles.
    const ScreenVertex quad[4] = {{left - 0.5f, top - 0.5f, z, 1.0f, color, u0, v0},
                                  {right - 0.5f, top - 0.5f, z, 1.0f, color, u1, v0},
                                  {left - 0.5f, bottom - 0.5f, z, 1.0f, color, u0, v1},
                                  {right - 0.5f, bottom - 0.5f, z, 1.0f, color, u1, v1}};
    // The vertex format is set on each call, replacing whatever layout the test used before. A
    // failing ASSERT leaves this helper alone; the calling test carries on after it.
    ASSERT_EQ(kOk, device.set_fvf(kScreenFvf));
    ASSERT_EQ(kOk, device.draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(ScreenVertex)));
}

}  // namespace

class GlDrawTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        device_ = make_gl_device(windowed_parameters(64, 32));
        ASSERT_TRUE(device_);
        ASSERT_EQ(kOk, device_->begin_scene());
        // The quads carry colours but no normals, so lighting is off and the vertex colour reaches
        // the texture stages as given.
        ASSERT_EQ(kOk, device_->set_render_state(kRsLighting, 0));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
    }

    // A surface's pixels as GL holds them.
    GfxRef<Surface> pixels(Surface* target = nullptr) {
        return read_back(*device_, target ? *target : *device_->back_buffer(0));
    }

    // Fills a one-level texture by asking texel for the 0xAARRGGBB value at each x, y. Failures
    // are reported with EXPECT, since ASSERT cannot be used in a function that returns a value;
    // callers therefore check the returned reference before using it.
    GfxRef<Texture> argb_texture(uint32_t width, uint32_t height,
                                 const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        GfxRef<Texture> texture;
        EXPECT_EQ(kOk, device_->create_texture(width, height, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
        if (!texture) return texture;
        LockedRect locked;
        EXPECT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
        for (uint32_t y = 0; y < height; ++y) {
            // Rows are found through the pitch, counted in bytes, because a locked row may be
            // longer than width times four bytes.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
            for (uint32_t x = 0; x < width; ++x) row[x] = texel(x, y);
        }
        EXPECT_EQ(kOk, texture->unlock_rect(0));
        return texture;
    }

    GfxRef<GfxDevice> device_;
};

TEST_F(GlDrawTest, ScreenQuadsFromHalfPixelsCoverExactlyTheirPixels) {
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
    screen_quad(*device_, 0, 0, 64, 32, 0xFFFF0000);
    screen_quad(*device_, 10, 4, 20, 8, 0xFF00FF00);
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Edge pixels and their neighbours are compared alike: column 10 must be green and
            // column 20 red again, so a quad off by one pixel in either direction fails. Forcing
            // the alpha of the value read to FF leaves alpha out of the comparison.
            bool inner = x >= 10 && x < 20 && y >= 4 && y < 8;
            ASSERT_EQ(inner ? 0xFF00FF00u : 0xFFFF0000u, shot->read_pixel(x, y) | 0xFF000000u)
                << x << ", " << y;
        }
    }
}

TEST_F(GlDrawTest, TransformedQuadsLandOnThePixelsTheViewportGives) {
    // The covered rectangle follows from the viewport by hand: x = left + (clip x + 1) / 2 *
    // width. In the second case -0.5 gives 8 + 0.25 * 32 = 16 and 0.5 gives 8 + 0.75 * 32 = 32,
    // while y 1 lands on row 4 and y 0 on 4 + 0.5 * 16 = 12. Right and bottom are exclusive.
    struct Case {
        Viewport viewport;
        Rect covered;
    };
    // A clip-space quad from x -0.5 to 0.5 and y 0 to 1 (the upper half):
    // edges fall between pixel centres once centres lie on whole numbers.
    const Case cases[] = {{Viewport{0, 0, 64, 32, 0.0f, 1.0f}, Rect{16, 0, 48, 16}},
                          {Viewport{8, 4, 32, 16, 0.0f, 1.0f}, Rect{16, 4, 32, 12}}};
    for (const Case& c : cases) {
        ASSERT_EQ(kOk, device_->set_viewport(Viewport{0, 0, 64, 32, 0.0f, 1.0f}));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_viewport(c.viewport));
        // Clip space is 2 wide, so one pixel is 2 / width. The quad shifts left and up: in the 64
        // wide viewport its edges move from 16 and 48 to 15.5 and 47.5, which takes in the centre
        // of pixel 16 and leaves out that of pixel 48.
        float px = 1.0f / c.viewport.width;  // half a pixel in clip space
        float py = 1.0f / c.viewport.height;
        const SceneVertex quad[4] = {{-0.5f - px, 1.0f + py, 0.5f, 0xFFFFFFFF},
                                     {0.5f - px, 1.0f + py, 0.5f, 0xFFFFFFFF},
                                     {-0.5f - px, 0.0f + py, 0.5f, 0xFFFFFFFF},
                                     {0.5f - px, 0.0f + py, 0.5f, 0xFFFFFFFF}};
        ASSERT_EQ(kOk, device_->set_fvf(kSceneFvf));
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(SceneVertex)));
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                bool inside =
                    static_cast<int32_t>(x) >= c.covered.left && static_cast<int32_t>(x) < c.covered.right &&
                    static_cast<int32_t>(y) >= c.covered.top && static_cast<int32_t>(y) < c.covered.bottom;
                ASSERT_EQ(inside ? 0xFFFFFFu : 0u, shot->read_pixel(x, y) & 0xFFFFFF)
                    << x << ", " << y << " in viewport " << c.viewport.x;
            }
        }
    }
}

// Three kinds of texture are drawn into one frame and read back once: the plain one in columns 0
// to 3, the compressed one in 8 to 11 and the six cube faces from column 16 on, four columns each.
// Keeping the areas apart lets a failure be traced to one kind.
TEST_F(GlDrawTest, TexturedQuadsShowTheirTexels) {
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    // A8R8G8B8, 4 x 4, drawn texel for pixel.
    auto texel = [](uint32_t x, uint32_t y) {
        // The largest values, 3 * 60 = 180 and 3 * 70 = 210, stay within a byte, so the channels
        // cannot run into each other and the sixteen texels all differ. The same function later
        // gives the expected colours.
        return 0xFF000000u | (x * 60u) << 16 | (y * 70u) << 8 | 0x30u;
    };
    GfxRef<Texture> argb = argb_texture(4, 4, texel);
    ASSERT_TRUE(argb);
    ASSERT_EQ(kOk, device_->set_texture(0, argb.get()));
    screen_quad(*device_, 0, 0, 4, 4, 0xFFFFFFFF);

    // DXT1: one block, red and blue ends, the four indices in turn per row.
    GfxRef<Texture> dxt;
    ASSERT_EQ(kOk, device_->create_texture(4, 4, 1, 0, kFormatDXT1, kPoolManaged, dxt));
    LockedRect locked;
    ASSERT_EQ(kOk, dxt->lock_rect(0, locked, nullptr, 0));
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    std::memcpy(locked.bits, block, sizeof(block));
    ASSERT_EQ(kOk, dxt->unlock_rect(0));
    ASSERT_EQ(kOk, device_->set_texture(0, dxt.get()));
    screen_quad(*device_, 8, 0, 12, 4, 0xFFFFFFFF);

    // A cube: each face one colour, picked by a direction per quad.
    GfxRef<CubeTexture> cube;
    ASSERT_EQ(kOk, device_->create_cube_texture(1, 1, 0, kFormatA8R8G8B8, kPoolManaged, cube));
    // The order must match that of the directions below: the face at an index is expected where
    // the direction at the same index points.
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (uint32_t face = 0; face < 6; ++face) {
        ASSERT_EQ(kOk, cube->lock_rect(static_cast<CubeFace>(face), 0, locked, nullptr, 0));
        std::memcpy(locked.bits, &faces[face], 4);
        ASSERT_EQ(kOk, cube->unlock_rect(static_cast<CubeFace>(face), 0));
    }
    ASSERT_EQ(kOk, device_->set_texture(0, cube.get()));
    struct CubeVertex {
        float x, y, z, rhw;
        float s, t, r;
    };
    // The component of greatest size picks the face, here 1 or -1 against 0.1 and 0.2. All four
    // corners of a quad carry the same direction, so its pixels all sample the same face.
    const float directions[6][3] = {{1, 0.1f, 0.2f},  {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                    {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    ASSERT_EQ(kOk, device_->set_fvf(kFvfXyzRhw | kFvfTex1 | fvf_texcoord_size(3, 0)));
    for (uint32_t face = 0; face < 6; ++face) {
        float left = 16.0f + face * 4.0f;
        const float* d = directions[face];
        const CubeVertex quad[4] = {{left - 0.5f, -0.5f, 0.5f, 1, d[0], d[1], d[2]},
                                    {left + 3.5f, -0.5f, 0.5f, 1, d[0], d[1], d[2]},
                                    {left - 0.5f, 3.5f, 0.5f, 1, d[0], d[1], d[2]},
                                    {left + 3.5f, 3.5f, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(CubeVertex)));
    }

    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_TRUE(near_color(shot->read_pixel(x, y) & 0xFFFFFF, texel(x, y) & 0xFFFFFF))
                << x << ", " << y;
        }
    }
    // Indices 0, 1, 2, 3: red, blue, two thirds red, one third red.
    const uint32_t dxt_colors[4] = {0xFF0000, 0x0000FF, 0xAA0055, 0x5500AA};
    // Two thirds of 255 is 170 (AA) and one third is 85 (55), which gives the two mixed colours.
    // The pattern repeats on each row, so the column alone picks the expected value.
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_TRUE(near_color(shot->read_pixel(8 + x, y) & 0xFFFFFF, dxt_colors[x], 3))
                << x << ", " << y;
        }
    }
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_TRUE(near_color(shot->read_pixel(17 + face * 4, 1) & 0xFFFFFF, faces[face] & 0xFFFFFF))
            << face;
    }
}

TEST_F(GlDrawTest, SamplerStatesChooseFilterAndAddressing) {
    // Two texels, left dark and right bright, stretched over eight pixels with
    // texture coordinates from 0 to 2.
    GfxRef<Texture> texture =
        argb_texture(2, 1, [](uint32_t x, uint32_t) { return x ? 0xFFC0C0C0u : 0xFF404040u; });
    ASSERT_TRUE(texture);
    ASSERT_EQ(kOk, device_->set_texture(0, texture.get()));
    // Eight pixels share two turns of the texture, so a pixel centre has u = (x + 0.5) / 4: pixel
    // 1 reads 0.375 and falls in the dark texel, pixel 2 reads 0.625 and falls in the bright one.
    // From pixel 4 on u is above 1 and the addressing mode decides: wrap starts again, clamp
    // repeats the last texel, mirror runs backwards and border gives the set colour.
    struct Case {
        uint32_t address;
        uint32_t filter;
        uint32_t expected[8];
    };
    const uint32_t d = 0x404040;
    const uint32_t b = 0xC0C0C0;
    const Case cases[] = {
        {kTaddressWrap, kTexfPoint, {d, d, b, b, d, d, b, b}},
        {kTaddressClamp, kTexfPoint, {d, d, b, b, b, b, b, b}},
        {kTaddressMirror, kTexfPoint, {d, d, b, b, b, b, d, d}},
        {kTaddressBorder, kTexfPoint, {d, d, b, b, 0x102030, 0x102030, 0x102030, 0x102030}},
    };
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampBorderColor, 0xFF102030));
    for (const Case& c : cases) {
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressU, c.address));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMinFilter, c.filter));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, c.filter));
        screen_quad(*device_, 0, 0, 8, 1, 0xFFFFFFFF, 0.5f, 0.0f, 0.0f, 2.0f, 1.0f);
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        for (uint32_t x = 0; x < 8; ++x) {
            EXPECT_TRUE(near_color(shot->read_pixel(x, 0) & 0xFFFFFF, c.expected[x]))
                << c.address << " at " << x;
        }
    }
    // Linear filtering blends the two texels between their centres.
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressU, kTaddressClamp));
    // Four pixels to a texel is an enlargement, so the magnifying filter is the one that counts
    // and the other can stay at point.
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfLinear));
    screen_quad(*device_, 0, 0, 8, 1, 0xFFFFFFFF, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f);
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    // With u from 0 to 1, pixel 3 has its centre at 0.4375, which is 0.375 of the way from the
    // dark texel's centre to the bright one's: 0x40 + 0.375 * 0x80 = 0x70. Pixel 4 is 0.625 of the
    // way, which gives 0x90.
    EXPECT_TRUE(near_color(shot->read_pixel(3, 0) & 0xFFFFFF, 0x707070, 4));
    EXPECT_TRUE(near_color(shot->read_pixel(4, 0) & 0xFFFFFF, 0x909090, 4));
}

// Runs a table of state changes, each on a freshly reset device and a new 32 x 32 target. A case
// is a step that sets states, a step that draws and the pixels to look at. The whole ARGB value is
// compared, so the alpha in an expected colour counts as well.
TEST_F(GlDrawTest, EachStateChangesThePixelsAsItSays) {
    GfxRef<Surface> target;
    ASSERT_EQ(kOk,
              device_->create_render_target(32, 32, kFormatA8R8G8B8, kMultiSampleNone, 0, false, target));
    GfxRef<Surface> depth;
    ASSERT_EQ(kOk,
              device_->create_depth_stencil_surface(32, 32, kFormatD24S8, kMultiSampleNone, 0, false, depth));
    ASSERT_TRUE(target && depth);

    struct Probe {
        uint32_t x, y, argb;
    };
    using Step = std::function<void(GfxDevice&)>;
    struct Case {
        const char* name;
        Step states;
        Step draw;
        std::vector<Probe> probes;
    };
    // Half blue and opaque, laid down before each case. A probe that expects this value says that
    // the draw did not change the pixel.
    const uint32_t base = 0xFF000080;
    auto full = [](uint32_t color, float z = 0.5f) {
        // Returns the draw as a step to run later, so colour and depth are captured by value;
        // references to the arguments would dangle by then.
        return [=](GfxDevice& d) { screen_quad(d, 0, 0, 32, 32, color, z); };
    };
    auto rs = [](std::vector<std::pair<RenderStateType, uint32_t>> states) {
        return [=](GfxDevice& d) {
            for (const auto& s : states) ASSERT_EQ(kOk, d.set_render_state(s.first, s.second));
        };
    };
    auto triangle = [](bool clockwise) {
        return [=](GfxDevice& d) {
            // The corners are top left, top right and bottom left, which is clockwise with y
            // pointing down; swapping the last two turns the triangle over. They need no
            // half-pixel shift because the probe at 4, 4 lies well inside.
            ScreenVertex a{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0};
            ScreenVertex b{32, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0};
            ScreenVertex c{0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0};
            const ScreenVertex vertices[3] = {a, clockwise ? b : c, clockwise ? c : b};
            ASSERT_EQ(kOk, d.set_fvf(kScreenFvf));
            ASSERT_EQ(kOk, d.draw_primitive_up(kPrimitiveTriangleList, 1, vertices, sizeof(ScreenVertex)));
        };
    };
    // Expected colours follow from base. Alpha blending: red 255 * 128/255 = 0x80, blue 0x80 *
    // 127/255, about 0x40. Reverse subtract takes the scaled source from the target: blue 0x80 -
    // 0x40 = 0x40, and alpha stays FF because the factor's alpha is 0. Linear fog at depth 0.25
    // between 0 and 1 keeps 0.75 of the draw, so blue is 0xBF and red, the fog's share, 0x40. The
    // write mask lets green and alpha through and keeps the blue of base.
    const Case cases[] = {
        {"no blending", rs({}), full(0x80FF0000), {{5, 5, 0x80FF0000}}},
        {"alpha blending",
         rs({{kRsAlphaBlendEnable, 1}, {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendInvSrcAlpha}}),
         full(0x80FF0000),
         {{5, 5, 0xC0800040}}},
        {"additive blending",
         rs({{kRsAlphaBlendEnable, 1}, {kRsSrcBlend, kBlendOne}, {kRsDestBlend, kBlendOne}}),
         full(0x00400000),
         {{5, 5, 0xFF400080}}},
        {"blend factor, reverse subtract",
         rs({{kRsAlphaBlendEnable, 1},
             {kRsSrcBlend, kBlendBlendFactor},
             {kRsDestBlend, kBlendOne},
             {kRsBlendOp, kBlendOpRevSubtract},
             {kRsBlendFactor, 0x00000040}}),
         full(0xFF0000FF),
         {{5, 5, 0xFF000040}}},
        {"separate alpha blending",
         rs({{kRsAlphaBlendEnable, 1},
             {kRsSrcBlend, kBlendOne},
             {kRsDestBlend, kBlendZero},
             {kRsSeparateAlphaBlendEnable, 1},
             {kRsSrcBlendAlpha, kBlendZero},
             {kRsDestBlendAlpha, kBlendOne}}),
         full(0x2000FF00),
         {{5, 5, 0xFF00FF00}}},
        {"alpha test failing",
         rs({{kRsAlphaTestEnable, 1}, {kRsAlphaFunc, kCmpGreater}, {kRsAlphaRef, 0x80}}),
         full(0x80FF0000),
         {{5, 5, base}}},
        {"alpha test passing",
         rs({{kRsAlphaTestEnable, 1}, {kRsAlphaFunc, kCmpGreaterEqual}, {kRsAlphaRef, 0x80}}),
         full(0x80FF0000),
         {{5, 5, 0x80FF0000}}},
        {"depth test hides what lies behind",
         rs({{kRsZEnable, 1}, {kRsZFunc, kCmpLess}}),
         [](GfxDevice& d) {
             // Red at 0.25 is nearer than the cleared depth of 0.5 and draws. Green at 0.75 is
             // behind both, so it shows neither over the red nor at 20, 5, where the cleared depth
             // alone stops it.
             screen_quad(d, 0, 0, 16, 32, 0xFFFF0000, 0.25f);
             screen_quad(d, 0, 0, 32, 32, 0xFF00FF00, 0.75f);
         },
         {{5, 5, 0xFFFF0000}, {20, 5, base}}},
        {"depth writes off leave the depth",
         rs({{kRsZEnable, 1}, {kRsZFunc, kCmpLess}, {kRsZWriteEnable, 0}}),
         [](GfxDevice& d) {
             // Red passes but leaves the depth at 0.5, so green at 0.4 still passes and covers it.
             screen_quad(d, 0, 0, 32, 32, 0xFFFF0000, 0.25f);
             screen_quad(d, 0, 0, 32, 32, 0xFF00FF00, 0.4f);
         },
         {{5, 5, 0xFF00FF00}}},
        {"depth writes on keep the nearer",
         rs({{kRsZEnable, 1}, {kRsZFunc, kCmpLess}}),
         [](GfxDevice& d) {
             // The same two quads with writes on: red stores 0.25, and green at 0.4 now fails
             // against it.
             screen_quad(d, 0, 0, 32, 32, 0xFFFF0000, 0.25f);
             screen_quad(d, 0, 0, 32, 32, 0xFF00FF00, 0.4f);
         },
         {{5, 5, 0xFFFF0000}}},
        {"depth bias pulls a draw forward",
         rs({{kRsZEnable, 1}, {kRsZFunc, kCmpLess}, {kRsDepthBias, float_word(-0.125f)}}),
         full(0xFFFF0000, 0.5f),
         {{5, 5, 0xFFFF0000}}},
        {"no depth bias leaves it behind",
         rs({{kRsZEnable, 1}, {kRsZFunc, kCmpLess}}),
         full(0xFFFF0000, 0.5f),
         {{5, 5, base}}},
        {"depth off draws in order",
         rs({{kRsZEnable, 0}}),
         [](GfxDevice& d) {
             screen_quad(d, 0, 0, 32, 32, 0xFFFF0000, 0.25f);
             screen_quad(d, 0, 0, 32, 32, 0xFF00FF00, 0.9f);
         },
         {{5, 5, 0xFF00FF00}}},
        {"counter-clockwise culling keeps clockwise triangles",
         rs({{kRsCullMode, kCullCcw}}),
         triangle(true),
         {{4, 4, 0xFFFFFFFF}}},
        {"counter-clockwise culling drops counter-clockwise triangles",
         rs({{kRsCullMode, kCullCcw}}),
         triangle(false),
         {{4, 4, base}}},
        {"clockwise culling drops clockwise triangles",
         rs({{kRsCullMode, kCullCw}}),
         triangle(true),
         {{4, 4, base}}},
        {"no culling keeps both", rs({{kRsCullMode, kCullNone}}), triangle(false), {{4, 4, 0xFFFFFFFF}}},
        {"colour write mask",
         rs({{kRsColorWriteEnable, kColorWriteGreen | kColorWriteAlpha}}),
         full(0x80FFFFFF),
         {{5, 5, 0x8000FF80}}},
        {"scissor",
         [](GfxDevice& d) {
             // The rectangle is not a render state, so this case needs a step of its own. Right
             // and bottom are exclusive: with 8, 4, 16, 12 the pixel 15, 11 is the last one drawn
             // and 16, 11 is outside.
             ASSERT_EQ(kOk, d.set_render_state(kRsScissorTestEnable, 1));
             ASSERT_EQ(kOk, d.set_scissor_rect(Rect{8, 4, 16, 12}));
         },
         full(0xFFFFFFFF),
         {{8, 4, 0xFFFFFFFF},
          {15, 11, 0xFFFFFFFF},
          {7, 4, base},
          {16, 11, base},
          {8, 3, base},
          {8, 12, base}}},
        {"stencil",
         rs({{kRsStencilEnable, 1}, {kRsStencilFunc, kCmpEqual}, {kRsStencilRef, 3}}),
         full(0xFFFFFFFF),
         {{5, 5, base}}},
        {"fog by depth",
         rs({{kRsFogEnable, 1},
             {kRsFogTableMode, kFogLinear},
             {kRsFogStart, float_word(0.0f)},
             {kRsFogEnd, float_word(1.0f)},
             {kRsFogColor, 0x00FF0000}}),
         full(0xFF0000FF, 0.25f),
         {{5, 5, 0xFF4000BF}}},
        {"a fog of no range covers nothing",
         rs({{kRsFogEnable, 1},
             {kRsFogTableMode, kFogLinear},
             {kRsFogStart, float_word(0.0f)},
             {kRsFogEnd, float_word(0.0f)},
             {kRsFogColor, 0x00FF0000}}),
         full(0xFF0000FF, 0.25f),
         {{5, 5, 0xFF0000FF}}},
        {"two-sided stencil passes counter-clockwise triangles by their own test",
         rs({{kRsCullMode, kCullNone},
             {kRsStencilEnable, 1},
             {kRsTwoSidedStencilMode, 1},
             {kRsStencilFunc, kCmpNever},
             {kRsCcwStencilFunc, kCmpAlways}}),
         triangle(false),
         {{4, 4, 0xFFFFFFFF}}},
        {"two-sided stencil fails clockwise triangles by theirs",
         rs({{kRsCullMode, kCullNone},
             {kRsStencilEnable, 1},
             {kRsTwoSidedStencilMode, 1},
             {kRsStencilFunc, kCmpNever},
             {kRsCcwStencilFunc, kCmpAlways}}),
         triangle(true),
         {{4, 4, base}}},
        {"a clip plane",
         [](GfxDevice& d) {
             // The plane is evaluated as 1 * x - 0.5. On a target 32 pixels wide x = 0.5 falls at
             // pixel 24, so the probe at 26 is drawn and the one at 10 is cut.
             const float plane[4] = {1.0f, 0.0f, 0.0f, -0.5f};  // keeps x > 0.5
             ASSERT_EQ(kOk, d.set_clip_plane(0, plane));
             ASSERT_EQ(kOk, d.set_render_state(kRsClipPlaneEnable, 1));
         },
         [](GfxDevice& d) {
             const SceneVertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF},
                                          {1, 1, 0.5f, 0xFFFFFFFF},
                                          {-1, -1, 0.5f, 0xFFFFFFFF},
                                          {1, -1, 0.5f, 0xFFFFFFFF}};
             ASSERT_EQ(kOk, d.set_fvf(kSceneFvf));
             ASSERT_EQ(kOk, d.draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(SceneVertex)));
         },
         {{10, 16, base}, {26, 16, 0xFFFFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the device's default states.
        PresentParameters params = windowed_parameters(64, 32);
        // Order matters: the open scene is ended and the references to both surfaces are dropped
        // before the reset. As the reset brings back default states, lighting is turned off again
        // afterwards, along with a new scene and new surfaces. On the first turn it is the pair
        // made above the loop that is dropped.
        device_->end_scene();
        target.reset();
        depth.reset();
        ASSERT_EQ(kOk, device_->reset(params));
        ASSERT_EQ(kOk,
                  device_->create_render_target(32, 32, kFormatA8R8G8B8, kMultiSampleNone, 0, false, target));
        ASSERT_EQ(kOk, device_->create_depth_stencil_surface(32, 32, kFormatD24S8, kMultiSampleNone, 0, false,
                                                             depth));
        ASSERT_EQ(kOk, device_->begin_scene());
        ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
        ASSERT_EQ(kOk, device_->set_depth_stencil_surface(depth.get()));
        ASSERT_EQ(kOk, device_->set_render_state(kRsLighting, 0));
        // Depth is cleared to 0.5, not 1, so quads can be placed in front of it or behind it.
        // Quads at exactly 0.5 are expected to show with the default depth states, but fail once a
        // case asks for kCmpLess.
        ASSERT_EQ(kOk,
                  device_->clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, base, 0.5f, 0));
        c.states(*device_);
        c.draw(*device_);
        GfxRef<Surface> shot = pixels(target.get());
        ASSERT_TRUE(shot);
        for (const Probe& probe : c.probes) {
            EXPECT_TRUE(near_color(shot->read_pixel(probe.x, probe.y), probe.argb))
                << probe.x << ", " << probe.y;
        }
    }
}

// A clear of the depth alone fills the stencil plane too where that keeps
// its values: it must still keep what clears and draws left there.
// Draws that neither test nor write depth go to the targets without the depth
// buffer; the draws after them test and write it as before.
TEST_F(GlDrawTest, DrawsWithoutDepthLeaveTheDepthBufferToTheDrawsAfter) {
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    // The two turns differ in how the middle draw ignores depth: the test switched off, or left on
    // with a function that passes in all cases. Writes are off in both.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZEnable, 1));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZFunc, kCmpLess));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZWriteEnable, 1));
        screen_quad(*device_, 0, 0, 16, 32, 0xFFFF0000, 0.25f);
        // Over everything, depth off, then depth always without writes.
        ASSERT_EQ(kOk, device_->set_render_state(kRsZEnable, round == 0 ? 0 : 1));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZFunc, kCmpAlways));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZWriteEnable, 0));
        screen_quad(*device_, 0, 0, 64, 32, 0xFF0000FF, 0.9f);
        // Behind the first quad's depth, in front of the cleared depth.
        ASSERT_EQ(kOk, device_->set_render_state(kRsZEnable, 1));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZFunc, kCmpLess));
        ASSERT_EQ(kOk, device_->set_render_state(kRsZWriteEnable, 1));
        screen_quad(*device_, 0, 0, 64, 32, 0xFF00FF00, 0.5f);
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        // At 5, 5 the stored 0.25 stops the green quad at 0.5 and the blue one stays. Had the blue
        // quad written its 0.9, or had the red quad's depth been lost, green would show here. At
        // 40, 5 the cleared depth of 1 lets green through.
        EXPECT_EQ(0x0000FFu, shot->read_pixel(5, 5) & 0xFFFFFF);
        EXPECT_EQ(0x00FF00u, shot->read_pixel(40, 5) & 0xFFFFFF);
    }
}

// The doubled modulation of 0.8 by 0.8 gives 1.28: an 8-bit target takes it
// as 1 before blending, a float target as the stage clamps it, 1.
TEST_F(GlDrawTest, AStageResultAboveOneReachesEveryTargetAsOne) {
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    GfxRef<Texture> grey = argb_texture(1, 1, [](uint32_t, uint32_t) { return 0xFFCCCCCCu; });
    ASSERT_TRUE(grey);
    ASSERT_EQ(kOk, device_->set_texture(0, grey.get()));
    // The colour doubles the product of texel and vertex colour, both CC or 204 / 255 = 0.8. Alpha
    // is passed on from the texture unchanged, so just the colour goes above 1.
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorOp, kTopModulate2x));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg1, kTaTexture));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg2, kTaDiffuse));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssAlphaOp, kTopSelectArg1));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssAlphaArg1, kTaTexture));

    // Blended by the target's colour: 1 x 0.5 (1.28 x 0.5 unclamped).
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF808080, 1.0f, 0));
    ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 1));
    // Source times target colour plus nothing: the clamped 1 leaves the target at 0x80, while 1.28
    // would give about 0xA4. The product makes a missing clamp visible, which a plain write to an
    // 8-bit target would hide.
    ASSERT_EQ(kOk, device_->set_render_state(kRsSrcBlend, kBlendDestColor));
    ASSERT_EQ(kOk, device_->set_render_state(kRsDestBlend, kBlendZero));
    screen_quad(*device_, 0, 0, 64, 32, 0xFFCCCCCC);
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_EQ(0x808080u, shot->read_pixel(5, 5) & 0xFFFFFF);

    // Blending goes off so that the float target receives the stage's result itself.
    ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 0));
    GfxRef<Surface> wide;
    ASSERT_EQ(kOk,
              device_->create_render_target(4, 4, kFormatA32B32G32R32F, kMultiSampleNone, 0, false, wide));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    ASSERT_EQ(kOk, device_->set_render_target(0, wide.get()));
    screen_quad(*device_, 0, 0, 4, 4, 0xFFCCCCCC);
    GfxRef<Surface> floats = pixels(wide.get());
    ASSERT_TRUE(floats);
    float red = 0.0f;
    // Red is the first float of a pixel in this format, so the first four bytes of the surface are
    // the red of its first pixel.
    std::memcpy(&red, floats->bytes().data(), sizeof(red));
    EXPECT_FLOAT_EQ(1.0f, red);
}

// A copy between draws (drawn as a quad between images kept alike): the
// draws' blending, scissor and colour mask do not reach it, and the draws
// after it have them again.
TEST_F(GlDrawTest, ACopyBetweenDrawsTakesNoneOfTheirStatesAndLeavesThemTheirs) {
    GfxRef<Surface> source;
    GfxRef<Surface> dest;
    ASSERT_EQ(kOk,
              device_->create_render_target(64, 32, kFormatA8R8G8B8, kMultiSampleNone, 0, false, source));
    ASSERT_EQ(kOk, device_->create_render_target(32, 16, kFormatA8R8G8B8, kMultiSampleNone, 0, false, dest));
    ASSERT_EQ(kOk, device_->set_render_target(0, source.get()));
    // The source gets one flat colour from a clear, so scaling 64 x 32 down to 32 x 16 with a
    // linear filter must give exactly that colour everywhere.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF3366CC, 1.0f, 0));
    ASSERT_EQ(kOk, device_->set_render_target(0, device_->back_buffer(0)));
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    // Each state set here would mark the copy in its own way: the scissor would leave 20, 9 and
    // 31, 15 unwritten, the mask would let red alone through, and additive blending would show in
    // the second turn, when the destination already holds the colour and red 0x33 would become
    // 0x66.
    ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 1));
    ASSERT_EQ(kOk, device_->set_render_state(kRsSrcBlend, kBlendOne));
    ASSERT_EQ(kOk, device_->set_render_state(kRsDestBlend, kBlendOne));
    ASSERT_EQ(kOk, device_->set_render_state(kRsScissorTestEnable, 1));
    ASSERT_EQ(kOk, device_->set_scissor_rect(Rect{0, 0, 8, 8}));
    ASSERT_EQ(kOk, device_->set_render_state(kRsColorWriteEnable, kColorWriteRed));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        screen_quad(*device_, 0, 0, 64, 32, 0xFF202020);
        ASSERT_EQ(kOk, device_->stretch_rect(source.get(), nullptr, dest.get(), nullptr, kTexfLinear));
        GfxRef<Surface> copy = pixels(dest.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(0xFF3366CCu, copy->read_pixel(0, 0));
        EXPECT_EQ(0xFF3366CCu, copy->read_pixel(31, 15));
        EXPECT_EQ(0xFF3366CCu, copy->read_pixel(20, 9));
        screen_quad(*device_, 0, 0, 64, 32, 0xFF202020);
    }
    // Four additive quads, red only, inside the scissor.
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    // Four times 0x20 is 0x80. Had a copy left blending off for the draws after it, the value
    // would be lower. Green and blue stay 0 through the mask, and 12, 3 lies beyond the scissor's
    // right edge at 8.
    EXPECT_EQ(0x800000u, shot->read_pixel(3, 3) & 0xFFFFFF);
    EXPECT_EQ(0x000000u, shot->read_pixel(12, 3) & 0xFFFFFF);
    EXPECT_EQ(0x000000u, shot->read_pixel(40, 20) & 0xFFFFFF);
}

// The stencil is made visible through a draw: after the depth clear a white quad is drawn with a
// stencil test for equality, and the white pixels are those that still hold the wanted value.
TEST_F(GlDrawTest, DepthClearsKeepTheStencilClearsAndDrawsLeft) {
    using Step = std::function<void(GfxDevice&)>;
    struct Case {
        const char* name;
        Format format;
        Step stencil;  // after a stencil clear to 5 over the whole surface
        uint32_t ref;  // the stencil value the probe draw passes on
        Rect passes;   // where that draw lands
    };
    const Rect whole{0, 0, 32, 32};
    const Rect left_half{0, 0, 16, 32};
    const Rect corner{4, 4, 12, 12};
    // Writes 7 into the stencil of the left half. The depth is 0 at this moment, so the depth
    // function has to pass in all cases; otherwise the quad at 0.5 would fail and the replace
    // operation, which runs when both tests pass, would not happen. The states are put back at the
    // end because the cases share one device without a reset.
    auto replace_left_half = [](GfxDevice& d) {
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilEnable, 1));
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilFunc, kCmpAlways));
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilPass, kStencilOpReplace));
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilRef, 7));
        ASSERT_EQ(kOk, d.set_render_state(kRsZFunc, kCmpAlways));
        screen_quad(d, 0, 0, 16, 32, 0xFF00FF00);
        ASSERT_EQ(kOk, d.set_render_state(kRsZFunc, kCmpLessEqual));
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilPass, kStencilOpKeep));
        ASSERT_EQ(kOk, d.set_render_state(kRsStencilEnable, 0));
    };
    // One rectangle and the stencil flag alone: a depth value is passed too, but without its flag
    // it has no effect.
    auto clear_corner = [corner](GfxDevice& d) {
        ASSERT_EQ(kOk, d.clear(1, &corner, kClearStencil, 0, 1.0f, 3));
    };
    const Case cases[] = {
        {"a whole clear", kFormatD24S8, [](GfxDevice&) {}, 5, whole},
        {"a draw's values", kFormatD24S8, replace_left_half, 7, left_half},
        {"a clear of a corner", kFormatD24S8, clear_corner, 3, corner},
        {"no stencil to keep", kFormatD24X8, [](GfxDevice&) {}, 0, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxRef<Surface> target;
        GfxRef<Surface> depth;
        ASSERT_EQ(kOk,
                  device_->create_render_target(32, 32, kFormatA8R8G8B8, kMultiSampleNone, 0, false, target));
        ASSERT_EQ(kOk,
                  device_->create_depth_stencil_surface(32, 32, c.format, kMultiSampleNone, 0, false, depth));
        ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
        ASSERT_EQ(kOk, device_->set_depth_stencil_surface(depth.get()));
        // kFormatD24X8 has no stencil, so its case neither clears nor tests one, and the quad is
        // expected over the whole surface.
        const bool stencil = c.format == kFormatD24S8;
        ASSERT_EQ(kOk, device_->clear(0, nullptr,
                                      kClearTarget | kClearZBuffer |
                                          (stencil ? static_cast<uint32_t>(kClearStencil) : 0u),
                                      0xFF000000, 0.0f, 5));
        c.stencil(*device_);
        // Depth 0 fails every draw until the depth alone is cleared to 1.
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
        // The clear above leaves the stencil flag out, so the stencil has to come through as it
        // was. It does include the colour, which removes the green of replace_left_half from the
        // pixels compared below.
        ASSERT_EQ(kOk, device_->set_render_state(kRsStencilEnable, stencil ? 1 : 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsStencilFunc, kCmpEqual));
        ASSERT_EQ(kOk, device_->set_render_state(kRsStencilRef, c.ref));
        screen_quad(*device_, 0, 0, 32, 32, 0xFFFFFFFF);
        ASSERT_EQ(kOk, device_->set_render_state(kRsStencilEnable, 0));
        GfxRef<Surface> shot = pixels(target.get());
        ASSERT_TRUE(shot);
        // Steps of three still sample both sides of the borders: 15 and 18 around the left half's
        // edge at 16, 9 and 12 around the corner's edge at 12.
        for (uint32_t y = 0; y < 32; y += 3) {
            for (uint32_t x = 0; x < 32; x += 3) {
                const bool inside =
                    static_cast<int32_t>(x) >= c.passes.left && static_cast<int32_t>(x) < c.passes.right &&
                    static_cast<int32_t>(y) >= c.passes.top && static_cast<int32_t>(y) < c.passes.bottom;
                ASSERT_EQ(inside ? 0xFFFFFFu : 0u, shot->read_pixel(x, y) & 0xFFFFFF) << x << ", " << y;
            }
        }
    }
}

TEST_F(GlDrawTest, BufferDrawsReadTheirStreamsIndicesAndBaseVertex) {
    // Vertices 0..1 are never read; the draws start at the stream offset and
    // the base vertex.
    std::vector<ScreenVertex> vertices(2 + 4 + 4, ScreenVertex{0, 0, 0, 1, 0xFFFF00FF, 0, 0});
    auto put_quad = [&](size_t first, float left, float right, uint32_t color) {
        const float x[4] = {left, right, left, right};
        const float y[4] = {0, 0, 8, 8};
        for (size_t i = 0; i < 4; ++i)
            vertices[first + i] = ScreenVertex{x[i] - 0.5f, y[i] - 0.5f, 0.5f, 1, color, 0, 0};
    };
    put_quad(2, 0, 8, 0xFFFF0000);
    put_quad(6, 8, 16, 0xFF00FF00);
    GfxRef<VertexBuffer> vb;
    ASSERT_EQ(kOk,
              device_->create_vertex_buffer(static_cast<uint32_t>(vertices.size() * sizeof(ScreenVertex)), 0,
                                            kScreenFvf, kPoolManaged, vb));
    void* data = nullptr;
    ASSERT_EQ(kOk, vb->lock(0, 0, &data, 0));
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(ScreenVertex));
    ASSERT_EQ(kOk, vb->unlock());
    // The two leading sevens are skipped by the start index of 2; the rest forms two triangles of
    // the same winding over a quad's corners 0 to 3. Were a 7 read in the indexed draw, it would
    // point past the ten vertices, at 2 + 4 + 7 = 13.
    const uint32_t indices[] = {7, 7, 0, 1, 2, 2, 1, 3};
    GfxRef<IndexBuffer> ib;
    ASSERT_EQ(kOk, device_->create_index_buffer(sizeof(indices), 0, kFormatIndex32, kPoolManaged, ib));
    ASSERT_EQ(kOk, ib->lock(0, 0, &data, 0));
    std::memcpy(data, indices, sizeof(indices));
    ASSERT_EQ(kOk, ib->unlock());

    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
    ASSERT_EQ(kOk, device_->set_fvf(kScreenFvf));
    // The offset is in bytes: two vertices of 28 bytes, so vertex 0 of a draw is the buffer's
    // vertex 2.
    ASSERT_EQ(kOk, device_->set_stream_source(0, vb.get(), 2 * sizeof(ScreenVertex), sizeof(ScreenVertex)));
    ASSERT_EQ(kOk, device_->set_indices(ib.get()));
    ASSERT_EQ(kOk, device_->draw_primitive(kPrimitiveTriangleStrip, 0, 2));
    // Base vertex 4, start index 2, two triangles: index 0 leads to vertex 2 + 4 + 0 = 6, the
    // first of the green quad. Without the base vertex the red quad would be repeated and columns
    // 8 to 15 would stay black.
    ASSERT_EQ(kOk, device_->draw_indexed_primitive(kPrimitiveTriangleList, 4, 0, 4, 2, 2));
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_EQ(0xFF0000u, shot->read_pixel(1, 1) & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, shot->read_pixel(9, 1) & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, shot->read_pixel(15, 7) & 0xFFFFFF);
    EXPECT_EQ(0u, shot->read_pixel(17, 1) & 0xFFFFFF);
}

TEST_F(GlDrawTest, DeclaredElementsReadTheirOwnStreams) {
    // Positions in stream 0; colours in stream 1 after four other bytes.
    const float positions[4][4] = {
        {-0.5f, -0.5f, 0.5f, 1}, {7.5f, -0.5f, 0.5f, 1}, {-0.5f, 7.5f, 0.5f, 1}, {7.5f, 7.5f, 0.5f, 1}};
    // The first word of each pair is a filler of 0. If the element's offset of 4 were ignored, the
    // quad would come out black instead of 0x102030.
    const uint32_t colors[4][2] = {{0, 0xFF102030}, {0, 0xFF102030}, {0, 0xFF102030}, {0, 0xFF102030}};
    GfxRef<VertexBuffer> streams[2];
    const void* contents[2] = {positions, colors};
    const uint32_t sizes[2] = {sizeof(positions), sizeof(colors)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(kOk, device_->create_vertex_buffer(sizes[i], 0, 0, kPoolManaged, streams[i]));
        void* data = nullptr;
        ASSERT_EQ(kOk, streams[i]->lock(0, 0, &data, 0));
        std::memcpy(data, contents[i], sizes[i]);
        ASSERT_EQ(kOk, streams[i]->unlock());
    }
    // Each row gives stream, byte offset, type, method, usage and usage index, and end_element()
    // closes the list. The position usage marks coordinates that are already in pixels, so no
    // transform is applied to them.
    const VertexElement elements[] = {{0, 0, kDeclTypeFloat4, kDeclMethodDefault, kDeclUsagePositionT, 0},
                                      {1, 4, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
                                      VertexElement::end_element()};
    GfxRef<VertexDeclaration> declaration;
    ASSERT_EQ(kOk, device_->create_vertex_declaration(elements, declaration));
    ASSERT_EQ(kOk, device_->set_vertex_declaration(declaration.get()));
    // The strides 16 and 8 are the sizes of one row of each array; they differ, so the streams
    // have to be stepped separately.
    ASSERT_EQ(kOk, device_->set_stream_source(0, streams[0].get(), 0, 16));
    ASSERT_EQ(kOk, device_->set_stream_source(1, streams[1].get(), 0, 8));
    ASSERT_EQ(kOk, device_->draw_primitive(kPrimitiveTriangleStrip, 0, 2));
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_EQ(0x102030u, shot->read_pixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(0x102030u, shot->read_pixel(7, 7) & 0xFFFFFF);
    EXPECT_EQ(0u, shot->read_pixel(8, 7) & 0xFFFFFF);
}

TEST_F(GlDrawTest, EveryPrimitiveTypeDraws) {
    struct Case {
        PrimitiveType type;
        uint32_t primitives;
        std::vector<std::pair<float, float>> points;  // pixel positions
        uint32_t x, y;                                // a pixel drawn
        uint32_t outside_x, outside_y;                // one not drawn
    };
    // The count is of primitives, not of vertices: two lines of a strip take three points, two
    // triangles of a strip or fan take four. The pixel 58, 18 is not drawn because it lies beyond
    // the slanted edge of the single triangle, where x - 40 + y exceeds 20.
    const Case cases[] = {
        {kPrimitivePointList, 2, {{3.5f, 3.5f}, {9.5f, 5.5f}}, 9, 5, 9, 7},
        {kPrimitiveLineList, 1, {{2.5f, 10.5f}, {30.5f, 10.5f}}, 16, 10, 16, 12},
        {kPrimitiveLineStrip, 2, {{2.5f, 20.5f}, {20.5f, 20.5f}, {20.5f, 30.5f}}, 20, 25, 10, 25},
        {kPrimitiveTriangleList, 1, {{40, 0}, {60, 0}, {40, 20}}, 42, 2, 58, 18},
        {kPrimitiveTriangleStrip, 2, {{40, 20}, {60, 20}, {40, 30}, {60, 30}}, 58, 28, 38, 28},
        {kPrimitiveTriangleFan, 2, {{30, 0}, {38, 0}, {38, 8}, {30, 8}}, 31, 7, 29, 7},
    };
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    for (const Case& c : cases) {
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
        std::vector<ScreenVertex> vertices;
        // Taking off half a pixel puts a point given as 9.5, 5.5 on the whole numbers 9, 5, the
        // centre of the pixel it is expected to light.
        for (const auto& p : c.points)
            vertices.push_back(ScreenVertex{p.first - 0.5f, p.second - 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0});
        ASSERT_EQ(kOk, device_->set_fvf(kScreenFvf));
        ASSERT_EQ(kOk,
                  device_->draw_primitive_up(c.type, c.primitives, vertices.data(), sizeof(ScreenVertex)));
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        EXPECT_EQ(0xFFFFFFu, shot->read_pixel(c.x, c.y) & 0xFFFFFF) << c.type;
        EXPECT_EQ(0u, shot->read_pixel(c.outside_x, c.outside_y) & 0xFFFFFF) << c.type;
    }
}

TEST_F(GlDrawTest, PointSpritesSpreadTheTextureOverEachPoint) {
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    GfxRef<Texture> texture = argb_texture(2, 2, [&](uint32_t x, uint32_t y) { return corners[y * 2 + x]; });
    ASSERT_TRUE(texture);
    ASSERT_EQ(kOk, device_->set_texture(0, texture.get()));
    ASSERT_EQ(kOk, device_->set_render_state(kRsPointSpriteEnable, 1));
    ASSERT_EQ(kOk, device_->set_render_state(kRsPointSize, float_word(8.0f)));
    // The point's own texture coordinates are 0, 0, so without the sprite state its pixels would
    // all take the red texel. Half of the size 8 on each side of 16 gives 12 to 20, and each texel
    // covers 4 x 4 pixels.
    const ScreenVertex point{16, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    ASSERT_EQ(kOk, device_->set_fvf(kScreenFvf));
    ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitivePointList, 1, &point, sizeof(ScreenVertex)));
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    // Pixels 12..19 each way; the texture's first row at the top.
    EXPECT_EQ(0xFF0000u, shot->read_pixel(13, 13) & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, shot->read_pixel(18, 13) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, shot->read_pixel(13, 18) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, shot->read_pixel(18, 18) & 0xFFFFFF);
    EXPECT_EQ(0u, shot->read_pixel(11, 13) & 0xFFFFFF);
    EXPECT_EQ(0u, shot->read_pixel(20, 18) & 0xFFFFFF);
}

TEST_F(GlDrawTest, ADirectionalLightShadesByTheNormal) {
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
    };
    ASSERT_EQ(kOk, device_->set_render_state(kRsLighting, 1));
    ASSERT_EQ(kOk, device_->set_render_state(kRsAmbient, 0x00202020));
    Material material;
    material.diffuse = ColorValue{1, 1, 1, 1};
    material.ambient = ColorValue{1, 1, 1, 1};
    ASSERT_EQ(kOk, device_->set_material(material));
    Light light;
    light.type = kLightDirectional;
    light.diffuse = ColorValue{1.0f, 0.5f, 0.25f, 1};
    light.direction = GfxVector{0, 0, 1};  // into the screen
    ASSERT_EQ(kOk, device_->set_light(0, light));
    ASSERT_EQ(kOk, device_->light_enable(0, true));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));

    // Facing the light, then turned 60 degrees from it.
    const float s = std::sqrt(3.0f) / 2.0f;
    // Both normals have length 1. The cosine is taken between the normal and the reversed light
    // direction: 1 for the first and 0.5, the cosine of 60 degrees, for the second.
    const float normals[2][3] = {{0, 0, -1}, {s, 0, -0.5f}};
    ASSERT_EQ(kOk, device_->set_fvf(kFvfXyz | kFvfNormal));
    for (int i = 0; i < 2; ++i) {
        float left = i == 0 ? -1.0f : 0.0f;
        const float* n = normals[i];
        const LitVertex quad[4] = {{left, 1, 0.5f, n[0], n[1], n[2]},
                                   {left + 1, 1, 0.5f, n[0], n[1], n[2]},
                                   {left, -1, 0.5f, n[0], n[1], n[2]},
                                   {left + 1, -1, 0.5f, n[0], n[1], n[2]}};
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(LitVertex)));
    }
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    // Ambient 0x20 is about 0.125. Facing the light, red is 1.125 and clamps to FF, green is 0.625
    // (9F) and blue 0.375 (5F). Turned away, the light's share halves: red 0.625, green 0.375 and
    // blue 0.25, or about A0, 60 and 3F.
    EXPECT_TRUE(near_color(shot->read_pixel(10, 16) & 0xFFFFFF, 0xFF9F5F));
    EXPECT_TRUE(near_color(shot->read_pixel(50, 16) & 0xFFFFFF, 0xA0603F));
}

// The render core's effect item as the game draws it: a half-size picture
// magnified, filtered and blended by its alpha over the screen. A smooth alpha
// test at 1 changes none of its pixels, and without it the screen stays as it
// was where the item's alpha is 0.
TEST_F(GlDrawTest, AnItemBlendedByAlphaShowsTheSameWithOrWithoutASmoothAlphaTest) {
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    ASSERT_EQ(kOk, device_->set_render_state(kRsZEnable, 0));
    ASSERT_EQ(kOk, device_->set_render_state(kRsZWriteEnable, 0));
    // Neighbouring pixels differ, with red rising by 4, green by 8 and blue alternating, so a
    // shift by one pixel would be noticed. The largest values, 252 and 248, fit a byte.
    const auto under = [](uint32_t x, uint32_t y) {
        return (x * 4u) << 16 | (y * 8u) << 8 | ((x + y) % 2 ? 0xF0u : 0x10u);
    };
    GfxRef<Texture> screen =
        argb_texture(64, 32, [&](uint32_t x, uint32_t y) { return 0xFF000000u | under(x, y); });
    // Bright texels of alpha 0 on the left, red half seen on the right.
    GfxRef<Texture> item = argb_texture(32, 16, [](uint32_t x, uint32_t) {
        // The bright colour under alpha 0 would show at once if blending ignored the alpha. The
        // red band adds no green, so at row 16 the screen's green of 16 * 8 = 0x80 falls to about
        // half, 0x40.
        return x < 12 ? 0x00FFFFFFu : x < 20 ? 0x10FF00FFu : 0x80FF0000u;
    });
    ASSERT_TRUE(screen);
    ASSERT_TRUE(item);
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorOp, kTopSelectArg1));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssColorArg1, kTaTexture));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssAlphaOp, kTopSelectArg1));
    ASSERT_EQ(kOk, device_->set_texture_stage_state(0, kTssAlphaArg1, kTaTexture));
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressU, kTaddressClamp));
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampAddressV, kTaddressClamp));
    // Draws a whole frame, the screen and then the item. Blending and the alpha test are switched
    // off first because the previous frame may have left them on, and the filter goes back to
    // point so the screen lands texel for pixel.
    auto frame = [&](bool tested) {
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaTestEnable, 0));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfPoint));
        ASSERT_EQ(kOk, device_->set_texture(0, screen.get()));
        screen_quad(*device_, 0, 0, 64, 32, 0xFFFFFFFF);
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaBlendEnable, 1));
        ASSERT_EQ(kOk, device_->set_render_state(kRsSrcBlend, kBlendSrcAlpha));
        ASSERT_EQ(kOk, device_->set_render_state(kRsDestBlend, kBlendInvSrcAlpha));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaTestEnable, tested ? 1 : 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaFunc, kCmpGreaterEqual));
        // The test discards pixels of alpha 0, and blending those would leave the screen unchanged
        // anyway, so both frames must agree. Where the filter mixes alpha 0 with 0x10 it gives 4
        // or 12, which passes.
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaRef, 1));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfLinear));
        ASSERT_EQ(kOk, device_->set_texture(0, item.get()));
        screen_quad(*device_, 0, 0, 64, 32, 0xFFFFFFFF);
    };
    frame(true);
    // Read before the next frame draws over the same back buffer.
    GfxRef<Surface> tested = pixels();
    frame(false);
    GfxRef<Surface> untested = pixels();
    ASSERT_TRUE(tested);
    ASSERT_TRUE(untested);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Pixel 21 lies at item texel 21.5 / 2 - 0.5 = 10.25 and mixes texels 10 and 11, both
            // of alpha 0, so up to there the screen must be unchanged to the last bit.
            const uint32_t seen = untested->read_pixel(x, y) & 0xFFFFFF;
            ASSERT_EQ(tested->read_pixel(x, y) & 0xFFFFFF, seen) << x << ", " << y;
            // Left of the filter's reach into the purple texels: the screen alone.
            if (x < 22) ASSERT_EQ(under(x, y), seen) << x << ", " << y;
        }
    }
    // The red texels are seen over the screen: half its green (0x80) is left.
    EXPECT_NEAR(static_cast<int>(untested->read_pixel(60, 16) >> 8 & 0xFF), 0x40, 2);
}

}  // namespace gl_draw_test
