/*
 * Checks the layout of a save file, and how the reader and the validity check treat damaged ones.
 * A file is a JPEG picture of n bytes, a marker, a double, the compressed world block, the UTF-16
 * name and a 20-byte footer that repeats n between two markers. Some tests build a whole save with
 * the real writers, called in the order header, world block, footer; others patch single fields of
 * a ready-made marked file. The reader is expected to take the name from the footer and still stop
 * where the world block begins.
 */
#include "app/save/save_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "support/log_capture.h"
#include "support/save_file_bytes.h"
#include "support/stream_bytes.h"

namespace {

using Texts = std::vector<std::string>;

// Overwrites four bytes in place and never grows the string, so offset + 4 must not exceed its
// size.
void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    std::memcpy(&bytes[offset], &value, 4);
}

std::string marked_file(size_t size, uint32_t n, uint32_t tag = 0) {
    return save_file_bytes(size, n, tag);
}

// The name goes both in and out: the caller's text stays unless the footer supplies another.
bool check(const std::string& bytes, std::u16string& name) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return check_save_file(stream, name);
}

// World bytes that do not compress, so that a save passes 1024 bytes.
std::string world_bytes() {
    // The seed is fixed, so each call gives the same 3000 bytes and a test can compare a loaded
    // world with a fresh call. The unsigned product wraps by definition. The first state is 214013
    // + 2531011 = 2745024, and shifting it right by 16 gives the byte 41.
    std::string data(3000, '\0');
    uint32_t state = 1;
    for (char& c : data) {
        state = state * 214013u + 2531011u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

// A whole save as the writers make it: an 8 x 4 screenshot, the world bytes,
// the footer with the name.
std::string write_save(const std::u16string& name, uint32_t& screenshot_size, double value = 2.5) {
    SaveGameHeader header;
    // The height comes before the width: 4 rows of 8 pixels.
    EXPECT_TRUE(header.screenshot.set_size(false, 4, 8));
    header.screenshot.fill(0x336699);
    header.save_core_value = value;
    MemoryStream file;
    EXPECT_GT(write_save_header(file, header), 0);
    MemoryStream world;
    const std::string data = world_bytes();
    world.write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_GT(write_stream_block(true, kSaveDataLevel, world, file), 0);
    EXPECT_GT(write_save_footer(file, header, name), 0);
    // The size of the encoded picture is known only once the writers have filled it into the
    // header, so it is read after them.
    screenshot_size = header.screenshot_size;
    return bytes_of(file);
}

}  // namespace

TEST(SaveFile, WrittenFileHasThePictureBlockAndFooterInPlace) {
    uint32_t n = 0;
    const std::u16string name = u"Slot \u0416";
    const std::string bytes = write_save(name, n);
    const size_t end = bytes.size();

    ASSERT_GT(n, 4u);
    EXPECT_EQ(value_at<uint16_t>(bytes, 0), 0xd8ff);  // a JPEG starts with its SOI marker
    // Read as a little-endian number, the bytes FF D9 give 0xd9ff: the JPEG end marker fills the
    // last two bytes of the picture.
    EXPECT_EQ(value_at<uint16_t>(bytes, n - 2), 0xd9ff);
    EXPECT_EQ(value_at<uint32_t>(bytes, n), kSaveMarker);
    EXPECT_EQ(value_at<double>(bytes, n + 4), 2.5);
    EXPECT_EQ(value_at<uint8_t>(bytes, n + 12), 1);
    const uint32_t stored = value_at<uint32_t>(bytes, n + 13);
    EXPECT_EQ(value_at<uint32_t>(bytes, n + 17), 3000u);
    // The block's data starts at n + 21: 4 bytes of marker, 8 of double, 1 flag byte and two
    // 4-byte sizes. The name has 6 UTF-16 units, so it takes 12 bytes, and its last unit lies 10
    // bytes in.
    EXPECT_EQ(end, n + 21 + stored + 2 * name.size() + 20);
    EXPECT_EQ(value_at<char16_t>(bytes, n + 21 + stored + 10), u'\u0416');
    EXPECT_EQ(value_at<uint32_t>(bytes, end - 20), name.size());
    EXPECT_EQ(value_at<uint32_t>(bytes, end - 16), kSaveFooterTag);
    EXPECT_EQ(value_at<uint32_t>(bytes, end - 12), kSaveMarker);
    EXPECT_EQ(value_at<uint32_t>(bytes, end - 8), n);
    EXPECT_EQ(value_at<uint32_t>(bytes, end - 4), kSaveMarker);
}

TEST(SaveFile, HeaderReadsBackThePictureAndStopsAtTheWorldBlock) {
    uint32_t n = 0;
    const std::string bytes = write_save(u"one", n, -7.0);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));

    SaveGameHeader header;
    // The count covers the picture, its marker (4) and the double (8). The name is read from the
    // end of the file, so the stream has to return to n + 12 for the block read below to work.
    ASSERT_EQ(read_save_header(header, stream), static_cast<int32_t>(n) + 12);

    EXPECT_EQ(stream.tell(), static_cast<int32_t>(n) + 12);
    EXPECT_EQ(header.screenshot_size, n);
    EXPECT_EQ(header.screenshot.width(), 8);
    EXPECT_EQ(header.screenshot.height(), 4);
    EXPECT_EQ(header.save_core_value, -7.0);
    EXPECT_EQ(header.display_name, u"one");
    MemoryStream world;
    ASSERT_GT(read_stream_block(true, 0, stream, world), 0);
    EXPECT_EQ(bytes_of(world), world_bytes());
}

TEST(SaveFile, ValidityNeedsTheSizeAndTheThreeMarkers) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    std::string moved_first = marked_file(2000, 100);
    put_u32(moved_first, 100, 0);
    std::string wrong_last = marked_file(2000, 100);
    put_u32(wrong_last, 1996, 1);
    // The smallest valid file has 1024 bytes. With n = 1996 the first marker takes bytes 1996 to
    // 1999 and coincides with the last one, which is still valid; 1997 + 4 = 2001 passes the end.
    // In 32 bits, 0xFFFFFFFE + 4 would wrap to 2.
    const Case cases[] = {
        {"1023 bytes", marked_file(1023, 100), false},
        {"1024 bytes", marked_file(1024, 100), true},
        {"first marker missing", moved_first, false},
        {"last marker wrong", wrong_last, false},
        {"first marker at the very end", marked_file(2000, 1996), true},
        {"first marker past the end", marked_file(2000, 1997), false},
        // Sizes compare in 64 bits: N + 4 must not wrap round to a small number.
        {"picture size near 2^32", marked_file(2000, 0xFFFFFFFEu), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string name = u"kept";
        EXPECT_EQ(check(c.bytes, name), c.valid);
    }
}

TEST(SaveFile, FooterNameReplacesTheGivenOneOnlyWithTheTag) {
    const std::string tagged = save_file_bytes(1100, 10, kSaveFooterTag, u"hi");
    std::string empty_name = marked_file(1100, 10, kSaveFooterTag);

    std::u16string name = u"file";
    // A footer with another tag leaves the file valid but carries no name, so the given one stays.
    // With the tag, even an empty name replaces it.
    EXPECT_TRUE(check(marked_file(1100, 10, 0x12345678), name));
    EXPECT_EQ(name, u"file");
    EXPECT_TRUE(check(tagged, name));
    EXPECT_EQ(name, u"hi");
    EXPECT_TRUE(check(empty_name, name));
    EXPECT_EQ(name, u"");
}

TEST(SaveFile, OverlongFooterNameIsRefusedWithoutReadingBeforeTheFile) {
    // A length of 512 needs 1024 bytes and would fit before the footer of this 1100-byte file, so
    // it is refused for the length itself. 600 needs 1200 bytes and would start before the file,
    // and doubling 0xFFFFFFFF overflows 32 bits.
    for (uint32_t length : {512u, 600u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        std::string bytes = marked_file(1100, 10, kSaveFooterTag);
        put_u32(bytes, 1100 - 20, length);
        std::u16string name = u"file";
        EXPECT_FALSE(check(bytes, name));
    }
}

TEST(SaveFile, TruncatedSaveIsRefused) {
    uint32_t n = 0;
    const std::string bytes = write_save(u"whole", n);
    // Footer fields are found from the end, so losing one byte shifts them all, and losing four
    // removes exactly the last marker. Half of the file is still over 1024 bytes, so the size
    // check alone would not refuse it.
    for (size_t cut : {size_t{1}, size_t{4}, bytes.size() / 2}) {
        SCOPED_TRACE(cut);
        const std::string shorter = bytes.substr(0, bytes.size() - cut);
        MemoryStream stream;
        stream.wrap(shorter.data(), static_cast<int32_t>(shorter.size()));
        SaveGameHeader header;
        EXPECT_LT(read_save_header(header, stream), 0);
    }
}

TEST(SaveFile, WritersRefuseAnEmptyPictureAndAnEmptyName) {
    LogCapture log;
    SaveGameHeader header;
    MemoryStream stream;

    EXPECT_EQ(write_save_header(stream, header), -1);
    EXPECT_EQ(write_save_footer(stream, header, u""), -1);

    // Both writers refuse before their first byte, so a failed call leaves no partial data in the
    // stream.
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(log.texts(), (Texts{"Screen shot is invalid. Need insert invalid image",
                                  "Can't write save game footer: localized name empty"}));
}
