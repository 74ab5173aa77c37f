/*
 * Checks how a shader token stream splits into steps, and where and why a damaged one stops.
 * Streams are built with Writer, turned into bytes and run through a ShaderTokenDecoder by
 * walk_tokens, which gathers the steps, the instructions, the final position and the error for the
 * tests to compare. Positions count tokens from the start of the stream, the version token being
 * 0. One test reads a whole valid stream, one goes through a table of faults, and one cuts a valid
 * stream at each byte length from 4 up.
 */
#include "platform/gfx/shader_token_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shader_tokens_writer.h"

using namespace shader_tokens;
using platform::ShaderDecodeFault;
using platform::ShaderInstruction;
using platform::ShaderOperandPart;
using platform::ShaderTokenDecoder;

namespace {

// The decoder's walk over a whole stream: each step, with the instructions it read.
struct DecoderWalk {
    std::vector<ShaderTokenDecoder::Step> steps;
    std::vector<ShaderInstruction> instructions;
    size_t position_after = 0;
    platform::ShaderDecodeError error;
};

// Calls next until it gives end or fault. Either is kept as the last step, so steps is never empty
// on return and steps.back() tells how the walk finished.
DecoderWalk walk_tokens(const std::string& bytes) {
    ShaderTokenDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    DecoderWalk walk;
    while (true) {
        // A new instruction for each call, so an operand left from the one before can't pass for
        // one just read.
        ShaderInstruction ins;
        const ShaderTokenDecoder::Step step = decoder.next(ins);
        walk.steps.push_back(step);
        // A comment adds a step but no instruction, so the indexes of the two vectors differ once
        // a comment has been passed.
        if (step == ShaderTokenDecoder::Step::instruction) walk.instructions.push_back(ins);
        if (step == ShaderTokenDecoder::Step::end || step == ShaderTokenDecoder::Step::fault) break;
    }
    walk.position_after = decoder.position();
    walk.error = decoder.error();
    return walk;
}

}  // namespace

TEST(ShaderTokenDecoder, ReadsEachItemWithItsOperandsLaidOutByOpcode) {
    // a0.y, the extra token that follows a source marked relative.
    const uint32_t address = src(kRegAddress, 0, swizzle("y"));
    Writer w(vs(3, 0));
    w.comment({0x11111111, 0x22222222})
        .dcl(kUsageTexCoord, 2, dst(kRegInput, 1))
        .op(kOpMov, {dst(kRegTemp, 0), src(kRegConst, 5) | kParamRelative, address})
        .op(kOpSinCos, {dst(kRegTemp, 1, mask("xy")), src(kRegTemp, 0, swizzle("x"))})
        .op(kOpSinCos, {dst(kRegTemp, 2, mask("xy")), src(kRegTemp, 0, swizzle("x")), src(kRegConst, 1),
                        src(kRegConst, 2)})
        .op(kOpMov, {dst(kRegTemp, 3), src(kRegPredicate, 0), src(kRegConst, 0)}, 0, true)
        .def(7, 1.0f, 2.0f, 3.0f, 4.0f)
        .end()
        .raw({0xDEADBEEF});  // after the end: not the decoder's to read
    const DecoderWalk walk = walk_tokens(w.bytes());

    using Step = ShaderTokenDecoder::Step;
    EXPECT_EQ(walk.steps,
              (std::vector<Step>{Step::comment, Step::instruction, Step::instruction, Step::instruction,
                                 Step::instruction, Step::instruction, Step::instruction, Step::end}));
    // Stops the test on a wrong count, since the indexes below would run past the vector.
    ASSERT_EQ(walk.instructions.size(), 6u);
    // The end token is consumed and the one raw token after it is not, hence the total less one.
    EXPECT_EQ(walk.position_after, w.tokens().size() - 1);

    const ShaderInstruction& dcl = walk.instructions[0];
    EXPECT_EQ(dcl.opcode, kOpDcl);
    // Token 0 is the version and tokens 1 to 3 are the comment, its header and two words, so dcl
    // starts at 4.
    EXPECT_EQ(dcl.at, 4u);
    EXPECT_EQ(dcl.data[0] & kDclUsageMask, kUsageTexCoord);
    EXPECT_EQ(dcl.destination.type(), kRegInput);
    EXPECT_EQ(dcl.destination.index(), 1u);

    // mov r0, c5[a0.y]: the constant and its address token make one source, hence a count of 1
    // with 2 tokens. Component y is number 1.
    const ShaderInstruction& relative = walk.instructions[1];
    ASSERT_EQ(relative.source_count, 1u);
    EXPECT_TRUE(relative.sources[0].relative());
    EXPECT_EQ(relative.sources[0].index(), 5u);
    EXPECT_EQ(relative.sources[0].relative_type(), kRegAddress);
    EXPECT_EQ(relative.sources[0].relative_component(), 1u);
    EXPECT_EQ(relative.sources[0].tokens(), 2u);

    // sincos takes one source or three, as the length holds.
    EXPECT_EQ(walk.instructions[2].source_count, 1u);
    EXPECT_EQ(walk.instructions[3].source_count, 3u);
    EXPECT_EQ(walk.instructions[3].destination.mask(), mask("xy"));

    // The predicate token stands between destination and sources and is not counted as a source,
    // so this mov still has one.
    const ShaderInstruction& predicated = walk.instructions[4];
    EXPECT_TRUE(predicated.predicated);
    EXPECT_EQ(predicated.predicate.type(), kRegPredicate);
    ASSERT_EQ(predicated.source_count, 1u);
    EXPECT_EQ(predicated.sources[0].type(), kRegConst);

    const ShaderInstruction& def = walk.instructions[5];
    EXPECT_EQ(def.destination.index(), 7u);
    EXPECT_EQ(def.data[3], float_bits(4.0f));
}

TEST(ShaderTokenDecoder, StopsAtTheFirstFaultNamingWhereItIs) {
    const uint32_t r0 = dst(kRegTemp, 0);
    const uint32_t c0 = src(kRegConst, 0);
    // `at` is the instruction's own token when its length or operand count is wrong, but the
    // operand's token when that operand is itself at fault. With a relative source, version, mov
    // and r0 take 0 to 2, so c0 without its address is reported at 3. A missing end token is
    // reported at 4, one past the last token.
    struct Case {
        const char* what;
        Writer stream;
        ShaderDecodeFault fault;
        size_t at;
        ShaderOperandPart part;
    } cases[] = {
        {"no end token", Writer(vs(2, 0)).op(kOpMov, {r0, c0}), ShaderDecodeFault::no_end, 4,
         ShaderOperandPart::none},
        {"a comment past the end", Writer(vs(2, 0)).raw({kOpComment | 5u << kCommentLengthShift, 0}),
         ShaderDecodeFault::comment_past_end, 1, ShaderOperandPart::none},
        {"an unknown opcode", Writer(vs(2, 0)).op(77, {r0}).end(), ShaderDecodeFault::unknown_opcode, 1,
         ShaderOperandPart::none},
        {"an instruction past the end",
         Writer(vs(2, 0)).raw({kOpMov | 3u << kInstructionLengthShift, r0, c0}),
         ShaderDecodeFault::instruction_past_end, 1, ShaderOperandPart::none},
        {"a source short", Writer(vs(2, 0)).op(kOpNop).op(kOpAdd, {r0, c0}).end(),
         ShaderDecodeFault::operands_missing, 2, ShaderOperandPart::source},
        {"no destination", Writer(vs(2, 0)).op(kOpMov).end(), ShaderDecodeFault::operands_missing, 1,
         ShaderOperandPart::destination},
        {"no predicate", Writer(vs(2, 1)).op(kOpMov, {r0}, 0, true).end(),
         ShaderDecodeFault::operands_missing, 1, ShaderOperandPart::predicate},
        {"a def value short", Writer(vs(2, 0)).op(kOpDef, {dst(kRegConst, 0), 0, 0}).end(),
         ShaderDecodeFault::operands_missing, 1, ShaderOperandPart::value},
        {"a relative source without its address",
         Writer(vs(2, 0)).op(kOpMov, {r0, src(kRegConst, 0) | kParamRelative}).end(),
         ShaderDecodeFault::operands_missing, 3, ShaderOperandPart::address},
        {"a token left over", Writer(vs(2, 0)).op(kOpMov, {r0, c0, c0}).end(),
         ShaderDecodeFault::operands_left_over, 1, ShaderOperandPart::none},
        {"an operand without its marker", Writer(vs(2, 0)).op(kOpMov, {r0, 0x00E40000}).end(),
         ShaderDecodeFault::not_parameter, 3, ShaderOperandPart::source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecoderWalk walk = walk_tokens(c.stream.bytes());
        EXPECT_EQ(walk.steps.back(), ShaderTokenDecoder::Step::fault);
        EXPECT_EQ(walk.error.fault, c.fault);
        EXPECT_EQ(walk.error.at, c.at);
        EXPECT_EQ(walk.error.part, c.part);
    }
}

TEST(ShaderTokenDecoder, NeverReadsPastACutStream) {
    Writer w(vs(2, 0));
    w.comment({1, 2, 3}).op(kOpMov,
                            {dst(kRegTemp, 0), src(kRegConst, 3) | kParamRelative, src(kRegAddress, 0)});
    w.end();
    const std::string whole = w.bytes();
    // The stream is 10 tokens, 40 bytes, so sizes 4 to 39 are tried. Most cuts fall inside a
    // token; the one at 36 loses just the end token.
    for (size_t size = 4; size < whole.size(); ++size) {
        // A copy of just the cut bytes, so that a read past it is one the sanitizer sees.
        const std::string cut = whole.substr(0, size);
        const DecoderWalk walk = walk_tokens(cut);
        EXPECT_EQ(walk.steps.back(), ShaderTokenDecoder::Step::fault) << size;
    }
}
