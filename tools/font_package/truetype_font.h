#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font_package/font_package.h"
#include "texture_package/texture_package.h"

// Bitmap fonts rasterised from TrueType files through FreeType, for the demo
// and the tests that read its text back from the screen.

// Where Debian's fonts-dejavu-core puts DejaVu Sans.
constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TrueTypeFontOptions {
    // Font units per em; a font unit is a pixel of the 1024 x 768 virtual
    // screen at text size 1.
    float em_size = 13.0f;
    // Texels per font unit: the glyphs stay sharp on screens up to this many
    // times the virtual one.
    uint32_t oversample = 2;
    float line_gap = 1.0f;
};

// A ".font4" record and its glyph texture: white texels whose alpha is the
// glyph's coverage. Every glyph has a cell of the record's cell size in the
// texture, with the glyph's pen origin at x = -x offset and its baseline at
// the same height in every cell; clear texels part the cells.
struct RasterisedFont {
    FontFile file;
    RgbaPixels texture;
    // The character (a Unicode code point) each glyph shows, by glyph index.
    std::vector<uint32_t> characters;
};

// Rasterises the font file's glyphs for the character codes the engine looks
// up, in ranges in this order:
//   32..126      ASCII; glyph 0, the space, is what codes of no range show;
//   160..255     Latin-1 of 16-bit texts;
//   1024..1119   Cyrillic of 16-bit texts;
//   8208..8231   dashes, quotes, bullets and the ellipsis of 16-bit texts;
//   -128..-1     the upper half of 8-bit texts, which the engine reads as
//                signed bytes in Windows-1251.
// Characters the font lacks show its missing-glyph box. False with a reason
// when the file cannot be read as a font.
bool rasterise_truetype_font(const std::string& path, const TrueTypeFontOptions& options,
                             RasterisedFont& font, std::string& error);
