/*
 * Checks the conversions between single-byte Cyrillic text and UTF-16, and the lower-casing of one
 * byte. A round trip over the byte values comes first, then fixed pairs, because a table wrong in
 * the same way in both directions would still pass a round trip. The lower-casing test itself goes
 * through to_wide and to_narrow, so its failures mean little while the earlier tests fail.
 */
#include "core/foundation/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(CodePage, EveryByteRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    std::u16string wide = to_wide(bytes);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(to_narrow(wide), bytes);
}

TEST(CodePage, KnownCharactersMapBothWays) {
    struct Case {
        uint8_t byte;
        char16_t character;
    };
    // Byte 0x98 has no character in the code page; it maps to the control character of the same
    // value, which lets it survive a round trip.
    const Case cases[] = {
        {'A', u'A'},  {0x7F, 0x007F}, {0xC0, u'А'},   {0xDF, u'Я'},   {0xE0, u'а'}, {0xFF, u'я'},
        {0xA8, u'Ё'}, {0xB8, u'ё'},   {0xB9, u'№'},   {0x88, u'€'},   {0x80, u'Ђ'}, {0xA5, u'Ґ'},
        {0xB4, u'ґ'}, {0x96, u'–'},   {0xA0, 0x00A0}, {0x98, 0x0098},
    };
    for (const Case& c : cases) {
        std::string narrow(1, static_cast<char>(c.byte));
        EXPECT_EQ(to_wide(narrow), std::u16string(1, c.character)) << std::hex << int(c.byte);
        EXPECT_EQ(to_narrow(std::u16string(1, c.character)), narrow) << std::hex << int(c.byte);
    }
}

TEST(CodePage, WordConvertsLetterByLetter) {
    EXPECT_EQ(to_wide("\xcf\xf0\xe8\xe2\xe5\xf2, world"), u"Привет, world");
    EXPECT_EQ(to_narrow(u"Привет, world"), "\xcf\xf0\xe8\xe2\xe5\xf2, world");
}

TEST(CodePage, CharacterOutsideCodePageBecomesDefault) {
    struct Case {
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {u"caf\u00e9", "caf?"},
        {u"\u4e2d!", "?!"},
        {u"a\U0001F600b", "a?b"},  // one character, two units
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        {std::u16string(1, char16_t(0xDC00)), "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_narrow(c.text), c.expected);
}

TEST(CodePage, ZeroBytesAreKept) {
    // The length is given because a string built from the bare literal would end at the zero.
    std::string text("a\0b", 3);
    EXPECT_EQ(to_wide(text), std::u16string(u"a\0b", 3));
    EXPECT_EQ(to_narrow(std::u16string(u"a\0b", 3)), text);
}

// Checked against the Unicode letters the bytes stand for: a capital of the
// Cyrillic block, of the scattered capitals, or ASCII, becomes its small letter.
TEST(CodePage, LowerFoldsEachCapitalToItsSmallLetter) {
    for (int i = 0; i < 256; ++i) {
        const char byte = static_cast<char>(i);
        const char16_t c = to_wide(std::string(1, byte))[0];
        char16_t small = c;
        if ((c >= u'A' && c <= u'Z') || (c >= 0x0410 && c <= 0x042F)) small = c + 0x20;
        // For example U+0401 becomes U+0451, 0x50 further on, while the main alphabet moves by
        // 0x20.
        if (c >= 0x0400 && c <= 0x040F) small = c + 0x50;
        if (c == 0x0490) small = 0x0491;
        EXPECT_EQ(lower_1251(byte), to_narrow(std::u16string(1, small))[0]) << std::hex << i;
    }
}
