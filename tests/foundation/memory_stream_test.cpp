/*
 * Writes to, reads from and wraps a MemoryStream, checking the return values along with size,
 * position and capacity. A stream that owns its buffer grows as it is written; one wrapped around
 * foreign bytes keeps their length and cuts a write short. Reads and writes share one position,
 * which the tests move with set_position() to reach the middle or the end.
 */
#include "core/foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/stream_bytes.h"

TEST(MemoryStream, GrowsInStepsOf4096) {
    MemoryStream stream;
    ASSERT_EQ(stream.write("a", 1), 1);
    EXPECT_EQ(stream.capacity(), 4096);
    EXPECT_EQ(stream.size(), 1);

    std::vector<char> block(4096, 'b');
    // 1 + 4096 = 4097 bytes no longer fit one step, so the capacity goes to two.
    ASSERT_EQ(stream.write(block.data(), 4096), 4096);
    EXPECT_EQ(stream.capacity(), 8192);
    EXPECT_EQ(stream.size(), 4097);
    EXPECT_EQ(stream.tell(), 4097);
}

TEST(MemoryStream, ReadPastEndReturnsError) {
    MemoryStream stream;
    stream.write("0123456789", 10);
    stream.set_position(7);
    char buffer[10];
    EXPECT_EQ(stream.read(buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // A read that reaches the end returns what was left, here 3; the next one, with nothing left,
    // returns -1 and not 0.
    EXPECT_EQ(stream.read(buffer, 10), -1);
    EXPECT_EQ(stream.read(nullptr, 1), -1);
}

TEST(MemoryStream, WritingInTheMiddleOverwritesAndMovesTheSizeOnlyPastIt) {
    MemoryStream stream;
    stream.write("abcdef", 6);
    stream.set_position(2);
    EXPECT_EQ(stream.write("XY", 2), 2);
    EXPECT_EQ(bytes_of(stream), "abXYef");
    EXPECT_EQ(stream.capacity(), 4096);

    stream.set_position(5);
    // One byte overwrites "f" and two extend the stream, so the size goes from 6 to 8.
    EXPECT_EQ(stream.write("123", 3), 3);
    EXPECT_EQ(bytes_of(stream), "abXYe123");
    EXPECT_EQ(stream.tell(), 8);
}

TEST(MemoryStream, NullDataWritesNothing) {
    MemoryStream stream;
    EXPECT_EQ(stream.write(nullptr, 5), 0);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.buffer(), nullptr);
}

TEST(MemoryStream, WrappedBytesAreReadAndOverwrittenButNeverGrow) {
    char bytes[] = "hello";
    MemoryStream stream;
    stream.wrap(bytes, 5);
    EXPECT_FALSE(stream.owns_buffer());
    stream.set_position(3);
    // Position 3 of 5 leaves room for two of the three bytes.
    EXPECT_EQ(stream.write("XYZ", 3), 2);
    EXPECT_EQ(std::string(bytes, 5), "helXY");
    EXPECT_EQ(stream.write("!", 1), 0);
    EXPECT_EQ(stream.size(), 5);

    stream.clear();
    EXPECT_EQ(std::string(bytes, 5), "helXY");  // foreign bytes are not freed
    EXPECT_TRUE(stream.owns_buffer());
}

TEST(MemoryStream, FailedGrowthLogsAndKeepsTheStream) {
    LogCapture log;
    MemoryStream stream;
    stream.write("abc", 3);
    uint8_t* buffer = stream.buffer();

    EXPECT_FALSE(stream.reserve(INT_MAX));
    // The size asked for is 2^31 + 4096, more than a 32-bit int holds, so it must be worked out in
    // a wider type or it would wrap.
    EXPECT_EQ(log.texts_with(kSeveritySystemError),
              std::vector<std::string>{"Can't allocate reserved memory stream buffer up to 2147487744"});
    EXPECT_EQ(stream.buffer(), buffer);
    EXPECT_EQ(stream.size(), 3);
    EXPECT_EQ(stream.capacity(), 4096);
}

TEST(MemoryStream, ClearEmptiesTheStream) {
    MemoryStream stream(true);
    stream.write("abc", 3);
    stream.clear();
    EXPECT_EQ(stream.buffer(), nullptr);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.capacity(), 0);
    // The flag given to the constructor outlives the content.
    EXPECT_TRUE(stream.user_flag());
}
