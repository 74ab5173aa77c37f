/*
 * Steps through a shader token stream one item at a time. A call of next() classifies the token at
 * position_, checks any length field against the tokens left and, for an instruction, has
 * operands() lay out its tokens by opcode. position_ moves only once an item has been read whole,
 * while item_ marks the item being read. The first fault is kept in error_ and makes later calls
 * return a fault too.
 */
#include "platform/gfx/shader_token_decoder.h"

namespace platform {

namespace {

// The opcodes below 256 by number, looked up once per instruction instead of
// searching the list; the others are searched.
struct OpcodeTable {
    const ShaderOpcodeInfo* entries[256];

    const ShaderOpcodeInfo* find(uint32_t opcode) const {
        return opcode < 256 ? entries[opcode] : shader_opcode_info(opcode);
    }
};

const OpcodeTable& opcode_table() {
    static const OpcodeTable table = [] {
        OpcodeTable t;
        // Fills the 256 entries in turn, null where a number names no instruction, since t starts
        // uninitialised.
        for (uint32_t i = 0; i < 256; ++i) t.entries[i] = shader_opcode_info(i);
        return t;
    }();
    return table;
}

}  // namespace

ShaderTokenDecoder::Step ShaderTokenDecoder::next(ShaderInstruction& ins) {
    if (error_.fault != ShaderDecodeFault::none) return Step::fault;
    const size_t pos = position_;
    item_ = pos;
    if (pos >= count_) return fail(ShaderDecodeFault::no_end, count_);
    const uint32_t t = token(pos);
    const uint32_t opcode = t & kOpcodeMask;
    if (opcode == kOpEnd) {
        position_ = pos + 1;
        return Step::end;
    }
    // pos is below count_ here, so this can't wrap; comparing lengths with what is left keeps the
    // later sums within the stream.
    const size_t after = count_ - pos - 1;
    if (opcode == kOpComment) {
        const uint32_t length = (t & kCommentLengthMask) >> kCommentLengthShift;
        if (length > after) return fail(ShaderDecodeFault::comment_past_end, pos, length);
        position_ = pos + 1 + length;
        return Step::comment;
    }
    ins.opcode = opcode;
    ins.control = (t & kOpcodeControlMask) >> kOpcodeControlShift;
    ins.at = pos;
    ins.length = (t & kInstructionLengthMask) >> kInstructionLengthShift;
    ins.predicated = (t & kInstructionPredicated) != 0;
    ins.info = opcode_table().find(opcode);
    // The fields above are filled before this test, so a caller can still name the opcode and
    // token of a fault.
    if (!ins.info) return fail(ShaderDecodeFault::unknown_opcode, pos);
    if (ins.length > after) return fail(ShaderDecodeFault::instruction_past_end, pos, ins.length);
    const size_t end = pos + 1 + ins.length;
    if (!operands(ins, end)) return Step::fault;
    position_ = end;
    return Step::instruction;
}

// Inlined: most instructions have two or three operands.
__attribute__((always_inline)) inline bool ShaderTokenDecoder::operand(size_t& pos, size_t end,
                                                                       ShaderOperand& op,
                                                                       ShaderOperandPart part) {
    if (pos >= end) {
        missing(part);
        return false;
    }
    const uint32_t t = token(pos);
    if (!(t & kParamTokenBit)) {
        fail(ShaderDecodeFault::not_parameter, pos, 0, part);
        return false;
    }
    op.token = t;
    op.at = static_cast<uint32_t>(pos++);
    if (!(t & kParamRelative)) return true;
    if (pos >= end) {
        fail(ShaderDecodeFault::operands_missing, op.at, instruction_length(), ShaderOperandPart::address);
        return false;
    }
    const uint32_t a = token(pos);
    if (!(a & kParamTokenBit)) {
        fail(ShaderDecodeFault::not_parameter, pos, 0, ShaderOperandPart::address);
        return false;
    }
    op.address = a;
    ++pos;
    return true;
}

bool ShaderTokenDecoder::missing(ShaderOperandPart part) {
    fail(ShaderDecodeFault::operands_missing, item_, instruction_length(), part);
    return false;
}

bool ShaderTokenDecoder::operands(ShaderInstruction& ins, size_t end) {
    size_t p = ins.at + 1;
    const auto value = [&](uint32_t& to) {
        if (p >= end) return missing(ShaderOperandPart::value);
        to = token(p++);
        return true;
    };
    if (ins.opcode == kOpDcl) {
        ins.has_destination = true;
        // dcl has its plain value ahead of its destination, unlike the definitions below; a value
        // is not tested for a marker bit.
        if (!value(ins.data[0])) return false;
        if (!operand(p, end, ins.destination, ShaderOperandPart::destination)) return false;
    } else if (ins.opcode == kOpDef || ins.opcode == kOpDefI || ins.opcode == kOpDefB) {
        ins.has_destination = true;
        if (!operand(p, end, ins.destination, ShaderOperandPart::destination)) return false;
        const uint32_t values = ins.opcode == kOpDefB ? 1 : 4;
        for (uint32_t i = 0; i < values; ++i) {
            if (!value(ins.data[i])) return false;
        }
    } else {
        if (ins.info->destinations) {
            ins.has_destination = true;
            if (!operand(p, end, ins.destination, ShaderOperandPart::destination)) return false;
        }
        // The predicate token sits between the destination and the sources.
        if (ins.predicated && !operand(p, end, ins.predicate, ShaderOperandPart::predicate)) return false;
        const bool one_or_three = ins.opcode == kOpSinCos || ins.opcode == kOpSgn;
        uint32_t count = one_or_three ? 1 : ins.info->sources;
        for (uint32_t i = 0; i < count; ++i) {
            // source_count grows after a source is whole, so on a fault sources[source_count] is
            // the one stopped inside.
            if (!operand(p, end, ins.sources[ins.source_count], ShaderOperandPart::source)) return false;
            ++ins.source_count;
            // A sincos of length 2 ends after its destination and first source; with length 4
            // tokens remain, so two more are read.
            if (one_or_three && i == 0 && p < end) count = 3;
        }
    }
    // The reads above stop at end, so p can only fall short of it: the length claims more than the
    // opcode takes.
    if (p != end) {
        fail(ShaderDecodeFault::operands_left_over, ins.at, ins.length);
        return false;
    }
    return true;
}

}  // namespace platform
