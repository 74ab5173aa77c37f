/*
 * Computes RGBA pictures in memory, pixel by pixel, and writes the console font's two files to
 * disk. Several builders start from a solid colour and then shape only the alpha channel. The
 * tiling noise feeds both the clouds and the title's grain, while the lettering is blended over
 * the title's background once that is complete. Seeds are fixed and no state outlives a call.
 * Whatever needs DejaVu Sans can fail, and then returns false after a message on stderr.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_content/demo_content.h"
#include "font_package/font_package.h"
#include "font_package/truetype_font.h"
#include "texture_package/texture_package.h"

// The demo's pictures: the badge, the sky's noise and gradient, the title and
// splash pictures with their lettering, the ripple ring, and the console font.
namespace demo_content {

// Replaces the alpha of argb with 1 - r², where r is the distance from the middle in half sizes: a
// soft disc that reaches zero at the picture's edges.
RgbaPixels badge(uint32_t size, uint32_t argb) {
    RgbaPixels picture = RgbaPixels::solid(size, size, argb);
    const float centre = 0.5f * static_cast<float>(size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            // The half texel measures from texel centres, which keeps the disc symmetric. At size
            // 64, x = 32 gives 0.5 / 32, and x = 31 gives the same with a minus sign.
            const float dx = (static_cast<float>(x) + 0.5f - centre) / centre;
            const float dy = (static_cast<float>(y) + 0.5f - centre) / centre;
            float alpha = 1.0f - (dx * dx + dy * dy);
            // In the corners r² exceeds 1, and a negative float must not reach the cast to
            // uint8_t.
            alpha = alpha < 0.0f ? 0.0f : alpha;
            picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(alpha * 255.0f);
        }
    }
    return picture;
}

namespace {

// Smooth value noise that tiles every `period` units: random values on the
// whole points, blended with a smooth step between them.
float tiled_noise(float x, float y, int period, uint32_t seed) {
    // Hashes a whole point to a value from 0 to 1. The double modulo wraps negative indices too:
    // with period 4, -1 becomes 3 and 4 becomes 0, so opposite edges share their values.
    const auto lattice = [period, seed](int i, int j) {
        uint32_t h = static_cast<uint32_t>((i % period + period) % period) * 73856093u ^
                     static_cast<uint32_t>((j % period + period) % period) * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xFFFF) / 65535.0f;
    };
    // Floor, unlike a plain cast, rounds down for negative coordinates as well, so fx and fy stay
    // within 0 to 1.
    const int i = static_cast<int>(std::floor(x));
    const int j = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(i);
    const float fy = y - static_cast<float>(j);
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Callers apply this before scaling to a byte, since converting an out-of-range float to uint8_t
// is undefined.
float clamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

}  // namespace

// Sums five octaves of noise into a density, then derives a near-white colour and an alpha from
// it. The picture tiles, because each octave spans a whole number of its periods.
RgbaPixels cloud_texture(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0);
    constexpr int kBasePeriod = 4;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            float density = 0.0f;
            float weight = 0.5f;
            for (int octave = 0; octave < 5; ++octave) {
                // The periods run 4, 8, 16, 32, 64 while the weights halve from 0.5, so density
                // stays below 0.97. Scaling by period / size makes the picture's width exactly one
                // period; the wrap would show a seam otherwise.
                const int period = kBasePeriod << octave;
                const float scale = static_cast<float>(period) / static_cast<float>(size);
                density += weight * tiled_noise(static_cast<float>(x) * scale, static_cast<float>(y) * scale,
                                                period, 7u + static_cast<uint32_t>(octave));
                weight *= 0.5f;
            }
            // Density up to 0.36 is fully clear and from 0.66 fully opaque. A density of 0.51
            // gives a cover of about 0.5, which the smooth step below leaves near 0.5.
            const float cover = clamp01((density - 0.36f) / 0.3f);
            const float shade = 0.78f + 0.22f * clamp01((density - 0.4f) / 0.45f);
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * size + x) * 4;
            texel[0] = texel[1] = static_cast<uint8_t>(shade * 255.0f);
            // Blue is lifted slightly above red and green; the minimum stops a shade near 1 from
            // passing 255.
            texel[2] = static_cast<uint8_t>(std::min(1.0f, shade + 0.03f) * 255.0f);
            texel[3] = static_cast<uint8_t>(cover * cover * (3.0f - 2.0f * cover) * 255.0f);
        }
    }
    return picture;
}

// Keeps one colour throughout and marks the stars in alpha alone. The fixed starting state gives
// the same stars for the same size, which must not be zero because of the modulo.
RgbaPixels sky_main_texture(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0x0080B0F0);
    uint32_t state = 12345u;
    for (int star = 0; star < 90; ++star) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so they are dropped. Two
        // stars on one texel simply set the same alpha again.
        const uint32_t x = (state >> 8) % size;
        state = state * 1664525u + 1013904223u;
        const uint32_t y = (state >> 8) % size;
        // Faint: a star adds under two fifths of the stars' colour.
        picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = 96;
    }
    return picture;
}

namespace {

// Paints a line of text in DejaVu Sans onto the picture, centred on x with
// its baseline at y, in the colour (0xRRGGBB) at the strength; false when
// the font cannot be had.
bool paint_text(RgbaPixels& picture, const std::string& text, float em_size, int centre_x, int baseline,
                uint32_t rgb, float strength) {
    RasterisedFont font;
    std::string error;
    TrueTypeFontOptions options;
    // The loop below copies font texels one to one without scaling, so the font is rasterised for
    // the size it is drawn at, anew on each call.
    options.em_size = em_size;
    options.oversample = 1;
    if (!rasterise_truetype_font(kDejaVuSansPath, options, font, error)) {
        std::fprintf(stderr, "demo-texture-tool: can't make the title's font: %s\n", error.c_str());
        return false;
    }
    // Glyphs are indexed from code 32, so 'A' (65) is entry 33. Characters outside 32 to 126 fall
    // back to entry 0, the space.
    const auto glyph_of = [&font](char c) -> const FontFileGlyph& {
        const int code = static_cast<unsigned char>(c);
        return font.file.glyphs[code >= 32 && code <= 126 ? static_cast<size_t>(code - 32) : 0];
    };
    float width = 0.0f;
    for (char c : text) width += glyph_of(c).advance;
    const int cell_height = static_cast<int>(font.file.cell_height);
    // The cells share one baseline: the title's baseline sits at 80 % of a cell.
    const int top = baseline - cell_height * 4 / 5;
    // The pen stays a float and only each glyph's origin is rounded, so rounding errors don't add
    // up along the line.
    float pen = static_cast<float>(centre_x) - width / 2.0f;
    const float tw = static_cast<float>(font.texture.width);
    const float th = static_cast<float>(font.texture.height);
    for (char c : text) {
        const FontFileGlyph& glyph = glyph_of(c);
        // The glyph's texture coordinates are fractions of the font texture, ordered left, right,
        // top, bottom; here they become texel bounds.
        const int left = static_cast<int>(glyph.texture[0] * tw);
        const int right = static_cast<int>(glyph.texture[1] * tw);
        const int cell_top = static_cast<int>(glyph.texture[2] * th);
        const int cell_bottom = static_cast<int>(glyph.texture[3] * th);
        const int origin_x = static_cast<int>(std::lround(pen + glyph.x_offset));
        for (int v = cell_top; v < cell_bottom; ++v) {
            for (int u = left; u < right; ++u) {
                const int x = origin_x + (u - left);
                const int y = top + (v - cell_top);
                // Text may run past the picture's edges; those pixels are skipped rather than
                // written outside the buffer.
                if (x < 0 || y < 0 || x >= static_cast<int>(picture.width) ||
                    y >= static_cast<int>(picture.height))
                    continue;
                const float a =
                    strength *
                    static_cast<float>(
                        font.texture
                            .rgba[(static_cast<size_t>(v) * font.texture.width + static_cast<size_t>(u)) * 4 +
                                  3]) /
                    255.0f;
                uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    // Picks red, green, blue for k = 0, 1, 2: 0x0A1420 gives 10, 20, 32. A texel
                    // of 100 under ink 10 at a = 0.45 becomes 59. The picture's own alpha is left
                    // alone.
                    const float ink = static_cast<float>((rgb >> (16 - 8 * k)) & 0xFF);
                    texel[k] = static_cast<uint8_t>(static_cast<float>(texel[k]) * (1.0f - a) + ink * a);
                }
            }
        }
        pen += glyph.advance;
    }
    return true;
}

}  // namespace

// Paints gradient, glow and grain first, then the thin line, then the lettering over them. On
// false the picture still holds whatever was painted before the font failed.
bool title_picture(RgbaPixels& picture) {
    constexpr uint32_t kWidth = 1024;
    constexpr uint32_t kHeight = 768;
    picture = RgbaPixels::solid(kWidth, kHeight, 0xFF000000);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float t = static_cast<float>(y) / static_cast<float>(kHeight);
            const float dx = (static_cast<float>(x) - 512.0f) / 520.0f;
            const float dy = (static_cast<float>(y) - 330.0f) / 300.0f;
            // The glow is 1 at (512, 330) and falls to about 0.2 at 520 pixels sideways or 300
            // pixels up or down.
            const float glow = std::exp(-(dx * dx + dy * dy) * 1.6f);
            // A little grain, so that the compressed gradient shows no bands.
            const float grain =
                4.0f * (tiled_noise(static_cast<float>(x), static_cast<float>(y), 1024, 3u) - 0.5f);
            // Whole coordinates hit the noise's points exactly, so each pixel gets its own grain,
            // from -2 to 2. The sums stay between 16 and 130, so the casts need no clamp.
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            texel[0] = static_cast<uint8_t>(18.0f + 22.0f * t + 36.0f * glow + grain);
            texel[1] = static_cast<uint8_t>(30.0f + 26.0f * t + 44.0f * glow + grain);
            texel[2] = static_cast<uint8_t>(52.0f + 24.0f * t + 52.0f * glow + grain);
        }
    }
    for (uint32_t x = 392; x < 632; ++x) {
        // The line's strength is 0 at x = 392, 1 at 512, and almost 0 again at 631. At the middle,
        // a texel of 100 becomes 184.
        const float fade = 1.0f - std::abs(static_cast<float>(x) - 512.0f) / 120.0f;
        for (uint32_t y = 400; y < 402; ++y) {
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            for (int k = 0; k < 3; ++k)
                texel[k] =
                    static_cast<uint8_t>(static_cast<float>(texel[k]) + (220.0f - texel[k]) * fade * 0.7f);
        }
    }
    // A soft shadow under the title, then the title.
    return paint_text(picture, "Demo Room", 112.0f, 516, 374, 0x0A1420, 0.45f) &&
           paint_text(picture, "Demo Room", 112.0f, 512, 370, 0xF2EADC, 1.0f) &&
           paint_text(picture, "A tour of one room", 30.0f, 512, 450, 0xB8C8D8, 1.0f);
}

// Lays four 32 by 32 frames side by side, white throughout with the splash in alpha.
RgbaPixels splash_atlas() {
    constexpr uint32_t kFrame = 32;
    RgbaPixels picture = RgbaPixels::solid(kFrame * 4, kFrame, 0x00FFFFFF);
    // Adds a soft ellipse to the alpha. Taking the maximum keeps overlapping blobs from summing
    // past 255. It isn't clipped to a frame, so callers must keep each blob inside its own.
    const auto blob = [&picture](float cx, float cy, float rx, float ry, float strength) {
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
                const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
                const float a = strength * clamp01(1.0f - (dx * dx + dy * dy));
                uint8_t& alpha = picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + 3];
                alpha = static_cast<uint8_t>(std::max(static_cast<float>(alpha), a * 255.0f));
            }
        }
    };
    for (int f = 0; f < 4; ++f) {
        const float left = static_cast<float>(f * kFrame);
        // The side drops move outwards and towards the top row with each frame. In frame 3 they
        // sit 12.5 from the middle with radius 2.2, still inside the 16 available.
        const float spread = 5.0f + 2.5f * static_cast<float>(f);
        blob(left + 16.0f, 29.0f, 11.0f + static_cast<float>(f), 3.0f, 0.9f);
        blob(left + 16.0f, 24.0f - static_cast<float>(f), 3.0f, 6.0f, 0.8f);
        for (int side = -1; side <= 1; side += 2) {
            blob(left + 16.0f + static_cast<float>(side) * spread, 20.0f - 2.0f * static_cast<float>(f), 2.2f,
                 3.2f, 0.85f);
            blob(left + 16.0f + static_cast<float>(side) * spread * 0.5f, 12.0f - static_cast<float>(f), 1.8f,
                 2.4f, 0.75f);
        }
    }
    return picture;
}

// Draws a white ring in alpha, strongest at 0.8 of the half size and gone at 0.7 and 0.9, so the
// edges stay clear. At size 64 its radius is 25.6 texels.
RgbaPixels ripple_ring(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0x00FFFFFF);
    const float centre = 0.5f * static_cast<float>(size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - centre) / centre;
            const float dy = (static_cast<float>(y) + 0.5f - centre) / centre;
            const float off = (std::sqrt(dx * dx + dy * dy) - 0.8f) / 0.1f;
            const float a = clamp01(1.0f - off * off);
            picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(a * 255.0f);
        }
    }
    return picture;
}

// Both files come from one rasterisation, so the glyph coordinates match the texture. If the
// second write fails the result is false, though the first has already been made.
bool write_console_font(const fs::path& dir) {
    RasterisedFont font;
    std::string error;
    if (!rasterise_truetype_font(kDejaVuSansPath, TrueTypeFontOptions(), font, error)) {
        std::fprintf(
            stderr,
            "demo-texture-tool: can't make the console font: %s (Debian's fonts-dejavu-core has it)\n",
            error.c_str());
        return false;
    }
    return write_file(dir / "console.font4", font_file_bytes(font.file)) &&
           write_file(dir / "console.dds", write_dds(font.texture, DdsStorage::kA8R8G8B8, 0));
}

}  // namespace demo_content
