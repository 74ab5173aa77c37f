#include "core/foundation/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(FixedText, FormatCutsToTheFieldAndZeroesTheRest) {
    FixedText<8> text("abcdefg");
    text.format("%s", "xyz");
    EXPECT_EQ(text.str(), "xyz");
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(text.c_str()[i], '\0') << i;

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
