/*
 * Converts pictures between stored texel formats and one working layout, a TexelImage holding four
 * bytes a texel in the order blue, green, red, alpha with no padding between rows. decode_texels
 * fills such an image, apply_color_key and resize_texels work on it, and encode_texels packs it
 * again, so none of these steps needs to know the others' formats. Block-compressed formats go
 * through squish, which works in red, green, blue, alpha order, so both directions swap red and
 * blue. Separately, nearest_format picks a substitute format by comparing channel widths alone and
 * touches no texels. Nothing is kept between calls.
 */
#include "platform/gfx/texel_image.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/texture_files.h"

namespace platform {

namespace {

// Bits of each channel; luminance formats give r, g and b the same count.
struct Channels {
    // Zero for the X formats: their spare bits hold no alpha, so choosing one for a picture with
    // alpha counts as losing it.
    int a;
    int r;
    int g;
    int b;
    bool luminance;
    // For compressed formats the colour counts are those of the 5:6:5 block endpoints, not of the
    // bits spent on each texel.
    bool compressed;
};

// Leaves c unwritten when it returns false, so callers must test the result before reading it. The
// table covers more formats than texel_format_supported accepts, such as kFormatL16, so a format
// known here cannot always be decoded or encoded.
bool channels_of(Format format, Channels& c) {
    switch (format) {
        case kFormatA8R8G8B8:
        case kFormatA8B8G8R8:
            c = {8, 8, 8, 8, false, false};
            return true;
        case kFormatX8R8G8B8:
        case kFormatR8G8B8:
        case kFormatX8B8G8R8:
            c = {0, 8, 8, 8, false, false};
            return true;
        case kFormatR5G6B5:
            c = {0, 5, 6, 5, false, false};
            return true;
        case kFormatX1R5G5B5:
            c = {0, 5, 5, 5, false, false};
            return true;
        case kFormatA1R5G5B5:
            c = {1, 5, 5, 5, false, false};
            return true;
        case kFormatA4R4G4B4:
            c = {4, 4, 4, 4, false, false};
            return true;
        case kFormatX4R4G4B4:
            c = {0, 4, 4, 4, false, false};
            return true;
        case kFormatR3G3B2:
            c = {0, 3, 3, 2, false, false};
            return true;
        case kFormatA8R3G3B2:
            c = {8, 3, 3, 2, false, false};
            return true;
        case kFormatA2R10G10B10:
        case kFormatA2B10G10R10:
            c = {2, 10, 10, 10, false, false};
            return true;
        case kFormatA16B16G16R16:
            c = {16, 16, 16, 16, false, false};
            return true;
        case kFormatA8:
            c = {8, 0, 0, 0, false, false};
            return true;
        case kFormatL8:
            c = {0, 8, 8, 8, true, false};
            return true;
        case kFormatA8L8:
            c = {8, 8, 8, 8, true, false};
            return true;
        case kFormatA4L4:
            c = {4, 4, 4, 4, true, false};
            return true;
        case kFormatL16:
            c = {0, 16, 16, 16, true, false};
            return true;
        case kFormatDXT1:
            c = {1, 5, 6, 5, false, true};
            return true;
        case kFormatDXT2:
        case kFormatDXT3:
            c = {4, 5, 6, 5, false, true};
            return true;
        case kFormatDXT4:
        case kFormatDXT5:
            c = {8, 5, 6, 5, false, true};
            return true;
        default:
            return false;
    }
}

// How much is lost (heavily) or wasted (lightly) by storing `wanted` as `candidate`.
int format_distance(const Channels& wanted, const Channels& candidate) {
    int distance = 0;
    auto channel = [&distance](int want, int have) {
        // A missing bit costs four and a spare bit one. Wanting A8R8G8B8, the candidate X8R8G8B8
        // scores 8 * 4 = 32 for its alpha, while A4R4G4B4 loses four bits in four channels and
        // scores 64.
        distance += have < want ? (want - have) * 4 : have - want;
    };
    channel(wanted.a, candidate.a);
    channel(wanted.r, candidate.r);
    channel(wanted.g, candidate.g);
    channel(wanted.b, candidate.b);
    // The flat penalties separate formats whose bit counts are alike. For a wanted L8, R8G8B8
    // scores only these 2, and so beats A8L8, which scores 8 for its spare alpha bits.
    if (wanted.luminance != candidate.luminance) distance += 2;
    if (candidate.compressed && !wanted.compressed) distance += 8;
    if (!candidate.compressed && wanted.compressed) distance += 1;
    return distance;
}

// The default also takes uncompressed formats, so call it only after format_is_compressed has said
// yes. DXT2 and DXT4 share the block layouts of DXT3 and DXT5; their premultiplied colour is dealt
// with in encode_texels.
int squish_flags(Format format) {
    switch (format) {
        case kFormatDXT1:
            return squish::kDxt1;
        case kFormatDXT2:
        case kFormatDXT3:
            return squish::kDxt3;
        default:
            return squish::kDxt5;
    }
}

// Block by block on the calling thread: the library's whole-image calls hand
// even a 4 x 4 picture to a thread pool, which costs far more than the work.
void compress_blocks(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, int flags) {
    // Tests the single bit because flags may carry a fit option besides the format. The blocks
    // buffer must hold this many bytes for each 4 x 4 block begun, including partial ones at the
    // right and bottom edges.
    size_t block_bytes = (flags & squish::kDxt1) ? 8 : 16;
    uint8_t texels[64];
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            // Bit y * 4 + x marks a texel that lies inside the picture, and squish fits the
            // block's colours to marked texels only. In a picture 5 wide and 4 high, the second
            // block has just its first column, giving the mask 0x1111.
            int mask = 0;
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    uint32_t sx = bx + x;
                    uint32_t sy = by + y;
                    if (sx < width && sy < height) {
                        std::memcpy(texels + (y * 4 + x) * 4,
                                    rgba + (static_cast<size_t>(sy) * width + sx) * 4, 4);
                        mask |= 1 << (y * 4 + x);
                    } else {
                        // Clears what the previous block left in the shared buffer; the mask keeps
                        // these zeros from influencing the fit.
                        std::memset(texels + (y * 4 + x) * 4, 0, 4);
                    }
                }
            }
            squish::CompressMasked(texels, mask, blocks, flags);
            blocks += block_bytes;
        }
    }
}

void decompress_blocks(const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* rgba, int flags) {
    size_t block_bytes = (flags & squish::kDxt1) ? 8 : 16;
    uint8_t texels[64];
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            // Decompress always writes 16 texels, so it goes to a local buffer and the loops below
            // copy only those inside the picture. Writing straight to rgba would overrun it when a
            // side is not a multiple of four.
            squish::Decompress(texels, blocks, flags);
            blocks += block_bytes;
            for (uint32_t y = 0; y < 4 && by + y < height; ++y) {
                for (uint32_t x = 0; x < 4 && bx + x < width; ++x) {
                    std::memcpy(rgba + (static_cast<size_t>(by + y) * width + bx + x) * 4,
                                texels + (y * 4 + x) * 4, 4);
                }
            }
        }
    }
}

uint8_t luminance(const uint8_t* bgra) {
    // The weights add up to 256, so the shift by 8 divides by their sum and white stays 255;
    // adding 128 rounds to nearest. Index 2 is red, 0 is blue.
    return static_cast<uint8_t>((bgra[2] * 77 + bgra[1] * 150 + bgra[0] * 29 + 128) >> 8);
}

// Scales 0..2^bits - 1 onto the full 0..255 with rounding, so the largest value becomes exactly
// 255. For 5 bits, 16 gives (4080 + 15) / 31 = 132. The value must already be masked to its bits.
uint8_t expand_bits(uint32_t value, int bits) {
    return static_cast<uint8_t>((value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

// The inverse of expand_bits, rounding to the nearest level: 132 in 5 bits gives (4092 + 127) /
// 255 = 16 again.
uint32_t reduce_bits(uint8_t value, int bits) {
    return (static_cast<uint32_t>(value) * ((1u << bits) - 1) + 127) / 255;
}

// One source texel's share in a target texel; the weights in a target's list add up to 1, apart
// from float rounding.
struct Tap {
    uint32_t index;
    float weight;
};

// For each target texel along one axis, the source texels it reads.
std::vector<std::vector<Tap>> axis_taps(uint32_t source, uint32_t target, uint32_t filter) {
    // Both sizes must be at least 1: target is a divisor, and source - 1 would wrap at zero.
    // resize_texels returns early for empty sizes.
    std::vector<std::vector<Tap>> taps(target);
    double scale = static_cast<double>(source) / target;
    for (uint32_t x = 0; x < target; ++x) {
        std::vector<Tap>& list = taps[x];
        // Box averages the source span each target texel covers, weighted by overlap. From 5 to 2
        // texels the scale is 2.5, so target 0 reads texels 0, 1 and 2 with weights 0.4, 0.4 and
        // 0.2. When not shrinking, box falls through to the nearest-texel branch.
        if (filter == kImageFilterBox && scale > 1.0) {
            double start = x * scale;
            double end = start + scale;
            for (uint32_t i = static_cast<uint32_t>(start); i < source && i < end; ++i) {
                double overlap = std::min<double>(end, i + 1.0) - std::max<double>(start, i);
                if (overlap > 0) list.push_back({i, static_cast<float>(overlap / scale)});
            }
        } else if (filter == kImageFilterLinear || filter == kImageFilterTriangle) {
            // Texel centres sit at half positions, hence the two shifts by 0.5. From 2 to 4
            // texels, target 1 has its centre at 0.25 and blends texels 0 and 1 by 0.75 and 0.25.
            double centre = (x + 0.5) * scale - 0.5;
            double floor_centre = std::floor(centre);
            float fraction = static_cast<float>(centre - floor_centre);
            int64_t i0 = static_cast<int64_t>(floor_centre);
            // Target 0 of the same enlargement has its centre at -0.25, so its first tap would be
            // texel -1. Clamping repeats the edge texel, and the signed type keeps -1 from
            // wrapping to a huge index.
            auto clamp_index = [source](int64_t i) {
                return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(i, 0), source - 1));
            };
            list.push_back({clamp_index(i0), 1.0f - fraction});
            if (fraction > 0) list.push_back({clamp_index(i0 + 1), fraction});
        } else {
            uint32_t i = static_cast<uint32_t>((x + 0.5) * scale);
            // The min guards against rounding in the scale pushing the last index to source.
            list.push_back({std::min(i, source - 1), 1.0f});
        }
    }
    return taps;
}

}  // namespace

bool texel_format_supported(Format format) {
    switch (format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatR8G8B8:
        case kFormatA8B8G8R8:
        case kFormatX8B8G8R8:
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
        case kFormatA4R4G4B4:
        case kFormatL8:
        case kFormatA8:
        case kFormatA8L8:
            return true;
        default:
            return format_is_compressed(format);
    }
}

// The data must be tightly packed, width * height texels or whole 4 x 4 blocks, since no row pitch
// or buffer size is passed in. An unsupported format returns false with out untouched.
bool decode_texels(Format format, const uint8_t* data, uint32_t width, uint32_t height, TexelImage& out) {
    if (!texel_format_supported(format)) return false;
    out.width = width;
    out.height = height;
    size_t count = static_cast<size_t>(width) * height;
    out.bgra.resize(count * 4);
    uint8_t* to = out.bgra.data();
    if (format_is_compressed(format)) {
        decompress_blocks(data, width, height, to, squish_flags(format));
        // squish delivers red first; the working layout wants blue first.
        for (size_t i = 0; i < count; ++i) std::swap(to[i * 4], to[i * 4 + 2]);
        return true;
    }
    uint32_t bytes = format_bits_per_pixel(format) / 8;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* from = data + i * bytes;
        uint8_t* texel = to + i * 4;
        // Two-byte texels are stored low byte first; assembling the word from bytes makes this
        // independent of the host's byte order.
        uint32_t word = bytes == 2 ? static_cast<uint32_t>(from[0] | (from[1] << 8)) : 0;
        switch (format) {
            case kFormatA8R8G8B8:
                std::memcpy(texel, from, 4);
                break;
            case kFormatX8R8G8B8:
            case kFormatR8G8B8:
                texel[0] = from[0];
                texel[1] = from[1];
                texel[2] = from[2];
                texel[3] = 255;
                break;
            case kFormatA8B8G8R8:
            case kFormatX8B8G8R8:
                texel[0] = from[2];
                texel[1] = from[1];
                texel[2] = from[0];
                texel[3] = format == kFormatA8B8G8R8 ? from[3] : 255;
                break;
            case kFormatR5G6B5:
                texel[0] = expand_bits(word & 0x1F, 5);
                texel[1] = expand_bits((word >> 5) & 0x3F, 6);
                texel[2] = expand_bits(word >> 11, 5);
                texel[3] = 255;
                break;
            case kFormatX1R5G5B5:
            case kFormatA1R5G5B5:
                texel[0] = expand_bits(word & 0x1F, 5);
                texel[1] = expand_bits((word >> 5) & 0x1F, 5);
                texel[2] = expand_bits((word >> 10) & 0x1F, 5);
                // The top bit is alpha only in A1R5G5B5; in X1R5G5B5 it is ignored and the texel
                // is opaque.
                texel[3] = format == kFormatX1R5G5B5 || (word & 0x8000) ? 255 : 0;
                break;
            case kFormatA4R4G4B4:
                texel[0] = expand_bits(word & 0xF, 4);
                texel[1] = expand_bits((word >> 4) & 0xF, 4);
                texel[2] = expand_bits((word >> 8) & 0xF, 4);
                texel[3] = expand_bits(word >> 12, 4);
                break;
            case kFormatL8:
                texel[0] = texel[1] = texel[2] = from[0];
                texel[3] = 255;
                break;
            case kFormatA8L8:
                texel[0] = texel[1] = texel[2] = from[0];
                texel[3] = from[1];
                break;
            default:  // A8
                // An alpha-only texel has no colour to give, so it decodes as black with the
                // stored alpha.
                texel[0] = texel[1] = texel[2] = 0;
                texel[3] = from[0];
                break;
        }
    }
    return true;
}

bool encode_texels(const TexelImage& image, Format format, std::vector<uint8_t>& out) {
    if (!texel_format_supported(format)) return false;
    size_t count = static_cast<size_t>(image.width) * image.height;
    const uint8_t* from = image.bgra.data();
    if (format_is_compressed(format)) {
        std::vector<uint8_t> rgba(count * 4);
        // DXT2 and DXT4 hold colour already multiplied by alpha. A channel of 200 with alpha 128
        // becomes (25600 + 127) / 255 = 100. For the other formats the factor is 255, which leaves
        // the channel unchanged, so one loop serves both and also swaps red and blue.
        bool premultiply = format == kFormatDXT2 || format == kFormatDXT4;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* texel = from + i * 4;
            uint32_t alpha = premultiply ? texel[3] : 255;
            rgba[i * 4 + 0] = static_cast<uint8_t>((texel[2] * alpha + 127) / 255);
            rgba[i * 4 + 1] = static_cast<uint8_t>((texel[1] * alpha + 127) / 255);
            rgba[i * 4 + 2] = static_cast<uint8_t>((texel[0] * alpha + 127) / 255);
            rgba[i * 4 + 3] = texel[3];
        }
        // Range fit is squish's quick fit, trading some quality for speed.
        int flags = squish_flags(format) | squish::kColourRangeFit;
        out.resize(surface_size(format, image.width, image.height));
        compress_blocks(rgba.data(), image.width, image.height, out.data(), flags);
        return true;
    }
    if (format == kFormatA8R8G8B8) {
        // Same byte layout as the working image, so the bytes are copied whole; the output length
        // is that of bgra, not one computed from width and height.
        out.assign(image.bgra.begin(), image.bgra.end());
        return true;
    }
    uint32_t bytes = format_bits_per_pixel(format) / 8;
    out.resize(count * bytes);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* texel = from + i * 4;
        uint8_t* to = out.data() + i * bytes;
        uint32_t word = 0;
        switch (format) {
            case kFormatX8R8G8B8:
                to[0] = texel[0];
                to[1] = texel[1];
                to[2] = texel[2];
                to[3] = 255;
                break;
            case kFormatR8G8B8:
                std::memcpy(to, texel, 3);
                break;
            case kFormatA8B8G8R8:
            case kFormatX8B8G8R8:
                to[0] = texel[2];
                to[1] = texel[1];
                to[2] = texel[0];
                to[3] = format == kFormatA8B8G8R8 ? texel[3] : 255;
                break;
            case kFormatR5G6B5:
                word = (reduce_bits(texel[2], 5) << 11) | (reduce_bits(texel[1], 6) << 5) |
                       reduce_bits(texel[0], 5);
                break;
            case kFormatX1R5G5B5:
            case kFormatA1R5G5B5:
                word = (reduce_bits(texel[2], 5) << 10) | (reduce_bits(texel[1], 5) << 5) |
                       reduce_bits(texel[0], 5);
                // X1R5G5B5 gets its unused bit set, while A1R5G5B5 cuts alpha at half: 127 becomes
                // transparent, 128 opaque.
                if (format == kFormatX1R5G5B5 || texel[3] >= 128) word |= 0x8000;
                break;
            case kFormatA4R4G4B4:
                word = (reduce_bits(texel[3], 4) << 12) | (reduce_bits(texel[2], 4) << 8) |
                       (reduce_bits(texel[1], 4) << 4) | reduce_bits(texel[0], 4);
                break;
            case kFormatL8:
                to[0] = luminance(texel);
                break;
            case kFormatA8L8:
                to[0] = luminance(texel);
                to[1] = texel[3];
                break;
            default:  // A8
                to[0] = texel[3];
                break;
        }
        if (bytes == 2) {
            to[0] = static_cast<uint8_t>(word);
            to[1] = static_cast<uint8_t>(word >> 8);
        }
    }
    return true;
}

// Compares all four channels, alpha included, so the key 0xFF000000 matches opaque black but not
// black with any other alpha. A match becomes transparent black. Run it before resize_texels if
// the key must match exact source colours, because filtering blends them.
void apply_color_key(TexelImage& image, uint32_t argb) {
    size_t count = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* texel = image.bgra.data() + i * 4;
        uint32_t value = static_cast<uint32_t>(texel[0]) | (static_cast<uint32_t>(texel[1]) << 8) |
                         (static_cast<uint32_t>(texel[2]) << 16) | (static_cast<uint32_t>(texel[3]) << 24);
        if (value == argb) std::memset(texel, 0, 4);
    }
}

TexelImage resize_texels(const TexelImage& image, uint32_t width, uint32_t height, uint32_t filter) {
    TexelImage out;
    out.width = width;
    out.height = height;
    out.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
    // An empty source gives an image of the requested size filled with zeros. This return also
    // keeps zero sizes away from axis_taps.
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
    if (width == image.width && height == image.height) {
        out.bgra = image.bgra;
        return out;
    }
    // No scaling: the shared top left part is copied, a larger target keeps zeros to the right and
    // below, and a smaller one crops.
    if (filter == kImageFilterNone) {
        uint32_t rows = std::min(height, image.height);
        size_t row_bytes = static_cast<size_t>(std::min(width, image.width)) * 4;
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(out.bgra.data() + static_cast<size_t>(y) * width * 4,
                        image.bgra.data() + static_cast<size_t>(y) * image.width * 4, row_bytes);
        }
        return out;
    }
    // Taps depend on one axis only, so they are worked out once for each column and row and reused
    // across the picture.
    std::vector<std::vector<Tap>> across = axis_taps(image.width, width, filter);
    std::vector<std::vector<Tap>> down = axis_taps(image.height, height, filter);
    // Rows first, into floats, then columns.
    std::vector<float> rows(static_cast<size_t>(width) * image.height * 4);
    // This pass narrows or widens each row but keeps all the source rows, because the taps in down
    // index source rows.
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = image.bgra.data() + static_cast<size_t>(y) * image.width * 4;
        float* target = rows.data() + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& tap : across[x]) {
                for (int c = 0; c < 4; ++c) sum[c] += source[tap.index * 4 + c] * tap.weight;
            }
            std::memcpy(target + x * 4, sum, sizeof(sum));
        }
    }
    // Blends the finished rows vertically. The first pass kept floats, so rounding to bytes
    // happens only once, here.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* target = out.bgra.data() + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& tap : down[y]) {
                const float* source = rows.data() + (static_cast<size_t>(tap.index) * width + x) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += source[c] * tap.weight;
            }
            for (int c = 0; c < 4; ++c) {
                // Adding 0.5 makes the truncating cast round to nearest, and the clamp catches
                // weights that add up to slightly more than 1, which could otherwise take 255 out
                // of range for a byte.
                target[x * 4 + c] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, sum[c] + 0.5f)));
            }
        }
    }
    return out;
}

// An exact match wins at once, even for a format channels_of does not know. Returns kFormatUnknown
// when the list is empty or holds no format it can measure.
Format nearest_format(Format wanted, const std::vector<Format>& candidates) {
    if (std::find(candidates.begin(), candidates.end(), wanted) != candidates.end()) return wanted;
    Channels want;
    // A wanted format without a table entry is treated as 8 bits in each of four channels.
    if (!channels_of(wanted, want)) channels_of(kFormatA8R8G8B8, want);
    Format best = kFormatUnknown;
    int best_distance = 0;
    for (Format candidate : candidates) {
        Channels have;
        if (!channels_of(candidate, have)) continue;
        int distance = format_distance(want, have);
        // While best is kFormatUnknown, best_distance means nothing yet, so the first measurable
        // candidate is taken. The strict comparison then leaves ties to the earlier entry, which
        // makes the order of candidates a preference.
        if (best == kFormatUnknown || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace platform
