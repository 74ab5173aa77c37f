/*
 * Parses numbers, trims and skips blanks, converts bytes to and from hex, and compares text, with
 * letter case folded for ASCII only and no use of the process locale. Number parsing first checks
 * the characters, then turns a decimal comma into a dot before converting. The case-insensitive
 * comparisons and the lowering functions share one character mapping, so they agree on what counts
 * as equal.
 */
#include "core/foundation/string_utils.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Returned for text with a disallowed character or a repeated comma or dot; a caller cannot tell
// it from the same number written out.
constexpr float kMalformedNumber = -12345.0f;

bool is_space(char c) {
    return c == ' ';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The value of a number too large or too small for a double, as the C
// library gives it: infinity when its whole part has a non-zero digit.
double out_of_range_value(const std::string& number) {
    bool negative = !number.empty() && number[0] == '-';
    bool huge = false;
    for (char c : number) {
        if (c == '.') break;
        // Only digits before the dot count: a 1 followed by 400 zeros gives infinity, while "0."
        // followed by 400 zeros and a 1 gives zero.
        if (c >= '1' && c <= '9') huge = true;
    }
    double magnitude = huge ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

bool is_config_number(const char* text) {
    if (!text) return true;
    int commas = 0;
    int dots = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == ',') {
            ++commas;
        } else if (*c == '.') {
            ++dots;
        } else if (!(*c >= '0' && *c <= '9') && *c != '-') {
            return false;
        }
    }
    // One comma and one dot may occur together, and a minus may stand anywhere, so passing this
    // check does not mean the whole text converts: "1,2.5" becomes "1.2.5" and parses as 1.2.
    return commas <= 1 && dots <= 1;
}

float parse_float(const char* text) {
    if (!text) return 0.0f;
    if (!is_config_number(text)) return kMalformedNumber;
    std::string number(text);
    for (char& c : number) {
        if (c == ',') c = '.';
    }

    // Fixed notation stops at the first character that does not fit, as the
    // C conversion does, without depending on the process locale.
    double value = 0.0;
    // Empty text or a lone "-" passes the character check but holds no number, which ends as 0.
    std::from_chars_result result =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
        value = out_of_range_value(number);
    else if (result.ec != std::errc())
        value = 0.0;
    return static_cast<float>(value);
}

std::string trim_blanks(const char* text) {
    if (!text) return std::string();
    size_t length = std::strlen(text);
    size_t first = 0;
    while (first < length && is_space(text[first])) ++first;
    // Text made only of blanks shrinks to one space rather than to nothing, so it stays distinct
    // from empty text.
    if (first == length) return length > 0 ? std::string(" ") : std::string();
    size_t end = length;
    while (end > first && is_space(text[end - 1])) --end;
    return std::string(text + first, end - first);
}

int32_t skip_blanks(const char* text, int32_t position) {
    if (!text || position < 0) return -1;
    size_t start = static_cast<size_t>(position);
    // Refuses a start beyond the terminator without reading past it; a start exactly on the
    // terminator falls through to -1 below.
    if (strnlen(text, start) < start) return -1;
    for (size_t i = start; text[i] != '\0'; ++i) {
        char c = text[i];
        if (!is_space(c) && c != '\r' && c != '\n') return static_cast<int32_t>(i);
    }
    return -1;
}

std::string hex_encode(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (!bytes) return text;
    text.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High half first, so the byte 0x3F becomes "3F".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool hex_decode(const char* text, size_t n, uint8_t* out) {
    if (!text || (n > 0 && !out)) return false;
    // The first test keeps 2 * n + 1 from wrapping; the second demands exactly 2 * n characters,
    // so longer text is refused too.
    if (n > SIZE_MAX / 2 - 1 || strnlen(text, 2 * n + 1) != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(hex_digit(text[2 * i]) << 4 | hex_digit(text[2 * i + 1]));
    }
    return true;
}

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower_ascii(std::string text) {
    lower_ascii_in_place(text);
    return text;
}

void lower_ascii_in_place(char* text) {
    if (!text) return;
    for (char* c = text; *c; ++c) *c = lower_ascii(*c);
}

void lower_ascii_in_place(std::string& text) {
    for (char& c : text) c = lower_ascii(c);
}

bool starts_with(const char* text, const char* prefix) {
    const char* head = text_or_empty(prefix);
    return std::strncmp(text_or_empty(text), head, std::strlen(head)) == 0;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

bool ends_with_ignoring_case(const std::string& text, const char* suffix) {
    const std::string tail = text_or_empty(suffix);
    // The size test must come first, since the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return text.size() >= tail.size() && equal_ignoring_case(text.substr(text.size() - tail.size()), tail);
}
