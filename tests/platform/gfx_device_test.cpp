/*
 * Pins down the behaviour of the in-memory graphics device: clears and pixel formats, default
 * states, draw validation, presenting, loss and reset, resource lifetime, copies, shaders and
 * memory accounting. Tests work on a fresh 64 by 32 windowed device, call it as an engine would
 * and then look at result codes, pixels or counters. Loss, memory limits and adapters are steered
 * through gfx_environment. Many checks set a value that just fits beside one that is just too
 * large, so the exact limits are part of what is tested.
 */
#include "platform/gfx/gfx_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gfx_device_fixture.h"

using namespace platform;

namespace {

uint32_t float_word(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// Three floats fill bytes 0 to 11 and the colour bytes 12 to 15, so a vertex takes 16 bytes, the
// stride the draw test binds. The closing element marks the end of the list and is not counted as
// an element.
const VertexElement kPositionColor[] = {{0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
                                        {0, 12, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
                                        VertexElement::end_element()};

}  // namespace

// Gives its tests a new device each time, so states, bindings and a simulated loss on it do not
// carry over from one test to the next.
class GfxDeviceStateTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        device_ = make_device(windowed_parameters(64, 32));
        // A fatal failure here makes the test framework skip the test body, so the tests can use
        // device_ without checking it again.
        ASSERT_TRUE(device_);
    }

    GfxRef<GfxDevice> device_;
};

// The in-memory device has nowhere else to keep pixels: its targets hold
// their bytes from the start, through locks and after them.
TEST_F(GfxDeviceStateTest, TargetsKeepTheirBytesWholeLife) {
    GfxRef<Surface> target;
    ASSERT_EQ(kOk, device_->create_render_target(16, 8, kFormatA8R8G8B8, kMultiSampleNone, 0, false, target));
    Surface* surfaces[] = {target.get(), device_->render_target(0), device_->depth_stencil_surface()};
    for (Surface* surface : surfaces) {
        ASSERT_NE(nullptr, surface);
        EXPECT_FALSE(surface->backend_held());
        // The pitch is widened before multiplying, and the product covers whole rows including any
        // padding between them.
        EXPECT_EQ(static_cast<size_t>(surface->pitch()) * surface->height(), surface->cpu_copy_bytes());
    }
    LockedRect locked;
    ASSERT_EQ(kOk, target->lock_rect(locked, nullptr, kLockReadOnly));
    ASSERT_EQ(kOk, target->unlock_rect());
    // 16 by 8 pixels of 4 bytes make 512 bytes, and a lock and unlock must leave that amount
    // unchanged.
    EXPECT_EQ(16u * 8u * 4u, target->cpu_copy_bytes());
}

TEST_F(GfxDeviceStateTest, ClearFillsTheRenderTargetsWithinTheViewport) {
    Surface* target = device_->render_target(0);
    ASSERT_NE(nullptr, target);
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF102030, 1.0f, 0));
    EXPECT_EQ(0xFF102030u, target->read_pixel(0, 0));
    EXPECT_EQ(0xFF102030u, target->read_pixel(63, 31));
    // Depth sits in the upper 24 bits and stencil in the low byte. The clear did not ask for
    // stencil, so the mask leaves that byte out; a depth of 1.0 sets all 24 bits.
    EXPECT_EQ(0xFFFFFF00u, device_->depth_stencil_surface()->read_pixel(10, 10) & 0xFFFFFF00u);

    // The viewport covers columns 8 to 23 and rows 4 to 11. Pixels (24, 11) and (8, 12) are the
    // nearest ones outside it and must keep the first clear's colour.
    ASSERT_EQ(kOk, device_->set_viewport(Viewport{8, 4, 16, 8, 0.0f, 1.0f}));
    // A depth of 0.0 is passed without kClearZBuffer, so it must have no effect.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearStencil, 0x80FF0000, 0.0f, 0x5A));
    EXPECT_EQ(0x80FF0000u, target->read_pixel(8, 4));
    EXPECT_EQ(0x80FF0000u, target->read_pixel(23, 11));
    EXPECT_EQ(0xFF102030u, target->read_pixel(24, 11));
    EXPECT_EQ(0xFF102030u, target->read_pixel(8, 12));
    // The stencil changed, the depth stayed.
    EXPECT_EQ(0xFFFFFF5Au, device_->depth_stencil_surface()->read_pixel(8, 4));

    // Rectangles are clipped to the viewport.
    Rect rect{0, 0, 12, 6};
    // The rectangle meets the viewport in columns 8 to 11 and rows 4 to 5. Pixel (12, 5) is in the
    // viewport but outside the rectangle, and (7, 4) is the other way round, so neither may turn
    // green.
    ASSERT_EQ(kOk, device_->clear(1, &rect, kClearTarget, 0xFF00FF00, 1.0f, 0));
    EXPECT_EQ(0xFF00FF00u, target->read_pixel(8, 4));
    EXPECT_EQ(0xFF00FF00u, target->read_pixel(11, 5));
    EXPECT_EQ(0x80FF0000u, target->read_pixel(12, 5));
    EXPECT_EQ(0xFF102030u, target->read_pixel(7, 4));
}

// A clear of the whole target is written only when the pixels are next used,
// by whichever way they are read or written, and then once.
TEST_F(GfxDeviceStateTest, WholeClearsReachThePixelsOnlyWhenTheyAreUsed) {
    using PixelAt = uint32_t (*)(GfxDevice&, Surface&, uint32_t, uint32_t);
    // Pairs the name of one way to read the target with a function that fetches a single pixel by
    // it. The lambdas capture nothing, which lets them convert to the plain function pointer type.
    struct Case {
        const char* use;
        PixelAt pixel;
    };
    const Case cases[] = {
        {"read_pixel", [](GfxDevice&, Surface& s, uint32_t x, uint32_t y) { return s.read_pixel(x, y); }},
        {"bytes",
         [](GfxDevice&, Surface& s, uint32_t x, uint32_t y) {
             uint32_t word;
             // Rows are found through the pitch, not the width, because a row may be longer than
             // its pixels; the 4 is the size of one pixel.
             std::memcpy(&word, s.bytes().data() + y * s.pitch() + x * 4, 4);
             return word;
         }},
        {"lock_rect",
         [](GfxDevice&, Surface& s, uint32_t x, uint32_t y) {
             LockedRect locked;
             // The far edges of a rectangle are exclusive, so x + 1 and y + 1 select one pixel,
             // and the locked bits start at that pixel rather than at the surface's origin.
             Rect one{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + 1),
                      static_cast<int32_t>(y + 1)};
             if (s.lock_rect(locked, &one, kLockReadOnly) != kOk) return 0u;
             uint32_t word;
             std::memcpy(&word, locked.bits, 4);
             s.unlock_rect();
             return word;
         }},
        {"get_render_target_data",
         [](GfxDevice& d, Surface& s, uint32_t x, uint32_t y) {
             GfxRef<Surface> copy;
             // A failed step gives 0, which differs from the expected 0xFF405060, so it shows up
             // as a wrong pixel under the name of the case.
             if (d.create_offscreen_plain_surface(s.width(), s.height(), s.format(), kPoolSystemMem, copy) !=
                     kOk ||
                 d.get_render_target_data(&s, copy.get()) != kOk)
                 return 0u;
             return copy->read_pixel(x, y);
         }},
        {"stretch_rect",
         [](GfxDevice& d, Surface& s, uint32_t x, uint32_t y) {
             GfxRef<Texture> texture;
             GfxRef<Surface> level;
             // The destination has the same size as the source, so the stretch is a plain copy and
             // pixel (x, y) stays at (x, y).
             if (d.create_texture(s.width(), s.height(), 1, kUsageRenderTarget, kFormatX8R8G8B8, kPoolDefault,
                                  texture) != kOk ||
                 texture->get_surface_level(0, level) != kOk ||
                 d.stretch_rect(&s, nullptr, level.get(), nullptr, kTexfNone) != kOk)
                 return 0u;
             return level->read_pixel(x, y);
         }},
    };
    Surface* target = device_->render_target(0);
    Surface* depth = device_->depth_stencil_surface();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        // The counters keep running from case to case, so the checks compare with the values taken
        // here instead of with fixed numbers.
        const uint64_t target_writes = target->pixel_writes();
        const uint64_t depth_writes = depth->pixel_writes();
        // Each clear covers the whole surface and replaces the one before it, so ten frames need
        // not touch a single pixel.
        for (int frame = 0; frame < 10; ++frame)
            ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil,
                                          0xFF000000u + frame, 0.5f, 7));
        // Depth and stencil cleared apart: each keeps the other's last value.
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0));
        // The depth argument is ignored without its flag. Depth therefore stays 1.0 from the clear
        // before and stencil becomes 0x21, which together read as 0xFFFFFF21.
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearStencil, 0xFF405060u, 0.0f, 0x21));
        EXPECT_EQ(target->pixel_writes(), target_writes);
        EXPECT_EQ(depth->pixel_writes(), depth_writes);

        EXPECT_EQ(c.pixel(*device_, *target, 0, 0), 0xFF405060u);
        EXPECT_EQ(c.pixel(*device_, *target, 63, 31), 0xFF405060u);
        // Eleven colour clears and two reads amount to one write: the first read carries out the
        // last clear, and the second finds nothing waiting.
        EXPECT_EQ(target->pixel_writes(), target_writes + 1);
        // This read has to come before the count below, since it is what makes the waiting depth
        // and stencil clears reach the pixels.
        EXPECT_EQ(depth->read_pixel(20, 9), 0xFFFFFF21u);
        EXPECT_EQ(depth->pixel_writes(), depth_writes + 1);
    }
}

// A part written after a whole clear keeps its pixels; the rest has the clear.
TEST_F(GfxDeviceStateTest, PixelsWrittenAfterAWholeClearKeepTheClearAround) {
    Surface* target = device_->render_target(0);
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF111111u, 1.0f, 0));
    // Replaces the first whole clear before it was used, so 0xFF111111 must not turn up in any of
    // the pixels read below.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF222222u, 1.0f, 0));
    // Covers columns 4 and 5 of row 2. The reads at columns 3 and 6 check that the waiting whole
    // clear filled the pixels on both sides.
    Rect part{4, 2, 6, 3};
    ASSERT_EQ(kOk, device_->clear(1, &part, kClearTarget, 0xFF333333u, 1.0f, 0));
    LockedRect locked;
    Rect one{10, 10, 11, 11};
    // Zero flags ask for an ordinary lock for writing. The surrounding clear has to be in the
    // pixels by then, or it would later wipe out the value stored through the pointer.
    ASSERT_EQ(kOk, target->lock_rect(locked, &one, 0));
    const uint32_t written = 0xFF444444u;
    std::memcpy(locked.bits, &written, 4);
    ASSERT_EQ(kOk, target->unlock_rect());
    // A whole clear of depth alone must not disturb the colour target.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearZBuffer, 0, 0.25f, 0));

    EXPECT_EQ(target->read_pixel(3, 2), 0xFF222222u);
    EXPECT_EQ(target->read_pixel(4, 2), 0xFF333333u);
    EXPECT_EQ(target->read_pixel(5, 2), 0xFF333333u);
    EXPECT_EQ(target->read_pixel(6, 2), 0xFF222222u);
    EXPECT_EQ(target->read_pixel(10, 10), 0xFF444444u);
    EXPECT_EQ(target->read_pixel(11, 10), 0xFF222222u);
}

TEST_F(GfxDeviceStateTest, ClearConvertsTheColourToTheTargetFormat) {
    struct Case {
        Format format;
        uint32_t expected;
    };
    // The colour has alpha 0x80, red 0xFF, green 0x80 and blue 0x40, and each channel keeps its
    // top bits. For R5G6B5 that is red 31, green 32 and blue 8: 0xF800 + 0x0400 + 0x0008 = 0xFC08.
    // In A1R5G5B5 the alpha 0x80 still sets the single alpha bit.
    const Case cases[] = {{kFormatA8R8G8B8, 0x80FF8040},
                          {kFormatR5G6B5, 0xFC08},
                          {kFormatA1R5G5B5, 0xFE08},
                          {kFormatA4R4G4B4, 0x8F84}};
    for (const Case& c : cases) {
        GfxRef<Surface> target;
        ASSERT_EQ(kOk, device_->create_render_target(4, 4, c.format, kMultiSampleNone, 0, false, target));
        // A clear works on the bound target, so each surface has to be bound before its turn.
        ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0x80FF8040, 1.0f, 0));
        EXPECT_EQ(c.expected, target->read_pixel(3, 3)) << c.format;
    }
}

TEST_F(GfxDeviceStateTest, ClearRefusesWhatItCannotClear) {
    // One rectangle is announced but no array is given.
    EXPECT_EQ(kErrInvalidCall, device_->clear(1, nullptr, kClearTarget, 0, 1.0f, 0));
    // The depth is checked against its range even though only colour is to be cleared.
    EXPECT_EQ(kErrInvalidCall, device_->clear(0, nullptr, kClearTarget, 0, 1.5f, 0));
    // Without a depth surface there is nothing for the depth flag to act on, and the call is
    // refused rather than ignored.
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    EXPECT_EQ(kErrInvalidCall, device_->clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0));

    GfxRef<GfxDevice> no_stencil;
    PresentParameters params = windowed_parameters(8, 8);
    // D16 spends all of its bits on depth, so the device has a depth surface but no stencil.
    params.auto_depth_stencil_format = kFormatD16;
    no_stencil = make_device(params);
    ASSERT_TRUE(no_stencil);
    EXPECT_EQ(kErrInvalidCall, no_stencil->clear(0, nullptr, kClearStencil, 0, 1.0f, 0));
    EXPECT_EQ(kOk, no_stencil->clear(0, nullptr, kClearZBuffer, 0, 0.5f, 0));
    // 0.5 times 65535 is 32767.5, and the expected 0x8000 shows that the value is rounded up
    // instead of cut off.
    EXPECT_EQ(0x8000u, no_stencil->depth_stencil_surface()->read_pixel(0, 0));
}

TEST_F(GfxDeviceStateTest, StartsWithTheRuntimeDefaults) {
    struct Case {
        RenderStateType state;
        uint32_t value;
    };
    const Case cases[] = {
        {kRsZEnable, kZbTrue},      {kRsFillMode, kFillSolid},      {kRsSrcBlend, kBlendOne},
        {kRsDestBlend, kBlendZero}, {kRsCullMode, kCullCcw},        {kRsZFunc, kCmpLessEqual},
        {kRsLighting, 1},           {kRsFogEnd, float_word(1.0f)},  {kRsColorWriteEnable, 0xF},
        {kRsAlphaFunc, kCmpAlways}, {kRsTextureFactor, 0xFFFFFFFF}, {kRsAmbientMaterialSource, kMcsMaterial},
    };
    for (const Case& c : cases) {
        // The starting value matches none of the expected ones, so a call that answered kOk
        // without writing its output would be noticed.
        uint32_t value = 0xDEAD;
        ASSERT_EQ(kOk, device_->get_render_state(c.state, value));
        EXPECT_EQ(c.value, value) << c.state;
    }
    uint32_t value = 0;
    device_->get_sampler_state(3, kSampMinFilter, value);
    EXPECT_EQ(kTexfPoint, value);
    // Vertex texture samplers have numbers of their own, apart from the pixel samplers, and need
    // defaults as well.
    device_->get_sampler_state(kVertexTextureSampler0, kSampAddressU, value);
    EXPECT_EQ(kTaddressWrap, value);
    // Stage 0 modulates and stage 1 is switched off, so an untouched device uses a single texture
    // stage.
    device_->get_texture_stage_state(0, kTssColorOp, value);
    EXPECT_EQ(kTopModulate, value);
    device_->get_texture_stage_state(1, kTssColorOp, value);
    EXPECT_EQ(kTopDisable, value);
    device_->get_texture_stage_state(5, kTssTexCoordIndex, value);
    // A stage starts out with the texture coordinate set of its own number.
    EXPECT_EQ(5u, value);
    Viewport viewport;
    device_->get_viewport(viewport);
    EXPECT_EQ(64u, viewport.width);
    EXPECT_EQ(32u, viewport.height);
    // An identity ramp has i * 257 at entry i, which gives 0x0101 at entry 1.
    EXPECT_EQ(0x0101u, device_->gamma_ramp().red[1]);
}

TEST_F(GfxDeviceStateTest, StatesReadBackAndUnknownNumbersAreRefused) {
    uint32_t value = 0;
    EXPECT_EQ(kOk, device_->set_render_state(kRsBlendOpAlpha, kBlendOpMax));
    device_->get_render_state(kRsBlendOpAlpha, value);
    EXPECT_EQ(kBlendOpMax, value);
    // The limit itself is the first number that is no longer a state.
    EXPECT_EQ(kErrInvalidCall, device_->set_render_state(RenderStateType(kRenderStateLimit), 1));
    EXPECT_EQ(kOk, device_->set_sampler_state(15, kSampMaxAnisotropy, 8));
    // Sampler 15 was accepted just above, so 16 is one past the end of that range.
    EXPECT_EQ(kErrInvalidCall, device_->set_sampler_state(16, kSampMaxAnisotropy, 8));
    EXPECT_EQ(kErrInvalidCall, device_->set_texture_stage_state(8, kTssColorOp, kTopAdd));

    GfxMatrix world;
    world.m[3][0] = 5.0f;
    ASSERT_EQ(kOk, device_->set_transform(kTransformWorld, world));
    GfxMatrix back;
    ASSERT_EQ(kOk, device_->get_transform(kTransformWorld, back));
    EXPECT_EQ(5.0f, back.m[3][0]);
    // Setting the world matrix must leave the others alone: this one still reads as identity, with
    // 0 in the translation and 1 on the diagonal.
    ASSERT_EQ(kOk, device_->get_transform(kTransformTexture3, back));
    EXPECT_EQ(0.0f, back.m[3][0]);
    EXPECT_EQ(1.0f, back.m[2][2]);
    EXPECT_EQ(kErrInvalidCall, device_->set_transform(TransformStateType(4), world));

    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    ASSERT_EQ(kOk, device_->set_clip_plane(0, plane));
    float stored[4] = {};
    ASSERT_EQ(kOk, device_->get_clip_plane(0, stored));
    EXPECT_EQ(-2.0f, stored[3]);
    EXPECT_EQ(kErrInvalidCall, device_->set_clip_plane(8, plane));

    Light light;
    EXPECT_EQ(kErrInvalidCall, device_->get_light(2, light));
    bool enabled = true;
    // Light 2 was unknown a moment ago. Switching it, even off, creates it with default values,
    // among them a direction along positive z, and from then on it can be read back.
    ASSERT_EQ(kOk, device_->light_enable(2, false));
    ASSERT_EQ(kOk, device_->get_light(2, light));
    EXPECT_EQ(1.0f, light.direction.z);
    ASSERT_EQ(kOk, device_->get_light_enable(2, enabled));
    EXPECT_FALSE(enabled);

    // The answer is the state before the call, so the first call reports a hidden cursor and the
    // second a shown one.
    EXPECT_FALSE(device_->show_cursor(true));
    EXPECT_TRUE(device_->show_cursor(true));
    EXPECT_TRUE(device_->cursor_shown());
}

TEST_F(GfxDeviceStateTest, DrawsNeedASceneAVertexLayoutAndStreamsThatHoldThem) {
    GfxRef<VertexBuffer> buffer;
    // Room for six vertices of 16 bytes; the index buffer holds six 16-bit indices. Either is just
    // enough for two separate triangles.
    ASSERT_EQ(kOk, device_->create_vertex_buffer(16 * 6, kUsageWriteOnly, 0, kPoolDefault, buffer));
    GfxRef<IndexBuffer> indices;
    ASSERT_EQ(kOk,
              device_->create_index_buffer(2 * 6, kUsageWriteOnly, kFormatIndex16, kPoolDefault, indices));
    GfxRef<VertexDeclaration> declaration;
    ASSERT_EQ(kOk, device_->create_vertex_declaration(kPositionColor, declaration));

    // The same draw is repeated while the missing pieces are supplied one at a time, so each
    // refusal has a known cause. Changing the order of the setup calls would change what the
    // refusals prove.
    EXPECT_EQ(kErrInvalidCall, device_->draw_primitive(kPrimitiveTriangleList, 0, 2));  // no scene
    ASSERT_EQ(kOk, device_->begin_scene());
    EXPECT_EQ(kErrInvalidCall, device_->begin_scene());
    EXPECT_EQ(kErrInvalidCall, device_->draw_primitive(kPrimitiveTriangleList, 0, 2));  // no layout
    ASSERT_EQ(kOk, device_->set_vertex_declaration(declaration.get()));
    EXPECT_EQ(kErrInvalidCall, device_->draw_primitive(kPrimitiveTriangleList, 0, 2));  // no stream
    ASSERT_EQ(kOk, device_->set_stream_source(0, buffer.get(), 0, 16));
    ASSERT_EQ(kOk, device_->set_indices(indices.get()));

    // The draws run while the table is being built, from top to bottom, and need the scene and
    // bindings made above. The loop afterwards just compares the stored results.
    struct Case {
        const char* what;
        Result expected;
        Result actual;
    };
    // Two triangles from vertex 0 use all six vertices, and from vertex 1 they would need a
    // seventh. The strip needs 2 + 2 = 4 vertices and starts at 2, so it ends exactly on the last.
    // Starting at index 1 asks for a seventh index, and a base vertex of 2 moves a range of six up
    // to eight.
    const Case cases[] = {
        {"two triangles", kOk, device_->draw_primitive(kPrimitiveTriangleList, 0, 2)},
        {"past the buffer", kErrInvalidCall, device_->draw_primitive(kPrimitiveTriangleList, 1, 2)},
        {"strip of four", kOk, device_->draw_primitive(kPrimitiveTriangleStrip, 2, 2)},
        {"unknown primitive", kErrInvalidCall, device_->draw_primitive(PrimitiveType(7), 0, 1)},
        {"indexed", kOk, device_->draw_indexed_primitive(kPrimitiveTriangleList, 0, 0, 6, 0, 2)},
        {"indices past the buffer", kErrInvalidCall,
         device_->draw_indexed_primitive(kPrimitiveTriangleList, 0, 0, 6, 1, 2)},
        {"vertex range past the buffer", kErrInvalidCall,
         device_->draw_indexed_primitive(kPrimitiveTriangleList, 2, 0, 6, 0, 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;

    // Drawing from memory leaves no stream 0 and no indices behind.
    const float vertices[4 * 3] = {};
    const uint16_t index_list[3] = {0, 1, 2};
    // One triangle from three vertices of 16 bytes reads 48 bytes, the size of the twelve floats.
    ASSERT_EQ(kOk, device_->draw_indexed_primitive_up(kPrimitiveTriangleList, 0, 3, 1, index_list,
                                                      kFormatIndex16, vertices, 16));
    GfxRef<VertexBuffer> stream;
    uint32_t offset = 1;
    uint32_t stride = 1;
    device_->get_stream_source(0, stream, offset, stride);
    EXPECT_FALSE(stream);
    GfxRef<IndexBuffer> bound_indices;
    device_->get_indices(bound_indices);
    EXPECT_FALSE(bound_indices);

    ASSERT_EQ(kOk, device_->end_scene());
    EXPECT_EQ(kErrInvalidCall, device_->end_scene());
}

TEST_F(GfxDeviceStateTest, PresentCountsFramesAndTakesRectanglesOnlyWithCopy) {
    Rect part{0, 0, 32, 16};
    // The windowed device accepts a source rectangle, while the full-screen device further down
    // refuses the same one and takes whole frames.
    EXPECT_EQ(kOk, device_->present(&part, nullptr, nullptr));
    ASSERT_EQ(kOk, device_->begin_scene());
    // Presenting inside an open scene is refused and must not count as a frame, which is why the
    // total below is 2 after three calls.
    EXPECT_EQ(kErrInvalidCall, device_->present(nullptr, nullptr, nullptr));
    ASSERT_EQ(kOk, device_->end_scene());
    EXPECT_EQ(kOk, device_->present(nullptr, nullptr, nullptr));
    EXPECT_EQ(2u, device_->presented_frames());

    GfxRef<GfxDevice> full = make_device(full_screen_parameters(800, 600));
    ASSERT_TRUE(full);
    EXPECT_EQ(kErrInvalidCall, full->present(&part, nullptr, nullptr));
    EXPECT_EQ(kOk, full->present(nullptr, nullptr, nullptr));
}

TEST_F(GfxDeviceStateTest, LostDeviceAnswersLostThenNotResetUntilItIsReset) {
    // Differs from the default, so that the reset at the end can be seen to undo it.
    ASSERT_EQ(kOk, device_->set_render_state(kRsCullMode, kCullNone));
    // The device is to answer lost to two calls of test_cooperative_level before it becomes ready
    // for a reset. The present and reset between those two calls fail as well but do not use up an
    // answer.
    gfx_environment().lose_devices(2);
    PresentParameters params = windowed_parameters(64, 32);
    EXPECT_EQ(kErrDeviceLost, device_->test_cooperative_level());
    EXPECT_EQ(kErrDeviceLost, device_->present(nullptr, nullptr, nullptr));
    // A reset is refused while the device is still lost; it has to wait until the answer becomes
    // kErrDeviceNotReset.
    EXPECT_EQ(kErrDeviceLost, device_->reset(params));
    EXPECT_EQ(kErrDeviceLost, device_->test_cooperative_level());
    EXPECT_EQ(kErrDeviceNotReset, device_->test_cooperative_level());
    // Asking again changes nothing: only the reset below ends this state.
    EXPECT_EQ(kErrDeviceNotReset, device_->test_cooperative_level());
    // Drawing goes on quietly while lost.
    ASSERT_EQ(kOk, device_->begin_scene());
    ASSERT_EQ(kOk, device_->end_scene());

    // Another size than before, so a back buffer left over from the old device state could not
    // pass for the new one.
    params = windowed_parameters(128, 64);
    ASSERT_EQ(kOk, device_->reset(params));
    EXPECT_EQ(kOk, device_->test_cooperative_level());
    EXPECT_EQ(kOk, device_->present(nullptr, nullptr, nullptr));
    // Reset brings the new back buffer and the default states.
    EXPECT_EQ(128u, device_->back_buffer(0)->width());
    // The new back buffer is bound as target 0 without a call to set_render_target.
    EXPECT_EQ(device_->back_buffer(0), device_->render_target(0));
    uint32_t cull = 0;
    device_->get_render_state(kRsCullMode, cull);
    EXPECT_EQ(kCullCcw, cull);
}

TEST_F(GfxDeviceStateTest, DriverFailureIsAnsweredUntilReset) {
    // With no lost answers to wait through, the given error is reported at once and keeps being
    // reported, and the reset is accepted right away.
    gfx_environment().lose_devices(0, kErrDriverInternalError);
    EXPECT_EQ(kErrDriverInternalError, device_->test_cooperative_level());
    EXPECT_EQ(kErrDriverInternalError, device_->test_cooperative_level());
    PresentParameters params = windowed_parameters(64, 32);
    ASSERT_EQ(kOk, device_->reset(params));
    EXPECT_EQ(kOk, device_->test_cooperative_level());
}

TEST_F(GfxDeviceStateTest, ResetIsRefusedWhileTheEngineHoldsDefaultPoolResources) {
    GfxRef<VertexBuffer> managed;
    ASSERT_EQ(kOk, device_->create_vertex_buffer(32, 0, 0, kPoolManaged, managed));
    GfxRef<Texture> target;
    ASSERT_EQ(kOk,
              device_->create_texture(16, 16, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, target));
    GfxRef<VertexBuffer> bound_only;
    ASSERT_EQ(kOk, device_->create_vertex_buffer(32, 0, 0, kPoolDefault, bound_only));
    ASSERT_EQ(kOk, device_->set_stream_source(0, bound_only.get(), 0, 16));
    // From here on the stream binding is all that keeps this buffer alive. Such a resource must
    // not block a reset, because the device can let go of its own bindings.
    bound_only.reset();
    // Zero lost answers, so the refusals below come from held resources and not from a device that
    // is still lost.
    gfx_environment().lose_devices(0);

    PresentParameters params = windowed_parameters(64, 32);
    EXPECT_EQ(kErrInvalidCall, device_->reset(params));
    // A surface of the texture holds it as well.
    GfxRef<Surface> level;
    // The surface has to be fetched before the texture reference is dropped, so that the texture
    // is held through its level alone.
    ASSERT_EQ(kOk, target->get_surface_level(0, level));
    target.reset();
    EXPECT_EQ(kErrInvalidCall, device_->reset(params));
    level.reset();

    // So does a held back buffer.
    GfxRef<Surface> back;
    ASSERT_EQ(kOk, device_->get_back_buffer(0, 0, kBackBufferMono, back));
    EXPECT_EQ(kErrInvalidCall, device_->reset(params));
    back.reset();

    // The managed buffer and the bound one are left. The texture went with its last surface, and
    // the device's own back buffer is not part of the count.
    EXPECT_EQ(2u, device_->live_resources());
    ASSERT_EQ(kOk, device_->reset(params));
    // The buffer only the device held went with the reset; the managed one stays.
    EXPECT_EQ(1u, device_->live_resources());
    EXPECT_EQ(0u, device_->live_default_pool_resources());
}

TEST_F(GfxDeviceStateTest, BindingsKeepObjectsAliveUntilReplaced) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    ASSERT_EQ(kOk, device_->set_texture(3, texture.get()));
    // Releasing a reference answers how many remain, here the one that the texture binding holds.
    EXPECT_EQ(1u, texture.reset());
    EXPECT_EQ(1u, device_->live_resources());
    GfxRef<BaseTexture> bound;
    ASSERT_EQ(kOk, device_->get_texture(3, bound));
    EXPECT_TRUE(bound);
    // get_texture handed out a further reference. It has to go before the unbinding, or the
    // texture would still count as live afterwards.
    bound.reset();
    ASSERT_EQ(kOk, device_->set_texture(3, nullptr));
    EXPECT_EQ(0u, device_->live_resources());

    GfxRef<Texture> system_memory;
    ASSERT_EQ(kOk, device_->create_texture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolSystemMem, system_memory));
    // System memory textures can be created but not bound for drawing.
    EXPECT_EQ(kErrInvalidCall, device_->set_texture(0, system_memory.get()));
}

TEST_F(GfxDeviceStateTest, StretchRectCopiesAndScalesBetweenTargets) {
    Surface* back = device_->back_buffer(0);
    Rect left{0, 0, 32, 32};
    Rect right{32, 0, 64, 32};
    // Left and right halves get different colours, both with a zero alpha byte, so the copy below
    // shows the position as well as the handling of alpha.
    ASSERT_EQ(kOk, device_->clear(1, &left, kClearTarget, 0x00112233, 1.0f, 0));
    ASSERT_EQ(kOk, device_->clear(1, &right, kClearTarget, 0x00445566, 1.0f, 0));

    GfxRef<Texture> half;
    ASSERT_EQ(kOk,
              device_->create_texture(32, 16, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, half));
    GfxRef<Surface> level;
    ASSERT_EQ(kOk, half->get_surface_level(0, level));
    // Going from 64 by 32 to 32 by 16 puts the border between the colours at column 16. The pixels
    // checked, in columns 15 and 16, lie directly on either side of it.
    ASSERT_EQ(kOk, device_->stretch_rect(back, nullptr, level.get(), nullptr, kTexfNone));
    // Halved, and the X8 source gains an opaque alpha in the A8 target.
    EXPECT_EQ(0xFF112233u, level->read_pixel(15, 15));
    EXPECT_EQ(0xFF445566u, level->read_pixel(16, 0));

    Rect corner{0, 0, 4, 4};
    Rect source{40, 8, 44, 12};
    // The source lies in the right half and the destination in a corner that held the left colour,
    // so the pixel has to change. Linear filtering over a uniform area leaves the colour as it is.
    ASSERT_EQ(kOk, device_->stretch_rect(back, &source, level.get(), &corner, kTexfLinear));
    EXPECT_EQ(0xFF445566u, level->read_pixel(0, 0));

    GfxRef<Texture> plain;
    // Created without kUsageRenderTarget, which rules its surface out as a destination here even
    // though size and format would do.
    ASSERT_EQ(kOk, device_->create_texture(32, 16, 1, 0, kFormatA8R8G8B8, kPoolDefault, plain));
    GfxRef<Surface> plain_level;
    ASSERT_EQ(kOk, plain->get_surface_level(0, plain_level));
    EXPECT_EQ(kErrInvalidCall, device_->stretch_rect(back, nullptr, plain_level.get(), nullptr, kTexfNone));
    // The right edge at 65 is one column beyond the 64 of the back buffer; the rectangle is
    // refused, not clipped as in a clear.
    Rect too_far{60, 0, 65, 4};
    EXPECT_EQ(kErrInvalidCall, device_->stretch_rect(back, &too_far, level.get(), nullptr, kTexfNone));
    EXPECT_EQ(kErrInvalidCall,
              device_->stretch_rect(back, nullptr, device_->depth_stencil_surface(), nullptr, kTexfNone));

    GfxRef<Surface> copy;
    // Same size and format as the back buffer, so the two byte arrays can be compared as a whole.
    ASSERT_EQ(kOk, device_->create_offscreen_plain_surface(64, 32, kFormatX8R8G8B8, kPoolSystemMem, copy));
    ASSERT_EQ(kOk, device_->get_render_target_data(back, copy.get()));
    EXPECT_EQ(back->bytes(), copy->bytes());
}

TEST_F(GfxDeviceStateTest, ShaderConstantsAreKeptPerRegister) {
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A float register takes four values, so eight values fill registers 254 and 255. Starting at
    // 255 would need register 256, which is past the end.
    ASSERT_EQ(kOk, device_->set_vertex_shader_constant_f(254, values, 2));
    EXPECT_EQ(kErrInvalidCall, device_->set_vertex_shader_constant_f(255, values, 2));
    float back[8] = {};
    ASSERT_EQ(kOk, device_->get_vertex_shader_constant_f(254, back, 2));
    EXPECT_EQ(0, std::memcmp(values, back, sizeof(values)));

    // Pixel shaders have fewer float registers: 223 is the last.
    ASSERT_EQ(kOk, device_->set_pixel_shader_constant_f(223, values, 1));
    EXPECT_EQ(kErrInvalidCall, device_->set_pixel_shader_constant_f(224, values, 1));
    const int32_t flags[2] = {1, 0};
    // A boolean register takes one integer, so two flags from register 14 end at 15, the last one.
    ASSERT_EQ(kOk, device_->set_pixel_shader_constant_b(14, flags, 2));
    EXPECT_EQ(kErrInvalidCall, device_->set_pixel_shader_constant_b(15, flags, 2));
    const int32_t loop[4] = {8, 0, 1, 0};
    // An integer register takes four values, so a count of 1 reads the whole array.
    ASSERT_EQ(kOk, device_->set_vertex_shader_constant_i(15, loop, 1));
    int32_t loop_back[4] = {};
    ASSERT_EQ(kOk, device_->get_vertex_shader_constant_i(15, loop_back, 1));
    EXPECT_EQ(8, loop_back[0]);
    EXPECT_EQ(kErrInvalidCall, device_->set_vertex_shader_constant_f(0, nullptr, 1));
}

TEST_F(GfxDeviceStateTest, ShadersAreRefusedBeyondTheDeviceVersion) {
    // A version word and an end word, eight bytes together, are enough to be accepted as a shader.
    const uint32_t vs30[] = {vertex_shader_version(3, 0), 0x0000FFFF};
    const uint32_t ps30[] = {pixel_shader_version(3, 0), 0x0000FFFF};
    const uint32_t ps2a[] = {pixel_shader_version(2, 1), 0x0000FFFF};
    GfxRef<VertexShader> vertex;
    GfxRef<PixelShader> pixel;
    EXPECT_EQ(kOk, device_->create_vertex_shader(vs30, sizeof(vs30), vertex));
    // The version word also tells the kind of shader, so vertex code is refused as a pixel shader.
    EXPECT_EQ(kErrInvalidCall, device_->create_pixel_shader(vs30, sizeof(vs30), pixel));
    // Six bytes are not a whole number of 32-bit words and cut the end word in half.
    EXPECT_EQ(kErrInvalidCall, device_->create_pixel_shader(ps30, 6, pixel));
    EXPECT_EQ(kErrInvalidCall, device_->create_pixel_shader(nullptr, 8, pixel));
    EXPECT_FALSE(pixel);

    AdapterDescription old_card = default_adapter_description("Old Card");
    old_card.device_type(kDeviceTypeHal).caps = fixed_function_caps(kDeviceTypeHal, 0);
    old_card.device_type(kDeviceTypeHal).caps.pixel_shader_version = pixel_shader_version(2, 0);
    // The adapter list is replaced before the second device is made, so that the device takes its
    // limits from the old card.
    gfx_environment().set_adapters({old_card});
    GfxRef<GfxDevice> old = make_device(windowed_parameters(8, 8), kCreateSoftwareVertexProcessing);
    ASSERT_TRUE(old);
    // Software vertex processing runs any vertex shader; pixel shaders need the hardware.
    EXPECT_EQ(kOk, old->create_vertex_shader(vs30, sizeof(vs30), vertex));
    // The minor number counts too: 2.1 is beyond the 2.0 in the caps.
    EXPECT_EQ(kErrInvalidCall, old->create_pixel_shader(ps2a, sizeof(ps2a), pixel));
    EXPECT_EQ(kErrInvalidCall, old->create_pixel_shader(ps30, sizeof(ps30), pixel));
}

TEST_F(GfxDeviceStateTest, VertexDeclarationsNeedAnEndAndDistinctUsages) {
    GfxRef<VertexDeclaration> declaration;
    // The offsets are different, but both elements claim position with index 0, and a usage may
    // appear once.
    const VertexElement twice[] = {{0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
                                   {0, 12, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
                                   VertexElement::end_element()};
    EXPECT_EQ(kErrInvalidCall, device_->create_vertex_declaration(twice, declaration));
    // One element more than the longest declaration and no end among them. The usage indices all
    // differ, so the refusal cannot come from a repeated usage.
    std::vector<VertexElement> endless(kMaxDeclLength + 1);
    for (uint32_t i = 0; i < endless.size(); ++i) {
        endless[i] = {0,
                      static_cast<uint16_t>(i * 4),
                      kDeclTypeFloat1,
                      kDeclMethodDefault,
                      kDeclUsageTexCoord,
                      static_cast<uint8_t>(i)};
    }
    EXPECT_EQ(kErrInvalidCall, device_->create_vertex_declaration(endless.data(), declaration));
    EXPECT_EQ(kErrInvalidCall, device_->create_vertex_declaration(nullptr, declaration));
    EXPECT_FALSE(declaration);
    ASSERT_EQ(kOk, device_->create_vertex_declaration(kPositionColor, declaration));
    EXPECT_EQ(2u, declaration->elements().size());
}

TEST_F(GfxDeviceStateTest, DefaultPoolAllocationsUseTheVideoMemory) {
    constexpr uint32_t kMegabyte = 1024 * 1024;
    EXPECT_EQ(512u * kMegabyte, device_->get_available_texture_mem());
    // Lowering the cap takes effect at once on a device that already exists.
    gfx_environment().set_video_memory_cap(64 * kMegabyte);
    EXPECT_EQ(64u * kMegabyte, device_->get_available_texture_mem());

    GfxRef<Texture> texture;
    // 2048 by 2048 pixels of 4 bytes are 16 megabytes, which leaves 48 of the 64.
    ASSERT_EQ(kOk, device_->create_texture(2048, 2048, 1, 0, kFormatA8R8G8B8, kPoolDefault, texture));
    EXPECT_EQ(48u * kMegabyte, device_->get_available_texture_mem());
    GfxRef<Texture> managed;
    // A managed texture of the same size is not charged to video memory.
    ASSERT_EQ(kOk, device_->create_texture(2048, 2048, 1, 0, kFormatA8R8G8B8, kPoolManaged, managed));
    EXPECT_EQ(48u * kMegabyte, device_->get_available_texture_mem());

    GfxRef<VertexBuffer> too_big;
    // One byte more than what is left is refused, and the output reference stays empty. The same
    // size then succeeds in system memory, which the cap does not cover.
    EXPECT_EQ(kErrOutOfVideoMemory,
              device_->create_vertex_buffer(48 * kMegabyte + 1, 0, 0, kPoolDefault, too_big));
    EXPECT_FALSE(too_big);
    EXPECT_EQ(kOk, device_->create_vertex_buffer(48 * kMegabyte + 1, 0, 0, kPoolSystemMem, too_big));
    // Dropping the last reference gives the 16 megabytes back immediately.
    texture.reset();
    EXPECT_EQ(64u * kMegabyte, device_->get_available_texture_mem());
}

TEST_F(GfxDeviceStateTest, TextureCreationFollowsTheRuntimeRules) {
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        uint32_t levels;
        uint32_t usage;
        Format format;
        Pool pool;
        Result expected;
    };
    // Zero levels ask for the full chain of smaller images. A 4 by 4 texture has three levels, 4,
    // 2 and 1, so asking for four is refused. The width of 8193 is refused in the managed pool but
    // taken in the scratch pool, which is not bound by the device caps.
    const Case cases[] = {
        {"plain managed", 256, 128, 0, 0, kFormatDXT5, kPoolManaged, kOk},
        {"zero width", 0, 128, 1, 0, kFormatA8R8G8B8, kPoolManaged, kErrInvalidCall},
        {"too many levels", 4, 4, 4, 0, kFormatA8R8G8B8, kPoolManaged, kErrInvalidCall},
        {"dynamic managed", 4, 4, 1, kUsageDynamic, kFormatA8R8G8B8, kPoolManaged, kErrInvalidCall},
        {"render target managed", 4, 4, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolManaged,
         kErrInvalidCall},
        {"render target in a non-target format", 4, 4, 1, kUsageRenderTarget, kFormatDXT1, kPoolDefault,
         kErrInvalidCall},
        {"depth texture", 4, 4, 1, kUsageDepthStencil, kFormatD24X8, kPoolDefault, kOk},
        {"wider than the caps", 8193, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, kErrInvalidCall},
        {"scratch of any size", 8193, 4, 1, 0, kFormatA8R8G8B8, kPoolScratch, kOk},
        {"unknown format", 4, 4, 1, 0, kFormatUnknown, kPoolManaged, kErrInvalidCall},
    };
    for (const Case& c : cases) {
        GfxRef<Texture> texture;
        EXPECT_EQ(c.expected,
                  device_->create_texture(c.width, c.height, c.levels, c.usage, c.format, c.pool, texture))
            << c.what;
        // The output is checked along with the result: a refused call must leave the reference
        // empty and a successful one must fill it.
        EXPECT_EQ(c.expected == kOk, static_cast<bool>(texture)) << c.what;
    }
}
