/*
 * Checks the reading, writing and copying of arrays stored as a 4-byte count followed by the raw
 * elements. Most inputs are made by counted_bytes, which numbers the words of the elements from 1,
 * and expect_words looks for the same numbering after a read, so a skipped, repeated or shifted
 * word is found. The remaining tests cover counts that are zero, too large or cut short, and the
 * capacity a copy leaves in its destination.
 */
#include "core/foundation/counted_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/log_capture.h"

namespace {

// The element types here are plain 4-byte members without padding, 12, 20, 32 and 48 bytes in
// size. Those sizes have to agree with the readers they are passed to, which move whole elements
// as bytes.
struct Vec3 {
    float x, y, z;
};
struct Record20 {
    uint32_t words[5];
};
struct Record32 {
    uint32_t words[8];
};
struct Matrix {
    float m[12];
};

// A counted array as bytes: the count, then count elements whose 4-byte words
// are 1, 2, 3, ...
std::string counted_bytes(uint32_t count, int32_t element_size) {
    MemoryStream stream;
    write_value(stream, count);
    // Three elements of 20 bytes give 15 words, numbered 1 to 15; a count of zero leaves just the
    // 4 bytes of the count.
    for (uint32_t word = 1; word <= count * static_cast<uint32_t>(element_size) / 4; ++word) {
        write_value(stream, word);
    }
    return std::string(reinterpret_cast<char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

template <class T>
void expect_words(const DynamicArray<T>& array, uint32_t count) {
    // A wrong count ends the helper here, before the copy below could read past the array's
    // storage.
    ASSERT_EQ(array.count(), static_cast<int32_t>(count));
    EXPECT_EQ(array.capacity(), static_cast<int32_t>(count));
    std::vector<uint32_t> words(count * sizeof(T) / 4);
    // The words are copied out as bits because Matrix holds floats, and the small integers written
    // would not compare as the same numbers there.
    std::memcpy(words.data(), array.data(), words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], i + 1) << "word " << i;
}

}  // namespace

TEST(CountedArray, ReadsEachElementSize) {
    MemoryStream stream;
    std::string bytes;

    bytes = counted_bytes(3, 20);
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<Record20> records20;
    // The result is the number of bytes consumed, the count included: 4 + 3 * 20 = 64.
    EXPECT_EQ(read_array_20(records20, stream), 4 + 60);
    expect_words(records20, 3);

    bytes = counted_bytes(2, 32);
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<Record32> records32;
    EXPECT_EQ(read_array_32(records32, stream), 4 + 64);
    expect_words(records32, 2);

    bytes = counted_bytes(2, 48);
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<Matrix> matrices;
    EXPECT_EQ(read_matrix_array(matrices, stream), 4 + 96);
    expect_words(matrices, 2);
}

TEST(CountedArray, DwordAndVec3ArraysRoundTrip) {
    DynamicArray<uint32_t> words;
    for (uint32_t w : {7u, 8u, 9u}) words.append(w);
    DynamicArray<Vec3> points;
    points.append(Vec3{1.5f, -2.0f, 3.25f});

    MemoryStream stream;
    EXPECT_EQ(write_dword_array(stream, words), 4 + 12);
    EXPECT_EQ(write_vec3_array(stream, points), 4 + 12);
    // Writing left the position at the end, so the stream is rewound before the two arrays are
    // read back in the order they were written.
    stream.set_position(0);

    DynamicArray<uint32_t> words_back;
    DynamicArray<Vec3> points_back;
    EXPECT_EQ(read_dword_array(words_back, stream), 16);
    EXPECT_EQ(read_vec3_array(points_back, stream), 16);
    ASSERT_EQ(words_back.count(), 3);
    EXPECT_EQ(words_back[2], 9u);
    ASSERT_EQ(points_back.count(), 1);
    EXPECT_EQ(points_back[0].z, 3.25f);
}

TEST(CountedArray, CountOfZeroLeavesAnEmptyArrayWithoutStorage) {
    std::string bytes = counted_bytes(0, 4);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<float> array;
    // The array starts with an element so that the test shows a count of zero dropping the old
    // contents and their storage.
    array.append(1.0f);

    EXPECT_EQ(read_dword_array(array, stream), 4);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(array.data(), nullptr);
}

TEST(CountedArray, CountBeyondWhatRemainsIsRefused) {
    LogCapture log;
    // The count says 3 elements; only 2 follow.
    std::string bytes = counted_bytes(3, 12).substr(0, 4 + 24);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<Vec3> array;
    array.append(Vec3{1, 2, 3});

    // Three elements need 36 bytes and 24 remain. The two that are present are not delivered, and
    // the element held before the call is gone as well.
    EXPECT_EQ(read_vec3_array(array, stream), -1);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Counted array of 3 elements (36 bytes) does not fit in the 24 bytes left in the stream"});
}

TEST(CountedArray, HugeCountIsRefusedWithoutAllocating) {
    LogCapture log;
    std::string bytes = counted_bytes(0, 4);
    // The count is stored low byte first, so this sets its top byte. At 48 bytes an element the
    // size needs more than 32 bits; cut to 32 it would be 0xD0000000, negative when signed, and
    // could slip past a comparison with the bytes left.
    bytes[3] = '\x7f';  // count 0x7f000000
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DynamicArray<Matrix> array;
    EXPECT_EQ(read_matrix_array(array, stream), -1);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST(CountedArray, MissingCountReturnsTheReadError) {
    MemoryStream stream;
    // Two bytes are too few for the 4-byte count, so the read fails before any element is
    // considered.
    stream.write("ab", 2);
    stream.set_position(0);
    DynamicArray<uint32_t> array;
    EXPECT_LT(read_dword_array(array, stream), 0);
    EXPECT_EQ(array.count(), 0);
}

TEST(CountedArray, CopySizesTheDestinationToTheSource) {
    DynamicArray<uint32_t> source;
    for (uint32_t w : {1u, 2u, 3u}) source.append(w);

    // Within the capacity the room is reused; otherwise it becomes exactly count.
    DynamicArray<uint32_t> roomy;
    roomy.reserve(8);
    roomy.append(9);
    EXPECT_TRUE(copy_dword_array(roomy, source));
    EXPECT_EQ(roomy.count(), 3);
    EXPECT_EQ(roomy.capacity(), 8);
    EXPECT_EQ(roomy[2], 3u);

    DynamicArray<uint32_t> tight;
    EXPECT_TRUE(copy_dword_array(tight, source));
    EXPECT_EQ(tight.capacity(), 3);
    EXPECT_EQ(tight[0], 1u);

    DynamicArray<Vec3> points, empty;
    points.append(Vec3{1, 2, 3});
    // An empty source is a valid one: the copy succeeds and the destination loses its element.
    EXPECT_TRUE(vec3_array_assign(points, empty));
    EXPECT_EQ(points.count(), 0);
}
