/*
 * Builds small image files in memory for tests of picture readers, both complete ones and ones
 * that break off early. PNG data comes from libpng, which hands its output to a callback that
 * appends to a string. JPEG data is put together by hand, segment by segment, with flat content
 * whose compressed form is all zero bits, so its length can be computed. For TGA only the header
 * is made.
 */
#include "support/image_fixtures.h"

#include <png.h>

#include <csetjmp>

#include "support/byte_writer.h"

namespace {

void append_to_string(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// A real function is needed here: given a null one, libpng would use its default flush, which
// treats the string pointer as a FILE.
void no_flush(png_structp) {}

// Plain data only between setjmp and libpng's longjmp.
bool write_png(std::string* out, int width, int height, int colour_type, const uint8_t* samples,
               size_t row_bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here with a non-zero result, so this branch cleans up both after a
    // failed allocation and after an error in any later call. The output may then be partial, and
    // encode_png drops it.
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
    // Without samples the output stops after the header chunks, with neither rows nor an end
    // chunk.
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
        // Grey and palette images have one sample per pixel.
        default:
            return 1;
    }
}

// JPEG numbers are big-endian.
void put_be16(std::string& bytes, uint16_t value) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
}

// A marker segment: the marker, its length (itself included) and its body.
void put_segment(std::string& bytes, uint8_t marker, const std::string& body) {
    bytes += '\xFF';
    bytes += static_cast<char>(marker);
    // The length counts its own two bytes but not the marker: a body of 65 bytes is stored with
    // length 67.
    put_be16(bytes, static_cast<uint16_t>(body.size() + 2));
    bytes += body;
}

// A Huffman table of class (0 DC, 1 AC) with the one code "0" for symbol 0.
std::string one_code_table(uint8_t table_class) {
    std::string body(1, static_cast<char>(table_class << 4));
    // Sixteen counts follow the class byte, one per code length: one code of 1 bit, none of 2 to
    // 16 bits. The symbol comes last.
    body += '\x01';
    body += std::string(15, '\0');
    body += '\0';
    return body;
}

}  // namespace

namespace {

// Components of one sampling each, sharing the quantisation and Huffman
// tables; an Adobe marker with the transform when it is not negative.
std::string flat_jpeg(uint16_t width, uint16_t height, char components, int adobe_transform,
                      size_t data_bytes, bool end_marker) {
    std::string bytes("\xFF\xD8", 2);
    if (adobe_transform >= 0) {
        std::string adobe("Adobe");
        put_be16(adobe, 100);
        put_be16(adobe, 0);
        put_be16(adobe, 0);
        adobe += static_cast<char>(adobe_transform);
        put_segment(bytes, 0xEE, adobe);
    }
    put_segment(bytes, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame(1, '\x08');
    // A JPEG frame header holds the height before the width.
    put_be16(frame, height);
    put_be16(frame, width);
    frame += components;
    for (char id = 1; id <= components; ++id) frame += std::string{id, '\x11', '\0'};
    put_segment(bytes, 0xC0, frame);
    put_segment(bytes, 0xC4, one_code_table(0));
    put_segment(bytes, 0xC4, one_code_table(1));
    std::string scan(1, components);
    for (char id = 1; id <= components; ++id) scan += std::string{id, '\0'};
    // The explicit length keeps the zero bytes, the first of which would otherwise end the
    // literal.
    scan += std::string("\x00\x3F\x00", 3);
    put_segment(bytes, 0xDA, scan);
    // Zero bits are DC difference 0 and end of block, block after block.
    bytes += std::string(data_bytes, '\0');
    if (end_marker) bytes += std::string("\xFF\xD9", 2);
    return bytes;
}

size_t flat_data_bytes(uint16_t width, uint16_t height, size_t components) {
    // Sides round up to whole blocks of 8 pixels, and each block takes two bits. For 64x64 with 3
    // components that is 192 blocks, 384 bits, 48 bytes.
    const size_t blocks = components * ((width + 7u) / 8) * ((height + 7u) / 8);
    return (blocks * 2 + 7) / 8;
}

}  // namespace

std::string encode_flat_jpeg(uint16_t width, uint16_t height, size_t data_bytes, bool end_marker) {
    return flat_jpeg(width, height, 3, -1, data_bytes, end_marker);
}

size_t flat_jpeg_data_bytes(uint16_t width, uint16_t height) {
    return flat_data_bytes(width, height, 3);
}

std::string encode_flat_ink_jpeg(uint16_t width, uint16_t height, bool ycck) {
    // Only the YCCK form carries the Adobe marker, with transform 2; the other has four components
    // and no marker.
    return flat_jpeg(width, height, 4, ycck ? 2 : -1, flat_data_bytes(width, height, 4), true);
}

std::vector<BadPicture> bad_pictures() {
    const std::string bounds = " pixels is too large (at most 16384 pixels a side and 256 MB of pixels)";
    // The first two exceed the 16384 limit on a side, so their size alone is reason to refuse
    // them. The 64x64 picture is within the limits, but its 10 data bytes cover only 40 of 192
    // blocks.
    return {
        {"huge JPEG that ends early", encode_flat_jpeg(26000, 26000, 66, false),
         "JPEG READER: Image of 26000x26000" + bounds},
        {"huge PNG header", encode_png(23000, 23000, kPngRgba, {}),
         "PNG READER: Image of 23000x23000" + bounds},
        {"small JPEG that ends early", encode_flat_jpeg(64, 64, 10, false),
         "JPEG READER: Data ends before the image is complete"},
    };
}

std::string encode_png(int width, int height, int colour_type, const std::vector<uint8_t>& samples) {
    std::string out;
    size_t row_bytes = static_cast<size_t>(width) * channels(colour_type);
    const uint8_t* rows = samples.empty() ? nullptr : samples.data();
    // Rows are packed without padding, so a 2x2 RGBA picture needs 16 samples. Too few give an
    // empty string rather than a read past the end; extra ones are ignored.
    if (rows && samples.size() < row_bytes * static_cast<size_t>(height)) return std::string();
    if (!write_png(&out, width, height, colour_type, rows, row_bytes)) return std::string();
    // An empty data chunk, so that a reader gets past the header.
    if (!rows) out += ByteWriter().u32(0).bytes("IDAT").u8(0x35).u8(0xAF).u8(0x06).u8(0x1E).str();
    return out;
}

std::string tga_header(uint8_t image_type, uint16_t width, uint16_t height, uint8_t depth,
                       uint8_t descriptor) {
    // The fields add up to the 18 bytes of a TGA header; the caller appends the pixels.
    ByteWriter header;
    header.u8(0).u8(0).u8(image_type);
    header.u16(0).u16(0).u8(0);  // colour map
    header.u16(0).u16(0);        // origin
    header.u16(width).u16(height).u8(depth).u8(descriptor);
    return header.str();
}
