#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ".font4" files for tests, fuzz seeds and the demo, written field by field.

struct FontFileGlyph {
    // Stored t0..t3: left, right, top and bottom of the glyph in the texture,
    // so that a quad's texture values (t0, t2, t1, t3) read left, top, right, bottom.
    float texture[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float advance = 0.0f;
    float visible_width = 0.0f;
    float x_offset = 0.0f;
    uint32_t unused = 0;
};

struct FontFileRange {
    int32_t first = 0;
    int32_t last = 0;
    int32_t first_glyph = 0;
    uint32_t unused = 0;
};

struct FontFile {
    static constexpr uint32_t kMagic = 0x239AD4FA;

    uint32_t magic = kMagic;
    uint32_t reserved = 0;
    float cell_width = 0.0f;
    float cell_height = 0.0f;
    float line_gap = 0.0f;
    std::vector<FontFileGlyph> glyphs;
    std::vector<FontFileRange> ranges;
    // The counts written in place of the true ones; negative writes the true count.
    int64_t claimed_glyph_count = -1;
    int64_t claimed_range_count = -1;
};

// A monospace font of the printable ASCII codes 32 to 126 (space first) in
// one range, on a texture of 16 columns and 8 rows of cells: cell 8 x 16,
// line gap 2, every glyph advancing 8 with a visible width of 7.
FontFile console_font();

// The glyph of a code in console_font's texture grid.
FontFileGlyph console_glyph(int32_t code);

// The file's bytes.
std::string font_file_bytes(const FontFile& font);

// Writes the file; false with a reason when it cannot be written.
bool write_font_file(const std::string& path, const FontFile& font, std::string& error);
