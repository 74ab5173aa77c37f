/*
 * Turns RGBA texels into complete DDS, TGA, PNG and JPEG files held in strings. A DDS file is made
 * in two halves that have to agree: dds_header_fields describes the storage, dds_header_bytes
 * serialises that description, and encode_dds_level appends the texels of one level after another,
 * with box_halve producing each smaller level. TGA is written byte by byte here, while PNG and
 * JPEG go through bgr_rows to the platform encoders. The functions share no mutable state, so they
 * can be called in any order.
 */
#include "texture_package/texture_package.h"

#include <squish.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/image_codec.h"

namespace {

// Bits of the DDS header, grouped by the field they go into: kDdsd in flags, kDdpf in
// format_flags, kCaps in caps and kCaps2 in caps2. Equal values in different groups are unrelated.
constexpr uint32_t kDdsdCaps = 0x1;
constexpr uint32_t kDdsdHeight = 0x2;
constexpr uint32_t kDdsdWidth = 0x4;
constexpr uint32_t kDdsdPitch = 0x8;
constexpr uint32_t kDdsdPixelFormat = 0x1000;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsdLinearSize = 0x80000;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCc = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
// 0x200 marks a cube map and 0xFC00 is six bits, one for each face, so a cube is declared with all
// its faces present.
constexpr uint32_t kCaps2CubeAllFaces = 0x200 | 0xFC00;

// The first character lands in the lowest byte, so put_u32 writes the code in reading order: 'D',
// 'X', 'T', '1' gives 0x31545844, stored as the bytes "DXT1". Casting through uint8_t first keeps
// a negative char from spreading its sign into the higher bytes.
constexpr uint32_t four_cc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Shifts out the lowest byte first, which gives the little-endian order of DDS whatever the byte
// order of the host.
void put_u32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool compressed(DdsStorage storage) {
    return storage == DdsStorage::kDxt1 || storage == DdsStorage::kDxt3 || storage == DdsStorage::kDxt5;
}

// The default serves kL8 and kA8. The DXT storages would land there too, so callers test
// compressed() first.
uint32_t bytes_per_texel(DdsStorage storage) {
    switch (storage) {
        case DdsStorage::kA8R8G8B8:
        case DdsStorage::kX8R8G8B8:
            return 4;
        case DdsStorage::kR8G8B8:
            return 3;
        default:
            return 1;
    }
}

// DXT stores whole 4 x 4 blocks, so each side is rounded up: 5 x 5 texels in DXT1 take 2 x 2
// blocks of 8 bytes, 32 in all, and a 1 x 1 level still takes a full block.
uint32_t level_bytes(DdsStorage storage, uint32_t width, uint32_t height) {
    if (compressed(storage)) {
        uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
        return blocks * (storage == DdsStorage::kDxt1 ? 8 : 16);
    }
    return width * height * bytes_per_texel(storage);
}

}  // namespace

// Reorders the packed colour into R, G, B, A bytes: 0x80FF0000 becomes FF 00 00 80. argb() packs a
// texel back the same way.
RgbaPixels RgbaPixels::solid(uint32_t width, uint32_t height, uint32_t argb) {
    RgbaPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.rgba.size(); i += 4) {
        pixels.rgba[i + 0] = static_cast<uint8_t>(argb >> 16);
        pixels.rgba[i + 1] = static_cast<uint8_t>(argb >> 8);
        pixels.rgba[i + 2] = static_cast<uint8_t>(argb);
        pixels.rgba[i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return pixels;
}

RgbaPixels RgbaPixels::pattern(uint32_t width, uint32_t height) {
    RgbaPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* texel = pixels.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Dividing by the size less one makes the ramp end at exactly 255 in the last column.
            // The max avoids a division by zero for a picture one texel wide; the green ramp does
            // the same for height.
            texel[0] = static_cast<uint8_t>(x * 255 / std::max(1u, width - 1));
            texel[1] = static_cast<uint8_t>(y * 255 / std::max(1u, height - 1));
            texel[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
            // The multiplication binds before the mask, so 0 to 127 is subtracted and alpha stays
            // within 128 to 255. For x + y = 50, 150 & 0x7F is 22 and alpha is 233.
            texel[3] = static_cast<uint8_t>(255 - ((x + y) * 3 & 0x7F));
        }
    }
    return pixels;
}

// No bounds check: x must be below width and y below height.
uint32_t RgbaPixels::argb(uint32_t x, uint32_t y) const {
    const uint8_t* texel = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return (static_cast<uint32_t>(texel[3]) << 24) | (static_cast<uint32_t>(texel[0]) << 16) |
           (static_cast<uint32_t>(texel[1]) << 8) | texel[2];
}

// The longer side decides, since box_halve holds the shorter one at 1 once it gets there. 256 x 64
// gives 9 levels; 5 x 5 gives 3, through 2 x 2 and 1 x 1, because halving rounds down in both
// functions.
uint32_t full_mip_chain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t extent = std::max(width, height); extent > 1; extent >>= 1) ++levels;
    return levels;
}

// Takes levels as given: 0 is not expanded to a full chain here, so write_dds and write_cube_dds
// resolve it before calling. With 0 or 1 the mip count stays 0 and no mip flag is set.
DdsHeaderFields dds_header_fields(DdsStorage storage, uint32_t width, uint32_t height, uint32_t levels,
                                  bool cube) {
    DdsHeaderFields fields;
    fields.width = width;
    fields.height = height;
    fields.flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat;
    fields.caps = kCapsTexture;
    // One field has two meanings, told apart by the flag: the byte size of the whole top level for
    // DXT, or the bytes of one row otherwise. A 64 x 64 texture gives 2048 for DXT1 and 256 for
    // kA8R8G8B8.
    if (compressed(storage)) {
        fields.flags |= kDdsdLinearSize;
        fields.pitch_or_linear_size = level_bytes(storage, width, height);
    } else {
        fields.flags |= kDdsdPitch;
        fields.pitch_or_linear_size = width * bytes_per_texel(storage);
    }
    if (levels > 1) {
        fields.flags |= kDdsdMipMapCount;
        fields.mip_map_count = levels;
        fields.caps |= kCapsComplex | kCapsMipMap;
    }
    if (cube) {
        fields.caps |= kCapsComplex;
        fields.caps2 = kCaps2CubeAllFaces;
    }
    switch (storage) {
        case DdsStorage::kA8R8G8B8:
            fields.format_flags = kDdpfRgb | kDdpfAlphaPixels;
            fields.rgb_bit_count = 32;
            fields.a_mask = 0xFF000000;
            break;
        // Differs from kA8R8G8B8 only in the missing alpha flag and the zero alpha mask, which
        // tell a reader to ignore the fourth byte.
        case DdsStorage::kX8R8G8B8:
            fields.format_flags = kDdpfRgb;
            fields.rgb_bit_count = 32;
            break;
        case DdsStorage::kR8G8B8:
            fields.format_flags = kDdpfRgb;
            fields.rgb_bit_count = 24;
            break;
        case DdsStorage::kL8:
            fields.format_flags = kDdpfLuminance;
            fields.rgb_bit_count = 8;
            fields.r_mask = 0xFF;
            break;
        case DdsStorage::kA8:
            fields.format_flags = kDdpfAlpha;
            fields.rgb_bit_count = 8;
            fields.a_mask = 0xFF;
            break;
        case DdsStorage::kDxt1:
            fields.format_flags = kDdpfFourCc;
            fields.four_cc = four_cc('D', 'X', 'T', '1');
            break;
        case DdsStorage::kDxt3:
            fields.format_flags = kDdpfFourCc;
            fields.four_cc = four_cc('D', 'X', 'T', '3');
            break;
        case DdsStorage::kDxt5:
            fields.format_flags = kDdpfFourCc;
            fields.four_cc = four_cc('D', 'X', 'T', '5');
            break;
    }
    // Masks apply to the texel read as a little-endian number, so red at 0xFF0000 is the third
    // byte. This has to match the B, G, R order that encode_dds_level writes.
    if (storage == DdsStorage::kA8R8G8B8 || storage == DdsStorage::kX8R8G8B8 ||
        storage == DdsStorage::kR8G8B8) {
        fields.r_mask = 0xFF0000;
        fields.g_mask = 0xFF00;
        fields.b_mask = 0xFF;
    }
    return fields;
}

// Writes 32 values of four bytes, 128 in all: the magic and the 124 bytes that the size field
// counts by default. The order of the calls is the file layout, and the loops fill reserved words.
// Fields are not checked against each other or against data_bytes.
std::string dds_header_bytes(const DdsHeaderFields& fields, size_t data_bytes) {
    std::string out;
    put_u32(out, four_cc('D', 'D', 'S', ' '));
    put_u32(out, fields.size);
    put_u32(out, fields.flags);
    put_u32(out, fields.height);
    put_u32(out, fields.width);
    put_u32(out, fields.pitch_or_linear_size);
    put_u32(out, fields.depth);
    put_u32(out, fields.mip_map_count);
    for (int i = 0; i < 11; ++i) put_u32(out, 0);
    put_u32(out, fields.format_size);
    put_u32(out, fields.format_flags);
    put_u32(out, fields.four_cc);
    put_u32(out, fields.rgb_bit_count);
    put_u32(out, fields.r_mask);
    put_u32(out, fields.g_mask);
    put_u32(out, fields.b_mask);
    put_u32(out, fields.a_mask);
    put_u32(out, fields.caps);
    put_u32(out, fields.caps2);
    for (int i = 0; i < 3; ++i) put_u32(out, 0);
    out.append(data_bytes, '\0');
    return out;
}

// Needs at least one texel, because the result is never smaller than 1 x 1 and reads from the
// source. With an odd side above 1 the last column or row is left out: a width of 5 gives 2,
// averaged from columns 0 to 3.
RgbaPixels box_halve(const RgbaPixels& level) {
    RgbaPixels next;
    next.width = std::max(1u, level.width / 2);
    next.height = std::max(1u, level.height / 2);
    next.rgba.resize(static_cast<size_t>(next.width) * next.height * 4);
    // A side already at 1 is not halved, so only one texel is read along it; a step of 2 would
    // read past the edge.
    uint32_t step_x = level.width > 1 ? 2 : 1;
    uint32_t step_y = level.height > 1 ? 2 : 1;
    for (uint32_t y = 0; y < next.height; ++y) {
        for (uint32_t x = 0; x < next.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < step_y; ++dy) {
                    for (uint32_t dx = 0; dx < step_x; ++dx) {
                        size_t at =
                            (static_cast<size_t>(y * step_y + dy) * level.width + x * step_x + dx) * 4;
                        sum += level.rgba[at + c];
                    }
                }
                // The divisor is 4, 2 or 1 depending on the steps. Adding half of it rounds to
                // nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) / 4 gives 2 where plain division would
                // give 1.
                uint32_t count = step_x * step_y;
                next.rgba[(static_cast<size_t>(y) * next.width + x) * 4 + c] =
                    static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return next;
}

std::string encode_dds_level(const RgbaPixels& level, DdsStorage storage) {
    std::string out;
    if (compressed(storage)) {
        int flags = storage == DdsStorage::kDxt1   ? squish::kDxt1
                    : storage == DdsStorage::kDxt3 ? squish::kDxt3
                                                   : squish::kDxt5;
        // Sized up front because the compressor writes through a pointer into the string. The
        // loops below visit exactly the blocks that level_bytes counted, so the last block ends at
        // the end of the string.
        out.resize(level_bytes(storage, level.width, level.height));
        // Block by block: the library's whole-image call starts a thread pool.
        size_t block_bytes = storage == DdsStorage::kDxt1 ? 8 : 16;
        size_t at = 0;
        uint8_t texels[64];
        for (uint32_t by = 0; by < level.height; by += 4) {
            for (uint32_t bx = 0; bx < level.width; bx += 4) {
                // One bit for each texel of the block, set where it lies inside the picture.
                // Blocks over the right or bottom edge are padded with zeros, and the mask keeps
                // that padding from influencing the colours chosen. A 2 x 2 level sets bits 0, 1,
                // 4 and 5, which is 0x33.
                int mask = 0;
                for (uint32_t y = 0; y < 4; ++y) {
                    for (uint32_t x = 0; x < 4; ++x) {
                        bool inside = bx + x < level.width && by + y < level.height;
                        for (int c = 0; c < 4; ++c) {
                            texels[(y * 4 + x) * 4 + c] =
                                inside
                                    ? level.rgba[((by + y) * static_cast<size_t>(level.width) + bx + x) * 4 +
                                                 c]
                                    : 0;
                        }
                        if (inside) mask |= 1 << (y * 4 + x);
                    }
                }
                squish::CompressMasked(texels, mask, &out[at], flags | squish::kColourRangeFit);
                at += block_bytes;
            }
        }
        return out;
    }
    size_t count = static_cast<size_t>(level.width) * level.height;
    out.reserve(count * bytes_per_texel(storage));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* texel = level.rgba.data() + i * 4;
        switch (storage) {
            case DdsStorage::kA8R8G8B8:
            case DdsStorage::kX8R8G8B8:
                out.push_back(static_cast<char>(texel[2]));
                out.push_back(static_cast<char>(texel[1]));
                out.push_back(static_cast<char>(texel[0]));
                // The unused byte is filled with 0xFF, so the picture's own alpha is not carried
                // into kX8R8G8B8.
                out.push_back(static_cast<char>(storage == DdsStorage::kA8R8G8B8 ? texel[3] : 0xFF));
                break;
            case DdsStorage::kR8G8B8:
                out.push_back(static_cast<char>(texel[2]));
                out.push_back(static_cast<char>(texel[1]));
                out.push_back(static_cast<char>(texel[0]));
                break;
            case DdsStorage::kL8:
                out.push_back(static_cast<char>(texel[0]));
                break;
            default:  // A8
                out.push_back(static_cast<char>(texel[3]));
                break;
        }
    }
    return out;
}

std::string write_dds(const RgbaPixels& top, DdsStorage storage, uint32_t levels) {
    // Resolved before the header is built, so the count declared and the number of levels written
    // below are the same.
    if (levels == 0) levels = full_mip_chain(top.width, top.height);
    std::string out = dds_header_bytes(dds_header_fields(storage, top.width, top.height, levels));
    RgbaPixels level = top;
    for (uint32_t i = 0; i < levels; ++i) {
        // Halves the uncompressed level, not the encoded one, so DXT losses do not build up down
        // the chain. Asking for more levels than the full chain repeats the 1 x 1 level.
        if (i > 0) level = box_halve(level);
        out += encode_dds_level(level, storage);
    }
    return out;
}

std::string write_cube_dds(const std::array<RgbaPixels, 6>& faces, DdsStorage storage, uint32_t levels) {
    // The first face sets the size in the header for all six, so every face must be a square of
    // this edge.
    uint32_t edge = faces[0].width;
    if (levels == 0) levels = full_mip_chain(edge, edge);
    std::string out = dds_header_bytes(dds_header_fields(storage, edge, edge, levels, true));
    // DDS keeps a face's whole mip chain together, so the loop over levels sits inside the loop
    // over faces.
    for (const RgbaPixels& face : faces) {
        RgbaPixels level = face;
        for (uint32_t i = 0; i < levels; ++i) {
            if (i > 0) level = box_halve(level);
            out += encode_dds_level(level, storage);
        }
    }
    return out;
}

// The header is 18 bytes, zero except where set. Type 2 is uncompressed true colour, and no
// identifier or palette follows, so pixels start right after it.
std::string write_tga(const RgbaPixels& picture, bool with_alpha, bool top_down, bool right_to_left) {
    std::string out(18, '\0');
    out[2] = 2;
    // Sizes are 16-bit, low byte first: 300 is stored as 2C 01. Neither side may exceed 65535.
    out[12] = static_cast<char>(picture.width & 0xFF);
    out[13] = static_cast<char>(picture.width >> 8);
    out[14] = static_cast<char>(picture.height & 0xFF);
    out[15] = static_cast<char>(picture.height >> 8);
    out[16] = static_cast<char>(with_alpha ? 32 : 24);
    // The low bits of the descriptor give the number of alpha bits; 0x20 and 0x10 state the row
    // and column direction. They must agree with the order used in the loops below, or the picture
    // shows flipped.
    out[17] = static_cast<char>((top_down ? 0x20 : 0) | (right_to_left ? 0x10 : 0) | (with_alpha ? 8 : 0));
    for (uint32_t row = 0; row < picture.height; ++row) {
        // The source has its top row first, so a bottom-up file walks it backwards: with a height
        // of 3, row 0 of the file is y = 2.
        uint32_t y = top_down ? row : picture.height - 1 - row;
        for (uint32_t column = 0; column < picture.width; ++column) {
            uint32_t x = right_to_left ? picture.width - 1 - column : column;
            const uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
            out.push_back(static_cast<char>(texel[2]));
            out.push_back(static_cast<char>(texel[1]));
            out.push_back(static_cast<char>(texel[0]));
            if (with_alpha) out.push_back(static_cast<char>(texel[3]));
        }
    }
    return out;
}

namespace {

// The picture as rows of B, G, R (and A) bytes, or the red channel alone.
std::vector<uint8_t> bgr_rows(const RgbaPixels& picture, int32_t bpp) {
    // bpp counts bytes, not bits, and is also the distance between pixels; rows are tight, without
    // padding. It must be 1, 3 or 4.
    size_t count = static_cast<size_t>(picture.width) * picture.height;
    std::vector<uint8_t> rows(count * bpp);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* texel = picture.rgba.data() + i * 4;
        uint8_t* pixel = rows.data() + i * bpp;
        if (bpp == 1) {
            pixel[0] = texel[0];
            continue;
        }
        pixel[0] = texel[2];
        pixel[1] = texel[1];
        pixel[2] = texel[0];
        if (bpp == 4) pixel[3] = texel[3];
    }
    return rows;
}

}  // namespace

std::string write_png(const RgbaPixels& picture, PngChannels channels) {
    int32_t bpp = channels == PngChannels::kRgba ? 4 : channels == PngChannels::kRgb ? 3 : 1;
    std::vector<uint8_t> rows = bgr_rows(picture, bpp);
    std::vector<uint8_t> file;
    if (!platform::encode_png(rows.data(), static_cast<int32_t>(picture.width),
                              static_cast<int32_t>(picture.height), bpp, file)) {
        return std::string();
    }
    return std::string(file.begin(), file.end());
}

// Alpha is dropped, since the rows are built with three bytes a pixel.
std::string write_jpeg(const RgbaPixels& picture, int quality) {
    std::vector<uint8_t> rows = bgr_rows(picture, 3);
    uint8_t* encoded = nullptr;
    int64_t written = 0;
    if (!platform::encode_jpeg(rows.data(), static_cast<int32_t>(picture.width),
                               static_cast<int32_t>(picture.height), 3, quality, &encoded, &written)) {
        return std::string();
    }
    // The encoder hands over a buffer that is released with std::free, so the bytes are copied
    // into the string before that.
    std::string file(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
    std::free(encoded);
    return file;
}
