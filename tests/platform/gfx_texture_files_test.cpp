#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/texture_files.h"
#include "support/gfx_device_fixture.h"
#include "support/image_fixtures.h"
#include "texture_package/texture_package.h"

using namespace platform;

namespace {

class TextureFilesTest : public GfxDeviceTest {
protected:
    void SetUp() override { device_ = make_device(); }

    Result load(const std::string& file, const TextureFileRequest& request, GfxRef<Texture>& texture,
                ImageInfo* info = nullptr) {
        return create_texture_from_file_in_memory(*device_, file.data(), static_cast<uint32_t>(file.size()),
                                                  request, info, texture);
    }

    // The bytes of a level without the pitch's padding.
    static std::string level_bytes(const Surface& surface) {
        uint32_t row = surface_pitch(surface.format(), surface.width());
        uint32_t rows =
            format_is_compressed(surface.format()) ? (surface.height() + 3) / 4 : surface.height();
        std::string out;
        for (uint32_t y = 0; y < rows; ++y) {
            out.append(reinterpret_cast<const char*>(surface.bytes().data()) + y * surface.pitch(), row);
        }
        return out;
    }

    GfxRef<GfxDevice> device_;
};

// The stored texels of a level of the storage, as the file holds them.
std::string stored_level(const RgbaPixels& top, DdsStorage storage, uint32_t level) {
    RgbaPixels pixels = top;
    for (uint32_t i = 0; i < level; ++i) pixels = box_halve(pixels);
    return encode_dds_level(pixels, storage);
}

TEST_F(TextureFilesTest, ImageInfoOfEveryKind) {
    RgbaPixels pattern = RgbaPixels::pattern(16, 8);
    std::vector<uint8_t> rgba(pattern.rgba.begin(), pattern.rgba.end());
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
    };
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
    auto fields = [](uint32_t width, uint32_t height, uint32_t levels,
                     DdsStorage storage = DdsStorage::kDxt1) {
        return dds_header_fields(storage, width, height, levels);
    };
    DdsHeaderFields wrong_size = fields(4, 4, 1);
    wrong_size.size = 100;
    DdsHeaderFields unknown_code = fields(4, 4, 1);
    unknown_code.four_cc = 0x31495441;
    DdsHeaderFields odd_masks = fields(4, 4, 1, DdsStorage::kA8R8G8B8);
    odd_masks.r_mask = 0xFF;
    DdsHeaderFields partial_cube = dds_header_fields(DdsStorage::kDxt1, 4, 4, 1, true);
    partial_cube.caps2 &= ~0x400u;
    DdsHeaderFields flat_cube = dds_header_fields(DdsStorage::kDxt1, 8, 4, 1, true);
    DdsHeaderFields volume = fields(4, 4, 1);
    volume.caps2 = 0x200000;
    DdsHeaderFields no_width = fields(0, 4, 1);
    std::string full_dxt1 = write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kDxt1, 0);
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
    for (const Case& c : cases) {
        ImageInfo info;
        EXPECT_EQ(kErrInvalidData,
                  get_image_info_from_memory(c.file.data(), static_cast<uint32_t>(c.file.size()), info))
            << c.name;
        GfxRef<Texture> texture;
        EXPECT_EQ(kErrInvalidData, load(c.file, TextureFileRequest(), texture)) << c.name;
        EXPECT_FALSE(texture) << c.name;
    }
    EXPECT_EQ(0u, device_->live_resources());
}

TEST_F(TextureFilesTest, FittingDdsKeepsItsLevelsAsStored) {
    RgbaPixels pattern = RgbaPixels::pattern(32, 16);
    for (DdsStorage storage : {DdsStorage::kDxt1, DdsStorage::kDxt3, DdsStorage::kDxt5, DdsStorage::kA8R8G8B8,
                               DdsStorage::kL8, DdsStorage::kA8}) {
        std::string file = write_dds(pattern, storage, 0);
        GfxRef<Texture> texture;
        ImageInfo info;
        ASSERT_EQ(kOk, load(file, TextureFileRequest(), texture, &info));
        ASSERT_EQ(6u, texture->get_level_count());
        EXPECT_EQ(info.format, texture->format());
        for (uint32_t level = 0; level < 6; ++level) {
            EXPECT_EQ(stored_level(pattern, storage, level), level_bytes(*texture->level(level)))
                << static_cast<int>(storage) << " level " << level;
        }
    }
}

TEST_F(TextureFilesTest, CubeFileFillsEverySixFaces) {
    std::array<RgbaPixels, 6> faces;
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int i = 0; i < 6; ++i) faces[i] = RgbaPixels::solid(8, 8, colours[i]);
    std::string file = write_cube_dds(faces, DdsStorage::kA8R8G8B8, 0);
    GfxRef<CubeTexture> cube;
    ASSERT_EQ(kOk, create_cube_texture_from_file_in_memory(*device_, file.data(),
                                                           static_cast<uint32_t>(file.size()), cube));
    ASSERT_EQ(4u, cube->get_level_count());
    for (int face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < 4; ++level) {
            Surface* surface = cube->face_level(static_cast<CubeFace>(face), level);
            EXPECT_EQ(colours[face], surface->read_pixel(0, 0)) << face << " " << level;
        }
    }
    std::string flat = write_dds(RgbaPixels::pattern(8, 8), DdsStorage::kA8R8G8B8);
    EXPECT_EQ(kErrInvalidData, create_cube_texture_from_file_in_memory(
                                   *device_, flat.data(), static_cast<uint32_t>(flat.size()), cube));
}

}  // namespace
