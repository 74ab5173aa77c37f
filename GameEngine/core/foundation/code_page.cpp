/*
 * Converts text between Windows-1251 bytes and UTF-16 and lowers single bytes. Both directions
 * work from kUpperHalf: widening indexes it by byte, narrowing searches a copy sorted by
 * character, so a change to the table changes both. ASCII bypasses the tables. Lowering works on
 * bytes alone and has its own list of capital pairs, which must be kept in step with kUpperHalf by
 * hand.
 */
#include "core/foundation/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/foundation/text_checks.h"

namespace {

constexpr char kDefaultCharacter = '?';

// Bytes 0x80..0xFF; below them the code page is ASCII.
// clang-format off
constexpr char16_t kUpperHalf[128] = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90; 0x98 is unassigned
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: the Cyrillic capitals and small letters in order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

// Capitals of the upper half outside the block 0xC0..0xDF, each with its
// small letter.
const unsigned char kScatteredCapitals[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

using ReverseEntry = std::pair<char16_t, uint8_t>;

// The upper half sorted by character, for the way back.
const std::array<ReverseEntry, 128>& reverse_table() {
    // Built on the first call and shared afterwards; C++ guarantees that the initialisation of a
    // local static runs once even with several threads.
    static const std::array<ReverseEntry, 128> table = [] {
        std::array<ReverseEntry, 128> entries{};
        for (int i = 0; i < 128; ++i) entries[i] = {kUpperHalf[i], static_cast<uint8_t>(0x80 + i)};
        std::sort(entries.begin(), entries.end());
        return entries;
    }();
    return table;
}

char narrow_character(char16_t c) {
    if (c < 0x80) return static_cast<char>(c);
    const std::array<ReverseEntry, 128>& table = reverse_table();
    // Pairs compare by character, then by byte. A byte of 0 is below every stored one (0x80 and
    // up), so the search lands on the entry of c itself if there is one: U+0410 finds 0xC0.
    auto found = std::lower_bound(table.begin(), table.end(), ReverseEntry{c, 0});
    if (found == table.end() || found->first != c) return kDefaultCharacter;
    return static_cast<char>(found->second);
}

}  // namespace

std::u16string to_wide(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        // char may be signed; without the cast a byte from 0x80 up would be negative and index
        // outside the table.
        auto byte = static_cast<uint8_t>(c);
        wide += byte < 0x80 ? static_cast<char16_t>(byte) : kUpperHalf[byte - 0x80];
    }
    return wide;
}

std::string to_narrow(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // Skips the low half of a pair, so its two units give one "?": c is still the high half,
        // which the table lacks. A lone surrogate also gives one "?", and the unit after it is
        // kept.
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) ++i;
        narrow += narrow_character(c);
    }
    return narrow;
}

char lower_1251(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // In both ranges the small letter lies 0x20 higher: 0x41 gives 0x61 and 0xC0 gives 0xE0.
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDF)) return static_cast<char>(u + 0x20);
    // The remaining capitals have no common distance to their small letters (0x80 to 0x90, but
    // 0xB2 to 0xB3), hence the search through pairs.
    for (const unsigned char* pair : kScatteredCapitals) {
        if (pair[0] == u) return static_cast<char>(pair[1]);
    }
    return c;
}
