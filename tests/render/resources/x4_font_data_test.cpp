/*
 * Tests loading a font file from memory and looking up glyphs in the result. Files are built as
 * structs, turned into bytes by helpers and passed through read_font, so a test can change one
 * field and see how the loader takes it. The loader answers with the number of bytes read, or a
 * negative number on failure. Lookups then try the loaded ranges in file order, and a code that
 * leads to no glyph gets glyph 0.
 */
#include "core/render/resources/x4_font_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "font_package/font_package.h"
#include "support/log_capture.h"

namespace {

int32_t read_font(const std::string& bytes, std::unique_ptr<X4FontData>& out) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return load_font_data(stream, out);
}

TEST(FontFile, ReadsEveryFieldOfTheConsoleFont) {
    FontFile file = console_font();
    file.reserved = 0xCAFEBABE;
    // Bounds written as signed numbers come back unsigned: -128 is read as 0xFFFFFF80 and -1 as
    // 0xFFFFFFFF.
    file.ranges.push_back({-128, -1, 2, 0x55});
    const std::string bytes = font_file_bytes(file);

    std::unique_ptr<X4FontData> font;
    ASSERT_EQ(read_font(bytes, font), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->reserved, 0xCAFEBABEu);
    EXPECT_EQ(font->cell_width, 8.0f);
    EXPECT_EQ(font->cell_height, 16.0f);
    EXPECT_EQ(font->line_gap, 2.0f);
    ASSERT_EQ(font->glyphs.size(), 95u);
    // The glyphs start at the space, code 32, so "A" (65) is glyph 65 - 32 = 33.
    const FontGlyph& a = font->glyphs[33];  // "A"
    const FontFileGlyph written = console_glyph('A');
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.texture[k], written.texture[k]) << k;
    EXPECT_EQ(a.advance, 8.0f);
    EXPECT_EQ(a.visible_width, 7.0f);
    EXPECT_EQ(a.x_offset, 0.0f);
    ASSERT_EQ(font->ranges.size(), 2u);
    EXPECT_EQ(font->ranges[1].first, 0xFFFFFF80u);
    EXPECT_EQ(font->ranges[1].last, 0xFFFFFFFFu);
    EXPECT_EQ(font->ranges[1].first_glyph, 2u);
}

TEST(FontFile, RefusesDamagedFilesAndKeepsNothing) {
    const FontFile console = console_font();
    const std::string whole = font_file_bytes(console);
    const size_t header = 24;
    // With 95 glyphs of 32 bytes after the header, the range count sits at 24 + 3040 = 3064.
    const size_t ranges_at = header + console.glyphs.size() * 32;

    FontFile wrong_magic = console;
    wrong_magic.magic = 0x239AD4FB;
    FontFile no_glyphs = console;
    no_glyphs.glyphs.clear();
    FontFile huge_glyph_count = console;
    // 0x08000000 glyphs of 32 bytes come to exactly 2^32 bytes, a size that wraps to 0 in 32-bit
    // arithmetic and would then seem to fit.
    huge_glyph_count.claimed_glyph_count = 0x08000000;
    FontFile one_glyph_too_many = console;
    one_glyph_too_many.claimed_glyph_count = 96;
    one_glyph_too_many.ranges.clear();
    FontFile huge_range_count = console;
    huge_range_count.claimed_range_count = 0xFFFFFFFF;
    FontFile one_range_too_many = console;
    one_range_too_many.claimed_range_count = 2;

    struct Case {
        const char* what;
        std::string bytes;
        bool wrong_magic;
    };
    // The cuts end inside each part in turn. The one at header + 40, for example, leaves one whole
    // glyph and 8 bytes of the second.
    const Case cases[] = {
        {"empty", "", false},
        {"wrong magic", font_file_bytes(wrong_magic), true},
        {"no glyphs", font_file_bytes(no_glyphs), false},
        {"glyph count beyond the file", font_file_bytes(huge_glyph_count), false},
        {"one glyph more than written", font_file_bytes(one_glyph_too_many), false},
        {"range count beyond the file", font_file_bytes(huge_range_count), false},
        {"one range more than written", font_file_bytes(one_range_too_many), false},
        {"header cut", whole.substr(0, header - 1), false},
        {"glyph cut", whole.substr(0, header + 40), false},
        {"range count missing", whole.substr(0, ranges_at), false},
        {"range cut", whole.substr(0, whole.size() - 1), false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The pointer starts out holding a font, so finding it empty afterwards shows that the
        // failed load cleared it.
        std::unique_ptr<X4FontData> font = std::make_unique<X4FontData>();
        const int32_t result = read_font(c.bytes, font);
        // A wrong magic has the result -1 to itself, which lets a caller tell a file of another
        // kind from a damaged one.
        if (c.wrong_magic) {
            EXPECT_EQ(result, -1) << c.what;
        } else {
            EXPECT_LT(result, 0) << c.what;
            EXPECT_NE(result, -1) << c.what;
        }
        EXPECT_FALSE(font) << c.what;
        EXPECT_FALSE(log.texts_with(kSeveritySystemError).empty()) << c.what;
    }
}

TEST(FontFile, LookupsLandOnAGlyphOrFallBackToGlyphZero) {
    FontFile file;
    file.cell_width = 8.0f;
    file.cell_height = 8.0f;
    file.glyphs.resize(10);
    file.ranges = {
        {65, 70, 1, 0},       // A..F -> 1..6
        {68, 90, 7, 0},       // hidden behind the first for D..F; G -> 10, past the glyphs
        {-128, -126, 7, 0},   // three 8-bit codes above 127
        {100, 200, -500, 0},  // wraps far past the glyphs
    };
    std::unique_ptr<X4FontData> font;
    ASSERT_GT(read_font(font_file_bytes(file), font), 0);

    struct Case {
        int32_t code;
        int32_t glyph;
    };
    // A glyph is the range's first glyph plus the code's distance from the range's start: 68 gives
    // 1 + 3 = 4 by the first range, and -126 gives 7 + 2 = 9. Code 71 gives 7 + 3 = 10, one past
    // the last of the 10 glyphs, so it falls back to 0.
    const Case cases[] = {
        {65, 1},   {70, 6},   {68, 4},   {71, 0},  {90, 0}, {64, 0},
        {-128, 7}, {-126, 9}, {-125, 0}, {150, 0}, {0, 0},  {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(font->glyph_index(c.code), c.glyph) << c.code;
}

// A range's bounds are unsigned: one written up to 0xFFFFFFFF covers every code
// from its first, the negative 8-bit codes included, unless an earlier range
// takes them.
TEST(FontFile, RangesUpToTheLargestCodeCoverEverythingAbove) {
    FontFile file;
    file.cell_width = 8.0f;
    file.cell_height = 8.0f;
    file.glyphs.resize(100);
    file.ranges = {
        {-128, -127, 98, 0},       // 0xFFFFFF80..0xFFFFFF81
        {32, -1, 0, 0},            // 32..0xFFFFFFFF
        {0x10000, 0x10001, 7, 0},  // hidden behind the second
    };
    std::unique_ptr<X4FontData> font;
    ASSERT_GT(read_font(font_file_bytes(file), font), 0);

    struct Case {
        int32_t code;
        int32_t glyph;
    };
    // Code 131 reaches 131 - 32 = 99, the last glyph, and 132 is one too far. 0x10000 gives 0 and
    // not 7, because the search stops at the first range that holds the code even when its glyph
    // doesn't exist.
    const Case cases[] = {
        {31, 0},      {33, 1},    {65, 33},   {131, 99}, {132, 0},
        {0x10000, 0}, {-128, 98}, {-127, 99}, {-126, 0}, {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(font->glyph_index(c.code), c.glyph) << c.code;
}

}  // namespace
