/*
 * Covers three ways to read text from a stream. read_text_line takes one line and counts it in the
 * stream's line_counter; readValidData searches for a line that starts with a given key, and on
 * failure puts position and counter back; TextLines splits a whole text into trimmed lines without
 * the empty ones. Most tests wrap a string in a MemoryStream and check the position afterwards as
 * well, because callers go on reading from there.
 */
#include "core/foundation/text_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "platform/system/file.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> all_lines(const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<std::string> lines;
    char buffer[kTextLineBufferSize];
    // A read at the end returns an error, so the position is checked first. The test for a
    // negative result also ends the loop when a read fails earlier without moving the position.
    while (stream.tell() < stream.size()) {
        if (read_text_line(stream, buffer) < 0) break;
        lines.push_back(buffer);
    }
    return lines;
}

std::vector<std::string> lines_of(const TextLines& text) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < text.count(); ++i) lines.push_back(text.line(i));
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ReadTextLine, EachPairOfLineEndsEndsOneLine) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // Two neighbouring line end characters, in any combination, are taken as one line end. So
    // "a\n\nb" has no empty line, while "a\n\n\nb" has one: the first two characters end "a" and
    // the third ends an empty line. A line end at the very end of the data adds no further line.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "b"}},
        {"a\r\rb", {"a", "b"}},
        {"a\n\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\n\nb", {"a", "", "b"}},
        {"\r\nb", {"", "b"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a b\r\n c \r\n", {"a b", " c "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_lines(c.bytes), c.lines) << "bytes: " << testing::PrintToString(c.bytes);
    }
}

TEST(ReadTextLine, ReturnsBytesConsumedAndCountsLines) {
    std::string bytes = "ab\ncd\r\nef";
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    char buffer[kTextLineBufferSize];

    EXPECT_EQ(read_text_line(stream, buffer), 3);  // "c" is given back
    EXPECT_EQ(stream.tell(), 3);
    // Consumed bytes include the line end: "cd" and its two characters make 4, moving the position
    // from 3 to 7. The last line has no line end, takes 2 bytes and still counts as a line.
    EXPECT_EQ(read_text_line(stream, buffer), 4);
    EXPECT_EQ(stream.tell(), 7);
    EXPECT_EQ(read_text_line(stream, buffer), 2);
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(stream.line_counter, 3);
}

// The error is negative, not 0, and the buffer is emptied all the same, so an old line cannot be
// taken for a new one.
TEST(ReadTextLine, AtTheEndOfAMemoryStreamReturnsItsError) {
    MemoryStream stream;
    char buffer[kTextLineBufferSize] = "stale";
    EXPECT_LT(read_text_line(stream, buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// One place in the buffer is kept for the terminator. Without skipping the rest, the remaining x
// characters would come back as further lines and the count would exceed 2.
TEST(ReadTextLine, CutsLinesLongerThanTheBufferAndSkipsTheirRest) {
    std::string bytes = std::string(3000, 'x') + "\r\ny";
    Lines lines = all_lines(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kTextLineBufferSize - 1, 'x'));
    EXPECT_EQ(lines[1], "y");
}

// Keeps one stream across several reads, so a test can check that a read continues where the last
// one stopped or was put back. The wrapped bytes are a member as well and outlive the stream that
// reads them.
class ReadValidData : public ::testing::Test {
protected:
    void load(const std::string& bytes) {
        bytes_ = bytes;
        stream_.wrap(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }
    // The result is 0 when the key was found, -2 at an empty line or at the end of the data, -3 at
    // another key and -4 at the end key.
    int32_t read(const char* key, const char* end_key = nullptr, bool allow_empty = false) {
        return readValidData(stream_, key, end_key, &consumed_, value_, sizeof(value_), "poses.txt",
                             allow_empty);
    }

    LogCapture log_;
    std::string bytes_;
    MemoryStream stream_;
    int32_t consumed_ = -1;
    // Sixteen bytes hold a value of at most 15 characters.
    char value_[16] = "garbage";
};

// Consumed bytes cover key, blank, value and line end: "name x\r\n" is 8 bytes, and the next read
// starts there and finds pos.
TEST_F(ReadValidData, FindsTheKeyAndLeavesThePositionAfterItsLine) {
    load("name x\r\npos 1 2 3\r\n");
    EXPECT_EQ(read("name"), 0);
    EXPECT_STREQ(value_, "x");
    EXPECT_EQ(consumed_, 8);
    EXPECT_EQ(stream_.tell(), 8);
    EXPECT_EQ(stream_.line_counter, 1);

    EXPECT_EQ(read("pos"), 0);
    EXPECT_STREQ(value_, "1 2 3");
    EXPECT_TRUE(log_.texts().empty());
}

// Another key is not skipped; the read fails at once. As position and counter go back, the caller
// can try the same line again with a different key.
TEST_F(ReadValidData, AnotherKeyIsReportedAndRestoresThePosition) {
    load("name x\r\npos 1 2 3\r\n");
    EXPECT_EQ(read("pos"), -3);
    EXPECT_EQ(stream_.tell(), 0);
    EXPECT_EQ(stream_.line_counter, 0);
    EXPECT_EQ(log_.texts_with(kSeveritySystemError),
              Lines{"[poses.txt] line 1: readValidData: Expected [pos] field, but found [name]."});
}

// The message counts the line just read, although the counter is then put back: it stands at 1
// after the first read, the report says 2, and afterwards it is 1 again.
TEST_F(ReadValidData, ReportsTheLineCounterOfTheStream) {
    load("name x\r\nsize 2\r\n");
    ASSERT_EQ(read("name"), 0);
    EXPECT_EQ(read("pos"), -3);
    EXPECT_EQ(stream_.tell(), 8);
    EXPECT_EQ(stream_.line_counter, 1);
    EXPECT_TRUE(log_.contains("[poses.txt] line 2: readValidData: Expected [pos] field, but found [size]."));
}

// Meeting the end key is an expected outcome, so nothing is logged. Its line is not consumed and
// can be read next.
TEST_F(ReadValidData, EndKeyStopsWithoutReport) {
    load("name x\r\n");
    EXPECT_EQ(read("pos", "name"), -4);
    EXPECT_EQ(stream_.tell(), 0);
    EXPECT_EQ(stream_.line_counter, 0);
    EXPECT_TRUE(log_.texts().empty());
}

// The result -2 is the same as at the end of the data; only the log entry tells the two apart.
TEST_F(ReadValidData, EmptyLineIsAnErrorUnlessAllowed) {
    load("\r\nname x\r\n");
    EXPECT_EQ(read("name"), -2);
    EXPECT_EQ(stream_.tell(), 0);
    EXPECT_EQ(stream_.line_counter, 0);
    EXPECT_EQ(log_.texts(),
              Lines{"[poses.txt] line 1: readValidData: Unexpected empty line. Expected field [name]"});

    EXPECT_EQ(read("name", nullptr, true), 0);
    EXPECT_STREQ(value_, "x");
    // The skipped empty line belongs to the consumed bytes: 2 for it and 8 for "name x\r\n".
    EXPECT_EQ(consumed_, 10);
}

// Neither a line without any blank nor one that starts with a blank has a key, so " name y" does
// not match "name". All three lines are counted.
TEST_F(ReadValidData, SkipsLinesWithoutKey) {
    load("comment\r\n name y\r\nname x\r\n");
    EXPECT_EQ(read("name"), 0);
    EXPECT_STREQ(value_, "x");
    EXPECT_EQ(stream_.line_counter, 3);
}

TEST_F(ReadValidData, EndOfDataRestoresThePosition) {
    for (const char* bytes : {"", "comment\r\n", "comment\r\n more\r\n"}) {
        load(bytes);
        // A start value other than 0 tells restoring the counter from resetting it.
        stream_.line_counter = 5;
        EXPECT_EQ(read("name"), -2) << bytes;
        EXPECT_EQ(stream_.tell(), 0) << bytes;
        EXPECT_EQ(stream_.line_counter, 5) << bytes;
    }
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(ReadValidData, ValueRules) {
    struct Case {
        std::string bytes;
        std::string value;
    };
    const Case cases[] = {
        {"name    spaced value \r\n", "spaced value "},       // blanks after the key go, trailing ones stay
        {"name x", "x"},                                      // last line without a line end
        {"name \r\n", ""},                                    // an empty value clears the destination
        {"name 0123456789abcdefXYZ\r\n", "0123456789abcde"},  // cut to the destination size - 1
    };
    for (const Case& c : cases) {
        load(c.bytes);
        // Refilled for each case; otherwise the empty value could pass on what an earlier case
        // left behind.
        std::strcpy(value_, "garbage");
        EXPECT_EQ(read("name"), 0) << c.bytes;
        EXPECT_EQ(std::string(value_), c.value) << c.bytes;
    }
}

TEST(TextLines, TrimsBlanksKeepsTabsAndDropsEmptyLines) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // A line of spaces shrinks to one space and is therefore not dropped as empty, unlike a line
    // with no characters at all.
    const Case cases[] = {
        {"  a \r\n\r\n\tb\t", {"a", "\tb\t"}},
        {"a\n\rb\r\rc", {"a", "b", "c"}},
        {"a\r\n\n b", {"a", "b"}},
        {"a\n\nb", {"a", "b"}},
        {"   \r\nx", {" ", "x"}},
        {"\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        TextLines text;
        text.read(stream);
        EXPECT_EQ(lines_of(text), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST(TextLines, NulEndsTheTextAndLeavesTheStreamBehindIt) {
    // The explicit length is needed because the constructor would otherwise stop at the first NUL.
    std::string bytes("a\0b\nc\0d", 7);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    TextLines text;

    text.read(stream);
    EXPECT_EQ(lines_of(text), Lines{"a"});
    EXPECT_EQ(stream.tell(), 2);

    // The second read starts behind the first NUL, at 2, and adds to the lines already there. It
    // stops behind the NUL at index 5, so "d" stays unread at 6.
    text.read(stream);
    EXPECT_EQ(lines_of(text), (Lines{"a", "b", "c"}));
    EXPECT_EQ(stream.tell(), 6);
}

TEST(TextLines, TakesAtMostOneMegabyte) {
    // Line ends count towards the limit: "a\n" uses 2 bytes and the x characters the rest, so the
    // stream stops right before "tail".
    std::string bytes = "a\n" + std::string(TextLines::kMaxText - 2, 'x') + "tail\n";
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    TextLines text;
    text.read(stream);
    ASSERT_EQ(text.count(), 2);
    EXPECT_EQ(text.line(1), std::string(TextLines::kMaxText - 2, 'x'));
    EXPECT_EQ(stream.tell(), TextLines::kMaxText);
}

// As read adds to the existing lines, an object reused for another text has to be released first.
TEST(TextLines, ReleaseDropsTheLines) {
    std::string bytes = "a\nb";
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    TextLines text;
    text.read(stream);
    text.release();
    EXPECT_EQ(text.count(), 0);
}

class TextLinesFile : public TempFolderTest {};

TEST_F(TextLinesFile, ReadFileSplitsTheFileAndKeepsItsWriteTime) {
    write_file("rules.txt", "first\r\n  second  \r\n");
    TextLines text;
    ASSERT_TRUE(text.read_file(engine_path("rules.txt").c_str()));
    EXPECT_EQ(lines_of(text), (Lines{"first", "second"}));

    platform::FileTime expected;
    ASSERT_TRUE(platform::file_write_time(engine_path("rules.txt"), expected));
    EXPECT_EQ(text.file_time().low, expected.low);
    EXPECT_EQ(text.file_time().high, expected.high);
    // Two times left at zero would pass the comparisons above, so the expected one must be a real
    // time.
    EXPECT_NE(expected.high, 0u);
}

TEST_F(TextLinesFile, ReadFileOfAMissingFileFails) {
    TextLines text;
    EXPECT_FALSE(text.read_file(engine_path("missing.txt").c_str()));
    EXPECT_EQ(text.count(), 0);
}
