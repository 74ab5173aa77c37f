/*
 * Checks the translation of shader bytecode to GLSL: that valid programs compile and link on a
 * real GL context, that the reported interface matches the program, and that damaged or disallowed
 * programs are refused with a reason. Small functions build the programs with Writer, and the
 * tests share them, so a change to one reaches the link, interface, cut and fixed text tests at
 * once. The GL tests run in a fixture that keeps one headless context for the whole suite; the
 * others need only translate_shader. The last tests pin the exact text and check that translations
 * on one thread don't affect each other.
 */
#include "platform/gfx/shader_translator.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_fixed_function.h"
#include "support/shader_tokens_writer.h"

using namespace shader_tokens;
using platform::ShaderStage;
using platform::ShaderTranslation;

namespace {

// Passes neither of the two sampler masks that translate_shader can take after the error, so no
// sampler is marked as depth or empty. Tests that need a mark call translate_shader themselves.
bool translate(const std::string& bytes, ShaderTranslation& out, std::string& error) {
    return platform::translate_shader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out,
                                      error);
}

// ---- Programs that translate, compile and link.

Writer vs20_transform() {
    Writer w(vs(2, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.dcl(kUsageTexCoord, 0, dst(kRegInput, 1));
    w.dcl(kUsageColor, 0, dst(kRegInput, 2));
    // m4x4 names only c0 but reads four rows, c0 to c3, which is why the next constant used is c4.
    w.op(kOpM4x4, {dst(kRegRastOut, 0), src(kRegInput, 0), src(kRegConst, 0)});
    w.op(kOpMov, {dst(kRegOutput, 0, mask("xy")), src(kRegInput, 1)});
    w.op(kOpMov, {dst(kRegAttrOut, 0), src(kRegInput, 2)});
    // Rasterizer output 0 is the position, 1 the fog and 2 the point size. Fog is a single value,
    // hence the x mask and the one-component source.
    w.op(kOpMov, {dst(kRegRastOut, 1, mask("x")), src(kRegConst, 4, swizzle("x"))});
    return w.end();
}

// Every arithmetic instruction of the vertex profiles, with source modifiers.
Writer vs20_arithmetic() {
    Writer w(vs(2, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.def(10, 1.0f, -0.5f, 0.25f, 2.0f);
    const uint32_t r0 = dst(kRegTemp, 0), r1 = dst(kRegTemp, 1);
    const uint32_t a = src(kRegInput, 0), b = src(kRegConst, 10), c = src(kRegTemp, 1);
    // The scalar instructions below read one component, so their sources repeat it with a swizzle.
    // The trailing underscore keeps w_ apart from the writer w.
    const uint32_t x = src(kRegConst, 10, swizzle("x")), w_ = src(kRegInput, 0, swizzle("w"));
    // r1 is written first because mad and lrp read it below as c.
    w.op(kOpMov, {r1, src(kRegConst, 3, kSwizzleIdentity, kSrcNeg)});
    for (uint32_t op :
         {kOpAdd, kOpSub, kOpMul, kOpMin, kOpMax, kOpSlt, kOpSge, kOpDp3, kOpDp4, kOpDst, kOpCrs, kOpPow}) {
        // A cross product has no w result, so crs alone gets the xyz mask. Each result overwrites
        // r0: the program is there to give every instruction valid text, not a useful value.
        w.op(op, {op == kOpCrs ? dst(kRegTemp, 0, mask("xyz")) : r0, a, b});
    }
    for (uint32_t op : {kOpRcp, kOpRsq, kOpExp, kOpLog, kOpExpp, kOpLogp}) w.op(op, {r0, w_});
    for (uint32_t op : {kOpLit, kOpFrc, kOpAbs, kOpNrm}) w.op(op, {r0, a});
    w.op(kOpMad, {r0, a, b, c});
    w.op(kOpLrp, {r0, x, a, c});
    // In this profile sgn names two more registers, r2 and r3, as scratch room besides the value
    // it tests.
    w.op(kOpSgn, {r0, a, src(kRegTemp, 2), src(kRegTemp, 3)});
    // The vs_2_0 form of sincos, with two constant registers after the angle. The vs_3_0 program
    // further down uses the form without them.
    w.op(kOpSinCos, {dst(kRegTemp, 0, mask("xy")), x, src(kRegConst, 11), src(kRegConst, 12)});
    // In the matrix instructions the second digit is the number of rows, and so of components
    // written: m4x3 and m3x3 write xyz, m3x4 writes all four, m3x2 writes xy. The rows are read
    // from c20 upwards.
    w.op(kOpM4x3, {dst(kRegTemp, 0, mask("xyz")), a, src(kRegConst, 20)});
    w.op(kOpM3x4, {r0, a, src(kRegConst, 20)});
    w.op(kOpM3x3, {dst(kRegTemp, 0, mask("xyz")), a, src(kRegConst, 20)});
    w.op(kOpM3x2, {dst(kRegTemp, 0, mask("xy")), a, src(kRegConst, 20)});
    w.op(kOpMov,
         {dst(kRegRastOut, 0, mask("xyzw"), kResultSaturate), src(kRegTemp, 0, swizzle("wzyx"), kSrcNeg)});
    w.op(kOpMov, {dst(kRegRastOut, 2, mask("x")), x});
    return w.end();
}

// a0 and aL addressing, loops, static if and subroutines.
Writer vs20_flow() {
    Writer w(vs(2, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.dcl(kUsageBlendIndices, 0, dst(kRegInput, 1));
    w.def(5, 0.0f, 1.0f, 2.0f, 3.0f);
    // Count 3, start 5, step 1: in the loop on i0, aL is 5, 6 and 7, so c0[aL] reads c5, c6 and
    // c7. The first of these is the constant that def sets just above, reached by a relative read.
    w.defi(0, 3, 5, 1, 0);
    // b1 is defined in the program, while b0, tested by the if below, is not, nor is i1 that
    // counts the rep. Both kinds of boolean and integer constant are thus read.
    w.defb(1, true);
    w.op(kOpMova, {dst(kRegAddress, 0, mask("x")), src(kRegInput, 1, swizzle("x"))});
    // The relative mark on c20 makes the next token its address, so mov has three tokens after the
    // opcode but a single source.
    w.op(kOpMov, {dst(kRegTemp, 0), src(kRegConst, 20) | kParamRelative, src(kRegAddress, 0, swizzle("x"))});
    w.op(kOpLoop, {src(kRegLoop, 0), src(kRegConstInt, 0)});
    w.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegConst, 0) | kParamRelative, src(kRegLoop, 0)});
    w.op(kOpEndLoop);
    w.op(kOpIf, {src(kRegConstBool, 0)});
    // Calls name labels that come later in the stream, so a call has to be accepted before its
    // subroutine has been seen.
    w.op(kOpCall, {src(kRegLabel, 0)});
    w.op(kOpElse);
    w.op(kOpCallNz, {src(kRegLabel, 1), src(kRegConstBool, 1)});
    w.op(kOpEndIf);
    w.op(kOpRep, {src(kRegConstInt, 1)});
    w.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegInput, 0)});
    w.op(kOpEndRep);
    w.op(kOpMov, {dst(kRegRastOut, 0), src(kRegTemp, 0)});
    // Ends main. Only labelled subroutines may follow it; a plain instruction here is refused as
    // outside any function, as the table of refusals checks.
    w.op(kOpRet);
    w.op(kOpLabel, {src(kRegLabel, 0)});
    w.op(kOpMul, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegConst, 5)});
    // A subroutine calling another, l0 to l1, is allowed as long as no chain of calls leads back
    // to its start.
    w.op(kOpCall, {src(kRegLabel, 1)});
    w.op(kOpRet);
    w.op(kOpLabel, {src(kRegLabel, 1)});
    w.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegConst, 5)});
    w.op(kOpRet);
    return w.end();
}

// Predication and dynamic flow control of vs_2_a.
Writer vs2a_predication() {
    Writer w(vs(2, 1));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    // setp compares component by component, here v0 > c0, and fills p0 with four booleans that the
    // instructions below pick from by swizzle.
    w.op(kOpSetP, {dst(kRegPredicate, 0), src(kRegInput, 0), src(kRegConst, 0)}, kCmpGt);
    // A predicated mov: the last argument sets the predicate flag, and the predicate comes right
    // after the destination. The swizzle moves the tests, so r0.x is written where p0.z holds and
    // r0.y where p0.w holds.
    w.op(kOpMov, {dst(kRegTemp, 0, mask("xy")), src(kRegPredicate, 0, swizzle("zw")), src(kRegConst, 1)}, 0,
         true);
    // The not modifier turns the test round: the block runs when p0.x is false.
    w.op(kOpIf, {src(kRegPredicate, 0, swizzle("x"), kSrcNot)});
    w.op(kOpMov, {dst(kRegTemp, 0), src(kRegConst, 2)});
    w.op(kOpEndIf);
    w.op(kOpRep, {src(kRegConstInt, 0)});
    // Three ways out of one rep: a plain break inside an if that compares, a break with its own
    // comparison, and a break on a predicate component. The first needs its endif before the loop
    // goes on.
    w.op(kOpIfc, {src(kRegTemp, 0, swizzle("x")), src(kRegConst, 3, swizzle("y"))}, kCmpLe);
    w.op(kOpBreak);
    w.op(kOpEndIf);
    w.op(kOpBreakC, {src(kRegTemp, 0, swizzle("y")), src(kRegConst, 3, swizzle("y"))}, kCmpEq);
    w.op(kOpBreakP, {src(kRegPredicate, 0, swizzle("y"))});
    w.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegConst, 4)});
    w.op(kOpEndRep);
    // callnz on a predicate component, where the vs_2_0 program tests a boolean constant.
    w.op(kOpCallNz, {src(kRegLabel, 2), src(kRegPredicate, 0, swizzle("w"))});
    w.op(kOpMov, {dst(kRegRastOut, 0), src(kRegTemp, 0)});
    w.op(kOpRet);
    w.op(kOpLabel, {src(kRegLabel, 2)});
    w.op(kOpMov, {dst(kRegTemp, 0, mask("w")), src(kRegConst, 5)});
    w.op(kOpRet);
    return w.end();
}

// vs_3_0: declared outputs (one beyond the always-written varyings), texldl,
// the one-source sincos, the abs modifier.
Writer vs30_outputs() {
    Writer w(vs(3, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.dcl(kUsageNormal, 0, dst(kRegInput, 1));
    w.dcl(kUsagePSize, 0, dst(kRegInput, 2));
    // In vs_3_0 the outputs are plain registers whose meaning comes from their declaration, so o0
    // is the position only because of this line. The same usage on an input register binds an
    // attribute instead.
    w.dcl(kUsagePosition, 0, dst(kRegOutput, 0));
    w.dcl(kUsageTexCoord, 0, dst(kRegOutput, 1));
    w.dcl(kUsageNormal, 0, dst(kRegOutput, 2));
    w.dcl(kUsagePSize, 0, dst(kRegOutput, 3));
    w.dcl_sampler(kSampler2d, 0);
    w.op(kOpMov, {dst(kRegOutput, 0), src(kRegInput, 0)});
    // texldl takes its level of detail from the w of the coordinate, here v0.w. A vertex shader
    // has no screen gradients to choose a level from, so it must name one.
    w.op(kOpTexLdl, {dst(kRegTemp, 0), src(kRegInput, 0), src(kRegSampler, 0)});
    w.op(kOpSinCos, {dst(kRegTemp, 1, mask("xy")), src(kRegTemp, 0, swizzle("x"), kSrcAbs)});
    w.op(kOpMov, {dst(kRegOutput, 1), src(kRegTemp, 1)});
    w.op(kOpMov, {dst(kRegOutput, 2), src(kRegInput, 1)});
    w.op(kOpMov, {dst(kRegOutput, 3, mask("x")), src(kRegInput, 2)});
    return w.end();
}

Writer ps20_textures() {
    Writer w(ps(2, 0));
    // In ps_2_0 the register itself says what an input is, so the usage token carries only its
    // marker bit. A pixel program's kRegAddress is the texture coordinate t0, since the two share
    // a register type number; kRegInput 0 is the colour v0.
    w.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
    w.op(kOpDcl, {kParamTokenBit, dst(kRegInput, 0)});
    w.dcl_sampler(kSampler2d, 0);
    w.dcl_sampler(kSamplerCube, 1);
    w.dcl_sampler(kSamplerVolume, 2);
    w.def(0, 0.5f, 0.0f, 1.0f, -1.0f);
    const uint32_t t0 = src(kRegAddress, 0);
    w.op(kOpTex, {dst(kRegTemp, 0), t0, src(kRegSampler, 0)});
    // The texld flags are defined at their place in the opcode token, while op takes the plain
    // control value, as with the comparisons, so they are shifted down first.
    w.op(kOpTex, {dst(kRegTemp, 1), t0, src(kRegSampler, 1)}, kTexLdProject >> kOpcodeControlShift);
    w.op(kOpTex, {dst(kRegTemp, 2), t0, src(kRegSampler, 2)}, kTexLdBias >> kOpcodeControlShift);
    w.op(kOpTex, {dst(kRegTemp, 3), t0, src(kRegSampler, 0)}, kTexLdProject >> kOpcodeControlShift);
    // texkill has no result; the register it tests is written as a destination token.
    w.op(kOpTexKill, {dst(kRegAddress, 0)});
    // The modifiers change a source x before use: sign gives 2x - 1, bias gives x - 0.5, comp
    // gives 1 - x and x2 gives 2x. This program uses one of each.
    w.op(kOpMul, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegInput, 0, kSwizzleIdentity, kSrcSign)});
    w.op(kOpCmp, {dst(kRegTemp, 0), src(kRegTemp, 1, kSwizzleIdentity, kSrcBias), src(kRegTemp, 0),
                  src(kRegTemp, 2, kSwizzleIdentity, kSrcComp)});
    w.op(kOpCnd,
         {dst(kRegTemp, 0), src(kRegTemp, 1), src(kRegTemp, 0), src(kRegTemp, 3, kSwizzleIdentity, kSrcX2)});
    // With c0 = (0.5, 0, 1, -1) this is r1.x = r0.x * 0.5 + r0.y * 0 + 1: a two-component dot
    // product plus the single value c0.z.
    w.op(kOpDp2Add,
         {dst(kRegTemp, 1, mask("x")), src(kRegTemp, 0), src(kRegConst, 0), src(kRegConst, 0, swizzle("z"))});
    w.op(kOpLrp, {dst(kRegTemp, 0), src(kRegTemp, 1, swizzle("x")), src(kRegTemp, 0), src(kRegConst, 1)});
    w.op(kOpMov, {dst(kRegColorOut, 0, 0xF, kResultSaturate), src(kRegTemp, 0)});
    return w.end();
}

Writer ps2x_gradients() {
    Writer w(ps(2, 1));
    w.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 1)});
    w.dcl_sampler(kSampler2d, 3);
    w.op(kOpDsx, {dst(kRegTemp, 0), src(kRegAddress, 1)});
    w.op(kOpDsy, {dst(kRegTemp, 1), src(kRegAddress, 1)});
    // The sources are coordinate, sampler, x gradient and y gradient, in that order. The sampler's
    // swizzle applies to the colour read, not to the coordinate.
    w.op(kOpTexLdd, {dst(kRegTemp, 2), src(kRegAddress, 1), src(kRegSampler, 3, swizzle("wzyx")),
                     src(kRegTemp, 0), src(kRegTemp, 1)});
    w.op(kOpSetP, {dst(kRegPredicate, 0, mask("x")), src(kRegTemp, 2), src(kRegConst, 0)}, kCmpLt);
    // Where p0.x is false r2 keeps the texture value, so the write has to be conditional and must
    // not replace the register.
    w.op(kOpMov, {dst(kRegTemp, 2), src(kRegPredicate, 0, swizzle("x")), src(kRegConst, 1)}, 0, true);
    w.op(kOpMov, {dst(kRegColorOut, 0), src(kRegTemp, 2)});
    // A second colour output and, below, a depth output; the interface test expects both to be
    // reported.
    w.op(kOpMov, {dst(kRegColorOut, 1), src(kRegTemp, 0)});
    w.op(kOpMov, {dst(kRegDepthOut, 0, mask("x")), src(kRegTemp, 1, swizzle("x"))});
    return w.end();
}

Writer ps30_inputs() {
    Writer w(ps(3, 0));
    w.dcl(kUsageTexCoord, 0, dst(kRegInput, 0));
    w.dcl(kUsageNormal, 0, dst(kRegInput, 1));
    // Misc register 0 is the pixel position, of which x and y are declared, and 1 is the facing
    // value, a single number read through x.
    w.op(kOpDcl, {kParamTokenBit, dst(kRegMisc, 0, mask("xy"))});
    w.op(kOpDcl, {kParamTokenBit, dst(kRegMisc, 1)});
    w.dcl_sampler(kSamplerCube, 0);
    // Count 4, start 0, step 1: aL runs from 0 to 3, so the add in the loop reads c100 to c103
    // unless the break ends it sooner.
    w.defi(0, 4, 0, 1, 0);
    w.op(kOpTexLdl, {dst(kRegTemp, 0), src(kRegInput, 1), src(kRegSampler, 0)});
    w.op(kOpLoop, {src(kRegLoop, 0), src(kRegConstInt, 0)});
    w.op(kOpAdd,
         {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegConst, 100) | kParamRelative, src(kRegLoop, 0)});
    // Leaves the loop once r0.x >= the pixel's x position, a test that can differ from pixel to
    // pixel.
    w.op(kOpBreakC, {src(kRegTemp, 0, swizzle("x")), src(kRegMisc, 0, swizzle("x"))}, kCmpGe);
    w.op(kOpEndLoop);
    w.op(kOpMul, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegMisc, 1, swizzle("x"))});
    // absneg takes the absolute value first and negates it after, so -|v0| is normalized.
    w.op(kOpNrm, {dst(kRegTemp, 1), src(kRegInput, 0, kSwizzleIdentity, kSrcAbsNeg)});
    w.op(kOpAdd, {dst(kRegColorOut, 0), src(kRegTemp, 0), src(kRegTemp, 1)});
    return w.end();
}

struct Program {
    const char* name;
    // A function rather than a finished Writer, so each use builds its program anew.
    Writer (*make)();
};

// Tests pick entries of both tables by index, such as [4] for the program that writes the normal.
// Add new programs at the end, or check those uses after moving one.
const Program kVertexPrograms[] = {
    {"vs_2_0 transform", vs20_transform}, {"vs_2_0 arithmetic", vs20_arithmetic},
    {"vs_2_0 flow control", vs20_flow},   {"vs_2_a predication", vs2a_predication},
    {"vs_3_0 outputs", vs30_outputs},
};
const Program kPixelPrograms[] = {
    {"ps_2_0 textures", ps20_textures},
    {"ps_2_a gradients", ps2x_gradients},
    {"ps_3_0 inputs", ps30_inputs},
};

// One GL context serves all tests of the suite: it is made before the first, and shader calls
// depend on it. It is released in TearDownTestSuite rather than left to the destruction of statics
// at exit.
class ShaderTranslatorGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = platform::create_headless_gl_context(error);
        ASSERT_TRUE(context_) << error;
    }
    static void TearDownTestSuite() { context_.reset(); }

    // The shader object, 0 with the log in `log` when it does not compile.
    static GLuint compile(GLenum type, const std::string& source, std::string& log) {
        return platform::compile_glsl_stage(type, source, log);
    }

    // Compiles both stages and links them, with the log of whichever step failed in `log`. The
    // objects are deleted on each way out, since only the verdict is wanted.
    static bool link(const std::string& vertex, const std::string& pixel, std::string& log) {
        GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
        // fs is 0 when either stage failed, the pixel stage not being tried after a failed vertex
        // one, so a single check covers both.
        GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, pixel, log) : 0;
        if (!fs) {
            // Deleting shader 0 is silently ignored by GL, so this holds too when the vertex stage
            // is the one that failed.
            glDeleteShader(vs);
            return false;
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buffer[4096] = {};
            // GL cuts a longer log to the buffer and ends it with a null, so the text can be
            // assigned as it is.
            glGetProgramInfoLog(program, sizeof(buffer), nullptr, buffer);
            log = buffer;
        }
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        return ok != 0;
    }

    static std::string source_of(const Program& program) {
        ShaderTranslation out;
        std::string error;
        // EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one. After a failure the text is empty and the caller goes on with it.
        EXPECT_TRUE(translate(program.make().bytes(), out, error)) << program.name << ": " << error;
        return out.glsl;
    }

    static std::unique_ptr<platform::GlContext> context_;
};

std::unique_ptr<platform::GlContext> ShaderTranslatorGl::context_;

TEST_F(ShaderTranslatorGl, EveryProgramCompilesAndLinksWithTheOtherStage) {
    // The vs_3_0 program writes the normal the ps_3_0 one reads; the ps_2_0
    // one reads only what every vertex program writes.
    const std::string pixel_partner = source_of(kPixelPrograms[0]);
    // Entry 4 is the vs_3_0 program. A partner without its normal output would leave an input of
    // the ps_3_0 program unwritten.
    const std::string vertex_partner = source_of(kVertexPrograms[4]);
    for (const Program& program : kVertexPrograms) {
        const std::string glsl = source_of(program);
        std::string log;
        EXPECT_TRUE(link(glsl, pixel_partner, log)) << program.name << ":\n" << log << "\n" << glsl;
    }
    for (const Program& program : kPixelPrograms) {
        const std::string glsl = source_of(program);
        std::string log;
        EXPECT_TRUE(link(vertex_partner, glsl, log)) << program.name << ":\n" << log << "\n" << glsl;
    }
}

// A pixel program's 2D sampler marked as reading a depth texture compares in
// each read form (z, or z / w when projected, is the reference) and gives
// the result in every component; its other samplers read as before, and
// the result links. A vertex program's samplers never compare.
TEST_F(ShaderTranslatorGl, SamplersOfDepthTexturesCompareInEveryReadForm) {
    Writer pixel(ps(2, 0));
    pixel.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, 0)});
    pixel.dcl_sampler(kSampler2d, 0);
    pixel.dcl_sampler(kSampler2d, 1);
    const uint32_t t0 = src(kRegAddress, 0);
    // Three reads of the marked s0, plain, projected and biased, then one of the unmarked s1. All
    // four are added into the output so that each result is used.
    pixel.op(kOpTex, {dst(kRegTemp, 0), t0, src(kRegSampler, 0)});
    pixel.op(kOpTex, {dst(kRegTemp, 1), t0, src(kRegSampler, 0)}, kTexLdProject >> kOpcodeControlShift);
    pixel.op(kOpTex, {dst(kRegTemp, 2), t0, src(kRegSampler, 0)}, kTexLdBias >> kOpcodeControlShift);
    pixel.op(kOpTex, {dst(kRegTemp, 3), t0, src(kRegSampler, 1)});
    pixel.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegTemp, 1)});
    pixel.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegTemp, 2)});
    pixel.op(kOpAdd, {dst(kRegColorOut, 0), src(kRegTemp, 0), src(kRegTemp, 3)});
    const std::string bytes = pixel.end().bytes();
    ShaderTranslation out;
    std::string error;
    // The 1 is a mask with a bit for each sampler register: bit 0 marks s0 and leaves s1 an
    // ordinary sampler.
    ASSERT_TRUE(platform::translate_shader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out,
                                           error, 1u))
        << error;
    // A plain read passes xyz, with z as the reference. textureProj divides by w itself, so it
    // gets all four components, and the biased read passes w as a separate argument. A shadow read
    // yields one float, which vec4() spreads over the four components.
    const std::string& glsl = out.glsl;
    for (const char* expected :
         {"uniform sampler2DShadow ps_s0;", "uniform sampler2D ps_s1;",
          "vec4(texture(ps_s0, (v_texcoord0).xyz))", "vec4(textureProj(ps_s0, v_texcoord0))",
          "vec4(texture(ps_s0, (v_texcoord0).xyz, (v_texcoord0).w))", "texture(ps_s1, (v_texcoord0).xy)"}) {
        EXPECT_NE(glsl.find(expected), std::string::npos) << expected << " in\n" << glsl;
    }
    std::string log;
    EXPECT_TRUE(link(source_of(kVertexPrograms[0]), glsl, log)) << log << "\n" << glsl;

    // Without the mark the same program reads its samplers as colours.
    ASSERT_TRUE(translate(bytes, out, error)) << error;
    EXPECT_EQ(out.glsl.find("sampler2DShadow"), std::string::npos);

    const std::string vertex = vs30_outputs().bytes();
    ASSERT_TRUE(platform::translate_shader(reinterpret_cast<const uint8_t*>(vertex.data()), vertex.size(),
                                           out, error, 1u))
        << error;
    EXPECT_EQ(out.glsl.find("sampler2DShadow"), std::string::npos);
}

// A pixel sampler marked empty (its stage has no texture) reads
// (0, 0, 0, 1) in every read form and kind, with no texture call and no
// uniform, through the read's sampler swizzle and write mask; empty wins
// over the shadow mark. The program's other sampler reads as before, and
// the result links. A vertex program's samplers are never empty.
TEST_F(ShaderTranslatorGl, EmptySamplersReadTheConstantInEveryReadForm) {
    // Plain control values for op, shifted down as in ps20_textures.
    const uint32_t project = kTexLdProject >> kOpcodeControlShift, bias = kTexLdBias >> kOpcodeControlShift;
    const struct {
        const char* name;
        uint32_t opcode, control;
        ShaderSamplerType type;
        // Passed as the mask, so 1 marks s0. The last three cases set both marks on the same
        // sampler.
        uint32_t shadow;  // shadow mark of s0 besides the empty one
    } cases[] = {
        {"texld 2d", kOpTex, 0, kSampler2d, 0},
        {"texldp 2d", kOpTex, project, kSampler2d, 0},
        {"texldb 2d", kOpTex, bias, kSampler2d, 0},
        {"texldl 2d", kOpTexLdl, 0, kSampler2d, 0},
        {"texldd 2d", kOpTexLdd, 0, kSampler2d, 0},
        {"texld cube", kOpTex, 0, kSamplerCube, 0},
        {"texldp cube", kOpTex, project, kSamplerCube, 0},
        {"texldb cube", kOpTex, bias, kSamplerCube, 0},
        {"texldl cube", kOpTexLdl, 0, kSamplerCube, 0},
        {"texldd cube", kOpTexLdd, 0, kSamplerCube, 0},
        {"texld volume", kOpTex, 0, kSamplerVolume, 0},
        {"texldp volume", kOpTex, project, kSamplerVolume, 0},
        {"texldb volume", kOpTex, bias, kSamplerVolume, 0},
        {"texldl volume", kOpTexLdl, 0, kSamplerVolume, 0},
        {"texldd volume", kOpTexLdd, 0, kSamplerVolume, 0},
        {"texld shadow", kOpTex, 0, kSampler2d, 1},
        {"texldp shadow", kOpTex, project, kSampler2d, 1},
        {"texldl shadow", kOpTexLdl, 0, kSampler2d, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // r1 = v0 * c0 feeds only s0's read; r0.xy = read of s0.wzyx;
        // r2 = read of s1; oC0 = r0 + r2.
        Writer w(ps(3, 0));
        w.dcl(kUsageTexCoord, 0, dst(kRegInput, 0));
        w.dcl_sampler(c.type, 0);
        w.dcl_sampler(kSampler2d, 1);
        w.op(kOpMul, {dst(kRegTemp, 1), src(kRegInput, 0), src(kRegConst, 0)});
        const uint32_t s0 = src(kRegSampler, 0, swizzle("wzyx"));
        // texldd needs two gradient sources after the sampler, so its operand list differs from
        // that of the other forms.
        if (c.opcode == kOpTexLdd) {
            w.op(c.opcode,
                 {dst(kRegTemp, 0, mask("xy")), src(kRegTemp, 1), s0, src(kRegConst, 1), src(kRegConst, 2)});
        } else {
            w.op(c.opcode, {dst(kRegTemp, 0, mask("xy")), src(kRegTemp, 1), s0}, c.control);
        }
        w.op(kOpTex, {dst(kRegTemp, 2), src(kRegInput, 0), src(kRegSampler, 1)});
        w.op(kOpAdd, {dst(kRegColorOut, 0), src(kRegTemp, 0), src(kRegTemp, 2)});
        const std::string bytes = w.end().bytes();
        ShaderTranslation out;
        std::string error;
        // Unmarked, the form reads its texture.
        ASSERT_TRUE(translate(bytes, out, error)) << error;
        // Shows that the read of s0 is there without the mark. Otherwise its absence below would
        // prove nothing.
        EXPECT_NE(out.glsl.find("(ps_s0, "), std::string::npos) << out.glsl;

        // The shadow mask comes first and the empty mask second; the 1 marks s0 as empty.
        ASSERT_TRUE(platform::translate_shader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                               out, error, c.shadow, 1u))
            << error;
        const std::string& glsl = out.glsl;
        EXPECT_EQ(glsl.find("ps_s0"), std::string::npos) << glsl;
        EXPECT_EQ(glsl.find("sampler2DShadow"), std::string::npos) << glsl;
        // Swizzle first, mask second: (0, 0, 0, 1).wzyx is (1, 0, 0, 0), so r0.x becomes 1 and
        // r0.y 0. A constant put in without the swizzle would give 0 in both.
        EXPECT_NE(glsl.find("r0.xy = (vec4(0.0, 0.0, 0.0, 1.0).wzyx).xy;"), std::string::npos) << glsl;
        EXPECT_NE(glsl.find("texture(ps_s1, (v_texcoord0).xy)"), std::string::npos) << glsl;
        // The empty sampler is left out of the reported list as well, so the first entry is s1 and
        // an index into the list is not a register number.
        ASSERT_EQ(out.samplers.size(), 1u);
        EXPECT_EQ(out.samplers[0].reg, 1);
        std::string log;
        EXPECT_TRUE(link(source_of(kVertexPrograms[4]), glsl, log)) << log << "\n" << glsl;
    }

    const std::string vertex = vs30_outputs().bytes();
    ShaderTranslation out;
    std::string error;
    // No shadow mark, with s0 marked empty. The vertex program still reads its texture.
    ASSERT_TRUE(platform::translate_shader(reinterpret_cast<const uint8_t*>(vertex.data()), vertex.size(),
                                           out, error, 0, 1u))
        << error;
    EXPECT_NE(out.glsl.find("textureLod(vs_s0, "), std::string::npos) << out.glsl;
}

TEST(ShaderTranslator, InterfaceBindsInputsVaryingsAndSamplersByUsage) {
    ShaderTranslation vertex;
    std::string error;
    ASSERT_TRUE(translate(vs30_outputs().bytes(), vertex, error)) << error;
    EXPECT_EQ(vertex.stage, ShaderStage::vertex);
    EXPECT_EQ(vertex.major, 3);
    ASSERT_EQ(vertex.attributes.size(), 3u);
    // position0 and normal0 have fixed locations; psize takes the lowest free one.
    EXPECT_EQ(vertex.attributes[0].location, 0);
    EXPECT_EQ(vertex.attributes[1].location, 3);
    EXPECT_EQ(vertex.attributes[2].usage, kUsagePSize);
    EXPECT_EQ(vertex.attributes[2].location, 1);
    // The program also writes texcoord0, but that varying is always there, so just the normal is
    // listed.
    ASSERT_EQ(vertex.varyings.size(), 1u);
    EXPECT_EQ(vertex.varyings[0].name, "v_normal0");
    EXPECT_TRUE(vertex.writes_point_size);
    ASSERT_EQ(vertex.samplers.size(), 1u);
    EXPECT_EQ(vertex.samplers[0].name, "vs_s0");

    ShaderTranslation pixel;
    ASSERT_TRUE(translate(ps20_textures().bytes(), pixel, error)) << error;
    EXPECT_EQ(pixel.stage, ShaderStage::pixel);
    ASSERT_EQ(pixel.varyings.size(), 2u);
    // Color comes before texcoord though the program declares t0 first: the list doesn't follow
    // the order of declaration.
    EXPECT_EQ(pixel.varyings[0].name, "v_color0");
    EXPECT_EQ(pixel.varyings[1].name, "v_texcoord0");
    ASSERT_EQ(pixel.samplers.size(), 3u);
    EXPECT_EQ(pixel.samplers[1].type, kSamplerCube);
    EXPECT_EQ(pixel.samplers[2].type, kSamplerVolume);
    EXPECT_EQ(pixel.samplers[2].name, "ps_s2");
    EXPECT_EQ(pixel.color_outputs, 1);
    EXPECT_FALSE(pixel.writes_depth);

    ShaderTranslation gradients;
    ASSERT_TRUE(translate(ps2x_gradients().bytes(), gradients, error)) << error;
    // A mask of outputs, not a count: oC0 and oC1 set bits 0 and 1, which make 3. The program
    // above writes oC0 alone and gives 1.
    EXPECT_EQ(gradients.color_outputs, 3);
    EXPECT_TRUE(gradients.writes_depth);
}

// Maps a usage and its index to a fixed location from 0 to 15, or to -1 when the pair has none.
// Texcoord 7 gives 13, the last before tangent at 14, while texcoord 8, a second position and fog
// all give -1.
TEST(ShaderTranslator, FixedAttributeLocationsFollowUsageAndIndex) {
    struct Case {
        uint32_t usage, index;
        int location;
    } cases[] = {
        {kUsagePosition, 0, 0},  {kUsageBlendWeight, 0, 1}, {kUsageBlendIndices, 0, 2},
        {kUsageNormal, 0, 3},    {kUsageColor, 1, 5},       {kUsageTexCoord, 7, 13},
        {kUsageTangent, 0, 14},  {kUsageBinormal, 0, 15},   {kUsagePosition, 1, -1},
        {kUsageTexCoord, 8, -1}, {kUsageFog, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::shader_fixed_attribute_location(c.usage, c.index), c.location)
            << "usage " << c.usage << " index " << c.index;
    }
}

// ---- Refusals.

Writer vs_with(std::initializer_list<uint32_t> tokens) {
    Writer w(vs(2, 0));
    w.raw(tokens);
    return w;
}

// Opens `depth` rep blocks and then closes them all, so the innermost stands at exactly that depth
// and depth alone can break a profile's limit.
Writer nested_loops(uint32_t version, uint32_t depth) {
    Writer w(version);
    for (uint32_t i = 0; i < depth; ++i) w.op(kOpRep, {src(kRegConstInt, 0)});
    for (uint32_t i = 0; i < depth; ++i) w.op(kOpEndRep);
    return w.end();
}

// The same shape with static if blocks on b0, which count against a limit of their own.
Writer nested_ifs(uint32_t version, uint32_t depth) {
    Writer w(version);
    for (uint32_t i = 0; i < depth; ++i) w.op(kOpIf, {src(kRegConstBool, 0)});
    for (uint32_t i = 0; i < depth; ++i) w.op(kOpEndIf);
    return w.end();
}

TEST(ShaderTranslator, DamagedOrDisallowedProgramsAreRefusedWithTheirReason) {
    const uint32_t r0 = dst(kRegTemp, 0);
    struct Case {
        const char* what;
        Writer program;
        // A piece of the expected message, or null for a program that must translate. Registers
        // count from 0, so r12 is the first one beyond a limit of 12. The loop cases stand on both
        // sides of a limit of 4: depth 4 passes in ps_3_0 and depth 5 is refused in vs_3_0. Labels
        // 4 and 5 call each other without main calling either, so the search for cycles can't
        // start from main alone.
        const char* reason;
    } cases[] = {
        {"vs_1_1", Writer(vs(1, 1)).end(), "none of the profiles"},
        {"ps_4_0", Writer(ps(4, 0)).end(), "none of the profiles"},
        {"no end token", Writer(vs(2, 0)).op(kOpMov, {r0, src(kRegConst, 0)}), "without its end token"},
        {"unknown opcode", Writer(vs(2, 0)).op(77, {r0}).end(), "unknown"},
        {"ps_1_4 phase", Writer(ps(2, 0)).op(kOpPhase).end(), "unknown"},
        {"temp beyond vs_2_0", Writer(vs(2, 0)).op(kOpMov, {dst(kRegTemp, 12), src(kRegConst, 0)}).end(),
         "r12 is beyond vs_2_0's 12"},
        {"constant beyond ps_2_0", Writer(ps(2, 0)).op(kOpMov, {r0, src(kRegConst, 32)}).end(),
         "c32 is beyond ps_2_0's 32"},
        {"constant beyond vs_3_0", Writer(vs(3, 0)).op(kOpMov, {r0, src(kRegConst, 256)}).end(),
         "c256 is beyond"},
        {"sampler beyond vs_3_0", Writer(vs(3, 0)).dcl_sampler(kSampler2d, 4).end(), "s4 is beyond"},
        {"input beyond ps_3_0", Writer(ps(3, 0)).dcl(kUsageColor, 0, dst(kRegInput, 10)).end(),
         "v10 is beyond"},
        {"comment past the end", Writer(vs(2, 0)).raw({kOpComment | 5u << kCommentLengthShift, 0, 0}),
         "comment of 5 tokens"},
        {"instruction past the end", vs_with({kOpMov | 3u << kInstructionLengthShift, r0, src(kRegConst, 0)}),
         "ends inside mov"},
        {"too few sources", Writer(vs(2, 0)).op(kOpAdd, {r0, src(kRegConst, 0)}).end(),
         "has 1 sources, not 2"},
        {"loops too deep in vs_2_0", nested_loops(vs(2, 0), 2), "loops nest 2 deep"},
        {"loops too deep in vs_3_0", nested_loops(vs(3, 0), 5), "vs_3_0 allows 4"},
        {"loops within the ps_3_0 limit", nested_loops(ps(3, 0), 4), nullptr},
        {"ifs too deep in ps_3_0", nested_ifs(ps(3, 0), 25), "if blocks nest 25 deep"},
        {"flow control in ps_2_0", nested_loops(ps(2, 0), 1), "ps_2_0 has no flow control"},
        {"predication in vs_2_0",
         Writer(vs(2, 0)).op(kOpMov, {r0, src(kRegPredicate, 0), src(kRegConst, 0)}, 0, true).end(),
         "no predication"},
        {"break in vs_2_0",
         Writer(vs(2, 0)).op(kOpRep, {src(kRegConstInt, 0)}).op(kOpBreak).op(kOpEndRep).end(),
         "dynamic flow control"},
        {"break outside a loop", Writer(vs(3, 0)).op(kOpBreak).end(), "outside a loop"},
        {"else without if", Writer(vs(2, 0)).op(kOpElse).end(), "outside an if"},
        {"endrep closing an if", Writer(vs(2, 0)).op(kOpIf, {src(kRegConstBool, 0)}).op(kOpEndRep).end(),
         "closes no rep"},
        {"open if at the end", Writer(vs(2, 0)).op(kOpIf, {src(kRegConstBool, 0)}).end(), "inside an if"},
        {"undeclared sampler", Writer(ps(2, 0)).op(kOpTex, {r0, src(kRegTemp, 0), src(kRegSampler, 1)}).end(),
         "not declared"},
        {"undeclared vertex input", Writer(vs(2, 0)).op(kOpMov, {r0, src(kRegInput, 0)}).end(),
         "not declared"},
        {"_dz modifier", Writer(ps(2, 0)).op(kOpMov, {r0, src(kRegTemp, 0, kSwizzleIdentity, kSrcDz)}).end(),
         "_dz"},
        {"relative temp",
         Writer(vs(2, 0)).op(kOpMov, {r0, src(kRegTemp, 1) | kParamRelative, src(kRegAddress, 0)}).end(),
         "relative addressing of r"},
        {"recursion",
         Writer(vs(2, 0))
             .op(kOpCall, {src(kRegLabel, 0)})
             .op(kOpRet)
             .op(kOpLabel, {src(kRegLabel, 0)})
             .op(kOpCall, {src(kRegLabel, 0)})
             .op(kOpRet)
             .end(),
         "calls itself"},
        {"a cycle of subroutines main never calls",
         Writer(vs(3, 0))
             .op(kOpRet)
             .op(kOpLabel, {src(kRegLabel, 4)})
             .op(kOpCall, {src(kRegLabel, 5)})
             .op(kOpRet)
             .op(kOpLabel, {src(kRegLabel, 5)})
             .op(kOpCall, {src(kRegLabel, 4)})
             .op(kOpRet)
             .end(),
         "calls itself"},
        {"missing label", Writer(vs(2, 0)).op(kOpCall, {src(kRegLabel, 3)}).end(), "lacks"},
        {"instruction after main", Writer(vs(2, 0)).op(kOpRet).op(kOpMov, {r0, src(kRegConst, 0)}).end(),
         "outside any function"},
        {"write to an input", Writer(vs(2, 0)).op(kOpMov, {dst(kRegInput, 0), src(kRegConst, 0)}).end(),
         "can't be written"},
        {"parameter without its marker", vs_with({kOpMov | 2u << kInstructionLengthShift, 0, 0}).end(),
         "not a parameter token"},
    };
    for (const Case& c : cases) {
        ShaderTranslation out;
        std::string error;
        const bool translated = translate(c.program.bytes(), out, error);
        if (!c.reason) {
            EXPECT_TRUE(translated) << c.what << ": " << error;
            // The checks below are for refusals, so an accepted program skips them.
            continue;
        }
        EXPECT_FALSE(translated) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // A refused program must leave no partial text that a caller could go on to compile.
        EXPECT_TRUE(out.glsl.empty()) << c.what;
    }
}

TEST(ShaderTranslator, EveryCutOfAValidProgramIsRefused) {
    for (const Program& program :
         {kVertexPrograms[2], kVertexPrograms[3], kVertexPrograms[4], kPixelPrograms[0], kPixelPrograms[2]}) {
        const std::string bytes = program.make().bytes();
        ShaderTranslation out;
        std::string error;
        // The whole program has to translate first, so that each refusal below is due to the cut
        // and not to the program.
        ASSERT_TRUE(translate(bytes, out, error)) << program.name << ": " << error;
        // From 0 bytes up to one short of the whole, so most cuts fall inside a token. At 0 the
        // vector is empty and its data() may be null, which the translator has to accept along
        // with the zero length.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            // A copy of exactly `cut` bytes, so a read past it is a fault the sanitizers see.
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + cut);
            // Cleared each time, so a message found below was written by this call and not left by
            // the last cut.
            error.clear();
            EXPECT_FALSE(platform::translate_shader(prefix.data(), prefix.size(), out, error))
                << program.name << " cut at " << cut;
            EXPECT_FALSE(error.empty()) << program.name << " cut at " << cut;
        }
    }
}

}  // namespace

namespace {

// 64-bit FNV-1a: xor in a byte, then multiply, wrapping modulo 2^64. The bytes are read as
// unsigned char because a negative char would set the upper bits in the xor and make the hash
// depend on the platform.
uint64_t fnv1a(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

// The shared body adds only instructions, so the version before it and the end token after it come
// from here. lit_pixel does the same for ps_2_0.
Writer skinned_vertex() {
    Writer w(vs(2, 0));
    write_skinned_vertex_body(w);
    return w.end();
}

Writer lit_pixel() {
    Writer w(ps(2, 0));
    write_lit_pixel_body(w);
    return w.end();
}

// Each defined value is written in its shortest form that reads back the
// same, with ".0" where that form is a whole number without an exponent.
TEST(ShaderTranslator, DefinedConstantsAreWrittenInTheirShortestForm) {
    struct Case {
        float values[4];
        const char* text;
    };
    // GLSL has no literal for infinity, so it is written through its bits: 2139095040 is
    // 0x7F800000.
    const float infinity = std::numeric_limits<float>::infinity();
    // The boundary between the two forms is length: 100000 is longer than 1e+05, while 10000 is as
    // long as 1e+04 and stays plain. -123456 stays plain as well, its exponent form being longer.
    // Negative zero must keep its sign.
    const Case cases[] = {
        {{0.0f, -0.0f, 0.25f, -1.5f}, "const vec4 C3 = vec4(0.0, -0.0, 0.25, -1.5);"},
        {{9999.75f, 10000.0f, 100000.0f, -123456.0f},
         "const vec4 C3 = vec4(9999.75, 10000.0, 1e+05, -123456.0);"},
        {{0.1f, 0.001f, -2.0f, 3.0e-5f}, "const vec4 C3 = vec4(0.1, 0.001, -2.0, 3e-05);"},
        {{0.125f, 2.5e9f, infinity, -4096.5f},
         "const vec4 C3 = vec4(0.125, 2.5e+09, uintBitsToFloat(2139095040u), -4096.5);"},
    };
    for (const Case& c : cases) {
        Writer w(vs(2, 0));
        w.def(3, c.values[0], c.values[1], c.values[2], c.values[3]);
        w.op(kOpMov, {dst(kRegRastOut, 0), src(kRegConst, 3)});
        ShaderTranslation out;
        std::string error;
        ASSERT_TRUE(translate(w.end().bytes(), out, error)) << c.text << ": " << error;
        EXPECT_NE(out.glsl.find(c.text), std::string::npos) << c.text << " in:\n" << out.glsl;
    }
}

// The text of these programs is kept byte for byte while the way it is
// written changes; a deliberate change of the output updates the table.
TEST(ShaderTranslator, TextOfFixedProgramsIsUnchanged) {
    struct Case {
        const char* name;
        Writer (*make)();
        size_t size;
        uint64_t hash;
    };
    // Size and hash of each text. A differing size tells at once that text was added or lost, and
    // a failed hash prints the whole output for comparison.
    const Case cases[] = {
        {"vs_2_0 transform", vs20_transform, 1516, 0xe8a39d46d35469cbull},
        {"vs_2_0 arithmetic", vs20_arithmetic, 3741, 0xc07e5c71b5ce8b89ull},
        {"vs_2_0 flow control", vs20_flow, 2061, 0xabd9c5a05d4db024ull},
        {"vs_2_a predication", vs2a_predication, 1697, 0xf56c6aeb8df71be3ull},
        {"vs_3_0 outputs", vs30_outputs, 1637, 0xcc7d29357e58d0f7ull},
        {"ps_2_0 textures", ps20_textures, 978, 0x967f926befce273full},
        {"ps_2_a gradients", ps2x_gradients, 706, 0x20e12d2cc52f3f89ull},
        {"ps_3_0 inputs", ps30_inputs, 1154, 0x8c65b9de66aa2c40ull},
        {"skinned vertex", skinned_vertex, 4617, 0x9086eeb388b8c754ull},
        {"lit pixel", lit_pixel, 1917, 0xda48812cf02122a7ull},
    };
    for (const Case& c : cases) {
        ShaderTranslation out;
        std::string error;
        ASSERT_TRUE(translate(c.make().bytes(), out, error)) << c.name << ": " << error;
        EXPECT_EQ(out.glsl.size(), c.size) << c.name;
        EXPECT_EQ(fnv1a(out.glsl), c.hash) << c.name << ":\n" << out.glsl;
    }
}

// Each thread keeps the room it translates in from one program to the next: a
// program that outgrows that room, a damaged one and small ones in turn each
// give what they give on a thread of their own.
TEST(ShaderTranslator, EachTranslationOnAThreadStartsAfresh) {
    Writer large(vs(2, 0));
    large.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    // 3000 instructions, so that the text grows past the 64 KiB checked at the end of the test.
    for (int i = 0; i < 3000; ++i) large.op(kOpAdd, {dst(kRegTemp, 0), src(kRegTemp, 0), src(kRegInput, 0)});
    large.op(kOpMov, {dst(kRegRastOut, 0), src(kRegTemp, 0)});
    const std::string small = vs20_transform().bytes();
    // The order matters: the small program runs again after the large one, the damaged one and a
    // pixel program, when leftovers of any of them would show. Dropping 8 bytes removes the end
    // token and the last source of the final mov.
    const std::string programs[] = {small, large.end().bytes(), small.substr(0, small.size() - 8),
                                    lit_pixel().bytes(), small};
    struct Result {
        bool done = false;
        std::string glsl;
        std::string error;
        size_t attributes = 0;
    };
    // Uses a new ShaderTranslation and a new error each time, so a difference between two runs can
    // only come from what the translator itself keeps.
    const auto run = [](const std::string& program) {
        Result result;
        ShaderTranslation out;
        result.done = translate(program, out, result.error);
        result.glsl = out.glsl;
        result.attributes = out.attributes.size();
        return result;
    };
    for (const std::string& program : programs) {
        Result alone;
        // A new thread has no room kept from earlier programs, so its result is the reference. The
        // join comes before `alone` is read, so the two threads never touch it at once.
        std::thread([&] { alone = run(program); }).join();
        // Runs on the test's own thread, which has already translated the earlier programs of the
        // list.
        const Result here = run(program);
        EXPECT_EQ(here.done, alone.done);
        EXPECT_EQ(here.error, alone.error);
        EXPECT_EQ(here.attributes, alone.attributes);
        EXPECT_EQ(here.glsl, alone.glsl);
    }
    // Guards the test itself: if the output became more compact, the large program might no longer
    // outgrow the room and the case would pass without testing anything.
    EXPECT_GT(run(programs[1]).glsl.size(), 64u * 1024) << "the large program outgrows the kept room";
}

}  // namespace
