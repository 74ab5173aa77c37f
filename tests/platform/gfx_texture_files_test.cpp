/*
 * Loads DDS, PNG, TGA and JPEG data from memory into textures and checks the result texel by texel
 * or byte by byte. The loading tests build a file with the image fixtures, pass it to load() and
 * compare with values worked out again from the source pixels. stored_level() gives the expected
 * bytes of a level and level_bytes() the actual ones without row padding. Further tests cover
 * requirement checks, fills through callbacks and saving to PNG. Adapter limits, injected failures
 * and call records live in shared objects, so they are set or cleared just before the calls they
 * concern.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/image_codec.h"
#include "platform/gfx/texture_files.h"
#include "support/gfx_device_fixture.h"
#include "support/image_fixtures.h"
#include "support/layer_log_capture.h"
#include "texture_package/texture_package.h"

using namespace platform;

namespace {

class TextureFilesTest : public GfxDeviceTest {
protected:
    // This device is made from the adapter description in force before the test body runs. A test
    // that needs other limits makes a second device with device_with().
    void SetUp() override { device_ = make_device(); }

    // The file is passed as a pointer and a length, so zero bytes inside the string are kept. The
    // target is device_ at the time of the call, which lets a test swap in another device first.
    Result load(const std::string& file, const TextureFileRequest& request, GfxRef<Texture>& texture,
                ImageInfo* info = nullptr) {
        return create_texture_from_file_in_memory(*device_, file.data(), static_cast<uint32_t>(file.size()),
                                                  request, info, texture);
    }

    // The bytes of a level without the pitch's padding.
    static std::string level_bytes(const Surface& surface) {
        // This is the length of a row without padding, while surface.pitch() is the distance
        // between rows. They differ when the environment adds row padding.
        uint32_t row = surface_pitch(surface.format(), surface.width());
        // Compressed levels have one stored row for every four texel rows, rounded up. A height of
        // 8 gives 2 rows, and heights of 2 or 1 still give (1 + 3) / 4 = 1 whole row of blocks.
        uint32_t rows =
            format_is_compressed(surface.format()) ? (surface.height() + 3) / 4 : surface.height();
        std::string out;
        for (uint32_t y = 0; y < rows; ++y) {
            out.append(reinterpret_cast<const char*>(surface.bytes().data()) + y * surface.pitch(), row);
        }
        return out;
    }

    // A device over the default adapter changed by `change`.
    template <class Change>
    GfxRef<GfxDevice> device_with(Change change) {
        // The change is applied to the HAL type before the adapter list is replaced, and the
        // device is made last, so it sees the changed caps and formats. The new adapter list stays
        // in the environment afterwards, and device_ is not touched.
        AdapterDescription adapter = default_adapter_description();
        change(adapter.device_type(kDeviceTypeHal));
        gfx_environment().set_adapters({adapter});
        return make_device();
    }

    GfxRef<GfxDevice> device_;
};

uint32_t argb_at(const Surface& surface, uint32_t x, uint32_t y) {
    return surface.read_pixel(x, y);
}

// The stored texels of a level of the storage, as the file holds them.
std::string stored_level(const RgbaPixels& top, DdsStorage storage, uint32_t level) {
    RgbaPixels pixels = top;
    // The halving works on plain pixels and the encoding comes once at the end. Losses of a
    // compressed format therefore do not add up from level to level. For a 32x16 picture, level 2
    // is halved twice to 8x4 and then encoded.
    for (uint32_t i = 0; i < level; ++i) pixels = box_halve(pixels);
    return encode_dds_level(pixels, storage);
}

TEST_F(TextureFilesTest, ImageInfoOfEveryKind) {
    RgbaPixels pattern = RgbaPixels::pattern(16, 8);
    // The PNG encoder takes a vector of unsigned bytes, so the pattern's bytes are copied into
    // one.
    std::vector<uint8_t> rgba(pattern.rgba.begin(), pattern.rgba.end());
    // A level argument of 0 writes the whole chain, so 16x8 gives 16, 8, 4, 2, 1 and thus 5
    // levels, and the 8x8 cube gives 4. Without that argument a DDS file holds just its top level.
    // The PNG, TGA and JPEG rows all report one level.
    struct Case {
        const char* name;
        std::string file;
        uint32_t width, height, levels;
        Format format;
        ResourceType type;
        ImageFileFormat kind;
    } cases[] = {
        {"dxt1 chain", write_dds(pattern, DdsStorage::kDxt1, 0), 16, 8, 5, kFormatDXT1, kResourceTexture,
         kImageFileDds},
        {"dxt3", write_dds(pattern, DdsStorage::kDxt3), 16, 8, 1, kFormatDXT3, kResourceTexture,
         kImageFileDds},
        {"dxt5", write_dds(pattern, DdsStorage::kDxt5, 2), 16, 8, 2, kFormatDXT5, kResourceTexture,
         kImageFileDds},
        {"argb", write_dds(pattern, DdsStorage::kA8R8G8B8), 16, 8, 1, kFormatA8R8G8B8, kResourceTexture,
         kImageFileDds},
        {"xrgb", write_dds(pattern, DdsStorage::kX8R8G8B8), 16, 8, 1, kFormatX8R8G8B8, kResourceTexture,
         kImageFileDds},
        {"rgb", write_dds(pattern, DdsStorage::kR8G8B8), 16, 8, 1, kFormatR8G8B8, kResourceTexture,
         kImageFileDds},
        {"l8", write_dds(pattern, DdsStorage::kL8), 16, 8, 1, kFormatL8, kResourceTexture, kImageFileDds},
        {"a8", write_dds(pattern, DdsStorage::kA8), 16, 8, 1, kFormatA8, kResourceTexture, kImageFileDds},
        {"cube",
         write_cube_dds({RgbaPixels::solid(8, 8, 0xFF000000), RgbaPixels::solid(8, 8, 0xFF000000),
                         RgbaPixels::solid(8, 8, 0xFF000000), RgbaPixels::solid(8, 8, 0xFF000000),
                         RgbaPixels::solid(8, 8, 0xFF000000), RgbaPixels::solid(8, 8, 0xFF000000)},
                        DdsStorage::kA8R8G8B8, 0),
         8, 8, 4, kFormatA8R8G8B8, kResourceCubeTexture, kImageFileDds},
        {"png rgba", encode_png(16, 8, kPngRgba, rgba), 16, 8, 1, kFormatA8R8G8B8, kResourceTexture,
         kImageFilePng},
        {"tga 24", write_tga(pattern, false), 16, 8, 1, kFormatR8G8B8, kResourceTexture, kImageFileTga},
        {"tga 32", write_tga(pattern, true), 16, 8, 1, kFormatA8R8G8B8, kResourceTexture, kImageFileTga},
        {"jpeg", encode_flat_jpeg(24, 16, flat_jpeg_data_bytes(24, 16), true), 24, 16, 1, kFormatX8R8G8B8,
         kResourceTexture, kImageFileJpg},
    };
    // The reported format follows the file: 24-bit TGA gives R8G8B8 and 32-bit gives A8R8G8B8,
    // while JPEG has no alpha and gives X8R8G8B8.
    for (const Case& c : cases) {
        ImageInfo info;
        ASSERT_EQ(kOk, get_image_info_from_memory(c.file.data(), static_cast<uint32_t>(c.file.size()), info))
            << c.name;
        EXPECT_EQ(c.width, info.width) << c.name;
        EXPECT_EQ(c.height, info.height) << c.name;
        EXPECT_EQ(c.levels, info.mip_levels) << c.name;
        EXPECT_EQ(c.format, info.format) << c.name;
        EXPECT_EQ(c.type, info.resource_type) << c.name;
        EXPECT_EQ(c.kind, info.file_format) << c.name;
    }
}

TEST_F(TextureFilesTest, DamagedOrOverclaimingFilesAreRefused) {
    // Starts from a well-formed header, so that a case can spoil a single field and be refused for
    // that field alone.
    auto fields = [](uint32_t width, uint32_t height, uint32_t levels,
                     DdsStorage storage = DdsStorage::kDxt1) {
        return dds_header_fields(storage, width, height, levels);
    };
    DdsHeaderFields wrong_size = fields(4, 4, 1);
    // A DDS header states its own size as 124, so 100 marks it as malformed even though the bytes
    // are all there.
    wrong_size.size = 100;
    DdsHeaderFields unknown_code = fields(4, 4, 1);
    unknown_code.four_cc = 0x31495441;
    DdsHeaderFields odd_masks = fields(4, 4, 1, DdsStorage::kA8R8G8B8);
    // The remaining masks still describe A8R8G8B8. With red changed, the set matches no known
    // layout, and the loader must not fall back to a similar one.
    odd_masks.r_mask = 0xFF;
    DdsHeaderFields partial_cube = dds_header_fields(DdsStorage::kDxt1, 4, 4, 1, true);
    // Clears one of the face flags while the header still claims to be a cube. The 48 bytes that
    // go with it would be enough for six faces of one 8 byte block, so missing data is not the
    // reason for the refusal.
    partial_cube.caps2 &= ~0x400u;
    // The sides are 8 and 4, but cube faces have to be square. The case supplies 96 bytes, which
    // is six faces of two blocks.
    DdsHeaderFields flat_cube = dds_header_fields(DdsStorage::kDxt1, 8, 4, 1, true);
    DdsHeaderFields volume = fields(4, 4, 1);
    volume.caps2 = 0x200000;
    DdsHeaderFields no_width = fields(0, 4, 1);
    // An 8x8 DXT1 chain takes 32 + 8 + 8 + 8 = 56 bytes of blocks. Cutting 8 bytes removes exactly
    // the last level, and cutting 1 byte leaves the last block incomplete.
    std::string full_dxt1 = write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kDxt1, 0);
    // The size claims matter as much as the broken fields. A header for 8192x8192 with 8 bytes
    // behind it has to be refused by comparing the claim with the data present. A 4x4 picture has
    // 3 levels (4, 2, 1), so a claim of 4 is wrong even with 64 bytes to read. A DXT1 cube of 4x4
    // needs 6 * 8 = 48 bytes, and 40 hold only five faces.
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"magic only", "DDS "},
        {"header cut short", dds_header_bytes(fields(4, 4, 1)).substr(0, 100)},
        {"wrong header size", dds_header_bytes(wrong_size, 8)},
        {"unknown compression", dds_header_bytes(unknown_code, 8)},
        {"unknown masks", dds_header_bytes(odd_masks, 64)},
        {"cube without a face", dds_header_bytes(partial_cube, 48)},
        {"cube not square", dds_header_bytes(flat_cube, 96)},
        {"volume", dds_header_bytes(volume, 8)},
        {"no width", dds_header_bytes(no_width, 8)},
        {"huge claim", dds_header_bytes(fields(16384, 16384, 1), 8)},
        {"claims more than it holds", dds_header_bytes(fields(8192, 8192, 1), 8)},
        {"beyond the bound", dds_header_bytes(fields(20000, 4, 1), 8)},
        {"more levels than the size has", dds_header_bytes(fields(4, 4, 4), 64)},
        {"one level short", full_dxt1.substr(0, full_dxt1.size() - 8)},
        {"block cut", full_dxt1.substr(0, full_dxt1.size() - 1)},
        {"cube one face short", dds_header_bytes(dds_header_fields(DdsStorage::kDxt1, 4, 4, 1, true), 40)},
        {"png header only", encode_png(3, 2, kPngRgb, {}).substr(0, 20)},
        {"tga cut", write_tga(RgbaPixels::pattern(4, 4), true).substr(0, 40)},
        {"jpeg marker only", std::string("\xFF\xD8", 2)},
        {"unknown kind", "hello, world"},
        {"empty", ""},
    };
    // The same bytes go through both the header query and the loader, so the two have to agree on
    // what they refuse.
    for (const Case& c : cases) {
        ImageInfo info;
        EXPECT_EQ(kErrInvalidData,
                  get_image_info_from_memory(c.file.data(), static_cast<uint32_t>(c.file.size()), info))
            << c.name;
        GfxRef<Texture> texture;
        EXPECT_EQ(kErrInvalidData, load(c.file, TextureFileRequest(), texture)) << c.name;
        EXPECT_FALSE(texture) << c.name;
    }
    // Pictures whose headers read well but whose data ends early or claims too much.
    for (const BadPicture& picture : bad_pictures()) {
        // Only the loader is asked here, because the damage in these pictures lies behind a header
        // that reads well.
        GfxRef<Texture> texture;
        EXPECT_EQ(kErrInvalidData, load(picture.bytes, TextureFileRequest(), texture)) << picture.what;
    }
    // A refused file must leave nothing behind, including a texture that was created before the
    // damage was noticed.
    EXPECT_EQ(0u, device_->live_resources());
}

TEST_F(TextureFilesTest, FittingDdsKeepsItsLevelsAsStored) {
    RgbaPixels pattern = RgbaPixels::pattern(32, 16);
    // The default request names neither size nor format, so the texture takes both from the file.
    // That is what allows an exact comparison of the bytes, including those of the compressed
    // formats.
    for (DdsStorage storage : {DdsStorage::kDxt1, DdsStorage::kDxt3, DdsStorage::kDxt5, DdsStorage::kA8R8G8B8,
                               DdsStorage::kL8, DdsStorage::kA8}) {
        std::string file = write_dds(pattern, storage, 0);
        GfxRef<Texture> texture;
        ImageInfo info;
        ASSERT_EQ(kOk, load(file, TextureFileRequest(), texture, &info));
        // The longer side of 32 gives the levels 32, 16, 8, 4, 2, 1.
        ASSERT_EQ(6u, texture->get_level_count());
        EXPECT_EQ(info.format, texture->format());
        for (uint32_t level = 0; level < 6; ++level) {
            EXPECT_EQ(stored_level(pattern, storage, level), level_bytes(*texture->level(level)))
                << static_cast<int>(storage) << " level " << level;
        }
    }
}

TEST_F(TextureFilesTest, FittingBlocksAreCopiedWithoutReencoding) {
    // Blocks no encoder would write (colour endpoints in the "wrong" order, odd
    // indices) come through unchanged only if nothing decodes them on the way.
    std::string blocks;
    // The sum is the size of three DXT1 levels: 16x8 is 4x2 blocks or 64 bytes, 8x4 is 2 blocks or
    // 16 bytes, and 4x2 is one block of 8 bytes. The values run on through all 88 bytes, so a
    // level taken from the wrong offset would not match.
    for (int i = 0; i < 8 * 4 * 2 + 8 * 2 + 8; ++i) blocks.push_back(static_cast<char>(i * 29 + 7));
    std::string file = dds_header_bytes(dds_header_fields(DdsStorage::kDxt1, 16, 8, 3)) + blocks;
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, load(file, TextureFileRequest(), texture));
    // The file holds three levels but the texture gets all five. Only the three stored ones can be
    // compared with the blocks, as the last two are made by the loader.
    ASSERT_EQ(5u, texture->get_level_count());
    EXPECT_EQ(blocks.substr(0, 64), level_bytes(*texture->level(0)));
    EXPECT_EQ(blocks.substr(64, 16), level_bytes(*texture->level(1)));
    EXPECT_EQ(blocks.substr(80, 8), level_bytes(*texture->level(2)));
}

TEST_F(TextureFilesTest, CubeFileFillsEverySixFaces) {
    std::array<RgbaPixels, 6> faces;
    // Six different colours show up a face that was filled from another face's data. As they are
    // solid, halving leaves them unchanged, and one expected colour serves all levels of a face.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int i = 0; i < 6; ++i) faces[i] = RgbaPixels::solid(8, 8, colours[i]);
    // With the whole chain stored, and with the top level alone (the rest made from it).
    for (uint32_t stored : {0u, 1u}) {
        // A DDS cube stores its faces one after another, each with its own levels. With a stored
        // count of 0 the loader has to step over four levels to reach the next face, and with 1 it
        // steps over one level and makes the other three.
        std::string file = write_cube_dds(faces, DdsStorage::kA8R8G8B8, stored);
        GfxRef<CubeTexture> cube;
        ASSERT_EQ(kOk, create_cube_texture_from_file_in_memory(*device_, file.data(),
                                                               static_cast<uint32_t>(file.size()), cube));
        ASSERT_EQ(4u, cube->get_level_count());
        for (int face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < 4; ++level) {
                Surface* surface = cube->face_level(static_cast<CubeFace>(face), level);
                EXPECT_EQ(colours[face], surface->read_pixel(0, 0)) << stored << ": " << face << " " << level;
            }
        }
    }
    GfxRef<CubeTexture> cube;
    // This is a valid picture but not a cube, so the cube loader must refuse it instead of filling
    // one face.
    std::string flat = write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kA8R8G8B8);
    EXPECT_EQ(kErrInvalidData, create_cube_texture_from_file_in_memory(
                                   *device_, flat.data(), static_cast<uint32_t>(flat.size()), cube));
}

TEST_F(TextureFilesTest, ScalingFollowsTheFilter) {
    RgbaPixels pattern = RgbaPixels::pattern(32, 32);
    std::string file = write_dds(pattern, DdsStorage::kA8R8G8B8);
    RgbaPixels halved = box_halve(pattern);
    struct Case {
        uint32_t filter;
        // The source texel a target texel of the half size equals, or (-1, -1) for the box average.
        int offset;
    } cases[] = {{kImageFilterBox, -1},
                 {kImageFilterLinear, -1},
                 {kImageFilterTriangle, -1},
                 {kImageFilterPoint, 1},
                 {kImageFilterNone, 0}};
    // The target is exactly half the source, so the expected texel can be worked out by hand. A
    // point sample looks up the centre of the target texel: for x = 3 that is (3 + 0.5) * 2 = 7,
    // which is 2 * 3 + 1. Without a filter nothing is scaled, and the top left 16x16 texels are
    // copied as they are.
    for (const Case& c : cases) {
        TextureFileRequest request;
        request.width = 16;
        request.height = 16;
        request.mip_levels = 1;
        request.filter = c.filter;
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, load(file, request, texture)) << c.filter;
        const Surface& top = *texture->level(0);
        ASSERT_EQ(16u, top.width());
        // Steps of 5 and 3 keep the number of checks small and still reach both edges, since 0 and
        // 15 are multiples of each.
        for (uint32_t y = 0; y < 16; y += 5) {
            for (uint32_t x = 0; x < 16; x += 3) {
                uint32_t expected = c.offset < 0    ? halved.argb(x, y)
                                    : c.offset == 0 ? pattern.argb(x, y)
                                                    : pattern.argb(2 * x + 1, 2 * y + 1);
                EXPECT_EQ(expected, argb_at(top, x, y)) << c.filter << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(TextureFilesTest, NoScalingPadsWithTransparentBlack) {
    std::string file = write_dds(RgbaPixels::solid(4, 4, 0xFF102030), DdsStorage::kA8R8G8B8);
    TextureFileRequest request;
    request.width = 8;
    request.height = 8;
    request.mip_levels = 1;
    request.filter = kImageFilterNone;
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, load(file, request, texture));
    // Texel (3, 3) is the last one covered by the 4x4 picture. Texel (4, 3) is just right of it
    // and (0, 7) is below it, so the padding is checked in both directions.
    EXPECT_EQ(0xFF102030u, argb_at(*texture->level(0), 3, 3));
    EXPECT_EQ(0u, argb_at(*texture->level(0), 4, 3));
    EXPECT_EQ(0u, argb_at(*texture->level(0), 0, 7));
}

TEST_F(TextureFilesTest, MissingLevelsAreMadeFromTheLevelAbove) {
    RgbaPixels pattern = RgbaPixels::pattern(16, 16);
    // Two levels in the file, five asked for: levels 2.. come from level 1 with the box filter.
    std::string file = write_dds(pattern, DdsStorage::kA8R8G8B8, 2);
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, load(file, TextureFileRequest(), texture));
    ASSERT_EQ(5u, texture->get_level_count());
    // The expected chain is halved from the top level in step with the loop. It matches the stored
    // levels 0 and 1 as well as the made ones, because the file's second level was produced by the
    // same halving.
    RgbaPixels level = pattern;
    for (uint32_t i = 0; i < 5; ++i) {
        const Surface& surface = *texture->level(i);
        for (uint32_t y = 0; y < level.height; ++y) {
            for (uint32_t x = 0; x < level.width; ++x) {
                ASSERT_EQ(level.argb(x, y), argb_at(surface, x, y)) << i << " at " << x << "," << y;
            }
        }
        level = box_halve(level);
    }
    // A compressed file short of levels: the made levels are encoded again.
    std::string dxt = write_dds(pattern, DdsStorage::kDxt1, 1);
    // The reference still holds the texture from the first load, and a successful load replaces
    // it.
    ASSERT_EQ(kOk, load(dxt, TextureFileRequest(), texture));
    ASSERT_EQ(5u, texture->get_level_count());
    EXPECT_EQ(stored_level(pattern, DdsStorage::kDxt1, 0), level_bytes(*texture->level(0)));
    // Level 4 is a single texel but still takes one whole DXT1 block of 8 bytes.
    EXPECT_EQ(8u, level_bytes(*texture->level(4)).size());
}

TEST_F(TextureFilesTest, LevelCountFollowsTheRequest) {
    std::string file = write_dds(RgbaPixels::pattern(16, 4), DdsStorage::kDxt5, 0);
    // The file has 5 levels, as its longer side is 16. Both the default and 0 ask for all of them,
    // a smaller number cuts the chain short, and 9 is limited to the 5 that the size allows.
    struct Case {
        uint32_t asked;
        uint32_t made;
    } cases[] = {{kImageDefault, 5}, {0, 5}, {1, 1}, {3, 3}, {9, 5}};
    for (const Case& c : cases) {
        TextureFileRequest request;
        request.mip_levels = c.asked;
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, load(file, request, texture)) << c.asked;
        EXPECT_EQ(c.made, texture->get_level_count()) << c.asked;
    }
}

TEST_F(TextureFilesTest, ConvertsBetweenFormats) {
    // One texel colour through every conversion: stored as the file's format, read back as ARGB.
    const uint32_t colour = 0x80C04020;
    // A channel the file lacks is filled in on reading: alpha becomes 0xFF, and colour becomes 0
    // for an alpha-only file. The luminance case gives (14784 + 9600 + 928 + 128) >> 8 = 99, and
    // its weights add up to 256 so that white stays white. The stored L8 file reads as 0xC0
    // instead, because the fixture writes the red channel and not a weighted sum.
    struct Case {
        DdsStorage stored;
        Format asked;
        uint32_t read;  // what the texture's texel reads as (read_pixel of its format)
    } cases[] = {
        {DdsStorage::kA8R8G8B8, kFormatX8R8G8B8, 0xFFC04020},
        {DdsStorage::kA8R8G8B8, kFormatR8G8B8, 0x00C04020},
        {DdsStorage::kA8R8G8B8, kFormatA8, 0x80},
        // Luminance of (0xC0, 0x40, 0x20): (192 * 77 + 64 * 150 + 32 * 29 + 128) >> 8.
        {DdsStorage::kA8R8G8B8, kFormatL8, (192 * 77 + 64 * 150 + 32 * 29 + 128) >> 8},
        {DdsStorage::kL8, kFormatA8R8G8B8, 0xFFC0C0C0},
        {DdsStorage::kA8, kFormatA8R8G8B8, 0x80000000},
        {DdsStorage::kR8G8B8, kFormatA8R8G8B8, 0xFFC04020},
        {DdsStorage::kX8R8G8B8, kFormatA8R8G8B8, 0xFFC04020},
    };
    for (const Case& c : cases) {
        std::string file = write_dds(RgbaPixels::solid(8, 8, colour), c.stored);
        TextureFileRequest request;
        request.format = c.asked;
        request.mip_levels = 1;
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, load(file, request, texture)) << c.asked;
        EXPECT_EQ(c.asked, texture->format());
        // Any texel would do, as the picture is one solid colour. Texel (5, 6) lies away from the
        // first row and column, so the row pitch takes part in the lookup too.
        EXPECT_EQ(c.read, argb_at(*texture->level(0), 5, 6))
            << static_cast<int>(c.stored) << " as " << c.asked;
    }
}

TEST_F(TextureFilesTest, CompressesAndDecompressesBlocks) {
    // Colours that 5:6:5 holds exactly survive a trip through every block format.
    const uint32_t colour = 0xFFFF0000;
    std::string plain = write_dds(RgbaPixels::solid(8, 8, colour), DdsStorage::kA8R8G8B8);
    for (Format format : {kFormatDXT1, kFormatDXT3, kFormatDXT5}) {
        // The request is used twice. It first asks for the block format, and after the compressed
        // bytes have been wrapped in a new DDS header it asks for A8R8G8B8. The compressed texture
        // thus becomes the input file of the way back.
        TextureFileRequest request;
        request.format = format;
        request.mip_levels = 1;
        GfxRef<Texture> compressed;
        ASSERT_EQ(kOk, load(plain, request, compressed));
        ASSERT_EQ(format, compressed->format());
        std::string file = dds_header_bytes(dds_header_fields(format == kFormatDXT1   ? DdsStorage::kDxt1
                                                              : format == kFormatDXT3 ? DdsStorage::kDxt3
                                                                                      : DdsStorage::kDxt5,
                                                              8, 8, 1)) +
                           level_bytes(*compressed->level(0));
        request.format = kFormatA8R8G8B8;
        GfxRef<Texture> back;
        ASSERT_EQ(kOk, load(file, request, back));
        EXPECT_EQ(colour, argb_at(*back->level(0), 7, 7)) << format;
    }
    // DXT5 keeps an alpha of 0x80 exactly.
    std::string alpha = write_dds(RgbaPixels::solid(4, 4, 0x80FF0000), DdsStorage::kDxt5);
    TextureFileRequest request;
    request.format = kFormatA8R8G8B8;
    // No level count is set here, so the 4x4 picture also gets its smaller levels. Only the top
    // one is checked.
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, load(alpha, request, texture));
    EXPECT_EQ(0x80FF0000u, argb_at(*texture->level(0), 1, 2));
}

TEST_F(TextureFilesTest, ColourKeyClearsMatchingTexels) {
    RgbaPixels pixels = RgbaPixels::solid(4, 4, 0xFFFF00FF);
    // The bytes are in R, G, B, A order, so this lowers red from 0xFF to 0x11 and the texel
    // becomes 0xFF1100FF.
    pixels.rgba[0] = 0x11;  // texel (0, 0) differs
    std::string file = write_dds(pixels, DdsStorage::kA8R8G8B8);
    TextureFileRequest request;
    request.mip_levels = 1;
    // The key is compared as a full ARGB value. Matching texels turn into 0, which clears their
    // colour as well as their alpha, while the one texel with another red stays as it was.
    request.color_key = 0xFFFF00FF;
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, load(file, request, texture));
    EXPECT_EQ(0xFF1100FFu, argb_at(*texture->level(0), 0, 0));
    EXPECT_EQ(0u, argb_at(*texture->level(0), 1, 0));
    EXPECT_EQ(0u, argb_at(*texture->level(0), 3, 3));
}

TEST_F(TextureFilesTest, PicturesBecomeTextures) {
    RgbaPixels pattern = RgbaPixels::pattern(8, 4);
    std::vector<uint8_t> rgba(pattern.rgba.begin(), pattern.rgba.end());
    // All TGA rows hold the same picture in different storage orders, so the loader has to turn
    // them back into top-down, left-to-right rows. The alpha flag says whether the file carries
    // alpha at all, and without it the texels must read as opaque.
    struct Case {
        const char* name;
        std::string file;
        bool alpha;
    } cases[] = {
        {"png", encode_png(8, 4, kPngRgba, rgba), true},
        {"tga top-down", write_tga(pattern, true, true), true},
        {"tga bottom-up", write_tga(pattern, true, false), true},
        {"tga right-to-left", write_tga(pattern, true, true, true), true},
        {"tga bottom-up right-to-left", write_tga(pattern, false, false, true), false},
        {"tga 24", write_tga(pattern, false), false},
        {"written png", write_png(pattern, PngChannels::kRgba), true},
        {"written png without alpha", write_png(pattern, PngChannels::kRgb), false},
    };
    // A flat JPEG is mid grey.
    std::string jpeg = encode_flat_jpeg(16, 8, flat_jpeg_data_bytes(16, 8), true);
    GfxRef<Texture> grey;
    ASSERT_EQ(kOk, load(jpeg, TextureFileRequest(), grey));
    EXPECT_EQ(kFormatX8R8G8B8, grey->format());
    // Texel (15, 7) is the last of the 16x8 picture, so the decoding has to have reached the end.
    EXPECT_EQ(0xFF808080u, argb_at(*grey->level(0), 15, 7));
    // The JPEG writer's colours come back within the format's loss.
    GfxRef<Texture> written;
    ASSERT_EQ(kOk,
              load(write_jpeg(RgbaPixels::solid(16, 16, 0xFF3060C0), 95), TextureFileRequest(), written));
    uint32_t texel = argb_at(*written->level(0), 9, 9);
    // The shifts pick blue, green and red in turn. The three channels are compared one by one
    // because JPEG loses a little in each, and a difference of up to 3 is allowed.
    for (int shift : {0, 8, 16}) {
        int expected = (0xFF3060C0 >> shift) & 0xFF;
        EXPECT_NEAR(expected, static_cast<int>((texel >> shift) & 0xFF), 3) << shift;
    }
    // A grey PNG becomes a luminance texture of its samples.
    GfxRef<Texture> luminance;
    ASSERT_EQ(kOk, load(write_png(pattern, PngChannels::kGrey), TextureFileRequest(), luminance));
    EXPECT_EQ(kFormatL8, luminance->format());
    // The index is the red byte of texel (5, 2): 2 rows of 8 texels plus 5 make 21, times 4 bytes.
    // The grey writer takes its samples from that channel.
    EXPECT_EQ(pattern.rgba[(2 * 8 + 5) * 4], luminance->level(0)->read_pixel(5, 2));
    for (const Case& c : cases) {
        TextureFileRequest request;
        request.format = kFormatA8R8G8B8;
        request.mip_levels = 1;
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, load(c.file, request, texture)) << c.name;
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Setting the top byte turns the pattern's alpha into 0xFF for files that could
                // not store it, and leaves the colour alone.
                uint32_t expected = pattern.argb(x, y) | (c.alpha ? 0 : 0xFF000000);
                ASSERT_EQ(expected, argb_at(*texture->level(0), x, y)) << c.name << " " << x << "," << y;
            }
        }
    }
}

TEST_F(TextureFilesTest, InkJpegIsRefusedWithItsReasonLogged) {
    // The capture has to exist before the first load, since it is what collects the messages
    // checked at the end.
    LayerLogCapture layer_log;
    for (bool ycck : {false, true}) {
        GfxRef<Texture> texture;
        EXPECT_EQ(kErrInvalidData, load(encode_flat_ink_jpeg(16, 8, ycck), TextureFileRequest(), texture));
        EXPECT_FALSE(texture);
    }
    // The whole list is compared, so there must be exactly one message per refused picture, in
    // loop order, and nothing else logged.
    EXPECT_EQ(layer_log.texts(),
              (std::vector<std::string>{
                  "Image file refused: JPEG READER: Image of 16x8 pixels in CMYK colours is not supported",
                  "Image file refused: JPEG READER: Image of 16x8 pixels in YCCK colours is not supported"}));
}

TEST_F(TextureFilesTest, SizesBeyondTheDeviceFail) {
    GfxRef<GfxDevice> small = device_with([](DeviceTypeSupport& hal) {
        hal.caps.max_texture_width = 32;
        hal.caps.max_texture_height = 32;
    });
    // load() works on device_, so the small device has to take its place for the limits to apply.
    device_ = small;
    std::string file = write_dds(RgbaPixels::pattern(64, 64), DdsStorage::kDxt1, 0);
    GfxRef<Texture> texture;
    // The default request wants the file's own 64x64, which is over the limit of 32. The loader
    // fails here and does not shrink the picture by itself.
    EXPECT_EQ(kErrInvalidCall, load(file, TextureFileRequest(), texture));
    EXPECT_FALSE(texture);
    TextureFileRequest request;
    // With a fitting size asked for, the same file loads and is scaled down. The longer side of 32
    // then gives 6 levels.
    request.width = 32;
    request.height = 32;
    request.filter = kImageFilterLinear;
    request.mip_filter = kImageFilterLinear;
    ASSERT_EQ(kOk, load(file, request, texture));
    EXPECT_EQ(32u, texture->level(0)->width());
    EXPECT_EQ(6u, texture->get_level_count());
    GfxRef<Texture> direct;
    // Creating a texture directly meets the same limit, and one texel over in a single direction
    // is enough.
    EXPECT_EQ(kErrInvalidCall, device_->create_texture(33, 8, 1, 0, kFormatA8R8G8B8, kPoolManaged, direct));
}

TEST_F(TextureFilesTest, InjectedFailuresAndRecords) {
    std::string file = write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kDxt1, 0);
    // The count of 2 makes the first two loads fail at the texture they create. The third finds no
    // failure left and succeeds with an unchanged request.
    gfx_environment().fail_next(GfxFailKind::kTexture, 2, kErrOutOfVideoMemory);
    TextureFileRequest request;
    request.pool = kPoolDefault;
    request.filter = kImageFilterLinear;
    request.mip_filter = kImageFilterBox;
    GfxRef<Texture> texture;
    // Clearing the recorder here leaves only the loads below in it, so the number and position of
    // the records can be checked.
    recorder().clear();
    EXPECT_EQ(kErrOutOfVideoMemory, load(file, request, texture));
    EXPECT_EQ(kErrOutOfVideoMemory, load(file, request, texture));
    EXPECT_EQ(kOk, load(file, request, texture));
    std::vector<std::string> texts = recorder().texts();
    // Failed calls are recorded as well, so three loads give three records. A record ends with the
    // result, which is null for a failure and a numbered texture for a success.
    ASSERT_EQ(3u, texts.size());
    std::string args = std::to_string(kImageDefault) + ", " + std::to_string(kImageDefault) + ", " +
                       std::to_string(kImageDefault) + ", 0, 0, 0, 3, 5, ";
    EXPECT_EQ("create_texture_from_file_in_memory(" + args + "null)", texts[0]);
    // A position of 0 means that the record starts with this text. The number after the # is left
    // open, as it depends on how many objects were made before.
    EXPECT_EQ(0u, texts[2].find("create_texture_from_file_in_memory(" + args + "texture#"));

    std::array<RgbaPixels, 6> faces;
    faces.fill(RgbaPixels::solid(4, 4, 0xFF000000));
    std::string cube_file = write_cube_dds(faces, DdsStorage::kDxt1);
    // Cube textures are their own kind of failure, so this one waits for the cube loader.
    gfx_environment().fail_next(GfxFailKind::kCubeTexture, 1, kErrOutOfVideoMemory);
    GfxRef<CubeTexture> cube;
    EXPECT_EQ(kErrOutOfVideoMemory,
              create_cube_texture_from_file_in_memory(*device_, cube_file.data(),
                                                      static_cast<uint32_t>(cube_file.size()), cube));
    EXPECT_EQ(kOk, create_cube_texture_from_file_in_memory(*device_, cube_file.data(),
                                                           static_cast<uint32_t>(cube_file.size()), cube));
    EXPECT_EQ(2u, recorder().count("create_cube_texture_from_file_in_memory"));
    // The loaders create and lock textures on the inside, but only the outer call appears in the
    // record. A test that counts calls would otherwise see more of them than its own code made.
    EXPECT_EQ(0u, recorder().count("create_texture"));
    EXPECT_EQ(0u, recorder().count("lock_rect"));
}

TEST_F(TextureFilesTest, PaddedRowsAreWrittenWithTheLockPitch) {
    // The padding is set after the fixture's device was made and still applies to the textures
    // created from here on.
    gfx_environment().set_texture_row_padding(12);
    RgbaPixels pattern = RgbaPixels::pattern(8, 8);
    for (DdsStorage storage : {DdsStorage::kA8R8G8B8, DdsStorage::kL8}) {
        std::string file = write_dds(pattern, storage, 0);
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, load(file, TextureFileRequest(), texture));
        for (uint32_t level = 0; level < texture->get_level_count(); ++level) {
            const Surface& surface = *texture->level(level);
            uint32_t row = surface_pitch(surface.format(), surface.width());
            // For the 8 texel wide top level that is 32 + 12 = 44 bytes in A8R8G8B8 and 8 + 12 =
            // 20 in L8. A loader that copied a level in one piece would shift the rows after the
            // first.
            ASSERT_EQ(row + 12, surface.pitch());
            EXPECT_EQ(stored_level(pattern, storage, level), level_bytes(surface)) << level;
            // The padding stays as the device left it.
            for (uint32_t y = 0; y < surface.height(); ++y) {
                // The loop runs from the end of the texels to the end of the pitch. A non-zero
                // byte here would mean that a row was written longer than its texels.
                for (uint32_t i = row; i < surface.pitch(); ++i) {
                    ASSERT_EQ(0, surface.bytes()[y * surface.pitch() + i]);
                }
            }
        }
    }
    // Block formats keep tight rows.
    GfxRef<Texture> blocks;
    ASSERT_EQ(kOk, device_->create_texture(8, 8, 1, 0, kFormatDXT1, kPoolManaged, blocks));
    // Two blocks of 8 bytes make 16, with none of the 12 bytes of padding added.
    EXPECT_EQ(16u, blocks->level(0)->pitch());
}

TEST_F(TextureFilesTest, SurfaceLevelAnswersStillDrawingAsInjected) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(8, 8, 1, 0, kFormatA8R8G8B8, kPoolManaged, texture));
    // The failure belongs to fetching the surface, so the texture had to be created first and is
    // not affected by it. Two calls are answered with the injected result and the third goes
    // through.
    gfx_environment().fail_next(GfxFailKind::kSurfaceLevel, 2, kErrWasStillDrawing);
    GfxRef<Surface> surface;
    EXPECT_EQ(kErrWasStillDrawing, texture->get_surface_level(0, surface));
    EXPECT_FALSE(surface);
    EXPECT_EQ(kErrWasStillDrawing, texture->get_surface_level(0, surface));
    EXPECT_EQ(kOk, texture->get_surface_level(0, surface));
    // The call hands out the level's own surface and not a copy, so the pointers are equal.
    EXPECT_EQ(texture->level(0), surface.get());
}

TEST_F(TextureFilesTest, RequirementsFitTheDevice) {
    // The fit columns are what the check should change the request into. With power-of-two caps
    // 300x200 grows to 512x256. With a limit of 32, 100x50 ends at 32x32, so the limit wins over
    // rounding up. Square caps raise the shorter side, making 64x16 into 64x64. Levels are counted
    // from the final size, so 20 asked for at 16x16 become 5. The refused row's fit values are not
    // compared.
    struct Case {
        const char* name;
        uint32_t texture_caps;  // added to the default caps
        uint32_t max_side;
        uint32_t width, height, levels;
        Format format;
        uint32_t usage;
        Result result;
        uint32_t fit_width, fit_height, fit_levels;
        Format fit_format;
    } cases[] = {
        {"fits", 0, 8192, 300, 200, 0, kFormatDXT5, 0, kOk, 300, 200, 9, kFormatDXT5},
        {"defaults", 0, 8192, kImageDefault, 0, kImageDefault, kFormatA8R8G8B8, 0, kOk, 256, 256, 9,
         kFormatA8R8G8B8},
        {"power of two", kPtextureCapsPow2, 8192, 300, 200, 1, kFormatA8R8G8B8, 0, kOk, 512, 256, 1,
         kFormatA8R8G8B8},
        {"clamped", kPtextureCapsPow2, 32, 100, 50, 0, kFormatA8R8G8B8, 0, kOk, 32, 32, 6, kFormatA8R8G8B8},
        {"square", kPtextureCapsSquareOnly, 8192, 64, 16, 0, kFormatA8R8G8B8, 0, kOk, 64, 64, 7,
         kFormatA8R8G8B8},
        {"level clamp", 0, 8192, 16, 16, 20, kFormatA8R8G8B8, 0, kOk, 16, 16, 5, kFormatA8R8G8B8},
        {"render target", 0, 8192, 64, 64, 1, kFormatDXT1, kUsageRenderTarget, kErrNotAvailable, 64, 64, 1,
         kFormatDXT1},
    };
    for (const Case& c : cases) {
        GfxRef<GfxDevice> device = device_with([&c](DeviceTypeSupport& hal) {
            hal.caps.texture_caps |= c.texture_caps;
            hal.caps.max_texture_width = c.max_side;
            hal.caps.max_texture_height = c.max_side;
        });
        // The check writes its answers through pointers, so it gets copies and the table keeps the
        // original request for the messages.
        uint32_t width = c.width;
        uint32_t height = c.height;
        uint32_t levels = c.levels;
        Format format = c.format;
        // Making the device may leave records of its own, so the recorder is cleared after that
        // and before the check.
        recorder().clear();
        ASSERT_EQ(c.result, check_texture_requirements(*device, &width, &height, &levels, c.usage, &format,
                                                       kPoolManaged))
            << c.name;
        if (c.result != kOk) continue;
        EXPECT_EQ(c.fit_width, width) << c.name;
        EXPECT_EQ(c.fit_height, height) << c.name;
        EXPECT_EQ(c.fit_levels, levels) << c.name;
        EXPECT_EQ(c.fit_format, format) << c.name;
        // A check is no device call.
        EXPECT_TRUE(recorder().calls().empty()) << c.name;
    }
}

TEST_F(TextureFilesTest, UnsupportedFormatsMoveToTheNearest) {
    // The order of the supported formats is not what decides. DXT5 moves to A8R8G8B8 although
    // X8R8G8B8 comes first, as that keeps the alpha. L8 has no alpha and moves to X8R8G8B8 even
    // when listed second. R8G8B8 prefers eight bits per channel over R5G6B5, and A8 goes to the
    // format that still has alpha. A supported format stays, and an empty list leaves nothing to
    // move to.
    struct Case {
        std::vector<Format> formats;
        Format wanted;
        Format fit;  // unknown: refused
    } cases[] = {
        {{kFormatX8R8G8B8, kFormatA8R8G8B8, kFormatR5G6B5}, kFormatDXT5, kFormatA8R8G8B8},
        {{kFormatA8R8G8B8, kFormatX8R8G8B8}, kFormatL8, kFormatX8R8G8B8},
        {{kFormatR5G6B5, kFormatA8R8G8B8}, kFormatR8G8B8, kFormatA8R8G8B8},
        {{kFormatX8R8G8B8, kFormatA8L8}, kFormatA8, kFormatA8L8},
        {{kFormatDXT1, kFormatDXT5}, kFormatDXT5, kFormatDXT5},
        {{}, kFormatA8R8G8B8, kFormatUnknown},
    };
    for (const Case& c : cases) {
        GfxRef<GfxDevice> device = device_with([&c](DeviceTypeSupport& hal) {
            // Plain and cube textures have separate format lists. Both get the same one, so a
            // single expected format serves for the two checks.
            hal.texture_formats = c.formats;
            hal.cube_texture_formats = c.formats;
        });
        Format format = c.wanted;
        Result result =
            check_texture_requirements(*device, nullptr, nullptr, nullptr, 0, &format, kPoolManaged);
        Format cube_format = c.wanted;
        Result cube_result =
            check_cube_texture_requirements(*device, nullptr, nullptr, 0, &cube_format, kPoolManaged);
        if (c.fit == kFormatUnknown) {
            EXPECT_EQ(kErrNotAvailable, result);
            EXPECT_EQ(kErrNotAvailable, cube_result);
            continue;
        }
        EXPECT_EQ(kOk, result);
        EXPECT_EQ(c.fit, format) << c.wanted;
        EXPECT_EQ(c.fit, cube_format) << c.wanted;
    }
}

TEST_F(TextureFilesTest, CubeRequirementsAreSquareAndBounded) {
    GfxRef<GfxDevice> device = device_with([](DeviceTypeSupport& hal) {
        hal.caps.texture_caps |= kPtextureCapsCubeMapPow2;
        // The two limits differ on purpose: a cube has one edge length for both directions, so the
        // smaller limit of 128 has to count.
        hal.caps.max_texture_width = 256;
        hal.caps.max_texture_height = 128;
    });
    // An edge of 100 is rounded up to 128 and has 8 levels, and 1000 is brought down to 128. The
    // default edge ends at 128 as well. An edge of 16 has only 5 levels, so the 9 asked for are
    // reduced.
    struct Case {
        uint32_t edge, levels, fit_edge, fit_levels;
    } cases[] = {{100, 0, 128, 8}, {1000, 1, 128, 1}, {kImageDefault, 3, 128, 3}, {16, 9, 16, 5}};
    for (const Case& c : cases) {
        uint32_t edge = c.edge;
        uint32_t levels = c.levels;
        ASSERT_EQ(kOk, check_cube_texture_requirements(*device, &edge, &levels, 0, nullptr, kPoolManaged));
        EXPECT_EQ(c.fit_edge, edge) << c.edge;
        EXPECT_EQ(c.fit_levels, levels) << c.edge;
    }
    // Only the cube map flag is taken away. The edge of 16 would fit, so the refusal comes from
    // the missing support.
    GfxRef<GfxDevice> flat =
        device_with([](DeviceTypeSupport& hal) { hal.caps.texture_caps &= ~kPtextureCapsCubeMap; });
    uint32_t edge = 16;
    EXPECT_EQ(kErrNotAvailable,
              check_cube_texture_requirements(*flat, &edge, nullptr, 0, nullptr, kPoolManaged));
}

// Writes u to the three colour channels and v to alpha, so a texel's value tells where it was
// evaluated. The user pointer must be a vector of floats. It receives one texel width per call,
// which records the number and order of the calls.
void fill_with_u(float out[4], const float coordinate[2], const float texel_size[2], void* user) {
    auto* sizes = static_cast<std::vector<float>*>(user);
    sizes->push_back(texel_size[0]);
    out[0] = out[1] = out[2] = coordinate[0];
    out[3] = coordinate[1];
}

TEST_F(TextureFilesTest, FillEvaluatesEveryLevelAtTexelCentres) {
    GfxRef<Texture> luminance;
    // A 4x1 texture with 0 levels asked for gets three: 4, 2 and 1 texels wide.
    ASSERT_EQ(kOk, device_->create_texture(4, 1, 0, 0, kFormatL8, kPoolManaged, luminance));
    std::vector<float> sizes;
    ASSERT_EQ(kOk, fill_texture(*luminance, fill_with_u, &sizes));
    // u = 0.125, 0.375, 0.625, 0.875, rounded to bytes.
    const uint32_t top[4] = {32, 96, 159, 223};
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(top[x], luminance->level(0)->read_pixel(x, 0)) << x;
    // Level 1 has its centres at 0.25 and 0.75, so 63.75 rounds to 64 and 191.25 to 191. The
    // single texel of level 2 sits at 0.5, where 127.5 rounds up to 128.
    EXPECT_EQ(64u, luminance->level(1)->read_pixel(0, 0));
    EXPECT_EQ(191u, luminance->level(1)->read_pixel(1, 0));
    EXPECT_EQ(128u, luminance->level(2)->read_pixel(0, 0));
    // Four calls of width 1/4, two of 1/2 and one of 1 show that the function is evaluated afresh
    // on each level, from the top down, and that smaller levels are not averaged from larger ones.
    EXPECT_EQ((std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f}), sizes);

    GfxRef<Texture> colour;
    ASSERT_EQ(kOk, device_->create_texture(2, 2, 1, 0, kFormatA8R8G8B8, kPoolManaged, colour));
    // The vector is emptied so that it holds only the calls of the next fill.
    sizes.clear();
    ASSERT_EQ(kOk, fill_texture(*colour, fill_with_u, &sizes));
    // Red, green and blue u = 0.75 (191), alpha v = 0.75.
    EXPECT_EQ(0xBFBFBFBFu, colour->level(0)->read_pixel(1, 1));
    // Texel (1, 0) is in the upper row with v = 0.25, which gives an alpha of 64 or 0x40, while u
    // is still 0.75.
    EXPECT_EQ(0x40BFBFBFu, colour->level(0)->read_pixel(1, 0));
    EXPECT_EQ(2u, recorder().count("fill_texture"));
}

// Maps a direction from the range -1 to 1 onto 0 to 1, so that it can be stored as a colour: -1
// becomes 0x00, 0 becomes 0x80 and 1 becomes 0xFF. Alpha is always opaque.
void fill_with_direction(float out[4], const float direction[3], const float[3], void*) {
    for (int i = 0; i < 3; ++i) out[i] = 0.5f * direction[i] + 0.5f;
    out[3] = 1.0f;
}

TEST_F(TextureFilesTest, CubeFillGivesEachFaceItsDirection) {
    GfxRef<CubeTexture> cube;
    // An edge of 2 with 0 levels asked for gives two levels, so level 1 is the 1x1 one used below.
    ASSERT_EQ(kOk, device_->create_cube_texture(2, 0, 0, kFormatA8R8G8B8, kPoolManaged, cube));
    ASSERT_EQ(kOk, fill_cube_texture(*cube, fill_with_direction, nullptr));
    // The 1 x 1 level is evaluated at each face's centre.
    const uint32_t centres[6] = {0xFFFF8080, 0xFF008080, 0xFF80FF80, 0xFF800080, 0xFF8080FF, 0xFF808000};
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(centres[face], cube->face_level(static_cast<CubeFace>(face), 1)->read_pixel(0, 0)) << face;
    }
    // +X at texel (0, 0): s = t = -0.5, direction (1, 0.5, 0.5).
    EXPECT_EQ(0xFFFFBFBFu, cube->face_level(kCubeFacePositiveX, 0)->read_pixel(0, 0));
    EXPECT_EQ(1u, recorder().count("fill_cube_texture"));
}

TEST_F(TextureFilesTest, TextureSavedAsPngKeepsItsPixels) {
    // One case is a render target in the default pool and the other a managed texture, so saving
    // is checked for both ways of holding the texels. The format without alpha is written with 3
    // bytes per pixel and the one with alpha with 4.
    struct Case {
        Format format;
        uint32_t usage;
        Pool pool;
        int32_t bytes_per_pixel;
        uint32_t left, right;     // ARGB written to the left and right halves
        uint32_t want_left_bgra;  // read back as B, G, R (and A) bytes
    } cases[] = {
        {kFormatX8R8G8B8, kUsageRenderTarget, kPoolDefault, 3, 0xFF336699u, 0xFF102030u, 0x00336699u},
        {kFormatA8R8G8B8, 0, kPoolManaged, 4, 0x80336699u, 0xFF102030u, 0x80336699u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        GfxRef<Texture> texture;
        ASSERT_EQ(kOk, device_->create_texture(6, 4, 1, c.usage, c.format, c.pool, texture));
        // Two halves of different colours make it visible if columns are swapped or rows are read
        // with the wrong length. A width of 6 puts the border between texels 2 and 3.
        ASSERT_TRUE(texture->level(0)->fill(Rect{0, 0, 3, 4}, c.left));
        ASSERT_TRUE(texture->level(0)->fill(Rect{3, 0, 6, 4}, c.right));

        std::vector<uint8_t> png;
        ASSERT_EQ(kOk, save_texture_to_png_in_memory(*texture, png));
        DecodedPixels decoded;
        std::string error;
        ASSERT_TRUE(decode_png(png.data(), static_cast<int64_t>(png.size()), 0, decoded, error)) << error;
        // The decoder hands over a block that the caller has to free. Giving it to an owner at
        // once matters because a failing ASSERT below leaves the test early.
        const std::unique_ptr<uint8_t, decltype(&std::free)> owned(decoded.block, &std::free);
        ASSERT_EQ(decoded.width, 6);
        ASSERT_EQ(decoded.height, 4);
        ASSERT_EQ(decoded.bytes_per_pixel, c.bytes_per_pixel);
        const auto pixel = [&](int32_t x, int32_t y) {
            // The decoded rows follow each other without padding, so a row is 6 pixels long. With
            // B, G, R in memory, the first byte goes to the lowest place and the value reads as
            // 0xRRGGBB.
            const uint8_t* p = decoded.block + (y * 6 + x) * c.bytes_per_pixel;
            uint32_t value = p[0] | p[1] << 8 | p[2] << 16;
            if (c.bytes_per_pixel == 4) value |= static_cast<uint32_t>(p[3]) << 24;
            return value;
        };
        // The colour's red comes first in the PNG; the decoder answers B, G, R.
        EXPECT_EQ(pixel(0, 3), c.want_left_bgra);
        // The mask leaves out alpha, which the 3 byte case does not have.
        EXPECT_EQ(pixel(5, 0) & 0xFFFFFFu, c.right & 0xFFFFFFu);
    }
    EXPECT_EQ(2u, recorder().count("save_texture_to_png_in_memory"));
}

TEST_F(TextureFilesTest, TextureWhoseTexelsCannotBeReadIsNotSaved) {
    GfxRef<Texture> texture;
    ASSERT_EQ(kOk, device_->create_texture(8, 8, 1, 0, kFormatDXT1, kPoolManaged, texture));
    // The vector starts with content, so an empty one afterwards shows that a failed save clears
    // it and leaves no old or partial picture behind.
    std::vector<uint8_t> png = {1, 2, 3};
    EXPECT_NE(kOk, save_texture_to_png_in_memory(*texture, png));
    EXPECT_TRUE(png.empty());
}

}  // namespace
