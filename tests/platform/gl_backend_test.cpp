/*
 * Drives the OpenGL backend through the device interface, then checks the outcome from the other
 * side: drawn pixels come back through read_back or locks, and uploaded bytes are fetched with raw
 * GL calls or sampled by a small shader. Pixel checks share one form, a rule that gives the
 * expected 32-bit word for each coordinate. Uploads are lazy, so asking GlResources for a texture
 * or buffer name is what sends pending bytes, and the tests make that request before they look at
 * GL. The last tests put a recording GL context and a hand-moved clock under the device to measure
 * present timing.
 */
#include "platform/gfx/gl_backend.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/gl_resources.h"
#include "platform/gfx/image_codec.h"
#include "platform/gfx/texel_image.h"
#include "platform/gfx/texture_files.h"
#include "support/gl_test_device.h"
#include "support/layer_log_capture.h"

using namespace platform;

namespace {

using PixelRule = std::function<uint32_t(uint32_t x, uint32_t y)>;

// Compares every pixel of a surface with the rule; reports the first
// difference only, with where it is.
::testing::AssertionResult pixels_follow(const Surface& surface, const PixelRule& expected) {
    // Both loops run over the surface's own size, so a surface with the wrong dimensions is not
    // caught here by itself, and an empty one passes. Tests that care about size also read a fixed
    // pixel or use a rule that depends on the coordinates.
    for (uint32_t y = 0; y < surface.height(); ++y) {
        for (uint32_t x = 0; x < surface.width(); ++x) {
            const uint32_t want = expected(x, y);
            const uint32_t got = surface.read_pixel(x, y);
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof(text), "pixel (%u, %u) is 0x%08X, expected 0x%08X", x, y, got,
                              want);
                return ::testing::AssertionFailure() << text;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The right and bottom edges are outside, so {0, 0, 4, 4} holds x = 3 but not x = 4. Coordinates
// are cast to signed because a mixed comparison would turn a negative edge such as -1 into a huge
// unsigned number.
bool inside(const Rect& rect, uint32_t x, uint32_t y) {
    return static_cast<int32_t>(x) >= rect.left && static_cast<int32_t>(x) < rect.right &&
           static_cast<int32_t>(y) >= rect.top && static_cast<int32_t>(y) < rect.bottom;
}

// Writes level bytes through a lock: each 32-bit texel gets value(x, y).
void write_texels(Surface& level, const PixelRule& value) {
    // ASSERT_EQ returns from this helper only, not from the test that called it. The failure is
    // recorded, yet the caller runs on with whatever the level held. The level must have a 32-bit
    // format, since four bytes are stored for each texel.
    LockedRect locked;
    ASSERT_EQ(kOk, level.lock_rect(locked, nullptr, 0));
    for (uint32_t y = 0; y < level.height(); ++y) {
        // Padded rows need not keep texels aligned.
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * locked.pitch;
        for (uint32_t x = 0; x < level.width(); ++x) {
            const uint32_t texel = value(x, y);
            // A byte copy works at any address, whereas a store through a uint32_t pointer would
            // need the row to start on a multiple of four.
            std::memcpy(row + x * 4, &texel, sizeof(texel));
        }
    }
    ASSERT_EQ(kOk, level.unlock_rect());
}

// A texture level as GL holds it, read with glGetTexImage as 32-bit BGRA words.
std::vector<uint32_t> gl_texels(GLuint texture, GLenum binding_target, GLenum image_target, GLint level,
                                uint32_t width, uint32_t height) {
    // Binding and image target differ only for cube maps, which are bound as a whole and read one
    // face at a time. The BGRA order with the reversed packed type gives words of the form
    // 0xAARRGGBB, the same layout the pixel rules use. The texture stays bound afterwards, and
    // TexturesHoldTheirBytesWhateverTheRowPadding relies on that for its parameter query.
    std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
    glBindTexture(binding_target, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(image_target, level, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    return texels;
}

// Samples a texture level as a draw would (swizzles applied) with texelFetch
// into a float target, one fragment per texel.
class TexelSampler {
public:
    // Builds the program and the empty GL objects that each sample call reuses, so a GL context
    // must be current when a sampler is made. GlBackendTest's SetUp has created the device by the
    // time a test body declares one.
    TexelSampler() {
        // One triangle covers the whole viewport without a vertex buffer. Vertex numbers 0, 1 and
        // 2 give corners (0, 0), (2, 0) and (0, 2), which become clip positions (-1, -1), (3, -1)
        // and (-1, 3); the parts beyond 1 are clipped away.
        const char* vertex =
            "#version 330 core\n"
            "void main() {\n"
            "    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
            "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
            "}\n";
        // Fragment centres lie at half coordinates, so truncating (2.5, 1.5) gives texel (2, 1).
        // texelFetch takes no part in filtering or wrapping, which leaves the stored value and the
        // texture's swizzle as the only things that shape the result.
        const char* fragment =
            "#version 330 core\n"
            "uniform sampler2D image;\n"
            "out vec4 colour;\n"
            "void main() { colour = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n";
        program_ = glCreateProgram();
        for (auto [kind, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                  std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment}}) {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            // An attached shader is only marked for deletion, and goes when the program that holds
            // it is deleted.
            glDeleteShader(shader);
        }
        glLinkProgram(program_);
        // The shader reads no attributes, but a core profile refuses to draw unless some vertex
        // array object is bound.
        glGenVertexArrays(1, &vertex_array_);
        glGenFramebuffers(1, &framebuffer_);
        glGenTextures(1, &target_);
    }
    ~TexelSampler() {
        glDeleteTextures(1, &target_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteVertexArrays(1, &vertex_array_);
        glDeleteProgram(program_);
    }

    // RGBA floats of each texel, top row first.
    std::vector<float> sample(GLuint texture, uint32_t width, uint32_t height) {
        // The target's storage is made anew for each call, since sizes differ between callers. A
        // 32-bit float format keeps values outside 0 to 1, so a signed texel of -1 or a float
        // texel of 10 arrives unclamped.
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                     0, GL_RGBA, GL_FLOAT, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        // The device draws in the same context and may leave scissoring or blending on; either
        // would cut off texels or mix them with the target's undefined contents.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        // The target was bound to a texture unit for its allocation above. Binding the sampled
        // texture to unit 0 here, after that, makes sure the shader reads the source and not the
        // image being drawn into.
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(program_, "image"), 0);
        glBindVertexArray(vertex_array_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Fragment row 0 fetched texel row 0 and glReadPixels starts at row 0 too, so no flip is
        // needed. Texel (x, y) begins at index (y * width + x) * 4.
        std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_FLOAT,
                     rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rgba;
    }

private:
    GLuint program_ = 0;
    GLuint vertex_array_ = 0;
    GLuint framebuffer_ = 0;
    GLuint target_ = 0;
};

// Writes tight rows of bytes into a level through a lock, whatever its pitch.
void write_rows(Surface& level, const std::vector<uint8_t>& tight) {
    // The tight data is indexed by the unpadded row size and the lock by its own pitch, so padding
    // bytes are skipped and never written. The vector must hold at least rows * row_bytes bytes.
    const uint32_t row_bytes = surface_pitch(level.format(), level.width());
    // A row of a compressed level is a row of 4 x 4 blocks, rounded up so that small levels still
    // have one: heights 1 and 4 both give 1 row, height 5 gives 2.
    const uint32_t rows = format_is_compressed(level.format()) ? (level.height() + 3) / 4 : level.height();
    LockedRect locked;
    ASSERT_EQ(kOk, level.lock_rect(locked, nullptr, 0));
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + row * locked.pitch, tight.data() + row * row_bytes,
                    row_bytes);
    }
    ASSERT_EQ(kOk, level.unlock_rect());
}

}  // namespace

// Gives each test a fresh 64 x 32 windowed device and its first back buffer. Tests that need other
// adapter capabilities change them first and then replace device_, because SetUp has already made
// one with the defaults.
class GlBackendTest : public GlDeviceTest {
protected:
    // A fatal failure here keeps the test body from running, so the bodies use device_ and
    // back_buffer_ without checking them.
    void SetUp() override {
        GlDeviceTest::SetUp();
        device_ = make_gl_device(windowed_parameters(64, 32));
        ASSERT_TRUE(device_);
        back_buffer_ = device_->back_buffer(0);
        ASSERT_NE(nullptr, back_buffer_);
    }

    // Makes a single-sampled target. A failed creation is only a non-fatal failure here and gives
    // back an empty reference, which is why callers assert on the result before they use it.
    GfxRef<Surface> render_target(uint32_t width, uint32_t height, Format format = kFormatA8R8G8B8) {
        GfxRef<Surface> target;
        EXPECT_EQ(kOk,
                  device_->create_render_target(width, height, format, kMultiSampleNone, 0, false, target));
        return target;
    }

    GfxRef<GfxDevice> device_;
    // A plain pointer with no reference of its own. It belongs to the device SetUp made, so after
    // device_ is replaced or reset a test must ask for the back buffer again.
    Surface* back_buffer_ = nullptr;
};

// Each case blackens the whole buffer, fills with a second colour under the case's viewport and
// areas, and then checks all 64 x 32 pixels. Pixels that should stay black matter as much as the
// filled ones, because a clear that ignores its limits would show up there.
TEST_F(GlBackendTest, ClearFillsTheViewportOrTheGivenAreasOfIt) {
    struct Case {
        const char* name;
        Viewport viewport;
        std::vector<Rect> areas;  // none: the whole viewport
        std::vector<Rect> filled;
    };
    const Viewport whole{0, 0, 64, 32, 0.0f, 1.0f};
    // A viewport is given as position and size but a filled area as edges, so {8, 4, 20, 10} fills
    // x from 8 to 28 and y from 4 to 14. In the last case the viewport spans 10 to 20 and the area
    // 0 to 15, which leaves 10 to 15 on both axes.
    const Case cases[] = {
        {"whole viewport", whole, {}, {{0, 0, 64, 32}}},
        {"smaller viewport", {8, 4, 20, 10, 0.0f, 1.0f}, {}, {{8, 4, 28, 14}}},
        {"two areas", whole, {{0, 0, 4, 4}, {50, 20, 64, 32}}, {{0, 0, 4, 4}, {50, 20, 64, 32}}},
        {"area clipped to the viewport", {10, 10, 10, 10, 0.0f, 1.0f}, {{0, 0, 15, 15}}, {{10, 10, 15, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears obey the viewport, so it must be whole again before the black clear. With the
        // previous case's smaller viewport still set, old colour would survive outside it.
        ASSERT_EQ(kOk, device_->set_viewport(whole));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
        ASSERT_EQ(kOk, device_->set_viewport(c.viewport));
        ASSERT_EQ(kOk, device_->clear(static_cast<uint32_t>(c.areas.size()),
                                      c.areas.empty() ? nullptr : c.areas.data(), kClearTarget, 0xFF4080C0,
                                      1.0f, 0));
        GfxRef<Surface> shot = read_back(*device_, *back_buffer_);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(pixels_follow(*shot, [&](uint32_t x, uint32_t y) {
            for (const Rect& rect : c.filled) {
                if (inside(rect, x, y)) return 0xFF4080C0u;
            }
            return 0xFF000000u;
        }));
    }
}

// Both targets get one clear call and are read back separately. The alpha of 0x80 also shows that
// the colour is stored as given, with no blending against what the target held.
TEST_F(GlBackendTest, ClearFillsEveryBoundRenderTarget) {
    GfxRef<Surface> first = render_target(16, 8);
    GfxRef<Surface> second = render_target(16, 8);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(kOk, device_->set_render_target(0, first.get()));
    ASSERT_EQ(kOk, device_->set_render_target(1, second.get()));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0x80102030, 1.0f, 0));
    for (Surface* target : {first.get(), second.get()}) {
        GfxRef<Surface> copy = read_back(*device_, *target);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(pixels_follow(*copy, [](uint32_t, uint32_t) { return 0x80102030u; }));
    }
}

// A run of work into one target binds its framebuffer once; a framebuffer
// bound behind the device's back is replaced before the next draw.
TEST_F(GlBackendTest, TargetsAlreadyBoundAreNotBoundAgain) {
    GfxRef<Surface> target = render_target(16, 8);
    ASSERT_TRUE(target);
    ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    // The first clear after a target change has to bind the framebuffer. It runs before the
    // counter is read so that the repeated clears below start from a bound target.
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0));
    const uint64_t before = gl_framebuffer_binds();
    for (int i = 0; i < 28; ++i)
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF102030, 1.0f, 0));
    EXPECT_EQ(before, gl_framebuffer_binds());

    // Changes the binding without the device knowing. The count is expected to rise by exactly
    // one, so this direct call is not counted and the device's own rebinding is.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF405060, 1.0f, 0));
    // Checked before read_back, which may bind framebuffers of its own and move the count.
    EXPECT_EQ(before + 1, gl_framebuffer_binds());
    GfxRef<Surface> copy = read_back(*device_, *target);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(pixels_follow(*copy, [](uint32_t, uint32_t) { return 0xFF405060u; }));
}

// Clears the whole surface to depth 1 and stencil 0, then a small area to depth 0.5 and stencil
// 0x5A, and reads words inside and outside that area. Formats with depth_bits 0 go through the
// same calls, but for them only the success of each call and the silence of the log are checked.
TEST_F(GlBackendTest, DepthAndStencilClearsReachTheDepthSurfaceBytesOnLock) {
    struct Case {
        Format format;
        uint32_t depth_shift;  // where the depth bits start in the word
        uint32_t depth_bits;   // 0: GL keeps the surface, its bytes stay the CPU's
        bool stencil;
    };
    // In D24X8 and D24S8 words the depth sits in the upper 24 bits and the low byte is stencil or
    // unused, hence the shift of 8. The D16 and D32 words are depth alone.
    const Case cases[] = {{kFormatD16, 0, 16, false},  {kFormatD24X8, 8, 24, false},
                          {kFormatD24S8, 8, 24, true}, {kFormatD32, 0, 32, false},
                          {kFormatD24FS8, 0, 0, true}, {kFormatD15S1, 0, 0, true},
                          {kFormatD24X4S4, 0, 0, true}};
    // The list is extended before the device is made again below, so that the new device finds
    // every format of the table on offer. The search avoids a second entry for formats already
    // listed.
    DeviceTypeSupport& hal = adapter().device_type(kDeviceTypeHal);
    for (const Case& c : cases) {
        if (std::find(hal.depth_stencil_formats.begin(), hal.depth_stencil_formats.end(), c.format) ==
            hal.depth_stencil_formats.end()) {
            hal.depth_stencil_formats.push_back(c.format);
        }
    }
    device_ = make_gl_device(windowed_parameters(64, 32));
    ASSERT_TRUE(device_);
    // Starts after the device exists, so messages from its creation do not count towards the check
    // at the end.
    LayerLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        GfxRef<Surface> depth;
        ASSERT_EQ(kOk,
                  device_->create_depth_stencil_surface(64, 32, c.format, kMultiSampleNone, 0, false, depth));
        ASSERT_EQ(kOk, device_->set_depth_stencil_surface(depth.get()));
        // Stencil is asked for only where the format has stencil bits.
        const uint32_t flags = kClearZBuffer | (c.stencil ? static_cast<uint32_t>(kClearStencil) : 0u);
        const Rect area{2, 2, 6, 5};
        ASSERT_EQ(kOk, device_->clear(0, nullptr, flags, 0, 1.0f, 0));
        ASSERT_EQ(kOk, device_->clear(1, &area, flags, 0, 0.5f, 0x5A));
        // The lock without flags asks for the surface's bytes as GL has them; the words are read
        // from the surface after it.
        LockedRect locked;
        ASSERT_EQ(kOk, depth->lock_rect(locked, nullptr, 0));
        ASSERT_EQ(kOk, depth->unlock_rect());
        if (c.depth_bits == 0) continue;
        // The largest depth value, as a 64-bit shift because D32 needs 1 << 32. For 24 bits it is
        // 16777215, so a cleared depth of 0.5 is stored near 8388608 and divides back to about
        // 0.5, well within the tolerance of 1e-4.
        const double full = static_cast<double>((uint64_t{1} << c.depth_bits) - 1);
        for (uint32_t y : {0u, 3u}) {
            // The area covers x 2 to 5 and y 2 to 4, so of the six sampled points only (3, 3) lies
            // inside it.
            for (uint32_t x : {0u, 3u, 10u}) {
                const uint32_t word = depth->read_pixel(x, y);
                const bool cleared = inside(area, x, y);
                const double stored =
                    static_cast<double>(static_cast<uint64_t>(word) >> c.depth_shift) / full;
                EXPECT_NEAR(cleared ? 0.5 : 1.0, stored, 1e-4) << x << ", " << y;
                if (c.stencil) {
                    EXPECT_EQ(cleared ? 0x5Au : 0u, word & 0xFF) << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(0u, log.count_containing("OpenGL"));
}

TEST_F(GlBackendTest, RenderTargetsOfEveryOfferedFormatClearAndReadBack) {
    // Each target is cleared red, opaque; the first pixel's bytes as the
    // device's formats lay them out (formats without alpha read it as 1).
    struct Case {
        Format format;
        std::vector<uint8_t> red;
    };
    // Words are stored low byte first. Red in R5G6B5 is 0xF800, kept as 00 F8. X1R5G5B5 has red
    // 0x7C00 plus the unused top bit read as 1, which makes 0xFC00. A2R10G10B10 joins alpha 3 <<
    // 30 and red 1023 << 20 into 0xFFF00000. A half float of 1 is 0x3C00 and a full one
    // 0x3F800000.
    const Case cases[] = {
        {kFormatA8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}},
        {kFormatX8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}},
        {kFormatR5G6B5, {0x00, 0xF8}},
        {kFormatX1R5G5B5, {0x00, 0xFC}},
        {kFormatA1R5G5B5, {0x00, 0xFC}},
        {kFormatA4R4G4B4, {0x00, 0xFF}},
        {kFormatA2R10G10B10, {0x00, 0x00, 0xF0, 0xFF}},
        {kFormatG16R16, {0xFF, 0xFF, 0x00, 0x00}},
        {kFormatR16F, {0x00, 0x3C}},
        {kFormatG16R16F, {0x00, 0x3C, 0x00, 0x00}},
        {kFormatA16B16G16R16F, {0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C}},
        {kFormatR32F, {0x00, 0x00, 0x80, 0x3F}},
        {kFormatG32R32F, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}},
        {kFormatA32B32G32R32F, {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}},
    };
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    // Goes by the device's list and not by the table, so a format added to the offer without
    // expected bytes fails at the lookup instead of going untested.
    for (Format format : device_->type_support().render_target_formats) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        const Case* found = nullptr;
        for (const Case& c : cases) found = c.format == format ? &c : found;
        ASSERT_NE(nullptr, found) << "a render-target format without expected bytes";
        const Case& c = *found;
        GfxRef<Surface> target = render_target(4, 2, c.format);
        ASSERT_TRUE(target);
        ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0));
        GfxRef<Surface> copy = read_back(*device_, *target);
        ASSERT_TRUE(copy);
        const std::vector<uint8_t>& bytes = copy->bytes();
        // Row 1 starts one pitch in, and the size of the expected bytes is the size of a pixel.
        // For a 2-byte format the last pixel is at pitch + 6. Checking the first and last pixels
        // shows that the clear and the read covered both rows.
        const size_t last = copy->pitch() + 3 * c.red.size();  // pixel (3, 1)
        EXPECT_EQ(c.red, std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.red.size()));
        EXPECT_EQ(c.red, std::vector<uint8_t>(bytes.begin() + last, bytes.begin() + last + c.red.size()));
    }
}

// The source is painted by clears with areas, then stretched into parts of the back buffer. Every
// pixel is compared, so a flipped, shifted or spilled copy fails; the four different quadrants
// make a flip on either axis visible.
TEST_F(GlBackendTest, StretchCopiesARenderTargetIntoPartOfTheBackBuffer) {
    // A 4 x 4 source of four coloured quadrants.
    GfxRef<Surface> source = render_target(4, 4);
    ASSERT_TRUE(source);
    ASSERT_EQ(kOk, device_->set_render_target(0, source.get()));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const Rect quadrants[4] = {{0, 0, 2, 2}, {2, 0, 4, 2}, {0, 2, 2, 4}, {2, 2, 4, 4}};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(kOk, device_->clear(1, &quadrants[i], kClearTarget, colours[i], 1.0f, 0));
    auto source_texel = [&](uint32_t sx, uint32_t sy) {
        // Quadrants are numbered left to right, then top to bottom: texel (3, 1) has index 0 + 1
        // and is green, texel (1, 2) has index 2 and is blue.
        return colours[(sy >= 2 ? 2 : 0) + (sx >= 2 ? 1 : 0)];
    };

    struct Case {
        const char* name;
        Rect dest;
        TextureFilterType filter;
    };
    const Case cases[] = {
        {"same size", {10, 5, 14, 9}, kTexfNone},
        {"scaled up four times", {40, 8, 56, 24}, kTexfPoint},
        {"scaled unevenly", {0, 20, 8, 32}, kTexfNone},
    };
    // The source must stop being the target here, or the grey clear of each case would wipe its
    // quadrants.
    ASSERT_EQ(kOk, device_->set_render_target(0, back_buffer_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF202020, 1.0f, 0));
        ASSERT_EQ(kOk, device_->stretch_rect(source.get(), nullptr, back_buffer_, &c.dest, c.filter));
        GfxRef<Surface> shot = read_back(*device_, *back_buffer_);
        ASSERT_TRUE(shot);
        const uint32_t w = static_cast<uint32_t>(c.dest.right - c.dest.left);
        const uint32_t h = static_cast<uint32_t>(c.dest.bottom - c.dest.top);
        EXPECT_TRUE(pixels_follow(*shot, [&](uint32_t x, uint32_t y) {
            if (!inside(c.dest, x, y)) return 0xFF202020u;
            // Maps a destination pixel back to its source texel by integer division. With a width
            // of 16, the pixel 7 from the left gives 7 * 4 / 16 = 1, still the left half, and
            // pixel 8 gives 2, the right half. The subtraction cannot go below zero because pixels
            // outside the area have already returned.
            return source_texel((x - c.dest.left) * 4 / w, (y - c.dest.top) * 4 / h);
        }));
    }
}

// Stretches a black and a white texel to eight pixels with each filter. The point result acts as
// the contrast: it proves that the grey seen with the linear filter comes from blending and not
// from the scaling itself.
TEST_F(GlBackendTest, LinearStretchBlendsNeighbouringTexels) {
    GfxRef<Surface> source = render_target(2, 1);
    GfxRef<Surface> dest = render_target(8, 1);
    ASSERT_TRUE(source && dest);
    ASSERT_EQ(kOk, device_->set_render_target(0, source.get()));
    const Rect left{0, 0, 1, 1};
    const Rect right{1, 0, 2, 1};
    ASSERT_EQ(kOk, device_->clear(1, &left, kClearTarget, 0xFF000000, 1.0f, 0));
    ASSERT_EQ(kOk, device_->clear(1, &right, kClearTarget, 0xFFFFFFFF, 1.0f, 0));
    for (TextureFilterType filter : {kTexfPoint, kTexfLinear}) {
        ASSERT_EQ(kOk, device_->stretch_rect(source.get(), nullptr, dest.get(), nullptr, filter));
        GfxRef<Surface> copy = read_back(*device_, *dest);
        ASSERT_TRUE(copy);
        // Pixel 3's centre maps to 0.875 in the source: 3/8 of the way from
        // the black texel's centre to the white one's.
        const uint32_t grey = copy->read_pixel(3, 0) & 0xFF;
        if (filter == kTexfLinear) {
            // 3/8 of 255 is 95.6, and the margin of 3 leaves room for the precision with which GL
            // weighs the texels.
            EXPECT_NEAR(96, static_cast<int>(grey), 3);
        } else {
            // Position 0.875 still lies within the first texel, which spans 0 to 1, so point
            // filtering takes pure black.
            EXPECT_EQ(0u, grey);
        }
        // Pixel 0 maps to 0.125 and pixel 7 to 1.875, both beyond the outermost texel centres at
        // 0.5 and 1.5. There is no neighbour to blend with there, so the ends stay pure under both
        // filters.
        EXPECT_EQ(0xFF000000u, copy->read_pixel(0, 0));
        EXPECT_EQ(0xFFFFFFFFu, copy->read_pixel(7, 0));
    }
}

// The source is cleared with alpha 0 in a format that has no alpha. The copy must not carry that
// zero, or any stray byte GL keeps in its place, into a destination that does have alpha.
TEST_F(GlBackendTest, StretchFromAnOpaqueFormatGivesOpaqueAlpha) {
    GfxRef<Surface> source = render_target(4, 4, kFormatX8R8G8B8);
    GfxRef<Surface> dest = render_target(4, 4, kFormatA8R8G8B8);
    ASSERT_TRUE(source && dest);
    ASSERT_EQ(kOk, device_->set_render_target(0, source.get()));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0x00123456, 1.0f, 0));
    ASSERT_EQ(kOk, device_->stretch_rect(source.get(), nullptr, dest.get(), nullptr, kTexfNone));
    GfxRef<Surface> copy = read_back(*device_, *dest);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(pixels_follow(*copy, [](uint32_t, uint32_t) { return 0xFF123456u; }));
}

// The destination is an offscreen plain surface and is read with read_pixel directly, without
// read_back, so the stretch itself has to leave the result in the surface's CPU bytes.
TEST_F(GlBackendTest, StretchIntoAPlainSurfaceLandsInItsBytes) {
    GfxRef<Surface> source = render_target(8, 8);
    GfxRef<Surface> plain;
    ASSERT_TRUE(source);
    ASSERT_EQ(kOk, device_->create_offscreen_plain_surface(8, 8, kFormatA8R8G8B8, kPoolDefault, plain));
    ASSERT_EQ(kOk, device_->set_render_target(0, source.get()));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0));
    const Rect corner{0, 0, 2, 2};
    ASSERT_EQ(kOk, device_->stretch_rect(source.get(), &corner, plain.get(), &corner, kTexfNone));
    // (1, 1) is the last pixel inside the 2 x 2 corner and (2, 2) the first beyond it, which must
    // still have the zero of a surface nobody wrote to.
    EXPECT_EQ(0xFF336699u, plain->read_pixel(1, 1));
    EXPECT_EQ(0u, plain->read_pixel(2, 2));
}

// Writes two levels, copies each into a render target and compares, then rewrites level 0 alone.
// Checking level 1 again afterwards shows that an upload of one level leaves the others in place.
TEST_F(GlBackendTest, TextureLevelsUploadAndUpdateOneLevelAtATime) {
    // A default-pool texture can be the source of a copy, so its levels can be
    // read back through a render target.
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(8, 8, 2, kUsageDynamic, kFormatA8R8G8B8, kPoolDefault, texture));
    // Puts the seed in red, y in green and x in blue, so pattern(3) at (5, 2) is 0xFF030205. Each
    // texel differs from the others, and a wrong level, row or column shows in the failing value
    // itself.
    auto pattern = [](uint32_t seed) {
        return [seed](uint32_t x, uint32_t y) { return 0xFF000000u | (seed << 16) | (y << 8) | x; };
    };
    write_texels(*texture->level(0), pattern(1));
    write_texels(*texture->level(1), pattern(2));
    GfxRef<Surface> target8 = render_target(8, 8);
    GfxRef<Surface> target4 = render_target(4, 4);
    ASSERT_TRUE(target8 && target4);
    auto expect_level = [&](uint32_t level, Surface& target, uint32_t seed) {
        SCOPED_TRACE(level);
        // The target has the same size as the level, so the copy is one to one and texels can be
        // compared exactly.
        ASSERT_EQ(kOk, device_->stretch_rect(texture->level(level), nullptr, &target, nullptr, kTexfNone));
        GfxRef<Surface> copy = read_back(*device_, target);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(pixels_follow(*copy, pattern(seed)));
    };
    expect_level(0, *target8, 1);
    expect_level(1, *target4, 2);
    // A video frame: level 0 changes, level 1 keeps what it had.
    write_texels(*texture->level(0), pattern(3));
    expect_level(0, *target8, 3);
    expect_level(1, *target4, 2);
}

// Each case creates a two-level texture under a given row padding, writes through locks and reads
// both levels back from GL. Padding must not leak into the image or skew its rows.
TEST_F(GlBackendTest, TexturesHoldTheirBytesWhateverTheRowPadding) {
    struct Case {
        Format format;
        uint32_t padding;  // bytes after each row of a level
    };
    // A row of five texels is 20 bytes. Padding of 8 makes 28, which is seven whole texels, but
    // padding of 6 makes 26, which no count of 4-byte texels can describe, so the upload cannot
    // rely on a row length in texels alone.
    const Case cases[] = {
        {kFormatA8R8G8B8, 0}, {kFormatA8R8G8B8, 8}, {kFormatA8R8G8B8, 6}, {kFormatX8R8G8B8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " padding " << c.padding);
        // Set before the texture is created, so that its levels are laid out with this padding.
        gfx_environment().set_texture_row_padding(c.padding);
        GlResources resources;  // outlives the texture, whose GL object it makes
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, device_->create_texture(5, 3, 2, 0, c.format, kPoolManaged, texture));
        // The largest x and y are 4 and 2, giving 160 and 140, so no channel spills into the next.
        // Alpha is 0xFF throughout, which makes the comparison hold for the format without alpha
        // as well.
        auto value = [](uint32_t x, uint32_t y) {
            return 0xFF000000u | ((x * 40) << 16) | ((y * 70) << 8) | (x + y);
        };
        for (uint32_t level = 0; level < 2; ++level) write_texels(*texture->level(level), value);
        GLenum target = 0;
        const GLuint name = resources.texture(*texture, target);
        ASSERT_NE(0u, name);
        ASSERT_EQ(static_cast<GLenum>(GL_TEXTURE_2D), target);
        for (GLint level = 0; level < 2; ++level) {
            Surface& surface = *texture->level(static_cast<uint32_t>(level));
            std::vector<uint32_t> texels =
                gl_texels(name, GL_TEXTURE_2D, GL_TEXTURE_2D, level, surface.width(), surface.height());
            for (uint32_t y = 0; y < surface.height(); ++y) {
                for (uint32_t x = 0; x < surface.width(); ++x)
                    ASSERT_EQ(value(x, y), texels[y * surface.width() + x])
                        << level << ": " << x << ", " << y;
            }
        }
        // Queries the texture that gl_texels left bound. Two levels mean a highest level of 1;
        // GL's default is 1000, with which a mipmapping filter would find the chain incomplete.
        GLint max_level = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
        EXPECT_EQ(1, max_level);
        texture.reset();
    }
}

// Three uploads share one GlResources: a hand-made DXT1 block checked by its decoded colours, a
// DXT5 chain checked byte for byte, and a cube map checked face by face.
TEST_F(GlBackendTest, CompressedAndCubeTexturesUploadAsTheyLie) {
    GlResources resources;
    // DXT1, one 4 x 4 block: colour 0 red, colour 1 blue; rows pick colour
    // 0, 1, two thirds red, one third red.
    GfxRef<Texture> dxt;
    ASSERT_EQ(kOk, device_->create_texture(4, 4, 1, 0, kFormatDXT1, kPoolManaged, dxt));
    LockedRect locked;
    ASSERT_EQ(kOk, dxt->lock_rect(0, locked, nullptr, 0));
    // The first two 16-bit words are the colours 0xF800 and 0x001F, low byte first. Then comes one
    // byte per row with two bits per texel: 0x00 picks colour 0 four times, 0x55 colour 1, 0xAA
    // colour 2 and 0xFF colour 3. Since the first colour is the larger number, colours 2 and 3 are
    // both blends.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::memcpy(locked.bits, block, sizeof(block));
    ASSERT_EQ(kOk, dxt->unlock_rect(0));
    GLenum target = 0;
    const GLuint dxt_name = resources.texture(*dxt, target);
    ASSERT_NE(0u, dxt_name);
    std::vector<uint32_t> texels = gl_texels(dxt_name, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 4, 4);
    // Two thirds of 255 is 170 and one third is 85, which gives the two blended rows. A margin of
    // 2 allows for decoders that round differently.
    const uint32_t rows[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    for (uint32_t y = 0; y < 4; ++y) {
        // Each row has a single colour, so one column is enough.
        const uint32_t texel = texels[y * 4 + 1];
        EXPECT_EQ(0xFFu, texel >> 24) << y;
        EXPECT_NEAR(rows[y][0], (texel >> 16) & 0xFF, 2) << y;
        EXPECT_NEAR(rows[y][1], (texel >> 8) & 0xFF, 2) << y;
        EXPECT_NEAR(rows[y][2], texel & 0xFF, 2) << y;
    }

    // A full chain of blocks down to 1 x 1: the small levels keep one block.
    GfxRef<Texture> chain;
    // Asking for 0 levels makes the full chain: 16, 8, 4, 2 and 1, five in all.
    ASSERT_EQ(kOk, device_->create_texture(16, 16, 0, 0, kFormatDXT5, kPoolManaged, chain));
    ASSERT_EQ(5u, chain->get_level_count());
    for (uint32_t level = 0; level < 5; ++level) {
        Surface& surface = *chain->level(level);
        std::vector<uint8_t> blocks(surface.bytes().size());
        // Adding the level to the byte pattern keeps the levels apart, so one uploaded in place of
        // another is noticed. The cast lets the values wrap at 256.
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 7 + level);
        write_rows(surface, blocks);
    }
    const GLuint chain_name = resources.texture(*chain, target);
    ASSERT_NE(0u, chain_name);
    // The largest level and the 1 x 1 level are compared undecoded. The latter still takes up a
    // whole block, which is the size an upload is most likely to get wrong.
    for (GLint level : {0, 4}) {
        const std::vector<uint8_t>& want = chain->level(static_cast<uint32_t>(level))->bytes();
        std::vector<uint8_t> got(want.size());
        glBindTexture(GL_TEXTURE_2D, chain_name);
        glGetCompressedTexImage(GL_TEXTURE_2D, level, got.data());
        EXPECT_EQ(want, got) << level;
    }
    // GL keeps an error flag until it is asked for, so this covers the uploads above as well as
    // the reads.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());

    GfxRef<CubeTexture> cube;
    ASSERT_EQ(kOk, device_->create_cube_texture(4, 1, 0, kFormatA8R8G8B8, kPoolManaged, cube));
    for (uint32_t face = 0; face < 6; ++face) {
        write_texels(*cube->face_level(static_cast<CubeFace>(face), 0),
                     [face](uint32_t x, uint32_t y) { return 0xFF000000u | (face << 16) | (y << 8) | x; });
    }
    const GLuint cube_name = resources.texture(*cube, target);
    ASSERT_NE(0u, cube_name);
    ASSERT_EQ(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP), target);
    for (uint32_t face = 0; face < 6; ++face) {
        // GL numbers the six face targets consecutively, so adding the face index selects the
        // face. The face number in red then proves that CubeFace runs in the same order.
        texels = gl_texels(cube_name, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 4, 4);
        EXPECT_EQ(0xFF000000u | (face << 16), texels[0]) << face;
        // Texel (3, 2) holds y << 8 | x, which is 0x0203.
        EXPECT_EQ(0xFF000000u | (face << 16) | 0x0203u, texels[2 * 4 + 3]) << face;
    }
}

// Compares the buffer's CPU bytes with what GL holds, first after a full write and then after two
// separate writes with a gap between them and no use in between.
TEST_F(GlBackendTest, BuffersTakeWhatLocksWrote) {
    GlResources resources;
    GfxRef<VertexBuffer> buffer;
    ASSERT_EQ(kOk,
              device_->create_vertex_buffer(64, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, buffer));
    auto write = [&](uint32_t offset, uint32_t size, uint8_t first) {
        void* data = nullptr;
        ASSERT_EQ(kOk, buffer->lock(offset, size, &data, 0));
        for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(first + i);
        ASSERT_EQ(kOk, buffer->unlock());
    };
    // Asking for the GL name counts as a use, and that is the moment the written bytes are sent.
    // Reading through the copy target leaves the vertex and index bindings alone.
    auto gl_bytes = [&]() {
        std::vector<uint8_t> bytes(64);
        glBindBuffer(GL_COPY_READ_BUFFER, resources.buffer(*buffer));
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 64, bytes.data());
        return bytes;
    };
    write(0, 64, 0);
    EXPECT_EQ(buffer->bytes(), gl_bytes());
    write(16, 8, 200);
    write(40, 4, 100);
    EXPECT_EQ(buffer->bytes(), gl_bytes());
    EXPECT_EQ(200, gl_bytes()[16]);
}

// Each use sends the span the locks wrote since the last, whatever their kind:
// a discard's new storage takes its range, appends go without waiting.
TEST_F(GlBackendTest, BuffersUploadOnlyTheRangeTheLocksWrote) {
    GlResources resources;
    GfxRef<VertexBuffer> buffer;
    ASSERT_EQ(kOk,
              device_->create_vertex_buffer(4096, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, buffer));
    auto write = [&](uint32_t offset, uint32_t size, uint32_t flags, uint8_t value) {
        void* data = nullptr;
        ASSERT_EQ(kOk, buffer->lock(offset, size, &data, flags));
        std::memset(data, value, size);
        ASSERT_EQ(kOk, buffer->unlock());
    };
    auto gl_bytes = [&](uint32_t offset, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        glBindBuffer(GL_COPY_READ_BUFFER, resources.buffer(*buffer));
        glGetBufferSubData(GL_COPY_READ_BUFFER, offset, size, bytes.data());
        return bytes;
    };
    // Fills and uploads the whole buffer once, so that the byte counts below contain only what
    // each step wrote.
    write(0, 4096, 0, 1);
    resources.buffer(*buffer);
    struct Step {
        const char* what;
        uint32_t offset;
        uint32_t size;
        uint32_t flags;
        uint8_t value;
    };
    const Step steps[] = {
        {"discard", 0, 100, kLockDiscard, 2},
        {"append", 100, 300, kLockNoOverwrite, 3},
        {"plain", 1000, 24, 0, 4},
        {"append at the end", 4000, 96, kLockNoOverwrite, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        write(step.offset, step.size, step.flags, step.value);
        // Taken after the write and before the use, because the upload happens inside gl_bytes.
        const uint64_t before = gl_uploaded_buffer_bytes();
        const std::vector<uint8_t> written = gl_bytes(step.offset, step.size);
        EXPECT_EQ(step.size, gl_uploaded_buffer_bytes() - before);
        // Only the step's own range is compared. A discard gives up the old contents, so GL need
        // not hold the earlier bytes outside it.
        EXPECT_EQ(std::vector<uint8_t>(step.size, step.value), written);
        // A use with nothing written sends nothing.
        gl_bytes(0, 4);
        EXPECT_EQ(step.size, gl_uploaded_buffer_bytes() - before);
    }
    // Two appends before a use go as the one span they make.
    write(400, 50, kLockNoOverwrite, 6);
    write(450, 50, kLockNoOverwrite, 7);
    const uint64_t before = gl_uploaded_buffer_bytes();
    const std::vector<uint8_t> both = gl_bytes(400, 100);
    EXPECT_EQ(100u, gl_uploaded_buffer_bytes() - before);
    // Index 49 is byte 449, the last of the first append, and index 50 the first of the second.
    EXPECT_EQ(6, both[49]);
    EXPECT_EQ(7, both[50]);
    // Byte 399 is the end of the earlier append of 100 to 400, so it must still hold 3.
    EXPECT_EQ(3, gl_bytes(399, 1)[0]);
}

// Takes a screenshot through read_back, reads the same image with plain GL calls, and compares the
// two. Bands of different sizes and positions make a flipped or shifted screenshot differ.
TEST_F(GlBackendTest, ScreenshotEqualsThePixelsGlHolds) {
    const Rect bands[3] = {{0, 0, 64, 8}, {0, 8, 32, 20}, {40, 25, 50, 32}};
    const uint32_t colours[3] = {0xFFC00000, 0xFF00A000, 0xFF0000E0};
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF101010, 1.0f, 0));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kOk, device_->clear(1, &bands[i], kClearTarget, colours[i], 1.0f, 0));
    GfxRef<Surface> shot = read_back(*device_, *back_buffer_);
    ASSERT_TRUE(shot);

    // Read the back buffer's image through a framebuffer of our own.
    GlResources resources;
    const GlAttachment image = resources.attachment(*back_buffer_);
    ASSERT_NE(0u, image.texture);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image.target, image.texture,
                           image.level);
    std::vector<uint8_t> rgba(64 * 32 * 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    EXPECT_TRUE(pixels_follow(*shot, [&](uint32_t x, uint32_t y) {
        const uint8_t* at = &rgba[(y * 64 + x) * 4];
        // Rebuilds the 0xAARRGGBB word from bytes in RGBA order. Alpha is widened first because
        // shifting a value of 128 or more by 24 does not fit a signed int.
        return (static_cast<uint32_t>(at[3]) << 24) | (at[0] << 16u) | (at[1] << 8u) | at[2];
    }));
    // Row 0 of the image is the top: the first band.
    EXPECT_EQ(colours[0], shot->read_pixel(63, 0));
    EXPECT_EQ(colours[2], shot->read_pixel(45, 31));
    // The raw calls above changed the read framebuffer, and the device must still be able to
    // present.
    EXPECT_EQ(kOk, device_->present(nullptr, nullptr, nullptr));
}

// A plain lock has to do both directions: bring the drawn pixels to the CPU, then carry the
// changes back. Only pixel (0, 0) is written, so pixel (1, 0) shows that the rest of the image
// survived the round trip.
TEST_F(GlBackendTest, LockingTheBackBufferReadsWhatWasDrawn) {
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF405060, 1.0f, 0));
    LockedRect locked;
    ASSERT_EQ(kOk, back_buffer_->lock_rect(locked, nullptr, 0));
    EXPECT_EQ(0xFF405060u, *static_cast<uint32_t*>(locked.bits));
    // What the CPU writes reaches GL at the next use.
    *static_cast<uint32_t*>(locked.bits) = 0xFF0A0B0C;
    ASSERT_EQ(kOk, back_buffer_->unlock_rect());
    GfxRef<Surface> shot = read_back(*device_, *back_buffer_);
    ASSERT_TRUE(shot);
    EXPECT_EQ(0xFF0A0B0Cu, shot->read_pixel(0, 0));
    EXPECT_EQ(0xFF405060u, shot->read_pixel(1, 0));
}

// The save screenshot's path: a render-target texture the device drew into,
// written out as a PNG from its level's bytes.
TEST_F(GlBackendTest, PngOfARenderTargetTextureHoldsWhatWasDrawn) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk,
              device_->create_texture(8, 4, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, texture));
    ASSERT_EQ(kOk, device_->set_render_target(0, texture->level(0)));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(nullptr));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF2050A0, 1.0f, 0));
    std::vector<uint8_t> png;
    ASSERT_EQ(kOk, save_texture_to_png_in_memory(*texture, png));
    DecodedPixels pixels;
    std::string error;
    // On success pixels.block is memory the test must release itself, which is done with std::free
    // at the end.
    ASSERT_TRUE(decode_png(png.data(), static_cast<int64_t>(png.size()), 0, pixels, error)) << error;
    ASSERT_EQ(8, pixels.width);
    ASSERT_EQ(4, pixels.height);
    // The decoder hands pixels over blue first, as textures take them.
    EXPECT_EQ(0xA0, pixels.block[0]);
    EXPECT_EQ(0x50, pixels.block[1]);
    EXPECT_EQ(0x20, pixels.block[2]);
    std::free(pixels.block);
}

// Targets live in GL: their surfaces hold a CPU copy only while a lock needs
// one, or until what a lock wrote has reached GL.
TEST_F(GlBackendTest, TargetsKeepNoCpuCopyUntilLockedAndLocksReadAndWriteGlPixels) {
    GfxRef<Surface> target = render_target(16, 8);
    GfxRef<Surface> depth;
    ASSERT_EQ(kOk,
              device_->create_depth_stencil_surface(16, 8, kFormatD24S8, kMultiSampleNone, 0, false, depth));
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk,
              device_->create_texture(16, 8, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, texture));
    ASSERT_TRUE(target && depth && texture);
    // Covers a plain colour target, a depth surface, a texture level and the two surfaces the
    // device made for itself; none may cost CPU memory before it is locked.
    Surface* surfaces[] = {target.get(), depth.get(), texture->level(0), back_buffer_,
                           device_->depth_stencil_surface()};
    for (Surface* surface : surfaces) {
        ASSERT_NE(nullptr, surface);
        EXPECT_TRUE(surface->backend_held());
        EXPECT_EQ(0u, surface->cpu_copy_bytes());
    }
    ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
    ASSERT_EQ(kOk, device_->set_depth_stencil_surface(depth.get()));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF112233, 1.0f, 0));
    EXPECT_EQ(0u, target->cpu_copy_bytes());
    EXPECT_EQ(0u, depth->cpu_copy_bytes());

    // A read brings back what GL holds, and lets the copy go.
    LockedRect locked;
    ASSERT_EQ(kOk, target->lock_rect(locked, nullptr, kLockReadOnly));
    EXPECT_EQ(0xFF112233u, *static_cast<const uint32_t*>(locked.bits));
    EXPECT_GT(target->cpu_copy_bytes(), 0u);
    ASSERT_EQ(kOk, target->unlock_rect());
    // A read-only lock leaves nothing to send to GL, so the copy can go at the unlock. The writing
    // locks below have to keep theirs until the next use.
    EXPECT_EQ(0u, target->cpu_copy_bytes());
    ASSERT_EQ(kOk, depth->lock_rect(locked, nullptr, kLockReadOnly));
    // Depth 1 fills the upper 24 bits. The low byte is masked off because the clear above did not
    // include stencil, which leaves its value open.
    EXPECT_EQ(0xFFFFFF00u, *static_cast<const uint32_t*>(locked.bits) & 0xFFFFFF00u);
    ASSERT_EQ(kOk, depth->unlock_rect());
    EXPECT_EQ(0u, depth->cpu_copy_bytes());

    // A write reaches GL at the next use, twice over, and the copy goes then.
    for (uint32_t value : {0xFF0A0B0Cu, 0xFF405060u}) {
        ASSERT_EQ(kOk, target->lock_rect(locked, nullptr, 0));
        EXPECT_EQ(16u * 8u * 4u, target->cpu_copy_bytes());
        static_cast<uint32_t*>(locked.bits)[1] = value;
        ASSERT_EQ(kOk, target->unlock_rect());
        GfxRef<Surface> copy = read_back(*device_, *target);
        ASSERT_TRUE(copy);
        EXPECT_EQ(0xFF112233u, copy->read_pixel(0, 0));
        EXPECT_EQ(value, copy->read_pixel(1, 0));
        EXPECT_EQ(0xFF112233u, copy->read_pixel(15, 7));
        // read_back was the use that sent the written pixel, after which the copy of 512 bytes is
        // no longer needed.
        EXPECT_EQ(0u, target->cpu_copy_bytes());
    }
}

// A managed texture keeps its bytes on the CPU side, so after a reset the same texture object can
// be given a new GL object with the same contents. Default-pool resources have no such backing,
// which is why one that is still held blocks the reset.
TEST_F(GlBackendTest, ResetKeepsManagedTexturesAndRemakesTheirGlObjects) {
    GlResources resources;  // outlives the texture, whose GL object it makes
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    auto value = [](uint32_t x, uint32_t y) { return 0xFF800000u | (y << 8) | x; };
    write_texels(*texture->level(0), value);
    {
        // A default-pool resource the engine holds refuses the reset.
        GfxRef<Surface> target = render_target(8, 8);
        ASSERT_TRUE(target);
        PresentParameters params = windowed_parameters(32, 16);
        EXPECT_EQ(kErrInvalidCall, device_->reset(params));
    }
    GLenum target = 0;
    const GLuint before = resources.texture(*texture, target);
    ASSERT_NE(0u, before);
    PresentParameters params = windowed_parameters(32, 16);
    ASSERT_EQ(kOk, device_->reset(params));
    // The GL object is gone after the reset, and the call below makes and fills a new one. The two
    // names are not compared, since GL is free to hand out the old number again.
    EXPECT_EQ(nullptr, texture->backend_resource());
    const GLuint after = resources.texture(*texture, target);
    ASSERT_NE(0u, after);
    std::vector<uint32_t> texels = gl_texels(after, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 4, 4);
    EXPECT_EQ(value(3, 2), texels[2 * 4 + 3]);

    // The new back buffer has the new size in GL too.
    Surface* back_buffer = device_->back_buffer(0);
    ASSERT_NE(nullptr, back_buffer);
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0));
    GfxRef<Surface> shot = read_back(*device_, *back_buffer);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(pixels_follow(*shot, [](uint32_t, uint32_t) { return 0xFF00FF00u; }));
}

// Provokes a GL error from an otherwise valid request, repeats it, and then uses the device
// normally. The repeats would flood the log if every failure were reported.
TEST_F(GlBackendTest, GlErrorsAreLoggedOncePerSiteAndTheDeviceGoesOn) {
    // A texture wider than GL takes: the device allows it, GL refuses it.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    const uint32_t width = static_cast<uint32_t>(max_size) * 2;
    // The raised limit must be in place before the device is created, so the one from SetUp is
    // dropped and another made.
    adapter().device_type(kDeviceTypeHal).caps.max_texture_width = width;
    device_.reset();
    device_ = make_gl_device(windowed_parameters(64, 32));
    ASSERT_TRUE(device_);

    LayerLogCapture log;
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk,
              device_->create_texture(width, 1, 1, kUsageDynamic, kFormatA8R8G8B8, kPoolDefault, texture));
    GfxRef<Surface> target = render_target(4, 4, kFormatA8R8G8B8);
    ASSERT_TRUE(target);
    // The source is one texel high, so the copied area is too.
    const Rect strip{0, 0, 4, 1};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The result is ignored on purpose: the test is about the log and about the device
        // afterwards, not about what a copy from a texture without storage returns.
        device_->stretch_rect(texture->level(0), &strip, target.get(), &strip, kTexfNone);
    }
    EXPECT_EQ(1u, log.count_containing("in texture creation"));
    // The device still works.
    ASSERT_EQ(kOk, device_->set_render_target(0, target.get()));
    ASSERT_EQ(kOk, device_->clear(0, nullptr, kClearTarget, 0xFF010203, 1.0f, 0));
    GfxRef<Surface> copy = read_back(*device_, *target);
    ASSERT_TRUE(copy);
    EXPECT_EQ(0xFF010203u, copy->read_pixel(2, 2));
}

// Fills a texture of each format with generated bytes, then compares what a shader samples with
// what decode_texels makes of the same bytes. That ties the GL format, its channel order and its
// swizzle to the device's own reading of the format.
TEST_F(GlBackendTest, TexturesSampleAsTheDeviceDecodesTheirBytes) {
    const Format formats[] = {kFormatA8R8G8B8, kFormatX8R8G8B8, kFormatR8G8B8,   kFormatA8B8G8R8,
                              kFormatX8B8G8R8, kFormatR5G6B5,   kFormatX1R5G5B5, kFormatA1R5G5B5,
                              kFormatA4R4G4B4, kFormatL8,       kFormatA8,       kFormatA8L8,
                              kFormatDXT1,     kFormatDXT3,     kFormatDXT5};
    const uint32_t width = 8;
    const uint32_t height = 4;
    TexelSampler sampler;
    gfx_environment().set_texture_row_padding(4);
    for (Format format : formats) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        // Any bit pattern is a valid texel (or block) of these formats.
        std::vector<uint8_t> bytes(surface_size(format, width, height));
        // The format is mixed into a fixed seed, so formats get different bytes while each run
        // repeats the same ones. The top byte of the state is used because the low bits of such a
        // generator repeat after short cycles.
        uint32_t seed = 0x9E3779B9u ^ format;
        for (uint8_t& byte : bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        TexelImage expected;
        ASSERT_TRUE(decode_texels(format, bytes.data(), width, height, expected));

        GlResources resources;  // outlives the texture
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, device_->create_texture(width, height, 1, 0, format, kPoolManaged, texture));
        write_rows(*texture->level(0), bytes);
        GLenum target = 0;
        const GLuint name = resources.texture(*texture, target);
        ASSERT_NE(0u, name);
        const std::vector<float> sampled = sampler.sample(name, width, height);
        // Block decoders may round interpolated colours differently.
        const float tolerance = (format_is_compressed(format) ? 4.5f : 1.5f) / 255.0f;
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint8_t* bgra = &expected.bgra[i * 4];
            // Decoded texels are stored blue first and the samples red first.
            const float want[4] = {bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f, bgra[3] / 255.0f};
            for (int channel = 0; channel < 4; ++channel) {
                ASSERT_NEAR(want[channel], sampled[i * 4 + channel], tolerance)
                    << "texel " << i % width << ", " << i / width << " channel " << channel;
            }
        }
        texture.reset();
    }
}

// These formats hold more than 8 bits per channel or values outside 0 to 1, which the 8-bit
// decoder of the previous test could not express, so the expected floats are written out by hand.
TEST_F(GlBackendTest, WideAndFloatTexturesSampleTheirChannels) {
    struct Case {
        Format format;
        std::vector<uint8_t> texel;  // its bytes, as a surface keeps them
        float rgba[4];
    };
    // Channels are little-endian with red lowest in the 16-bit formats: 0x8000 / 65535 is 0.50001
    // and 0x4000 / 65535 is 0.25. As half floats, 0x3800 is 0.5 and 0xC000 is -2. The signed bytes
    // 0x7F and 0x81 are 127 and -127, which map to 1 and -1. Colour channels a format lacks read
    // as 1, except that L16 repeats its value in all three.
    const Case cases[] = {
        {kFormatL16, {0x00, 0x80}, {0.50001f, 0.50001f, 0.50001f, 1.0f}},
        {kFormatG16R16, {0xFF, 0xFF, 0x00, 0x40}, {1.0f, 0.25f, 1.0f, 1.0f}},
        {kFormatA2R10G10B10, {0xFF, 0x03, 0x00, 0xC0}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {kFormatA16B16G16R16, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}, {1.0f, 0.0f, 0.50001f, 0.0f}},
        {kFormatR16F, {0x00, 0x38}, {0.5f, 1.0f, 1.0f, 1.0f}},
        {kFormatG16R16F, {0x00, 0x3C, 0x00, 0xC0}, {1.0f, -2.0f, 1.0f, 1.0f}},
        {kFormatA16B16G16R16F, {0x00, 0x34, 0x00, 0x38, 0x00, 0x3A, 0x00, 0x3C}, {0.25f, 0.5f, 0.75f, 1.0f}},
        {kFormatR32F, {0x00, 0x00, 0x20, 0x41}, {10.0f, 1.0f, 1.0f, 1.0f}},
        {kFormatV8U8, {0x7F, 0x81}, {1.0f, -1.0f, 1.0f, 1.0f}},
    };
    TexelSampler sampler;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), c.texel.begin(), c.texel.end());
        GlResources resources;  // outlives the texture
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, device_->create_texture(2, 2, 1, 0, c.format, kPoolManaged, texture));
        write_rows(*texture->level(0), bytes);
        GLenum target = 0;
        const GLuint name = resources.texture(*texture, target);
        ASSERT_NE(0u, name);
        const std::vector<float> sampled = sampler.sample(name, 2, 2);
        // Index 12 is the fourth texel, (1, 1). Looking at the last one also shows that the second
        // row was found.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(c.rgba[channel], sampled[12 + channel], 0.002f);
        texture.reset();
    }
}

// Needs no GL context, as it only compares tables. Every format on offer must have a GL form that
// agrees with the device about size and about being a depth format, or uploads would read the
// wrong number of bytes.
TEST(GlFormats, EveryFormatTheAdapterOffersHasAGlFormOfItsSize) {
    const AdapterDescription adapter = default_adapter_description("test");
    const DeviceTypeSupport& hal = adapter.device_type(kDeviceTypeHal);
    std::vector<Format> offered = hal.texture_formats;
    offered.insert(offered.end(), hal.render_target_formats.begin(), hal.render_target_formats.end());
    offered.insert(offered.end(), hal.depth_stencil_formats.begin(), hal.depth_stencil_formats.end());
    for (Format format : offered) {
        const GlFormat* gl = gl_format(format);
        ASSERT_NE(nullptr, gl) << format;
        EXPECT_TRUE(gl->transferable()) << format;
        const uint32_t bits = format_bits_per_pixel(format);
        // Compressed formats count bytes per 4 x 4 block: 16 texels of b bits are 16 * b / 8 = 2 *
        // b bytes, so 4 bits per pixel give 8 and 8 bits give 16.
        EXPECT_EQ(gl->compressed ? bits * 2 : bits / 8, gl->bytes) << format;
        EXPECT_EQ(format_is_depth_stencil(format), gl->depth) << format;
    }
    for (Format none : {kFormatP8, kFormatUYVY, kFormatYUY2, kFormatMulti2ARGB8, kFormatUnknown}) {
        EXPECT_EQ(nullptr, gl_format(none)) << none;
    }
}

namespace {

// A headless context that keeps the swap intervals it is asked for.
class IntervalRecordingContext : public GlContext {
public:
    // Owns the real context and passes on what needs actual GL, while swaps and intervals are
    // recorded here and never reach it.
    explicit IntervalRecordingContext(std::unique_ptr<GlContext> real) : real_(std::move(real)) {}
    bool has_window() const override { return false; }
    bool attach_window(WindowHandle window) override { return real_->attach_window(window); }
    bool drawable_size(int& width, int& height) const override {
        if (!window_size) return real_->drawable_size(width, height);
        width = height = window_size;
        return true;
    }
    bool set_swap_interval(int interval) override {
        intervals.push_back(interval);
        // The interval is recorded even when it is refused, as the request itself is what some
        // tests check.
        return !refuse_intervals;
    }
    // Without a clock a swap is still counted, with time 0.
    void swap_buffers() override { swap_times.push_back(clock ? clock->now_us() : 0); }
    bool make_current() override { return real_->make_current(); }

    std::vector<int> intervals;
    bool refuse_intervals = false;
    // Non-zero: presents go to a "window" of this size, and count.
    int window_size = 0;
    // Not owned. It must be set before the device is created, because RecordingProvider looks at
    // it once, when it makes the backend.
    PacerClock* clock = nullptr;
    std::vector<int64_t> swap_times;

private:
    std::unique_ptr<GlContext> real_;
};

class RecordingProvider : public BackendProvider {
public:
    explicit RecordingProvider(std::shared_ptr<IntervalRecordingContext> context)
        : context_(std::move(context)) {}
    const char* name() const override { return "opengl"; }
    // Shares the test's context with the backend, so the test can change its settings and read its
    // records while the device runs. With a clock present the backend paces by it; otherwise it is
    // made with its default.
    std::shared_ptr<GfxBackend> make_backend(WindowHandle window) override {
        if (context_->clock) return make_gl_backend(context_, window, *context_->clock);
        return make_gl_backend(context_, window);
    }

private:
    std::shared_ptr<IntervalRecordingContext> context_;
};

// Time moves only by the pacer's sleeps and the frames' own work.
class StepClock : public PacerClock {
public:
    int64_t now_us() override { return now; }
    // Sleeps last exactly as long as asked, which lets the tests compare spacings for equality and
    // run without waiting.
    void sleep_us(int64_t microseconds) override { now += microseconds; }
    int64_t now = 0;
};

}  // namespace

TEST_F(GfxDeviceTest, RefusedSwapIntervalPacesPresentsToTheRefreshRate) {
    std::string error;
    std::unique_ptr<GlContext> real = create_headless_gl_context(error);
    ASSERT_TRUE(real) << error;
    auto context = std::make_shared<IntervalRecordingContext>(std::move(real));
    StepClock clock;
    context->clock = &clock;
    // With a size set, presents end in swap_buffers, whose times are what this test measures.
    context->window_size = 16;
    GfxRef<GfxSystem> system(
        new GfxSystem({default_adapter_description("test")}, std::make_shared<RecordingProvider>(context)));
    struct Case {
        bool refused;
        uint32_t presentation;
        uint32_t refresh;  // of the full-screen mode; 0: the first listed, 60 Hz
        int64_t spacing;   // microseconds between presents; frames take 1000
    };
    // One 60 Hz period is 1000000 / 60 = 16666 whole microseconds, 75 Hz gives 13333, and an
    // interval of two at 60 Hz gives 33333. Immediate presents never wait. In the last case GL
    // accepted the interval, so waiting is GL's task and the pacer adds nothing to the 1000 of the
    // frame.
    const Case cases[] = {{true, kPresentIntervalDefault, 0, 16666},
                          {true, kPresentIntervalDefault, 75, 13333},
                          {true, kPresentIntervalTwo, 0, 33333},
                          {true, kPresentIntervalImmediate, 0, 1000},
                          {false, kPresentIntervalDefault, 0, 1000}};
    GfxRef<GfxDevice> device;
    PresentParameters windowed = windowed_parameters(16, 16);
    ASSERT_EQ(kOk, system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                         windowed, device));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presentation);
        context->refuse_intervals = c.refused;
        PresentParameters params = full_screen_parameters(640, 480);
        params.presentation_interval = c.presentation;
        params.full_screen_refresh_rate = c.refresh;
        ASSERT_EQ(kOk, device->reset(params));
        // Drops the times of the previous case, so that the count and the spacings belong to this
        // one.
        context->swap_times.clear();
        for (int i = 0; i < 5; ++i) {
            // Stands for the frame's work. The pacer must count it as part of the period, sleeping
            // 15666 at 60 Hz and not a full 16666 on top.
            clock.now += 1000;
            ASSERT_EQ(kOk, device->present(nullptr, nullptr, nullptr));
        }
        ASSERT_EQ(5u, context->swap_times.size());
        // Starts at the second present, since the first has no earlier one in this case to keep a
        // distance from.
        for (size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(c.spacing, context->swap_times[i] - context->swap_times[i - 1]) << i;
        }
    }
}

// Presents of a context without a window wait for the refresh target while
// the environment paces them (the game); tests start with it off.
TEST_F(GfxDeviceTest, HeadlessPresentsKeepTheRefreshTargetWhenPaced) {
    EXPECT_FALSE(gfx_environment().headless_pacing());
    std::string error;
    std::unique_ptr<GlContext> real = create_headless_gl_context(error);
    ASSERT_TRUE(real) << error;
    auto context = std::make_shared<IntervalRecordingContext>(std::move(real));
    StepClock clock;
    context->clock = &clock;
    GfxRef<GfxSystem> system(
        new GfxSystem({default_adapter_description("test")}, std::make_shared<RecordingProvider>(context)));
    struct Case {
        bool paced;
        uint32_t presentation;
        int64_t spacing;  // microseconds between presents; frames take 1000
    };
    const Case cases[] = {{true, kPresentIntervalDefault, 16666},
                          {true, kPresentIntervalTwo, 33333},
                          {true, kPresentIntervalImmediate, 1000},
                          {false, kPresentIntervalDefault, 1000}};
    GfxRef<GfxDevice> device;
    PresentParameters windowed = windowed_parameters(16, 16);
    ASSERT_EQ(kOk, system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                         windowed, device));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.paced << " " << c.presentation);
        // Set before the reset, so that it is in force for all presents of the case.
        gfx_environment().set_headless_pacing(c.paced);
        PresentParameters params = full_screen_parameters(640, 480);
        params.presentation_interval = c.presentation;
        ASSERT_EQ(kOk, device->reset(params));
        std::vector<int64_t> times;
        for (int i = 0; i < 5; ++i) {
            clock.now += 1000;
            ASSERT_EQ(kOk, device->present(nullptr, nullptr, nullptr));
            // Taken from the clock after present returns, because no swap is recorded without a
            // window size; the check below confirms that none was.
            times.push_back(clock.now);
        }
        EXPECT_TRUE(context->swap_times.empty());
        for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(c.spacing, times[i] - times[i - 1]) << i;
    }
    // The environment outlives this test, so pacing is turned off again for those that follow.
    gfx_environment().set_headless_pacing(false);
}

// Resets the device with each presentation interval and looks at the last swap interval the
// context was asked for. No clock or window size is set, since only the request matters.
TEST_F(GfxDeviceTest, GlSwapIntervalFollowsThePresentationInterval) {
    std::string error;
    std::unique_ptr<GlContext> real = create_headless_gl_context(error);
    ASSERT_TRUE(real) << error;
    auto context = std::make_shared<IntervalRecordingContext>(std::move(real));
    GfxRef<GfxSystem> system(
        new GfxSystem({default_adapter_description("test")}, std::make_shared<RecordingProvider>(context)));
    const std::pair<uint32_t, int> cases[] = {{kPresentIntervalDefault, 1},
                                              {kPresentIntervalOne, 1},
                                              {kPresentIntervalImmediate, 0},
                                              {kPresentIntervalTwo, 2},
                                              {kPresentIntervalFour, 4}};
    PresentParameters params = windowed_parameters(16, 16);
    GfxRef<GfxDevice> device;
    ASSERT_EQ(kOk, system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params,
                                         device));
    for (const auto& [presentation, swap] : cases) {
        SCOPED_TRACE(presentation);
        // Full screen, where every interval is allowed.
        params = full_screen_parameters(640, 480);
        params.presentation_interval = presentation;
        ASSERT_EQ(kOk, device->reset(params));
        ASSERT_FALSE(context->intervals.empty());
        // Only the latest entry counts, as the list also holds those of earlier cases and of the
        // device's creation.
        EXPECT_EQ(swap, context->intervals.back());
    }
}

// A multisampled image cannot be read as it is, so it is copied into a single-sampled target of
// the same size first. The copy has to merge the four samples of each pixel; after a clear they
// are equal, so the colour must come out exact.
TEST_F(GlDeviceTest, AMultisampledBackBufferClearsAndCopiesOut) {
    PresentParameters params = full_screen_parameters(640, 480);
    params.multi_sample_type = kMultiSample4;
    GfxRef<GfxDevice> device = make_gl_device(params);
    ASSERT_TRUE(device);
    ASSERT_EQ(kOk, device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF7F3F1F, 1.0f, 0));
    GfxRef<Surface> target;
    ASSERT_EQ(kOk,
              device->create_render_target(640, 480, kFormatX8R8G8B8, kMultiSampleNone, 0, false, target));
    ASSERT_EQ(kOk, device->stretch_rect(device->back_buffer(0), nullptr, target.get(), nullptr, kTexfNone));
    GfxRef<Surface> copy = read_back(*device, *target);
    ASSERT_TRUE(copy);
    EXPECT_EQ(0xFF7F3F1Fu, copy->read_pixel(320, 240));
    EXPECT_EQ(kOk, device->present(nullptr, nullptr, nullptr));
}
