#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx_constants.h"

// The DDS file: "DDS " and a 124-byte header, then every level of every face
// (faces in the order +X, -X, +Y, -Y, +Z, -Z), each level's tight rows (or
// rows of 4 x 4 blocks) after the one above.
namespace platform {

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsPixelFormatSize = 32;
constexpr uint32_t kDdsDataOffset = 4 + kDdsHeaderSize;

// Header flags.
constexpr uint32_t kDdsdCaps = 0x1;
constexpr uint32_t kDdsdHeight = 0x2;
constexpr uint32_t kDdsdWidth = 0x4;
constexpr uint32_t kDdsdPitch = 0x8;
constexpr uint32_t kDdsdPixelFormat = 0x1000;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsdLinearSize = 0x80000;
// Pixel-format flags.
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCc = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
// Caps.
constexpr uint32_t kDdsFileCapsComplex = 0x8;
constexpr uint32_t kDdsFileCapsTexture = 0x1000;
constexpr uint32_t kDdsFileCapsMipMap = 0x400000;
constexpr uint32_t kDdsCaps2CubeMap = 0x200;
constexpr uint32_t kDdsCaps2AllFaces = 0xFC00;
constexpr uint32_t kDdsCaps2Volume = 0x200000;

// Where a DDS file's surfaces are, once every size, count and byte is known
// to be there.
struct DdsLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    uint32_t faces = 1;  // 6 for a cube map
    Format format = kFormatUnknown;
    const uint8_t* data = nullptr;  // the first surface

    uint32_t level_width(uint32_t level) const;
    uint32_t level_height(uint32_t level) const;
    uint64_t level_size(uint32_t level) const;
    // The bytes of one face's level.
    const uint8_t* surface(uint32_t face, uint32_t level) const;
};

bool is_dds(const uint8_t* bytes, uint64_t size);

// Reads the header: A8R8G8B8, X8R8G8B8, R8G8B8, L8 and A8 by their bit masks,
// DXT1..DXT5 by their codes, mip chains and complete cube maps; false with the
// reason for anything else, for sizes beyond the decoders' bound, and for data
// shorter than the surfaces it claims.
bool read_dds(const uint8_t* bytes, uint64_t size, DdsLayout& layout, std::string& error);

}  // namespace platform
