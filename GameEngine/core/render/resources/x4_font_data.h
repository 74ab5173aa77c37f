#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/x4_resource_manager.h"

class DataStream;

// Where one glyph lies in the font texture and how the cursor moves over it.
struct FontGlyph {
    float texture[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // t0, t1, t2, t3 as stored
    float advance = 0.0f;                         // cursor step after the glyph
    float visible_width = 0.0f;
    float x_offset = 0.0f;  // left edge of the quad relative to the cursor
    uint32_t unused = 0;
};

// Codes first..last map to glyphs first_glyph onwards. Codes and bounds
// compare as unsigned 32-bit numbers: the negative codes of 8-bit characters
// above 127 lie at the top, from 0xFFFFFF80.
struct FontRange {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t first_glyph = 0;
    uint32_t unused = 0;
};

// A loaded ".font4": the glyph array, the character ranges and the cell
// metrics every glyph quad shares. Glyph 0 always exists: it is what every
// lookup falls back to.
class X4FontData : public X4ResourceData {
public:
    static constexpr uint32_t kMagic = 0x239AD4FA;
    static constexpr int32_t kGlyphSize = 32;
    static constexpr int32_t kRangeSize = 16;

    // The glyph of a character code: the first range holding it, in file
    // order; glyph 0 when no range does or the range points past the glyphs.
    int32_t glyph_index(int32_t code) const;

    uint32_t reserved = 0;  // kept as read, not used by the layout
    float cell_width = 0.0f;
    float cell_height = 0.0f;
    float line_gap = 0.0f;
    std::vector<FontGlyph> glyphs;
    std::vector<FontRange> ranges;
};

// Reads a ".font4" body from the stream's position. Returns the bytes read,
// or -1 for a wrong magic and another negative value for any other fault;
// on failure `out` is left empty.
int32_t load_font_data(DataStream& stream, std::unique_ptr<X4FontData>& out);
