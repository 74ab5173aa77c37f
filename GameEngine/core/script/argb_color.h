#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/vector_math.h"

// The engine's colour value, each component 0..1.
struct ARGBColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// Red from bits 16..23, green 8..15, blue 0..7, alpha 24..31, each / 255.
void argb_from_int(uint32_t value, ARGBColor& color);

// Red, green and blue of 0x00RRGGBB into x, y and z, each / 255.
void rgb_to_vector(uint32_t value, Vector3& vector);

// An optional "#", then an optional "x", then RRGGBB (alpha 1) or AARRGGBB in
// hexadecimal digits of either case. A bad digit is logged; any failure
// leaves red, green and blue unchanged.
bool parse_color_string(const char* text, ARGBColor& color);

// Exactly six digits RRGGBB into red, green and blue; alpha is left alone.
bool parse_rgb_hex(const char* text, ARGBColor& color);

// Where a script's colour lives: colours are members of other objects, so a
// script holds one through its owner, found again on every use.
class ColorSource {
public:
    virtual ~ColorSource() = default;
    // The colour, or null when its owner is gone (the owner logs it).
    virtual ARGBColor* color() const = 0;
};

// How scripts hold a colour (the script class "Color"). One kept after its
// owner went reads as 0 and ignores writes instead of reaching freed memory.
struct ColorReference {
    ARGBColor* resolve() const { return source ? source->color() : nullptr; }

    std::shared_ptr<const ColorSource> source;
};

// The "Color" script class (no constructor: colours are members of other objects).
void add_color_script_registration();
