/*
 * Checks how a texture handler turns image bytes into a device texture, and how texture creation
 * gives way step by step when the device refuses. The loading tests push generated PNG and DDS
 * bytes through a small handler subclass, then look at the resulting texture, the handler's fields
 * and the exact log lines. The fallback tests call the creation helper directly and compare the
 * size and pool it ended with. Creation failures are queued in the simulated graphics environment
 * before the call under test, and a test that needs a device must make it first, because the
 * fixture starts without one.
 */
#include "core/render/resources/dx_texture_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/texture_files.h"
#include "support/image_fixtures.h"
#include "support/texture_handler_fixture.h"
#include "texture_package/texture_package.h"

namespace dx_texture_handler_test {

namespace {

// A handler whose texture comes from bytes handed to it.
class MemoryTextureHandler : public DXTextureHandler {
public:
    // The type is fixed to 2D here because a load with the type left open is refused. Tests that
    // need another type overwrite the field before calling load.
    explicit MemoryTextureHandler(const char* name, std::string bytes = std::string())
        : DXTextureHandler(name), bytes_(std::move(bytes)) {
        texture_type = kType2D;
    }
    int32_t kind() const override { return kKindPacked; }
    bool allocate() override { return load(0); }
    // The bytes stay in the handler, so a test can deallocate and load the same image again.
    // allocate() takes this same path with no flags set.
    bool load(uint32_t flags) {
        return load_from_memory(bytes_.data(), static_cast<uint32_t>(bytes_.size()), flags);
    }

private:
    std::string bytes_;
};

// An RGBA PNG of the given size.
std::string rgba_png(int width, int height) {
    // Four bytes go in per pixel, so a 16x16 picture has 1024 sample bytes. The alpha byte is
    // 0x90, neither fully clear nor fully opaque.
    std::vector<uint8_t> samples;
    for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), {0x40, 0x80, 0xC0, 0x90});
    return encode_png(width, height, kPngRgba, samples);
}

// The cast is unchecked, so this is for handlers of the 2D type only. The cube test reads the base
// pointer instead.
platform::Texture* texture_of(DXTextureHandler& handler) {
    return static_cast<platform::Texture*>(handler.texture());
}

// Expected log lines take their error wording from the same function the code under test can use,
// so the tests do not depend on the wording itself.
std::string reason(platform::Result result) {
    return get_d3d_error_text(result);
}

}  // namespace

TEST(TextureNames, PoolsAndFormatsAreNamedByTheirEnumeration) {
    // The last two values belong to no pool and must give the placeholder name instead of reading
    // past a table.
    const std::pair<uint32_t, const char*> pools[] = {{platform::kPoolDefault, "D3DPOOL_DEFAULT"},
                                                      {platform::kPoolManaged, "D3DPOOL_MANAGED"},
                                                      {platform::kPoolSystemMem, "D3DPOOL_SYSTEMMEM"},
                                                      {platform::kPoolScratch, "D3DPOOL_SCRATCH"},
                                                      {4, "Unknown Pool"},
                                                      {0xFFFFFFFF, "Unknown Pool"}};
    for (const auto& [pool, name] : pools) EXPECT_STREQ(pool_name(pool), name) << pool;

    // The list mixes small enumeration values with the large DXT and MULTI2 codes, so a lookup by
    // plain index would not do. 19 sits directly below the named 20 and must still come out as
    // unknown.
    const std::pair<uint32_t, const char*> formats[] = {
        {20, "D3DFMT_R8G8B8"},
        {21, "D3DFMT_A8R8G8B8"},
        {50, "D3DFMT_L8"},
        {77, "D3DFMT_D24X8"},
        {113, "D3DFMT_A16B16G16R16F"},
        {platform::kFormatDXT1, "D3DFMT_DXT1"},
        {platform::kFormatDXT5, "D3DFMT_DXT5"},
        {platform::kFormatMulti2ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {19, "Unknown Format"},
        {0x12345678, "Unknown Format"},
    };
    for (const auto& [format, name] : formats) EXPECT_STREQ(format_name(format), name) << format;
}

namespace {

// Adds nothing to the shared fixture; it only gives the loading tests a suite name of their own.
class TextureLoadTest : public TextureHandlerTest {};

}  // namespace

TEST_F(TextureLoadTest, NothingIsLoadedWithoutADevice) {
    // The PNG is valid, which leaves the missing device as the only reason for the load to fail.
    MemoryTextureHandler handler("wall", rgba_png(8, 8));
    EXPECT_FALSE(handler.load(0));
    EXPECT_EQ(handler.texture(), nullptr);
}

TEST_F(TextureLoadTest, AnOpenTextureTypeIsRefused) {
    make_device();
    MemoryTextureHandler handler("wall", rgba_png(8, 8));
    // Undoes the 2D type set by the constructor. The message expected below names the texture with
    // .dds appended, although the handler is called just wall and holds a PNG.
    handler.texture_type = DXTextureHandler::kTypeOpen;
    EXPECT_FALSE(handler.load(0));
    EXPECT_TRUE(log.contains("Undefined texture type for [wall.dds]"));
}

TEST_F(TextureLoadTest, LoadFlagsChooseTheFormatByQuality) {
    RenderDevice& render_device = make_device();
    // A load without flags shows which format this picture gets when nothing is forced. The high
    // quality row below is compared with that instead of a fixed format.
    MemoryTextureHandler probe("probe", rgba_png(16, 16));
    ASSERT_TRUE(probe.load(0));
    const platform::Format file_format = texture_of(probe)->format();

    struct Case {
        uint32_t flags;
        int32_t quality;
        platform::Format format;
    };
    // Compression without alpha gives DXT1. With alpha it gives DXT5 at low quality, while high
    // quality keeps the format of a plain load. Uncompressed loads ignore the compress flag, as
    // the last row shows, and the alpha flag then decides between 24-bit R8G8B8 and 32-bit
    // A8R8G8B8.
    const Case cases[] = {
        {DXTextureHandler::kLoadCompress, VideoSettings::kNormal, platform::kFormatDXT1},
        {DXTextureHandler::kLoadCompress | DXTextureHandler::kLoadHasAlpha, VideoSettings::kLow,
         platform::kFormatDXT5},
        {DXTextureHandler::kLoadCompress | DXTextureHandler::kLoadHasAlpha, VideoSettings::kHigh,
         file_format},
        {DXTextureHandler::kLoadUncompressed, VideoSettings::kNormal, platform::kFormatR8G8B8},
        {DXTextureHandler::kLoadUncompressed | DXTextureHandler::kLoadHasAlpha, VideoSettings::kNormal,
         platform::kFormatA8R8G8B8},
        {DXTextureHandler::kLoadUncompressed | DXTextureHandler::kLoadCompress, VideoSettings::kNormal,
         platform::kFormatR8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The quality is read from the device's current mode during the load, so it has to be set
        // before load is called.
        render_device.current_mode().quality = c.quality;
        MemoryTextureHandler handler("sign", rgba_png(16, 16));
        ASSERT_TRUE(handler.load(c.flags));
        EXPECT_EQ(texture_of(handler)->format(), c.format);
        // source_size counts the encoded PNG bytes, not the decoded pixels, which would be 1024
        // for this picture.
        EXPECT_EQ(handler.source_size, static_cast<int32_t>(rgba_png(16, 16).size()));
    }
}

TEST_F(TextureLoadTest, UncompressedLoadIsLoggedOnlyWithTheResourceLog) {
    make_device();
    MemoryTextureHandler handler("sign", rgba_png(8, 8));
    ASSERT_TRUE(handler.load(DXTextureHandler::kLoadUncompressed));
    EXPECT_FALSE(log.contains("Load texture [sign] uncompressed"));
    // Frees the first texture so that the second load starts afresh. The log is not cleared in
    // between, so the check for the missing line has to come before this point.
    handler.deallocate();
    debug_flags() |= kDebugResourceLog;
    ASSERT_TRUE(handler.load(DXTextureHandler::kLoadUncompressed));
    EXPECT_TRUE(log.contains("Load texture [sign] uncompressed"));
}

TEST_F(TextureLoadTest, OversizedImageIsLoadedAtTheFirstHalvedSizeThatFits) {
    // The device takes at most 32x32. Halving 128x64 gives 64x32, which is still too wide, then
    // 32x16, which fits, so both sides are halved together and the proportions stay.
    make_device(32);
    MemoryTextureHandler handler("wall", rgba_png(128, 64));
    ASSERT_TRUE(handler.load(0));
    EXPECT_TRUE(log.contains(
        "Texture [wall] too big (128x64), current hardware support only (32x32). Reduce to (32x16)"));
    EXPECT_EQ(texture_of(handler)->level(0)->width(), 32u);
    EXPECT_EQ(texture_of(handler)->level(0)->height(), 16u);
}

// Follows the whole retry ladder of a load. The picture is first cut from 64x64 to the device
// limit of 32x32, then each failure changes one thing: the format, the pool to managed, the size
// to 16x16, the pool to system memory, the size to 8x8. After that there is nothing left to try.
TEST_F(TextureLoadTest, EveryCreationFailingWalksTheAttemptsThenGivesUp) {
    make_device(32);
    debug_flags() |= kDebugResourceLog;
    const platform::Result failure = platform::kErrOutOfVideoMemory;
    // 100 is far more than the ladder can use up, so no attempt gets through.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100, failure);
    MemoryTextureHandler handler("wall", write_dds(RgbaPixels::pattern(64, 64), DdsStorage::kDxt1, 7));
    // Taken after the device is made, so that only lines logged by the load are compared.
    const size_t before = log.texts().size();
    EXPECT_FALSE(handler.load(0));
    const std::string failed = "Failed allocate texture [wall]: " + reason(failure);
    const std::vector<std::string> want = {
        "Texture [wall] too big (64x64), current hardware support only (32x32). Reduce to (32x32)",
        failed,  // attempt 0
        "Failed allocate image [wall] 32x32",
        "Adopt image [wall] format to current hardware",
        failed,  // attempt 2
        "Change image [wall] pool to MANAGED",
        failed,  // attempt 3
        "Reduce image [wall] size to 16x16",
        failed,  // attempt 4
        "Change image [wall] pool to SYSMEM",
        failed,  // attempt 5
        "Reduce image [wall] size to 8x8",
        failed,  // attempt 6
        "Can't reduce image [wall] more",
        "Cannot allocate texture [wall]. Reason: [" + reason(failure) + "]",
    };
    EXPECT_EQ(logged_since(before), want);
    EXPECT_EQ(handler.texture(), nullptr);
}

// No size was forced before the first try, so the failure line prints -1x-1 where the oversized
// picture of the test above prints 32x32. Only one failure is queued, so a retry succeeds before
// the format is touched.
TEST_F(TextureLoadTest, AFailingFirstAttemptLogsTheDefaultSizeAsMinusOne) {
    make_device();
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 1, platform::kErrOutOfVideoMemory);
    MemoryTextureHandler handler("sign", rgba_png(16, 16));
    ASSERT_TRUE(handler.load(0));
    EXPECT_TRUE(log.contains("Failed allocate image [sign] -1x-1"));
    EXPECT_FALSE(log.contains("Adopt image [sign] format to current hardware"));
}

TEST_F(TextureLoadTest, DamagedImageFailsWithTheLoadersReason) {
    make_device();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each row breaks the input differently. 40 bytes of a PNG cover the 8-byte signature and the
    // 25-byte IHDR chunk but hardly more. 23000x23000 RGBA would need 2,116,000,000 bytes, just
    // under 2^31. A 4096x4096 DXT1 picture needs 8 MiB for its largest level alone. 60 bytes end
    // inside the 128 bytes that the DDS magic and header take.
    const std::vector<Case> cases = {
        {"empty", std::string()},
        {"not an image", std::string(100, 'z')},
        {"png cut short", rgba_png(16, 16).substr(0, 40)},
        {"png claiming a huge picture", encode_png(23000, 23000, kPngRgba, {})},
        {"dds claiming more than it holds",
         dds_header_bytes(dds_header_fields(DdsStorage::kDxt1, 4096, 4096, 13), 64)},
        {"dds cut inside its header", write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kDxt1).substr(0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTextureHandler handler("broken", c.bytes);
        EXPECT_FALSE(handler.load(0));
        EXPECT_EQ(handler.texture(), nullptr);
        bool gave_up = false;
        // Only the start of a line is matched, because the reason that follows depends on what the
        // loader found wrong.
        for (const std::string& text : log.texts())
            gave_up |= text.rfind("Cannot allocate texture [broken]", 0) == 0;
        EXPECT_TRUE(gave_up);
    }
}

// The state bit has to follow use_flags in both directions. The second load, with the flag
// cleared, must take the bit away again and not leave it from the first load.
TEST_F(TextureLoadTest, LoadOptionIsCopiedIntoTheState) {
    make_device();
    MemoryTextureHandler handler("sign", rgba_png(8, 8));
    handler.use_flags = DXTextureHandler::kUseLoadOption;
    ASSERT_TRUE(handler.load(0));
    EXPECT_TRUE(handler.loaded_with_option());
    handler.deallocate();
    handler.use_flags = 0;
    ASSERT_TRUE(handler.load(0));
    EXPECT_FALSE(handler.loaded_with_option());
}

// For readable files the state starts out opposite to the expected result, so a call that left it
// alone would fail the row. Only DXT3 and DXT5 count as having alpha here; A8R8G8B8 does not, in
// spite of its alpha channel. Unreadable bytes keep the earlier answer, but the alpha is marked as
// known all the same.
TEST_F(TextureLoadTest, AlphaInfoComesFromTheFileFormat) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t state_before;
        bool has_alpha;
    };
    const RgbaPixels picture = RgbaPixels::pattern(8, 8);
    const std::vector<Case> cases = {
        {"dxt1", write_dds(picture, DdsStorage::kDxt1), DXTextureHandler::kStateHasAlpha, false},
        {"dxt3", write_dds(picture, DdsStorage::kDxt3), 0, true},
        {"dxt5", write_dds(picture, DdsStorage::kDxt5), 0, true},
        {"a8r8g8b8", write_dds(picture, DdsStorage::kA8R8G8B8), DXTextureHandler::kStateHasAlpha, false},
        {"damaged, alpha kept", std::string(40, 'q'), DXTextureHandler::kStateHasAlpha, true},
        {"damaged, no alpha kept", std::string(40, 'q'), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler holds no bytes of its own. read_alpha_info gets them as arguments and uses
        // the handler to store the result, and no device is needed for that.
        MemoryTextureHandler handler("sign");
        handler.state_flags = c.state_before;
        DXTextureHandler::read_alpha_info(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), handler);
        EXPECT_EQ(handler.has_alpha(), c.has_alpha);
        EXPECT_TRUE(handler.state_flags & DXTextureHandler::kStateAlphaKnown);
    }
    EXPECT_TRUE(log.contains("Cannot get alpha channel info for texture [sign]. Reason: [" +
                             reason(platform::kErrInvalidData) + "]"));
}

TEST_F(TextureLoadTest, CubeTextureIsMadeFromACubeFile) {
    make_device();
    std::array<RgbaPixels, 6> faces;
    faces.fill(RgbaPixels::solid(16, 16, 0xFF204080));
    MemoryTextureHandler cube("sky", write_cube_dds(faces, DdsStorage::kA8R8G8B8));
    // Replaces the 2D type from the constructor, which would otherwise send the cube file down the
    // path for flat textures.
    cube.texture_type = DXTextureHandler::kTypeCube;
    ASSERT_TRUE(cube.load(0));
    ASSERT_NE(cube.texture(), nullptr);
    EXPECT_EQ(cube.texture()->resource_type(), platform::kResourceCubeTexture);

    cube.deallocate();
    // A single failure is enough to fail the whole load. A flat texture would be retried with
    // other settings, but a cube has no such ladder.
    platform::gfx_environment().fail_next(platform::GfxFailKind::kCubeTexture, 1,
                                          platform::kErrOutOfVideoMemory);
    EXPECT_FALSE(cube.load(0));
    EXPECT_TRUE(log.contains("Cannot allocate texture [sky]. Reason: [" +
                             reason(platform::kErrOutOfVideoMemory) + "]"));
}

namespace {

class FallbackTextureTest : public TextureHandlerTest {
protected:
    // Serves as both request and answer: the defaults ask for a 64x64 texture of one level in the
    // default pool, and make() hands the record back with what was really created.
    struct Made {
        bool made = false;
        uint32_t width = 64;
        uint32_t height = 64;
        uint32_t levels = 1;
        uint32_t usage = 0;
        platform::Format format = platform::kFormatA8R8G8B8;
        platform::Pool pool = platform::kPoolDefault;
    };

    Made make(Made asked) {
        // The helper changes the size and pool arguments in place while it falls back, so after
        // the call the record describes the last attempt. The texture reference is local, so only
        // these numbers leave the function.
        platform::GfxRef<platform::Texture> texture = create_texture_with_fallback(
            "target", asked.width, asked.height, asked.levels, asked.usage, asked.format, asked.pool);
        asked.made = static_cast<bool>(texture);
        if (texture) {
            EXPECT_EQ(texture->level(0)->width(), asked.width);
            EXPECT_EQ(texture->pool(), asked.pool);
        }
        return asked;
    }
};

}  // namespace

TEST_F(FallbackTextureTest, FailuresMoveToOtherPoolsAndSmallerSizes) {
    make_device();
    struct Case {
        const char* what;
        uint32_t failures;
        uint32_t usage;
        platform::Pool pool;
        uint32_t width;
        platform::Pool made_pool;
        std::vector<std::string> log;
    };
    // A plain texture in the default pool goes to managed, 32x32, 16x16 and then system memory.
    // One that starts in the managed pool skips the first step and shrinks at once. A render
    // target keeps the default pool throughout and can only shrink. Its four failures log just
    // three steps, so one of its retries changes nothing that is logged.
    const Case cases[] = {
        {"first try", 0, 0, platform::kPoolDefault, 64, platform::kPoolDefault, {}},
        {"default pool",
         1,
         0,
         platform::kPoolDefault,
         64,
         platform::kPoolManaged,
         {"Change image [target] pool to MANAGED"}},
        {"managed pool",
         1,
         0,
         platform::kPoolManaged,
         32,
         platform::kPoolManaged,
         {"Reduce image [target] size to 32x32"}},
        {"render target",
         1,
         platform::kUsageRenderTarget,
         platform::kPoolDefault,
         32,
         platform::kPoolDefault,
         {"Reduce image [target] size to 32x32"}},
        {"four failures",
         4,
         0,
         platform::kPoolDefault,
         16,
         platform::kPoolSystemMem,
         {"Change image [target] pool to MANAGED", "Reduce image [target] size to 32x32",
          "Reduce image [target] size to 16x16", "Change image [target] pool to SYSMEM"}},
        {"render target four failures",
         4,
         platform::kUsageRenderTarget,
         platform::kPoolDefault,
         8,
         platform::kPoolDefault,
         {"Reduce image [target] size to 32x32", "Reduce image [target] size to 16x16",
          "Reduce image [target] size to 8x8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failures > 0)
            platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, c.failures,
                                                  platform::kErrOutOfVideoMemory);
        Made asked;
        asked.usage = c.usage;
        asked.pool = c.pool;
        const size_t before = log.texts().size();
        const Made made = make(asked);
        EXPECT_TRUE(made.made);
        EXPECT_EQ(made.width, c.width);
        // The requested picture is square and both sides are halved together, so one expected
        // number serves for width and height.
        EXPECT_EQ(made.height, c.width);
        EXPECT_EQ(made.pool, c.made_pool);
        EXPECT_EQ(logged_since(before), c.log);
    }
}

// Six creations fail here, at the first request and after each of the five changes, before the
// helper gives up at 8x8. The order differs from the ladder of a load: both reductions to 32x32
// and 16x16 come before the move to system memory.
TEST_F(FallbackTextureTest, EveryFailureEndsWithTheReason) {
    make_device();
    platform::gfx_environment().fail_next(platform::GfxFailKind::kTexture, 100,
                                          platform::kErrOutOfVideoMemory);
    const size_t before = log.texts().size();
    EXPECT_FALSE(make(Made{}).made);
    const std::vector<std::string> want = {
        "Change image [target] pool to MANAGED",
        "Reduce image [target] size to 32x32",
        "Reduce image [target] size to 16x16",
        "Change image [target] pool to SYSMEM",
        "Reduce image [target] size to 8x8",
        "Can't reduce image [target] more than 8x8",
        "Cannot allocate texture [target]. Reason: [" + reason(platform::kErrOutOfVideoMemory) + "]",
    };
    EXPECT_EQ(logged_since(before), want);
}

TEST_F(FallbackTextureTest, AShapeTheDeviceCannotMakeIsRefusedBeforeAnyAttempt) {
    platform::AdapterDescription adapter = texture_adapter();
    // With no texture formats listed for the hardware device, the format check cannot pass. The
    // list has to be emptied before make_device, which takes the description.
    adapter.device_type(platform::kDeviceTypeHal).texture_formats.clear();
    make_device(adapter);
    // Drops the calls recorded while the device was set up, so the count below covers the refused
    // request alone.
    recorder().clear();
    const size_t before = log.texts().size();
    EXPECT_FALSE(make(Made{}).made);
    EXPECT_EQ(
        logged_since(before),
        std::vector<std::string>{
            "ProcTexMap: Can't find valid texture [target] format (W=64 H=64, D3DFMT_A8R8G8B8 in D3DPOOL_DEFAULT)."});
    EXPECT_EQ(recorder().count("create_texture"), 0u);
}

TEST_F(FallbackTextureTest, NothingIsMadeWithoutADevice) {
    // With no device the helper must return an empty reference.
    EXPECT_FALSE(make(Made{}).made);
}

}  // namespace dx_texture_handler_test
