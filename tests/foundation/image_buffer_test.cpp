/*
 * Decodes PNG, TGA and JPEG pictures into an image and checks its pixels, layout, flags and log.
 * Files are built in memory and go through load(); the alpha mask tests instead write a PNG to a
 * temporary folder and map it from there. Tests of refused pictures share a pattern: fill_before()
 * gives the image a known 2x2 content, the load must fail with an exact log text in most cases,
 * and expect_unchanged() then proves the old content is still there. Expected pixels are written
 * in memory order: blue, green, red, then alpha.
 */
#include "core/foundation/image_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/data_file_map.h"
#include "core/foundation/memory_stream.h"
#include "support/byte_writer.h"
#include "support/cpu_time.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// Builds the refusal that the three readers share, differing in the prefix and the size. The
// limits stand here as plain text, so a change to them in the image code has to be repeated in
// this string.
std::string too_large(const std::string& reader, int width, int height) {
    return reader + ": Image of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels is too large (at most 16384 pixels a side and 256 MB of pixels)";
}

// Copies data_size() bytes, so for an image that is still run-length encoded the result is its
// packets, not its pixels. An image without pixels gives an empty list.
Bytes pixel_bytes(const ImageBuffer& image) {
    if (!image.pixels()) return Bytes();
    return Bytes(image.pixels(), image.pixels() + image.data_size());
}

// A TGA header is 18 bytes long. The caller has to run make_tga_header() first, as both users of
// this helper do.
Bytes header_bytes(const ImageBuffer& image) {
    return Bytes(image.buffer(), image.buffer() + 18);
}

// Conversion from char to uint8_t keeps the bit pattern, so header bytes above 0x7F compare
// correctly whatever the sign of char.
Bytes as_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Decodes from a heap block of exactly the file's size, so that the sanitizer
// build catches any read past its end.
bool load(ImageBuffer& image, const std::string& file, bool with_alpha = false) {
    // An empty file still gets a block of one byte, while the size passed on stays 0. The decoder
    // must therefore go by the size and not by the pointer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
    std::copy(file.begin(), file.end(), exact.get());
    return image.load_from_memory(exact.get(), static_cast<int32_t>(file.size()), with_alpha);
}

// A 3x2 test picture, top row first: the top row one colour, the bottom row three.
std::vector<Bytes> picture_rows(int bpp) {
    // Neighbouring channels get different values, for example 10, 11, 12 from seed 10 at three
    // bytes a pixel, so a swapped channel shows up in the comparison.
    auto pixel = [bpp](uint8_t seed) {
        Bytes p;
        for (int i = 0; i < bpp; ++i) p.push_back(static_cast<uint8_t>(seed + i));
        return p;
    };
    std::vector<Bytes> rows(2);
    for (int x = 0; x < 3; ++x) {
        Bytes top = pixel(10);
        // The seeds are 100, 120 and 140. Three different pixels make a row that was not mirrored
        // back visible, and even 140 + 3 stays within a byte.
        Bytes bottom = pixel(static_cast<uint8_t>(100 + 20 * x));
        rows[0].insert(rows[0].end(), top.begin(), top.end());
        rows[1].insert(rows[1].end(), bottom.begin(), bottom.end());
    }
    // The equal top row becomes a repeat packet in rle_row() and the mixed bottom row a literal
    // one, so one picture covers both packet kinds.
    return rows;
}

Bytes joined(const std::vector<Bytes>& rows) {
    Bytes all;
    for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// A row of equal pixels as one repeat packet, any other row as one literal packet.
Bytes rle_row(const Bytes& row, int bpp) {
    // Counts whole pixels. A packet stores the count less one in seven bits, so a row may hold 1
    // to 128 pixels; the rows used here have three.
    int count = static_cast<int>(row.size()) / bpp;
    bool equal = true;
    // Compares the later pixels with the first. A row of one pixel skips the loop and is written
    // as a repeat packet.
    for (int i = 1; i < count; ++i)
        equal = equal && std::equal(row.begin(), row.begin() + bpp, row.begin() + i * bpp);
    Bytes packet;
    if (equal) {
        // The high bit marks a repeat packet. Three equal pixels give 0x80 | 2 = 0x82 followed by
        // one pixel, so the 24-bit top row shrinks from 9 bytes to 4: 82 0A 0B 0C.
        packet.push_back(static_cast<uint8_t>(0x80 | (count - 1)));
        packet.insert(packet.end(), row.begin(), row.begin() + bpp);
    } else {
        // With the high bit clear the pixels follow in full: three different 24-bit pixels give
        // 0x02 and then 9 bytes, 10 in total.
        packet.push_back(static_cast<uint8_t>(count - 1));
        packet.insert(packet.end(), row.begin(), row.end());
    }
    return packet;
}

// Gives the tests a temporary folder, a log capture and helpers that prove a failed load changed
// nothing. Call fill_before() before the load and expect_unchanged() after it, on the same image.
class ImageBufferTest : public TempFolderTest {
protected:
    // A 2x2 image of one colour, to show that a failed load leaves it alone.
    void fill_before(ImageBuffer& image) {
        // The height comes before the width in this call, which a square image does not show. A
        // fatal assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(image.set_size(false, 2, 2));
        // The lowest byte of the colour is stored first, so 0x00A0B0C0 lies in memory as C0 B0 A0.
        image.fill(0x00A0B0C0);
    }
    void expect_unchanged(const ImageBuffer& image) {
        EXPECT_EQ(image.width(), 2);
        EXPECT_EQ(image.height(), 2);
        EXPECT_EQ(image.bytes_per_pixel(), 3);
        // Four pixels of three bytes, 12 bytes in all: the rows follow each other without padding.
        EXPECT_EQ(pixel_bytes(image),
                  (Bytes{0xC0, 0xB0, 0xA0, 0xC0, 0xB0, 0xA0, 0xC0, 0xB0, 0xA0, 0xC0, 0xB0, 0xA0}));
    }

    // Maps the PNG from a file and loads its alpha into the image.
    bool load_alpha(ImageBuffer& image, const std::string& png, bool single_channel) {
        // The result is also false when the file can't be opened or mapped. Tests that expect a
        // refusal therefore compare the log text too, which shows that the PNG reader was the one
        // to refuse.
        write_file("mask.png", png);
        DataFileMap map;
        if (!map.own_handler().open(engine_path("mask.png").c_str())) return false;
        if (!map.map(0, static_cast<int32_t>(png.size()), nullptr)) return false;
        return image.load_png(map, single_channel);
    }

    // Catches what a test logs outside its case loops. The loops put a capture of their own
    // inside, so that each case starts with an empty list and its texts don't turn up here.
    LogCapture log_;
};

TEST_F(ImageBufferTest, RgbaPngLoadsAsBgraAndWritesA32BitTgaHeader) {
    ImageBuffer image;
    ASSERT_TRUE(
        load(image, encode_png(2, 2, kPngRgba, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})));
    EXPECT_EQ(image.flags(), ImageBuffer::kAlpha);
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(image.bytes_per_pixel(), 4);
    EXPECT_EQ(image.row_size(), 8);
    EXPECT_EQ(image.data_size(), 16);
    // Red and blue change places and alpha stays fourth: the first pixel 1, 2, 3, 4 becomes 3, 2,
    // 1, 4.
    Bytes pixels{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16};
    EXPECT_EQ(pixel_bytes(image), pixels);

    image.make_tga_header();
    // The arguments are type, width, height, depth and descriptor. 0x28 joins 0x20 for the top row
    // first with 8, the number of alpha bits.
    EXPECT_EQ(header_bytes(image), as_bytes(tga_header(2, 2, 2, 32, 0x28)));

    MemoryStream stream;
    // 18 header bytes and 16 pixel bytes make 34. The returned count must agree with what the
    // stream holds.
    EXPECT_EQ(image.write_tga(stream), 34);
    EXPECT_EQ(Bytes(stream.buffer(), stream.buffer() + stream.size()),
              as_bytes(tga_header(2, 2, 2, 32, 0x28) + as_string(pixels)));
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ImageBufferTest, RgbAndGreyPngLoadAsThreeBytesAPixel) {
    struct Case {
        PngColourType type;
        std::vector<uint8_t> samples;
        Bytes pixels;
    };
    // A grey sample is repeated for blue, green and red, so 7 becomes 7, 7, 7. An RGB pixel is
    // turned round, so 10, 20, 30 becomes 30, 20, 10.
    const Case cases[] = {
        {kPngRgb, {10, 20, 30, 40, 50, 60}, {30, 20, 10, 60, 50, 40}},
        {kPngGrey, {7, 200}, {7, 7, 7, 200, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ImageBuffer image;
        ASSERT_TRUE(load(image, encode_png(2, 1, c.type, c.samples)));
        EXPECT_EQ(image.flags(), 0u);
        EXPECT_EQ(image.bytes_per_pixel(), 3);
        EXPECT_EQ(image.row_size(), 6);
        EXPECT_EQ(pixel_bytes(image), c.pixels);
    }
}

TEST_F(ImageBufferTest, PngOfAnotherColourSchemeIsRefusedAndTheImageKept) {
    ImageBuffer image;
    fill_before(image);
    EXPECT_FALSE(load(image, encode_png(2, 1, kPngPalette, {0, 1})));
    // Comparing the whole log also proves that filling the image beforehand logged nothing.
    EXPECT_EQ(log_.texts(), Texts{"PNG READER: wrong PNG color scheme"});
    expect_unchanged(image);
}

TEST_F(ImageBufferTest, DamagedPngIsRefusedWithTheStepThatFailed) {
    // 4 x 4 pixels of four samples need 64 values.
    std::string whole = encode_png(4, 4, kPngRgba, std::vector<uint8_t>(64, 9));
    size_t data = whole.find("IDAT");
    // Without this check npos + 4 + 3 would wrap round to 6 and cut the file inside its signature,
    // which would test something else.
    ASSERT_NE(data, std::string::npos);
    struct Case {
        std::string file;
        std::string message;
    };
    // The first case keeps the 8 signature bytes, so the data still counts as a PNG but holds no
    // valid chunk. The second ends three bytes into the compressed pixels. The third gives no
    // samples at all, so the refusal has to rest on the size in the header.
    const Case cases[] = {
        {whole.substr(0, 8) + std::string(40, 'x'), "PNG READER: Error during init_io"},
        {whole.substr(0, data + 4 + 3), "PNG READER: Error during read_image"},
        {encode_png(1000000, 1000000, kPngRgba, {}), too_large("PNG READER", 1000000, 1000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load(image, c.file));
        // Only errors are compared; texts of other severities are left open here.
        EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.message});
        expect_unchanged(image);
    }
}

// Stored rows are turned top-down and their pixels left to right; only a
// top-down, left-to-right run-length picture keeps its packets.
TEST_F(ImageBufferTest, TgaLoadsTopDownAndLeftToRight) {
    for (int depth : {24, 32}) {
        for (bool run_length : {false, true}) {
            for (bool top_down : {false, true}) {
                for (bool right_to_left : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << depth << " bits, run-length " << run_length << ", top-down " << top_down
                                 << ", right-to-left " << right_to_left);
                    int bpp = depth / 8;
                    std::vector<Bytes> rows = picture_rows(bpp);
                    Bytes file_pixels;
                    for (int i = 0; i < 2; ++i) {
                        // A bottom-up file stores the last row first: for i = 0 it takes rows[1],
                        // for i = 1 rows[0].
                        Bytes row = rows[top_down ? i : 1 - i];
                        if (right_to_left) {
                            Bytes mirrored;
                            // Goes through the pixels from last to first but copies each one
                            // whole. Turning the row byte by byte would swap the colours as well.
                            for (int x = 2; x >= 0; --x)
                                mirrored.insert(mirrored.end(), row.begin() + x * bpp,
                                                row.begin() + (x + 1) * bpp);
                            row = mirrored;
                        }
                        // Packets are made after mirroring, because they have to describe the row
                        // as it lies in the file.
                        Bytes stored = run_length ? rle_row(row, bpp) : row;
                        file_pixels.insert(file_pixels.end(), stored.begin(), stored.end());
                    }
                    // Bit 0x20 says the top row comes first, bit 0x10 that pixels run from right
                    // to left, and the low bits give the number of alpha bits. A 32-bit picture
                    // with both bits set has 0x38.
                    uint8_t descriptor = static_cast<uint8_t>(
                        (top_down ? 0x20 : 0) | (right_to_left ? 0x10 : 0) | (depth == 32 ? 8 : 0));
                    // TGA type 10 is a run-length true-colour picture, type 2 a plain one.
                    std::string file =
                        tga_header(run_length ? 10 : 2, 3, 2, static_cast<uint8_t>(depth), descriptor) +
                        as_string(file_pixels);

                    ImageBuffer image;
                    ASSERT_TRUE(load(image, file));
                    uint32_t alpha = depth == 32 ? ImageBuffer::kAlpha : 0u;
                    EXPECT_EQ(image.width(), 3);
                    EXPECT_EQ(image.height(), 2);
                    EXPECT_EQ(image.bytes_per_pixel(), bpp);
                    EXPECT_EQ(image.row_size(), 3 * bpp);
                    // Only this combination needs no reordering, so its packets can be kept as
                    // they are. The image then holds 4 + 10 = 14 bytes at 24 bits, against 18 when
                    // expanded.
                    if (run_length && top_down && !right_to_left) {
                        // Kept encoded until a step needs the pixels.
                        EXPECT_EQ(image.flags(), alpha | ImageBuffer::kRunLength);
                        EXPECT_EQ(pixel_bytes(image), file_pixels);
                        ASSERT_TRUE(image.expand_rle());
                    }
                    // Holds for both paths: expand_rle() has to clear the run-length flag, and the
                    // other combinations must come out of the load without it.
                    EXPECT_EQ(image.flags(), alpha);
                    EXPECT_EQ(image.data_size(), 6 * bpp);
                    EXPECT_EQ(pixel_bytes(image), joined(rows));
                }
            }
        }
    }
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ImageBufferTest, DamagedTgaIsRefusedWithoutReadingPastItsBytes) {
    Bytes pixel{1, 2, 3};
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    };
    // What each count asks for: 2x2 pixels at 24 bits need 12 bytes and 11 are there; 0x02
    // announces three literal pixels, 9 bytes, and 6 follow; 0x83 repeats a pixel of three bytes
    // and one follows; 0x81 fills two of the four pixels before the data ends; 0xFF repeats a
    // pixel 128 times where four fit.
    const Case cases[] = {
        {"pixels cut short", tga_header(2, 2, 2, 24, 0x20) + std::string(11, 'p'),
         "TGA READER: Pixel data is cut short: 11 of 12 bytes"},
        {"literal packet past the input",
         tga_header(10, 2, 2, 24, 0x20) + ByteWriter().u8(0x02).str() + "abcdef",
         "TGA READER: Run-length data ends before the 2x2 pixels are complete"},
        {"repeat packet without its pixel",
         tga_header(10, 2, 2, 24, 0x20) + ByteWriter().u8(0x83).u8(1).str(),
         "TGA READER: Run-length data ends before the 2x2 pixels are complete"},
        {"packets end before the image", tga_header(10, 2, 2, 24, 0x00) + ByteWriter().u8(0x81).str() + "abc",
         "TGA READER: Run-length data ends before the 2x2 pixels are complete"},
        {"packet past the image", tga_header(10, 2, 2, 24, 0x20) + ByteWriter().u8(0xFF).str() + "abc",
         "TGA READER: Run-length packet runs past the 2x2 pixels"},
        {"unsupported depth", tga_header(2, 2, 2, 16, 0x20) + std::string(8, 'p'),
         "TGA READER: Unsupported pixel depth 16"},
        {"no pixels", tga_header(2, 0, 2, 24, 0x20) + "abc", "TGA READER: Image of 0x2 pixels has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load(image, c.file));
        // The whole log must be this one text, so a damaged file may not add a second message of
        // any severity.
        EXPECT_EQ(log.texts(), Texts{c.message});
        expect_unchanged(image);
    }
}

TEST_F(ImageBufferTest, BytesOfNoKnownFormatAreRefused) {
    // The empty file takes the same path as the unknown text: it matches no format and gets the
    // same message.
    for (const std::string& file : {std::string("neither an image nor anything else"), std::string()}) {
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load(image, file));
        EXPECT_EQ(log.texts(), Texts{"Image data is neither PNG, TGA nor JPEG"});
        expect_unchanged(image);
    }
}

TEST_F(ImageBufferTest, JpegGarbageFailsAndLeavesTheImageAsItWas) {
    ImageBuffer image;
    fill_before(image);
    // FF D8 is the marker that starts a JPEG, which is enough to pick the JPEG reader. The 200
    // bytes after it contain no further marker.
    std::string garbage = ByteWriter().u8(0xFF).u8(0xD8).str() + std::string(200, '\x5A');
    EXPECT_FALSE(load(image, garbage));
    expect_unchanged(image);
    // The library's own account reaches the log.
    const Texts errors = log_.texts_with(kSeverityError);
    ASSERT_EQ(errors.size(), 1u);
    // The wording belongs to the JPEG library, so the test fixes only the prefix and asks for
    // something after it.
    EXPECT_GT(errors[0].size(), std::string("JPEG READER: ").size());
    // A reverse search starting at position 0 can match only at the very beginning, so this checks
    // the prefix.
    EXPECT_EQ(errors[0].rfind("JPEG READER: ", 0), 0u) << errors[0];
}

TEST_F(ImageBufferTest, JpegOfPrintingInksIsRefusedWithItsColours) {
    struct Case {
        bool ycck;
        const char* error;
    };
    const Case cases[] = {
        {false, "JPEG READER: Image of 16x8 pixels in CMYK colours is not supported"},
        {true, "JPEG READER: Image of 16x8 pixels in YCCK colours is not supported"},
    };
    for (const Case& c : cases) {
        // Asking for alpha must not open another path for these colours: both ways give the same
        // refusal.
        for (bool with_alpha : {false, true}) {
            SCOPED_TRACE(c.error);
            LogCapture log;
            ImageBuffer image;
            fill_before(image);
            EXPECT_FALSE(load(image, encode_flat_ink_jpeg(16, 8, c.ycck), with_alpha));
            EXPECT_EQ(log.texts(), Texts{c.error});
            expect_unchanged(image);
        }
    }
}

TEST_F(ImageBufferTest, JpegRoundTripKeepsTheSizeWithThreeBytesAPixel) {
    ImageBuffer source;
    // Height 8, width 16. The unequal sides would reveal a swap in the encoder or decoder.
    ASSERT_TRUE(source.set_size(true, 8, 16));
    source.fill(0x00336699);
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    ASSERT_TRUE(source.encode_jpeg(jpeg, 60));
    ASSERT_GT(jpeg.count, 2);
    // The bytes are copied into the string before the buffer is freed, since the rest of the test
    // works on them.
    std::string file(reinterpret_cast<const char*>(jpeg.data), static_cast<size_t>(jpeg.count));
    byte_buffer_free(jpeg);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xD8");

    ImageBuffer decoded;
    ASSERT_TRUE(load(decoded, file));
    EXPECT_EQ(decoded.width(), 16);
    EXPECT_EQ(decoded.height(), 8);
    EXPECT_EQ(decoded.bytes_per_pixel(), 3);
    EXPECT_EQ(decoded.flags(), 0u);
    // JPEG is lossy, so each channel may be off by 4. The colour 0x00336699 lies in memory as 99
    // 66 33.
    EXPECT_NEAR(decoded.pixels()[0], 0x99, 4);
    EXPECT_NEAR(decoded.pixels()[1], 0x66, 4);
    EXPECT_NEAR(decoded.pixels()[2], 0x33, 4);

    ImageBuffer with_alpha;
    ASSERT_TRUE(load(with_alpha, file, true));
    EXPECT_EQ(with_alpha.bytes_per_pixel(), 4);
    EXPECT_EQ(with_alpha.flags(), ImageBuffer::kAlpha);
    // A JPEG carries no alpha; the fourth byte that was asked for is filled with 255.
    EXPECT_EQ(with_alpha.pixels()[3], 255);

    MemoryStream stream;
    // The same image and quality must give the same bytes whether they go to a byte buffer or to a
    // stream.
    EXPECT_EQ(source.write_jpeg(60, stream), static_cast<int32_t>(file.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size())),
              file);
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ImageBufferTest, JpegClaimingAHugeSizeIsRefusedBeforeAllocating) {
    ImageBuffer source;
    ASSERT_TRUE(source.set_size(false, 8, 8));
    ByteBuffer jpeg;
    byte_buffer_init(jpeg);
    ASSERT_TRUE(source.encode_jpeg(jpeg, 60));
    std::string file(reinterpret_cast<const char*>(jpeg.data), static_cast<size_t>(jpeg.count));
    byte_buffer_free(jpeg);
    // FF C0 is the marker of a baseline frame header, which holds the picture size. The check
    // below keeps the replacement from working on a position that was not found.
    size_t frame = file.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // Marker, length and precision, then height and width big-endian.
    file.replace(frame + 5, 4, "\xFF\xDC\xFF\xDC");

    ImageBuffer image;
    EXPECT_FALSE(load(image, file));
    // The bytes FF DC read big-endian are 65500, for both sides.
    EXPECT_EQ(log_.texts(), Texts{too_large("JPEG READER", 65500, 65500)});
    // This image was not filled beforehand, so a null pointer shows that the refused load left no
    // pixel block behind.
    EXPECT_EQ(image.pixels(), nullptr);
}

TEST(ImageBufferSize, SidesAndPixelBytesAreBounded) {
    struct Case {
        int64_t width;
        int64_t height;
        bool decodable;
    };
    // The area is reckoned at four bytes a pixel: 16384 x 4096 x 4 is exactly 256 MB and passes,
    // one more row does not. A side of 16385 fails even when the other is 1. Zero passes and
    // negative sides fail. INT32_MAX squared times four does not fit a signed 64-bit number, so
    // that refusal can't hang on the plain product.
    const Case cases[] = {
        {16384, 4096, true}, {16384, 4097, false}, {4096, 16384, true}, {8192, 8192, true},
        {8193, 8192, false}, {16385, 1, false},    {1, 16385, false},   {1, 1, true},
        {0, 0, true},        {-1, 1, false},       {1, -1, false},      {INT32_MAX, INT32_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageBuffer::decodable_size(c.width, c.height), c.decodable) << c.width << "x" << c.height;
}

TEST_F(ImageBufferTest, PictureBeyondTheBoundsIsRefusedWhateverItsFormat) {
    struct Case {
        std::string file;
        std::string message;
    };
    // Some cases break the side limit, such as 16385x1, and others only the area, such as
    // 8193x8192. The 8-bit TGA would take about 64 MB at one byte a pixel and is still refused, so
    // the depth of the file does not count.
    const Case cases[] = {
        {encode_png(16385, 1, kPngRgb, {}), too_large("PNG READER", 16385, 1)},
        {encode_png(16384, 16384, kPngGrey, {}), too_large("PNG READER", 16384, 16384)},
        {tga_header(2, 1, 16385, 24, 0x20), too_large("TGA READER", 1, 16385)},
        {tga_header(10, 8193, 8192, 8, 0x20), too_large("TGA READER", 8193, 8192)},
        {encode_flat_jpeg(16385, 8, flat_jpeg_data_bytes(16385, 8), true),
         too_large("JPEG READER", 16385, 8)},
        {encode_flat_jpeg(8192, 8193, 16, true), too_large("JPEG READER", 8192, 8193)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load(image, c.file));
        EXPECT_EQ(log.texts(), Texts{c.message});
        expect_unchanged(image);
    }

    // The widest picture within the bounds still loads.
    ImageBuffer wide;
    ASSERT_TRUE(load(wide, encode_flat_jpeg(16384, 8, flat_jpeg_data_bytes(16384, 8), true)));
    EXPECT_EQ(wide.width(), 16384);
    EXPECT_EQ(wide.height(), 8);
    // The refusals above went to the captures inside the loop, so this sees just the last load.
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ImageBufferTest, JpegThatEndsEarlyIsRefused) {
    const size_t whole = flat_jpeg_data_bytes(64, 64);
    ImageBuffer complete;
    ASSERT_TRUE(load(complete, encode_flat_jpeg(64, 64, whole, true)));
    EXPECT_EQ(complete.width(), 64);
    // Index 64 * 64 * 3 - 1 = 12287 is the last byte of the last pixel, so a mid-grey value there
    // shows that decoding reached the end.
    EXPECT_NEAR(complete.pixels()[64 * 64 * 3 - 1], 128, 1);

    struct Case {
        const char* what;
        std::string file;
    };
    const std::string file = encode_flat_jpeg(64, 64, whole, true);
    // A picture is refused even when its blocks are complete and just the end marker is missing,
    // and an end marker does not make up for missing blocks.
    const Case cases[] = {
        {"blocks cut short", encode_flat_jpeg(64, 64, whole / 2, false)},
        {"blocks cut short before an end marker", encode_flat_jpeg(64, 64, whole / 2, true)},
        {"no end marker", encode_flat_jpeg(64, 64, whole, false)},
        {"header cut short", file.substr(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load(image, c.file));
        EXPECT_EQ(log.texts_with(kSeverityError),
                  Texts{"JPEG READER: Data ends before the image is complete"});
        expect_unchanged(image);
    }
}

// Each is refused at once, in a child process that could not have allocated
// what the picture claims.
TEST_F(ImageBufferTest, PicturesThatOnceCostGigabytesAreRefusedQuicklyWithoutAllocatingThem) {
    for (const BadPicture& picture : bad_pictures()) {
        SCOPED_TRACE(picture.what);
        // The limit is 64 << 20 bytes, 64 MB of address space. The verdict travels back as the
        // returned bool, because an expectation that fails in the child would not be counted in
        // the parent.
        EXPECT_TRUE(runs_within_address_space(int64_t{64} << 20, [&picture]() {
            LogCapture log;
            ImageBuffer image;
            // CPU time of this thread, not wall time, so that a busy machine doesn't fail the
            // one-second limit.
            const double start = thread_cpu_seconds();
            const bool loaded = load(image, picture.bytes);
            const double elapsed = thread_cpu_seconds() - start;
            const bool refused =
                !loaded && log.texts_with(kSeverityError) == Texts{picture.refusal} && elapsed < 1.0;
            if (!refused) {
                // The capture ends with the child process, so its texts are printed here to
                // explain a failure.
                for (const std::string& text : log.texts())
                    std::fprintf(stderr, "logged: %s\n", text.c_str());
            }
            return refused;
        }));
    }
}

TEST_F(ImageBufferTest, AlphaMaskOfAnotherSizeIsRefusedAndTheImageKept) {
    ImageBuffer image;
    fill_before(image);
    // Three pixels of four samples give the 12 values. The mask is 3x1 against an image of 2x2.
    EXPECT_FALSE(load_alpha(image, encode_png(3, 1, kPngRgba, std::vector<uint8_t>(12, 1)), false));
    EXPECT_EQ(log_.texts(),
              Texts{"PNG READER: Can't load alpha. Image size is different: expected [2x2] but found [3x1]"});
    expect_unchanged(image);
}

TEST_F(ImageBufferTest, AlphaMaskWithoutAlphaIsRefused) {
    struct Case {
        std::string png;
        std::string message;
    };
    // The cases are a PNG without an alpha channel, one with a palette, and one cut to 7 bytes,
    // which is shorter than the PNG signature of 8.
    const Case cases[] = {
        {encode_png(2, 2, kPngRgb, std::vector<uint8_t>(12, 1)), "PNG READER: Can't load alpha from PNG"},
        {encode_png(2, 2, kPngPalette, {0, 1, 1, 0}), "PNG READER: wrong PNG color scheme"},
        {encode_png(2, 2, kPngRgb, std::vector<uint8_t>(12, 1)).substr(0, 7),
         "PNG READER: File could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        ImageBuffer image;
        fill_before(image);
        EXPECT_FALSE(load_alpha(image, c.png, false));
        EXPECT_EQ(log.texts(), Texts{c.message});
        expect_unchanged(image);
    }
}

TEST_F(ImageBufferTest, RgbaMaskBecomesTheFourthByteOfEachPixel) {
    ImageBuffer image;
    // One row of two pixels, matching the 2x1 mask below; here the height comes first, in
    // encode_png() the width.
    ASSERT_TRUE(image.set_size(false, 1, 2));
    image.fill(0x00112233);
    ASSERT_TRUE(load_alpha(image, encode_png(2, 1, kPngRgba, {0, 0, 0, 10, 9, 9, 9, 20}), false));
    EXPECT_EQ(image.flags(), ImageBuffer::kAlpha);
    EXPECT_EQ(image.bytes_per_pixel(), 4);
    EXPECT_EQ(image.row_size(), 8);
    // Only the fourth sample of a mask pixel is used, 10 and 20. Its colours are ignored, and the
    // image keeps its own while it grows from three to four bytes a pixel.
    EXPECT_EQ(pixel_bytes(image), (Bytes{0x33, 0x22, 0x11, 10, 0x33, 0x22, 0x11, 20}));
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ImageBufferTest, GreyMaskSizesAnEmptyImage) {
    std::string mask = encode_png(2, 2, kPngGrey, {1, 2, 3, 4});

    ImageBuffer single;
    // An image without a size takes that of the mask. The last argument then picks the layout:
    // true gives one byte a pixel, false four.
    ASSERT_TRUE(load_alpha(single, mask, true));
    EXPECT_EQ(single.width(), 2);
    EXPECT_EQ(single.height(), 2);
    EXPECT_EQ(single.bytes_per_pixel(), 1);
    EXPECT_EQ(single.flags(), 0u);
    EXPECT_EQ(pixel_bytes(single), (Bytes{1, 2, 3, 4}));
    single.make_tga_header();
    // Eight bits a pixel and no alpha bits in the descriptor, just 0x20 for the top row first.
    EXPECT_EQ(header_bytes(single), as_bytes(tga_header(2, 2, 2, 8, 0x20)));

    ImageBuffer colour;
    ASSERT_TRUE(load_alpha(colour, mask, false));
    EXPECT_EQ(colour.bytes_per_pixel(), 4);
    EXPECT_EQ(colour.flags(), ImageBuffer::kAlpha);
    // There were no colours to keep, so they are zero and the grey value becomes the alpha.
    EXPECT_EQ(pixel_bytes(colour), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}));
}

TEST_F(ImageBufferTest, RunLengthImageIsExpandedBeforeItsAlphaIsLoaded) {
    std::vector<Bytes> rows = picture_rows(3);
    Bytes packets = rle_row(rows[0], 3);
    Bytes second = rle_row(rows[1], 3);
    packets.insert(packets.end(), second.begin(), second.end());
    ImageBuffer image;
    ASSERT_TRUE(load(image, tga_header(10, 3, 2, 24, 0x20) + as_string(packets)));
    // Makes sure the packets were really kept; otherwise the mask would meet plain pixels and the
    // test would prove nothing.
    ASSERT_TRUE(image.is_run_length());

    ASSERT_TRUE(load_alpha(image, encode_png(3, 2, kPngGrey, {1, 2, 3, 4, 5, 6}), false));
    EXPECT_EQ(image.flags(), ImageBuffer::kAlpha);
    Bytes expected;
    Bytes pixels = joined(rows);
    // Each of the six pixels gets its mask value as the fourth byte, so the first one becomes 10,
    // 11, 12, 1.
    for (int i = 0; i < 6; ++i) {
        expected.insert(expected.end(), pixels.begin() + i * 3, pixels.begin() + i * 3 + 3);
        expected.push_back(static_cast<uint8_t>(i + 1));
    }
    EXPECT_EQ(pixel_bytes(image), expected);
}

TEST_F(ImageBufferTest, SetSizeDescribesTheNewLayout) {
    ImageBuffer image;
    ASSERT_TRUE(image.set_size(false, 2, 3));
    EXPECT_EQ(image.flags(), 0u);
    EXPECT_EQ(image.bytes_per_pixel(), 3);
    EXPECT_EQ(image.row_size(), 9);
    EXPECT_EQ(image.data_size(), 18);
    // The pixels of a newly sized image are zero: 2 rows of 9 bytes.
    EXPECT_EQ(pixel_bytes(image), Bytes(18, 0));

    ASSERT_TRUE(image.set_size(true, 2, 3));
    EXPECT_EQ(image.flags(), ImageBuffer::kAlpha);
    EXPECT_EQ(image.bytes_per_pixel(), 4);
    EXPECT_EQ(image.row_size(), 12);
    EXPECT_EQ(image.data_size(), 24);

    // 65536 x 65536 is 2^32 pixels, which no longer fits 32 bits. The refused call must leave the
    // previous layout of 24 bytes in place.
    EXPECT_FALSE(image.set_size(false, 65536, 65536));
    EXPECT_EQ(log_.texts(), Texts{"Can't size an image to 65536x65536 pixels"});
    EXPECT_EQ(image.data_size(), 24);
}

TEST_F(ImageBufferTest, AlphaChannelIsAddedAndDropped) {
    ImageBuffer image;
    ASSERT_TRUE(image.set_size(false, 1, 2));
    image.fill(0x00010203);

    ASSERT_TRUE(image.set_alpha_channel(true, false));
    EXPECT_EQ(image.flags(), ImageBuffer::kAlpha);
    EXPECT_EQ(image.row_size(), 8);
    // The added alpha byte is 0, not 255, so a caller who wants opaque pixels has to fill it.
    EXPECT_EQ(pixel_bytes(image), (Bytes{3, 2, 1, 0, 3, 2, 1, 0}));

    ASSERT_TRUE(image.set_alpha_channel(false, false));
    EXPECT_EQ(image.flags(), 0u);
    EXPECT_EQ(image.row_size(), 6);
    EXPECT_EQ(pixel_bytes(image), (Bytes{3, 2, 1, 3, 2, 1}));

    // With both arguments true the single channel wins: one byte a pixel, and the colours are
    // gone.
    ASSERT_TRUE(image.set_alpha_channel(true, true));
    EXPECT_EQ(image.bytes_per_pixel(), 1);
    EXPECT_EQ(image.row_size(), 2);
    EXPECT_EQ(pixel_bytes(image), (Bytes{0, 0}));
}

TEST_F(ImageBufferTest, CopiesKeepRunLengthBytesOrDropAlpha) {
    std::vector<Bytes> rows = picture_rows(4);
    Bytes packets = rle_row(rows[0], 4);
    Bytes second = rle_row(rows[1], 4);
    packets.insert(packets.end(), second.begin(), second.end());
    ImageBuffer source;
    ASSERT_TRUE(load(source, tga_header(10, 3, 2, 32, 0x28) + as_string(packets)));

    ImageBuffer copy;
    ASSERT_TRUE(copy.copy_from(source));
    EXPECT_EQ(copy.flags(), source.flags());
    EXPECT_EQ(copy.bytes_per_pixel(), 4);
    // 5 bytes for the repeat packet and 13 for the literal one make 18, against 24 for the
    // expanded pixels. The copy must not expand them.
    EXPECT_EQ(copy.data_size(), static_cast<int32_t>(packets.size()));
    EXPECT_EQ(pixel_bytes(copy), packets);

    ImageBuffer rgb;
    // The source is still encoded here, yet the result has to be plain pixels without alpha.
    ASSERT_TRUE(rgb.copy_rgb_from(source));
    EXPECT_EQ(rgb.flags(), 0u);
    EXPECT_EQ(rgb.width(), 3);
    EXPECT_EQ(rgb.height(), 2);
    EXPECT_EQ(rgb.bytes_per_pixel(), 3);
    Bytes expected;
    Bytes pixels = joined(rows);
    for (int i = 0; i < 6; ++i)
        expected.insert(expected.end(), pixels.begin() + i * 4, pixels.begin() + i * 4 + 3);
    EXPECT_EQ(pixel_bytes(rgb), expected);
}

TEST_F(ImageBufferTest, SaveTgaReplacesTheExtension) {
    ImageBuffer image;
    ASSERT_TRUE(image.set_size(false, 1, 2));
    image.fill(0x00010203);
    // The folder "shots" was not created beforehand, so the save has to make it.
    ASSERT_TRUE(image.save_tga(engine_path("shots/shot.png").c_str()));
    EXPECT_FALSE(exists("shots/shot.png"));
    // Two pixels of one colour in one row; without alpha the descriptor is just 0x20.
    EXPECT_EQ(read_file("shots/shot.tga"), tga_header(2, 2, 1, 24, 0x20) + "\x03\x02\x01\x03\x02\x01");
}

}  // namespace
