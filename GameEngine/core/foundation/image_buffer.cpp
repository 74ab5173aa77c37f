#include "core/foundation/image_buffer.h"

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/foundation/data_file_map.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/win_file_stream.h"
#include "platform/system/environment.h"

// libpng and libjpeg report errors by longjmp. The functions that call setjmp,
// and every function of ours that the jump can cross, hold plain data only:
// their state lives in records the caller owns, and nothing in them has a
// destructor that the jump would skip.

namespace {

constexpr int32_t kHeaderSize = ImageBuffer::kHeaderSize;
constexpr int64_t kMaxDataSize = INT32_MAX - kHeaderSize;

// The pixel bytes of an image of that size, or -1 when they would not fit the
// 32-bit sizes the image keeps.
int64_t pixel_data_size(int64_t width, int64_t height, int64_t bytes_per_pixel) {
    if (width < 0 || height < 0 || bytes_per_pixel <= 0) return -1;
    if (width > kMaxDataSize || height > kMaxDataSize) return -1;
    int64_t row = width * bytes_per_pixel;
    if (row > kMaxDataSize) return -1;
    if (height > 0 && row > kMaxDataSize / height) return -1;
    return row * height;
}

// Logs the refusal of a picture beyond ImageBuffer::decodable_size; false.
bool log_too_large(const char* reader, int64_t width, int64_t height) {
    return log_error(
        "%s: Image of %llix%lli pixels is too large (at most %i pixels a side and %lli MB of pixels)", reader,
        static_cast<long long>(width), static_cast<long long>(height), ImageBuffer::kMaxDecodedSide,
        static_cast<long long>(ImageBuffer::kMaxDecodedBytes >> 20));
}

// A zeroed block for the header and the pixels.
uint8_t* allocate_image(int64_t data_size) {
    return static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(kHeaderSize + data_size)));
}

// ---- TGA run-length packets

enum class RleResult { kOk, kTruncated, kOverrun };

// Expands packets into pixel_count pixels of bpp bytes (into out, or only
// measuring when out is null). A packet byte h gives (h & 0x7F) + 1 pixels: one
// pixel repeated with bit 7, literal pixels without it. consumed gets the
// encoded bytes used.
RleResult decode_rle(const uint8_t* in, int64_t in_size, int32_t bpp, int64_t pixel_count, uint8_t* out,
                     int64_t* consumed) {
    int64_t read = 0;
    int64_t done = 0;
    while (done < pixel_count) {
        if (read >= in_size) return RleResult::kTruncated;
        uint8_t packet = in[read++];
        int64_t count = (packet & 0x7F) + 1;
        if (count > pixel_count - done) return RleResult::kOverrun;
        bool repeated = (packet & 0x80) != 0;
        int64_t source_bytes = repeated ? bpp : count * bpp;
        if (source_bytes > in_size - read) return RleResult::kTruncated;
        if (out) {
            uint8_t* target = out + done * bpp;
            if (repeated) {
                for (int64_t i = 0; i < count; ++i) std::memcpy(target + i * bpp, in + read, bpp);
            } else {
                std::memcpy(target, in + read, static_cast<size_t>(source_bytes));
            }
        }
        read += source_bytes;
        done += count;
    }
    if (consumed) *consumed = read;
    return RleResult::kOk;
}

bool log_rle_fault(RleResult result, int32_t width, int32_t height) {
    if (result == RleResult::kTruncated) {
        return log_error("TGA READER: Run-length data ends before the %ix%i pixels are complete", width,
                         height);
    }
    return log_error("TGA READER: Run-length packet runs past the %ix%i pixels", width, height);
}

// ---- TGA reading

struct DecodedImage {
    uint8_t* buffer;
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel;
    int32_t data_size;
};

enum class TgaResult { kNotTga, kDamaged, kLoaded };

void copy_rows_reversed(const uint8_t* source, uint8_t* target, int64_t row_size, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(target + (height - 1 - y) * row_size, source + y * row_size,
                    static_cast<size_t>(row_size));
    }
}

TgaResult read_tga(const uint8_t* bytes, int32_t length, DecodedImage* out) {
    if (length <= 17) return TgaResult::kNotTga;
    if (bytes[0] != 0 || bytes[1] != 0 || (bytes[2] != 2 && bytes[2] != 10) || bytes[3] != 0 ||
        bytes[4] != 0 || bytes[5] != 0 || bytes[6] != 0) {
        return TgaResult::kNotTga;
    }
    int32_t width = bytes[12] | (bytes[13] << 8);
    int32_t height = bytes[14] | (bytes[15] << 8);
    int32_t depth = bytes[16];
    uint8_t descriptor = bytes[17];
    if (depth != 8 && depth != 24 && depth != 32) {
        log_error("TGA READER: Unsupported pixel depth %i", depth);
        return TgaResult::kDamaged;
    }
    if (width == 0 || height == 0) {
        log_error("TGA READER: Image of %ix%i pixels has no pixels", width, height);
        return TgaResult::kDamaged;
    }
    if (!ImageBuffer::decodable_size(width, height)) {
        log_too_large("TGA READER", width, height);
        return TgaResult::kDamaged;
    }
    int32_t bpp = depth / 8;
    int64_t data_size = pixel_data_size(width, height, bpp);
    bool run_length = bytes[2] == 10;
    bool bottom_up = (descriptor & 0x20) == 0;
    uint32_t flags = ((descriptor & 0x0F) == 8 || depth == 32) ? ImageBuffer::kAlpha : 0u;
    const uint8_t* input = bytes + kHeaderSize;
    int64_t input_size = length - kHeaderSize;
    int64_t pixel_count = static_cast<int64_t>(width) * height;
    int64_t row_size = static_cast<int64_t>(width) * bpp;

    // Every packet is checked before anything is allocated, so a few bytes
    // cannot claim a huge image.
    int64_t encoded_size = 0;
    if (run_length) {
        RleResult result = decode_rle(input, input_size, bpp, pixel_count, nullptr, &encoded_size);
        if (result != RleResult::kOk) {
            log_rle_fault(result, width, height);
            return TgaResult::kDamaged;
        }
    } else if (input_size < data_size) {
        log_error("TGA READER: Pixel data is cut short: %lli of %lli bytes",
                  static_cast<long long>(input_size), static_cast<long long>(data_size));
        return TgaResult::kDamaged;
    }

    int64_t kept_size = run_length && !bottom_up ? encoded_size : data_size;
    uint8_t* buffer = allocate_image(kept_size);
    if (!buffer) {
        log_error("TGA READER: Can't allocate %lli bytes of pixels", static_cast<long long>(kept_size));
        return TgaResult::kDamaged;
    }
    uint8_t* pixels = buffer + kHeaderSize;
    if (!bottom_up) {
        // Top-down pixels stay as they are, run-length packets included.
        std::memcpy(pixels, input, static_cast<size_t>(kept_size));
        if (run_length) flags |= ImageBuffer::kRunLength;
    } else if (run_length) {
        uint8_t* expanded = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(data_size)));
        if (!expanded) {
            std::free(buffer);
            log_error("TGA READER: Can't allocate %lli bytes of pixels", static_cast<long long>(data_size));
            return TgaResult::kDamaged;
        }
        decode_rle(input, input_size, bpp, pixel_count, expanded, nullptr);
        copy_rows_reversed(expanded, pixels, row_size, height);
        std::free(expanded);
    } else {
        copy_rows_reversed(input, pixels, row_size, height);
    }
    *out = DecodedImage{buffer, flags, width, height, bpp, static_cast<int32_t>(kept_size)};
    return TgaResult::kLoaded;
}

// ---- PNG reading

struct PngSource {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

// The decoded rows, 8 bits a sample, and the colour type of the file.
struct PngPixels {
    uint8_t* data;
    png_bytep* rows;
    int32_t width;
    int32_t height;
    int64_t row_bytes;
    int colour_type;
};

void free_png_pixels(PngPixels* pixels) {
    std::free(pixels->rows);
    std::free(pixels->data);
    pixels->rows = nullptr;
    pixels->data = nullptr;
}

void png_read_memory(png_structp png, png_bytep destination, size_t n) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > source->size - source->position) png_error(png, "read past the end of the data");
    std::memcpy(destination, source->bytes + source->position, n);
    source->position += n;
}

void png_report_error(png_structp png, png_const_charp message) {
    char text[256];
    std::snprintf(text, sizeof(text), "libpng error: %s\n", message);
    platform::debug_output(text);
    png_longjmp(png, 1);
}

void png_report_warning(png_structp, png_const_charp message) {
    char text[256];
    std::snprintf(text, sizeof(text), "libpng warning: %s\n", message);
    platform::debug_output(text);
}

struct PngReader {
    png_structp png;
    png_infop info;
    PngSource source;
};

bool abandon_png(PngReader* reader, PngPixels* out, const char* message) {
    png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    free_png_pixels(out);
    return log_error("%s", message);
}

bool decode_png(const uint8_t* bytes, int32_t length, PngReader* reader, PngPixels* out) {
    *out = PngPixels{};
    *reader = PngReader{};
    if (!bytes || length < 8) return log_error("PNG READER: File could not be read");
    reader->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_report_error, png_report_warning);
    if (!reader->png) return log_error("PNG READER: png_create_read_struct failed");
    reader->info = png_create_info_struct(reader->png);
    if (!reader->info) return abandon_png(reader, out, "PNG READER: png_create_info_struct failed");
    reader->source = PngSource{bytes, static_cast<size_t>(length), 0};

    if (setjmp(png_jmpbuf(reader->png))) return abandon_png(reader, out, "PNG READER: Error during init_io");
    png_set_read_fn(reader->png, &reader->source, png_read_memory);
    png_read_info(reader->png, reader->info);
    png_uint_32 width = png_get_image_width(reader->png, reader->info);
    png_uint_32 height = png_get_image_height(reader->png, reader->info);
    if (!ImageBuffer::decodable_size(width, height)) {
        png_destroy_read_struct(&reader->png, &reader->info, nullptr);
        return log_too_large("PNG READER", width, height);
    }
    int bit_depth = png_get_bit_depth(reader->png, reader->info);
    out->colour_type = png_get_color_type(reader->png, reader->info);
    // Rows are handed on as 8-bit samples.
    if (bit_depth == 16) png_set_strip_16(reader->png);
    if (out->colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(reader->png);
    png_set_interlace_handling(reader->png);
    png_read_update_info(reader->png, reader->info);
    // Rows of 8-bit samples, at most four a pixel: within the bound checked above.
    size_t row_bytes = png_get_rowbytes(reader->png, reader->info);
    if (row_bytes > static_cast<size_t>(width) * 4) {
        png_destroy_read_struct(&reader->png, &reader->info, nullptr);
        return log_error("PNG READER: Rows of %zu bytes for %u pixels are more than four bytes a pixel",
                         row_bytes, width);
    }
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->row_bytes = static_cast<int64_t>(row_bytes);
    out->data = static_cast<uint8_t*>(std::malloc(row_bytes * height + 1));
    out->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height + 1)));
    if (!out->data || !out->rows)
        return abandon_png(reader, out, "PNG READER: Can't allocate the image rows");
    for (png_uint_32 y = 0; y < height; ++y) out->rows[y] = out->data + row_bytes * y;

    if (setjmp(png_jmpbuf(reader->png)))
        return abandon_png(reader, out, "PNG READER: Error during read_image");
    png_read_image(reader->png, out->rows);
    png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    return true;
}

// The sample of a pixel that carries its alpha: the alpha of an RGBA row, the
// grey level of a grey one.
uint8_t png_alpha(const PngPixels& png, int32_t x, int32_t y) {
    const uint8_t* row = png.rows[y];
    return png.colour_type == PNG_COLOR_TYPE_RGBA ? row[x * 4 + 3] : row[x];
}

// ---- JPEG

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    void (*standard_emit)(j_common_ptr, int);
    bool ended_early;
};

void jpeg_report_message(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX + 1];
    (*info->err->format_message)(info, message);
    std::strcat(message, "\n");
    platform::debug_output(message);
}

void jpeg_abandon(j_common_ptr info) {
    jpeg_report_message(info);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// libjpeg takes data that ends early, the file's or a data segment's, for a
// warning and goes on with grey rows; here it ends the decode.
void jpeg_emit(j_common_ptr info, int level) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    error->standard_emit(info, level);
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        error->ended_early = true;
        std::longjmp(error->jump, 1);
    }
}

void jpeg_install_error(JpegError* error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = jpeg_abandon;
    error->manager.output_message = jpeg_report_message;
    error->standard_emit = error->manager.emit_message;
    error->manager.emit_message = jpeg_emit;
    error->ended_early = false;
}

struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegError error;
    uint8_t* buffer;
    uint8_t* row;
};

bool is_jpeg(const uint8_t* bytes, int32_t length) {
    return bytes && length > 1 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool decode_jpeg(const uint8_t* bytes, int32_t length, bool with_alpha, JpegDecoder* decoder,
                 DecodedImage* out) {
    decoder->buffer = nullptr;
    decoder->row = nullptr;
    decoder->info.err = &decoder->error.manager;
    jpeg_install_error(&decoder->error);
    if (setjmp(decoder->error.jump)) {
        jpeg_destroy_decompress(&decoder->info);
        std::free(decoder->row);
        std::free(decoder->buffer);
        if (decoder->error.ended_early)
            return log_error("JPEG READER: Data ends before the image is complete");
        return false;
    }
    jpeg_create_decompress(&decoder->info);
    jpeg_mem_src(&decoder->info, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&decoder->info, TRUE);
    // Starting the decompression allocates for the whole picture already.
    if (!ImageBuffer::decodable_size(decoder->info.image_width, decoder->info.image_height)) {
        log_too_large("JPEG READER", decoder->info.image_width, decoder->info.image_height);
        jpeg_destroy_decompress(&decoder->info);
        return false;
    }
    decoder->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder->info);
    int32_t bpp = with_alpha ? 4 : 3;
    int64_t data_size = pixel_data_size(decoder->info.output_width, decoder->info.output_height, bpp);
    if (decoder->info.output_components != 3 || data_size < 0)
        ERREXIT(&decoder->info, JERR_CONVERSION_NOTIMPL);
    int32_t width = static_cast<int32_t>(decoder->info.output_width);
    int32_t height = static_cast<int32_t>(decoder->info.output_height);
    decoder->buffer = allocate_image(data_size);
    decoder->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
    if (!decoder->buffer || !decoder->row) ERREXIT1(&decoder->info, JERR_OUT_OF_MEMORY, 0);
    while (decoder->info.output_scanline < decoder->info.output_height) {
        uint8_t* target =
            decoder->buffer + kHeaderSize + static_cast<int64_t>(decoder->info.output_scanline) * width * bpp;
        JSAMPROW row = decoder->row;
        if (jpeg_read_scanlines(&decoder->info, &row, 1) != 1) ERREXIT(&decoder->info, JERR_INPUT_EMPTY);
        for (int32_t x = 0; x < width; ++x) {
            target[x * bpp + 0] = decoder->row[x * 3 + 2];
            target[x * bpp + 1] = decoder->row[x * 3 + 1];
            target[x * bpp + 2] = decoder->row[x * 3 + 0];
            if (bpp == 4) target[x * bpp + 3] = 255;
        }
    }
    jpeg_finish_decompress(&decoder->info);
    jpeg_destroy_decompress(&decoder->info);
    std::free(decoder->row);
    *out = DecodedImage{decoder->buffer,
                        with_alpha ? ImageBuffer::kAlpha : 0u,
                        width,
                        height,
                        bpp,
                        static_cast<int32_t>(data_size)};
    return true;
}

struct JpegEncoder {
    jpeg_compress_struct info;
    JpegError error;
    jpeg_destination_mgr destination;
    uint8_t* output;
    size_t capacity;
    uint8_t* row;
};

void jpeg_start_output(j_compress_ptr info) {
    JpegEncoder* encoder = static_cast<JpegEncoder*>(info->client_data);
    encoder->destination.next_output_byte = encoder->output;
    encoder->destination.free_in_buffer = encoder->capacity;
}

// The buffer is full: it doubles, so that any image fits.
boolean jpeg_grow_output(j_compress_ptr info) {
    JpegEncoder* encoder = static_cast<JpegEncoder*>(info->client_data);
    size_t grown = encoder->capacity * 2;
    uint8_t* block = static_cast<uint8_t*>(std::realloc(encoder->output, grown));
    if (!block) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    encoder->output = block;
    encoder->destination.next_output_byte = block + encoder->capacity;
    encoder->destination.free_in_buffer = grown - encoder->capacity;
    encoder->capacity = grown;
    return TRUE;
}

void jpeg_end_output(j_compress_ptr) {}

bool encode_jpeg_rows(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, int32_t quality,
                      JpegEncoder* encoder, int64_t* written) {
    int64_t estimate = static_cast<int64_t>(width) * height * 4;
    encoder->capacity = static_cast<size_t>(estimate > 1024 ? estimate : 1024);
    encoder->output = static_cast<uint8_t*>(std::malloc(encoder->capacity));
    encoder->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
    encoder->info.err = &encoder->error.manager;
    jpeg_install_error(&encoder->error);
    if (setjmp(encoder->error.jump)) {
        jpeg_destroy_compress(&encoder->info);
        std::free(encoder->row);
        std::free(encoder->output);
        encoder->output = nullptr;
        return false;
    }
    jpeg_create_compress(&encoder->info);
    if (!encoder->output || !encoder->row) ERREXIT1(&encoder->info, JERR_OUT_OF_MEMORY, 0);
    encoder->info.client_data = encoder;
    encoder->destination.init_destination = jpeg_start_output;
    encoder->destination.empty_output_buffer = jpeg_grow_output;
    encoder->destination.term_destination = jpeg_end_output;
    encoder->info.dest = &encoder->destination;
    encoder->info.image_width = static_cast<JDIMENSION>(width);
    encoder->info.image_height = static_cast<JDIMENSION>(height);
    encoder->info.input_components = 3;
    encoder->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder->info);
    jpeg_set_quality(&encoder->info, quality, FALSE);
    jpeg_start_compress(&encoder->info, TRUE);
    while (encoder->info.next_scanline < encoder->info.image_height) {
        const uint8_t* source = pixels + static_cast<int64_t>(encoder->info.next_scanline) * width * bpp;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = source + x * bpp;
            // A one-byte image is grey.
            encoder->row[x * 3 + 0] = bpp >= 3 ? pixel[2] : pixel[0];
            encoder->row[x * 3 + 1] = bpp >= 3 ? pixel[1] : pixel[0];
            encoder->row[x * 3 + 2] = pixel[0];
        }
        JSAMPROW row = encoder->row;
        jpeg_write_scanlines(&encoder->info, &row, 1);
    }
    jpeg_finish_compress(&encoder->info);
    *written = static_cast<int64_t>(encoder->capacity - encoder->destination.free_in_buffer);
    jpeg_destroy_compress(&encoder->info);
    std::free(encoder->row);
    return true;
}

}  // namespace

// ---- ImageBuffer

bool ImageBuffer::decodable_size(int64_t width, int64_t height) {
    if (width < 0 || height < 0 || width > kMaxDecodedSide || height > kMaxDecodedSide) return false;
    return width * height * 4 <= kMaxDecodedBytes;
}

ImageBuffer::~ImageBuffer() {
    release();
}

ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept {
    *this = std::move(other);
}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::swap(flags_, other.flags_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bytes_per_pixel_, other.bytes_per_pixel_);
    std::swap(row_size_, other.row_size_);
    std::swap(buffer_, other.buffer_);
    std::swap(data_size_, other.data_size_);
    return *this;
}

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
    if (!data || length < 0) length = 0;

    if (length >= 8 && png_sig_cmp(data, 0, 8) == 0) {
        PngReader reader;
        PngPixels png;
        if (!decode_png(data, length, &reader, &png)) return false;
        int32_t bpp = 0;
        if (png.colour_type == PNG_COLOR_TYPE_RGB || png.colour_type == PNG_COLOR_TYPE_GRAY) bpp = 3;
        if (png.colour_type == PNG_COLOR_TYPE_RGBA) bpp = 4;
        if (bpp == 0) {
            free_png_pixels(&png);
            return log_error("PNG READER: wrong PNG color scheme");
        }
        int64_t data_size = pixel_data_size(png.width, png.height, bpp);
        uint8_t* buffer = allocate_image(data_size);
        if (!buffer) {
            free_png_pixels(&png);
            return log_error("PNG READER: Can't allocate the image rows");
        }
        for (int32_t y = 0; y < png.height; ++y) {
            const uint8_t* source = png.rows[y];
            uint8_t* target = buffer + kHeaderSize + static_cast<int64_t>(y) * png.width * bpp;
            for (int32_t x = 0; x < png.width; ++x) {
                uint8_t* pixel = target + x * bpp;
                if (png.colour_type == PNG_COLOR_TYPE_GRAY) {
                    pixel[0] = pixel[1] = pixel[2] = source[x];
                    continue;
                }
                const uint8_t* sample = source + x * bpp;
                pixel[0] = sample[2];
                pixel[1] = sample[1];
                pixel[2] = sample[0];
                if (bpp == 4) pixel[3] = sample[3];
            }
        }
        free_png_pixels(&png);
        adopt(buffer, bpp == 4 ? kAlpha : 0u, png.width, png.height, bpp, static_cast<int32_t>(data_size));
        return true;
    }

    DecodedImage decoded{};
    TgaResult tga = read_tga(data, length, &decoded);
    if (tga == TgaResult::kDamaged) return false;
    if (tga == TgaResult::kNotTga) {
        if (!is_jpeg(data, length)) return log_error("Image data is neither PNG, TGA nor JPEG");
        JpegDecoder decoder;
        if (!decode_jpeg(data, length, with_alpha, &decoder, &decoded)) return false;
    }
    adopt(decoded.buffer, decoded.flags, decoded.width, decoded.height, decoded.bytes_per_pixel,
          decoded.data_size);
    return true;
}

bool ImageBuffer::load_png(const DataFileMap& map, bool single_channel) {
    PngReader reader;
    PngPixels png;
    if (!decode_png(map.data(), map.size(), &reader, &png)) return false;
    bool loaded = false;
    ImageBuffer result;
    bool has_size = width_ != 0 || height_ != 0;
    if (png.colour_type == PNG_COLOR_TYPE_RGB) {
        log_error("PNG READER: Can't load alpha from PNG");
    } else if (png.colour_type != PNG_COLOR_TYPE_RGBA && png.colour_type != PNG_COLOR_TYPE_GRAY) {
        log_error("PNG READER: wrong PNG color scheme");
    } else if (has_size && (width_ != png.width || height_ != png.height)) {
        log_error("PNG READER: Can't load alpha. Image size is different: expected [%ix%i] but found [%ix%i]",
                  width_, height_, png.width, png.height);
    } else {
        // The alpha goes into a copy, so that a failure leaves the image as it was.
        bool prepared = has_size ? result.copy_from(*this) && result.expand_rle()
                                 : result.set_size(!single_channel, png.height, png.width);
        if (prepared && result.set_alpha_channel(true, single_channel)) {
            int32_t bpp = result.bytes_per_pixel_;
            for (int32_t y = 0; y < png.height; ++y) {
                uint8_t* target = result.pixels() + static_cast<int64_t>(y) * result.row_size_;
                for (int32_t x = 0; x < png.width; ++x) target[x * bpp + bpp - 1] = png_alpha(png, x, y);
            }
            *this = std::move(result);
            loaded = true;
        }
    }
    free_png_pixels(&png);
    return loaded;
}

bool ImageBuffer::expand_rle() {
    if (!is_run_length()) return true;
    int64_t data_size = pixel_data_size(width_, height_, bytes_per_pixel_);
    uint8_t* buffer = data_size < 0 ? nullptr : allocate_image(data_size);
    if (!buffer) return log_error("Can't allocate %ix%i pixels to expand the image", width_, height_);
    RleResult result = decode_rle(pixels(), data_size_, bytes_per_pixel_,
                                  static_cast<int64_t>(width_) * height_, buffer + kHeaderSize, nullptr);
    if (result != RleResult::kOk) {
        std::free(buffer);
        return log_rle_fault(result, width_, height_);
    }
    std::memcpy(buffer, buffer_, kHeaderSize);
    adopt(buffer, flags_ & ~kRunLength, width_, height_, bytes_per_pixel_, static_cast<int32_t>(data_size));
    return true;
}

void ImageBuffer::make_tga_header() {
    if (!buffer_) return;
    std::memset(buffer_, 0, kHeaderSize);
    buffer_[2] = is_run_length() ? 10 : 2;
    buffer_[12] = static_cast<uint8_t>(width_ & 0xFF);
    buffer_[13] = static_cast<uint8_t>((width_ >> 8) & 0xFF);
    buffer_[14] = static_cast<uint8_t>(height_ & 0xFF);
    buffer_[15] = static_cast<uint8_t>((height_ >> 8) & 0xFF);
    buffer_[16] = static_cast<uint8_t>(bytes_per_pixel_ * 8);
    buffer_[17] = static_cast<uint8_t>(0x20 | (has_alpha() ? 8 : 0));
}

int32_t ImageBuffer::write_tga(DataStream& stream) {
    if (!buffer_) {
        log_error("Can't write an empty image as TGA");
        return -1;
    }
    make_tga_header();
    return stream.write(buffer_, kHeaderSize + data_size_);
}

bool ImageBuffer::save_tga(const char* path) {
    if (!path || !*path) return log_error("Can't save an image as TGA without a path");
    MemoryStream stream;
    if (write_tga(stream) < 0) return false;
    FilePath file(path);
    file.set_extension(".tga");
    return save_stream_to_path(file, stream);
}

bool ImageBuffer::encode_jpeg(ByteBuffer& out, int32_t quality) {
    byte_buffer_free(out);
    if (!buffer_ || width_ <= 0 || height_ <= 0) return log_error("Can't encode an empty image as JPEG");
    if (!expand_rle()) return false;
    JpegEncoder encoder;
    int64_t written = 0;
    if (!encode_jpeg_rows(pixels(), width_, height_, bytes_per_pixel_, quality, &encoder, &written)) {
        return log_error("Can't encode a %ix%i image as JPEG", width_, height_);
    }
    if (written > INT32_MAX) {
        std::free(encoder.output);
        return log_error("Can't encode a %ix%i image as JPEG", width_, height_);
    }
    out.data = encoder.output;
    out.count = static_cast<int32_t>(written);
    return true;
}

int32_t ImageBuffer::write_jpeg(int32_t quality, DataStream& stream) {
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    if (!encode_jpeg(jpeg, quality)) return -1;
    int32_t written = stream.write(jpeg.data, jpeg.count);
    byte_buffer_free(jpeg);
    return written;
}

bool ImageBuffer::set_size(bool with_alpha, int32_t height, int32_t width) {
    int32_t bpp = with_alpha ? 4 : 3;
    int64_t data_size = pixel_data_size(width, height, bpp);
    if (data_size < 0) return log_error("Can't size an image to %ix%i pixels", width, height);
    int64_t old_end = buffer_ ? kHeaderSize + data_size_ : 0;
    int64_t new_end = kHeaderSize + data_size;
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
    std::memcpy(buffer, source.buffer_, static_cast<size_t>(kHeaderSize + source.data_size_));
    adopt(buffer, source.flags_, source.width_, source.height_, source.bytes_per_pixel_, source.data_size_);
    return true;
}

bool ImageBuffer::copy_rgb_from(const ImageBuffer& source) {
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
    for (int64_t i = 0; from && i < pixel_count; ++i) {
        const uint8_t* pixel = from + i * bpp;
        // A one-byte image is grey.
        to[i * 3 + 0] = pixel[0];
        to[i * 3 + 1] = bpp >= 3 ? pixel[1] : pixel[0];
        to[i * 3 + 2] = bpp >= 3 ? pixel[2] : pixel[0];
    }
    adopt(buffer, 0, source.width_, source.height_, 3, static_cast<int32_t>(data_size));
    return true;
}

bool ImageBuffer::set_alpha_channel(bool on, bool single_channel) {
    int32_t bpp = bytes_per_pixel_;
    int32_t new_bpp = bpp;
    uint32_t new_flags = flags_;
    if (on && single_channel) {
        new_bpp = 1;
        new_flags &= ~kAlpha;
    } else if (on) {
        if (bpp == 1) return log_error("Can't give a single-channel image an alpha channel");
        new_bpp = 4;
        new_flags |= kAlpha;
    } else {
        if (bpp == 4) new_bpp = 3;
        new_flags &= ~kAlpha;
    }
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
        for (int64_t i = 0; i < pixel_count; ++i) std::memcpy(to + i * new_bpp, from + i * bpp, 3);
    }
    adopt(buffer, new_flags, width_, height_, new_bpp, static_cast<int32_t>(data_size));
    return true;
}

void ImageBuffer::fill(uint32_t colour) {
    if (!expand_rle() || bytes_per_pixel_ < 3 || !buffer_) return;
    int64_t pixel_count = static_cast<int64_t>(width_) * height_;
    uint8_t* to = pixels();
    for (int64_t i = 0; i < pixel_count; ++i) {
        uint8_t* pixel = to + i * bytes_per_pixel_;
        pixel[0] = static_cast<uint8_t>(colour & 0xFF);
        pixel[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
        pixel[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    }
}
