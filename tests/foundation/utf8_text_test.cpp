/*
 * Checks the conversions between UTF-16, UTF-8 and a one-byte Cyrillic code page by comparing
 * exact strings. Well-formed text has to survive the trip in both directions. Malformed input does
 * not make a conversion fail: it turns into U+FFFD in Unicode output and into a question mark in
 * code page output.
 */
#include "core/foundation/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Text, WellFormedTextsConvertBothWays) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // The rows sit on the length limits of UTF-8: U+07FF is the last two-byte character, U+0800
    // the first of three bytes, U+10FFFF the highest of all. The zero character is built with a
    // count because a literal would end at it.
    const Case cases[] = {
        {u"", ""},
        {u"Game", "Game"},
        {std::u16string(1, u'\0') + u"a", std::string(1, '\0') + "a"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u0416\u0436", "\xd0\x96\xd0\xb6"},
        {u"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
        {u"\u20ac\uffff", "\xe2\x82\xac\xef\xbf\xbf"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
        EXPECT_EQ(wide_from_utf8(c.utf8), c.wide);
    }
}

TEST(Utf8Text, LoneSurrogatesBecomeReplacementCharacters) {
    const std::u16string high(1, static_cast<char16_t>(0xD83D));
    const std::u16string low(1, static_cast<char16_t>(0xDE00));
    EXPECT_EQ(utf8_from_wide(u"a" + high + u"z"), "a\xef\xbf\xbdz");
    EXPECT_EQ(utf8_from_wide(low + high), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(utf8_from_wide(high), "\xef\xbf\xbd");
}

TEST(Utf8Text, EachMalformedSequenceBecomesOneReplacement) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string wide;
    };
    // A cut-off sequence gives one U+FFFD for the bytes that were valid so far. In e0 80 80 the
    // second byte may not follow e0, so the lead fails alone and both 80 bytes are strays: three
    // replacements.
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\ufffdz"},
        {"cut off at the end", "a\xe2\x82", u"a\ufffd"},
        {"cut off by ASCII", "\xe2\x82z", u"\ufffdz"},
        {"cut off by a new lead", "\xe2\xd0\x96", u"\ufffd\u0416"},
        {"overlong two bytes", "\xc0\x80", u"\ufffd\ufffd"},
        {"overlong three bytes", "\xe0\x80\x80", u"\ufffd\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"invalid lead", "\xf5\xff", u"\ufffd\ufffd"},
    };
    for (const Case& c : cases) EXPECT_EQ(wide_from_utf8(c.utf8), c.wide) << c.name;
}

TEST(Utf8Text, CodePageTextRoundTripsThroughUtf8) {
    const std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2, \xa8\xb8 \xb9 \x88";  // "Привет, Ёё № €"
    const std::string utf8 = utf8_from_narrow(cyrillic);
    EXPECT_EQ(utf8,
              "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\x81\xd1\x91 \xe2\x84\x96 \xe2\x82\xac");
    EXPECT_EQ(narrow_from_utf8(utf8), cyrillic);
}

TEST(Utf8Text, CharacterOutsideTheCodePageBecomesQuestionMark) {
    // The last character takes two UTF-16 units but still gives a single question mark.
    EXPECT_EQ(narrow_from_utf8("a\xe4\xb8\xadz\xf0\x9f\x98\x80"), "a?z?");
    EXPECT_EQ(narrow_from_utf8("\xff"), "?");
}
