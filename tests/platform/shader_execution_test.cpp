/*
 * Runs small shader programs, built token by token, and checks what they compute against expected
 * vectors. A table entry supplies constants, a body that leaves its answer in r0 and a function
 * giving the wanted result; the fixture wraps the body into a vertex and pixel program pair, draws
 * one triangle over a 1x1 float target and reads the pixel back. The cases share one device, so
 * registers are cleared after a case and the pixel is overwritten before its draw. One further
 * test leaves the device out: it compiles translated programs directly in a GL context and checks
 * where a point lands and at what depth.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gfx/gfx_resources.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/shader_translator.h"
#include "support/gl_test_device.h"
#include "support/layer_log_capture.h"
#include "support/shader_tokens_writer.h"

namespace shader_execution_test {

// Translated programs run in a one-pixel draw into a float target; each
// result is compared with the same operation computed here.
namespace {

using namespace shader_tokens;
using Vec4 = std::array<float, 4>;
using Constants = std::vector<Vec4>;

constexpr float kInf = std::numeric_limits<float>::infinity();
// A zero tolerance makes close_enough compare with ==, so it suits results that involve no
// rounding.
constexpr float kExact = 0.0f;
constexpr float kArithmetic = 1e-5f;
constexpr float kTranscendental = 2e-4f;  // exp, log, pow, sincos

// The three helpers build operand tokens: r a temporary as destination with its write mask, rs a
// temporary as source, c a float constant as source.
uint32_t r(uint32_t index, const char* write = "xyzw", uint32_t result_mod = 0) {
    return dst(kRegTemp, index, mask(write), result_mod);
}
uint32_t rs(uint32_t index, const char* components = "xyzw", uint32_t modifier = kSrcNone) {
    return src(kRegTemp, index, swizzle(components), modifier);
}
uint32_t c(uint32_t index, const char* components = "xyzw", uint32_t modifier = kSrcNone) {
    return src(kRegConst, index, swizzle(components), modifier);
}

float dot3(const Vec4& a, const Vec4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float dot4(const Vec4& a, const Vec4& b) {
    return dot3(a, b) + a[3] * b[3];
}
struct Case {
    const char* name;
    uint32_t version;  // the program that runs the case: a pixel one, or vs_2_0/vs_3_0
    Constants constants;
    // The same kind of body serves both stages. It must not write the stage's output itself, as
    // run() adds the moves from r0 and the end token.
    void (*body)(Writer&);  // leaves the result in r0
    Vec4 (*expected)(const Constants&);
    float tolerance;  // relative; 0 for exact
    // Loaded from register 0 up, four integers to a register; the bools below take one register
    // per entry.
    std::vector<std::array<int, 4>> ints = {};
    std::vector<int> bools = {};
    bool subroutines = false;  // the program ends with the call case's subroutines
    // s0: 1 the 2x2 texture of kTexels, nearest sampling; 2 a cube of 1x1
    // faces, face f holding (f, 0, 20 + f, 1).
    int texture = 0;
};

// Texel (x, y) holds (x, y, 10 + x + 2y, 1); row 0 is the top, as the device has it.
const float kTexels[2][2][4] = {{{0, 0, 10, 1}, {1, 0, 11, 1}}, {{0, 1, 12, 1}, {1, 1, 13, 1}}};

// Every value is a sum of powers of two and the signs are mixed, so the sums and products here are
// exact in a float and a swapped operand or component shows.
const Constants kABC = {{1.5f, -2.0f, 0.25f, 4.0f}, {-0.5f, 3.0f, 2.0f, 0.125f}, {0.75f, 0.5f, -1.0f, 8.0f}};
// The first entry is the vector and the other four are matrix rows, since the matrix instructions
// read consecutive registers from the one they name: c1 stands for c1, c2 and so on.
const Constants kMatrix = {{1.0f, 2.0f, -1.0f, 0.5f},
                           {1.0f, 0.0f, 2.0f, 0.5f},
                           {0.0f, 1.0f, 3.0f, -1.0f},
                           {2.0f, -1.0f, 0.0f, 4.0f},
                           {0.5f, 0.5f, 0.5f, 0.5f}};

// The expected matrix product: component i is the dot product of the vector with row i, over four
// or three components. Rows beyond count leave 0. With kMatrix, four rows give (-0.75, -1.5, 2,
// 1.25) with dot4 and (-1, -1, 0, 1) with dot3.
Vec4 rows(const Constants& k, int count, bool four) {
    Vec4 out = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) out[i] = four ? dot4(k[0], k[1 + i]) : dot3(k[0], k[1 + i]);
    return out;
}

const Case kCases[] = {
    // Instructions.
    {"mov", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(0)});
     },
     [](const Constants& k) { return k[0]; }, kExact},
    {"add", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpAdd, {r(0), c(0), c(1)});
     },
     [](const Constants& k) {
         return Vec4{k[0][0] + k[1][0], k[0][1] + k[1][1], k[0][2] + k[1][2], k[0][3] + k[1][3]};
     },
     kArithmetic},
    {"sub", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpSub, {r(0), c(0), c(1)});
     },
     [](const Constants& k) {
         return Vec4{k[0][0] - k[1][0], k[0][1] - k[1][1], k[0][2] - k[1][2], k[0][3] - k[1][3]};
     },
     kArithmetic},
    {"mul", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpMul, {r(0), c(0), c(1)});
     },
     [](const Constants& k) {
         return Vec4{k[0][0] * k[1][0], k[0][1] * k[1][1], k[0][2] * k[1][2], k[0][3] * k[1][3]};
     },
     kArithmetic},
    {"mad", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpMad, {r(0), c(0), c(1), c(2)});
     },
     [](const Constants& k) {
         Vec4 v;
         for (int i = 0; i < 4; ++i) v[i] = k[0][i] * k[1][i] + k[2][i];
         return v;
     },
     kArithmetic},
    {"min and max", ps(3, 0), kABC,
     [](Writer& w) {
         // Two instructions share r0 through their masks: min gives -0.5 and -2 in xy, max gives 2
         // and 4 in zw.
         w.op(kOpMin, {r(0, "xy"), c(0), c(1)});
         w.op(kOpMax, {r(0, "zw"), c(0), c(1)});
     },
     [](const Constants& k) {
         return Vec4{std::min(k[0][0], k[1][0]), std::min(k[0][1], k[1][1]), std::max(k[0][2], k[1][2]),
                     std::max(k[0][3], k[1][3])};
     },
     kExact},
    {"slt and sge",
     ps(3, 0),
     {{1.0f, 2.0f, 3.0f, -1.0f}, {2.0f, 2.0f, 1.0f, 0.0f}},
     [](Writer& w) {
         // The equal pair 2 and 2 in y shows that slt is strict. In z, 3 >= 1 gives 1, and in w,
         // -1 >= 0 gives 0.
         w.op(kOpSlt, {r(0, "xy"), c(0), c(1)});
         w.op(kOpSge, {r(0, "zw"), c(0), c(1)});
     },
     [](const Constants&) {
         return Vec4{1.0f, 0.0f, 1.0f, 0.0f};
     },
     kExact},
    {"rcp of a value, 1 and 0",
     ps(3, 0),
     {{4.0f, 1.0f, 0.0f, -0.0f}},
     [](Writer& w) {
         w.op(kOpRcp, {r(0, "x"), c(0, "x")});
         w.op(kOpRcp, {r(0, "y"), c(0, "y")});
         // One zero feeds both z and w, and the reciprocal of 0 must come out as +inf, which
         // close_enough accepts only as an exact match.
         w.op(kOpRcp, {r(0, "zw"), c(0, "z")});
     },
     [](const Constants&) {
         return Vec4{0.25f, 1.0f, kInf, kInf};
     },
     kArithmetic},
    {"rsq takes |x| and gives +inf at 0",
     ps(3, 0),
     {{-4.0f, 1.0f, 0.0f, 16.0f}},
     [](Writer& w) {
         // 1 / sqrt(|-4|) is 0.5; without the absolute value the root of a negative number would
         // not give a usable result.
         w.op(kOpRsq, {r(0, "x"), c(0, "x")});
         w.op(kOpRsq, {r(0, "y"), c(0, "y")});
         w.op(kOpRsq, {r(0, "z"), c(0, "z")});
         w.op(kOpRsq, {r(0, "w"), c(0, "w")});
     },
     [](const Constants&) {
         return Vec4{0.5f, 1.0f, kInf, 0.25f};
     },
     kArithmetic},
    {"exp and expp",
     ps(3, 0),
     {{3.0f, -1.5f, 0.3f, 0.0f}},
     [](Writer& w) {
         // Powers of two: 2^3 = 8 and 2^0 = 1. The z component goes through expp, which is held to
         // the same tolerance as exp.
         w.op(kOpExp, {r(0, "x"), c(0, "x")});
         w.op(kOpExp, {r(0, "y"), c(0, "y")});
         w.op(kOpExpp, {r(0, "z"), c(0, "z")});
         w.op(kOpExp, {r(0, "w"), c(0, "w")});
     },
     [](const Constants&) {
         return Vec4{8.0f, std::exp2(-1.5f), std::exp2(0.3f), 1.0f};
     },
     kTranscendental},
    {"log takes |x| and gives -inf at 0",
     ps(3, 0),
     {{8.0f, -0.25f, 0.0f, 3.0f}},
     [](Writer& w) {
         // Base 2 logarithms of the absolute value: 8 gives 3 and -0.25 gives -2. The w component
         // goes through logp instead.
         w.op(kOpLog, {r(0, "x"), c(0, "x")});
         w.op(kOpLog, {r(0, "y"), c(0, "y")});
         w.op(kOpLog, {r(0, "z"), c(0, "z")});
         w.op(kOpLogp, {r(0, "w"), c(0, "w")});
     },
     [](const Constants&) {
         return Vec4{3.0f, -2.0f, -kInf, std::log2(3.0f)};
     },
     kTranscendental},
    {"pow takes |x| of its base",
     ps(3, 0),
     {{-2.0f, 3.0f, 9.0f, 0.5f}},
     [](Writer& w) {
         // |-2|^3 is 8, not -8, and 9^0.5 is 3. Each result is a scalar written to two components.
         w.op(kOpPow, {r(0, "xy"), c(0, "x"), c(0, "y")});
         w.op(kOpPow, {r(0, "zw"), c(0, "z"), c(0, "w")});
     },
     [](const Constants&) {
         return Vec4{8.0f, 8.0f, 3.0f, 3.0f};
     },
     kTranscendental},
    {"dp3 dp4 dp2add", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpDp3, {r(0, "x"), c(0), c(1)});
         w.op(kOpDp4, {r(0, "y"), c(0), c(1)});
         // Two products plus one scalar taken from c2.w: 1.5 * -0.5 + -2 * 3 + 8 = 1.25.
         w.op(kOpDp2Add, {r(0, "zw"), c(0), c(1), c(2, "w")});
     },
     [](const Constants& k) {
         const float d2 = k[0][0] * k[1][0] + k[0][1] * k[1][1] + k[2][3];
         return Vec4{dot3(k[0], k[1]), dot4(k[0], k[1]), d2, d2};
     },
     kArithmetic},
    {"lit",
     ps(3, 0),
     {{0.5f, 0.25f, 0.0f, 2.0f}, {-0.5f, 0.25f, 0.0f, 2.0f}},
     [](Writer& w) {
         // lit gives (1, x, y^w, 1) for a positive x: 0.5, 0.25 and the power 2 give 0.0625 in z.
         // The second vector has a negative x, which must turn both y and z into 0; their sum
         // replaces r0.w, so one pixel shows both outcomes.
         w.op(kOpLit, {r(0), c(0)});
         w.op(kOpLit, {r(1), c(1)});
         w.op(kOpAdd, {r(0, "w"), rs(1, "y"), rs(1, "z")});  // both 0 when x <= 0
     },
     [](const Constants&) {
         return Vec4{1.0f, 0.5f, 0.0625f, 0.0f};
     },
     kTranscendental},
    {"dst", ps(3, 0), kABC,
     [](Writer& w) {
         // Four different sources: the constant 1, the product of both y, then z of the first
         // operand and w of the second, which makes (1, -6, 0.25, 0.125).
         w.op(kOpDst, {r(0), c(0), c(1)});
     },
     [](const Constants& k) {
         return Vec4{1.0f, k[0][1] * k[1][1], k[0][2], k[1][3]};
     },
     kArithmetic},
    {"lrp", ps(3, 0), kABC,
     [](Writer& w) {
         // The weights 1.5, -2 and 4 lie outside 0 to 1, so a weight that got clamped would show:
         // x is 1.5 * (-0.5 - 0.75) + 0.75 = -1.125.
         w.op(kOpLrp, {r(0), c(0), c(1), c(2)});
     },
     [](const Constants& k) {
         Vec4 v;
         for (int i = 0; i < 4; ++i) v[i] = k[0][i] * (k[1][i] - k[2][i]) + k[2][i];
         return v;
     },
     kArithmetic},
    {"frc is x - floor(x)",
     ps(3, 0),
     {{1.25f, -1.25f, 3.0f, -0.5f}},
     [](Writer& w) {
         // For -1.25 the floor is -2, which leaves 0.75; cutting towards zero would give -0.25.
         w.op(kOpFrc, {r(0), c(0)});
     },
     [](const Constants&) {
         return Vec4{0.25f, 0.75f, 0.0f, 0.5f};
     },
     kArithmetic},
    {"m4x4", ps(3, 0), kMatrix,
     [](Writer& w) {
         w.op(kOpM4x4, {r(0), c(0), c(1)});
     },
     [](const Constants& k) { return rows(k, 4, true); }, kArithmetic},
    {"m4x3", ps(3, 0), kMatrix,
     [](Writer& w) {
         // w is filled with -0.5 first, because m4x3 writes three components and must leave the
         // fourth as it was.
         w.op(kOpMov, {r(0), c(4, "x", kSrcNeg)});
         w.op(kOpM4x3, {r(0, "xyz"), c(0), c(1)});
     },
     [](const Constants& k) {
         Vec4 v = rows(k, 3, true);
         v[3] = -0.5f;
         return v;
     },
     kArithmetic},
    {"m3x4", ps(3, 0), kMatrix,
     [](Writer& w) {
         w.op(kOpM3x4, {r(0), c(0), c(1)});
     },
     [](const Constants& k) { return rows(k, 4, false); }, kArithmetic},
    {"m3x3 and m3x2", ps(3, 0), kMatrix,
     [](Writer& w) {
         w.op(kOpM3x3, {r(0, "xyz"), c(0), c(1)});
         // Starts at c2, so its second row is c3; that result moves to r0.w. Writing to r1 keeps
         // the m3x3 result in r0 intact.
         w.op(kOpM3x2, {r(1, "xy"), c(0), c(2)});
         w.op(kOpMov, {r(0, "w"), rs(1, "y")});
     },
     [](const Constants& k) {
         Vec4 v = rows(k, 3, false);
         v[3] = dot3(k[0], k[3]);
         return v;
     },
     kArithmetic},
    {"crs", ps(3, 0), kABC,
     [](Writer& w) {
         // The cross product covers xyz, so the w loaded here must survive as 8. The product
         // itself is (-4.75, -3.125, 3.5).
         w.op(kOpMov, {r(0), c(2)});
         w.op(kOpCrs, {r(0, "xyz"), c(0), c(1)});
     },
     [](const Constants& k) {
         const Vec4& a = k[0];
         const Vec4& b = k[1];
         return Vec4{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0],
                     k[2][3]};
     },
     kArithmetic},
    {"sgn and abs",
     vs(3, 0),
     {{-3.0f, 0.0f, 2.0f, -0.5f}},
     [](Writer& w) {
         // sgn belongs to vertex programs, so this case runs in the vertex stage and its result
         // reaches the pixel as a texture coordinate. The zero in y must stay 0.
         w.op(kOpSgn, {r(0, "xy"), c(0)});
         w.op(kOpAbs, {r(0, "zw"), c(0)});
     },
     [](const Constants&) {
         return Vec4{-1.0f, 0.0f, 2.0f, 0.5f};
     },
     kArithmetic},
    {"nrm",
     ps(3, 0),
     {{3.0f, 0.0f, 4.0f, 10.0f}},
     [](Writer& w) {
         // The length comes from xyz alone, 5 for (3, 0, 4), but w is scaled by it too: 10 / 5 =
         // 2.
         w.op(kOpNrm, {r(0), c(0)});
     },
     [](const Constants&) {
         return Vec4{0.6f, 0.0f, 0.8f, 2.0f};
     },
     kArithmetic},
    {"sincos of ps_3_0",
     ps(3, 0),
     {{0.7f, 0, 0, 0}, {5.0f, 6.0f, 7.0f, 8.0f}},
     [](Writer& w) {
         // r0 is filled first so that the untouched zw, 7 and 8, show that sincos writes just its
         // mask: cosine in x and sine in y.
         w.op(kOpMov, {r(0), c(1)});
         w.op(kOpSinCos, {r(0, "xy"), c(0, "x")});
     },
     [](const Constants&) {
         return Vec4{std::cos(0.7f), std::sin(0.7f), 7.0f, 8.0f};
     },
     kTranscendental},
    {"sincos of ps_2_0",
     ps(2, 0),
     {{-2.5f, 0, 0, 0}, {5.0f, 6.0f, 7.0f, 8.0f}},
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(1)});
         // The ps_2_0 form has two more constant operands. This case sets neither c2 nor c3, so
         // they are zero and the sine must follow from the angle alone. With y as the mask, x
         // keeps 5 instead of taking the cosine.
         w.op(kOpSinCos, {r(0, "y"), c(0, "x"), c(2), c(3)});
     },
     [](const Constants&) {
         return Vec4{5.0f, std::sin(-2.5f), 7.0f, 8.0f};
     },
     kTranscendental},
    {"cmp and cnd",
     ps(2, 0),
     {{0.0f, -0.5f, 0.6f, 0.5f}, {1, 2, 3, 4}, {5, 6, 7, 8}},
     [](Writer& w) {
         // cmp picks the first choice for values >= 0, so 0 gives 1 and -0.5 gives 6. cnd picks it
         // for values above 0.5, so 0.6 gives 3 while exactly 0.5 gives 8.
         w.op(kOpCmp, {r(0, "xy"), c(0), c(1), c(2)});
         w.op(kOpCnd, {r(0, "zw"), c(0), c(1), c(2)});
     },
     [](const Constants&) {
         return Vec4{1.0f, 6.0f, 3.0f, 8.0f};
     },
     kExact},
    {"mova rounds to the nearest register",
     vs(2, 0),
     {{1.6f, 0.4f, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}},
     [](Writer& w) {
         // 1.6 becomes 2, so c1 plus the offset is c3; truncation would read c2 instead. 0.4
         // becomes 0 and reads c1 itself. A relative operand is followed by the token of the
         // address register that moves it.
         w.op(kOpMova, {dst(kRegAddress, 0, mask("xy")), c(0)});
         w.op(kOpMov, {r(0, "xy"), c(1) | kParamRelative, src(kRegAddress, 0, swizzle("x"))});
         w.op(kOpMov, {r(0, "zw"), c(1) | kParamRelative, src(kRegAddress, 0, swizzle("y"))});
     },
     [](const Constants&) {
         return Vec4{3.0f, 3.0f, 1.0f, 1.0f};
     },
     kArithmetic},
    {"a0 beyond the constants reads zero",
     vs(2, 0),
     {{-3.0f, 0, 0, 0}, {1, 1, 1, 1}},
     [](Writer& w) {
         // c1 moved by -3 lies below c0. The -3 in c0 and the ones in c1 make it visible if the
         // index were clamped to an existing register instead of reading zero.
         w.op(kOpMova, {dst(kRegAddress, 0, mask("x")), c(0)});
         w.op(kOpMov, {r(0), c(1) | kParamRelative, src(kRegAddress, 0, swizzle("x"))});
     },
     [](const Constants&) {
         return Vec4{0, 0, 0, 0};
     },
     kExact},

    // Source modifiers, swizzles, write masks, saturation.
    {"negate, abs and swizzle", ps(3, 0), kABC,
     [](Writer& w) {
         w.op(kOpMov, {r(0, "x"), c(0, "y", kSrcNeg)});
         w.op(kOpMov, {r(0, "y"), c(0, "y", kSrcAbs)});
         // A swizzle is read by destination component, not from its start: z takes the third
         // letter, x, and w takes the fourth, y. The absolute value comes before the negation,
         // which gives -1.5 and -2.
         w.op(kOpMov, {r(0, "zw"), c(0, "wwxy", kSrcAbsNeg)});
     },
     [](const Constants&) {
         return Vec4{2.0f, 2.0f, -1.5f, -2.0f};
     },
     kExact},
    {"bias, sign, complement and x2",
     ps(2, 0),
     {{0.75f, 0.25f, 0.0f, 1.5f}},
     [](Writer& w) {
         // Bias subtracts 0.5, so 0.75 gives 0.25. Sign also doubles the difference: 2 * (0.25 -
         // 0.5) = -0.5. Complement is 1 - 0.75 = 0.25, and the last doubles and negates 1.5 to -3.
         w.op(kOpMov, {r(0, "x"), c(0, "x", kSrcBias)});
         w.op(kOpMov, {r(0, "y"), c(0, "y", kSrcSign)});
         w.op(kOpMov, {r(0, "z"), c(0, "x", kSrcComp)});
         w.op(kOpMov, {r(0, "w"), c(0, "w", kSrcX2Neg)});
     },
     [](const Constants&) {
         return Vec4{0.25f, -0.5f, 0.25f, -3.0f};
     },
     kExact},
    {"write mask keeps the other components", ps(2, 0), kABC,
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(1)});
         // The masked write takes y and w from the same components of c0, not its first two, so
         // the result is (-0.5, -2, 2, 4).
         w.op(kOpMov, {r(0, "yw"), c(0, "xyzw")});
     },
     [](const Constants& k) {
         return Vec4{k[1][0], k[0][1], k[1][2], k[0][3]};
     },
     kExact},
    {"saturate", ps(2, 0), kABC,
     [](Writer& w) {
         // Saturation acts on the result: 1.5 and 4 come down to 1, -2 comes up to 0 and 0.25 is
         // kept.
         w.op(kOpMov, {r(0, "xyzw", kResultSaturate), c(0, "xyzw")});
     },
     [](const Constants&) {
         return Vec4{1.0f, 0.0f, 0.25f, 1.0f};
     },
     kExact},
    {"def overrides the uniform", ps(2, 0), kABC,
     [](Writer& w) {
         // The case also loads c1 through the device, with kABC's second vector; the value defined
         // in the program has to win.
         w.def(1, 9.0f, 8.0f, 7.0f, 6.0f);
         w.op(kOpMov, {r(0), c(1)});
     },
     [](const Constants&) {
         return Vec4{9.0f, 8.0f, 7.0f, 6.0f};
     },
     kExact},

    {"vPos is the pixel's own position, dsx and dsy follow it",
     ps(3, 0),
     {},
     [](Writer& w) {
         // The position is the whole number 0, 0 for the first pixel, not its centre at 0.5. The
         // derivative in y must be +1, as device rows count downwards while those of GL count
         // upwards.
         w.op(kOpDcl, {kParamTokenBit, dst(kRegMisc, 0, mask("xy"))});
         w.op(kOpMov, {r(0, "xy"), src(kRegMisc, 0)});
         w.op(kOpDsx, {r(0, "z"), src(kRegMisc, 0, swizzle("x"))});
         w.op(kOpDsy, {r(0, "w"), src(kRegMisc, 0, swizzle("y"))});
     },
     [](const Constants&) {
         return Vec4{0.0f, 0.0f, 1.0f, 1.0f};
     },
     kExact},

    {"texkill discards on a negative component",
     ps(2, 0),
     {{1, 1, -1, 1}},
     [](Writer& w) {
         w.op(kOpMov, {r(1), c(0)});
         // texkill names its register in the destination form, so the constant is first copied to
         // r1. Its z of -1 discards the pixel, and the -99 drawn beforehand remains.
         w.op(kOpTexKill, {dst(kRegTemp, 1, mask("xyz"))});
         w.op(kOpMov, {r(0), c(0)});
     },
     [](const Constants&) {
         return Vec4{-99, -99, -99, -99};
     },
     kExact},
    {"texkill keeps a pixel outside its mask",
     ps(2, 0),
     {{1, 1, 0, -1}},
     [](Writer& w) {
         w.op(kOpMov, {r(1), c(0)});
         // The z of 0 is not negative, and the -1 sits in w, which the mask leaves out, so the
         // pixel is written.
         w.op(kOpTexKill, {dst(kRegTemp, 1, mask("xyz"))});
         w.op(kOpMov, {r(0), c(0)});
     },
     [](const Constants& k) { return k[0]; },
     kExact},

    // Texture lookups.
    {"texld with a sampler swizzle",
     ps(2, 0),
     {{0.75f, 0.25f, 0, 0}},
     [](Writer& w) {
         w.dcl_sampler(kSampler2d, 0);
         // (0.75, 0.25) hits texel (1, 0), which holds (1, 0, 11, 1); the swizzle on the sampler
         // reorders the fetched value to (11, 0, 1, 1). The entry's last field, true, converts to
         // texture 1.
         w.op(kOpTex, {r(0), c(0), src(kRegSampler, 0, swizzle("zyxw"))});
     },
     [](const Constants&) {
         return Vec4{11, 0, 1, 1};
     },
     kExact,
     {},
     {},
     false,
     true},
    {"texldp divides by w",
     ps(2, 0),
     {{0.5f, 1.5f, 0, 2}},
     [](Writer& w) {
         w.dcl_sampler(kSampler2d, 0);
         // 0.5 / 2 and 1.5 / 2 give (0.25, 0.75), which is texel (0, 1); without the division the
         // lookup would fall elsewhere. The project flag is stored at its place in the instruction
         // token, so it is shifted down for op().
         w.op(kOpTex, {r(0), c(0), src(kRegSampler, 0)}, kTexLdProject >> kOpcodeControlShift);
     },
     [](const Constants&) {
         return Vec4{0, 1, 12, 1};
     },
     kExact,
     {},
     {},
     false,
     true},
    // The case triangle runs counter-clockwise on the screen: a back face.
    {"vFace is negative on a back face",
     ps(3, 0),
     {},
     [](Writer& w) {
         // Register 1 of this type is the face sign, register 0 the pixel position.
         w.op(kOpMov, {r(0), src(kRegMisc, 1, swizzle("xxxx"))});
     },
     [](const Constants&) {
         return Vec4{-1, -1, -1, -1};
     },
     kExact},
    {"texld on a cube takes the face of the major axis",
     ps(2, 0),
     {{0.2f, -3.0f, 0.5f, 0}, {-2.0f, 0.5f, 0.1f, 0}},
     [](Writer& w) {
         w.dcl_sampler(kSamplerCube, 0);
         // The largest component picks the face, in the order +x, -x, +y, -y, +z, -z. (0.2, -3,
         // 0.5) goes to face 3, with texel (3, 0, 23, 1), and (-2, 0.5, 0.1) to face 1, with (1,
         // 0, 21, 1). x and z of both are gathered in r0.
         w.op(kOpTex, {r(1), c(0), src(kRegSampler, 0)});
         w.op(kOpTex, {r(2), c(1), src(kRegSampler, 0)});
         w.op(kOpMov, {r(0, "xy"), rs(1, "xz")});
         w.op(kOpMov, {r(0, "zw"), rs(2, "xxxz")});
     },
     [](const Constants&) {
         return Vec4{3, 23, 1, 21};
     },
     kExact,
     {},
     {},
     false,
     2},
    {"texldb, texldl and texldd sample the base level",
     ps(3, 0),
     {{0.75f, 0.75f, 0, 0}, {0, 0, 0, 0}},
     [](Writer& w) {
         w.dcl_sampler(kSampler2d, 0);
         // All three lookups aim at texel (1, 1), which holds 13 in z. The w of c0 is 0, so
         // neither the bias nor the explicit level moves away from level 0, and c1 supplies zero
         // gradients.
         w.op(kOpTex, {r(1), c(0), src(kRegSampler, 0)}, kTexLdBias >> kOpcodeControlShift);
         w.op(kOpTexLdl, {r(2), c(0), src(kRegSampler, 0)});
         w.op(kOpTexLdd, {r(3), c(0), src(kRegSampler, 0), c(1), c(1)});
         w.op(kOpMov, {r(0, "x"), rs(1, "z")});
         w.op(kOpMov, {r(0, "y"), rs(2, "z")});
         w.op(kOpMov, {r(0, "zw"), rs(3)});
     },
     [](const Constants&) {
         return Vec4{13, 13, 13, 1};
     },
     kExact,
     {},
     {},
     false,
     true},

    // Predication and flow control.
    {"predicated write",
     ps(3, 0),
     {{1, -1, 2, -2}, {0, 0, 0, 0}, {5, 6, 7, 8}},
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(1)});
         // The comparison c0 > 0 sets the predicate to (true, false, true, false).
         w.op(kOpSetP, {dst(kRegPredicate, 0), c(0), c(1)}, kCmpGt);
         // The predicate token stands right after the destination. Only x and z are true, so r0
         // becomes (5, 0, 7, 0).
         w.op(kOpMov, {r(0), src(kRegPredicate, 0), c(2)}, 0, true);
         // With the predicate inverted and the mask zw, just w is written, 0 + 8. Had z been added
         // to as well, it would read 14.
         w.op(kOpAdd, {r(0, "zw"), src(kRegPredicate, 0, kSwizzleIdentity, kSrcNot), rs(0), c(2)}, 0, true);
     },
     [](const Constants&) {
         return Vec4{5.0f, 0.0f, 7.0f, 8.0f};
     },
     kExact},
    {"if on a bool and ifc",
     ps(3, 0),
     {{1, 2, 0, 0}},
     [](Writer& w) {
         // r0 starts at 0, so a branch wrongly skipped leaves a 0 behind. b0 is false and takes
         // the else branch, x = 1; b1 is true and sets y = 2; 1 < 2 sets z = 2.
         w.op(kOpMov, {r(0), c(0, "z")});
         w.op(kOpIf, {src(kRegConstBool, 0)});
         w.op(kOpMov, {r(0, "x"), c(0, "y")});
         w.op(kOpElse);
         w.op(kOpMov, {r(0, "x"), c(0, "x")});
         w.op(kOpEndIf);
         w.op(kOpIf, {src(kRegConstBool, 1)});
         w.op(kOpMov, {r(0, "y"), c(0, "y")});
         w.op(kOpEndIf);
         w.op(kOpIfc, {c(0, "x"), c(0, "y")}, kCmpLt);
         w.op(kOpMov, {r(0, "z"), c(0, "y")});
         w.op(kOpEndIf);
     },
     [](const Constants&) {
         return Vec4{1.0f, 2.0f, 2.0f, 0.0f};
     },
     kExact,
     {},
     {0, 1}},
    {"rep counts i.x with break and breakc",
     ps(3, 0),
     {{0, 0, 0, 0}, {1, 1, 1, 1}, {3, 0, 0, 0}},
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(0)});
         // The first loop runs its full count of 5, from i0.x.
         w.op(kOpRep, {src(kRegConstInt, 0)});
         w.op(kOpAdd, {r(0, "x"), rs(0), c(1)});
         w.op(kOpEndRep);
         // i1 allows 100 rounds, but breakc leaves once r0.y has reached 3. The third loop has the
         // same count and breaks in its first round, after adding 1 to z.
         w.op(kOpRep, {src(kRegConstInt, 1)});
         w.op(kOpAdd, {r(0, "y"), rs(0), c(1)});
         w.op(kOpBreakC, {rs(0, "y"), c(2, "x")}, kCmpGe);
         w.op(kOpEndRep);
         w.op(kOpRep, {src(kRegConstInt, 1)});
         w.op(kOpAdd, {r(0, "z"), rs(0), c(1)});
         w.op(kOpBreak);
         w.op(kOpEndRep);
     },
     [](const Constants&) {
         return Vec4{5.0f, 3.0f, 1.0f, 0.0f};
     },
     kExact,
     {{5, 0, 0, 0}, {100, 0, 0, 0}}},
    {"loop steps aL through relative constants",
     ps(3, 0),
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {16, 0, 0, 0}},
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(0)});
         w.op(kOpLoop, {src(kRegLoop, 0), src(kRegConstInt, 0)});
         // i0 holds count 3, start 1 and step 2, so aL is 1, 3 and 5 and the sum takes c1, c3 and
         // c5: 1 + 4 + 16 = 21. As the constants are distinct powers of two, the sum tells which
         // registers were read.
         w.op(kOpAdd, {r(0, "x"), rs(0), c(0, "x") | kParamRelative, src(kRegLoop, 0)});
         w.op(kOpEndLoop);
     },
     [](const Constants&) {
         return Vec4{1.0f + 4.0f + 16.0f, 0, 0, 0};
     },
     kExact,
     {{3, 1, 2, 0}}},
    {"call, callnz and ret",
     vs(2, 0),
     {{1, 1, 1, 1}, {10, 10, 10, 10}},
     [](Writer& w) {
         w.op(kOpMov, {r(0), c(0)});
         // Subroutine 1 multiplies 1 by 10. b0 is false, so the next call is skipped; b1 is true
         // and subroutine 2 adds 10, which gives 20. A call taken for b0 as well would give 30.
         w.op(kOpCall, {src(kRegLabel, 1)});
         w.op(kOpCallNz, {src(kRegLabel, 2), src(kRegConstBool, 0)});
         w.op(kOpCallNz, {src(kRegLabel, 2), src(kRegConstBool, 1)});
     },
     [](const Constants&) {
         return Vec4{20.0f, 20.0f, 20.0f, 20.0f};
     },
     kArithmetic,
     {},
     {0, 1},
     true},
};

// Subroutines of the call case, after the main program's ret.
void write_subroutines(Writer& w) {
    // Both subroutines work on r0 and c1 of the calling program. The ret closing the first keeps
    // it from running on into the second.
    w.op(kOpLabel, {src(kRegLabel, 1)});
    w.op(kOpMul, {r(0), rs(0), c(1)});
    w.op(kOpRet);
    w.op(kOpLabel, {src(kRegLabel, 2)});
    w.op(kOpAdd, {r(0), rs(0), c(1)});
    w.op(kOpRet);
}

GLuint compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failed compile is reported with the GL log and the source, but the shader name is still
    // returned, so the caller goes on and must delete it.
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        ADD_FAILURE() << log << "\n" << source;
    }
    return shader;
}

std::string translated(const Writer& program) {
    platform::ShaderTranslation out;
    std::string error;
    const std::string bytes = program.bytes();
    // A failed translation marks the test as failed without stopping it; whatever text the
    // translator left is returned.
    EXPECT_TRUE(
        platform::translate_shader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error))
        << error;
    return out.glsl;
}

// Float registers any case sets: at most the pixel profiles' 32.
constexpr uint32_t kConstantsUsed = 32;

// The table runs through the device on the OpenGL backend: shaders created
// from their tokens, constants set by register, a one-pixel float render
// target read back as a screenshot is.
class ShaderExecution : public GlDeviceTest {
protected:
    void SetUp() override {
        // The base class is set up first, since the device is made on top of it. A failing ASSERT
        // ends this function early, and the test body is then not run.
        GlDeviceTest::SetUp();
        device_ = make_gl_device(windowed_parameters(8, 8));
        ASSERT_TRUE(device_);
        // A float format keeps values that an ordinary colour target would clamp, such as -99, 21
        // or infinity.
        ASSERT_EQ(platform::kOk,
                  device_->create_render_target(1, 1, platform::kFormatA32B32G32R32F,
                                                platform::kMultiSampleNone, 0, false, target_));
        ASSERT_EQ(platform::kOk, device_->set_render_target(0, target_.get()));
        platform::Viewport viewport;
        viewport.width = viewport.height = 1;
        ASSERT_EQ(platform::kOk, device_->set_viewport(viewport));
        ASSERT_EQ(platform::kOk, device_->set_render_state(platform::kRsZEnable, 0));
        // The triangle drawn here is a back face, so culling by winding could drop it.
        ASSERT_EQ(platform::kOk, device_->set_render_state(platform::kRsCullMode, platform::kCullNone));
        const platform::VertexElement elements[] = {
            {0, 0, platform::kDeclTypeFloat4, platform::kDeclMethodDefault, platform::kDeclUsagePosition, 0},
            platform::VertexElement::end_element()};
        ASSERT_EQ(platform::kOk, device_->create_vertex_declaration(elements, declaration_));
        ASSERT_EQ(platform::kOk, device_->set_vertex_declaration(declaration_.get()));
        ASSERT_EQ(platform::kOk, device_->create_texture(2, 2, 1, 0, platform::kFormatA32B32G32R32F,
                                                         platform::kPoolManaged, texture_));
        platform::LockedRect locked;
        ASSERT_EQ(platform::kOk, texture_->lock_rect(0, locked, nullptr, 0));
        for (int y = 0; y < 2; ++y) {
            // Rows are placed by the pitch reported by the lock, which may be larger than the 32
            // bytes that two texels take.
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, kTexels[y],
                        sizeof(kTexels[y]));
        }
        ASSERT_EQ(platform::kOk, texture_->unlock_rect(0));
        ASSERT_EQ(platform::kOk, device_->create_cube_texture(1, 1, 0, platform::kFormatA32B32G32R32F,
                                                              platform::kPoolManaged, cube_));
        for (uint32_t face = 0; face < 6; ++face) {
            const float texel[4] = {static_cast<float>(face), 0, 20.0f + static_cast<float>(face), 1};
            const auto cube_face = static_cast<platform::CubeFace>(face);
            ASSERT_EQ(platform::kOk, cube_->lock_rect(cube_face, 0, locked, nullptr, 0));
            std::memcpy(locked.bits, texel, sizeof(texel));
            ASSERT_EQ(platform::kOk, cube_->unlock_rect(cube_face, 0));
        }
        // Point sampling returns a texel unblended, which the exact comparisons of the texture
        // cases rely on.
        ASSERT_EQ(platform::kOk,
                  device_->set_sampler_state(0, platform::kSampMinFilter, platform::kTexfPoint));
        ASSERT_EQ(platform::kOk,
                  device_->set_sampler_state(0, platform::kSampMagFilter, platform::kTexfPoint));
        ASSERT_EQ(platform::kOk,
                  device_->set_sampler_state(0, platform::kSampMipFilter, platform::kTexfNone));
        ASSERT_EQ(platform::kOk, device_->begin_scene());
    }

    template <class Shader>
    platform::GfxRef<Shader> create(const Writer& program) {
        const std::string bytes = program.bytes();
        platform::GfxRef<Shader> shader;
        platform::Result result;
        // The device has a separate call for each stage; the branch is resolved at compile time,
        // because the two calls take different reference types. A failure is reported here, and
        // run() then stops at the empty reference.
        if constexpr (std::is_same<Shader, platform::VertexShader>::value) {
            result = device_->create_vertex_shader(bytes.data(), static_cast<uint32_t>(bytes.size()), shader);
        } else {
            result = device_->create_pixel_shader(bytes.data(), static_cast<uint32_t>(bytes.size()), shader);
        }
        EXPECT_EQ(platform::kOk, result);
        return shader;
    }

    // One triangle over the whole pixel, fed as position0.
    void draw() {
        // Three vertices of four floats, hence the stride of 16. The corners (-1, -1), (3, -1) and
        // (-1, 3) reach beyond the clip square, so its whole area lies inside one triangle,
        // without an inner edge.
        const float corners[] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
        ASSERT_EQ(platform::kOk,
                  device_->draw_primitive_up(platform::kPrimitiveTriangleList, 1, corners, 16));
    }

    // Runs the case in its program, the other stage passing position or
    // result through, and reads the pixel back. The pixel first takes a
    // value no case gives, so a draw that does not happen shows.
    Vec4 run(const Case& c) {
        // The upper half of the version token tells the stage, and bits 8 to 15 hold the major
        // version: 0x0300 in the lower half gives 3.
        const bool vertex = (c.version & 0xFFFF0000u) == kVertexVersionPrefix;
        const bool three = ((c.version >> 8) & 0xFF) == 3;
        Writer vs_program(vertex ? c.version : vs(2, 0));
        vs_program.dcl(kUsagePosition, 0, dst(kRegInput, 0));
        // Version 3 programs name their outputs by declaration, here o0 as position and o1 as
        // texture coordinate 0. Version 2 writes to fixed registers, so the moves below choose
        // between the two forms.
        if (vertex && three) {
            vs_program.dcl(kUsagePosition, 0, dst(kRegOutput, 0));
            vs_program.dcl(kUsageTexCoord, 0, dst(kRegOutput, 1));
        }
        if (vertex) c.body(vs_program);
        vs_program.op(kOpMov, {dst(vertex && three ? kRegOutput : kRegRastOut, 0), src(kRegInput, 0)});
        // Register 0 of this type is the first texture coordinate in version 2, while in version 3
        // it is the position, hence the index 1.
        if (vertex) vs_program.op(kOpMov, {dst(kRegOutput, three ? 1 : 0), rs(0)});
        // The subroutines must follow a ret, or the main program would run into them. They go into
        // the vertex program alone, so the flag is meant for cases of that stage.
        if (c.subroutines) {
            vs_program.op(kOpRet);
            write_subroutines(vs_program);
        }
        vs_program.end();

        Writer ps_program(vertex ? ps(2, 0) : c.version);
        if (vertex) {
            // In a pixel program the address register type stands for the texture coordinates. The
            // value is the same at all three corners, so interpolating it across the triangle does
            // not change it beyond rounding.
            ps_program.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
            ps_program.op(kOpMov, {dst(kRegColorOut, 0), src(kRegAddress, 0)});
        } else {
            c.body(ps_program);
            ps_program.op(kOpMov, {dst(kRegColorOut, 0), rs(0)});
        }
        ps_program.end();

        Writer poison(ps(2, 0));
        // The colour comes from a def, so this draw does not depend on any constant register.
        poison.def(0, -99, -99, -99, -99);
        poison.op(kOpMov, {dst(kRegColorOut, 0), src(kRegConst, 0)});
        poison.end();

        auto vertex_shader = create<platform::VertexShader>(vs_program);
        auto pixel_shader = create<platform::PixelShader>(ps_program);
        auto poison_shader = create<platform::PixelShader>(poison);
        if (!vertex_shader || !pixel_shader || !poison_shader) return Vec4{};
        EXPECT_EQ(platform::kOk, device_->set_vertex_shader(vertex_shader.get()));
        EXPECT_EQ(platform::kOk, device_->set_pixel_shader(poison_shader.get()));
        EXPECT_EQ(platform::kOk, device_->set_texture(0, nullptr));
        draw();

        std::vector<float> floats;
        // The registers are laid end to end as plain numbers, but the device calls take a count of
        // registers: two vectors are 8 floats and a count of 2.
        for (const Vec4& v : c.constants) floats.insert(floats.end(), v.begin(), v.end());
        std::vector<int32_t> ints;
        for (const auto& i : c.ints) ints.insert(ints.end(), i.begin(), i.end());
        const auto count = [](size_t n) { return static_cast<uint32_t>(n); };
        if (vertex) {
            if (!floats.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_vertex_shader_constant_f(0, floats.data(), count(c.constants.size())));
            }
            if (!ints.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_vertex_shader_constant_i(0, ints.data(), count(c.ints.size())));
            }
            if (!c.bools.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_vertex_shader_constant_b(0, c.bools.data(), count(c.bools.size())));
            }
        } else {
            if (!floats.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_pixel_shader_constant_f(0, floats.data(), count(c.constants.size())));
            }
            if (!ints.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_pixel_shader_constant_i(0, ints.data(), count(c.ints.size())));
            }
            if (!c.bools.empty()) {
                EXPECT_EQ(platform::kOk,
                          device_->set_pixel_shader_constant_b(0, c.bools.data(), count(c.bools.size())));
            }
        }
        // Indexed by the case's texture field, where 0 unbinds the stage, so an entry must stay
        // within 0 to 2.
        platform::BaseTexture* textures[] = {nullptr, texture_.get(), cube_.get()};
        EXPECT_EQ(platform::kOk, device_->set_texture(0, textures[c.texture]));
        EXPECT_EQ(platform::kOk, device_->set_pixel_shader(pixel_shader.get()));
        draw();

        // Registers back to zero for the next case.
        const std::vector<float> zeros(kConstantsUsed * 4, 0.0f);
        // 16 integer registers of four values each; the bool calls read just the first 16 of them.
        // Without the clearing, a case naming a register it does not set, as the ps_2_0 sincos
        // does with c2 and c3, would see values of an earlier case.
        const std::vector<int32_t> int_zeros(64, 0);
        if (vertex) {
            device_->set_vertex_shader_constant_f(0, zeros.data(), kConstantsUsed);
            device_->set_vertex_shader_constant_i(0, int_zeros.data(), 16);
            device_->set_vertex_shader_constant_b(0, int_zeros.data(), 16);
        } else {
            device_->set_pixel_shader_constant_f(0, zeros.data(), kConstantsUsed);
            device_->set_pixel_shader_constant_i(0, int_zeros.data(), 16);
            device_->set_pixel_shader_constant_b(0, int_zeros.data(), 16);
        }

        Vec4 pixel{};
        platform::GfxRef<platform::Surface> shot = read_back(*device_, *target_);
        // The target is one pixel of four floats, so the first 16 bytes are the whole image. If
        // nothing could be read back, the result stays all zero.
        if (shot) std::memcpy(pixel.data(), shot->bytes().data(), sizeof(pixel));
        return pixel;
    }

    // Declared first and therefore destroyed last, after the references to the resources made from
    // it.
    platform::GfxRef<platform::GfxDevice> device_;
    platform::GfxRef<platform::Surface> target_;
    platform::GfxRef<platform::VertexDeclaration> declaration_;
    platform::GfxRef<platform::Texture> texture_;
    platform::GfxRef<platform::CubeTexture> cube_;
};

bool close_enough(float got, float want, float tolerance) {
    // Infinities need ==, because the difference of two equal ones is not a number and would fail
    // any tolerance.
    if (std::isinf(want) || tolerance == 0.0f) return got == want;
    // The tolerance is relative above 1 and absolute below it: 1e-5 allows an error of 2e-4 at 20,
    // and 1e-5 at 0.25. A result that is not a number fails here as well as above.
    return std::fabs(got - want) <= tolerance * std::max(1.0f, std::fabs(want));
}

TEST_F(ShaderExecution, InstructionsGiveTheDeviceResults) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Made anew for every case, so that a logged message is blamed on the case that caused it.
        LayerLogCapture log;
        const Vec4 want = c.expected(c.constants);
        const Vec4 got = run(c);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(log.texts().empty()) << log.texts().front();
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(close_enough(got[i], want[i], c.tolerance))
                << c.name << " component "
                << "xyzw"[i] << ": got " << got[i] << ", want " << want[i];
        }
    }
}

// A point at device pixel centre (1, 2) of a 4x4 viewport, at device depth
// 0.25: the vertex program's flip, half-pixel offset and depth mapping put it
// on that pixel (GL row 2, row 0 being the top) at GL depth 0.25.
TEST(ShaderExecutionGl, VertexProgramsKeepDevicePixelCentresAndDepth) {
    std::string error;
    std::unique_ptr<platform::GlContext> context = platform::create_headless_gl_context(error);
    ASSERT_TRUE(context) << error;
    GLuint vertex_array = 0;
    // The draw uses no vertex attributes, but core GL still requires a bound vertex array object.
    glGenVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);
    GLuint colour = 0, depth = 0, framebuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 4, 4);

    Writer vertex(vs(2, 0));
    vertex.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    // The position comes from a constant and not from the declared input, so a draw without vertex
    // data is enough.
    vertex.op(kOpMov, {dst(kRegRastOut, 0), c(0)});
    vertex.end();
    Writer pixel(ps(2, 0));
    pixel.op(kOpMov, {dst(kRegColorOut, 0), c(0)});
    pixel.end();
    GLuint program = glCreateProgram();
    GLuint vs_shader = compile(GL_VERTEX_SHADER, translated(vertex));
    GLuint ps_shader = compile(GL_FRAGMENT_SHADER, translated(pixel));
    glAttachShader(program, vs_shader);
    glAttachShader(program, ps_shader);
    glLinkProgram(program);
    glUseProgram(program);
    // Device pixel (x, y) of a W x H viewport lies at clip x = 2x / W - 1,
    // y = 1 - 2y / H; w = 2 scales all of it.
    const float w = 2.0f;
    // Gives (-1, 0, 0.5, 2), which the division by w turns into (-0.5, 0, 0.25). A w other than 1
    // shows whether the translated program scales its offset and depth mapping by w as well.
    const float position[4] = {(2.0f * 1 / 4 - 1) * w, (1 - 2.0f * 2 / 4) * w, 0.25f * w, w};
    // The float registers of a stage form one uniform array, and a count of 1 sets c0.
    glUniform4fv(glGetUniformLocation(program, "vs_c"), 1, position);
    const float white[4] = {1, 1, 1, 1};
    glUniform4fv(glGetUniformLocation(program, "ps_c"), 1, white);
    // A pixel of this viewport is 2 / 4 wide in clip space, so half of one is 1 / 4. It moves x
    // from -0.5 to -0.25, which is 1.5 in window units, the centre of column 1.
    glUniform2f(glGetUniformLocation(program, platform::kHalfPixelUniform), 1.0f / 4, 1.0f / 4);
    const float clear[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, clear);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    // GL writes depth only while the depth test is enabled; GL_ALWAYS lets the point pass whatever
    // the buffer holds.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDrawArrays(GL_POINTS, 0, 1);
    glDisable(GL_DEPTH_TEST);

    float pixels[4][4][4];
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_FLOAT, pixels);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Checks all 16 pixels, so a point that lands in a neighbour, or covers more than one
            // pixel, is caught too.
            EXPECT_EQ(pixels[y][x][0], (x == 1 && y == 2) ? 1.0f : 0.0f) << "pixel " << x << ", " << y;
        }
    }
    float depth_value = 0;
    // The device depth 0.25 lies in a range of 0 to 1, while GL clips from -1 to 1: it has to
    // become -0.5 there to arrive at 0.25 in the buffer. Passed on unchanged, it would read 0.625.
    glReadPixels(1, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_value);
    EXPECT_NEAR(depth_value, 0.25f, 1e-6f);

    // A program still in use would merely be marked for deletion, so it is released first. All of
    // this has to happen before the context goes at the end of the scope.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vs_shader);
    glDeleteShader(ps_shader);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &colour);
    glDeleteTextures(1, &depth);
    glDeleteVertexArrays(1, &vertex_array);
}

}  // namespace

}  // namespace shader_execution_test
