/*
 * Calls the colour parsers and the packed-RGB conversion directly, without Lua. Most parser tests
 * start from a colour with 0.25 in every channel, so the checks show which channels a call wrote
 * and which it left.
 */
#include "core/script/argb_color.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

ARGBColor marked() {
    ARGBColor color;
    color.red = 0.25f;
    color.green = 0.25f;
    color.blue = 0.25f;
    color.alpha = 0.25f;
    return color;
}

}  // namespace

TEST(ARGBColor, ParsesSixAndEightDigitTexts) {
    struct Case {
        const char* text;
        float red, green, blue, alpha;
    };
    // Eight digits put alpha first: x80FF0000 is alpha 0x80 = 128 / 255, then red FF. A leading #,
    // x or #x is skipped, and six digits give alpha 1.
    const Case cases[] = {
        {"#FF8000", 1.0f, 128 / 255.0f, 0.0f, 1.0f},
        {"203050", 0x20 / 255.0f, 0x30 / 255.0f, 0x50 / 255.0f, 1.0f},
        {"x80FF0000", 1.0f, 0.0f, 0.0f, 128 / 255.0f},
        {"#xff8080a0", 128 / 255.0f, 128 / 255.0f, 160 / 255.0f, 1.0f},
    };
    for (const Case& c : cases) {
        ARGBColor color = marked();
        EXPECT_TRUE(parse_color_string(c.text, color)) << c.text;
        EXPECT_FLOAT_EQ(color.red, c.red) << c.text;
        EXPECT_FLOAT_EQ(color.green, c.green) << c.text;
        EXPECT_FLOAT_EQ(color.blue, c.blue) << c.text;
        EXPECT_FLOAT_EQ(color.alpha, c.alpha) << c.text;
    }
}

TEST(ARGBColor, BadDigitIsReportedAndLeavesTheColour) {
    LogCapture log;
    ARGBColor color = marked();
    EXPECT_FALSE(parse_color_string("#12345G", color));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Unexpected symbol [g] in color value string"});
    EXPECT_EQ(color.red, 0.25f);
    EXPECT_EQ(color.green, 0.25f);
    EXPECT_EQ(color.blue, 0.25f);
    // Alpha is set before the digits are read.
    EXPECT_EQ(color.alpha, 1.0f);

    // A zero-x prefix is not one: the x is the bad digit.
    EXPECT_FALSE(parse_color_string("0x80FF00", color));
    // The text has eight characters, so it passes the length check and fails only at its second
    // digit.
    EXPECT_EQ(log.texts().back(), "Unexpected symbol [x] in color value string");
}

TEST(ARGBColor, OtherLengthsFailSilently) {
    LogCapture log;
    // Length is counted after the prefix: #12345 leaves five digits. Alpha still at 0.25 shows
    // that the length is checked before alpha is written.
    for (const char* text : {"", "#", "1234567", "#12345", "123456789"}) {
        ARGBColor color = marked();
        EXPECT_FALSE(parse_color_string(text, color)) << text;
        EXPECT_EQ(color.red, 0.25f) << text;
        EXPECT_EQ(color.alpha, 0.25f) << text;
    }
    ARGBColor color = marked();
    // Unlike parse_color_string, this parser takes no prefix, so seven characters are refused.
    EXPECT_FALSE(parse_rgb_hex("#203050", color));
    EXPECT_TRUE(log.texts().empty());
}

TEST(ARGBColor, RgbHexLeavesAlphaAlone) {
    ARGBColor color = marked();
    EXPECT_TRUE(parse_rgb_hex("00ff80", color));
    EXPECT_FLOAT_EQ(color.red, 0.0f);
    EXPECT_FLOAT_EQ(color.green, 1.0f);
    EXPECT_FLOAT_EQ(color.blue, 128 / 255.0f);
    EXPECT_EQ(color.alpha, 0.25f);
}

TEST(ARGBColor, PackedRgbBecomesAVector) {
    Vector3 vector{};
    // The top byte FF is ignored; x, y and z come from 40, 80 and FF.
    rgb_to_vector(0xFF4080FFu, vector);
    EXPECT_FLOAT_EQ(vector.x, 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(vector.y, 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(vector.z, 1.0f);
}
