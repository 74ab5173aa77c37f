/*
 * Turns a compiled shader token stream into assembler text and hands that text out only if
 * assembling it again gives the same bytes. The entry point builds one Disassembler per call; its
 * run() picks a profile, tries to express a leading constant table as directives, then steps the
 * decoder and prints one line per instruction. The helpers share the profile, the growing output,
 * the first fault found and the nesting depth. Operand helpers return false once they have
 * recorded a fault, and a recorded fault ends the loop. The profile has to be settled before any
 * register is named, since register names depend on it.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/constant_table.h"
#include "platform/gfx/shader_token_decoder.h"
#include "platform/gfx/shader_tokens.h"
#include "shader_asm/shader_asm.h"
#include "shader_asm/shader_syntax.h"

namespace {

using shader_syntax::Profile;
using shader_syntax::TableConstant;

// Fixed width: 0x plus eight digits, ten characters and a terminator, which fits the buffer for
// every 32-bit value.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// The shortest decimal that reads back as the same float; the bits in
// hexadecimal for infinities and NaNs.
std::string float_text(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    if (!std::isfinite(value)) return hex(bits);
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so the loop ends with a
    // text that matches. For 0x3DCCCCCD one digit already does: "0.1" reads back to the same bits.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof(text), "%.*g", precision, static_cast<double>(value));
        const float back = std::strtof(text, nullptr);
        // Compares bits rather than values, so that negative zero has to come back as "-0" and is
        // not taken as equal to plain zero.
        if (std::memcmp(&back, &value, sizeof(value)) == 0) break;
    }
    return text;
}

// A swizzle as the assembler reads it back: nothing for the default, else the
// shortest form whose last component repeats to fill four.
std::string swizzle_text(uint32_t swizzle, uint32_t default_swizzle) {
    // Each component takes two bits, x's selector lowest. With the identity as default, 0x54
    // unpacks to x, y, y, y; the loop drops the two repeats and leaves ".xy", while 0x00 shrinks
    // to ".x".
    if (swizzle == default_swizzle) return std::string();
    int components[4];
    for (int i = 0; i < 4; ++i) components[i] = (swizzle >> (2 * i)) & 3;
    int count = 4;
    while (count > 1 && components[count - 1] == components[count - 2]) --count;
    std::string text = ".";
    for (int i = 0; i < count; ++i) text += "xyzw"[components[i]];
    return text;
}

// Bit 0 is x and bit 3 is w, so 0x5 gives ".xz" and the full mask gives nothing. A zero mask would
// leave a lone dot; destination() refuses it before calling here.
std::string mask_text(uint32_t mask) {
    if (mask == 0xF) return std::string();
    std::string text = ".";
    for (int i = 0; i < 4; ++i) {
        if (mask & (1u << i)) text += "xyzw"[i];
    }
    return text;
}

// Texts the directives carry unchanged: printable, without the blanks a line loses.
bool plain_text(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    }
    return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// A constant's name has to stay one word in its directive line, where a blank separates it from
// the type and a colon marks directives such as $creator: and $comment:.
bool plain_name(const std::string& name) {
    if (name.empty() || !plain_text(name)) return false;
    return name.find_first_of(" :;/") == std::string::npos;
}

// Works through one stream once: the decoder's position, the error and the depth carry on from
// step to step and are not reset by run(), so every stream needs an object of its own.
class Disassembler {
public:
    // run() must be given the same bytes and size as the constructor: it reads tokens through the
    // decoder but compares the reassembled result with its own argument.
    Disassembler(const uint8_t* bytes, size_t size) : decoder_(bytes, size) {}
    bool run(const uint8_t* bytes, size_t size, std::string& text, std::string& error);

private:
    // Whether the decoder read the operand whole (a read token has its marker bit).
    static bool complete(const platform::ShaderOperand& op) {
        return op.token != 0 && (!op.relative() || op.address != 0);
    }
    // Returns false so that a check can record its fault and leave in one statement. The recorded
    // text is never empty, which is what lets run() use error_ as its stop signal.
    bool fail(size_t token, const std::string& reason) {
        error_ = "token " + std::to_string(token) + ": " + reason;
        return false;
    }
    uint32_t word(size_t index) const { return decoder_.token(index); }
    bool decode_fault(const platform::ShaderInstruction& ins);
    bool instruction_name(const platform::ShaderInstruction& ins, std::string& name);
    bool table_directives(const uint8_t* bytes, size_t size, std::string& lines);
    void raw_comment(size_t at, uint32_t length);
    // partial: the decoder stopped inside the instruction; its operands are
    // checked as far as they were read, and true means nothing read is wrong.
    bool instruction(const platform::ShaderInstruction& ins, bool partial = false);
    bool reference(const platform::ShaderOperand& op, std::string& text);
    bool destination(size_t at, const platform::ShaderOperand& op, std::string& text);
    bool source(const platform::ShaderOperand& op, std::string& text);
    bool modifiers(size_t at, const platform::ShaderOperand& destination, std::string& suffix);

    platform::ShaderTokenDecoder decoder_;
    // Null until run() has matched the version token; table_directives() may replace it. Naming a
    // register or printing a declaration dereferences it, so neither may happen earlier.
    const Profile* profile_ = nullptr;
    // Collects the text while decoding. The caller sees none of it until the round trip has
    // succeeded.
    std::string out_;
    // Empty as long as nothing is wrong.
    std::string error_;
    int depth_ = 0;  // flow-control nesting, for the indent
};

// Clears the caller's text first and fills it only on success, so a failed call leaves it empty
// with the reason in error. On success error is cleared instead.
bool Disassembler::run(const uint8_t* bytes, size_t size, std::string& text, std::string& error) {
    text.clear();
    if (!bytes || size < 4) {
        error = "the stream is shorter than its version token";
        return false;
    }
    if (size % 4 != 0) {
        error = "the stream's " + std::to_string(size) + " bytes are not a whole number of tokens";
        return false;
    }
    const uint32_t version = word(0);
    const std::vector<const Profile*> profiles = shader_syntax::profiles_for_version(version);
    if (profiles.empty()) {
        fail(0, "version token " + hex(version) +
                    " is none of vs_2_0, vs_2_a, vs_3_0, ps_2_0, ps_2_a, ps_2_b, ps_3_0");
        error = error_;
        return false;
    }
    // Several profiles can share a version token. The last one stands unless the constant table
    // below proves to name another.
    profile_ = profiles.back();

    std::string table;
    // Has to come before the heading line is composed, because it may change profile_, whose name
    // is the first line of the text.
    const bool table_taken = table_directives(bytes, size, table);
    // Also used when a table block exists but cannot be written as directives; the loop then
    // prints that block as a raw comment, so its tokens are kept.
    if (!table_taken) table = "// $table: none\n";
    out_ = std::string(profile_->name) + "\n" + table;

    while (error_.empty()) {
        platform::ShaderInstruction ins;
        const platform::ShaderTokenDecoder::Step step = decoder_.next(ins);
        const size_t at = decoder_.item();
        if (step == platform::ShaderTokenDecoder::Step::fault) {
            // The results of this call and of instruction() below can be ignored: a failure has
            // set error_, and the loop condition looks at that.
            decode_fault(ins);
        } else if (step == platform::ShaderTokenDecoder::Step::comment) {
            // The position is past the block by now, so the header token is taken off as well: a
            // block at token 1 that ends before token 5 has 5 - 1 - 1 = 3 payload tokens.
            const size_t length = decoder_.position() - at - 1;
            // The table's block starts at token 1 and is already present as directives; printing
            // it again would make the text assemble to two blocks.
            if (!(table_taken && at == 1)) raw_comment(at, static_cast<uint32_t>(length));
        } else if (step == platform::ShaderTokenDecoder::Step::instruction) {
            instruction(ins);
        } else if (word(at) != platform::kOpEnd) {
            // The end's opcode with other bits is no end token, but an unknown instruction.
            const uint32_t length =
                (word(at) & platform::kInstructionLengthMask) >> platform::kInstructionLengthShift;
            // An overlong length is reported ahead of the unknown opcode, the same preference
            // decode_fault() has.
            const size_t after = decoder_.token_count() - at - 1;
            if (length > after) {
                fail(at, "the instruction claims " + std::to_string(length) + " tokens; the stream has " +
                             std::to_string(after) + " after it");
            } else {
                fail(at, "unknown opcode " + std::to_string(word(at) & platform::kOpcodeMask));
            }
        } else {
            // The end token must be the last one. With 10 tokens and a position of 8 after the
            // end, 2 tokens are left over and the stream is refused.
            const size_t after = decoder_.token_count() - decoder_.position();
            if (after) fail(at + 1, std::to_string(after) + " tokens follow the end token");
            break;
        }
    }
    if (!error_.empty()) {
        error = error_;
        return false;
    }

    // Whatever the fields above do not cover (reserved bits, stray flags)
    // would be lost in the text: such a stream is refused rather than printed
    // as something else.
    std::vector<uint8_t> again;
    std::string reason;
    if (!assemble_shader(out_, again, reason)) {
        error = "the stream's text does not assemble back: " + reason;
        return false;
    }
    // Names the token that holds the first differing byte: byte 10 belongs to token 2. A
    // reassembled stream that is too short is caught here at its first missing byte, which leaves
    // only the too long case for the check after the loop.
    for (size_t i = 0; i < size; ++i) {
        if (i >= again.size() || again[i] != bytes[i]) {
            fail(i / 4, hex(word(i / 4)) + " holds bits the text cannot carry");
            error = error_;
            return false;
        }
    }
    if (again.size() != size) {
        error = "the stream's text assembles to a different length";
        return false;
    }
    text = std::move(out_);
    error.clear();
    return true;
}

// The directives of a constant table right after the version token, when
// writing them back gives the very same block (and so the profile it names).
bool Disassembler::table_directives(const uint8_t* bytes, size_t size, std::string& lines) {
    // Expects the version at token 0, a comment header at token 1 and the table's tag at token 2.
    // The count is tested first so that the later tokens are not read from a shorter stream. The
    // mask leaves out bits 16 to 30, which hold the comment's length and may have any value here.
    if (decoder_.token_count() < 3 || (word(1) & 0x8000FFFFu) != platform::kOpComment ||
        word(2) != shader_syntax::kTableTag) {
        return false;
    }
    platform::ConstantTable table;
    if (!table.load(bytes, size) || !plain_text(table.desc().creator)) return false;
    std::vector<TableConstant> constants;
    std::string declared;
    // Keeps the table's own order, since the rebuilt block is compared token by token. One
    // constant that no directive can express makes the whole table fall back to a raw comment;
    // there is no mixed form.
    for (uint32_t i = 0; i < table.constant_count(); ++i) {
        const platform::ConstantDesc* desc = table.constant_desc(table.constant(i));
        TableConstant constant;
        constant.name = desc->name;
        constant.register_set = desc->register_set;
        constant.register_index = static_cast<uint16_t>(desc->register_index);
        constant.register_count = static_cast<uint16_t>(desc->register_count);
        constant.parameter_class = desc->parameter_class;
        constant.parameter_type = desc->parameter_type;
        constant.rows = static_cast<uint16_t>(desc->rows);
        constant.columns = static_cast<uint16_t>(desc->columns);
        constant.elements = static_cast<uint16_t>(desc->elements);
        const std::string type = shader_syntax::constant_type_text(constant);
        // Refuses what a directive line has no place for: a type without a text, a structure with
        // members, or a name that is not a single plain word.
        if (type.empty() || desc->struct_members != 0 || !plain_name(constant.name)) return false;
        for (const TableConstant& other : constants) {
            if (other.name == constant.name) return false;
        }
        // The register set's numeric value selects the letter, so the order in "bics" must follow
        // the enumeration: value 2 gives c, and register index 4 then reads "c4".
        declared += "// $" + constant.name + " " + type + " " +
                    "bics"[static_cast<int>(constant.register_set)] + std::to_string(constant.register_index);
        // The count is written only where it differs from the one the type implies, which keeps
        // the usual line short without losing an unusual count.
        if (constant.register_count != shader_syntax::default_register_count(constant)) {
            declared += " " + std::to_string(constant.register_count);
        }
        declared += "\n";
        constants.push_back(constant);
    }
    const uint32_t length = (word(1) & platform::kCommentLengthMask) >> platform::kCommentLengthShift;
    // Rebuilds the block once for each profile that shares the version, as the profile's name is
    // part of it. The first rebuilt block equal to the stream's decides profile_; if none is
    // equal, profile_ keeps the value run() gave it.
    for (const Profile* profile : shader_syntax::profiles_for_version(word(0))) {
        const std::vector<uint32_t> block =
            shader_syntax::constant_table_block(table.desc().creator, profile->name, word(0), constants);
        // The block includes its comment header, hence one token more than the payload length, and
        // the comparison starts at token 1.
        bool same = block.size() == length + 1;
        for (size_t i = 0; same && i < block.size(); ++i) same = block[i] == word(1 + i);
        if (!same) continue;
        profile_ = profile;
        // The output is touched only once a match is certain, with the creator ahead of the
        // constants. The default creator is left unwritten.
        lines.clear();
        if (table.desc().creator != shader_syntax::kDefaultCreator) {
            lines = "// $creator: " + table.desc().creator + "\n";
        }
        lines += declared;
        return true;
    }
    return false;
}

// Writes eight tokens to a line. Ten tokens give a $comment: line with eight and a $comment+: line
// with two; the plus keeps the continuation apart from a new block. An empty block still gives its
// bare $comment: line, so it is not lost.
void Disassembler::raw_comment(size_t at, uint32_t length) {
    std::string line = "// $comment:";
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0 && i % 8 == 0) {
            out_ += line + "\n";
            line = "// $comment+:";
        }
        line += " " + hex(word(at + 1 + i));
    }
    out_ += line + "\n";
}

// Turns the decoder's fault into a message. Faults outside the operands are reported directly; for
// the others the instruction is checked as far as it was read, so that an earlier mistake in it is
// named before the place where decoding stopped.
bool Disassembler::decode_fault(const platform::ShaderInstruction& ins) {
    const platform::ShaderDecodeError& e = decoder_.error();
    const size_t after = decoder_.token_count() - e.at - 1;
    std::string name;
    switch (e.fault) {
        case platform::ShaderDecodeFault::no_end:
            return fail(e.at, "the stream ends without its end token");
        case platform::ShaderDecodeFault::comment_past_end:
            return fail(e.at, "the comment block claims " + std::to_string(e.length) +
                                  " tokens; the stream has " + std::to_string(after) + " after it");
        case platform::ShaderDecodeFault::unknown_opcode:
        case platform::ShaderDecodeFault::instruction_past_end:
            // An unknown opcode whose length also runs past the end is reported by its length.
            // These cases return before anything below uses the opcode's table entry.
            if (ins.length > after) {
                return fail(e.at, "the instruction claims " + std::to_string(ins.length) +
                                      " tokens; the stream has " + std::to_string(after) + " after it");
            }
            return fail(e.at, "unknown opcode " + std::to_string(ins.opcode));
        default:
            break;
    }
    // What the operands read before the fault break is named first; where
    // every operand was read, the instruction's own checks name the fault.
    const bool left_over = e.fault == platform::ShaderDecodeFault::operands_left_over;
    // False means that the fault has already been recorded, and a later message would overwrite
    // it.
    if (!instruction(ins, !left_over)) return false;
    // Called again only for the full name with its comparison or control suffix, which the
    // messages below show.
    if (!instruction_name(ins, name)) return false;
    if (left_over)
        return fail(ins.at, name + "'s length field gives " + std::to_string(ins.length) + " tokens");
    if (e.fault == platform::ShaderDecodeFault::not_parameter)
        return fail(e.at, hex(word(e.at)) + " is no operand token");
    // A definition cut short inside its values gets its own message, as the general one speaks of
    // operands.
    const bool definition =
        ins.opcode == platform::kOpDef || ins.opcode == platform::kOpDefI || ins.opcode == platform::kOpDefB;
    if (definition && e.part == platform::ShaderOperandPart::value)
        return fail(ins.at, name + " ends before its values");
    return fail(ins.at, "the instruction's operands need more than the " + std::to_string(ins.length) +
                            " tokens its length gives");
}

// Writes the register's name, with its index register when it is addressed relatively. Mask,
// swizzle and modifiers are left to destination() and source().
bool Disassembler::reference(const platform::ShaderOperand& op, std::string& text) {
    std::string reason;
    const uint32_t number = op.index();
    if (!shader_syntax::register_name(*profile_, op.type(), number, text, reason)) return fail(op.at, reason);
    // A relative operand whose address token was not read keeps the plain name; that happens when
    // decoding stopped between the two tokens.
    if (!op.relative() || !op.address) return true;
    const uint32_t type = op.relative_type();
    std::string address_name;
    // The address register counts only for vertex profiles; a pixel profile can index through the
    // loop register alone.
    const bool vertex_address = type == platform::kRegAddress && !profile_->pixel;
    if ((!vertex_address && type != platform::kRegLoop) ||
        !shader_syntax::register_name(*profile_, type, op.relative_index(), address_name, reason)) {
        return fail(op.at + 1,
                    "relative addressing through " + hex(op.address) + ", which is neither a0 nor aL");
    }
    // a0 always shows its component; aL only when it is not the default.
    address_name +=
        swizzle_text(op.relative_swizzle(), type == platform::kRegLoop ? platform::kSwizzleIdentity : ~0u);
    // Moves the number from the name into the brackets: c12 indexed by a0.x becomes "c[a0.x +
    // 12]", and c0 becomes "c[a0.x]" because a zero offset is dropped.
    text.erase(text.find_last_not_of("0123456789") + 1);
    text += "[" + address_name + (number ? " + " + std::to_string(number) : std::string()) + "]";
    return true;
}

// The parameter at is the instruction's token, so an empty mask is reported there, whereas a bad
// register is reported at the operand itself.
bool Disassembler::destination(size_t at, const platform::ShaderOperand& op, std::string& text) {
    if (!reference(op, text)) return false;
    // With its address token missing the operand is judged by its register alone; the caller stops
    // after this when it handles a partial instruction.
    if (!complete(op)) return true;
    if (op.mask() == 0) return fail(at, "an empty write mask");
    text += mask_text(op.mask());
    return true;
}

// Builds prefix, register, suffix and swizzle in that order: a negated absolute value of r0 that
// reads only x becomes "-r0_abs.x". Predicates go through here too, which is how they get their
// "!".
bool Disassembler::source(const platform::ShaderOperand& op, std::string& text) {
    std::string name;
    if (!reference(op, name)) return false;
    if (!complete(op)) return true;
    const uint32_t modifier = op.modifier();
    const char* prefix = "";
    const char* suffix = "";
    switch (modifier) {
        case platform::kSrcNone:
            break;
        case platform::kSrcNeg:
            prefix = "-";
            break;
        case platform::kSrcBias:
        case platform::kSrcBiasNeg:
            suffix = "_bias";
            break;
        case platform::kSrcSign:
        case platform::kSrcSignNeg:
            suffix = "_bx2";
            break;
        case platform::kSrcComp:
            prefix = "1-";
            break;
        case platform::kSrcX2:
        case platform::kSrcX2Neg:
            suffix = "_x2";
            break;
        case platform::kSrcDz:
            suffix = "_dz";
            break;
        case platform::kSrcDw:
            suffix = "_dw";
            break;
        case platform::kSrcAbs:
        case platform::kSrcAbsNeg:
            suffix = "_abs";
            break;
        case platform::kSrcNot:
            prefix = "!";
            break;
        default:
            // Named at the last token the source takes.
            return fail(op.at + op.tokens() - 1, "unknown source modifier " + std::to_string(modifier));
    }
    // The negated forms share their suffix with the plain ones in the switch and differ only by
    // this sign.
    if (modifier == platform::kSrcBiasNeg || modifier == platform::kSrcSignNeg ||
        modifier == platform::kSrcX2Neg || modifier == platform::kSrcAbsNeg) {
        prefix = "-";
    }
    text = prefix + name + suffix + swizzle_text(op.swizzle(), platform::kSwizzleIdentity);
    return true;
}

// Appends to the instruction's name in a fixed order, saturation, precision, centroid and then
// scale, so a saturated mul scaled by two becomes "mul_sat_x2".
bool Disassembler::modifiers(size_t at, const platform::ShaderOperand& destination, std::string& suffix) {
    const uint32_t result = destination.result_mod();
    if (result & platform::kResultSaturate) suffix += "_sat";
    if (result & platform::kResultPartialPrecision) suffix += "_pp";
    if (result & platform::kResultCentroid) suffix += "_centroid";
    // The scale is a power of two held as a signed four-bit number: 1 to 3 multiply by 2, 4 and 8,
    // while 15, 14 and 13 stand for -1, -2 and -3 and divide by 2, 4 and 8. The values 4 to 12
    // have no text and are refused.
    switch (destination.shift()) {
        case 0:
            break;
        case 1:
            suffix += "_x2";
            break;
        case 2:
            suffix += "_x4";
            break;
        case 3:
            suffix += "_x8";
            break;
        case 13:
            suffix += "_d8";
            break;
        case 14:
            suffix += "_d4";
            break;
        case 15:
            suffix += "_d2";
            break;
        default:
            return fail(at, "unknown result scale");
    }
    return true;
}

// The control bits have a meaning only for the comparing instructions and for texld. Elsewhere
// they must be zero, as the name could not show them.
bool Disassembler::instruction_name(const platform::ShaderInstruction& ins, std::string& name) {
    const uint32_t opcode = ins.opcode;
    const uint32_t control = ins.control;
    name = ins.info->name;
    if (opcode == platform::kOpIfc || opcode == platform::kOpBreakC || opcode == platform::kOpSetP) {
        // Indexed directly by the control value, so 3 appends "_ge". The empty first entry only
        // fills the place of 0, which the range check refuses.
        static const char* const kComparisons[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};
        if (control < 1 || control > 6)
            return fail(ins.at, name + " with the unknown comparison " + std::to_string(control));
        name += kComparisons[control];
    } else if (opcode == platform::kOpTex && control != 0) {
        // Control 0 keeps the table's own name and takes the last branch; 1 is the projected form
        // and 2 the biased one.
        if (control > 2) return fail(ins.at, "texld with the unknown control " + std::to_string(control));
        name = control == 1 ? "texldp" : "texldb";
    } else if (control != 0) {
        return fail(ins.at, name + " with the control bits " + hex(control));
    }
    return true;
}

// Handles three operand layouts, declarations, definitions and everything else, then compares the
// tokens used with the length field and appends one indented line. In partial mode each layout
// returns true at the first operand that was not read whole, provided what came before it was in
// order.
bool Disassembler::instruction(const platform::ShaderInstruction& ins, bool partial) {
    const size_t at = ins.at;
    const uint32_t opcode = ins.opcode;
    std::string name;
    if (!instruction_name(ins, name)) return false;

    std::vector<std::string> operands;
    std::string predicate;
    std::string text;
    // The tokens the operands take: the decoder reads the sources the length
    // holds, the text as many as the profile's form of the instruction has.
    uint32_t used = 0;
    if (opcode == platform::kOpDcl) {
        const uint32_t declaration = ins.data[0];
        // With a length of zero there is no declaration token to judge, so the check below would
        // blame a token the stream does not have.
        if (partial && ins.length == 0) return true;
        if (!(declaration & platform::kParamTokenBit))
            return fail(at + 1, hex(declaration) + " is no operand token");
        const uint32_t type = ins.destination.type();
        if (partial && ins.destination.token == 0) return true;
        if (!destination(at, ins.destination, text)) return false;
        if (partial && !complete(ins.destination)) return true;
        if (!modifiers(at, ins.destination, name)) return false;
        // The extra token is the declaration token that stands before the destination.
        used = 1 + ins.destination.tokens();
        std::string kind;
        if (type == platform::kRegSampler) {
            const uint32_t texture =
                (declaration & platform::kDclTextureTypeMask) >> platform::kDclTextureTypeShift;
            if (texture == platform::kSampler2d) kind = "_2d";
            if (texture == platform::kSamplerCube) kind = "_cube";
            if (texture == platform::kSamplerVolume) kind = "_volume";
            if (kind.empty())
                return fail(at, "a sampler of the unknown texture type " + std::to_string(texture));
        } else {
            const uint32_t usage = declaration & platform::kDclUsageMask;
            const uint32_t index =
                (declaration & platform::kDclUsageIndexMask) >> platform::kDclUsageIndexShift;
            const char* usage_text = shader_syntax::usage_name(usage);
            if (!usage_text) return fail(at, "the unknown usage " + std::to_string(usage));
            // Pixel profiles before 3 and the misc registers write a bare dcl. A usage or index
            // other than zero is still printed there, since leaving it out would change the token
            // on the way back.
            const bool plain = (profile_->pixel && profile_->major < 3) || type == platform::kRegMisc;
            if (!plain || usage != 0 || index != 0) {
                kind = std::string("_") + usage_text + (index ? std::to_string(index) : std::string());
            }
        }
        // The modifiers were appended above, so the kind goes in straight after the three letters
        // of dcl: "dcl_pp" with "_2d" becomes "dcl_2d_pp". An index is joined to the usage, and
        // index 0 is left off.
        name.insert(3, kind);
        operands.push_back(text);
    } else if (opcode == platform::kOpDef || opcode == platform::kOpDefI || opcode == platform::kOpDefB) {
        if (partial && ins.destination.token == 0) return true;
        // Result modifiers are not printed for a definition; the byte comparison in run() is what
        // notices such bits.
        if (!destination(at, ins.destination, text)) return false;
        if (partial) return true;
        operands.push_back(text);
        // A boolean definition carries one value, the float and integer ones four. With a
        // one-token destination that makes 2 or 5 tokens in all.
        const int values = opcode == platform::kOpDefB ? 1 : 4;
        used = ins.destination.tokens() + values;
        for (int i = 0; i < values; ++i) {
            const uint32_t value = ins.data[i];
            if (opcode == platform::kOpDef) {
                operands.push_back(float_text(value));
            } else if (opcode == platform::kOpDefI) {
                // Integer constants are signed: 0xFFFFFFFF prints as -1.
                operands.push_back(std::to_string(static_cast<int32_t>(value)));
            } else {
                // Any value besides 0 and 1 is printed as a number, because calling 2 "true" would
                // read back as 1.
                operands.push_back(value == 0 ? "false" : value == 1 ? "true" : std::to_string(value));
            }
        }
    } else {
        // From version 3 on sincos takes a single source; before that it takes the count in the
        // instruction table.
        const uint32_t sources =
            opcode == platform::kOpSinCos && profile_->major >= 3 ? 1u : ins.info->sources;
        if (ins.has_destination) {
            if (partial && ins.destination.token == 0) return true;
            if (!destination(at, ins.destination, text)) return false;
            if (partial && !complete(ins.destination)) return true;
            if (!modifiers(at, ins.destination, name)) return false;
            operands.push_back(text);
            used += ins.destination.tokens();
        }
        // The predicate's token follows the destination and precedes the sources, so it is checked
        // in that order although the text shows it in front of the name.
        if (ins.predicated) {
            if (partial && ins.predicate.token == 0) return true;
            if (!source(ins.predicate, predicate)) return false;
            if (partial && !complete(ins.predicate)) return true;
            predicate = "(" + predicate + ") ";
            used += ins.predicate.tokens();
        }
        for (uint32_t i = 0; i < sources; ++i) {
            if (i >= ins.source_count) {
                // The source the decoder stopped inside, as far as it was read.
                if (partial) return ins.sources[i].token == 0 || source(ins.sources[i], text);
                return fail(at, "the instruction's operands need more than the " +
                                    std::to_string(ins.length) + " tokens its length gives");
            }
            // Each call replaces text, so the operand is stored before the next source is read.
            if (!source(ins.sources[i], text)) return false;
            operands.push_back(text);
            used += ins.sources[i].tokens();
        }
    }
    // Catches a length field that covers more than the operands need. One destination and two
    // plain sources use 3 tokens, so a length of 4 is refused here.
    if (used != ins.length) {
        return fail(at, name + "'s length field gives " + std::to_string(ins.length) +
                            " tokens; its operands take " + std::to_string(used));
    }

    // else both closes and opens a block: the depth drops before its line and rises after it,
    // which lines it up with its if.
    const bool closes = opcode == platform::kOpEndIf || opcode == platform::kOpEndLoop ||
                        opcode == platform::kOpEndRep || opcode == platform::kOpElse;
    // A closing instruction without an opening one stays at depth 0. A negative depth would turn
    // into a huge indent in the unsigned conversion on the next line.
    if (closes && depth_ > 0) --depth_;
    std::string line(static_cast<size_t>(depth_) * 4, ' ');
    line += predicate + name;
    for (size_t i = 0; i < operands.size(); ++i) line += (i ? ", " : " ") + operands[i];
    out_ += line + "\n";
    if (opcode == platform::kOpIf || opcode == platform::kOpIfc || opcode == platform::kOpLoop ||
        opcode == platform::kOpRep || opcode == platform::kOpElse) {
        ++depth_;
    }
    return true;
}

}  // namespace

// Builds a new object for each call, so nothing is carried from one stream to the next.
bool disassemble_shader(const uint8_t* tokens, size_t size, std::string& text, std::string& error) {
    Disassembler disassembler(tokens, size);
    return disassembler.run(tokens, size, text, error);
}
