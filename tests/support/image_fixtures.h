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

// A baseline JPEG whose blocks are all flat grey: three components sharing one
// quantisation table and two Huffman tables of one code each (DC difference 0,
// end of block), so every 8 x 8 block costs two bits and a file can claim any
// size in a few hundred bytes (148 bytes before the coded blocks). data_bytes
// bytes of coded blocks follow the scan header; flat_jpeg_data_bytes gives
// what the whole picture needs. The end marker follows only with end_marker.
std::string encode_flat_jpeg(uint16_t width, uint16_t height, size_t data_bytes, bool end_marker);
size_t flat_jpeg_data_bytes(uint16_t width, uint16_t height);
// The same whole flat picture in four components of printing inks: CMYK, or
// YCCK as an Adobe marker says.
std::string encode_flat_ink_jpeg(uint16_t width, uint16_t height, bool ycck);

// Pictures that once cost a decoder gigabytes or seconds, each with the error
// line it is now refused with: a 214-byte JPEG claiming 26000 x 26000 that
// ends early, a PNG header claiming 23000 x 23000 (2 GB of pixels, within the
// 32-bit sizes an image keeps) and a 64 x 64 JPEG that ends early.
struct BadPicture {
    const char* what;
    std::string bytes;
    std::string refusal;
};
std::vector<BadPicture> bad_pictures();

// The 18-byte header of a TGA file.
std::string tga_header(uint8_t image_type, uint16_t width, uint16_t height, uint8_t depth,
                       uint8_t descriptor);
