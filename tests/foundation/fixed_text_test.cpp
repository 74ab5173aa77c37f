/*
 * Checks the fixed-size text type: writing clears the bytes the new text leaves unused, one byte
 * is kept for the terminator, and comparing works on unsigned bytes. A lookup first cuts the name
 * it is given to the length the field keeps, so an overlong name still finds its own stored form.
 */
#include "core/foundation/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(FixedText, FormatCutsToTheFieldAndZeroesTheRest) {
    FixedText<8> text("abcdefg");
    text.format("%s", "xyz");
    EXPECT_EQ(text.str(), "xyz");
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(text.c_str()[i], '\0') << i;

    // Seven bytes and a terminator fit, so 12345-long loses its last three letters.
    text.format("%i-%s", 12345, "long");
    EXPECT_EQ(text.str(), "12345-l");
    EXPECT_EQ(text.length(), 7u);
}

TEST(FixedText, ComparesWholeTextsByteForByte) {
    Name128 name("Door");
    EXPECT_TRUE(name == "Door");
    EXPECT_TRUE(name != "door");
    EXPECT_TRUE(name != "Doors");
    EXPECT_FALSE(name == nullptr);
    EXPECT_TRUE(name == PathText("Door"));
    EXPECT_TRUE(Name128(std::string(300, 'n')) == PathText(std::string(127, 'n')));
}

TEST(FixedText, LookupsCutTheGivenNameAsTheFieldKeepsIt) {
    const std::string kept(127, 'n');
    const Name128 stored(kept + std::string(73, 'n'));
    EXPECT_EQ(stored.view(), kept);
    EXPECT_EQ(Name128::kept((kept + "tail").c_str()), kept);
    EXPECT_TRUE(Name128::kept(nullptr).empty());
    // Only the first 127 bytes of a name count. Against 126 n's the field is longer and sorts
    // after; with o as byte 127 it sorts before, with m after.
    const struct {
        std::string name;
        bool holds;
        int order;  // the sign of the field's order against the name
    } cases[] = {
        {kept + std::string(73, 'n'), true, 0},
        {kept, true, 0},
        {kept + "other", true, 0},
        {std::string(126, 'n'), false, 1},
        {std::string(126, 'n') + "o", false, -1},
        {std::string(126, 'n') + "m" + std::string(73, 'z'), false, 1},
        {"", false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored.holds(c.name.c_str()), c.holds) << c.name.size();
        const int order = stored.order(c.name.c_str());
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.name.size();
    }
    EXPECT_FALSE(stored.holds(nullptr));
}

TEST(FixedText, OrderIsByteOrderWithBytesAboveTheAsciiRange) {
    // Windows-1251 letters sort after ASCII, as the C library compares.
    const FixedText<4> cyrillic("\xE0");
    EXPECT_GT(cyrillic.order("a"), 0);
    EXPECT_LT(FixedText<4>("a").order("\xE0"), 0);
    // The byte 0xE0 counts as 224, not as a negative char, so b sorts before it.
    EXPECT_LT(FixedText<4>("ab").order("a\xE0zz"), 0);
    EXPECT_TRUE(FixedText<4>("a\xE0z").holds("a\xE0zz"));
}
