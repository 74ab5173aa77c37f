/*
 * Compares the log's own formatter with the C library's vsnprintf and checks the piecewise
 * LogTextBuilder against the same conversions. In the formatter tests EXPECT_AS_VSNPRINTF sends
 * one format and its arguments through both functions by way of run(), which folds the return
 * value, the text and a guard byte into one string. The builder tests chain pieces into a line and
 * compare it with printed(), a plain vsnprintf of the matching format. Capacities smaller than the
 * text check where the cut falls and what length is reported.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/foundation/log_format.h"

namespace {

// The result and the text, with a guard byte after the capacity that must stay untouched.
std::string run(bool fast, size_t capacity, const char* format, va_list args) {
    std::vector<char> buffer(capacity + 1, '#');
    int result = fast ? format_log_text(buffer.data(), capacity, format, args)
                      : std::vsnprintf(buffer.data(), capacity, format, args);
    // At capacity 0 vsnprintf writes no terminator, so a string made from the buffer would run on
    // past the guard byte; the text is taken as empty instead.
    std::string text = capacity > 0 ? std::string(buffer.data()) : std::string();
    // For example, "abcdef" at capacity 4 gives "6:abc:#": the full length, the cut text and the
    // untouched guard.
    return std::to_string(result) + ":" + text + ":" + buffer[capacity];
}

// fast() and reference() each start a va_list of their own, since a list that one formatter has
// read can't be handed to the other.
std::string fast(size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = run(true, capacity, format, args);
    va_end(args);
    return result;
}

std::string reference(size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = run(false, capacity, format, args);
    va_end(args);
    return result;
}

// The arguments are expanded twice, once per formatter, so they must have no side effects.
#define EXPECT_AS_VSNPRINTF(capacity, ...) \
    EXPECT_EQ(fast(capacity, __VA_ARGS__), reference(capacity, __VA_ARGS__)) << #__VA_ARGS__

}  // namespace

TEST(LogFormat, TextsCharactersAndPercentsAsVsnprintf) {
    EXPECT_AS_VSNPRINTF(256, "plain text, no conversion");
    EXPECT_AS_VSNPRINTF(256, "");
    EXPECT_AS_VSNPRINTF(256, "[%s] [%-8s] [%8s] [%.3s] [%-6.2s] [%20s] [%.64s]", "abc", "ab", "ab", "abcdef",
                        "xyz", "dialog", "short");
    EXPECT_AS_VSNPRINTF(256, "%s%s%s", "", "middle", "");
    EXPECT_AS_VSNPRINTF(256, "%c%c|%3c|%-3c|", 'a', 'b', 'c', 'd');
    EXPECT_AS_VSNPRINTF(256, "100%% done %s", "now");
    // The dialog's command line.
    EXPECT_AS_VSNPRINTF(256, "%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>", 12.25, "hero",
                        "dlg_step", "", "bench.long", "bench", 8);
}

TEST(LogFormat, IntegersAsVsnprintf) {
    // The sign counts in the width and stands before the zeros, so %05i makes -0042 of -42. A
    // minus flag overrides the zero flag, and %2i prints 123 whole.
    EXPECT_AS_VSNPRINTF(256, "%i %d %u [%5i] [%-5i] [%05i] [%05d] [%-05i] [%2i]", 0, -7, 4000000000u, 42, 42,
                        -42, 7, 3, 123);
    // INT_MIN has no positive counterpart in an int, so its digits can't be had by negating it in
    // that type.
    EXPECT_AS_VSNPRINTF(256, "%i %i %d %u", INT_MIN, INT_MAX, -1, UINT_MAX);
    EXPECT_AS_VSNPRINTF(256, "%x %X %08X %8X %-8x| %lx %llx", 0u, 0xABCDEFu, 0x1Fu, 0xBEEFu, 0x2au, ULONG_MAX,
                        0x1234567890ABCDEFull);
    EXPECT_AS_VSNPRINTF(256, "%lld %lli %zu %ld %lu %zd", LLONG_MIN, LLONG_MAX, SIZE_MAX, LONG_MIN, ULONG_MAX,
                        static_cast<size_t>(-5));
}

TEST(LogFormat, FloatsRoundAsVsnprintf) {
    const char* const formats[] = {"%f",   "%.1f",   "%3.1f",   "%4.2f", "%.2f",
                                   "%.0f", "%08.3f", "%-8.2f|", "%lf",   "%.17f"};
    // 0.25 at one decimal, 0.125 at two and 0.5, 1.5 and 2.5 at none are exact ties in binary. A
    // negative value that rounds to zero keeps its sign: -1e-7 prints as -0.00 with %.2f.
    std::vector<double> values = {0.0,   -0.0,  0.05,    0.25,     0.125,   0.35, 2.5, -3.14159, 1e10,
                                  1e300, -1e-7, DBL_MAX, -DBL_MAX, DBL_MIN, 0.5,  1.5, 999.95,   -0.05};
    // The fixed seed gives the same generator sequence on each run. Magnitudes spread from 1e-12
    // to 1e12 with alternating signs, and i / 1000 adds the thousandths from 0 to 1.999.
    std::mt19937_64 random(50);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    for (int i = 0; i < 2000; ++i) {
        double value = std::pow(10.0, exponent(random));
        values.push_back(i % 2 ? value : -value);
        values.push_back(static_cast<double>(i) / 1000.0);
    }
    for (const char* format : formats) {
        // The longest text, -DBL_MAX with %.17f, takes 1 + 309 + 1 + 17 = 328 characters, so 512
        // cuts nothing here.
        for (double value : values) EXPECT_AS_VSNPRINTF(512, format, value);
    }
}

TEST(LogFormat, CutToTheCapacityReportingTheFullLength) {
    const size_t capacities[] = {0, 1, 2, 4, 7, 12, 13};
    for (size_t capacity : capacities) {
        // The full text has 6 + 3 + 8 + 5 = 22 characters, and 22 must be reported at each
        // capacity. Capacity 7 ends right after "abcdef", and 12 ends inside the hex zeros with
        // "abcdefghi00".
        EXPECT_AS_VSNPRINTF(capacity, "abcdef%s%08X%5.1f", "ghi", 0xFFu, 2.25);
        EXPECT_AS_VSNPRINTF(capacity, "%20s", "padded");
    }
}

// What the fast conversions leave out still comes out as vsnprintf makes it.
TEST(LogFormat, OtherConversionsAsVsnprintf) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_AS_VSNPRINTF(256, "%g %e %.3g", 0.0001, 12345.678, 2.0 / 3.0);
    // A star takes its width from an argument of its own, 6 before 42 and 4 before "ab"; missing
    // one would shift the arguments after it.
    EXPECT_AS_VSNPRINTF(256, "%+d % d %#x %.3d %*d %-*s|", 5, 5, 255u, 7, 6, 42, 4, "ab");
    // The length modifiers narrow the value first: 70000 prints as 4464 and 300 as 44.
    EXPECT_AS_VSNPRINTF(256, "%hd %hhu %Lf", 70000, 300, 1.5L);
    EXPECT_AS_VSNPRINTF(256, "[%s] [%.3s]", static_cast<const char*>(nullptr),
                        static_cast<const char*>(nullptr));
    EXPECT_AS_VSNPRINTF(256, "%f %f %5.1f %f", nan, inf, -inf, -nan);
    EXPECT_AS_VSNPRINTF(256, "%05s|%5%|%.50f", "ab", 0.1);
    // By the time %g is met a fast conversion has taken its argument, so neither the text so far
    // nor the place in the argument list may be lost.
    EXPECT_AS_VSNPRINTF(256, "%s then %g after a fast one", "fast", 1.25);
    EXPECT_AS_VSNPRINTF(256, "ends with a lone %");
}

namespace {

std::string printed(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

}  // namespace

// Each piece as its conversion prints it.
TEST(LogTextBuilder, PiecesAsTheirConversions) {
    struct Case {
        double value;
        const char* object;
        long long number;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{0.0, "", 0},
                          {12.25, "hero", 8},
                          {-0.05, "a name longer than twenty", -1},
                          {999.95, "x", LLONG_MIN},
                          {1e300, "door", LLONG_MAX},
                          {-std::numeric_limits<double>::infinity(), "crate", 42},
                          {nan, "", 7}};
    for (const Case& c : cases) {
        // The 1e300 case needs 303 + 1 + 20 + 1 + 19 + 301 = 645 characters, so it is cut to 511
        // here and in printed(), whose buffer has the same size. The two sizes must stay equal.
        char line[512];
        LogTextBuilder text(line, sizeof(line));
        // fixed() takes the value, the width and the decimals, so (3, 1) stands for %3.1f. right()
        // pads but does not cut: the 25 characters of the longest name stay whole.
        text.fixed(c.value, 3, 1)
            .text("#")
            .right(c.object, 20)
            .text("|")
            .integer(c.number)
            .fixed(c.value, 0, 0);
        const std::string expected = printed("%3.1f#%20s|%lli%.0f", c.value, c.object, c.number, c.value);
        EXPECT_EQ(text.c_str(), expected);
        EXPECT_EQ(text.length(), expected.size());
    }
}

TEST(LogTextBuilder, CutToTheCapacityAndTerminated) {
    const size_t capacities[] = {1, 2, 5, 9, 16};
    for (size_t capacity : capacities) {
        std::vector<char> line(capacity + 1, '#');
        LogTextBuilder text(line.data(), capacity);
        // Capacity 9 keeps "abc", four blanks and "d", a cut inside a piece; 16 ends one blank
        // into the padded float.
        text.text("abc").right("de", 6).integer(-1234).fixed(2.25, 5, 1).text("tail");
        const std::string full = printed("abc%6s%lli%5.1ftail", "de", -1234ll, 2.25);
        EXPECT_EQ(text.c_str(), full.substr(0, capacity - 1)) << capacity;
        // The builder's length counts what was kept, unlike format_log_text, which reports the
        // uncut length.
        EXPECT_EQ(text.length(), capacity - 1);
        EXPECT_EQ(line[capacity], '#');
    }
    LogTextBuilder nowhere(nullptr, 0);
    nowhere.text("lost").integer(5);
    EXPECT_EQ(nowhere.length(), 0u);
}
