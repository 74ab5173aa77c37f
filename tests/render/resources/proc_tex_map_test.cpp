/*
 * Checks the procedural texture maps in two ways: their formulas are called directly at chosen
 * coordinates, and whole textures are allocated on a test device and read back. The formula tests
 * need no device, while allocation needs one that exists first, which ready_device provides.
 * Failures are queued in the graphics environment before allocate, and a failed map is expected to
 * log its reason, hold no texture and be ready for another allocate.
 */
#include "core/render/resources/proc_tex_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "support/render_device_fixture.h"

namespace {

struct Rgba {
    float r, g, b, a;
};

// The coordinate is handed over as a bare pointer, so the caller must supply as many values as the
// map reads: two for the flat maps here, three for the cube map.
Rgba evaluate(const ProcTexMap& map, std::vector<float> coordinate) {
    // No expected value is negative, so a channel the formula leaves unwritten shows up as -1.
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const float texel[3] = {1.0f / 256.0f, 1.0f / 256.0f, 1.0f / 256.0f};
    map.evaluate(out, coordinate.data(), texel);
    return {out[0], out[1], out[2], out[3]};
}

void expect_rgba(const Rgba& got, const Rgba& want) {
    EXPECT_NEAR(got.r, want.r, 1e-5f);
    EXPECT_NEAR(got.g, want.g, 1e-5f);
    EXPECT_NEAR(got.b, want.b, 1e-5f);
    EXPECT_NEAR(got.a, want.a, 1e-5f);
}

Rgba grey(float value) {
    return {value, value, value, value};
}

class ProcTexMapTest : public RenderDeviceTest {
protected:
    platform::GfxDevice& ready_device() {
        RenderDevice& made = make_initialized_device();
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(made.create_device());
        return *made.device();
    }
};

}  // namespace

TEST(ProcTexMapFormulas, ValuesAtTheEdges) {
    ProcWhiteMap white;
    ProcGhostMap ghost;
    ProcSpotIntensityMap spot;
    ProcFalloffMap falloff;
    ProcNormalizerTexMap normalizer;
    struct Case {
        const char* what;
        // Held by reference, so the maps must outlive the table; they are declared before it.
        const ProcTexMap& map;
        std::vector<float> coordinate;
        Rgba value;
    };
    // The falloff values 1, 0.75 and 0 fit 1 - u * u. The spot reaches 0 at distance 0.5 from the
    // centre and stays there in the corner instead of going negative. The normaliser scales its
    // input to length 1 and stores 0.5 + 0.5 * n per axis, so a -Y of length 4 gives 0 in green. A
    // zero vector has no direction and gives 0.5 on all three axes.
    const Case cases[] = {
        {"white anywhere", white, {0.3f, 0.7f}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {"ghost at u = 0", ghost, {0.0f, 0.5f}, grey(0.0f)},
        {"ghost at u = 1", ghost, {1.0f, 0.5f}, grey(0.1f)},
        {"ghost at u = 0.5", ghost, {0.5f, 0.5f}, grey(0.35f)},
        {"spot centre", spot, {0.5f, 0.5f}, grey(1.0f)},
        {"spot on the circle", spot, {1.0f, 0.5f}, grey(0.0f)},
        {"spot in a corner", spot, {0.0f, 0.0f}, grey(0.0f)},
        {"falloff at 0", falloff, {0.0f, 0.0f}, grey(1.0f)},
        {"falloff at 0.5", falloff, {0.5f, 0.0f}, grey(0.75f)},
        {"falloff at 1", falloff, {1.0f, 0.0f}, grey(0.0f)},
        {"normaliser +X", normalizer, {1.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.5f, 1.0f}},
        {"normaliser long -Y", normalizer, {0.0f, -4.0f, 0.0f}, {0.5f, 0.0f, 0.5f, 1.0f}},
        {"normaliser diagonal",
         normalizer,
         {1.0f, 1.0f, 0.0f},
         {0.5f + 0.5f / std::sqrt(2.0f), 0.5f + 0.5f / std::sqrt(2.0f), 0.5f, 1.0f}},
        {"normaliser zero", normalizer, {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_rgba(evaluate(c.map, c.coordinate), c.value);
    }
}

TEST(ProcTexMapFormulas, SpecularTableRunsFromZeroToItsRowScale) {
    ProcSpecularNHxKMap specular;
    // The formula turns u back into a column number, so it needs the width that is otherwise set
    // when the texture is made.
    specular.width = 256;
    // The centre of column 255, where n = 255 / 255 = 1. Any power of 1 is 1, so the row scale is
    // left alone to be tested.
    const float last_column = 255.5f / 256.0f;
    struct Case {
        float u, v;
        float value;
    };
    // The row scale is 0.9 * v * v + 0.1, so v = 0.5 gives 0.325 in the last column. In column 0 n
    // is 0, and the result is 0 in any row.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {last_column, 0.0f, 0.1f},
        {last_column, 0.5f, 0.9f * 0.25f + 0.1f},
        {last_column, 1.0f, 1.0f},
        // Column 128 of 256: n = 128 / 255, raised to (0.5 + 1)^7.
        {128.5f / 256.0f, 0.5f, std::pow(128.0f / 255.0f, std::pow(1.5f, 7.0f)) * (0.9f * 0.25f + 0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
        expect_rgba(evaluate(specular, {c.u, c.v}), grey(c.value));
    }
    // With one column the divisor width - 1 would be 0, and the expected answer is 0 instead of a
    // NaN.
    specular.width = 1;
    expect_rgba(evaluate(specular, {0.5f, 1.0f}), grey(0.0f));
}

TEST(ProcTexMapFormulas, SizeHintRoundsUpToAPowerOfTwo) {
    // Exact powers of two stay as they are, others go up to the next one, and zero or negative
    // hints end at 1, so the result can always serve as a texture size.
    const std::pair<int32_t, int32_t> cases[] = {{200, 256}, {256, 256}, {257, 512}, {1, 1},
                                                 {0, 1},     {-7, 1},    {3, 4},     {512, 512}};
    for (const auto& [hint, size] : cases) EXPECT_EQ(procedural_texture_size(hint), size) << hint;
}

TEST(ProcTexMapFormulas, MapsCarryTheirNamesAndShapes) {
    ProcWhiteMap white;
    ProcGhostMap ghost;
    ProcSpecularNHxKMap specular;
    ProcSpotIntensityMap spot;
    ProcFalloffMap falloff;
    ProcNormalizerTexMap normalizer;
    struct Case {
        const ProcTexMap& map;
        const char* name;
        int32_t width_hint, height_hint;
        platform::Format format;
    };
    const Case cases[] = {
        {white, "procwhitemap", 1, 1, platform::kFormatA8R8G8B8},
        {ghost, "procghostmap", 256, 1, platform::kFormatL8},
        {specular, "procspecularmap", 256, 256, platform::kFormatL8},
        {spot, "proc2dlightmask", 256, 256, platform::kFormatL8},
        {falloff, "proclightattenuation", 512, 1, platform::kFormatL8},
        {normalizer, "procnormalizercubemap", 256, 256, platform::kFormatA8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.map.name(), c.name);
        EXPECT_EQ(c.map.width_hint, c.width_hint);
        EXPECT_EQ(c.map.height_hint, c.height_hint);
        EXPECT_EQ(c.map.format, c.format);
        EXPECT_EQ(c.map.kind(), DXTextureHandler::kKindProcedural);
        EXPECT_EQ(c.map.mip_levels, 0u);
        EXPECT_EQ(c.map.pool, platform::kPoolDefault);
        EXPECT_EQ(c.map.usage, 0u);
    }
    char text[64];
    ghost.describe(text, sizeof(text));
    EXPECT_STREQ(text, "*** Procedural texture ***");
}

TEST_F(ProcTexMapTest, TwoDimensionalMapsAreFilledLevelByLevelFromTheirFormula) {
    ready_device();
    ProcGhostMap ghost;
    ASSERT_TRUE(ghost.allocate());
    auto* texture = static_cast<platform::Texture*>(ghost.texture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ghost.width, 256);
    EXPECT_EQ(ghost.height, 1);
    EXPECT_EQ(texture->format(), platform::kFormatL8);
    // mip_levels is 0 in the map, which asks for the full chain: 256 halves down to 1 in 9 levels.
    EXPECT_EQ(texture->get_level_count(), 9u);
    for (uint32_t level : {0u, 4u, 8u}) {
        platform::Surface* surface = texture->level(level);
        ASSERT_NE(surface, nullptr);
        const uint32_t width = surface->width();
        // Levels 0, 4 and 8 are 256, 16 and 1 texels wide. At width 1 the three positions all fall
        // on texel 0.
        for (uint32_t x : {0u, width / 2, width - 1}) {
            // Samples at texel centres, as the fill does. Texel 8 of level 4 gives 8.5 / 16 =
            // 0.53125.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const float want = evaluate(ghost, {u, 0.5f}).r * 255.0f;
            // Storing the value in 8 bits rounds it, hence the tolerance of one step.
            EXPECT_NEAR(static_cast<float>(surface->read_pixel(x, 0)), want, 1.0f) << level << ":" << x;
        }
    }
}

TEST_F(ProcTexMapTest, NormaliserCubeFacesEncodeTheirDirections) {
    ready_device();
    ProcNormalizerTexMap normalizer;
    ASSERT_TRUE(normalizer.allocate());
    auto* cube = static_cast<platform::CubeTexture*>(normalizer.texture());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(normalizer.source_size, 256);
    platform::Surface* face = cube->face_level(platform::kCubeFacePositiveX, 0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->width(), 256u);
    // Texel 128 lies half a texel past the middle of the face, so its direction is almost exactly
    // +X. Red is then full, and green and blue sit next to the midpoint, within one step of 127.
    const uint32_t centre = face->read_pixel(128, 128);
    EXPECT_EQ(centre >> 24, 0xFFu);
    EXPECT_EQ((centre >> 16) & 0xFF, 0xFFu);
    EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 127, 1);
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 127, 1);
}

TEST_F(ProcTexMapTest, FailedMapIsLoggedAndTriedAgainAtTheNextAllocation) {
    ready_device();
    ProcSpotIntensityMap spot;
    // Default pool, managed, 128, 64, system memory, 32, 16: six creations.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 6, platform::kErrOutOfVideoMemory);
    EXPECT_FALSE(spot.allocate());
    EXPECT_EQ(spot.texture(), nullptr);
    EXPECT_TRUE(log.contains(std::string("Cannot allocate texture [proc2dlightmask]. Reason: [") +
                             get_d3d_error_text(platform::kErrOutOfVideoMemory) + "]"));
    // The six failures are used up by now, so the map comes back at its full 256 and not at one of
    // the reduced sizes.
    ASSERT_TRUE(spot.allocate());
    EXPECT_NE(spot.texture(), nullptr);
    EXPECT_EQ(spot.width, 256);
}

TEST_F(ProcTexMapTest, CubeCreationFailureIsLogged) {
    ready_device();
    ProcNormalizerTexMap normalizer;
    // One failure is enough here: the cube map does not go on to other pools or smaller sizes as
    // the flat map does.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kCubeTexture, 1,
                                          platform::kErrOutOfVideoMemory);
    EXPECT_FALSE(normalizer.allocate());
    EXPECT_TRUE(log.contains("ProcCubeTexMap: Can't create cube texture\n"));
    EXPECT_TRUE(normalizer.allocate());
}

TEST_F(ProcTexMapTest, CubeMapsNeedADeviceThatMakesThem) {
    platform::AdapterDescription adapter = platform::default_adapter_description("No Cubes");
    // Clears just the cube bit before the device is made from this adapter. The map then gives up
    // while looking for a format, which logs a different message from a failed creation.
    adapter.device_type(platform::kDeviceTypeHal).caps.texture_caps &= ~platform::kPtextureCapsCubeMap;
    RenderDevice& made = make_initialized_device({adapter});
    ASSERT_TRUE(made.create_device());
    ProcNormalizerTexMap normalizer;
    EXPECT_FALSE(normalizer.allocate());
    EXPECT_EQ(normalizer.texture(), nullptr);
    EXPECT_TRUE(log.contains("ProcCubeTexMap: Can't find valid cube texture format.\n"));
}

TEST_F(ProcTexMapTest, NothingIsMadeWithoutADevice) {
    // No device has been made in this test, so the flat and the cube path must both refuse.
    ProcWhiteMap white;
    ProcNormalizerTexMap normalizer;
    EXPECT_FALSE(white.allocate());
    EXPECT_FALSE(normalizer.allocate());
}
