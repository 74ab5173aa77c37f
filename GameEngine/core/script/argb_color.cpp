/*
 * Turns packed 32-bit integers and hexadecimal strings into colours with float components. Strings
 * are reduced to such an integer by read_hex first, so both routes share channel for the split
 * into bytes. The digits are checked in full before red, green or blue is written.
 */
#include "core/script/argb_color.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

// The digits read as one number from the last to the first, the last digit
// lowest; the first character met that is not a digit is logged (lower-cased,
// as it was read) and refused.
bool read_hex(const char* text, size_t length, uint32_t& value) {
    // At most eight digits fit, the last shift being 28 for the first of eight; the callers check
    // the length beforehand. "1F" gives 15 at shift 0, then 1 at shift 4, so 31.
    uint32_t number = 0;
    for (size_t i = length; i-- > 0;) {
        const char c = lower_ascii(text[i]);
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else {
            return log_error("Unexpected symbol [%c] in color value string", c);
        }
        number |= digit << (4 * (length - 1 - i));
    }
    value = number;
    return true;
}

float channel(uint32_t value, int shift) {
    // The mask drops the bytes above the wanted one: 0x80FF0000 at shift 24 gives 128 / 255, about
    // 0.502, and at shift 16 gives 1.
    return static_cast<float>((value >> shift) & 0xFF) / 255.0f;
}

}  // namespace

void argb_from_int(uint32_t value, ARGBColor& color) {
    color.red = channel(value, 16);
    color.green = channel(value, 8);
    color.blue = channel(value, 0);
    color.alpha = channel(value, 24);
}

void rgb_to_vector(uint32_t value, Vector3& vector) {
    vector.x = channel(value, 16);
    vector.y = channel(value, 8);
    vector.z = channel(value, 0);
}

bool parse_color_string(const char* text, ARGBColor& color) {
    if (!text) return false;
    if (*text == '#') ++text;
    // Just a lower-case "x" is skipped, and no leading zero: "0xFF0000" counts as eight characters
    // and is refused at its "x".
    if (*text == 'x') ++text;
    size_t length = std::strlen(text);
    if (length == 6) {
        // Alpha is set before the digits are read, so it is 1 even when parse_rgb_hex then refuses
        // the text.
        color.alpha = 1.0f;
        return parse_rgb_hex(text, color);
    }
    if (length != 8) return false;
    uint32_t value = 0;
    if (!read_hex(text, length, value)) return false;
    argb_from_int(value, color);
    return true;
}

bool parse_rgb_hex(const char* text, ARGBColor& color) {
    if (!text || std::strlen(text) != 6) return false;
    uint32_t value = 0;
    if (!read_hex(text, 6, value)) return false;
    color.red = channel(value, 16);
    color.green = channel(value, 8);
    color.blue = channel(value, 0);
    return true;
}
