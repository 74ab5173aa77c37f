/*
 * Pins down the text helpers with tables of input and expected output: number parsing, trimming
 * and skipping of blanks, hex conversion and case-insensitive comparison. The tests share no state
 * and need no order. Much of what they fix are edge cases that callers can depend on, such as the
 * marker value for malformed numbers, null read as empty text, and bytes above ASCII left alone by
 * case folding.
 */
#include "core/foundation/string_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

TEST(StringUtils, ParseFloatReadsConfigurationNumbers) {
    struct Case {
        const char* text;
        float expected;
    };
    // Comma and point both separate the fraction, and a missing whole part or fraction counts as
    // zero. If the other separator follows, the rest is dropped: "1,5.2" gives 1.5. A minus behind
    // the start ends the number, so "12-3" gives 12 and "--1" gives 0.
    const Case cases[] = {
        {"1,5", 1.5f}, {"-2.25", -2.25f}, {"42", 42.0f},   {"", 0.0f},       {"0.125", 0.125f},
        {".5", 0.5f},  {"7.", 7.0f},      {"1,5.2", 1.5f}, {"3.5,2", 3.5f},  {"12-3", 12.0f},
        {"-", 0.0f},   {"--1", 0.0f},     {",", 0.0f},     {"-,75", -0.75f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(parse_float(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StringUtils, ParseFloatRejectsMalformedText) {
    // The marker for malformed text is exactly -12345. Repeating the same separator is malformed,
    // as in "1.5.2", while the mixed form "1,5.2" is accepted in the test above. Outer blanks, a
    // plus sign and exponents are refused too.
    const char* const cases[] = {"1e3", "+1", "1.5.2", "1,5,2", "abc", " 1", "1 ", "0x10", "inf", "1.5f"};
    for (const char* text : cases) EXPECT_EQ(parse_float(text), -12345.0f) << '"' << text << '"';
}

// A 1 with 400 zeros exceeds even the range of double, so the result must become infinite with its
// sign kept. In the last text the 1 stands at the 401st decimal place, too small for a float, and
// gives 0.
TEST(StringUtils, ParseFloatOfHugeWholePartIsInfinite) {
    std::string huge = "1" + std::string(400, '0');
    EXPECT_EQ(parse_float(huge.c_str()), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_float(("-" + huge).c_str()), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_float(("0." + std::string(400, '0') + "1").c_str()), 0.0f);
}

TEST(StringUtils, TrimBlanksRemovesOuterSpacesOnly) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Tabs and line ends are not blanks here. Text made of spaces alone shrinks to one space, not
    // to nothing: "   " gives " ".
    const Case cases[] = {
        {"  a b  ", "a b"}, {"a", "a"},         {"   ", " "},         {" ", " "},
        {"", ""},           {"\ta\t", "\ta\t"}, {" x\r\n ", "x\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_blanks(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StringUtils, SkipBlanksFindsNextNonBlank) {
    struct Case {
        const char* text;
        int32_t position;
        int32_t expected;
    };
    // Spaces and line ends are skipped, a tab is not: in "  \r\n x" the search from 0 passes five
    // characters and stops at 5. The result -1 covers both "nothing but blanks up to the end" and
    // a position outside the text, where 3 in "abc" already counts as outside.
    const Case cases[] = {
        {"  \r\n x", 0, 5}, {"ab", 1, 1},   {"a  ", 1, -1}, {"    ", 0, -1}, {"", 0, -1},
        {"a\tb", 1, 1},     {"abc", 3, -1}, {"abc", 9, -1}, {"abc", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_blanks(c.text, c.position), c.expected) << '"' << c.text << "\" at " << c.position;
    }
}

TEST(StringUtils, HexEncodeWritesUpperCaseHighNibbleFirst) {
    const uint8_t bytes[] = {0x00, 0x0A, 0xF0, 0x7E, 0xFF};
    EXPECT_EQ(hex_encode(bytes, sizeof(bytes)), "000AF07EFF");
    EXPECT_EQ(hex_encode(bytes, 0), "");
}

TEST(StringUtils, HexDecodeReadsOnlyUpperCaseDigits) {
    struct Case {
        const char* text;
        uint8_t expected;
    };
    // Lower case and other characters count as zero in their own half of the byte, and the call
    // still succeeds: "9z" gives 0x90, "G1" gives 0x01.
    const Case cases[] = {{"0A", 0x0A}, {"0a", 0x00}, {"A0", 0xA0}, {"FF", 0xFF}, {"G1", 0x01}, {"9z", 0x90}};
    for (const Case& c : cases) {
        // 0x55 is none of the expected values, so a byte that was never written fails the check.
        uint8_t byte = 0x55;
        ASSERT_TRUE(hex_decode(c.text, 1, &byte)) << c.text;
        EXPECT_EQ(byte, c.expected) << c.text;
    }
}

// The text must be exactly twice as long as the byte count, neither shorter nor longer; empty text
// fits a count of 0.
TEST(StringUtils, HexDecodeNeedsExactlyTwoDigitsPerByte) {
    uint8_t out[3] = {1, 2, 3};
    EXPECT_FALSE(hex_decode("0A0", 2, out));
    EXPECT_FALSE(hex_decode("0A0B0C", 2, out));
    EXPECT_FALSE(hex_decode("", 1, out));
    // The refused calls must not have touched the destination, so the 1 from its initializer is
    // still there.
    EXPECT_EQ(out[0], 1);
    EXPECT_TRUE(hex_decode("", 0, out));
}

TEST(StringUtils, HexRoundTripOfEveryByte) {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    std::string text = hex_encode(bytes.data(), bytes.size());
    std::vector<uint8_t> back(256);
    ASSERT_TRUE(hex_decode(text.c_str(), back.size(), back.data()));
    EXPECT_EQ(back, bytes);
}

TEST(StringUtils, LowerAsciiFoldsOnlyAsciiCapitals) {
    struct Case {
        const char* text;
        const char* lowered;
    };
    // The characters @ and [ enclose A to Z, and ` and { enclose a to z, so a range that is off by
    // one would change them.
    const Case cases[] = {
        {"Name.JPG", "name.jpg"},
        {"@[`{", "@[`{"},
        {"\xC0\xA8Zz", "\xC0\xA8zz"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_lower_ascii(c.text), c.lowered);
        std::string text = c.text;
        // Works on a copy because a literal must not be written to. For the empty case &text[0]
        // points at the string's terminator, so it is valid as well.
        lower_ascii_in_place(&text[0]);
        EXPECT_EQ(text, c.lowered);
    }
    lower_ascii_in_place(static_cast<char*>(nullptr));
}

TEST(StringUtils, EqualityAndSuffixIgnoreAsciiCaseOnly) {
    struct Case {
        std::string text;
        std::string other;
        bool equal;
        bool suffix;
    };
    // The bytes 0xC0 and 0xE0 differ by 0x20, just like A and a, so folding that reached beyond
    // ASCII would make them equal. A suffix longer than the text never matches.
    const Case cases[] = {
        {"Arrow.CUR", "arrow.cur", true, true}, {"arrow.cur", ".Cur", false, true},
        {"arrow.cu", ".cur", false, false},     {"cur", "arrow.cur", false, false},
        {"\xC0.cur", "\xE0.cur", false, false}, {"", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.other);
        EXPECT_EQ(equal_ignoring_case(c.text, c.other), c.equal);
        EXPECT_EQ(ends_with_ignoring_case(c.text, c.other.c_str()), c.suffix);
    }
}

TEST(StringUtils, StartsWithCountsCaseAndReadsNullAsEmpty) {
    struct Case {
        const char* text;
        const char* prefix;
        bool starts;
    };
    // Null counts as empty on either side: a null prefix starts "npc", but a null text does not
    // start with "npc".
    const Case cases[] = {
        {"npc_guard", "npc_", true}, {"NPC_guard", "npc_", false},
        {"npc", "npc_", false},      {"npc_", "npc_", true},
        {"sky", "", true},           {nullptr, "", true},
        {nullptr, "npc", false},     {"npc", nullptr, true},
    };
    for (const Case& c : cases) {
        // text_or_empty is needed because a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(text_or_empty(c.text)) + " / " + text_or_empty(c.prefix));
        EXPECT_EQ(starts_with(c.text, c.prefix), c.starts);
    }
}
