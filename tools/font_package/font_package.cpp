/*
 * Describes a fixed-cell console font and writes font descriptions out as bytes or to a file.
 * console_font gathers the glyphs of console_glyph under one code range, font_file_bytes lays out
 * header, glyphs and ranges, and write_font_file puts that result on disk.
 */
#include "font_package/font_package.h"

#include <cstring>
#include <fstream>

namespace {

constexpr int32_t kFirstCode = 32;
constexpr int32_t kLastCode = 126;
constexpr int32_t kColumns = 16;
constexpr int32_t kRows = 8;

class Bytes {
public:
    Bytes& u32(uint32_t value) {
        // Shifting sends the low byte first on any host: 0x01020304 becomes 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8) text_ += static_cast<char>((value >> shift) & 0xFF);
        return *this;
    }
    Bytes& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    Bytes& f32(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return u32(bits);
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// A negative claim means "use the real count"; zero and above is stored as claimed, even when it
// disagrees with the records that follow.
uint32_t count_of(int64_t claimed, size_t actual) {
    return claimed < 0 ? static_cast<uint32_t>(actual) : static_cast<uint32_t>(claimed);
}

}  // namespace

// Texture edges are fractions of a 16 by 8 grid whose first cell is code 32. Code 65 is cell 33,
// so column 1, row 2: 0.0625 to 0.125 across and 0.25 to 0.375 down.
FontFileGlyph console_glyph(int32_t code) {
    const int32_t cell = code - kFirstCode;
    const float column = static_cast<float>(cell % kColumns);
    const float row = static_cast<float>(cell / kColumns);
    FontFileGlyph glyph;
    glyph.texture[0] = column / kColumns;
    glyph.texture[1] = (column + 1.0f) / kColumns;
    glyph.texture[2] = row / kRows;
    glyph.texture[3] = (row + 1.0f) / kRows;
    glyph.advance = 8.0f;
    glyph.visible_width = 7.0f;
    glyph.x_offset = 0.0f;
    return glyph;
}

FontFile console_font() {
    FontFile font;
    font.cell_width = 8.0f;
    font.cell_height = 16.0f;
    font.line_gap = 2.0f;
    // Glyphs go in by rising code without gaps, so a code's glyph index is code - 32. The single
    // range below, starting at glyph 0, relies on that; both its ends are included, 95 glyphs in
    // all.
    for (int32_t code = kFirstCode; code <= kLastCode; ++code) font.glyphs.push_back(console_glyph(code));
    FontFileRange range;
    range.first = kFirstCode;
    range.last = kLastCode;
    range.first_glyph = 0;
    font.ranges.push_back(range);
    return font;
}

std::string font_file_bytes(const FontFile& font) {
    Bytes bytes;
    bytes.u32(font.magic).u32(font.reserved).f32(font.cell_width).f32(font.cell_height).f32(font.line_gap);
    bytes.u32(count_of(font.claimed_glyph_count, font.glyphs.size()));
    for (const FontFileGlyph& glyph : font.glyphs) {
        for (float value : glyph.texture) bytes.f32(value);
        bytes.f32(glyph.advance).f32(glyph.visible_width).f32(glyph.x_offset).u32(glyph.unused);
    }
    bytes.u32(count_of(font.claimed_range_count, font.ranges.size()));
    for (const FontFileRange& range : font.ranges) {
        bytes.i32(range.first).i32(range.last).i32(range.first_glyph).u32(range.unused);
    }
    return bytes.str();
}

bool write_font_file(const std::string& path, const FontFile& font, std::string& error) {
    // Binary mode keeps newline bytes in the data from being translated. Opening empties an
    // existing file, so its old content is gone even if the write then fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "can't open " + path;
        return false;
    }
    const std::string bytes = font_file_bytes(font);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        error = "can't write " + path;
        return false;
    }
    return true;
}
