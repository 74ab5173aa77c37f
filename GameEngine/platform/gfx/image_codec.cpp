/*
 * Decodes TGA, PNG and JPEG data held in memory into blocks of 8-bit pixels, and encodes such
 * pixels as PNG or JPEG, again in memory. Each full-picture decoder checks the claimed size before
 * allocating for the pixels, then hands over one malloc-family block whose first header_room bytes
 * are left zero for the caller. PNG and JPEG samples are swapped to blue, green, red order on the
 * way in and back on the way out, while TGA bytes are kept in their stored order. The PNG and JPEG
 * paths work in two layers: an inner function drives the library and returns a plain result, and
 * an outer one turns that result into an error text or the output. The header readers reuse the
 * same checks without producing pixels.
 */
#include "platform/gfx/image_codec.h"

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/environment.h"

// libpng and libjpeg report errors by longjmp. The functions that call setjmp,
// and every function of ours that the jump can cross, hold plain data only:
// their state lives in records the caller owns, and nothing in them has a
// destructor that the jump would skip. Error texts are set outside them.

namespace platform {

namespace {

// A payload of this size plus 18 more bytes still fits a signed 32-bit integer.
constexpr int64_t kMaxDataSize = INT32_MAX - 18;

// The attribute lets the compiler check the arguments against the format. Text beyond 511
// characters is cut off by vsnprintf, not written past the buffer.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The pixel bytes of a picture of that size, or -1 when they would not fit the
// 32-bit sizes an image keeps.
int64_t pixel_data_size(int64_t width, int64_t height, int64_t bytes_per_pixel) {
    // The sides are bounded before they are multiplied, and the last test divides, so no product
    // can overflow. For 30000x30000 at 4 bytes, a row is 120000 bytes and kMaxDataSize / 30000 is
    // 71582, so the answer is -1. A zero side is accepted and gives 0.
    if (width < 0 || height < 0 || bytes_per_pixel <= 0) return -1;
    if (width > kMaxDataSize || height > kMaxDataSize) return -1;
    int64_t row = width * bytes_per_pixel;
    if (row > kMaxDataSize) return -1;
    if (height > 0 && row > kMaxDataSize / height) return -1;
    return row * height;
}

// A zeroed block for the header room and the pixels.
uint8_t* allocate_block(size_t header_room, int64_t data_size) {
    // calloc reports failure as null, which the callers test. The block is released with
    // std::free, so it must not be given to delete.
    return static_cast<uint8_t*>(std::calloc(1, header_room + static_cast<size_t>(data_size)));
}

// Copies stored rows into top-down, left-to-right order: the row order
// reversed for a bottom-up picture, each row's pixels for a right-to-left one.
void copy_rows_upright(const uint8_t* source, uint8_t* target, int32_t width, int32_t height, int32_t bpp,
                       bool bottom_up, bool right_to_left) {
    const int64_t row_size = static_cast<int64_t>(width) * bpp;
    for (int32_t y = 0; y < height; ++y) {
        // With height 3 and bottom_up, target row 0 reads stored row 2, row 1 reads row 1 and row
        // 2 reads row 0. Source and target must not overlap.
        const uint8_t* row = source + (bottom_up ? height - 1 - y : y) * row_size;
        uint8_t* to = target + y * row_size;
        if (!right_to_left) {
            std::memcpy(to, row, static_cast<size_t>(row_size));
            continue;
        }
        // Mirrors whole pixels, so the order of the bytes inside a pixel stays the same.
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(to + static_cast<int64_t>(x) * bpp, row + static_cast<int64_t>(width - 1 - x) * bpp,
                        static_cast<size_t>(bpp));
    }
}

// ---- PNG

struct PngSource {
    const uint8_t* bytes;
    size_t size;
    // Never exceeds size; png_read_memory relies on that when it subtracts the two.
    size_t position;
};

// The decoded rows, 8 bits a sample, and the colour type of the file.
struct PngPixels {
    uint8_t* data;
    // Pointers into data, one per row, in the form png_read_image wants them. Both arrays are
    // freed together by free_png_pixels.
    png_bytep* rows;
    int32_t width;
    int32_t height;
    int64_t row_bytes;
    int colour_type;
};

// Clears the pointers after freeing, so a second call does nothing. The size and colour fields are
// kept, and callers still read them afterwards.
void free_png_pixels(PngPixels* pixels) {
    std::free(pixels->rows);
    std::free(pixels->data);
    pixels->rows = nullptr;
    pixels->data = nullptr;
}

void png_read_memory(png_structp png, png_bytep destination, size_t n) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with the bytes left instead of adding n to the position, which could wrap.
    // png_error does not return, so the copy below runs only when the data is there.
    if (n > source->size - source->position) png_error(png, "read past the end of the data");
    std::memcpy(destination, source->bytes + source->position, n);
    source->position += n;
}

// libpng requires that its error callback never returns. The jump lands at whichever setjmp in
// read_png_rows or write_png_rows was executed last.
void png_report_error(png_structp png, png_const_charp message) {
    char text[256];
    std::snprintf(text, sizeof(text), "libpng error: %s\n", message);
    debug_output(text);
    png_longjmp(png, 1);
}

void png_report_warning(png_structp, png_const_charp message) {
    char text[256];
    std::snprintf(text, sizeof(text), "libpng warning: %s\n", message);
    debug_output(text);
}

struct PngReader {
    png_structp png;
    png_infop info;
    // Must stay at the same address while libpng reads, since png_set_read_fn keeps a pointer to
    // it.
    PngSource source;
};

// A plain value in place of a text, so that read_png_rows needs no std::string in a frame the jump
// returns to. decode_png_rows maps each fault to its message.
enum class PngFault { kNone, kShort, kCreate, kInfo, kInitIo, kTooLarge, kRowBytes, kAllocate, kReadImage };

// Common exit for every failure after the read struct exists. It copes with a partly built state:
// info, rows and data may still be null. It returns the fault so that callers can leave in one
// statement.
PngFault abandon_png(PngReader* reader, PngPixels* out, PngFault fault) {
    png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    free_png_pixels(out);
    return fault;
}

// Reads the file into out. What the error paths need is reached through reader and out, because
// local variables changed after setjmp have no defined value once longjmp comes back. On success
// the caller owns the rows and must call free_png_pixels; on failure they are already freed.
PngFault read_png_rows(const uint8_t* bytes, int64_t length, PngReader* reader, PngPixels* out) {
    *out = PngPixels{};
    *reader = PngReader{};
    // Nothing has been created yet, so this returns directly without abandon_png.
    if (!bytes || length < 8) return PngFault::kShort;
    reader->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_report_error, png_report_warning);
    if (!reader->png) return PngFault::kCreate;
    reader->info = png_create_info_struct(reader->png);
    if (!reader->info) return abandon_png(reader, out, PngFault::kInfo);
    reader->source = PngSource{bytes, static_cast<size_t>(length), 0};

    // Errors while reading the header chunks come back here and are reported as kInitIo. The
    // second setjmp below replaces this target once the rows are allocated.
    if (setjmp(png_jmpbuf(reader->png))) return abandon_png(reader, out, PngFault::kInitIo);
    png_set_read_fn(reader->png, &reader->source, png_read_memory);
    png_read_info(reader->png, reader->info);
    png_uint_32 width = png_get_image_width(reader->png, reader->info);
    png_uint_32 height = png_get_image_height(reader->png, reader->info);
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    // Tested before any row memory is requested. The width and height are stored first because the
    // too-large text prints them.
    if (!decodable_size(width, height)) return abandon_png(reader, out, PngFault::kTooLarge);
    int bit_depth = png_get_bit_depth(reader->png, reader->info);
    out->colour_type = png_get_color_type(reader->png, reader->info);
    // Rows are handed on as 8-bit samples.
    if (bit_depth == 16) png_set_strip_16(reader->png);
    // Without this, samples of 1, 2 or 4 bits would be stretched by nobody and arrive packed,
    // several pixels to a byte, while the callers read one byte per grey pixel. The values are
    // scaled too: a 1-bit sample of 1 becomes 255.
    if (out->colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(reader->png);
    // Makes the passes of an interlaced file end up as complete rows. This and the conversions
    // above have to be requested before png_read_update_info, which works out the new row size
    // from them.
    png_set_interlace_handling(reader->png);
    png_read_update_info(reader->png, reader->info);
    // Rows of 8-bit samples, at most four a pixel: within the bound checked above.
    size_t row_bytes = png_get_rowbytes(reader->png, reader->info);
    out->row_bytes = static_cast<int64_t>(row_bytes);
    if (row_bytes > static_cast<size_t>(width) * 4) return abandon_png(reader, out, PngFault::kRowBytes);
    // The extra byte here and the extra pointer below keep both requests above zero, since malloc
    // may answer a request for zero bytes with null.
    out->data = static_cast<uint8_t*>(std::malloc(row_bytes * height + 1));
    out->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height + 1)));
    if (!out->data || !out->rows) return abandon_png(reader, out, PngFault::kAllocate);
    for (png_uint_32 y = 0; y < height; ++y) out->rows[y] = out->data + row_bytes * y;

    // Moves the jump target, so that damage found in the pixel data is told apart from a bad
    // header. The rows allocated above are freed through out.
    if (setjmp(png_jmpbuf(reader->png))) return abandon_png(reader, out, PngFault::kReadImage);
    png_read_image(reader->png, out->rows);
    // Only libpng's own state is released; data and rows stay with the caller.
    png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    return PngFault::kNone;
}

// Runs the reader and words its fault. On false there is nothing for the caller to free; on true
// the pixels are the caller's.
bool decode_png_rows(const uint8_t* bytes, int64_t length, PngPixels* out, std::string& error) {
    PngReader reader;
    PngFault fault = read_png_rows(bytes, length, &reader, out);
    switch (fault) {
        case PngFault::kNone:
            return true;
        case PngFault::kShort:
            error = "PNG READER: File could not be read";
            break;
        case PngFault::kCreate:
            error = "PNG READER: png_create_read_struct failed";
            break;
        case PngFault::kInfo:
            error = "PNG READER: png_create_info_struct failed";
            break;
        case PngFault::kInitIo:
            error = "PNG READER: Error during init_io";
            break;
        case PngFault::kTooLarge:
            error = too_large_text("PNG READER", static_cast<uint32_t>(out->width),
                                   static_cast<uint32_t>(out->height));
            break;
        case PngFault::kRowBytes:
            error =
                format_text("PNG READER: Rows of %zu bytes for %u pixels are more than four bytes a pixel",
                            static_cast<size_t>(out->row_bytes), static_cast<uint32_t>(out->width));
            break;
        case PngFault::kAllocate:
            error = "PNG READER: Can't allocate the image rows";
            break;
        case PngFault::kReadImage:
            error = "PNG READER: Error during read_image";
            break;
    }
    return false;
}

// Palette and grey-with-alpha files fall under kOther.
PngColour png_colour(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
            return PngColour::kGrey;
        case PNG_COLOR_TYPE_RGB:
            return PngColour::kRgb;
        case PNG_COLOR_TYPE_RGBA:
            return PngColour::kRgba;
        default:
            return PngColour::kOther;
    }
}

// ---- JPEG

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and the callbacks
    // cast it to the whole JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    // The library's own emit_message, which jpeg_emit calls before making its decision.
    void (*standard_emit)(j_common_ptr, int);
    // Set only by jpeg_emit. That path bypasses jpeg_abandon and leaves message empty, so callers
    // need this flag to name the cause.
    bool ended_early;
    char message[JMSG_LENGTH_MAX];  // the error that abandoned the work, for the caller's text
};

void jpeg_report_message(j_common_ptr info) {
    // One byte longer than the library's message length, to hold the newline appended below.
    char message[JMSG_LENGTH_MAX + 1];
    (*info->err->format_message)(info, message);
    std::strcat(message, "\n");
    debug_output(message);
}

// libjpeg's error_exit must not return. The text is formatted into the JpegError before the jump,
// because the library state it is built from is destroyed at the landing point.
void jpeg_abandon(j_common_ptr info) {
    jpeg_report_message(info);
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg takes data that ends early, the file's or a data segment's, for a
// warning and goes on with grey rows; here it ends the decode.
void jpeg_emit(j_common_ptr info, int level) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    error->standard_emit(info, level);
    const int code = info->err->msg_code;
    // Negative levels are warnings, others are trace messages. Every other warning lets the decode
    // go on; these two mean that input has run out.
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        error->ended_early = true;
        std::longjmp(error->jump, 1);
    }
}

// The order matters: jpeg_std_error fills in the defaults, the default emit_message is then saved,
// and only then replaced. Saving it after the replacement would make jpeg_emit call itself without
// end.
void jpeg_install_error(JpegError* error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = jpeg_abandon;
    error->manager.output_message = jpeg_report_message;
    error->standard_emit = error->manager.emit_message;
    error->manager.emit_message = jpeg_emit;
    error->ended_early = false;
    error->message[0] = '\0';
}

struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegError error;
    uint8_t* buffer;
    uint8_t* row;
    bool too_large;
    // An input, to be set by the caller before run_jpeg_decoder, which initialises the other
    // fields itself.
    bool header_only;
    J_COLOR_SPACE ink_space;  // JCS_CMYK or JCS_YCCK for a picture of printing inks, else JCS_UNKNOWN
};

// Plain results only: the caller turns them into texts.
bool run_jpeg_decoder(const uint8_t* bytes, int64_t length, bool with_alpha, size_t header_room,
                      JpegDecoder* decoder, DecodedPixels* out) {
    // Cleared before setjmp because the error branch frees both pointers, however early the
    // failure comes.
    decoder->buffer = nullptr;
    decoder->row = nullptr;
    decoder->too_large = false;
    decoder->ink_space = JCS_UNKNOWN;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // an error through it.
    decoder->info.err = &decoder->error.manager;
    jpeg_install_error(&decoder->error);
    // Reached a second time, with a nonzero value, from jpeg_abandon or jpeg_emit. Freeing happens
    // here alone for those errors, so the code below can raise one at any point without tidying
    // up.
    if (setjmp(decoder->error.jump)) {
        jpeg_destroy_decompress(&decoder->info);
        std::free(decoder->row);
        std::free(decoder->buffer);
        return false;
    }
    jpeg_create_decompress(&decoder->info);
    jpeg_mem_src(&decoder->info, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&decoder->info, TRUE);
    out->width = static_cast<int32_t>(decoder->info.image_width);
    out->height = static_cast<int32_t>(decoder->info.image_height);
    // Leaves before the ink and size tests, so a header read reports the dimensions even of
    // pictures a full decode refuses.
    if (decoder->header_only) {
        jpeg_destroy_decompress(&decoder->info);
        return true;
    }
    // The library turns no ink colours into RGB.
    if (decoder->info.jpeg_color_space == JCS_CMYK || decoder->info.jpeg_color_space == JCS_YCCK) {
        // Copied out before the info is destroyed, so that decode_jpeg can name the colour space.
        decoder->ink_space = decoder->info.jpeg_color_space;
        jpeg_destroy_decompress(&decoder->info);
        return false;
    }
    // Starting the decompression allocates for the whole picture already.
    if (!decodable_size(decoder->info.image_width, decoder->info.image_height)) {
        decoder->too_large = true;
        jpeg_destroy_decompress(&decoder->info);
        return false;
    }
    // Grey and YCbCr pictures are converted by the library as well, so the row loop can count on
    // three samples a pixel.
    decoder->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder->info);
    int32_t bpp = with_alpha ? 4 : 3;
    int64_t data_size = pixel_data_size(decoder->info.output_width, decoder->info.output_height, bpp);
    // ERREXIT goes through jpeg_abandon to the setjmp above, and its text reaches the caller in
    // error.message.
    if (decoder->info.output_components != 3 || data_size < 0)
        ERREXIT(&decoder->info, JERR_CONVERSION_NOTIMPL);
    int32_t width = static_cast<int32_t>(decoder->info.output_width);
    int32_t height = static_cast<int32_t>(decoder->info.output_height);
    decoder->buffer = allocate_block(header_room, data_size);
    decoder->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
    // If just one of the two allocations succeeded, the error branch still frees it.
    if (!decoder->buffer || !decoder->row) ERREXIT1(&decoder->info, JERR_OUT_OF_MEMORY, 0);
    while (decoder->info.output_scanline < decoder->info.output_height) {
        // Computed before the read, because jpeg_read_scanlines advances output_scanline.
        uint8_t* target =
            decoder->buffer + header_room + static_cast<int64_t>(decoder->info.output_scanline) * width * bpp;
        JSAMPROW row = decoder->row;
        if (jpeg_read_scanlines(&decoder->info, &row, 1) != 1) ERREXIT(&decoder->info, JERR_INPUT_EMPTY);
        for (int32_t x = 0; x < width; ++x) {
            // Swaps red and blue: samples 10, 20, 30 are stored as 30, 20, 10, followed by 255
            // when an alpha byte is wanted.
            target[x * bpp + 0] = decoder->row[x * 3 + 2];
            target[x * bpp + 1] = decoder->row[x * 3 + 1];
            target[x * bpp + 2] = decoder->row[x * 3 + 0];
            if (bpp == 4) target[x * bpp + 3] = 255;
        }
    }
    jpeg_finish_decompress(&decoder->info);
    jpeg_destroy_decompress(&decoder->info);
    // The scratch row ends here, while the buffer passes to the caller as out->block.
    std::free(decoder->row);
    out->block = decoder->buffer;
    out->width = width;
    out->height = height;
    out->bytes_per_pixel = bpp;
    out->data_size = data_size;
    out->alpha = with_alpha;
    out->run_length = false;
    return true;
}

struct PngOutput {
    uint8_t* data;
    size_t size;
    size_t capacity;
    bool failed;
};

// Appends to a growing buffer. Growth doubles the old capacity plus the new bytes, so the new data
// always fits: a first write of 8 bytes reserves 16, and a following one of 20 finds 8 free and
// grows to (16 + 20) * 2 = 72.
void png_write_memory(png_structp png, png_bytep bytes, size_t n) {
    PngOutput* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (n > output->capacity - output->size) {
        size_t grown = (output->capacity + n) * 2;
        uint8_t* block = static_cast<uint8_t*>(std::realloc(output->data, grown));
        // A failed realloc leaves the old block alone. It stays in output->data, and
        // abandon_png_writer frees it after the jump.
        if (!block) {
            output->failed = true;
            png_error(png, "out of memory");
        }
        output->data = block;
        output->capacity = grown;
    }
    std::memcpy(output->data + output->size, bytes, n);
    output->size += n;
}

// Memory needs no flushing, but libpng falls back to its own stdio flush when given a null
// function, and that would take the PngOutput for a FILE.
void png_flush_memory(png_structp) {}

struct PngWriter {
    png_structp png;
    png_infop info;
    PngOutput output;
    uint8_t* row;
};

// Frees whatever exists so far, null members included, and returns false so that it can serve as
// the return value.
bool abandon_png_writer(PngWriter* writer) {
    png_destroy_write_struct(&writer->png, &writer->info);
    std::free(writer->row);
    std::free(writer->output.data);
    writer->output.data = nullptr;
    return false;
}

// Writes the rows into writer->output. On success output.data is left for encode_png to copy and
// free; on failure it is freed and null.
bool write_png_rows(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, PngWriter* writer) {
    *writer = PngWriter{};
    writer->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_report_error, png_report_warning);
    if (!writer->png) return false;
    writer->info = png_create_info_struct(writer->png);
    // Wide enough for the largest case of four bytes a pixel. Rows are rearranged in this copy
    // because the caller's pixels are const.
    writer->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4 + 1));
    if (!writer->info || !writer->row) return abandon_png_writer(writer);
    // Placed after the allocations, so the error path finds them in the writer record, not in
    // locals.
    if (setjmp(png_jmpbuf(writer->png))) return abandon_png_writer(writer);
    png_set_write_fn(writer->png, &writer->output, png_write_memory, png_flush_memory);
    // Any bpp other than 3 or 4 is written as grey; encode_png lets only 1 through besides those.
    int colour = bpp == 4 ? PNG_COLOR_TYPE_RGBA : bpp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(writer->png, writer->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer->png, writer->info);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = pixels + static_cast<int64_t>(y) * width * bpp;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = source + x * bpp;
            uint8_t* target = writer->row + x * bpp;
            if (bpp == 1) {
                target[0] = pixel[0];
                continue;
            }
            // Back from blue, green, red to the order PNG stores.
            target[0] = pixel[2];
            target[1] = pixel[1];
            target[2] = pixel[0];
            if (bpp == 4) target[3] = pixel[3];
        }
        png_write_row(writer->png, writer->row);
    }
    png_write_end(writer->png, writer->info);
    png_destroy_write_struct(&writer->png, &writer->info);
    std::free(writer->row);
    return true;
}

// The destination callbacks receive only the compress struct and find their way back to this
// record through client_data.
struct JpegEncoder {
    jpeg_compress_struct info;
    JpegError error;
    jpeg_destination_mgr destination;
    uint8_t* output;
    size_t capacity;
    uint8_t* row;
};

// Called by jpeg_start_compress, so output and capacity must be set by then.
void jpeg_start_output(j_compress_ptr info) {
    JpegEncoder* encoder = static_cast<JpegEncoder*>(info->client_data);
    encoder->destination.next_output_byte = encoder->output;
    encoder->destination.free_in_buffer = encoder->capacity;
}

// The buffer is full: it doubles, so that any image fits.
boolean jpeg_grow_output(j_compress_ptr info) {
    // libjpeg calls this with the whole buffer to be taken as full, whatever free_in_buffer says.
    // Writing therefore resumes at the old capacity: from 1024 the buffer grows to 2048, with the
    // next byte at offset 1024 and 1024 free.
    JpegEncoder* encoder = static_cast<JpegEncoder*>(info->client_data);
    size_t grown = encoder->capacity * 2;
    uint8_t* block = static_cast<uint8_t*>(std::realloc(encoder->output, grown));
    if (!block) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    encoder->output = block;
    encoder->destination.next_output_byte = block + encoder->capacity;
    encoder->destination.free_in_buffer = grown - encoder->capacity;
    // Updated last, because the two lines above still need the old capacity.
    encoder->capacity = grown;
    return TRUE;
}

// Nothing to write out; encode_jpeg_rows works out the final size itself.
void jpeg_end_output(j_compress_ptr) {}

bool encode_jpeg_rows(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, int32_t quality,
                      JpegEncoder* encoder, int64_t* written) {
    // Starts with four bytes a pixel, at least 1024, so growing is rarely needed: 10x10 gives 400
    // and is raised to 1024, 100x100 gives 40000.
    int64_t estimate = static_cast<int64_t>(width) * height * 4;
    encoder->capacity = static_cast<size_t>(estimate > 1024 ? estimate : 1024);
    encoder->output = static_cast<uint8_t*>(std::malloc(encoder->capacity));
    encoder->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
    encoder->info.err = &encoder->error.manager;
    jpeg_install_error(&encoder->error);
    // Both buffers were requested before this point, so the pointers freed here have been
    // assigned, if only to null.
    if (setjmp(encoder->error.jump)) {
        jpeg_destroy_compress(&encoder->info);
        std::free(encoder->row);
        std::free(encoder->output);
        encoder->output = nullptr;
        return false;
    }
    jpeg_create_compress(&encoder->info);
    // Checked only now because ERREXIT1 needs both the error manager and the jump target.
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
    // Derives its settings from in_color_space, so the input format has to be set before it.
    jpeg_set_defaults(&encoder->info);
    // The library clamps quality to 1..100. FALSE allows quantiser values above the 8-bit baseline
    // range at very low qualities.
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
    // Flushes the last coded bytes, so the size can be taken only after it: a capacity of 1024
    // with 300 bytes still free means 724 written.
    jpeg_finish_compress(&encoder->info);
    *written = static_cast<int64_t>(encoder->capacity - encoder->destination.free_in_buffer);
    jpeg_destroy_compress(&encoder->info);
    std::free(encoder->row);
    return true;
}

}  // namespace

// Counts four bytes a pixel whatever the real format. The sides are limited before the product is
// formed. A zero side passes, so callers that need pixels must test for it themselves.
bool decodable_size(int64_t width, int64_t height) {
    if (width < 0 || height < 0 || width > kMaxDecodedSide || height > kMaxDecodedSide) return false;
    return width * height * 4 <= kMaxDecodedBytes;
}

std::string too_large_text(const char* reader, int64_t width, int64_t height) {
    return format_text(
        "%s: Image of %llix%lli pixels is too large (at most %i pixels a side and %lli MB of pixels)", reader,
        static_cast<long long>(width), static_cast<long long>(height), kMaxDecodedSide,
        static_cast<long long>(kMaxDecodedBytes >> 20));
}

bool is_png(const uint8_t* bytes, int64_t length) {
    return bytes && length >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool is_jpeg(const uint8_t* bytes, int64_t length) {
    return bytes && length > 1 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Expands TGA packets, or with out null only checks and measures them. The low seven bits plus one
// give the pixel count, the top bit marks a repeat: at 4 bytes a pixel, 0x82 is one pixel of 4
// bytes repeated 3 times, and 0x02 is 3 pixels in 12 bytes. Bytes after the last pixel are
// ignored, and consumed is set only on kOk.
RunLengthResult expand_run_length(const uint8_t* in, int64_t in_size, int32_t bpp, int64_t pixel_count,
                                  uint8_t* out, int64_t* consumed) {
    int64_t read = 0;
    int64_t done = 0;
    while (done < pixel_count) {
        if (read >= in_size) return RunLengthResult::kTruncated;
        uint8_t packet = in[read++];
        int64_t count = (packet & 0x7F) + 1;
        // Tested before the copy, so a packet cannot write past pixel_count pixels. Packets may
        // run across row ends, since only the total is checked.
        if (count > pixel_count - done) return RunLengthResult::kOverrun;
        bool repeated = (packet & 0x80) != 0;
        int64_t source_bytes = repeated ? bpp : count * bpp;
        if (source_bytes > in_size - read) return RunLengthResult::kTruncated;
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
    return RunLengthResult::kOk;
}

// Meant for failures only: any result but kTruncated is worded as an overrun.
std::string run_length_fault_text(RunLengthResult result, int32_t width, int32_t height) {
    if (result == RunLengthResult::kTruncated) {
        return format_text("TGA READER: Run-length data ends before the %ix%i pixels are complete", width,
                           height);
    }
    return format_text("TGA READER: Run-length packet runs past the %ix%i pixels", width, height);
}

// Checks the header and the extent of the pixel data without allocating pixels. kNotThisKind
// leaves error alone, whereas kFailed sets it.
DecodeStatus read_tga_header(const uint8_t* bytes, int64_t length, TgaHeader& header, std::string& error) {
    constexpr int64_t kTgaHeader = 18;
    if (!bytes || length <= 17) return DecodeStatus::kNotThisKind;
    // TGA has no signature at its start, so the format is recognised by the fields it may hold:
    // type 2 or 10, plain or run-length true colour, without an ID field or colour map. Their
    // absence also means that the pixels begin right after the 18 bytes.
    if (bytes[0] != 0 || bytes[1] != 0 || (bytes[2] != 2 && bytes[2] != 10) || bytes[3] != 0 ||
        bytes[4] != 0 || bytes[5] != 0 || bytes[6] != 0) {
        return DecodeStatus::kNotThisKind;
    }
    // Low byte first: 0x80, 0x02 is 640.
    int32_t width = bytes[12] | (bytes[13] << 8);
    int32_t height = bytes[14] | (bytes[15] << 8);
    int32_t depth = bytes[16];
    uint8_t descriptor = bytes[17];
    if (depth != 8 && depth != 24 && depth != 32) {
        error = format_text("TGA READER: Unsupported pixel depth %i", depth);
        return DecodeStatus::kFailed;
    }
    if (width == 0 || height == 0) {
        error = format_text("TGA READER: Image of %ix%i pixels has no pixels", width, height);
        return DecodeStatus::kFailed;
    }
    if (!decodable_size(width, height)) {
        error = too_large_text("TGA READER", width, height);
        return DecodeStatus::kFailed;
    }
    int32_t bpp = depth / 8;
    int64_t data_size = pixel_data_size(width, height, bpp);
    header.width = width;
    header.height = height;
    header.bytes_per_pixel = bpp;
    header.run_length = bytes[2] == 10;
    // A clear 0x20 bit means the first stored row is the bottom one.
    header.bottom_up = (descriptor & 0x20) == 0;
    header.right_to_left = (descriptor & 0x10) != 0;
    // The low four bits give the number of alpha bits. A 32-bit picture counts as having alpha
    // even when they say 0.
    header.alpha = (descriptor & 0x0F) == 8 || depth == 32;
    const uint8_t* input = bytes + kTgaHeader;
    int64_t input_size = length - kTgaHeader;
    // Every packet is checked before anything is allocated, so a few bytes
    // cannot claim a huge picture.
    header.encoded_size = data_size;
    // The dry run puts the exact length of the packets in encoded_size, leaving out any trailing
    // bytes.
    if (header.run_length) {
        RunLengthResult result = expand_run_length(
            input, input_size, bpp, static_cast<int64_t>(width) * height, nullptr, &header.encoded_size);
        if (result != RunLengthResult::kOk) {
            error = run_length_fault_text(result, width, height);
            return DecodeStatus::kFailed;
        }
    } else if (input_size < data_size) {
        error = format_text("TGA READER: Pixel data is cut short: %lli of %lli bytes",
                            static_cast<long long>(input_size), static_cast<long long>(data_size));
        return DecodeStatus::kFailed;
    }
    return DecodeStatus::kDecoded;
}

// Relies on read_tga_header having checked the input length, so the copies below need no further
// bounds tests.
DecodeStatus decode_tga(const uint8_t* bytes, int64_t length, size_t header_room, DecodedPixels& out,
                        std::string& error) {
    TgaHeader header;
    DecodeStatus status = read_tga_header(bytes, length, header, error);
    if (status != DecodeStatus::kDecoded) return status;
    int32_t width = header.width;
    int32_t height = header.height;
    int32_t bpp = header.bytes_per_pixel;
    bool run_length = header.run_length;
    // Only a picture stored top-down and left to right keeps its bytes as they are.
    bool upright = !header.bottom_up && !header.right_to_left;
    int64_t data_size = pixel_data_size(width, height, bpp);
    int64_t encoded_size = header.encoded_size;
    const uint8_t* input = bytes + 18;
    int64_t input_size = length - 18;
    int64_t pixel_count = static_cast<int64_t>(width) * height;
    bool alpha = header.alpha;

    // Packets are kept only if the picture needs no reordering. A single-colour row of 100 pixels
    // at 24 bits is then 4 bytes, one packet byte and one pixel, instead of 300.
    int64_t kept_size = run_length && upright ? encoded_size : data_size;
    uint8_t* buffer = allocate_block(header_room, kept_size);
    if (!buffer) {
        error =
            format_text("TGA READER: Can't allocate %lli bytes of pixels", static_cast<long long>(kept_size));
        return DecodeStatus::kFailed;
    }
    uint8_t* pixels = buffer + header_room;
    bool kept_packets = false;
    if (upright) {
        // Top-down pixels stay as they are, run-length packets included.
        std::memcpy(pixels, input, static_cast<size_t>(kept_size));
        kept_packets = run_length;
    } else if (run_length) {
        // Packets have no fixed row positions, so the picture is expanded in its stored order
        // first and its rows are rearranged from there.
        uint8_t* expanded = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(data_size)));
        if (!expanded) {
            std::free(buffer);
            error = format_text("TGA READER: Can't allocate %lli bytes of pixels",
                                static_cast<long long>(data_size));
            return DecodeStatus::kFailed;
        }
        // The result needs no test: read_tga_header ran the same packets with the same counts and
        // got kOk.
        expand_run_length(input, input_size, bpp, pixel_count, expanded, nullptr);
        copy_rows_upright(expanded, pixels, width, height, bpp, header.bottom_up, header.right_to_left);
        std::free(expanded);
    } else {
        copy_rows_upright(input, pixels, width, height, bpp, header.bottom_up, header.right_to_left);
    }
    out.block = buffer;
    out.width = width;
    out.height = height;
    out.bytes_per_pixel = bpp;
    // The size of the encoded packets when run_length is set, not width * height *
    // bytes_per_pixel.
    out.data_size = kept_size;
    out.alpha = alpha;
    out.run_length = kept_packets;
    return DecodeStatus::kDecoded;
}

// Produces 3 or 4 bytes a pixel. Grey files are widened to three equal bytes, and palette and
// grey-with-alpha files are refused.
bool decode_png(const uint8_t* bytes, int64_t length, size_t header_room, DecodedPixels& out,
                std::string& error) {
    PngPixels png;
    if (!decode_png_rows(bytes, length, &png, error)) return false;
    int32_t bpp = 0;
    if (png.colour_type == PNG_COLOR_TYPE_RGB || png.colour_type == PNG_COLOR_TYPE_GRAY) bpp = 3;
    if (png.colour_type == PNG_COLOR_TYPE_RGBA) bpp = 4;
    if (bpp == 0) {
        free_png_pixels(&png);
        error = "PNG READER: wrong PNG color scheme";
        return false;
    }
    int64_t data_size = pixel_data_size(png.width, png.height, bpp);
    uint8_t* buffer = allocate_block(header_room, data_size);
    if (!buffer) {
        free_png_pixels(&png);
        error = "PNG READER: Can't allocate the image rows";
        return false;
    }
    for (int32_t y = 0; y < png.height; ++y) {
        const uint8_t* source = png.rows[y];
        uint8_t* target = buffer + header_room + static_cast<int64_t>(y) * png.width * bpp;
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
    // Frees the rows only; the width and height read below remain valid.
    free_png_pixels(&png);
    out.block = buffer;
    out.width = png.width;
    out.height = png.height;
    out.bytes_per_pixel = bpp;
    out.data_size = data_size;
    out.alpha = bpp == 4;
    out.run_length = false;
    return true;
}

// Takes the fourth sample of an RGBA file, or the grey value itself, as alpha. Other colour types
// still succeed but leave the plane empty, so callers should look at colour or at the size of
// alpha.
bool decode_png_alpha(const uint8_t* bytes, int64_t length, PngAlphaPlane& out, std::string& error) {
    PngPixels png;
    if (!decode_png_rows(bytes, length, &png, error)) return false;
    out.width = png.width;
    out.height = png.height;
    out.colour = png_colour(png.colour_type);
    out.alpha.clear();
    if (out.colour == PngColour::kRgba || out.colour == PngColour::kGrey) {
        // The cast comes before the multiplication, so the product is formed in size_t.
        out.alpha.resize(static_cast<size_t>(png.width) * png.height);
        for (int32_t y = 0; y < png.height; ++y) {
            const uint8_t* row = png.rows[y];
            uint8_t* target = out.alpha.data() + static_cast<size_t>(y) * png.width;
            for (int32_t x = 0; x < png.width; ++x) {
                target[x] = out.colour == PngColour::kRgba ? row[x * 4 + 3] : row[x];
            }
        }
    }
    free_png_pixels(&png);
    return true;
}

bool read_png_header(const uint8_t* bytes, int64_t length, int32_t& width, int32_t& height,
                     PngColour& colour) {
    // The signature, then the IHDR chunk: length, type, width, height, depth, colour type.
    if (!is_png(bytes, length) || length < 26 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    // PNG numbers have the high byte first: 0, 0, 2, 0x80 is 640. The casts keep the shift by 24
    // out of signed arithmetic.
    auto big_endian = [](const uint8_t* at) {
        return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
               (static_cast<uint32_t>(at[2]) << 8) | at[3];
    };
    uint32_t w = big_endian(bytes + 16);
    uint32_t h = big_endian(bytes + 20);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    // Offset 25 is 8 signature bytes, 8 of chunk length and type, 8 of dimensions and 1 of depth,
    // which is why 26 bytes are required above.
    colour = png_colour(bytes[25]);
    return true;
}

bool read_jpeg_header(const uint8_t* bytes, int64_t length, int32_t& width, int32_t& height,
                      std::string& error) {
    // Returns without a text when the data is no JPEG, so an unchanged error tells that case from
    // a damaged header.
    if (!is_jpeg(bytes, length)) return false;
    JpegDecoder decoder;
    decoder.header_only = true;
    // A local result, so that width and height change only on success.
    DecodedPixels out;
    bool read = run_jpeg_decoder(bytes, length, false, 0, &decoder, &out);
    if (!read && decoder.error.ended_early) {
        error = "JPEG READER: Data ends before the image is complete";
    } else if (!read && decoder.error.message[0] != '\0') {
        error = format_text("JPEG READER: %s", decoder.error.message);
    }
    if (!read) return false;
    width = out.width;
    height = out.height;
    return true;
}

bool decode_jpeg(const uint8_t* bytes, int64_t length, bool with_alpha, size_t header_room,
                 DecodedPixels& out, std::string& error) {
    JpegDecoder decoder;
    decoder.header_only = false;
    // Kept apart from out, which stays untouched on failure. The dimensions are filled in before
    // the size and ink tests, so the texts below can print them.
    DecodedPixels decoded;
    if (run_jpeg_decoder(bytes, length, with_alpha, header_room, &decoder, &decoded)) {
        out = decoded;
        return true;
    }
    // A refused size or ink colour space returns without a library error, and an early end leaves
    // message empty, so each has its own flag; the library's text serves for the remaining
    // failures.
    if (decoder.too_large) {
        error = too_large_text("JPEG READER", decoded.width, decoded.height);
    } else if (decoder.error.ended_early) {
        error = "JPEG READER: Data ends before the image is complete";
    } else if (decoder.ink_space != JCS_UNKNOWN) {
        error = format_text("JPEG READER: Image of %ix%i pixels in %s colours is not supported",
                            decoded.width, decoded.height, decoder.ink_space == JCS_CMYK ? "CMYK" : "YCCK");
    } else if (decoder.error.message[0] != '\0') {
        error = format_text("JPEG READER: %s", decoder.error.message);
    }
    return false;
}

// Clears out first, so a failure leaves it empty. The vector is filled here, not in the write
// callback, because libpng's error jump must not cross code that holds C++ objects.
bool encode_png(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp,
                std::vector<uint8_t>& out) {
    out.clear();
    if (!pixels || width <= 0 || height <= 0 || (bpp != 1 && bpp != 3 && bpp != 4)) return false;
    PngWriter writer;
    if (!write_png_rows(pixels, width, height, bpp, &writer)) return false;
    out.assign(writer.output.data, writer.output.data + writer.output.size);
    std::free(writer.output.data);
    return true;
}

// Sets out only on success. The buffer is then the caller's to release with std::free, and it may
// be larger than the written bytes.
bool encode_jpeg(const uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, int32_t quality,
                 uint8_t** out, int64_t* written) {
    JpegEncoder encoder;
    if (!encode_jpeg_rows(pixels, width, height, bpp, quality, &encoder, written)) return false;
    *out = encoder.output;
    return true;
}

}  // namespace platform
