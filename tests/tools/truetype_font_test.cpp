#include "font_package/truetype_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace truetype_font_test {

// The demo's font, DejaVu Sans at 13 units an em, two texels a unit.
class TrueTypeFontTest : public TempFolderTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        made_ = rasterise_truetype_font(kDejaVuSansPath, TrueTypeFontOptions(), font_, error);
        error_ = error;
    }
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(made_) << error_;
    }

    static const RasterisedFont& font() { return font_; }

    // The glyph index the engine's lookup finds for a code: the first range
    // holding it, else glyph 0.
    static int32_t glyph_of(int32_t code) {
        for (const FontFileRange& range : font_.file.ranges) {
            if (code >= range.first && code <= range.last) return code - range.first + range.first_glyph;
        }
        return 0;
    }

    // The glyph's texel rectangle in the texture.
    struct Cell {
        uint32_t left, top, right, bottom;
    };
    static Cell cell_of(int32_t glyph) {
        const FontFileGlyph& stored = font_.file.glyphs[static_cast<size_t>(glyph)];
        const auto width = static_cast<float>(font_.texture.width);
        const auto height = static_cast<float>(font_.texture.height);
        return {static_cast<uint32_t>(stored.texture[0] * width + 0.5f),
                static_cast<uint32_t>(stored.texture[2] * height + 0.5f),
                static_cast<uint32_t>(stored.texture[1] * width + 0.5f),
                static_cast<uint32_t>(stored.texture[3] * height + 0.5f)};
    }
    static uint8_t alpha(uint32_t x, uint32_t y) {
        return font_.texture.rgba[(static_cast<size_t>(y) * font_.texture.width + x) * 4 + 3];
    }
    // The rows of the glyph's cell that hold ink: first and one past the last.
    static std::pair<uint32_t, uint32_t> inked_rows(int32_t glyph) {
        const Cell cell = cell_of(glyph);
        uint32_t first = cell.bottom;
        uint32_t last = cell.top;
        for (uint32_t y = cell.top; y < cell.bottom; ++y) {
            for (uint32_t x = cell.left; x < cell.right; ++x) {
                if (alpha(x, y) > 0) {
                    first = std::min(first, y);
                    last = std::max(last, y + 1);
                }
            }
        }
        return {first, last};
    }

private:
    static RasterisedFont font_;
    static bool made_;
    static std::string error_;
};

RasterisedFont TrueTypeFontTest::font_;
bool TrueTypeFontTest::made_ = false;
std::string TrueTypeFontTest::error_;

TEST_F(TrueTypeFontTest, RangesCoverAsciiLatinOneCyrillicAndTheSignedBytesOfWindows1251) {
    const struct Case {
        int32_t code;
        uint32_t character;
    } cases[] = {
        {' ', 0x20},
        {'A', 0x41},
        {'~', 0x7E},
        // 16-bit texts: Latin-1, Cyrillic, punctuation.
        {0xE9, 0xE9},
        {0xFF, 0xFF},
        {0x416, 0x416},
        {0x2026, 0x2026},
        // 8-bit texts read as signed bytes: 0xC0 is the Cyrillic A, 0xA8 the IO, 0x85 the ellipsis.
        {-64, 0x410},
        {-88, 0x401},
        {-123, 0x2026},
        {-1, 0x44F},
        // Codes of no range show glyph 0, the space.
        {127, 0x20},
        {0x100, 0x20},
        {0x3000, 0x20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font().characters[static_cast<size_t>(glyph_of(c.code))], c.character) << c.code;
    }
    int32_t next = 0;
    for (const FontFileRange& range : font().file.ranges) {
        EXPECT_EQ(range.first_glyph, next) << range.first;
        next += range.last - range.first + 1;
    }
    EXPECT_EQ(font().file.glyphs.size(), static_cast<size_t>(next));
    EXPECT_EQ(font().characters.size(), static_cast<size_t>(next));
}

TEST_F(TrueTypeFontTest, GlyphsAdvanceByTheirOwnWidthsInUnitsOfTheVirtualScreen) {
    const auto advance = [](int32_t code) { return font().file.glyphs[glyph_of(code)].advance; };
    EXPECT_LT(advance('i'), advance('n'));
    EXPECT_LT(advance('n'), advance('m'));
    EXPECT_LT(advance('l'), advance('W'));
    // DejaVu Sans: an "n" advances 0.634 of an em, an "m" 0.974.
    EXPECT_NEAR(advance('n'), 0.634f * 13.0f, 0.5f);
    EXPECT_NEAR(advance('m'), 0.974f * 13.0f, 0.5f);
    // A line is the face's ascender and descender high (1.164 em) with the gap.
    EXPECT_NEAR(font().file.cell_height, 1.164f * 13.0f, 1.0f);
    EXPECT_EQ(font().file.line_gap, 1.0f);
    // A glyph's visible part ends inside its advance, and its quad covers it.
    for (int32_t code : {'A', 'n', 'm', 'W', '.'}) {
        const FontFileGlyph& glyph = font().file.glyphs[glyph_of(code)];
        EXPECT_GT(glyph.visible_width, 0.0f) << code;
        EXPECT_LE(glyph.visible_width, glyph.advance + 1.0f) << code;
        EXPECT_LE(glyph.visible_width, glyph.x_offset + font().file.cell_width) << code;
    }
}

TEST_F(TrueTypeFontTest, EachGlyphsInkLiesInItsOwnCellOnTheCommonBaseline) {
    const RgbaPixels& texture = font().texture;
    // Power-of-two sides, two texels a unit.
    EXPECT_EQ(texture.width & (texture.width - 1), 0u);
    EXPECT_EQ(texture.height & (texture.height - 1), 0u);
    const Cell first = cell_of(0);
    EXPECT_EQ(first.right - first.left, static_cast<uint32_t>(font().file.cell_width * 2.0f));
    EXPECT_EQ(first.bottom - first.top, static_cast<uint32_t>(font().file.cell_height * 2.0f));

    // Every texel with ink belongs to exactly one cell; the texels are white.
    std::vector<int> owners(static_cast<size_t>(texture.width) * texture.height, 0);
    for (int32_t glyph = 0; glyph < static_cast<int32_t>(font().file.glyphs.size()); ++glyph) {
        const Cell cell = cell_of(glyph);
        ASSERT_LE(cell.right, texture.width);
        ASSERT_LE(cell.bottom, texture.height);
        for (uint32_t y = cell.top; y < cell.bottom; ++y)
            for (uint32_t x = cell.left; x < cell.right; ++x)
                ++owners[static_cast<size_t>(y) * texture.width + x];
    }
    size_t stray = 0;
    size_t shared = 0;
    for (size_t i = 0; i < owners.size(); ++i) {
        if (owners[i] > 1) ++shared;
        if (texture.rgba[i * 4 + 3] > 0 && owners[i] == 0) ++stray;
        ASSERT_EQ(texture.rgba[i * 4], 0xFF);
    }
    EXPECT_EQ(shared, 0u);
    EXPECT_EQ(stray, 0u);

    // The space is clear, every printable ASCII character has ink; capitals
    // stand on one baseline and reach one height, a "p" goes below it.
    EXPECT_EQ(inked_rows(glyph_of(' ')).first, cell_of(glyph_of(' ')).bottom);
    for (int32_t code = 33; code <= 126; ++code)
        EXPECT_LT(inked_rows(glyph_of(code)).first, cell_of(glyph_of(code)).bottom) << code;
    const auto rows_in_cell = [](int32_t code) {
        const std::pair<uint32_t, uint32_t> rows = inked_rows(glyph_of(code));
        const uint32_t top = cell_of(glyph_of(code)).top;
        return std::make_pair(rows.first - top, rows.second - top);
    };
    EXPECT_EQ(rows_in_cell('H'), rows_in_cell('E'));
    EXPECT_EQ(rows_in_cell('H').second, rows_in_cell('x').second);
    EXPECT_GT(rows_in_cell('p').second, rows_in_cell('H').second);
    // DejaVu's capitals are 0.729 of an em high: 19 texels at 26 an em.
    EXPECT_NEAR(static_cast<float>(rows_in_cell('H').second - rows_in_cell('H').first), 0.729f * 26.0f, 1.5f);
}

TEST_F(TrueTypeFontTest, AMissingOrDamagedFontFileIsRefusedWithItsPath) {
    write_file("not_a_font.ttf", "these bytes are no font");
    const struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {os_path("missing.ttf"), "can't open the font file " + os_path("missing.ttf")},
        {os_path("not_a_font.ttf"), "can't read " + os_path("not_a_font.ttf") + " as a font"},
    };
    for (const Case& c : cases) {
        RasterisedFont font;
        std::string error;
        EXPECT_FALSE(rasterise_truetype_font(c.path, TrueTypeFontOptions(), font, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace truetype_font_test
