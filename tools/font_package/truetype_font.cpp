/*
 * Turns a scalable font file into a font record and a texture through FreeType. Rendering comes
 * first and layout second: the cell size depends on the widest bitmap and the texture size on the
 * number of glyphs, so bitmaps are held until the last range is done. A glyph's index is the same
 * in the bitmaps, the characters and the stored records, and the ranges point into that one order.
 * Sizes stay in texels until they are stored, when the oversampling is divided out.
 */
#include "font_package/truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "core/foundation/code_page.h"

namespace {

struct CodeRange {
    int32_t first;
    int32_t last;
};

// The order fixes the glyph indices: ranges of 95, 96, 96, 24 and 128 codes begin at glyphs 0, 95,
// 191, 287 and 311, 439 in all.
constexpr CodeRange kRanges[] = {{32, 126}, {160, 255}, {0x400, 0x45F}, {0x2010, 0x2027}, {-128, -1}};

// Clear texels between cells, so that filtering and the first mip level stay
// inside a glyph's own cell.
constexpr uint32_t kCellGap = 2;
// Clear texels left of each bitmap inside its cell, and right of the widest.
constexpr uint32_t kCellMargin = 1;

// Negative codes are signed bytes: -64 becomes byte 0xC0 and goes through to_wide, while other
// codes are already code points.
uint32_t character_of(int32_t code) {
    if (code >= 0) return static_cast<uint32_t>(code);
    return to_wide(std::string(1, static_cast<char>(code)))[0];
}

// Gives 1 for 0 and 512 for 300. The value must not exceed 2^31, or the shift drops the bit and
// the loop cannot end.
uint32_t power_of_two_at_least(uint32_t value) {
    uint32_t result = 1;
    while (result < value) result <<= 1;
    return result;
}

struct LibraryRelease {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceRelease {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// One glyph's coverage and metrics in texels; left and top place the bitmap
// from the pen origin (top counts up from the baseline).
struct GlyphBitmap {
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float advance = 0.0f;
    // Rows from top to bottom without padding, one byte a texel; empty for a blank glyph.
    std::vector<uint8_t> coverage;
};

bool render_glyph(FT_Face face, uint32_t character, GlyphBitmap& glyph, std::string& error) {
    // Index 0, the answer for a character the font lacks, is not an error: it loads the
    // missing-glyph box.
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "can't render the glyph of U+%04X", character);
        error = text;
        return false;
    }
    // The slot belongs to the face and the next load overwrites it, so its contents are copied
    // out.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = bitmap.width;
    glyph.height = bitmap.rows;
    // FreeType gives advances in 64ths of a pixel: 832 is 13 texels.
    glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
    for (uint32_t y = 0; y < glyph.height; ++y) {
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        // With a negative pitch the bottom row is taken to be stored first: for 10 rows and pitch
        // -16, the top row starts at byte 144.
        if (bitmap.pitch < 0)
            row = bitmap.buffer + static_cast<ptrdiff_t>(glyph.height - 1 - y) * -bitmap.pitch;
        std::copy(row, row + glyph.width, glyph.coverage.begin() + static_cast<ptrdiff_t>(y) * glyph.width);
    }
    return true;
}

}  // namespace

bool rasterise_truetype_font(const std::string& path, const TrueTypeFontOptions& options,
                             RasterisedFont& font, std::string& error) {
    // The negated comparison also refuses a NaN em size.
    if (options.oversample == 0 || !(options.em_size > 0.0f)) {
        error = "the em size and oversampling must be above 0";
        return false;
    }
    // Opened just to tell a file that can't be opened from one FreeType can't read.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        error = "can't open the font file " + path;
        return false;
    }
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) {
        error = "can't start FreeType";
        return false;
    }
    std::unique_ptr<FT_LibraryRec_, LibraryRelease> library(raw_library);
    FT_Face raw_face = nullptr;
    if (FT_New_Face(library.get(), path.c_str(), 0, &raw_face) != 0) {
        error = "can't read " + path + " as a font";
        return false;
    }
    // Declared after the library so that it is released first; closing the library destroys its
    // faces too.
    std::unique_ptr<FT_FaceRec_, FaceRelease> face(raw_face);
    const float scale = static_cast<float>(options.oversample);
    const auto pixels = static_cast<FT_UInt>(std::lround(options.em_size * scale));
    if (!FT_IS_SCALABLE(face.get()) || FT_Set_Pixel_Sizes(face.get(), 0, pixels) != 0) {
        error = "can't scale " + path + " to " + std::to_string(pixels) + " pixels an em";
        return false;
    }

    std::vector<GlyphBitmap> glyphs;
    // Failures above leave the caller's font as it was; a failed glyph below leaves it partly
    // filled.
    font = RasterisedFont();
    for (const CodeRange& range : kRanges) {
        FontFileRange stored;
        stored.first = range.first;
        stored.last = range.last;
        // Taken before the range's glyphs are added, so a code's glyph is first_glyph + code -
        // first: 0x410 gives 191 + 16 = 207.
        stored.first_glyph = static_cast<int32_t>(glyphs.size());
        font.file.ranges.push_back(stored);
        for (int32_t code = range.first; code <= range.last; ++code) {
            const uint32_t character = character_of(code);
            glyphs.emplace_back();
            if (!render_glyph(face.get(), character, glyphs.back(), error)) return false;
            font.characters.push_back(character);
        }
    }

    // Cells as wide as the widest bitmap with its margins, as high as the
    // face's ascender and descender.
    uint32_t cell_width = 1;
    for (const GlyphBitmap& glyph : glyphs) cell_width = std::max(cell_width, glyph.width + 2 * kCellMargin);
    const FT_Size_Metrics& metrics = face->size->metrics;
    const auto ascender = static_cast<int32_t>(std::ceil(static_cast<float>(metrics.ascender) / 64.0f));
    // FreeType's descender is negative below the baseline, hence the sign change.
    const auto descender = static_cast<int32_t>(std::ceil(static_cast<float>(-metrics.descender) / 64.0f));
    const auto cell_height = static_cast<uint32_t>(std::max(1, ascender + descender));

    // The smallest power-of-two texture, no taller than wide, that holds every cell.
    const auto count = static_cast<uint32_t>(glyphs.size());
    // Starting with room for one cell and both gaps keeps columns at 1 or more, so the division by
    // it holds.
    uint32_t width = power_of_two_at_least(cell_width + 2 * kCellGap);
    uint32_t columns = 0;
    uint32_t height = 0;
    // For 439 cells of 30 x 31, width 512 gives 15 columns, 30 rows and height 1024, too tall;
    // width 1024 gives 31 columns, 15 rows and height 512.
    for (;; width *= 2) {
        columns = (width - kCellGap) / (cell_width + kCellGap);
        const uint32_t rows = (count + columns - 1) / columns;
        height = power_of_two_at_least(kCellGap + rows * (cell_height + kCellGap));
        if (height <= width) break;
    }
    font.texture = RgbaPixels::solid(width, height, 0x00FFFFFF);

    font.file.cell_width = static_cast<float>(cell_width) / scale;
    font.file.cell_height = static_cast<float>(cell_height) / scale;
    font.file.line_gap = options.line_gap;
    for (uint32_t i = 0; i < count; ++i) {
        const GlyphBitmap& glyph = glyphs[i];
        const uint32_t cell_left = kCellGap + (i % columns) * (cell_width + kCellGap);
        const uint32_t cell_top = kCellGap + (i / columns) * (cell_height + kCellGap);
        // The bitmap's rows that fall inside the cell.
        for (uint32_t y = 0; y < glyph.height; ++y) {
            // Puts the baseline at row `ascender` of the cell: with ascender 25, a bitmap whose
            // top is 20 starts at row 5. Rows outside are dropped so that they don't spill into a
            // neighbour.
            const int32_t row = ascender - glyph.top + static_cast<int32_t>(y);
            if (row < 0 || row >= static_cast<int32_t>(cell_height)) continue;
            for (uint32_t x = 0; x < glyph.width; ++x) {
                const size_t texel = (static_cast<size_t>(cell_top) + static_cast<size_t>(row)) * width +
                                     cell_left + kCellMargin + x;
                font.texture.rgba[texel * 4 + 3] = glyph.coverage[static_cast<size_t>(y) * glyph.width + x];
            }
        }
        FontFileGlyph stored;
        // The rectangle spans the whole cell, not the bitmap, so quads share one size and x_offset
        // does the placing.
        stored.texture[0] = static_cast<float>(cell_left) / static_cast<float>(width);
        stored.texture[1] = static_cast<float>(cell_left + cell_width) / static_cast<float>(width);
        stored.texture[2] = static_cast<float>(cell_top) / static_cast<float>(height);
        stored.texture[3] = static_cast<float>(cell_top + cell_height) / static_cast<float>(height);
        stored.advance = glyph.advance / scale;
        // The margin comes off because the bitmap starts one texel into the cell: left 3 at
        // oversampling 2 gives 1.
        stored.x_offset = static_cast<float>(glyph.left - static_cast<int32_t>(kCellMargin)) / scale;
        // Measured from the pen origin to the bitmap's right edge; a blank glyph gets 0.
        const int32_t right = glyph.width > 0 ? glyph.left + static_cast<int32_t>(glyph.width) : 0;
        stored.visible_width = static_cast<float>(std::max(0, right)) / scale;
        font.file.glyphs.push_back(stored);
    }
    return true;
}
