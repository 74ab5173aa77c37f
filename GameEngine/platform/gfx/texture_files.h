#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_resources.h"

// Textures made from image files held in memory (DDS, PNG, JPEG, TGA), the
// device's texture requirements, and textures filled texel by texel.
namespace platform {

class GfxDevice;

// How an image is scaled to the asked size and how mip levels are made.
enum ImageFilter : uint32_t {
    kImageFilterNone = 1,  // no scaling: the image is cropped or padded
    kImageFilterPoint = 2,
    kImageFilterLinear = 3,
    kImageFilterTriangle = 4,
    kImageFilterBox = 5,
};

// For a width, height, level count or filter: the file's value, or the
// loader's choice.
constexpr uint32_t kImageDefault = 0xFFFFFFFF;

enum ImageFileFormat : uint32_t {
    kImageFileBmp = 0,
    kImageFileJpg = 1,
    kImageFileTga = 2,
    kImageFilePng = 3,
    kImageFileDds = 4,
};

// What an image file holds.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mip_levels = 1;
    Format format = kFormatUnknown;
    ResourceType resource_type = kResourceTexture;  // kResourceCubeTexture for a cube map
    ImageFileFormat file_format = kImageFileDds;
};

// Answered for a file that cannot be read (unknown kind, damaged, or claiming
// more than it holds).
constexpr Result kErrInvalidData = static_cast<Result>(0x88760B59);

Result get_image_info_from_memory(const void* data, uint32_t size, ImageInfo& info);

// What a texture made from a file is asked to be. kImageDefault sizes take the
// file's; levels kImageDefault or 0 make the full chain; kFormatUnknown takes
// the file's format, and a format the device lacks becomes the nearest it has.
// The filter scales the top level (kImageDefault: triangle); each further
// level is made from the one above with the mip filter (kImageDefault: box;
// none samples the nearest texel). A DDS of the asked size keeps its own
// levels: copied as they are in its own format, converted otherwise.
struct TextureFileRequest {
    uint32_t width = kImageDefault;
    uint32_t height = kImageDefault;
    uint32_t mip_levels = kImageDefault;
    uint32_t usage = 0;
    Format format = kFormatUnknown;
    Pool pool = kPoolManaged;
    uint32_t filter = kImageDefault;
    uint32_t mip_filter = kImageDefault;
    uint32_t color_key = 0;  // 0: none
};

// A 2D texture from an image file in memory; source_info (may be null)
// receives what the file holds. Recorded, and subject to the texture
// failures the environment injects.
Result create_texture_from_file_in_memory(GfxDevice& device, const void* data, uint32_t size,
                                          const TextureFileRequest& request, ImageInfo* source_info,
                                          GfxRef<Texture>& texture);
// A cube texture from a cube-map file in memory, every argument at its default.
Result create_cube_texture_from_file_in_memory(GfxDevice& device, const void* data, uint32_t size,
                                               GfxRef<CubeTexture>& texture);

// Adjusts a texture's size, levels and format to what the device can make
// (its size limits, power-of-two rule and formats); an argument may be null.
// Fails when nothing fits.
Result check_texture_requirements(GfxDevice& device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                  uint32_t usage, Format* format, Pool pool);
Result check_cube_texture_requirements(GfxDevice& device, uint32_t* edge, uint32_t* levels, uint32_t usage,
                                       Format* format, Pool pool);

// Level 0 of the texture as a PNG file in memory: RGBA for a format with
// alpha, RGB otherwise. Render targets are read as they were drawn. Fails for
// a format whose texels cannot be read or when encoding fails. Recorded.
Result save_texture_to_png_in_memory(Texture& texture, std::vector<uint8_t>& out);

// Texel fillers: out is (r, g, b, a) in 0..1 for the texel whose centre is at
// the coordinate (u, v in 0..1; for a cube face, the direction through the
// texel, its face axis at +-1), texel_size the size of one texel at that level
// (on a cube face, in the face's -1..1 coordinates).
using TextureFill2D = void (*)(float out[4], const float coordinate[2], const float texel_size[2],
                               void* user);
using TextureFillCube = void (*)(float out[4], const float direction[3], const float texel_size[3],
                                 void* user);

// Fills every level (and face) of the texture through the filler.
Result fill_texture(Texture& texture, TextureFill2D fill, void* user);
Result fill_cube_texture(CubeTexture& texture, TextureFillCube fill, void* user);

}  // namespace platform
