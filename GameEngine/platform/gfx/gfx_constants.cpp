/*
 * Classifies pixel formats and works out how many bytes their surfaces take. The bit count per
 * format is the base: the row size is derived from it, and the surface size from the row size and
 * the number of rows. A format missing from the bit table therefore yields 0 through the whole
 * chain instead of an error.
 */
#include "platform/gfx/gfx_constants.h"

namespace platform {

uint32_t format_bits_per_pixel(Format format) {
    switch (format) {
        case kFormatDXT1:
            // Averages for the block formats: a DXT1 block packs 16 texels into 8 bytes, the
            // others into 16 bytes.
            return 4;
        case kFormatDXT2:
        case kFormatDXT3:
        case kFormatDXT4:
        case kFormatDXT5:
        case kFormatR3G3B2:
        case kFormatA8:
        case kFormatP8:
        case kFormatL8:
        case kFormatA4L4:
            return 8;
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
        case kFormatA4R4G4B4:
        case kFormatA8R3G3B2:
        case kFormatX4R4G4B4:
        case kFormatA8P8:
        case kFormatA8L8:
        case kFormatV8U8:
        case kFormatL6V5U5:
        case kFormatD16Lockable:
        case kFormatD15S1:
        case kFormatD16:
        case kFormatL16:
        case kFormatR16F:
        case kFormatIndex16:
        // These packed formats store two pixels in 4 bytes, hence 16 bits each.
        case kFormatUYVY:
        case kFormatYUY2:
        case kFormatR8G8B8G8:
        case kFormatG8R8G8B8:
            return 16;
        case kFormatR8G8B8:
            return 24;
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatA2B10G10R10:
        case kFormatA8B8G8R8:
        case kFormatX8B8G8R8:
        case kFormatG16R16:
        case kFormatA2R10G10B10:
        case kFormatX8L8V8U8:
        case kFormatQ8W8V8U8:
        case kFormatV16U16:
        case kFormatA2W10V10U10:
        case kFormatD32:
        case kFormatD24S8:
        case kFormatD24X8:
        case kFormatD24X4S4:
        case kFormatD32FLockable:
        case kFormatD24FS8:
        case kFormatIndex32:
        case kFormatG16R16F:
        case kFormatR32F:
        case kFormatMulti2ARGB8:
        case kFormatCxV8U8:
            return 32;
        case kFormatA16B16G16R16:
        case kFormatQ16W16V16U16:
        case kFormatA16B16G16R16F:
        case kFormatG32R32F:
            return 64;
        case kFormatA32B32G32R32F:
            return 128;
        // Covers kFormatUnknown, kFormatVertexData and any number read from data that is not
        // listed above; callers must expect 0 before dividing by the result.
        default:
            return 0;
    }
}

bool format_is_compressed(Format format) {
    return format == kFormatDXT1 || format == kFormatDXT2 || format == kFormatDXT3 || format == kFormatDXT4 ||
           format == kFormatDXT5;
}

bool format_is_depth_stencil(Format format) {
    switch (format) {
        case kFormatD16Lockable:
        case kFormatD32:
        case kFormatD15S1:
        case kFormatD24S8:
        case kFormatD24X8:
        case kFormatD24X4S4:
        case kFormatD16:
        case kFormatD32FLockable:
        case kFormatD24FS8:
            return true;
        default:
            return false;
    }
}

bool format_has_stencil(Format format) {
    return format == kFormatD24S8 || format == kFormatD15S1 || format == kFormatD24X4S4 ||
           format == kFormatD24FS8;
}

uint32_t surface_pitch(Format format, uint32_t width) {
    uint32_t bits = format_bits_per_pixel(format);
    if (format_is_compressed(format)) {
        // One row of 4 x 4 blocks.
        uint32_t blocks = (width + 3) / 4;
        // A block has 16 texels, so bits * 16 / 8 is bits * 2 bytes. DXT1 at width 10 needs 3
        // blocks of 8 bytes, 24 in all.
        return blocks * bits * 2;
    }
    // Rows are tightly packed with no 4-byte alignment: 3 pixels of R8G8B8 take 9 bytes, not 12.
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 7) / 8);
}

uint64_t surface_size(Format format, uint32_t width, uint32_t height) {
    // Block formats count rows of blocks, rounded up: a DXT1 surface of 8 x 2 still stores one
    // full row, 16 bytes.
    uint64_t rows = format_is_compressed(format) ? (height + 3) / 4 : height;
    return static_cast<uint64_t>(surface_pitch(format, width)) * rows;
}

}  // namespace platform
