#pragma once

#include <cstdint>

#include "core/foundation/containers.h"
#include "platform/gfx/image_codec.h"

class DataFileMap;
class DataStream;

// A decoded image: rows of B, G, R (and A) bytes, top row first, behind room
// for an 18-byte TGA header, so that once make_tga_header has run the whole
// buffer is a TGA file. A single-channel image has one byte a pixel.
class ImageBuffer {
public:
    static constexpr int32_t kHeaderSize = 18;
    // The largest picture a decoder accepts: at most kMaxDecodedSide pixels a
    // side, and width x height x 4 at most kMaxDecodedBytes (four bytes a pixel
    // whatever the file's depth, so 8192 x 8192 is the largest square).
    static constexpr int32_t kMaxDecodedSide = platform::kMaxDecodedSide;
    static constexpr int64_t kMaxDecodedBytes = platform::kMaxDecodedBytes;

    enum Flag : uint32_t {
        kAlpha = 0x2,      // four bytes a pixel
        kRunLength = 0x4,  // the pixel bytes are still TGA run-length packets
    };

    ImageBuffer() = default;
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ImageBuffer(ImageBuffer&& other) noexcept;
    ImageBuffer& operator=(ImageBuffer&& other) noexcept;

    // True when a picture of that size is within the decoders' bounds. Every
    // decoder asks before it allocates anything for the picture.
    static bool decodable_size(int64_t width, int64_t height);

    // Decodes a PNG (by its signature), a TGA or a JPEG; with_alpha gives a
    // JPEG a fourth byte of 255. A picture beyond decodable_size and a JPEG
    // whose data ends early are refused. On failure the image keeps what it held.
    bool load_from_memory(const void* bytes, int32_t length, bool with_alpha);
    // Reads a PNG's alpha (or grey level) into the image: into the fourth byte
    // of each pixel, or as a one-byte-a-pixel image with single_channel. An
    // empty image takes the PNG's size; any other must have it already.
    bool load_png(const DataFileMap& map, bool single_channel);

    bool expand_rle();
    void make_tga_header();
    // The header and the pixel bytes in one write; the write's result.
    int32_t write_tga(DataStream& stream);
    // Writes the TGA file at the path with its extension replaced by ".tga".
    bool save_tga(const char* path);

    // The JPEG file's bytes into out (malloc'd, freed with byte_buffer_free).
    bool encode_jpeg(ByteBuffer& out, int32_t quality);
    // Encodes and writes the JPEG bytes; the write's result, -1 when encoding failed.
    int32_t write_jpeg(int32_t quality, DataStream& stream);

    // Three or four bytes a pixel, not run-length encoded; the pixel bytes kept
    // as far as they reach, new room zeroed.
    bool set_size(bool with_alpha, int32_t height, int32_t width);
    bool copy_from(const ImageBuffer& source);
    // This image becomes a three-byte image of the source's size and colours.
    bool copy_rgb_from(const ImageBuffer& source);
    // On: three bytes a pixel become four with alpha 0, or one byte set to 0
    // with single_channel. Off: four bytes a pixel become three.
    bool set_alpha_channel(bool on, bool single_channel);
    // Sets B, G, R of every pixel from the colour's low three bytes (B lowest).
    void fill(uint32_t colour);
    // Frees the pixels; the image is empty again.
    void release();

    uint32_t flags() const { return flags_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t bytes_per_pixel() const { return bytes_per_pixel_; }
    int32_t row_size() const { return row_size_; }
    int32_t data_size() const { return data_size_; }
    bool has_alpha() const { return (flags_ & kAlpha) != 0; }
    bool is_run_length() const { return (flags_ & kRunLength) != 0; }

    // The header followed by the pixels; null while the image is empty.
    uint8_t* buffer() { return buffer_; }
    const uint8_t* buffer() const { return buffer_; }
    uint8_t* pixels() { return buffer_ ? buffer_ + kHeaderSize : nullptr; }
    const uint8_t* pixels() const { return buffer_ ? buffer_ + kHeaderSize : nullptr; }

private:
    // Takes a malloc'd block of header and pixels as the image's own.
    void adopt(uint8_t* buffer, uint32_t flags, int32_t width, int32_t height, int32_t bytes_per_pixel,
               int32_t data_size);

    uint32_t flags_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytes_per_pixel_ = 0;
    int32_t row_size_ = 0;
    uint8_t* buffer_ = nullptr;
    int32_t data_size_ = 0;
};
