/*
 * Turns the raw bytes of a DDS file into a DdsLayout that points at its surfaces without copying
 * them. read_dds checks signature, length, header and shape in turn, lets pixel_format choose the
 * format, then fills the layout. The layout's methods derive each level's size and place from
 * those fields, and read_dds sums the same sizes to check the data's length. The caller's bytes
 * must outlive the layout.
 */
#include "platform/gfx/dds_file.h"

#include <algorithm>

#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/image_codec.h"

namespace platform {

namespace {

// Field offsets from the start of the file.
constexpr size_t kHeaderSizeAt = 4;
constexpr size_t kFlagsAt = 8;
constexpr size_t kHeightAt = 12;
constexpr size_t kWidthAt = 16;
constexpr size_t kMipCountAt = 28;
constexpr size_t kPixelFormatAt = 76;
constexpr size_t kCaps2At = 112;

Format pixel_format(const uint8_t* pf, std::string& error) {
    uint32_t flags = read_u32(pf + 4);
    uint32_t four_cc = read_u32(pf + 8);
    uint32_t bits = read_u32(pf + 12);
    uint32_t r = read_u32(pf + 16);
    uint32_t g = read_u32(pf + 20);
    uint32_t b = read_u32(pf + 24);
    uint32_t a = read_u32(pf + 28);
    // A flagged four-character code settles the format alone; the bit count and masks are then
    // ignored.
    if (flags & kDdpfFourCc) {
        for (Format format : {kFormatDXT1, kFormatDXT2, kFormatDXT3, kFormatDXT4, kFormatDXT5}) {
            if (four_cc == static_cast<uint32_t>(format)) return format;
        }
        error = "unsupported compressed format";
        return kFormatUnknown;
    }
    bool colour_masks = r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
    if ((flags & kDdpfRgb) && bits == 32 && colour_masks) {
        // Without the alpha flag, or with an alpha mask other than the top byte, the image is read
        // as having no alpha.
        return (flags & kDdpfAlphaPixels) && a == 0xFF000000 ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    }
    if ((flags & kDdpfRgb) && bits == 24 && colour_masks) return kFormatR8G8B8;
    if ((flags & kDdpfLuminance) && bits == 8 && r == 0xFF) return kFormatL8;
    if ((flags & kDdpfAlpha) && bits == 8 && a == 0xFF) return kFormatA8;
    error = "unsupported pixel format";
    return kFormatUnknown;
}

}  // namespace

uint32_t DdsLayout::level_width(uint32_t level) const {
    return std::max(1u, width >> level);
}

uint32_t DdsLayout::level_height(uint32_t level) const {
    return std::max(1u, height >> level);
}

uint64_t DdsLayout::level_size(uint32_t level) const {
    return surface_size(format, level_width(level), level_height(level));
}

// Each face holds its whole level chain before the next face begins. With 4x4 L8 levels of 16, 4
// and 1 bytes the chain is 21, so face 2, level 1 starts at 42 + 16 = 58. Neither index is
// range-checked.
const uint8_t* DdsLayout::surface(uint32_t face, uint32_t level) const {
    uint64_t chain = 0;
    for (uint32_t i = 0; i < levels; ++i) chain += level_size(i);
    uint64_t offset = chain * face;
    for (uint32_t i = 0; i < level; ++i) offset += level_size(i);
    return data + offset;
}

bool is_dds(const uint8_t* bytes, uint64_t size) {
    return bytes && size >= 4 && read_u32(bytes) == kDdsMagic;
}

bool read_dds(const uint8_t* bytes, uint64_t size, DdsLayout& layout, std::string& error) {
    if (!is_dds(bytes, size)) return error = "not a DDS file", false;
    // Every header field read below ends before byte 128, so this one check covers them all.
    if (size < kDdsDataOffset) return error = "DDS header is cut short", false;
    if (read_u32(bytes + kHeaderSizeAt) != kDdsHeaderSize ||
        read_u32(bytes + kPixelFormatAt) != kDdsPixelFormatSize)
        return error = "DDS header has the wrong size", false;
    uint32_t flags = read_u32(bytes + kFlagsAt);
    uint32_t height = read_u32(bytes + kHeightAt);
    uint32_t width = read_u32(bytes + kWidthAt);
    uint32_t caps2 = read_u32(bytes + kCaps2At);
    if (width == 0 || height == 0) return error = "DDS image has no texels", false;
    if (!decodable_size(width, height)) return error = too_large_text("DDS READER", width, height), false;
    if (caps2 & kDdsCaps2Volume) return error = "volume textures are not supported", false;
    uint32_t faces = 1;
    if (caps2 & kDdsCaps2CubeMap) {
        if ((caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces) return error = "cube map lacks faces", false;
        if (width != height) return error = "cube map faces are not square", false;
        faces = 6;
    }
    uint32_t levels = 1;
    uint32_t claimed = read_u32(bytes + kMipCountAt);
    if ((flags & kDdsdMipMapCount) && claimed > 0) levels = claimed;
    // The count comes from the file; bounding it also bounds the level shifts and the summing
    // loops.
    if (levels > full_chain(width, height)) return error = "more mip levels than the size has", false;
    Format format = pixel_format(bytes + kPixelFormatAt, error);
    if (format == kFormatUnknown) return false;

    layout.width = width;
    layout.height = height;
    layout.levels = levels;
    layout.faces = faces;
    layout.format = format;
    layout.data = bytes + kDdsDataOffset;
    uint64_t needed = 0;
    // level_size reads the layout, so its fields must be set first; a failure below therefore
    // leaves it filled, and only a true result makes it usable.
    for (uint32_t level = 0; level < levels; ++level) needed += layout.level_size(level);
    needed *= faces;
    // The size is at least kDdsDataOffset here, so the subtraction cannot wrap. Extra bytes after
    // the surfaces are accepted.
    if (needed > size - kDdsDataOffset) return error = "DDS data is shorter than its surfaces", false;
    return true;
}

}  // namespace platform
