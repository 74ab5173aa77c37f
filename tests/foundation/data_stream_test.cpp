/*
 * Checks what a data stream offers around plain reads and writes: seeking, access at a given
 * place, values, length-prefixed texts and formatted output. MemoryStream serves as the concrete
 * stream. Reading and writing share one position, so tests that write values or texts set it back
 * to 0 before reading them.
 */
#include "core/foundation/data_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/memory_stream.h"

namespace {

// A stream of 100 bytes at position 50.
struct SeekStream {
    SeekStream() {
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(50);
    }
    // Declared before the stream that wraps it, so the bytes exist first and are destroyed last.
    std::string bytes = std::string(100, 'x');
    MemoryStream stream;
};

}  // namespace

TEST(DataStream, SeekArithmetic) {
    struct Case {
        int32_t offset;
        int32_t origin;
        int32_t expected;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end:
    // offset 4 gives 100 - 4 = 96, where fseek would add. An unknown origin leaves the position at
    // 50 and still returns 0.
    const Case cases[] = {
        {10, 0, 10}, {10, 1, 60}, {-10, 1, 40}, {0, 2, 100}, {4, 2, 96}, {7, 3, 50}, {7, -1, 50},
    };
    for (const Case& c : cases) {
        SeekStream s;
        EXPECT_EQ(s.stream.seek(c.offset, c.origin), 0);
        EXPECT_EQ(s.stream.tell(), c.expected) << "offset " << c.offset << " origin " << c.origin;
    }
}

TEST(DataStream, SeekInRangeCountsWithinTheWindow) {
    struct Case {
        int32_t offset;
        int32_t origin;
        int32_t expected;
    };
    // The window starts at 20 and spans 30 bytes.
    const Case cases[] = {{5, 0, 25}, {5, 1, 55}, {5, 2, 45}, {0, 2, 50}, {5, 9, 50}};
    for (const Case& c : cases) {
        SeekStream s;
        EXPECT_EQ(s.stream.seek_in_range(c.offset, c.origin, 20, 30), 0);
        EXPECT_EQ(s.stream.tell(), c.expected) << "offset " << c.offset << " origin " << c.origin;
    }
}

TEST(DataStream, WriteAtAndReadAtRestoreThePosition) {
    MemoryStream stream;
    ASSERT_EQ(stream.write("abcdef", 6), 6);
    stream.set_position(2);

    EXPECT_EQ(stream.write_at(4, "XY", 2), 2);
    EXPECT_EQ(stream.tell(), 2);
    char read[3] = {};
    EXPECT_EQ(stream.read_at(3, read, 2), 2);
    EXPECT_EQ(stream.tell(), 2);
    EXPECT_STREQ(read, "dX");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.buffer()), 6), "abcdXY");
}

TEST(DataStream, RemainingIsZeroAtAndPastTheEnd) {
    SeekStream s;
    EXPECT_EQ(s.stream.remaining(), 50);
    s.stream.set_position(100);
    EXPECT_EQ(s.stream.remaining(), 0);
    // The position may lie past the end; 100 - 150 must come out as 0, not as a negative count.
    s.stream.set_position(150);
    EXPECT_EQ(s.stream.remaining(), 0);
}

TEST(DataStream, ReadValueOfAShortStreamIsEndOfData) {
    MemoryStream stream;
    stream.write("ab", 2);
    stream.set_position(0);
    int32_t value = 7;
    EXPECT_EQ(read_value(stream, value), -1);
    // A failed read clears the value instead of leaving the old 7 in it.
    EXPECT_EQ(value, 0);
}

TEST(DataStream, TextLengthBeyondWhatRemainsIsRefused) {
    MemoryStream stream;
    write_value(stream, static_cast<uint32_t>(1000));
    stream.write("abc", 3);
    stream.set_position(0);
    std::string text = "stale";
    // The length 1000 is below the given maximum of 1 << 20, so it is the 3 remaining bytes that
    // make it fail.
    EXPECT_EQ(read_text32(stream, text, 1 << 20), -1);
    EXPECT_TRUE(text.empty());
}

TEST(DataStream, TextRoundTripsWithEachPrefixWidth) {
    MemoryStream stream;
    // The results include the prefix: 1 + 3, 2 + 3 and 4 + 0 bytes. A text of 256 characters is
    // one too long for an 8-bit length.
    EXPECT_EQ(write_text8(stream, "one"), 4);
    EXPECT_EQ(write_text16(stream, "two"), 5);
    EXPECT_EQ(write_text32(stream, ""), 4);
    EXPECT_EQ(write_text8(stream, std::string(256, 'x')), -1);
    stream.set_position(0);

    std::string a, b, c;
    EXPECT_EQ(read_text8(stream, a), 4);
    EXPECT_EQ(read_text16(stream, b), 5);
    EXPECT_EQ(read_text32(stream, c, 10), 4);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(c, "");
}

TEST(DataStream, StreamPrintfWritesTheTextWithoutTerminator) {
    MemoryStream stream;
    EXPECT_EQ(stream_printf(stream, "%s=%i;", "count", 12), 9);
    EXPECT_EQ(stream.size(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.buffer()), 9), "count=12;");
}

TEST(DataStream, StreamPrintfCutsAt2047Characters) {
    MemoryStream stream;
    std::string long_text(3000, 'y');
    // The result is the number of characters written, not the 3000 that snprintf would report.
    EXPECT_EQ(stream_printf(stream, "%s", long_text.c_str()), 2047);
    EXPECT_EQ(stream.size(), 2047);
}
