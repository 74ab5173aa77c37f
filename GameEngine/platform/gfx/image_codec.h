#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The picture decoders (PNG, JPEG, TGA) and the JPEG encoder over libpng and
// libjpeg. Pure functions: each returns pixels or the text of what went wrong
// (the libraries' own messages also go to the debug output).
// Pixels are rows of B, G, R (and A) bytes, top row first.
namespace platform {

// The largest picture a decoder accepts: at most kMaxDecodedSide pixels a
// side, and width x height x 4 at most kMaxDecodedBytes (four bytes a pixel
// whatever the file's depth, so 8192 x 8192 is the largest square).
constexpr int32_t kMaxDecodedSide = 16384;
constexpr int64_t kMaxDecodedBytes = int64_t{256} * 1024 * 1024;

// True when a picture of that size is within the decoders' bounds. Every
// decoder asks before it allocates anything for the picture.
bool decodable_size(int64_t width, int64_t height);
// The refusal of a picture beyond decodable_size, for the named reader.
std::string too_large_text(const char* reader, int64_t width, int64_t height);

// Decoded pixels in one malloc'd block (freed with std::free by its taker):
// header_room zero bytes, then data_size bytes of pixels.
struct DecodedPixels {
    uint8_t* block = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
    int64_t data_size = 0;
    bool alpha = false;
    // Top-down run-length TGA packets are kept as they are.
    bool run_length = false;
};

bool is_png(const uint8_t* bytes, int64_t length);
bool is_jpeg(const uint8_t* bytes, int64_t length);

enum class DecodeStatus { kDecoded, kNotThisKind, kFailed };

// What a TGA's header says, once its pixel data is known to be all there.
struct TgaHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
    bool alpha = false;
    bool run_length = false;
    bool bottom_up = false;
    bool right_to_left = false;
    // The bytes of pixel data (the packets' for a run-length picture).
    int64_t encoded_size = 0;
};
// Checks a TGA without decoding it: kNotThisKind when the bytes are no TGA.
DecodeStatus read_tga_header(const uint8_t* bytes, int64_t length, TgaHeader& header, std::string& error);

// An uncompressed or run-length TGA of 8, 24 or 32 bits a pixel. Bottom-up
// pictures are turned top-down and right-to-left ones left to right
// (run-length ones expanded on the way).
DecodeStatus decode_tga(const uint8_t* bytes, int64_t length, size_t header_room, DecodedPixels& out,
                        std::string& error);
// A grey, RGB or RGBA PNG: three bytes a pixel (grey repeated), or four.
bool decode_png(const uint8_t* bytes, int64_t length, size_t header_room, DecodedPixels& out,
                std::string& error);
// Three bytes a pixel, or four with alpha 255 when with_alpha. Data that ends
// early is refused, and so are pictures of CMYK or YCCK inks.
bool decode_jpeg(const uint8_t* bytes, int64_t length, bool with_alpha, size_t header_room,
                 DecodedPixels& out, std::string& error);

enum class PngColour { kGrey, kRgb, kRgba, kOther };

// The size and colour type of a PNG, and the sample that carries each pixel's
// alpha: the alpha of an RGBA picture, the grey level of a grey one (empty for
// other colour types).
struct PngAlphaPlane {
    int32_t width = 0;
    int32_t height = 0;
    PngColour colour = PngColour::kOther;
    std::vector<uint8_t> alpha;
};
bool decode_png_alpha(const uint8_t* bytes, int64_t length, PngAlphaPlane& out, std::string& error);

// Width, height and colour of a picture from its header only; false when the
// header is not there. PNG colour reads as kOther for palette and grey-alpha.
bool read_png_header(const uint8_t* bytes, int64_t length, int32_t& width, int32_t& height,
                     PngColour& colour);
bool read_jpeg_header(const uint8_t* bytes, int64_t length, int32_t& width, int32_t& height,
                      std::string& error);

// TGA run-length packets: a packet byte h gives (h & 0x7F) + 1 pixels, one
// pixel repeated with bit 7, literal pixels without it.
enum class RunLengthResult { kOk, kTruncated, kOverrun };
// Expands packets into pixel_count pixels of bpp bytes (into out, or only
// measuring when out is null); consumed (may be null) gets the bytes used.
RunLengthResult expand_run_length(const uint8_t* in, int64_t in_size, int32_t bpp, int64_t pixel_count,
                                  uint8_t* out, int64_t* consumed);
std::string run_length_fault_text(RunLengthResult result, int32_t width, int32_t height);

// Encodes rows of bpp bytes a pixel (B, G, R and A; one byte is grey) as an
// 8-bit grey, RGB or RGBA PNG into out; false when the library failed.
bool encode_png(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, std::vector<uint8_t>& out);

// Encodes rows of bpp bytes a pixel (B, G, R first; one byte is grey) as a
// JPEG into a malloc'd block; false when the library failed.
bool encode_jpeg(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, int32_t quality,
                 uint8_t** out, int64_t* written);

}  // namespace platform
