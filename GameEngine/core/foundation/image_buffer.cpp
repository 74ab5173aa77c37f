/*
 * Holds a decoded image as one heap block, header room first and pixel bytes after it, and
 * converts it between layouts. Most operations that change the layout build a complete new block
 * and then hand it to adopt, which frees the old one, so a failure on the way leaves the image as
 * it was. Run-length images may stay packed until an operation needs pixels at fixed offsets, and
 * expand_rle then unpacks them in place. Blocks come from the malloc family, because release and
 * resizing use free and realloc on them.
 */
#include "core/foundation/image_buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/foundation/data_file_map.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/win_file_stream.h"
#include "platform/gfx/image_codec.h"

namespace {

constexpr int32_t kHeaderSize = ImageBuffer::kHeaderSize;
// Leaves room for the header, so that header and pixels together still fit an int32_t.
constexpr int64_t kMaxDataSize = INT32_MAX - kHeaderSize;

// The pixel bytes of an image of that size, or -1 when they would not fit the
// 32-bit sizes the image keeps.
int64_t pixel_data_size(int64_t width, int64_t height, int64_t bytes_per_pixel) {
    // An image with a zero side is valid and has 0 pixel bytes; only negative sides or a pixel
    // size below 1 are refused.
    if (width < 0 || height < 0 || bytes_per_pixel <= 0) return -1;
    if (width > kMaxDataSize || height > kMaxDataSize) return -1;
    int64_t row = width * bytes_per_pixel;
    if (row > kMaxDataSize) return -1;
    // Divides instead of multiplying to stay clear of overflow. At 30000 x 30000 with 4 bytes a
    // pixel, a row is 120000 bytes while the limit allows 71582 for each of 30000 rows, so the
    // result is -1. The height test also avoids dividing by zero.
    if (height > 0 && row > kMaxDataSize / height) return -1;
    return row * height;
}

// A zeroed block for the header and the pixels.
uint8_t* allocate_image(int64_t data_size) {
    // Even an image without pixels gets its 18 header bytes. The result is null when memory runs
    // out, which callers must check.
    return static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(kHeaderSize + data_size)));
}

// Logs a decoder's refusal (when it has a text); false.
bool log_decode_error(const std::string& error) {
    if (error.empty()) return false;
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    return log_error("%s", error.c_str());
}

}  // namespace

// ---- ImageBuffer

bool ImageBuffer::decodable_size(int64_t width, int64_t height) {
    return platform::decodable_size(width, height);
}

ImageBuffer::~ImageBuffer() {
    release();
}

// The default member values are in place before the assignment runs, so its release finds a null
// buffer and the source ends up empty.
ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept {
    *this = std::move(other);
}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
    // Without this test a self-move would free the pixels it is meant to keep.
    if (this == &other) return *this;
    release();
    // This image is empty after the release, so the swaps leave the other one empty and each block
    // keeps a single owner.
    std::swap(flags_, other.flags_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bytes_per_pixel_, other.bytes_per_pixel_);
    std::swap(row_size_, other.row_size_);
    std::swap(buffer_, other.buffer_);
    std::swap(data_size_, other.data_size_);
    return *this;
}

// Clears the sizes along with the pointer, so a second call is harmless and the image can be
// filled again.
void ImageBuffer::release() {
    std::free(buffer_);
    buffer_ = nullptr;
    flags_ = 0;
    width_ = 0;
    height_ = 0;
    bytes_per_pixel_ = 0;
    row_size_ = 0;
    data_size_ = 0;
}

// The arguments are copies, so callers may pass this image's own fields although release zeroes
// them first. The block must not be the one already held, since that one is freed. For run-length
// images data_size is the length of the packets, not width x height x bytes per pixel.
void ImageBuffer::adopt(uint8_t* buffer, uint32_t flags, int32_t width, int32_t height,
                        int32_t bytes_per_pixel, int32_t data_size) {
    release();
    buffer_ = buffer;
    flags_ = flags;
    width_ = width;
    height_ = height;
    bytes_per_pixel_ = bytes_per_pixel;
    row_size_ = width * bytes_per_pixel;
    data_size_ = data_size;
}

bool ImageBuffer::load_from_memory(const void* bytes, int32_t length, bool with_alpha) {
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    // Missing data or a negative length is treated as an empty input, so the format tests below
    // never get a length without bytes.
    if (!data || length < 0) length = 0;
    platform::DecodedPixels decoded;
    std::string error;
    if (platform::is_png(data, length)) {
        if (!platform::decode_png(data, length, kHeaderSize, decoded, error)) return log_decode_error(error);
    } else {
        // The TGA decoder has three outcomes: a broken TGA ends the load with its error, while
        // data of another kind goes on to the JPEG test.
        platform::DecodeStatus tga = platform::decode_tga(data, length, kHeaderSize, decoded, error);
        if (tga == platform::DecodeStatus::kFailed) return log_decode_error(error);
        if (tga == platform::DecodeStatus::kNotThisKind) {
            if (!platform::is_jpeg(data, length)) return log_error("Image data is neither PNG, TGA nor JPEG");
            if (!platform::decode_jpeg(data, length, with_alpha, kHeaderSize, decoded, error))
                return log_decode_error(error);
        }
    }
    uint32_t flags = (decoded.alpha ? kAlpha : 0u) | (decoded.run_length ? kRunLength : 0u);
    // The decoders were given kHeaderSize so that their block already has the header room in
    // front. The image takes over that block, and this is the first point where its old contents
    // are touched.
    adopt(decoded.block, flags, decoded.width, decoded.height, decoded.bytes_per_pixel,
          static_cast<int32_t>(decoded.data_size));
    return true;
}

bool ImageBuffer::load_png(const DataFileMap& map, bool single_channel) {
    platform::PngAlphaPlane png;
    std::string error;
    if (!platform::decode_png_alpha(map.data(), map.size(), png, error)) return log_decode_error(error);
    ImageBuffer result;
    bool has_size = width_ != 0 || height_ != 0;
    if (png.colour == platform::PngColour::kRgb) return log_error("PNG READER: Can't load alpha from PNG");
    if (png.colour == platform::PngColour::kOther) return log_error("PNG READER: wrong PNG color scheme");
    // An image that already has a size gives its colours to the result, so the alpha plane must
    // match it pixel for pixel.
    if (has_size && (width_ != png.width || height_ != png.height)) {
        return log_error(
            "PNG READER: Can't load alpha. Image size is different: expected [%ix%i] but found [%ix%i]",
            width_, height_, png.width, png.height);
    }
    // The alpha goes into a copy, so that a failure leaves the image as it was.
    bool prepared = has_size ? result.copy_from(*this) && result.expand_rle()
                             : result.set_size(!single_channel, png.height, png.width);
    // An empty image was sized to 3 bytes a pixel for single_channel, which this call turns into
    // 1, or to 4 otherwise, which it leaves alone. An existing image was expanded first, because
    // the loop below writes at fixed offsets. A one-byte image fails here unless single_channel is
    // set.
    if (!prepared || !result.set_alpha_channel(true, single_channel)) return false;
    int32_t bpp = result.bytes_per_pixel_;
    for (int32_t y = 0; y < png.height; ++y) {
        uint8_t* target = result.pixels() + static_cast<int64_t>(y) * result.row_size_;
        const uint8_t* alpha = png.alpha.data() + static_cast<size_t>(y) * png.width;
        // Writes the last byte of each pixel. For x = 2 that is offset 11 with 4 bytes a pixel,
        // and offset 2 with 1 byte, where the value is the whole pixel.
        for (int32_t x = 0; x < png.width; ++x) target[x * bpp + bpp - 1] = alpha[x];
    }
    *this = std::move(result);
    return true;
}

bool ImageBuffer::expand_rle() {
    if (!is_run_length()) return true;
    // Computed from the dimensions, since data_size_ holds the packed length here.
    int64_t data_size = pixel_data_size(width_, height_, bytes_per_pixel_);
    uint8_t* buffer = data_size < 0 ? nullptr : allocate_image(data_size);
    if (!buffer) return log_error("Can't allocate %ix%i pixels to expand the image", width_, height_);
    platform::RunLengthResult result =
        platform::expand_run_length(pixels(), data_size_, bytes_per_pixel_,
                                    static_cast<int64_t>(width_) * height_, buffer + kHeaderSize, nullptr);
    if (result != platform::RunLengthResult::kOk) {
        // Only the new block is dropped; the image keeps its packets and its flag.
        std::free(buffer);
        return log_decode_error(platform::run_length_fault_text(result, width_, height_));
    }
    // The header is carried over unchanged and may no longer describe the pixels; make_tga_header
    // rebuilds it before a write.
    std::memcpy(buffer, buffer_, kHeaderSize);
    adopt(buffer, flags_ & ~kRunLength, width_, height_, bytes_per_pixel_, static_cast<int32_t>(data_size));
    return true;
}

void ImageBuffer::make_tga_header() {
    if (!buffer_) return;
    std::memset(buffer_, 0, kHeaderSize);
    // TGA image type 10 is run-length true colour, and 2 is the same without packing.
    buffer_[2] = is_run_length() ? 10 : 2;
    // Width and height are stored low byte first: 1920 is 0x780, so bytes 12 and 13 become 0x80
    // and 0x07.
    buffer_[12] = static_cast<uint8_t>(width_ & 0xFF);
    buffer_[13] = static_cast<uint8_t>((width_ >> 8) & 0xFF);
    buffer_[14] = static_cast<uint8_t>(height_ & 0xFF);
    buffer_[15] = static_cast<uint8_t>((height_ >> 8) & 0xFF);
    buffer_[16] = static_cast<uint8_t>(bytes_per_pixel_ * 8);
    // Bit 0x20 says the first row is the top one; without it readers would show the image upside
    // down. The low bits give the alpha depth, so an image with alpha gets 0x28.
    buffer_[17] = static_cast<uint8_t>(0x20 | (has_alpha() ? 8 : 0));
}

int32_t ImageBuffer::write_tga(DataStream& stream) {
    if (!buffer_) {
        log_error("Can't write an empty image as TGA");
        return -1;
    }
    // Other operations don't keep the header current, so it is made anew for each write. A
    // run-length image is written as packets, without expanding.
    make_tga_header();
    return stream.write(buffer_, kHeaderSize + data_size_);
}

bool ImageBuffer::save_tga(const char* path) {
    if (!path || !*path) return log_error("Can't save an image as TGA without a path");
    MemoryStream stream;
    // The image is written to memory first, so an empty one fails before the save to the path
    // starts.
    if (write_tga(stream) < 0) return false;
    FilePath file(path);
    file.set_extension(".tga");
    return save_stream_to_path(file, stream);
}

bool ImageBuffer::encode_jpeg(ByteBuffer& out, int32_t quality) {
    // Frees what out held, so the caller must have initialised it, as write_jpeg does.
    byte_buffer_free(out);
    if (!buffer_ || width_ <= 0 || height_ <= 0) return log_error("Can't encode an empty image as JPEG");
    // The encoder takes plain pixels, so a packed image is expanded, and it stays expanded
    // afterwards.
    if (!expand_rle()) return false;
    uint8_t* encoded = nullptr;
    int64_t written = 0;
    if (!platform::encode_jpeg(pixels(), width_, height_, bytes_per_pixel_, quality, &encoded, &written)) {
        return log_error("Can't encode a %ix%i image as JPEG", width_, height_);
    }
    // The byte count in out is 32 bits wide; a longer result is freed here because nobody else
    // owns it yet.
    if (written > INT32_MAX) {
        std::free(encoded);
        return log_error("Can't encode a %ix%i image as JPEG", width_, height_);
    }
    // From here the caller owns the encoded bytes.
    out.data = encoded;
    out.count = static_cast<int32_t>(written);
    return true;
}

int32_t ImageBuffer::write_jpeg(int32_t quality, DataStream& stream) {
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    if (!encode_jpeg(jpeg, quality)) return -1;
    int32_t written = stream.write(jpeg.data, jpeg.count);
    // Freed whatever the write returned; that result is passed on unchanged.
    byte_buffer_free(jpeg);
    return written;
}

// Existing bytes stay at their offsets and are not rearranged into the new pixels. A 2 x 1 image
// going from 3 to 4 bytes a pixel keeps its 6 bytes and gets 2 zeroed ones, so the first pixel's
// fourth byte is what was the second pixel's blue. Use set_alpha_channel to convert pixel by
// pixel. Note that height comes before width.
bool ImageBuffer::set_size(bool with_alpha, int32_t height, int32_t width) {
    int32_t bpp = with_alpha ? 4 : 3;
    int64_t data_size = pixel_data_size(width, height, bpp);
    if (data_size < 0) return log_error("Can't size an image to %ix%i pixels", width, height);
    int64_t old_end = buffer_ ? kHeaderSize + data_size_ : 0;
    int64_t new_end = kHeaderSize + data_size;
    // The result goes into a local first: when realloc fails the old block is still valid and the
    // image still owns it. With no old block this acts as malloc.
    uint8_t* buffer = static_cast<uint8_t*>(std::realloc(buffer_, static_cast<size_t>(new_end)));
    if (!buffer) return log_error("Can't allocate %ix%i pixels", width, height);
    if (new_end > old_end) std::memset(buffer + old_end, 0, static_cast<size_t>(new_end - old_end));
    buffer_ = buffer;
    flags_ = (flags_ & ~(kAlpha | kRunLength)) | (with_alpha ? kAlpha : 0u);
    width_ = width;
    height_ = height;
    bytes_per_pixel_ = bpp;
    row_size_ = width * bpp;
    data_size_ = static_cast<int32_t>(data_size);
    return true;
}

bool ImageBuffer::copy_from(const ImageBuffer& source) {
    if (this == &source) return true;
    // A source without a block passes on its dimensions and flags only; data_size_ stays 0 from
    // the release.
    if (!source.buffer_) {
        release();
        flags_ = source.flags_;
        width_ = source.width_;
        height_ = source.height_;
        bytes_per_pixel_ = source.bytes_per_pixel_;
        row_size_ = source.row_size_;
        return true;
    }
    uint8_t* buffer = allocate_image(source.data_size_);
    if (!buffer) return log_error("Can't allocate %i bytes to copy an image", source.data_size_);
    // Copies the header and the stored bytes as they are, so a run-length source gives a
    // run-length copy.
    std::memcpy(buffer, source.buffer_, static_cast<size_t>(kHeaderSize + source.data_size_));
    adopt(buffer, source.flags_, source.width_, source.height_, source.bytes_per_pixel_, source.data_size_);
    return true;
}

bool ImageBuffer::copy_rgb_from(const ImageBuffer& source) {
    // The source is const, so a temporary copy is expanded instead. That copy no longer has the
    // flag, so the call goes only one level deeper.
    if (source.is_run_length()) {
        ImageBuffer expanded;
        return expanded.copy_from(source) && expanded.expand_rle() && copy_rgb_from(expanded);
    }
    int64_t data_size = pixel_data_size(source.width_, source.height_, 3);
    uint8_t* buffer = data_size < 0 ? nullptr : allocate_image(data_size);
    if (!buffer) return log_error("Can't allocate %ix%i pixels", source.width_, source.height_);
    int64_t pixel_count = static_cast<int64_t>(source.width_) * source.height_;
    int32_t bpp = source.bytes_per_pixel_;
    const uint8_t* from = source.pixels();
    uint8_t* to = buffer + kHeaderSize;
    // The null test covers a source that has dimensions but no block; the result then stays black.
    for (int64_t i = 0; from && i < pixel_count; ++i) {
        const uint8_t* pixel = from + i * bpp;
        // A one-byte image is grey.
        to[i * 3 + 0] = pixel[0];
        // A grey value of 90 becomes 90, 90, 90, while a four-byte source just loses its alpha.
        to[i * 3 + 1] = bpp >= 3 ? pixel[1] : pixel[0];
        to[i * 3 + 2] = bpp >= 3 ? pixel[2] : pixel[0];
    }
    // The source is read in full before the old block goes, so an image can be its own source.
    adopt(buffer, 0, source.width_, source.height_, 3, static_cast<int32_t>(data_size));
    return true;
}

// Works out the new pixel size and flags first, and touches the pixels only when the size changes.
bool ImageBuffer::set_alpha_channel(bool on, bool single_channel) {
    int32_t bpp = bytes_per_pixel_;
    int32_t new_bpp = bpp;
    uint32_t new_flags = flags_;
    if (on && single_channel) {
        new_bpp = 1;
        new_flags &= ~kAlpha;
    } else if (on) {
        // A single byte holds no B, G, R to carry over into a four-byte pixel.
        if (bpp == 1) return log_error("Can't give a single-channel image an alpha channel");
        new_bpp = 4;
        new_flags |= kAlpha;
    } else {
        if (bpp == 4) new_bpp = 3;
        new_flags &= ~kAlpha;
    }
    // Only the flags change here. Turning alpha on for a four-byte image therefore keeps its alpha
    // values instead of resetting them to 0.
    if (new_bpp == bpp) {
        flags_ = new_flags;
        return true;
    }
    if (!expand_rle()) return false;
    int64_t data_size = pixel_data_size(width_, height_, new_bpp);
    uint8_t* buffer = data_size < 0 ? nullptr : allocate_image(data_size);
    if (!buffer) return log_error("Can't allocate %ix%i pixels", width_, height_);
    int64_t pixel_count = static_cast<int64_t>(width_) * height_;
    const uint8_t* from = pixels();
    uint8_t* to = buffer + kHeaderSize;
    // Colour bytes carry over; a new alpha or single byte starts at 0.
    if (new_bpp > 1 && from) {
        // The old pixel has at least 3 bytes here, as one-byte images have already returned. Going
        // from 3 to 4 bytes, pixel 2 moves from bytes 6-8 to bytes 8-10, and byte 11 keeps its 0.
        for (int64_t i = 0; i < pixel_count; ++i) std::memcpy(to + i * new_bpp, from + i * bpp, 3);
    }
    adopt(buffer, new_flags, width_, height_, new_bpp, static_cast<int32_t>(data_size));
    return true;
}

void ImageBuffer::fill(uint32_t colour) {
    // One-byte and empty images are left alone without a message.
    if (!expand_rle() || bytes_per_pixel_ < 3 || !buffer_) return;
    int64_t pixel_count = static_cast<int64_t>(width_) * height_;
    uint8_t* to = pixels();
    for (int64_t i = 0; i < pixel_count; ++i) {
        uint8_t* pixel = to + i * bytes_per_pixel_;
        // 0x112233 is stored as 0x33, 0x22, 0x11. A fourth byte, if there is one, keeps its alpha.
        pixel[0] = static_cast<uint8_t>(colour & 0xFF);
        pixel[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
        pixel[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    }
}
