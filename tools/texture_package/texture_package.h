#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Texture files written from RGBA pixels, for tests, benchmarks, fuzz seeds
// and the demo: DDS 2D textures with box-filtered mip levels, cube maps, bare
// headers that claim whatever a bad-input test needs, and PNG, JPEG and TGA
// pictures.

// Texels as R, G, B, A bytes, top row first.
struct RgbaPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // A picture of the size where every texel is one colour (0xAARRGGBB).
    static RgbaPixels solid(uint32_t width, uint32_t height, uint32_t argb);
    // A picture whose texels all differ: red runs along x, green along y,
    // blue and alpha mix both.
    static RgbaPixels pattern(uint32_t width, uint32_t height);
    uint32_t argb(uint32_t x, uint32_t y) const;
};

enum class DdsStorage { kA8R8G8B8, kX8R8G8B8, kR8G8B8, kL8, kA8, kDxt1, kDxt3, kDxt5 };

// The header fields after the magic, as written.
struct DdsHeaderFields {
    uint32_t size = 124;
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitch_or_linear_size = 0;
    uint32_t depth = 0;
    uint32_t mip_map_count = 0;
    uint32_t format_size = 32;
    uint32_t format_flags = 0;
    uint32_t four_cc = 0;
    uint32_t rgb_bit_count = 0;
    uint32_t r_mask = 0;
    uint32_t g_mask = 0;
    uint32_t b_mask = 0;
    uint32_t a_mask = 0;
    uint32_t caps = 0;
    uint32_t caps2 = 0;
};

// The fields of a file of that storage, size and level count (levels above 1
// are listed as a mip chain); cube adds the six faces.
DdsHeaderFields dds_header_fields(DdsStorage storage, uint32_t width, uint32_t height, uint32_t levels,
                                  bool cube = false);
// The magic and the header alone, then data_bytes zero bytes: a file claiming
// whatever the fields say.
std::string dds_header_bytes(const DdsHeaderFields& fields, size_t data_bytes = 0);

// The number of levels of a full chain down to 1 x 1.
uint32_t full_mip_chain(uint32_t width, uint32_t height);
// The next level: each texel the average of the (up to) 2 x 2 texels above.
RgbaPixels box_halve(const RgbaPixels& level);
// The texels of one level in the storage, tight rows (DXT through libsquish's
// range fit).
std::string encode_dds_level(const RgbaPixels& level, DdsStorage storage);

// A 2D DDS file: levels 0 makes the full chain, each level box-filtered from
// the one above.
std::string write_dds(const RgbaPixels& top, DdsStorage storage, uint32_t levels = 1);
// A cube-map DDS file of six square faces (+X, -X, +Y, -Y, +Z, -Z).
std::string write_cube_dds(const std::array<RgbaPixels, 6>& faces, DdsStorage storage, uint32_t levels = 1);

// A PNG file of the picture through libpng: grey (the red channel), RGB or
// RGBA, 8 bits a sample; empty when it cannot be encoded.
enum class PngChannels { kGrey, kRgb, kRgba };
std::string write_png(const RgbaPixels& picture, PngChannels channels);
// A baseline JPEG of the picture's colours through libjpeg.
std::string write_jpeg(const RgbaPixels& picture, int quality);

// A TGA file of the picture: 32 bits a pixel with alpha, or 24 without, its
// rows stored from the top or the bottom and its pixels from the left or the right.
std::string write_tga(const RgbaPixels& picture, bool with_alpha, bool top_down = true,
                      bool right_to_left = false);
