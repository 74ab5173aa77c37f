/*
 * Draws small quads through the OpenGL device with hand-built shader token streams and checks the
 * pixels read back. Writer functions build the programs, bytes_of turns them into bytes, and the
 * fixture's helpers create and bind the shaders, draw, and fetch the picture. SetUp leaves an open
 * scene and a black 64x32 target; a test then sets its programs, constants and textures before it
 * calls a quad helper. Device state and pixels carry over from draw to draw, so the loops clear or
 * set again what the next case depends on. The last two tests use no device: one links programs in
 * a bare headless context, the other checks how vertex fields are matched to program inputs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_shader_program.h"
#include "platform/gfx/gl_vertex_input.h"
#include "platform/gfx/shader_translator.h"
#include "support/gl_test_device.h"
#include "support/layer_log_capture.h"
#include "support/shader_tokens_writer.h"

namespace gl_shader_draw_test {

using namespace platform;
using namespace shader_tokens;

namespace {

// Clip-space vertices with one texture coordinate set.
struct ClipVertex {
    float x, y, z;
    float u, v;
};

// Has to match ClipVertex byte for byte: three position floats at offset 0, then two coordinate
// floats at offset 12. The stride of 20 bytes comes from sizeof at the draw call.
const VertexElement kClipElements[] = {
    {0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
    {0, 12, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 0},
    VertexElement::end_element(),
};

// Screen vertices for the fixed-function vertex side.
struct ScreenVertex {
    // The field order is the one kScreenFvf implies: 16 bytes of position with rhw, the colour at
    // 16 and the coordinates at 20, 28 bytes in all. Change the struct and the format together.
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Makes a destination token only, with all four channels written unless a mask is given. Reads of
// the same register are spelled src(kRegTemp, 0).
uint32_t r0(const char* write = "xyzw") {
    return dst(kRegTemp, 0, mask(write));
}

// m4x4 oPos, v0, c0; mov oT0, v1; oFog and oD0 from c4 and c5.
Writer transform_program() {
    Writer w(vs(2, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.dcl(kUsageTexCoord, 0, dst(kRegInput, 1));
    // m4x4 reads four registers in a row, c0 to c3, one for each component of the result, so c4 is
    // the first one free for other values. The position is declared as three floats, so v0.w is
    // filled with 1, and a fourth column in the matrix acts as a translation.
    w.op(kOpM4x4, {dst(kRegRastOut, 0), src(kRegInput, 0), src(kRegConst, 0)});
    w.op(kOpMov, {dst(kRegOutput, 0), src(kRegInput, 1)});
    // Fog is a single value, so only x is written, and the other three floats of c4 have no
    // effect.
    w.op(kOpMov, {dst(kRegRastOut, 1, mask("x")), src(kRegConst, 4, swizzle("x"))});
    w.op(kOpMov, {dst(kRegAttrOut, 0), src(kRegConst, 5)});
    w.end();
    return w;
}

// texld r0, t0, s0; mul oC0, r0, c0.
Writer textured_program() {
    Writer w(ps(2, 0));
    // Inputs of a 2.0 pixel program are declared without a usage, so the usage token holds nothing
    // but the parameter bit. The 3.0 programs further down use dcl with a usage instead.
    w.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
    w.dcl_sampler(kSampler2d, 0);
    w.op(kOpTex, {r0(), src(kRegAddress, 0), src(kRegSampler, 0)});
    // c0 has to be set before a draw. White, (1, 1, 1, 1), leaves the texel as it was read.
    w.op(kOpMul, {r0(), src(kRegTemp, 0), src(kRegConst, 0)});
    w.op(kOpMov, {dst(kRegColorOut, 0), src(kRegTemp, 0)});
    w.end();
    return w;
}

// mov oC0, c0.
Writer constant_program() {
    Writer w(ps(2, 0));
    w.op(kOpMov, {dst(kRegColorOut, 0), src(kRegConst, 0)});
    w.end();
    return w;
}

// mov oC0, v0: the vertex colour.
Writer vertex_color_program() {
    Writer w(ps(2, 0));
    w.op(kOpDcl, {kParamTokenBit, dst(kRegInput, 0)});
    w.op(kOpMov, {dst(kRegColorOut, 0), src(kRegInput, 0)});
    w.end();
    return w;
}

// Shaders are created from a byte pointer and a byte count, so the 32-bit tokens are copied in
// host byte order: 5 tokens become 20 bytes.
std::vector<uint8_t> bytes_of(const Writer& w) {
    const std::vector<uint32_t>& tokens = w.tokens();
    std::vector<uint8_t> bytes(tokens.size() * 4);
    std::memcpy(bytes.data(), tokens.data(), bytes.size());
    return bytes;
}

}  // namespace

// Holds the device and the bound vertex shader for one test. The helpers that return nothing use
// ASSERT, which leaves only the helper: the test goes on after such a failure, though it is
// recorded. The helpers that return a shader use EXPECT, because ASSERT can't be used in a
// function with a result, and give back null for the caller to check.
class GlShaderDrawTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        device_ = make_gl_device(windowed_parameters(64, 32));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use device_
        // without checking it.
        ASSERT_TRUE(device_);
        ASSERT_EQ(kOk, device_->begin_scene());
        ASSERT_EQ(kOk, device_->set_render_state(kRsLighting, 0));
        // Culling is off so that a quad shows whichever way its triangles wind.
        ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0));
    }

    GfxRef<VertexShader> vertex_shader(const Writer& w) {
        std::vector<uint8_t> bytes = bytes_of(w);
        // Stays null when creation fails. The bytes are a local copy that is gone on return, so
        // the shader can't depend on them afterwards.
        GfxRef<VertexShader> shader;
        EXPECT_EQ(kOk,
                  device_->create_vertex_shader(bytes.data(), static_cast<uint32_t>(bytes.size()), shader));
        return shader;
    }

    GfxRef<PixelShader> pixel_shader(const Writer& w) {
        std::vector<uint8_t> bytes = bytes_of(w);
        GfxRef<PixelShader> shader;
        EXPECT_EQ(kOk,
                  device_->create_pixel_shader(bytes.data(), static_cast<uint32_t>(bytes.size()), shader));
        return shader;
    }

    // The program made from `w` and set on the device; null when either fails.
    GfxRef<PixelShader> set_pixel_program(const Writer& w) {
        // The result is a reference for the caller to hold during its draws. Failure of either
        // step drops the new shader and returns null, so one check covers both.
        GfxRef<PixelShader> shader = pixel_shader(w);
        if (!shader || device_->set_pixel_shader(shader.get()) != kOk) return GfxRef<PixelShader>();
        return shader;
    }

    // The transform program with an identity matrix, no fog and white vertex colour.
    void bind_transform() {
        // Kept in a member, so that the test still holds the vertex shader after this helper
        // returns.
        vs_ = vertex_shader(transform_program());
        ASSERT_TRUE(vs_);
        ASSERT_EQ(kOk, device_->set_vertex_shader(vs_.get()));
        ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(0, kIdentity, 4));
        // The first four floats go to c4 and the last four to c5. A fog factor of 1 means no fog.
        // Tests that want other values must write c4 or c5 after this call, or they are
        // overwritten here.
        const float fog_and_color[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(4, fog_and_color, 2));
        GfxRef<VertexDeclaration> declaration;
        ASSERT_EQ(kOk, device_->create_vertex_declaration(kClipElements, declaration));
        ASSERT_EQ(kOk, device_->set_vertex_declaration(declaration.get()));
    }

    // The whole target in clip space, texture coordinates 0..1 from the top left.
    void clip_quad(float left = -1, float top = 1, float right = 1, float bottom = -1) {
        // Strip order: top left, top right, bottom left, bottom right, so that two triangles share
        // the diagonal. Clip-space y points up, so top is the larger number. The depth of 0.5 is
        // what the clip plane and depth tests calculate with.
        const ClipVertex quad[4] = {{left, top, 0.5f, 0, 0},
                                    {right, top, 0.5f, 1, 0},
                                    {left, bottom, 0.5f, 0, 1},
                                    {right, bottom, 0.5f, 1, 1}};
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(ClipVertex)));
    }

    void screen_quad(uint32_t color) {
        // Pixel centres lie on whole numbers, so the edges sit half a pixel before the first and
        // after the last centre: -0.5 to 63.5 covers the columns 0 to 63, and -0.5 to 31.5 the
        // rows 0 to 31.
        const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, color, 0, 0},
                                      {63.5f, -0.5f, 0.5f, 1, color, 1, 0},
                                      {-0.5f, 31.5f, 0.5f, 1, color, 0, 1},
                                      {63.5f, 31.5f, 0.5f, 1, color, 1, 1}};
        // This replaces the vertex format in use, so a test that goes on with clip_quad has to set
        // the declaration again, as bind_transform does.
        ASSERT_EQ(kOk, device_->set_fvf(kScreenFvf));
        ASSERT_EQ(kOk, device_->draw_primitive_up(kPrimitiveTriangleStrip, 2, quad, sizeof(ScreenVertex)));
    }

    // Writes c0 of the pixel side, which textured_program and constant_program read. It lasts
    // until the next call.
    void set_ps_color(float r, float g, float b, float a) {
        const float color[4] = {r, g, b, a};
        ASSERT_EQ(kOk, device_->set_pixel_shader_constant_f(0, color, 1));
    }

    // Gives the back buffer's pixels as they are now, so it belongs after the draw. The result can
    // be null and is checked by the callers, who mask each pixel with 0xFFFFFF to leave its alpha
    // out.
    GfxRef<Surface> pixels() { return read_back(*device_, *device_->back_buffer(0)); }

    // Declared before vs_, so the shader reference is released before this one.
    GfxRef<GfxDevice> device_;
    GfxRef<VertexShader> vs_;
};

// A 2x2 texture sampled nearest over the whole target: each quadrant shows
// its texel, scaled by the pixel program's constant.
TEST_F(GlShaderDrawTest, TexturedQuadThroughAVertexAndPixelProgram) {
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(textured_program());
    ASSERT_TRUE(ps);
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(2, 2, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    // Row by row from the top: red and green, then blue and white.
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    LockedRect locked;
    ASSERT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
    for (uint32_t y = 0; y < 2; ++y) {
        // Rows are copied one at a time because the pitch may be larger than the 8 bytes that two
        // texels take.
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + y * 2, 8);
    }
    ASSERT_EQ(kOk, texture->unlock_rect(0));
    ASSERT_EQ(kOk, device_->set_texture(0, texture.get()));
    // Point sampling keeps each quadrant one flat colour; linear filtering would blend the texels
    // around the middle.
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMinFilter, kTexfPoint));
    ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMagFilter, kTexfPoint));
    set_ps_color(1, 1, 1, 1);
    clip_quad();

    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    struct Probe {
        uint32_t x, y, color;
    };
    // One point well inside each 32x16 quadrant, away from the borders between texels.
    const Probe probes[] = {{8, 8, 0xFF0000}, {56, 8, 0x00FF00}, {8, 24, 0x0000FF}, {56, 24, 0xFFFFFF}};
    for (const Probe& p : probes) {
        EXPECT_TRUE(near_color(shot->read_pixel(p.x, p.y) & 0xFFFFFF, p.color)) << p.x << ", " << p.y;
    }
}

// A depth texture read in a pixel program compares the read's z with its
// texels (1 where z is at most the texel's depth), filtered as the sampler
// says: a depth map of two texels, the left nearer than the reference and
// the right farther, shows black on the left and white on the right, with
// a ramp between them when filtered linearly and a step when point
// sampled. The same program then reads a colour texture's texels.
TEST_F(GlShaderDrawTest, DepthTexturesReadInPixelProgramsCompareAndFilter) {
    // The scene's depth format and the shadow atlas's.
    for (Format format : {kFormatD24X8, kFormatD16}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        GfxRef<Texture> depth_map;
        ASSERT_EQ(kOk, device_->create_texture(2, 1, 1, kUsageDepthStencil, format, kPoolDefault, depth_map));
        GfxRef<Texture> color_map;
        ASSERT_EQ(kOk, device_->create_texture(2, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault,
                                               color_map));
        GfxRef<Surface> depth_surface, color_surface, back_buffer, back_depth;
        ASSERT_EQ(kOk, depth_map->get_surface_level(0, depth_surface));
        ASSERT_EQ(kOk, color_map->get_surface_level(0, color_surface));
        // The device's own target and depth surface are remembered here, to be put back once the
        // maps are filled.
        ASSERT_EQ(kOk, device_->get_render_target(0, back_buffer));
        ASSERT_EQ(kOk, device_->get_depth_stencil_surface(back_depth));
        ASSERT_EQ(kOk, device_->set_render_target(0, color_surface.get()));
        ASSERT_EQ(kOk, device_->set_depth_stencil_surface(depth_surface.get()));
        // Rectangles leave out their right and bottom edges, so each of these is exactly one texel
        // of the 2x1 maps.
        const Rect left{0, 0, 1, 1};
        const Rect right{1, 0, 2, 1};
        // Two clears fill both maps without a draw: the left texel gets red and depth 0.25, the
        // right one blue and depth 0.75.
        ASSERT_EQ(kOk, device_->clear(1, &left, kClearTarget | kClearZBuffer, 0xFFFF0000, 0.25f, 0));
        ASSERT_EQ(kOk, device_->clear(1, &right, kClearTarget | kClearZBuffer, 0xFF0000FF, 0.75f, 0));
        // The maps have to come off the device before they are read, since sampling a texture that
        // is also the render target is undefined in OpenGL.
        ASSERT_EQ(kOk, device_->set_render_target(0, back_buffer.get()));
        ASSERT_EQ(kOk, device_->set_depth_stencil_surface(back_depth.get()));

        // r1 = t0 with z = 0.5; texld r0, r1, s0; mov oC0, r0.
        Writer pixel(ps(2, 0));
        pixel.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
        pixel.dcl_sampler(kSampler2d, 0);
        pixel.def(1, 0.5f, 0.5f, 0.5f, 1.0f);
        pixel.op(kOpMov, {dst(kRegTemp, 1), src(kRegAddress, 0)});
        // Only z is replaced, so x and y still walk across the map. The reference of 0.5 is above
        // the left depth of 0.25, which gives 0, and below the right depth of 0.75, which gives 1.
        pixel.op(kOpMov, {dst(kRegTemp, 1, mask("z")), src(kRegConst, 1)});
        pixel.op(kOpTex, {r0(), src(kRegTemp, 1), src(kRegSampler, 0)});
        pixel.op(kOpMov, {dst(kRegColorOut, 0), src(kRegTemp, 0)});
        pixel.end();
        bind_transform();
        GfxRef<PixelShader> ps = set_pixel_program(pixel);
        ASSERT_TRUE(ps);
        // Without clamping, linear filtering near the edge would wrap round to the other texel. At
        // x 4, u is 4 / 64 = 0.0625, which lies 0.375 of a texel left of the first centre, so over
        // a third of the right texel would mix into the black expected there.
        for (SamplerStateType state : {kSampAddressU, kSampAddressV})
            ASSERT_EQ(kOk, device_->set_sampler_state(0, state, kTaddressClamp));
        ASSERT_EQ(kOk, device_->set_sampler_state(0, kSampMipFilter, kTexfNone));

        // At x 32, u is 0.5, halfway between the texel centres at 0.25 and 0.75. Linear filtering
        // averages the two results, 0 and 1, to 0x80, while point sampling takes the right texel.
        // In the colour map only the left texel has red, so its row reads 0xFF, 0, 0.
        const struct {
            uint32_t filter;
            uint32_t texture;              // 0 the depth map, 1 the colour map
            uint32_t left, middle, right;  // at x 4, 32 and 60, red channel
        } cases[] = {
            {kTexfLinear, 0, 0x00, 0x80, 0xFF},
            {kTexfPoint, 0, 0x00, 0xFF, 0xFF},
            {kTexfPoint, 1, 0xFF, 0x00, 0x00},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", texture " << c.texture);
            for (SamplerStateType state : {kSampMinFilter, kSampMagFilter})
                ASSERT_EQ(kOk, device_->set_sampler_state(0, state, c.filter));
            // The pixel program stays bound through these cases, so the change from comparing to
            // plain reading has to follow from the texture alone.
            ASSERT_EQ(kOk, device_->set_texture(0, c.texture == 0 ? static_cast<BaseTexture*>(depth_map.get())
                                                                  : color_map.get()));
            clip_quad();
            GfxRef<Surface> shot = pixels();
            ASSERT_TRUE(shot);
            // Red sits in bits 16 to 23. One channel is enough, and the tolerance of 8 below
            // leaves room for coarse filter steps.
            const uint32_t red[3] = {(shot->read_pixel(4, 16) >> 16) & 0xFF,
                                     (shot->read_pixel(32, 16) >> 16) & 0xFF,
                                     (shot->read_pixel(60, 16) >> 16) & 0xFF};
            EXPECT_NEAR(red[0], c.left, 8);
            EXPECT_NEAR(red[1], c.middle, 8);
            EXPECT_NEAR(red[2], c.right, 8);
        }
        // The ramp runs across the whole picture between the texels' centres.
        ASSERT_EQ(kOk, device_->set_texture(0, depth_map.get()));
        // The last case left the point filter set, so linear filtering has to be set again along
        // with the depth map.
        for (SamplerStateType state : {kSampMinFilter, kSampMagFilter})
            ASSERT_EQ(kOk, device_->set_sampler_state(0, state, kTexfLinear));
        clip_quad();
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        uint32_t previous = 0;
        // The texel centres fall on x 16 and x 48. Between them red may only stay or rise, with no
        // exact values asked for. A hard step would pass this as well, but the 0x80 expected in
        // the middle above rules it out.
        for (uint32_t x = 16; x < 48; ++x) {
            const uint32_t red = (shot->read_pixel(x, 16) >> 16) & 0xFF;
            EXPECT_GE(red, previous) << x;
            previous = red;
        }
    }
}

// texld r0, t0, s0; mov oC0, r0 into a target with alpha: with a texture at
// stage 0 the quad shows its texel; with none it shows (0, 0, 0) with alpha
// 1, although the draw before left its texture on the unit; with the
// texture set again it shows the texel again.
TEST_F(GlShaderDrawTest, SamplersWithoutATextureReadOpaqueBlack) {
    Writer pixel(ps(2, 0));
    pixel.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
    pixel.dcl_sampler(kSampler2d, 0);
    pixel.op(kOpTex, {r0(), src(kRegAddress, 0), src(kRegSampler, 0)});
    pixel.op(kOpMov, {dst(kRegColorOut, 0), src(kRegTemp, 0)});
    pixel.end();
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(pixel);
    ASSERT_TRUE(ps);

    GfxRef<Texture> texture;
    // With a single texel, every coordinate of the quad reads the same value, so the sampler
    // states don't matter for the colour.
    ASSERT_EQ(kOk, device_->create_texture(1, 1, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    LockedRect locked;
    ASSERT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
    // An alpha of 0x80 differs from the opaque alpha expected without a texture, so the two
    // outcomes can't be confused in any channel.
    const uint32_t texel = 0x80FF8040;
    std::memcpy(locked.bits, &texel, 4);
    ASSERT_EQ(kOk, texture->unlock_rect(0));
    GfxRef<Texture> target;
    // A target with an alpha channel is needed because this test compares all 32 bits. Its size is
    // that of the back buffer, so the same quad and probe columns fit.
    ASSERT_EQ(kOk,
              device_->create_texture(64, 32, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, target));
    GfxRef<Surface> target_surface;
    ASSERT_EQ(kOk, target->get_surface_level(0, target_surface));
    ASSERT_EQ(kOk, device_->set_render_target(0, target_surface.get()));

    const struct {
        Texture* texture;
        uint32_t color;
    } draws[] = {{texture.get(), texel}, {nullptr, 0xFF000000}, {texture.get(), texel}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "draw " << i);
        ASSERT_EQ(kOk, device_->set_texture(0, draws[i].texture));
        // The clear colour is neither of the expected ones, so a draw that is skipped shows up as
        // a failure.
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x00336699, 1.0f, 0));
        clip_quad();
        GfxRef<Surface> shot = read_back(*device_, *target_surface);
        ASSERT_TRUE(shot);
        for (uint32_t x : {4u, 32u, 60u})
            EXPECT_TRUE(near_color(shot->read_pixel(x, 16), draws[i].color)) << x;
    }
}

// Device pixel centres lie on whole numbers: a quad whose clip-space edges
// fall on half pixels of the viewport covers exactly its pixels, whatever the
// viewport (the half-pixel offset follows it).
TEST_F(GlShaderDrawTest, QuadsOnHalfPixelEdgesCoverExactlyTheirPixels) {
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(constant_program());
    ASSERT_TRUE(ps);
    set_ps_color(1, 1, 1, 1);
    struct Case {
        Viewport viewport;
        Rect covered;  // device pixels
    };
    // The second viewport starts away from the corner and is smaller, so an offset worked out for
    // the whole target would miss there.
    const Case cases[] = {
        {{0, 0, 64, 32, 0, 1}, {10, 4, 20, 8}},
        {{16, 8, 32, 16, 0, 1}, {20, 10, 30, 20}},
    };
    for (const Case& c : cases) {
        // A clear reaches only as far as the viewport. It is opened to the whole target first, or
        // pixels of the case before would stay outside the smaller one.
        ASSERT_EQ(kOk, device_->set_viewport(Viewport{0, 0, 64, 32, 0, 1}));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_viewport(c.viewport));
        const Viewport& v = c.viewport;
        // Turns a pixel edge into clip space, the reverse of the viewport's mapping, after moving
        // it half a pixel back. For the left edge 10 in the first case: (10 - 0.5 - 0) * 2 / 64 -
        // 1 = -0.703125, which lands on 9.5, so column 10 is the first one covered.
        auto clip_x = [&](float x) { return (x - 0.5f - v.x) * 2.0f / v.width - 1.0f; };
        // The same for y, turned over because clip space points up and pixel rows run down: row 4
        // gives 1 - 3.5 * 2 / 32 = 0.78125.
        auto clip_y = [&](float y) { return 1.0f - (y - 0.5f - v.y) * 2.0f / v.height; };
        clip_quad(clip_x(c.covered.left), clip_y(c.covered.top), clip_x(c.covered.right),
                  clip_y(c.covered.bottom));
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        // All 2048 pixels are compared, and exactly: a quad one column too wide or too narrow
        // would go unnoticed with a few probes.
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside =
                    x >= c.covered.left && x < c.covered.right && y >= c.covered.top && y < c.covered.bottom;
                ASSERT_EQ(inside ? 0xFFFFFFu : 0u, shot->read_pixel(x, y) & 0xFFFFFF) << x << ", " << y;
            }
        }
    }
}

// Float registers set between draws reach the next draw, in both stages:
// the pixel colour constant, and the vertex matrix moving the quad.
TEST_F(GlShaderDrawTest, ConstantsChangedBetweenDrawsTakeEffect) {
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(constant_program());
    ASSERT_TRUE(ps);
    struct Step {
        float color[4];
        float shift_x;  // clip-space translation in the matrix's first row
        uint32_t left_pixel, right_pixel;
    };
    // Nothing is cleared between the steps. The first two show that a new colour replaces the old
    // one over the whole target, and the third needs the green that the second left behind.
    const Step steps[] = {
        {{1, 0, 0, 1}, 0.0f, 0xFF0000, 0xFF0000},
        {{0, 1, 0, 1}, 0.0f, 0x00FF00, 0x00FF00},
        // Moved right by half the target: the left half keeps the last colour.
        {{0, 0, 1, 1}, 1.0f, 0x00FF00, 0x0000FF},
    };
    for (const Step& step : steps) {
        set_ps_color(step.color[0], step.color[1], step.color[2], step.color[3]);
        float matrix[16];
        // Each step starts from the identity again, so the shifts don't add up.
        std::memcpy(matrix, kIdentity, sizeof(matrix));
        // The fourth float of c0 is multiplied by the position's w, which is 1, so x grows by the
        // shift. Clip space is 2 wide, so a shift of 1 moves the quad 32 of the 64 pixels to the
        // right.
        matrix[3] = step.shift_x;
        ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(0, matrix, 4));
        clip_quad();
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        EXPECT_TRUE(near_color(shot->read_pixel(8, 16) & 0xFFFFFF, step.left_pixel));
        EXPECT_TRUE(near_color(shot->read_pixel(56, 16) & 0xFFFFFF, step.right_pixel));
    }
}

// A vertex program's sampler s0 reads the texture of the device's first
// vertex texture sampler, with that sampler's states.
TEST_F(GlShaderDrawTest, VertexProgramsSampleTheVertexTextures) {
    Writer vertex(vs(3, 0));
    vertex.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    // In 3.0 programs the output registers get their meaning from these declarations: o0 is the
    // position and o1 a texture coordinate.
    vertex.dcl(kUsagePosition, 0, dst(kRegOutput, 0));
    vertex.dcl(kUsageTexCoord, 0, dst(kRegOutput, 1));
    vertex.dcl_sampler(kSampler2d, 0);
    vertex.op(kOpMov, {dst(kRegOutput, 0), src(kRegInput, 0)});
    // texldl takes the mip level from the coordinate's w. The coordinate is the constant c0, so
    // each of the four vertices reads the same texel and the quad has one colour.
    vertex.op(kOpTexLdl, {r0(), src(kRegConst, 0), src(kRegSampler, 0)});
    vertex.op(kOpMov, {dst(kRegOutput, 1), src(kRegTemp, 0)});
    vertex.end();
    Writer pixel(ps(3, 0));
    // The stages are matched by usage and index, not by register number, so this v0 receives the
    // vertex program's o1.
    pixel.dcl(kUsageTexCoord, 0, dst(kRegInput, 0));
    pixel.op(kOpMov, {dst(kRegColorOut, 0), src(kRegInput, 0)});
    pixel.end();
    GfxRef<VertexShader> vs = vertex_shader(vertex);
    GfxRef<PixelShader> ps = pixel_shader(pixel);
    ASSERT_TRUE(vs && ps);
    GfxRef<VertexDeclaration> declaration;
    ASSERT_EQ(kOk, device_->create_vertex_declaration(kClipElements, declaration));
    ASSERT_EQ(kOk, device_->set_vertex_declaration(declaration.get()));
    ASSERT_EQ(kOk, device_->set_vertex_shader(vs.get()));
    ASSERT_EQ(kOk, device_->set_pixel_shader(ps.get()));
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(2, 1, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    LockedRect locked;
    ASSERT_EQ(kOk, texture->lock_rect(0, locked, nullptr, 0));
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    // One copy is enough, as the texture has a single row and the pitch plays no part.
    std::memcpy(locked.bits, texels, sizeof(texels));
    ASSERT_EQ(kOk, texture->unlock_rect(0));
    // The texture goes only to the vertex sampler's own slot and pixel sampler 0 is left alone, so
    // the colour can only arrive through the vertex program.
    ASSERT_EQ(kOk, device_->set_texture(kVertexTextureSampler0, texture.get()));
    for (SamplerStateType state : {kSampMinFilter, kSampMagFilter}) {
        ASSERT_EQ(kOk, device_->set_sampler_state(kVertexTextureSampler0, state, kTexfPoint));
    }
    // With two texels across, their centres are at u 0.25 and 0.75, so this picks the right, green
    // one. The last 0 selects mip level 0.
    const float right_texel[4] = {0.75f, 0.5f, 0.0f, 0.0f};
    ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(0, right_texel, 1));
    clip_quad();
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near_color(shot->read_pixel(30, 16) & 0xFFFFFF, 0x00FF00));
}

// Either side may be the fixed-function one: a pixel program reads the
// fixed vertex side's colour, the fixed pixel side the vertex program's oD0.
TEST_F(GlShaderDrawTest, ProgramsPairWithTheFixedFunctionSide) {
    GfxRef<PixelShader> ps = set_pixel_program(vertex_color_program());
    ASSERT_TRUE(ps);
    // No vertex program has been set yet, so these screen vertices go through the fixed-function
    // side, and the pixel program receives their colour as v0.
    screen_quad(0xFF20C040);
    GfxRef<Surface> shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near_color(shot->read_pixel(30, 16) & 0xFFFFFF, 0x20C040));

    // Null gives the pixel side back to the fixed functions. From here on the vertex side is the
    // programmed one.
    ASSERT_EQ(kOk, device_->set_pixel_shader(nullptr));
    bind_transform();
    const float color[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    // Has to follow bind_transform, which fills c5 with white. The green of 0.5 becomes about 0x80
    // in the 0x0080FF expected below.
    ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(5, color, 1));
    clip_quad();
    shot = pixels();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near_color(shot->read_pixel(30, 16) & 0xFFFFFF, 0x0080FF));
}

// With a vertex program bound, user clip planes cut in its clip space, where
// depth runs 0..1: the quad lies at z 0.5.
TEST_F(GlShaderDrawTest, ClipPlanesCutInTheVertexProgramsClipSpace) {
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(constant_program());
    ASSERT_TRUE(ps);
    set_ps_color(1, 0, 0, 1);
    struct Case {
        const char* name;
        uint32_t enabled;
        float plane[4];
        uint32_t top, bottom;  // colours at (30, 8) and (30, 24)
    };
    // A point is kept where a * x + b * y + c * z + d * w is not negative, with w = 1. At z 0.5
    // the third plane gives 0.5 - 0.25 = 0.25 and keeps the quad; the fourth gives 0.5 - 0.75 =
    // -0.25 and cuts it. The enable value is a bit mask, so 1 turns on plane 0, and the first row
    // shows that a plane has no effect until its bit is set.
    const Case cases[] = {
        {"no plane enabled", 0, {0, 1, 0, 0}, 0xFF0000, 0xFF0000},
        {"y >= 0 keeps the top half", 1, {0, 1, 0, 0}, 0xFF0000, 0x000000},
        {"z >= 0.25 keeps the quad", 1, {0, 0, 1, -0.25f}, 0xFF0000, 0xFF0000},
        {"z >= 0.75 cuts it all", 1, {0, 0, 1, -0.75f}, 0x000000, 0x000000},
    };
    for (const Case& c : cases) {
        // Parts that are cut away must show black, not the red of the case before.
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_clip_plane(0, c.plane));
        ASSERT_EQ(kOk, device_->set_render_state(kRsClipPlaneEnable, c.enabled));
        clip_quad();
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        EXPECT_TRUE(near_color(shot->read_pixel(30, 8) & 0xFFFFFF, c.top)) << c.name;
        EXPECT_TRUE(near_color(shot->read_pixel(30, 24) & 0xFFFFFF, c.bottom)) << c.name;
    }
}

// The alpha test and fog of the render states still apply to a pixel
// program's colour: fog from the vertex program's oFog.
TEST_F(GlShaderDrawTest, AlphaTestAndFogApplyToPixelPrograms) {
    bind_transform();
    GfxRef<PixelShader> ps = set_pixel_program(constant_program());
    ASSERT_TRUE(ps);
    struct Case {
        const char* name;
        float alpha;
        uint32_t alpha_func;  // 0: test off
        float fog;            // oFog; negative: fog off
        uint32_t expected;
        // Table fog from each pixel's depth (w = 1), from 0 to fog_end.
        uint32_t fog_table = kFogNone;
        // Linear fog keeps (end - d) / (end - start) of the pixel's colour. Here d is w, which is
        // 1, so a range of 0 to 2 gives 0.5, the even mix of red and blue in the table. The quad's
        // z of 0.5 would have given 0.75 instead.
        float fog_end = 2.0f;
    };
    // The reference of 0x80 is about 0.502, so alpha 0.25 fails the greater test and 0.75 passes.
    // The table fog rows set oFog to 0, which would turn the quad fully blue if it were used;
    // seeing any red proves that the table decides.
    const Case cases[] = {
        {"no test, no fog", 0.25f, 0, -1.0f, 0xFF0000},
        {"alpha below the reference is discarded", 0.25f, kCmpGreater, -1.0f, 0x000000},
        {"alpha above the reference passes", 0.75f, kCmpGreater, -1.0f, 0xFF0000},
        {"never passes nothing", 1.0f, kCmpNever, -1.0f, 0x000000},
        {"fog factor 0 gives the fog colour", 1.0f, 0, 0.0f, 0x0000FF},
        {"fog factor 0.5 mixes", 1.0f, 0, 0.5f, 0x800080},
        {"table fog takes the pixel's depth, not oFog", 1.0f, 0, 0.0f, 0x800080, kFogLinear},
        {"a table fog of no range covers nothing", 1.0f, 0, 0.0f, 0xFF0000, kFogLinear, 0.0f},
    };
    const float fog_start = 0.0f;
    uint32_t start_bits;
    // Render states are 32-bit integers, so a float is handed over as its bit pattern and not
    // converted: 2.0f travels as 0x40000000, not as 2.
    std::memcpy(&start_bits, &fog_start, 4);
    ASSERT_EQ(kOk, device_->set_render_state(kRsFogStart, start_bits));
    for (const Case& c : cases) {
        uint32_t end_bits;
        std::memcpy(&end_bits, &c.fog_end, 4);
        ASSERT_EQ(kOk, device_->set_render_state(kRsFogEnd, end_bits));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaTestEnable, c.alpha_func != 0));
        // With the test off, alpha_func is 0, the table's own mark, so a real comparison is set in
        // its place.
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaFunc, c.alpha_func ? c.alpha_func : kCmpAlways));
        ASSERT_EQ(kOk, device_->set_render_state(kRsAlphaRef, 0x80));
        // The marker -1 is still written to c4 below, but with fog off it doesn't reach the
        // colour.
        ASSERT_EQ(kOk, device_->set_render_state(kRsFogEnable, c.fog >= 0.0f));
        ASSERT_EQ(kOk, device_->set_render_state(kRsFogColor, 0xFF0000FF));
        ASSERT_EQ(kOk, device_->set_render_state(kRsFogTableMode, c.fog_table));
        const float fog[4] = {c.fog, 0, 0, 0};
        ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(4, fog, 1));
        set_ps_color(1, 0, 0, c.alpha);
        clip_quad();
        GfxRef<Surface> shot = pixels();
        ASSERT_TRUE(shot);
        EXPECT_TRUE(near_color(shot->read_pixel(30, 16) & 0xFFFFFF, c.expected)) << c.name;
    }
}

// Damaged streams are refused at creation, on either backend alike, with one
// logged line; the bound shader stays.
TEST_F(GlShaderDrawTest, DamagedShadersAreRefusedAtCreation) {
    Writer good = constant_program();
    // A reference into good, which therefore has to live as long as the tokens are read.
    const std::vector<uint32_t>& tokens = good.tokens();
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    };
    // Keeps the version, the mov opcode and its destination. The source operand and the end token
    // are gone.
    std::vector<uint32_t> cut(tokens.begin(), tokens.begin() + 3);
    Writer unknown(ps(2, 0));
    unknown.raw({0x0000F0F0u}).end();
    Writer beyond(ps(2, 0));
    // A 2.0 pixel program has 32 float constants, c0 to c31, so c300 can't exist.
    beyond.op(kOpMov, {dst(kRegColorOut, 0), src(kRegConst, 300)}).end();
    Writer long_comment(ps(2, 0));
    // The comment claims 40 tokens, but only one and the end token follow, so skipping by that
    // length would run past the stream.
    long_comment.raw({kOpComment | 40u << kCommentLengthShift, 0}).end();
    const Case cases[] = {
        {"cut inside an instruction", cut},
        {"unknown opcode", unknown.tokens()},
        {"constant beyond the profile", beyond.tokens()},
        {"comment longer than the stream", long_comment.tokens()},
    };
    // Bound before the failing calls, so that the check at the end can tell whether one of them
    // changed the device's shader.
    GfxRef<PixelShader> bound = pixel_shader(constant_program());
    ASSERT_EQ(kOk, device_->set_pixel_shader(bound.get()));
    GfxRef<GfxDevice> memory = make_device(windowed_parameters(8, 8));
    ASSERT_TRUE(memory);
    for (const Case& c : cases) {
        for (GfxDevice* device : {device_.get(), memory.get()}) {
            // A fresh capture for each attempt, so the count of one applies to a single device and
            // stream.
            LayerLogCapture log;
            GfxRef<PixelShader> shader;
            EXPECT_EQ(kErrInvalidCall,
                      device->create_pixel_shader(c.tokens.data(), static_cast<uint32_t>(c.tokens.size() * 4),
                                                  shader))
                << c.name;
            EXPECT_FALSE(shader) << c.name;
            EXPECT_EQ(1u, log.texts().size()) << c.name;
            EXPECT_EQ(1u, log.count_containing("Can't create pixel shader")) << c.name;
        }
    }
    GfxRef<PixelShader> still;
    ASSERT_EQ(kOk, device_->get_pixel_shader(still));
    EXPECT_EQ(bound.get(), still.get());
}

// A pair whose interfaces disagree (here a pixel side reading a texture
// coordinate as vec2) is logged once and answered 0 from then on; a good
// pair of the same vertex program still links.
TEST(GlShaderPrograms, APairThatDoesNotLinkIsLoggedOnceAndSkipped) {
    std::string error;
    // Declared first and so destroyed last: the programs below are made in this context and go
    // before it does.
    std::unique_ptr<GlContext> context = create_headless_gl_context(error);
    ASSERT_TRUE(context) << error;
    auto translate = [](const Writer& w) {
        auto out = std::make_shared<ShaderTranslation>();
        std::string reason;
        const std::vector<uint8_t> bytes = bytes_of(w);
        EXPECT_TRUE(translate_shader(bytes.data(), bytes.size(), *out, reason)) << reason;
        return out;
    };
    std::shared_ptr<const ShaderTranslation> vs = translate(transform_program());
    std::shared_ptr<const ShaderTranslation> good_ps = translate(constant_program());
    // Written by hand instead of translated, so that the disagreement is certain. The fields set
    // here stand in for what translate_shader would have filled.
    auto bad_ps = std::make_shared<ShaderTranslation>();
    bad_ps->stage = ShaderStage::pixel;
    bad_ps->color_outputs = 1;
    // The transform program writes its texture coordinate as a vec4 under this name. GLSL asks for
    // matching types across stages, so each shader compiles and only the link fails.
    bad_ps->glsl =
        "#version 330 core\nin vec2 v_texcoord0;\nlayout(location = 0) out vec4 o_color0;\n"
        "void main() { o_color0 = vec4(v_texcoord0, 0.0, 1.0); }\n";
    std::shared_ptr<const ShaderTranslation> bad = bad_ps;

    GlShaderPrograms programs;
    ShaderProgramKey key;
    // These numbers are also the ones in the log line, "vs #1, ps #2", checked at the end.
    key.vertex_shader = 1;
    key.pixel_shader = 2;
    LayerLogCapture log;
    EXPECT_EQ(0u, programs.program(key, vs, bad));
    // Asking again with the same key must give the remembered failure. The total of one log line
    // below shows that nothing was reported a second time.
    EXPECT_EQ(0u, programs.program(key, vs, bad));
    ShaderProgramKey other = key;
    other.pixel_shader = 3;
    EXPECT_NE(0u, programs.program(other, vs, good_ps));
    // The good pair linked in between must not bring the failed one back.
    EXPECT_EQ(0u, programs.program(key, vs, bad));
    EXPECT_EQ(1u, log.texts().size());
    EXPECT_EQ(1u, log.count_containing("does not link [vs #1, ps #2]"));
}

// Declaration elements and flexible-format fields feed the program input of
// their usage and index, at the translator's location; the rest is left out.
TEST(ShaderVertexLayout, VerticesFeedTheProgramInputsOfTheirUsage) {
    // Each entry is a usage, its index and the input's location. The normal has no entry, so the
    // declaration's normal at offset 12 must be dropped.
    const std::vector<ShaderAttribute> inputs = {
        {kUsagePosition, 0, 0}, {kUsageColor, 0, 4}, {kUsageTexCoord, 1, 7}, {kUsageBinormal, 0, 15}};
    const std::vector<VertexElement> elements = {
        {0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
        {0, 12, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsageNormal, 0},
        {0, 24, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 1},
        {0, 32, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
        {1, 4, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsageBinormal, 0},
        VertexElement::end_element(),
    };
    struct Expected {
        uint32_t location;
        GLint size;
        uint16_t offset;
        uint8_t stream;
    };
    struct Case {
        const char* name;
        const std::vector<VertexElement>* elements;
        uint32_t fvf;
        std::vector<Expected> expected;
    };
    // Colours have GL_BGRA as their size, the value with which OpenGL reads four bytes stored as
    // blue, green, red, alpha. In the flexible format the position takes 12 bytes, the colour 4
    // and the first coordinate pair 8, so the second pair starts at 24. That format has no
    // binormal, so location 15 stays unfed.
    const Case cases[] = {
        {"declaration", &elements, 0, {{0, 3, 0, 0}, {4, GL_BGRA, 32, 0}, {7, 2, 24, 0}, {15, 3, 4, 1}}},
        {"flexible format",
         nullptr,
         kFvfXyz | kFvfDiffuse | kFvfTex2,
         {{0, 3, 0, 0}, {4, GL_BGRA, 12, 0}, {7, 2, 24, 0}}},
    };
    for (const Case& c : cases) {
        VertexLayout layout;
        // Starts as an empty string so that the failure message can print it even if no text was
        // set.
        const char* error = "";
        ASSERT_TRUE(layout_for_shader(c.elements, c.fvf, inputs, layout, error)) << c.name << ": " << error;
        uint32_t slots = 0;
        for (const Expected& e : c.expected) {
            slots |= 1u << e.location;
            const VertexAttribute& a = layout.attributes[e.location];
            EXPECT_EQ(e.size, a.size) << c.name << " location " << e.location;
            EXPECT_EQ(e.offset, a.offset) << c.name << " location " << e.location;
            EXPECT_EQ(e.stream, a.stream) << c.name << " location " << e.location;
        }
        // The whole mask is compared, so a location fed without being expected fails too. For the
        // declaration, locations 0, 4, 7 and 15 give 0x8091; the flexible format gives 0x91.
        EXPECT_EQ(slots, layout.slots) << c.name;
    }
}

}  // namespace gl_shader_draw_test
