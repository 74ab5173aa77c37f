#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx_constants.h"

// Small conversions the graphics layer's own sources share; nothing else
// includes this header.
namespace platform {

// A render state or sampler value that holds a float keeps its bits.
inline float from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A little-endian 32-bit word of a file or bytecode.
inline uint32_t read_u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The mip levels of a full chain down to 1 x 1.
inline uint32_t full_chain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t extent = std::max(width, height); extent > 1; extent >>= 1) ++levels;
    return levels;
}

inline bool contains(const std::vector<Format>& formats, Format format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

}  // namespace platform
