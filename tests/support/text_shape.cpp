/*
 * Reduces or checks text one byte at a time against plain character ranges, so the locale plays no
 * part.
 */
#include "support/text_shape.h"

std::string digits_as_hash(const std::string& text) {
    std::string shape;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) {
            shape += text[i];
        } else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9') {
            // Only the first digit of a run adds the mark: "12 ms, 7" becomes "# ms, #".
            shape += '#';
        }
    }
    return shape;
}

bool is_lower_hex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
