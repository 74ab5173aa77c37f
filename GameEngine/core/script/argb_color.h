#pragma once

#include <cstdint>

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

// The "Color" script class (no constructor: colours are members of other objects).
void add_color_script_registration();
