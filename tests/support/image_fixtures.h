#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG colour types the fixtures write.
enum PngColourType : int {
    kPngGrey = 0,
    kPngRgb = 2,
    kPngPalette = 3,
    kPngRgba = 6,
};

// PNG files written by libpng: 8-bit samples, rows top first, in the colour
// type's own order (grey; R, G, B; R, G, B, A; palette indices into a palette of
// black and white). Without samples only the signature, the header chunk and
// an empty data chunk are written, so a file can claim any size.
std::string encode_png(int width, int height, int colour_type, const std::vector<uint8_t>& samples);

// The 18-byte header of a TGA file.
std::string tga_header(uint8_t image_type, uint16_t width, uint16_t height, uint8_t depth,
                       uint8_t descriptor);
