#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_constants.h"

// Texels in one working layout (B, G, R, A bytes: A8R8G8B8 in memory), and
// the conversions, scaling and mip filtering the texture files use.
namespace platform {

struct TexelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;  // width x height x 4, top row first
};

// Whether texels of the format can be read and written here: A8R8G8B8,
// X8R8G8B8, R8G8B8, A8B8G8R8, X8B8G8R8, R5G6B5, X1R5G5B5, A1R5G5B5,
// A4R4G4B4, L8, A8, A8L8 and DXT1..DXT5.
bool texel_format_supported(Format format);

// Tight rows of the format (blocks of 4 x 4 texels for DXT) into texels;
// false for a format it cannot read.
bool decode_texels(Format format, const uint8_t* data, uint32_t width, uint32_t height, TexelImage& out);
// The texels in the format as tight rows; DXT1, DXT3 and DXT5 (and the
// premultiplied DXT2 and DXT4) are encoded through libsquish's range fit.
bool encode_texels(const TexelImage& image, Format format, std::vector<uint8_t>& out);

// Every texel equal to the key (ARGB) becomes transparent black.
void apply_color_key(TexelImage& image, uint32_t argb);

// The image at another size. kImageFilterNone crops or pads with transparent
// black; point takes the nearest texel; linear and triangle sample
// bilinearly at texel centres; box averages the area each texel covers.
TexelImage resize_texels(const TexelImage& image, uint32_t width, uint32_t height, uint32_t filter);

// The format among `candidates` nearest to `wanted` (channels kept before
// depth); kFormatUnknown when there is none. With wanted itself among them,
// wanted.
Format nearest_format(Format wanted, const std::vector<Format>& candidates);

}  // namespace platform
