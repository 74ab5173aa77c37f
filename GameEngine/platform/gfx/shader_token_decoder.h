#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/shader_tokens.h"

// The walk over a shader token stream that the translator and the
// disassembler share: the items after the version token (comments,
// instructions, the end token), each instruction's operand tokens laid out
// by its opcode, and the fields of those tokens. What a profile allows is
// left to the caller, and so is the wording of a fault.
namespace platform {

// A register's type from a parameter token: type bits 0..2 in bits 28..30,
// bits 3..4 in bits 11..12.
inline uint32_t shader_register_type(uint32_t token) {
    return ((token & kRegTypeLowMask) >> kRegTypeLowShift) |
           ((token & kRegTypeHighMask) >> kRegTypeHighShift);
}

// An operand as its parameter token, and the address token of a relative one.
struct ShaderOperand {
    uint32_t token = 0;
    uint32_t address = 0;
    uint32_t at = 0;  // the parameter token's index

    uint32_t type() const { return shader_register_type(token); }
    uint32_t index() const { return token & kRegNumberMask; }
    bool relative() const { return (token & kParamRelative) != 0; }
    // The number of tokens the operand takes.
    uint32_t tokens() const { return relative() ? 2 : 1; }
    uint32_t relative_type() const { return shader_register_type(address); }
    uint32_t relative_index() const { return address & kRegNumberMask; }
    uint32_t relative_swizzle() const { return (address & kSwizzleMask) >> kSwizzleShift; }
    uint32_t relative_component() const { return relative_swizzle() & 3; }
    // Sources.
    uint32_t swizzle() const { return (token & kSwizzleMask) >> kSwizzleShift; }
    uint32_t modifier() const { return (token & kSourceModMask) >> kSourceModShift; }
    // Destinations.
    uint32_t mask() const { return (token & kWriteMaskMask) >> kWriteMaskShift; }
    uint32_t result_mod() const { return (token & kResultModMask) >> kResultModShift; }
    uint32_t shift() const { return (token & kDestShiftMask) >> kDestShiftShift; }
};

// One instruction. dcl keeps its usage token in data[0]; def, defi and defb
// their values in data. The sources follow the opcode's count, except that
// sincos and sgn take one or three, as the length gives.
struct ShaderInstruction {
    uint32_t opcode = 0;
    uint32_t control = 0;
    size_t at = 0;  // the instruction token's index
    uint32_t length = 0;
    const ShaderOpcodeInfo* info = nullptr;
    bool predicated = false;
    bool has_destination = false;
    ShaderOperand destination;
    ShaderOperand predicate;
    ShaderOperand sources[4];
    uint32_t source_count = 0;
    uint32_t data[4] = {};
};

enum class ShaderDecodeFault : uint8_t {
    none,
    no_end,                // the stream ends without its end token; `at` is the token count
    comment_past_end,      // a comment longer than the rest of the stream
    unknown_opcode,        // an opcode that names no instruction
    instruction_past_end,  // an instruction longer than the rest of the stream
    operands_missing,      // the length ends before `part`; `at` is the instruction, or for an
                           // address token the relative operand
    operands_left_over,    // the length holds tokens beyond the operands
    not_parameter,         // an operand token without its marker bit; `at` is that token
};

// The operand a fault is in.
enum class ShaderOperandPart : uint8_t { none, destination, predicate, source, address, value };

struct ShaderDecodeError {
    ShaderDecodeFault fault = ShaderDecodeFault::none;
    size_t at = 0;
    uint32_t length = 0;  // the comment's or the instruction's length field
    ShaderOperandPart part = ShaderOperandPart::none;
};

class ShaderTokenDecoder {
public:
    enum class Step : uint8_t { instruction, comment, end, fault };

    // The stream's whole tokens; the walk starts after the version token.
    ShaderTokenDecoder(const uint8_t* bytes, size_t size) : bytes_(bytes), count_(bytes ? size / 4 : 0) {}

    size_t token_count() const { return count_; }
    uint32_t token(size_t index) const {
        const uint8_t* p = bytes_ + index * 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    // The next item's token.
    size_t position() const { return position_; }
    // The token of the item the last step read.
    size_t item() const { return item_; }

    // Reads the next item and moves past it. An instruction fills `ins`
    // (which the caller gives blank); an end token is any token whose opcode
    // field is the end's, other bits included; a fault stops the walk.
    Step next(ShaderInstruction& ins);
    const ShaderDecodeError& error() const { return error_; }

private:
    Step fail(ShaderDecodeFault fault, size_t at, uint32_t length = 0,
              ShaderOperandPart part = ShaderOperandPart::none) {
        error_ = {fault, at, length, part};
        return Step::fault;
    }
    uint32_t instruction_length() const {
        return (token(item_) & kInstructionLengthMask) >> kInstructionLengthShift;
    }
    bool missing(ShaderOperandPart part);
    bool operand(size_t& pos, size_t end, ShaderOperand& op, ShaderOperandPart part);
    bool operands(ShaderInstruction& ins, size_t end);

    const uint8_t* bytes_;
    size_t count_;
    size_t position_ = 1;
    size_t item_ = 0;
    ShaderDecodeError error_;
};

}  // namespace platform
