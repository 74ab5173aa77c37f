/*
 * Parses a font from a binary stream into glyph and range arrays, then tells which glyph a
 * character code uses. Loading fills a fresh object and hands it over only when every part was
 * read. Fields are taken strictly in stored order: header, glyph count, glyphs, range count,
 * ranges. One running byte total passes through the readers and becomes the result, while
 * different negative values tell which part failed.
 */
#include "core/render/resources/x4_font_data.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// Adds one field's byte count to the total; false once a read came up short.
template <class T>
bool read_field(DataStream& stream, T& value, int32_t& total) {
    const int32_t got = read_value(stream, value);
    if (got < 0) return false;
    total += got;
    return true;
}

// Eight 4-byte fields make up the 32 bytes of kGlyphSize; a change to the fields read here must
// change that constant as well.
bool read_glyph(DataStream& stream, FontGlyph& glyph, int32_t& total) {
    for (float& value : glyph.texture) {
        if (!read_field(stream, value, total)) return false;
    }
    return read_field(stream, glyph.advance, total) && read_field(stream, glyph.visible_width, total) &&
           read_field(stream, glyph.x_offset, total) && read_field(stream, glyph.unused, total);
}

bool read_range(DataStream& stream, FontRange& range, int32_t& total) {
    return read_field(stream, range.first, total) && read_field(stream, range.last, total) &&
           read_field(stream, range.first_glyph, total) && read_field(stream, range.unused, total);
}

int32_t read_font(DataStream& stream, X4FontData& font) {
    int32_t total = 0;
    uint32_t magic = 0;
    if (!read_field(stream, magic, total)) {
        log_resource_error("Font: header cut short");
        return -2;
    }
    if (magic != X4FontData::kMagic) {
        log_resource_error("Font: wrong magic 0x%08X", magic);
        return -1;
    }
    uint32_t glyph_count = 0;
    if (!read_field(stream, font.reserved, total) || !read_field(stream, font.cell_width, total) ||
        !read_field(stream, font.cell_height, total) || !read_field(stream, font.line_gap, total) ||
        !read_field(stream, glyph_count, total)) {
        log_resource_error("Font: header cut short");
        return -2;
    }
    // Lookups fall back to glyph 0, so a font without glyphs would leave that index pointing at
    // nothing.
    if (glyph_count == 0) {
        log_resource_error("Font: no glyphs");
        return -3;
    }
    // Counts are checked against what the stream still holds before anything is sized.
    if (glyph_count > static_cast<uint32_t>(stream.remaining() / X4FontData::kGlyphSize)) {
        // With 100 bytes left, 100 / 32 allows 3 glyphs. Dividing the remainder, rather than
        // multiplying the count, keeps a huge count from overflowing the test.
        log_resource_error("Font: %u glyphs do not fit in the %i bytes left", glyph_count,
                           stream.remaining());
        return -4;
    }
    font.glyphs.resize(glyph_count);
    for (FontGlyph& glyph : font.glyphs) {
        if (!read_glyph(stream, glyph, total)) return -4;
    }
    uint32_t range_count = 0;
    if (!read_field(stream, range_count, total)) {
        log_resource_error("Font: range count missing");
        return -5;
    }
    if (range_count > static_cast<uint32_t>(stream.remaining() / X4FontData::kRangeSize)) {
        log_resource_error("Font: %u ranges do not fit in the %i bytes left", range_count,
                           stream.remaining());
        return -5;
    }
    // Zero ranges are accepted; every lookup then gives glyph 0.
    font.ranges.resize(range_count);
    for (FontRange& range : font.ranges) {
        if (!read_range(stream, range, total)) return -5;
    }
    return total;
}

}  // namespace

int32_t X4FontData::glyph_index(int32_t code) const {
    const uint32_t key = static_cast<uint32_t>(code);
    for (const FontRange& range : ranges) {
        if (key < range.first || key > range.last) continue;
        // With a range of 32 to 126 starting at glyph 1, code 65 gives 65 - 32 + 1 = 34.
        const uint32_t index = key - range.first + range.first_glyph;
        // The first matching range decides: if it points past the glyphs, later ranges that also
        // hold the code are not tried.
        if (index >= glyphs.size()) return 0;
        return static_cast<int32_t>(index);
    }
    return 0;
}

int32_t load_font_data(DataStream& stream, std::unique_ptr<X4FontData>& out) {
    out.reset();
    // Built apart from the result, so a half-read font is destroyed on the early return and never
    // reaches the caller.
    auto font = std::make_unique<X4FontData>();
    const int32_t result = read_font(stream, *font);
    if (result < 0) return result;
    out = std::move(font);
    return result;
}
