/*
 * Formats log text into a bounded buffer, counting what does not fit. format_log_text copies
 * literal runs and sends each '%' through parse and convert; when either refuses, the work so far
 * is dropped and vsnprintf runs over the whole format with an unread copy of the arguments.
 * LogTextBuilder reaches the same padding and digit routines without a format, carrying its write
 * position from piece to piece. Both write through Output, whose limit leaves out the byte kept
 * for the terminator.
 */
#include "core/foundation/log_format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Writes what fits, counts everything, as vsnprintf does. Whatever fits moves
// only the end: one field changed per piece keeps the common path short.
struct Output {
    char* at;
    char* limit;
    // Bytes that found no room; the bytes written plus these give the length of the uncut text.
    size_t dropped = 0;

    void put(const char* text, size_t size) {
        if (size <= static_cast<size_t>(limit - at)) {
            // Most pieces are a few bytes: a loop costs less than the call.
            if (size <= 16) {
                for (size_t i = 0; i < size; ++i) at[i] = text[i];
            } else {
                std::memcpy(at, text, size);
            }
            at += size;
            return;
        }
        // With 3 bytes of room and a size of 5, 3 are copied and dropped grows by 2. From then on
        // at equals limit, so later pieces are only counted.
        const size_t kept = static_cast<size_t>(limit - at);
        if (kept > 0) std::memcpy(at, text, kept);
        at = limit;
        dropped += size - kept;
    }
    void put_char(char c) {
        if (at < limit) {
            *at++ = c;
            return;
        }
        ++dropped;
    }
    void fill(char c, size_t size) {
        if (size <= static_cast<size_t>(limit - at)) {
            std::memset(at, c, size);
            at += size;
            return;
        }
        const size_t kept = static_cast<size_t>(limit - at);
        if (kept > 0) std::memset(at, c, kept);
        at = limit;
        dropped += size - kept;
    }
};

enum Length { kNoLength, kLong, kLongLong, kSize };

struct Spec {
    bool left = false;
    bool zero = false;
    size_t width = 0;
    // -1 stands for no precision, which is not the same as 0: "%f" prints six decimals, "%.0f"
    // none.
    int precision = -1;
    Length length = kNoLength;
    char conversion = 0;
};

// Large enough for any width a log line asks for; beyond it vsnprintf decides.
constexpr size_t kWidthLimit = 100000;
// Keeps put_fixed inside its 400 characters: 309 digits, the point and 40 decimals make 350.
constexpr int kFloatPrecisionLimit = 40;

// Reads one conversion after its '%'; false for what is left to vsnprintf.
bool parse(const char*& p, Spec& spec) {
    // Most conversions are bare ones.
    if (*p == 's' || *p == 'i' || *p == 'd' || *p == 'u') {
        // On success p is left on the conversion character, here as at the end of the long way;
        // format_log_text steps over it.
        spec.conversion = *p;
        return true;
    }
    // Flags may repeat and come in any order. "%-05d" sets both left and zero, and put_number then
    // lets left win, as the C library does.
    for (;; ++p) {
        if (*p == '-')
            spec.left = true;
        else if (*p == '0')
            spec.zero = true;
        else if (*p == '+' || *p == ' ' || *p == '#' || *p == '\'' || *p == 'I')
            return false;
        else
            break;
    }
    while (*p >= '0' && *p <= '9') {
        spec.width = spec.width * 10 + static_cast<size_t>(*p++ - '0');
        // Tested after each digit, so the number is refused long before it could overflow.
        if (spec.width > kWidthLimit) return false;
    }
    if (*p == '*') return false;
    if (*p == '.') {
        ++p;
        if (*p == '*') return false;
        // A point without digits means precision 0: "%.f" is read as "%.0f".
        spec.precision = 0;
        while (*p >= '0' && *p <= '9') {
            spec.precision = spec.precision * 10 + (*p++ - '0');
            if (spec.precision > static_cast<int>(kWidthLimit)) return false;
        }
    }
    if (*p == 'l') {
        ++p;
        spec.length = kLong;
        if (*p == 'l') {
            ++p;
            spec.length = kLongLong;
        }
    } else if (*p == 'z') {
        ++p;
        spec.length = kSize;
    }
    spec.conversion = *p;
    switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            // On an integer a precision asks for a minimum of digits, which put_integer does not
            // produce.
            return spec.precision < 0;
        case 'c':
        case 's':
            // Wide text ("%ls", "%lc") and zero-padded text are left to vsnprintf.
            return spec.length == kNoLength && !spec.zero;
        case 'f':
            // The l changes nothing for f: "%lf" takes the same double.
            return (spec.length == kNoLength || spec.length == kLong) &&
                   spec.precision <= kFloatPrecisionLimit;
        case '%':
            return !spec.left && !spec.zero && spec.width == 0 && spec.precision < 0 &&
                   spec.length == kNoLength;
        // A '%' that ends the format also comes here, with the terminator as its conversion.
        default:
            return false;
    }
}

// The sign (or nothing) and the digits, padded to the width.
void put_number(Output& out, const Spec& spec, const char* sign, size_t sign_size, const char* digits,
                size_t size) {
    const size_t used = sign_size + size;
    const size_t pad = spec.width > used ? spec.width - used : 0;
    if (spec.left) {
        out.put(sign, sign_size);
        out.put(digits, size);
        out.fill(' ', pad);
    } else if (spec.zero) {
        // The sign goes ahead of the zeros: -5 under "%05d" becomes "-0005".
        out.put(sign, sign_size);
        out.fill('0', pad);
        out.put(digits, size);
    } else {
        out.fill(' ', pad);
        out.put(sign, sign_size);
        out.put(digits, size);
    }
}

// The width is a minimum, so a longer text is put whole. "abc" gets two blanks in front under
// "%5s" and two behind under "%-5s".
void put_text(Output& out, const Spec& spec, const char* text, size_t size) {
    const size_t pad = spec.width > size ? spec.width - size : 0;
    if (!spec.left) out.fill(' ', pad);
    out.put(text, size);
    if (spec.left) out.fill(' ', pad);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of a value backwards, ending before end; the first digit.
char* decimal_digits(char* end, uint64_t value) {
    // Leaves the loop as soon as the rest fits 32 bits; a value that fits from the start skips it.
    while (value > UINT32_MAX) {
        *--end = static_cast<char>('0' + value % 10u);
        value /= 10u;
    }
    // Two digits a step, in 32 bits, for the values log lines carry.
    uint32_t rest = static_cast<uint32_t>(value);
    while (rest >= 100u) {
        const uint32_t pair = rest % 100u;
        rest /= 100u;
        end -= 2;
        // Pair n starts at 2 * n. For 1234 the pair 34 is copied first from offset 68, then 12
        // from offset 24.
        std::memcpy(end, kDigitPairs + 2 * pair, 2);
    }
    // One or two digits are left. A single one must not go through the table, which would print 5
    // as "05"; a value of 0 ends as one '0', so there is always a digit.
    if (rest >= 10u) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * rest, 2);
    } else {
        *--end = static_cast<char>('0' + rest);
    }
    return end;
}

// Takes exactly one argument, of the type the length names, since a wrong type would upset the
// reading of those after it. The list comes by pointer so that the caller's own list moves on.
void put_integer(Output& out, const Spec& spec, va_list* args) {
    const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
    unsigned long long magnitude = 0;
    bool negative = false;
    if (is_signed) {
        long long value = 0;
        switch (spec.length) {
            case kNoLength:
                value = va_arg(*args, int);
                break;
            case kLong:
                value = va_arg(*args, long);
                break;
            case kLongLong:
                value = va_arg(*args, long long);
                break;
            case kSize:
                value = static_cast<long long>(va_arg(*args, size_t));
                break;
        }
        negative = value < 0;
        // Negated in unsigned arithmetic, because the lowest long long has no positive
        // counterpart: -9223372036854775808 gives the magnitude 9223372036854775808.
        magnitude =
            negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    } else {
        switch (spec.length) {
            case kNoLength:
                magnitude = va_arg(*args, unsigned int);
                break;
            case kLong:
                magnitude = va_arg(*args, unsigned long);
                break;
            case kLongLong:
                magnitude = va_arg(*args, unsigned long long);
                break;
            case kSize:
                magnitude = va_arg(*args, size_t);
                break;
        }
    }
    // The longest 64-bit value has 20 decimal digits. They are filled in from the back, so first
    // ends up at the leading one.
    char digits[24];
    char* end = digits + sizeof(digits);
    char* first = end;
    if (spec.conversion == 'x' || spec.conversion == 'X') {
        const char* hex = spec.conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        // The body runs at least once, so that 0 prints as "0".
        do {
            *--first = hex[magnitude & 15u];
            magnitude >>= 4;
        } while (magnitude);
    } else {
        first = decimal_digits(end, magnitude);
    }
    put_number(out, spec, "-", negative ? 1 : 0, first, static_cast<size_t>(end - first));
}

// Indexed by the precision, so the last entry has to be the power for kShortPrecisionLimit.
constexpr uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kShortPrecisionLimit = 9;
constexpr double kShortLimit = 1e9;

// value * 10^precision rounded half to even, exactly as printf rounds: the double is
// m * 2^e, so the scaled value is the integer quotient of m * 10^precision by 2^-e.
// For |value| < kShortLimit and precision <= kShortPrecisionLimit.
uint64_t scaled_short(double value, int precision) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    // The eleven exponent bits. 0 marks zero and the subnormals, which have no implied leading bit
    // and share the exponent -1074.
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        // 1075 is the bias of 1023 plus the 52 fraction bits, as the mantissa is taken as a whole
        // number.
        exponent = biased - 1075;
    }
    // Below kShortLimit the exponent is negative and the product stays under 2^83.
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[precision];
    const int shift = -exponent;
    // The product is below 2^83, so after such a shift it is far less than half a unit and rounds
    // to 0. Shifting a 128-bit value by 128 or more would be undefined.
    if (shift >= 128) return 0;
    const unsigned __int128 quotient = product >> shift;
    const unsigned __int128 rest = product - (quotient << shift);
    // Values below 1e9 give a shift of at least 23, so shift - 1 cannot be negative.
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    uint64_t result = static_cast<uint64_t>(quotient);
    // 0.125 at precision 2 is 100 * 2^52 shifted by 55: the quotient is 12 and the rest exactly
    // half, so the even 12 stays and "0.12" is printed. 0.375 gives 37 and a half and goes up to
    // 38.
    if (rest > half || (rest == half && (result & 1))) ++result;
    return result;
}

// The digits of a short fixed value, without its sign; the end of what was written.
char* short_fixed_digits(char* out, double magnitude, int precision) {
    uint64_t whole = scaled_short(magnitude, precision);
    char fraction[kShortPrecisionLimit];
    // Splits the decimals off the low end and keeps their leading zeros: 3.05 at precision 2 comes
    // as 305, leaving "05" here and 3 in whole.
    for (int i = precision - 1; i >= 0; --i) {
        fraction[i] = static_cast<char>('0' + whole % 10u);
        whole /= 10u;
    }
    char digits[24];
    char* digits_end = digits + sizeof(digits);
    char* first = decimal_digits(digits_end, whole);
    const size_t size = static_cast<size_t>(digits_end - first);
    std::memcpy(out, first, size);
    out += size;
    if (precision == 0) return out;
    *out++ = '.';
    std::memcpy(out, fraction, static_cast<size_t>(precision));
    return out + precision;
}

// A finite value as "%f" prints it under the spec; false for infinities and NaN.
bool put_fixed(Output& out, const Spec& spec, double value) {
    if (!std::isfinite(value)) return false;
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    // The sign bit, unlike a comparison with 0, also catches -0.0. A small value keeps its sign
    // after rounding as well: -0.001 at precision 2 prints "-0.00".
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    // Fixed notation of a double's whole range fits: 309 digits, the point and the precision.
    char digits[400];
    char* end = nullptr;
    // Both bounds are needed: the first keeps scaled_short's shift and product in range, the
    // second its index into the powers.
    if (magnitude < kShortLimit && precision <= kShortPrecisionLimit) {
        end = short_fixed_digits(digits, magnitude, precision);
    } else {
        const std::to_chars_result made =
            std::to_chars(digits, digits + sizeof(digits), magnitude, std::chars_format::fixed, precision);
        if (made.ec != std::errc()) return false;
        end = made.ptr;
    }
    put_number(out, spec, "-", negative ? 1 : 0, digits, static_cast<size_t>(end - digits));
    return true;
}

bool put_float(Output& out, const Spec& spec, va_list* args) {
    return put_fixed(out, spec, va_arg(*args, double));
}

// One conversion; false when its argument is left to vsnprintf.
bool convert(Output& out, const Spec& spec, va_list* args) {
    switch (spec.conversion) {
        case 's': {
            const char* text = va_arg(*args, const char*);
            // The argument has already been taken from the list here, which does no harm because
            // vsnprintf starts again from its own copy.
            if (!text) return false;
            if (spec.width == 0 && spec.precision < 0) {
                // A plain "%s" is copied as it is measured.
                while (*text) out.put_char(*text++);
                return true;
            }
            size_t size = 0;
            if (spec.precision < 0) {
                size = std::strlen(text);
            } else {
                // With a precision the text need not be terminated, so no byte past the precision
                // is looked at: "%.3s" of "abcdef" finds no end in three bytes and takes a size of
                // 3.
                const void* end = std::memchr(text, '\0', static_cast<size_t>(spec.precision));
                size = end ? static_cast<size_t>(static_cast<const char*>(end) - text)
                           : static_cast<size_t>(spec.precision);
            }
            put_text(out, spec, text, size);
            return true;
        }
        case 'c': {
            // A char is promoted to int when passed through "...". A zero character is written and
            // counted like any other.
            const char c = static_cast<char>(va_arg(*args, int));
            put_text(out, spec, &c, 1);
            return true;
        }
        case 'f':
            return put_float(out, spec, args);
        case '%':
            out.put("%", 1);
            return true;
        // parse lets only d, i, u, x and X through to this case.
        default:
            put_integer(out, spec, args);
            return true;
    }
}

}  // namespace

// The result is the length of the uncut text, so a result of capacity or more tells the caller
// that the text was cut.
int format_log_text(char* out, size_t capacity, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    va_list list;
    va_copy(list, args);
    // With a capacity of 0 both ends equal out: nothing is written and everything is counted.
    Output text{out, out + (capacity > 0 ? capacity - 1 : 0)};
    const char* p = format;
    bool handled = true;
    while (handled) {
        // Literal runs are short: copied as they are scanned, without a call per run.
        while (*p && *p != '%') text.put_char(*p++);
        if (!*p) break;
        ++p;
        Spec spec;
        handled = parse(p, spec) && convert(text, spec, &list);
        ++p;
    }
    va_end(list);
    int result = 0;
    const size_t total = static_cast<size_t>(text.at - out) + text.dropped;
    // A length beyond INT_MAX does not fit the result, so that case goes to vsnprintf too.
    if (handled && total <= static_cast<size_t>(INT_MAX)) {
        if (capacity > 0) *text.at = '\0';
        result = static_cast<int>(total);
    } else {
        // Starts again at the front of out, over whatever the loop has put there.
        result = std::vsnprintf(out, capacity, format, again);
    }
    va_end(again);
    return result;
}

LogTextBuilder::LogTextBuilder(char* out, size_t capacity)
    : out_(out), at_(out), limit_(out + (capacity > 0 ? capacity - 1 : 0)) {
    // Without a byte for the terminator the pieces go nowhere.
    if (capacity == 0) out_ = at_ = limit_ = nowhere_;
    *at_ = '\0';
}

// The dropped count is let go, so length() tells what is stored and not what was asked for. After
// a cut at_ equals limit_, and later pieces add nothing.
LogTextBuilder& LogTextBuilder::cut(const char* text, size_t size) {
    Output output{at_, limit_};
    output.put(text, size);
    at_ = output.at;
    *at_ = '\0';
    return *this;
}

LogTextBuilder& LogTextBuilder::right(const char* text, size_t width) {
    Output output{at_, limit_};
    Spec spec;
    spec.width = width;
    put_text(output, spec, text, std::strlen(text));
    at_ = output.at;
    *at_ = '\0';
    return *this;
}

LogTextBuilder& LogTextBuilder::fixed(double value, size_t width, int precision) {
    Output output{at_, limit_};
    Spec spec;
    spec.width = width;
    // put_fixed's buffer relies on this upper bound; for formats the check in parse does the same.
    spec.precision = precision < 0 ? 0 : precision > kFloatPrecisionLimit ? kFloatPrecisionLimit : precision;
    spec.conversion = 'f';
    if (!put_fixed(output, spec, value)) {
        // Infinities and NaN as the C library spells them.
        char special[16];
        const int written = std::snprintf(special, sizeof(special), "%f", value);
        put_text(output, spec, special, written > 0 ? static_cast<size_t>(written) : 0);
    }
    at_ = output.at;
    *at_ = '\0';
    return *this;
}

LogTextBuilder& LogTextBuilder::integer(long long value) {
    Output output{at_, limit_};
    char digits[24];
    char* end = digits + sizeof(digits);
    const bool negative = value < 0;
    const unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* first = decimal_digits(end, magnitude);
    Spec spec;
    put_number(output, spec, "-", negative ? 1 : 0, first, static_cast<size_t>(end - first));
    at_ = output.at;
    *at_ = '\0';
    return *this;
}
