/*
 * Converts texts between UTF-8, UTF-16 and the narrow code page, with UTF-16 as the middle form
 * for narrow texts. Both UTF conversions go through the whole input and put U+FFFD in place of
 * malformed parts instead of reporting an error, so a caller cannot tell from the call that
 * something was replaced.
 */
#include "core/foundation/utf8_text.h"

#include <cstdint>

#include "core/foundation/code_page.h"
#include "core/foundation/text_checks.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate; utf8_from_wide sees to that. U+20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    // The 20 bits left after the subtraction are split in halves: U+1F600 leaves F600, giving D83D
    // and DE00.
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

}  // namespace

std::string utf8_from_wide(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Joins the halves again: D83D and DE00 give 10000 + F400 + 200 = 1F600, all in hex.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Only the lone half is consumed, so the unit after it is still read on its own.
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string wide_from_utf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The ranges of the second byte exclude overlong forms, surrogates and
        // values above U+10FFFF.
        int continuation = 0;
        char32_t code = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            code = lead & 0x0F;
            // Below A0 the value would fit in two bytes: E0 9F BF would decode to 7FF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 upward cannot start a sequence; each gives
            // one replacement.
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < continuation; ++k, ++next) {
            if (next >= size) {
                complete = false;
                break;
            }
            const uint8_t byte = static_cast<uint8_t>(text[next]);
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (byte & 0x3F);
            // The narrowed range holds for the second byte only; later ones may use all of 80 to
            // BF.
            low = 0x80;
            high = 0xBF;
        }
        // An incomplete sequence is replaced up to the byte that broke it,
        // which starts the next one.
        append_utf16(out, complete ? code : kReplacement);
        // Always at least one past the lead byte, so the loop moves on. E2 82 41 gives one U+FFFD,
        // then "A".
        i = next;
    }
    return out;
}

std::string utf8_from_narrow(const std::string& text) {
    return utf8_from_wide(to_wide(text));
}

// Malformed UTF-8 has already become U+FFFD by the time to_narrow gets the text.
std::string narrow_from_utf8(const std::string& text) {
    return to_narrow(wide_from_utf8(text));
}
