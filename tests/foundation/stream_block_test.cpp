/*
 * Checks blocks that are either bare bytes or a nine-byte header followed by stored or zlib data,
 * along with the helpers that compress whole streams and write them to files. Most reading tests
 * build a block by hand with header() and zlib_of(), then run read_block() both with and without
 * in-memory inflating and expect the same outcome. The form of a block depends on the length the
 * caller passes: with a known length, bytes that do not fit a header count as plain, while without
 * one the header has to be valid. Failures must leave the target empty and log exact lines.
 */
#include "core/foundation/stream_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/foundation/file_path.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/win_file_stream.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

void fill(MemoryStream& stream, const std::string& bytes) {
    stream.clear();
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, and a reader would find nothing there.
    stream.set_position(0);
}

// 100 bytes that compress well but not to nothing.
std::string sample_data() {
    std::string data;
    for (int i = 0; i < 100; ++i) data += static_cast<char>('a' + i % 7);
    return data;
}

std::string zlib_of(const std::string& raw, int level = 6) {
    // compressBound gives the worst-case size, so compress2 has room enough; it then puts the real
    // size in the same variable, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

std::string header(uint8_t method, int32_t stored, int32_t raw) {
    MemoryStream stream;
    // One byte and two 32-bit sizes make nine bytes. The sizes are written unchecked, so a test
    // can claim ones that do not match the data.
    write_value(stream, method);
    write_value(stream, stored);
    write_value(stream, raw);
    return bytes_of(stream);
}

// Reads one block both ways: inflating in place from memory and by copy.
struct BlockRead {
    int32_t result;
    std::string target;
    int32_t source_position;
};

BlockRead read_block(const std::string& bytes, int32_t length, bool in_memory) {
    MemoryStream source;
    // The stream refers to the caller's bytes, which outlive it here.
    source.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    MemoryStream target;
    BlockRead read;
    read.result = read_stream_block(in_memory, length, source, target);
    read.target = bytes_of(target);
    read.source_position = source.tell();
    // Checked for failed reads too: the target is always handed back at its start.
    EXPECT_EQ(target.tell(), 0);
    return read;
}

}  // namespace

TEST(StreamBlock, PlainBlockIsTheBytesAlone) {
    MemoryStream source, target;
    fill(source, sample_data());
    // The result is the number of bytes written, here the data alone with no header before it.
    EXPECT_EQ(write_stream_block(false, 6, source, target), 100);
    EXPECT_EQ(bytes_of(target), sample_data());
}

TEST(StreamBlock, CompressedBlockRoundTrips) {
    MemoryStream source, block;
    fill(source, sample_data());
    int32_t written = write_stream_block(true, 6, source, block);
    std::string zlib = zlib_of(sample_data());
    ASSERT_EQ(written, 9 + static_cast<int32_t>(zlib.size()));
    EXPECT_EQ(bytes_of(block), header(1, static_cast<int32_t>(zlib.size()), 100) + zlib);

    for (bool in_memory : {true, false}) {
        // Both 0 and -1 mean the length is unknown, so the reader must find the end of the block
        // from the header's stored size.
        for (int32_t length : {written, -1, 0}) {
            BlockRead read = read_block(bytes_of(block), length, in_memory);
            EXPECT_GE(read.result, 0) << "length " << length << " in memory " << in_memory;
            EXPECT_EQ(read.target, sample_data()) << "length " << length << " in memory " << in_memory;
            // The source must stop right behind the block, or whatever follows it would be read
            // from the wrong place.
            EXPECT_EQ(read.source_position, written);
        }
    }
}

TEST(StreamBlock, StoredBlockWithHeaderKeepsItsBytes) {
    // With method 0 the stored size decides: five bytes come out although the header claims 77 raw
    // ones. The known length 14 is 9 + 5.
    std::string bytes = header(0, 5, 77) + "hello";
    for (int32_t length : {14, 0}) {
        BlockRead read = read_block(bytes, length, true);
        EXPECT_GE(read.result, 0);
        EXPECT_EQ(read.target, "hello");
    }
}

TEST(StreamBlock, FormDetectionWithAKnownLength) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const std::string abc_zlib = zlib_of("abc");
    // The cases below write 11 into their headers by hand, so they make sense only while the
    // compressed text has that size.
    ASSERT_EQ(abc_zlib.size(), 11u);
    // A known length reveals a header when there are more than nine bytes, the method is 0 or 1,
    // and nine plus the stored size equals the length. 9 + 11 = 20 fits; 9 + 12 = 21 does not, so
    // those 20 bytes come back whole, header included. A bare header with stored size 0 would fit
    // the sum but is still plain.
    const Case cases[] = {
        {"nine bytes are always plain", header(1, 0, 0), header(1, 0, 0)},
        {"short bytes are plain", "\x01\x02", "\x01\x02"},
        {"20 bytes starting 1, 11 are compressed", header(1, 11, 3) + abc_zlib, "abc"},
        {"a size that misses the length means plain", header(1, 12, 3) + abc_zlib,
         header(1, 12, 3) + abc_zlib},
        {"a method above 1 means plain", header(2, 11, 3) + abc_zlib, header(2, 11, 3) + abc_zlib},
    };
    for (const Case& c : cases) {
        for (bool in_memory : {true, false}) {
            BlockRead read = read_block(c.bytes, static_cast<int32_t>(c.bytes.size()), in_memory);
            EXPECT_GE(read.result, 0) << c.what;
            EXPECT_EQ(read.target, c.expected) << c.what;
            EXPECT_EQ(read.source_position, static_cast<int32_t>(c.bytes.size())) << c.what;
        }
    }
}

TEST(StreamBlock, PlainBytesThatLookCompressedFailToInflate) {
    // The text after the header is 11 characters long, so these 20 bytes meet the rule for a
    // compressed block. The reader then reports an error and does not fall back to plain bytes.
    std::string bytes = header(1, 11, 3) + "not zlib!!!";
    for (bool in_memory : {true, false}) {
        LogCapture log;
        BlockRead read = read_block(bytes, 20, in_memory);
        EXPECT_EQ(read.result, -1);
        EXPECT_EQ(read.target, "");
        Texts texts = log.texts();
        ASSERT_EQ(texts.size(), 2u);
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // zlib code open.
        EXPECT_EQ(texts[0].rfind("Failed decompress memory stream (", 0), 0u) << texts[0];
        EXPECT_EQ(texts[1], "Can't decompress memory stream data");
        EXPECT_EQ(log.texts_with(kSeveritySystemError).size(), 1u);
    }
}

TEST(StreamBlock, DamagedBlocksAreRefused) {
    const std::string zlib = zlib_of(sample_data());
    const int32_t s = static_cast<int32_t>(zlib.size());
    std::string corrupt = zlib;
    // Flipping bits with a nonzero mask is sure to change the byte, whatever the compressor put
    // there.
    corrupt[4] = static_cast<char>(corrupt[4] ^ 0x55);
    struct Case {
        const char* what;
        std::string bytes;
        int32_t length;
        Texts log;  // empty: the two inflate lines
    };
    // Impossible sizes are refused before inflating, each with a line of its own. Deflate expands
    // at most 1032 to 1, so 10 stored bytes can give no more than 10320 and a raw size of 10321 is
    // refused. Method 7 with length 0 fails because nothing tells where plain bytes would end. The
    // last two rows hold intact data with a raw size one off: the size must match exactly.
    const Case cases[] = {
        {"negative stored size",
         header(1, -5, 100) + zlib,
         0,
         {"Damaged stream block: stored size -5 with " + std::to_string(s) + " bytes left"}},
        {"stored size beyond the data",
         header(0, 1000, 1000) + "abc",
         0,
         {"Damaged stream block: stored size 1000 with 3 bytes left"}},
        {"length beyond the data",
         header(1, s, 100) + zlib,
         9 + s + 1,
         {"Stream block of " + std::to_string(10 + s) + " bytes is longer than the " + std::to_string(9 + s) +
          " bytes left"}},
        {"negative raw size",
         header(1, s, -1) + zlib,
         9 + s,
         {"Damaged stream block: raw size -1 for " + std::to_string(s) + " stored bytes"}},
        {"raw size no data can reach",
         header(1, 10, 1032 * 10 + 1) + zlib.substr(0, 10),
         19,
         {"Damaged stream block: raw size 10321 for 10 stored bytes"}},
        {"header without a length that is not one",
         header(7, 3, 3) + "abc",
         0,
         {"Stream block without a length has no valid header (method 7)"}},
        {"truncated zlib data", header(1, s - 3, 100) + zlib.substr(0, s - 3), 0, {}},
        {"corrupt zlib data", header(1, s, 100) + corrupt, 9 + s, {}},
        {"raw size above what the data gives", header(1, s, 101) + zlib, 9 + s, {}},
        {"raw size below what the data gives", header(1, s, 99) + zlib, 9 + s, {}},
    };
    for (const Case& c : cases) {
        for (bool in_memory : {true, false}) {
            LogCapture log;
            BlockRead read = read_block(c.bytes, c.length, in_memory);
            EXPECT_EQ(read.result, -1) << c.what;
            EXPECT_EQ(read.target, "") << c.what;
            if (c.log.empty()) {
                Texts texts = log.texts();
                ASSERT_EQ(texts.size(), 2u) << c.what;
                EXPECT_EQ(texts[1], "Can't decompress memory stream data") << c.what;
            } else {
                EXPECT_EQ(log.texts(), c.log) << c.what;
            }
        }
    }
}

// Whatever library inflates, a failure logs the code zlib gives for the same
// bytes, a result of other than exactly the raw size counting as Z_DATA_ERROR.
TEST(StreamBlock, InflateFailuresLogZlibsOwnCodes) {
    std::string raw;
    for (int i = 0; i < 3000; ++i) raw += static_cast<char>('a' + (i * i) % 23);
    const std::string zlib = zlib_of(raw);
    const size_t n = zlib.size();
    auto flipped = [&zlib](size_t at, uint8_t bits) {
        std::string bytes = zlib;
        bytes[at] = static_cast<char>(bytes[at] ^ bits);
        return bytes;
    };
    // The header asking for a preset dictionary, its check bits kept valid.
    std::string dictionary = zlib;
    // Keeps the two level bits, sets the dictionary bit 0x20 and clears the five check bits.
    dictionary[1] = static_cast<char>((dictionary[1] & 0xC0) | 0x20);
    // Read as a big-endian 16-bit number, the two header bytes must be a multiple of 31. For 78 9C
    // the second byte first becomes A0; 0x78A0 leaves 4, so 27 is added and 78 BB passes. Without
    // this, the case would fail on the header check and never reach the dictionary request.
    const int check = ((static_cast<uint8_t>(dictionary[0]) << 8) | static_cast<uint8_t>(dictionary[1])) % 31;
    dictionary[1] = static_cast<char>(dictionary[1] + (check ? 31 - check : 0));
    struct Case {
        const char* what;
        std::string data;
        int32_t raw_size;
    };
    const int32_t r = static_cast<int32_t>(raw.size());
    const Case cases[] = {
        {"cut after a few bytes", zlib.substr(0, 8), r},
        {"cut in the middle", zlib.substr(0, n / 2), r},
        {"cut before the checksum", zlib.substr(0, n - 4), r},
        {"cut in the checksum", zlib.substr(0, n - 1), r},
        // libdeflate finds no room here where zlib finds the data ended.
        {"cut before the checksum, raw size one above", zlib.substr(0, n - 4), r + 1},
        {"method byte changed", flipped(0, 0x01), r},
        {"header check broken", flipped(1, 0x01), r},
        {"data byte changed", flipped(n / 2, 0x5A), r},
        {"checksum changed", flipped(n - 1, 0x01), r},
        {"preset dictionary asked for", dictionary, r},
        {"raw size one above", zlib, r + 1},
        {"raw size one below", zlib, r - 1},
    };
    for (const Case& c : cases) {
        std::string inflated(static_cast<size_t>(c.raw_size), '\0');
        uLongf produced = static_cast<uLongf>(c.raw_size);
        // zlib's own uncompress supplies the expected code, so the test holds no table of codes.
        int code =
            uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &produced,
                       reinterpret_cast<const Bytef*>(c.data.data()), static_cast<uLong>(c.data.size()));
        // uncompress reports success when the data ends before the buffer is full. With a raw size
        // one above it gives 3000 bytes for 3001, which the block reader must treat as an error.
        if (code == Z_OK && produced != static_cast<uLongf>(c.raw_size)) code = Z_DATA_ERROR;
        // A case that inflates after all would have no failure to compare, so it stops the test.
        ASSERT_NE(code, Z_OK) << c.what;
        const std::string block = header(1, static_cast<int32_t>(c.data.size()), c.raw_size) + c.data;
        for (bool in_memory : {true, false}) {
            LogCapture log;
            BlockRead read = read_block(block, static_cast<int32_t>(block.size()), in_memory);
            EXPECT_EQ(read.result, -1) << c.what;
            EXPECT_EQ(read.target, "") << c.what;
            EXPECT_EQ(log.texts(), (Texts{"Failed decompress memory stream (" + std::to_string(code) + ")",
                                          "Can't decompress memory stream data"}))
                << c.what << ", in memory " << in_memory;
        }
    }
}

// A target that already holds room enough is filled in place, whichever the form.
TEST(StreamBlock, TargetWithRoomEnoughIsFilledInPlace) {
    const std::string data = sample_data();
    const std::string zlib = zlib_of(data);
    // The third block has no header. It begins with 'a', which is 97 and no valid method, so its
    // 100 bytes are taken as plain.
    const std::string blocks[] = {header(1, static_cast<int32_t>(zlib.size()), 100) + zlib,
                                  header(0, 100, 100) + data, data};
    for (bool in_memory : {true, false}) {
        MemoryStream target;
        ASSERT_TRUE(target.reserve(200));
        // A new allocation would show as a changed address. The three blocks share this target, so
        // each read must also replace the result of the one before.
        const uint8_t* room = target.buffer();
        for (const std::string& block : blocks) {
            MemoryStream source;
            source.wrap(block.data(), static_cast<int32_t>(block.size()));
            EXPECT_GE(read_stream_block(in_memory, static_cast<int32_t>(block.size()), source, target), 0);
            EXPECT_EQ(bytes_of(target), data);
            EXPECT_EQ(target.buffer(), room) << "in memory " << in_memory << ", block of " << block.size();
        }
    }
}

TEST(StreamBlock, HeaderCutShortReturnsTheStreamError) {
    // The explicit size keeps the zero as a third byte. With no length given, nine header bytes
    // are needed and three are there, so the read fails and does not treat them as plain.
    BlockRead read = read_block(std::string("\x01\x02\x00", 3), 0, true);
    EXPECT_LT(read.result, 0);
    EXPECT_EQ(read.target, "");
}

TEST(StreamBlock, FailedCompressionWritesPlainBytes) {
    LogCapture log;
    MemoryStream source, block;
    fill(source, sample_data());
    // zlib rejects level 42, and the writer falls back to the data without a header. The result
    // 100 tells the caller the block's length, which a reader needs for a block of this form.
    EXPECT_EQ(write_stream_block(true, 42, source, block), 100);
    EXPECT_EQ(bytes_of(block), sample_data());
    EXPECT_EQ(log.texts(), (Texts{"Failed compress memory stream (" + std::to_string(Z_STREAM_ERROR) + ")",
                                  "Can't compress memory data"}));
}

TEST(StreamBlock, CompressAndDecompressReplaceTheBytes) {
    MemoryStream stream;
    fill(stream, sample_data());
    // The position must not matter: the whole buffer is compressed, not just the part from byte 10
    // on.
    stream.set_position(10);
    ASSERT_TRUE(compress_memory_stream(stream, 9));
    EXPECT_EQ(bytes_of(stream), zlib_of(sample_data(), 9));
    EXPECT_EQ(stream.tell(), 0);
    // The caller has to remember the raw size, since zlib data does not carry it.
    ASSERT_TRUE(decompress_memory_stream(stream, 100));
    EXPECT_EQ(bytes_of(stream), sample_data());
    EXPECT_EQ(stream.tell(), 0);

    MemoryStream empty;
    ASSERT_TRUE(compress_memory_stream(empty, 6));
    // Even no input gives a zlib header and checksum, so the compressed form of an empty stream is
    // not empty.
    EXPECT_GT(empty.size(), 0);
    ASSERT_TRUE(decompress_memory_stream(empty, 0));
    EXPECT_EQ(empty.size(), 0);
}

TEST(StreamBlock, CompressOfWrappedBytesLeavesThemAlone) {
    std::string raw = sample_data();
    MemoryStream stream;
    stream.wrap(raw.data(), static_cast<int32_t>(raw.size()));
    ASSERT_TRUE(compress_memory_stream(stream, 6));
    // The stream had only borrowed the bytes. The compressed result must go into a buffer of its
    // own, or it would overwrite the caller's string.
    EXPECT_TRUE(stream.owns_buffer());
    EXPECT_EQ(raw, sample_data());
}

TEST(StreamBlock, DecompressRefusesImpossibleRawSizes) {
    // The second size is one more than the compressed bytes could ever expand to. Both are refused
    // with Z_DATA_ERROR, and the stream still holds its compressed bytes afterwards.
    for (int32_t raw_size : {-1, 1032 * static_cast<int32_t>(zlib_of(sample_data()).size()) + 1}) {
        LogCapture log;
        MemoryStream stream;
        fill(stream, zlib_of(sample_data()));
        std::string before = bytes_of(stream);
        EXPECT_FALSE(decompress_memory_stream(stream, raw_size));
        EXPECT_EQ(bytes_of(stream), before);
        EXPECT_EQ(log.texts_with(kSeveritySystemError),
                  Texts{"Failed decompress memory stream (" + std::to_string(Z_DATA_ERROR) + ")"});
    }
}

class StreamBlockFile : public TempFolderTest {};

TEST_F(StreamBlockFile, WriteStreamToFileCreatesTheFolders) {
    MemoryStream stream;
    fill(stream, sample_data());
    EXPECT_TRUE(write_stream_to_file(engine_path("a/b/data.bin").c_str(), stream));
    EXPECT_EQ(read_file("a/b/data.bin"), sample_data());

    MemoryStream empty;
    // A stream without bytes still succeeds and leaves a file behind, so its absence can be told
    // from empty content.
    EXPECT_TRUE(write_stream_to_file(engine_path("empty.bin").c_str(), empty));
    EXPECT_TRUE(exists("empty.bin"));
}

TEST_F(StreamBlockFile, SaveStreamToPathJoinsTheComponents) {
    MemoryStream stream;
    fill(stream, "saved");
    FilePath path(engine_path().c_str());
    path.append("saves");
    path.append("slot1.sav");
    EXPECT_TRUE(save_stream_to_path(path, stream));
    EXPECT_EQ(read_file("saves/slot1.sav"), "saved");
}

TEST_F(StreamBlockFile, CompressedBlockReadsBackFromAFile) {
    MemoryStream source, block;
    fill(source, sample_data());
    int32_t written = write_stream_block(true, 6, source, block);
    ASSERT_TRUE(write_stream_to_file(engine_path("block.bin").c_str(), block));

    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(engine_path("block.bin").c_str());
    ASSERT_TRUE(file);
    MemoryStream target;
    // In-memory inflating is asked for although the source is a file, so the reader must cope with
    // a source that is no MemoryStream. The result counts the whole block, its nine header bytes
    // included.
    EXPECT_EQ(read_stream_block(true, written, *file, target), written);
    EXPECT_EQ(bytes_of(target), sample_data());
}
