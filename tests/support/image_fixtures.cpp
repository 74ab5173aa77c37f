#include "support/image_fixtures.h"

#include <png.h>

#include <csetjmp>

#include "support/byte_writer.h"

namespace {

void append_to_string(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void no_flush(png_structp) {}

// Plain data only between setjmp and libpng's longjmp.
bool write_png(std::string* out, int width, int height, int colour_type, const uint8_t* samples,
               size_t row_bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_to_string, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    if (samples) {
        for (int y = 0; y < height; ++y) png_write_row(png, samples + row_bytes * static_cast<size_t>(y));
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return true;
}

int channels(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGBA:
            return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

std::string encode_png(int width, int height, int colour_type, const std::vector<uint8_t>& samples) {
    std::string out;
    size_t row_bytes = static_cast<size_t>(width) * channels(colour_type);
    const uint8_t* rows = samples.empty() ? nullptr : samples.data();
    if (rows && samples.size() < row_bytes * static_cast<size_t>(height)) return std::string();
    if (!write_png(&out, width, height, colour_type, rows, row_bytes)) return std::string();
    // An empty data chunk, so that a reader gets past the header.
    if (!rows) out += ByteWriter().u32(0).bytes("IDAT").u8(0x35).u8(0xAF).u8(0x06).u8(0x1E).str();
    return out;
}

std::string tga_header(uint8_t image_type, uint16_t width, uint16_t height, uint8_t depth,
                       uint8_t descriptor) {
    ByteWriter header;
    header.u8(0).u8(0).u8(image_type);
    header.u16(0).u16(0).u8(0);  // colour map
    header.u16(0).u16(0);        // origin
    header.u16(width).u16(height).u8(depth).u8(descriptor);
    return header.str();
}
