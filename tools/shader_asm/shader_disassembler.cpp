#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/constant_table.h"
#include "platform/gfx/shader_tokens.h"
#include "shader_asm/shader_asm.h"
#include "shader_asm/shader_syntax.h"

namespace {

using shader_syntax::Profile;
using shader_syntax::TableConstant;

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
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof(text), "%.*g", precision, static_cast<double>(value));
        const float back = std::strtof(text, nullptr);
        if (std::memcmp(&back, &value, sizeof(value)) == 0) break;
    }
    return text;
}

uint32_t register_type(uint32_t token) {
    return ((token & platform::kRegTypeLowMask) >> platform::kRegTypeLowShift) |
           ((token & platform::kRegTypeHighMask) >> platform::kRegTypeHighShift);
}

// A swizzle as the assembler reads it back: nothing for the default, else the
// shortest form whose last component repeats to fill four.
std::string swizzle_text(uint32_t swizzle, uint32_t default_swizzle) {
    if (swizzle == default_swizzle) return std::string();
    int components[4];
    for (int i = 0; i < 4; ++i) components[i] = (swizzle >> (2 * i)) & 3;
    int count = 4;
    while (count > 1 && components[count - 1] == components[count - 2]) --count;
    std::string text = ".";
    for (int i = 0; i < count; ++i) text += "xyzw"[components[i]];
    return text;
}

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

bool plain_name(const std::string& name) {
    if (name.empty() || !plain_text(name)) return false;
    return name.find_first_of(" :;/") == std::string::npos;
}

class Disassembler {
public:
    bool run(const uint8_t* bytes, size_t size, std::string& text, std::string& error);

private:
    bool fail(size_t token, const std::string& reason) {
        error_ = "token " + std::to_string(token) + ": " + reason;
        return false;
    }
    bool table_directives(const uint8_t* bytes, size_t size, std::string& lines);
    void raw_comment(size_t at, uint32_t length);
    bool instruction(size_t at, uint32_t length);
    // The next operand token of the instruction at `at`, false past its length.
    bool next(size_t at, uint32_t& token);
    bool reference(size_t at, uint32_t token, std::string& text);
    bool destination(size_t at, std::string& text, uint32_t* type = nullptr, uint32_t* token = nullptr);
    bool source(size_t at, std::string& text);
    bool modifiers(size_t at, uint32_t destination, std::string& suffix);

    std::vector<uint32_t> words_;
    const Profile* profile_ = nullptr;
    std::string out_;
    std::string error_;
    size_t cursor_ = 0;  // the next operand token
    size_t end_ = 0;     // the end of the current instruction's tokens
    int depth_ = 0;      // flow-control nesting, for the indent
};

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
    words_.resize(size / 4);
    for (size_t i = 0; i < words_.size(); ++i) {
        words_[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                    static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    const std::vector<const Profile*> profiles = shader_syntax::profiles_for_version(words_[0]);
    if (profiles.empty()) {
        fail(0, "version token " + hex(words_[0]) +
                    " is none of vs_2_0, vs_2_a, vs_3_0, ps_2_0, ps_2_a, ps_2_b, ps_3_0");
        error = error_;
        return false;
    }
    profile_ = profiles.back();

    std::string table;
    size_t at = 1;
    if (table_directives(bytes, size, table)) {
        at += ((words_[1] & platform::kCommentLengthMask) >> platform::kCommentLengthShift) + 1;
    } else {
        table = "// $table: none\n";
    }
    out_ = std::string(profile_->name) + "\n" + table;

    bool ended = false;
    while (at < words_.size() && error_.empty()) {
        const uint32_t token = words_[at];
        const size_t after = words_.size() - at - 1;
        if (token == platform::kOpEnd) {
            if (after) fail(at + 1, std::to_string(after) + " tokens follow the end token");
            ended = true;
            break;
        }
        if ((token & platform::kOpcodeMask) == platform::kOpComment) {
            const uint32_t length = (token & platform::kCommentLengthMask) >> platform::kCommentLengthShift;
            if (length > after) {
                fail(at, "the comment block claims " + std::to_string(length) + " tokens; the stream has " +
                             std::to_string(after) + " after it");
                break;
            }
            raw_comment(at, length);
            at += 1 + length;
            continue;
        }
        const uint32_t length =
            (token & platform::kInstructionLengthMask) >> platform::kInstructionLengthShift;
        if (length > after) {
            fail(at, "the instruction claims " + std::to_string(length) + " tokens; the stream has " +
                         std::to_string(after) + " after it");
            break;
        }
        if (!instruction(at, length)) break;
        at += 1 + length;
    }
    if (error_.empty() && !ended) fail(words_.size(), "the stream ends without its end token");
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
    for (size_t i = 0; i < size; ++i) {
        if (i >= again.size() || again[i] != bytes[i]) {
            fail(i / 4, hex(words_[i / 4]) + " holds bits the text cannot carry");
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
    if (words_.size() < 3 || (words_[1] & 0x8000FFFFu) != platform::kOpComment ||
        words_[2] != shader_syntax::kTableTag) {
        return false;
    }
    platform::ConstantTable table;
    if (!table.load(bytes, size) || !plain_text(table.desc().creator)) return false;
    std::vector<TableConstant> constants;
    std::string declared;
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
        if (type.empty() || desc->struct_members != 0 || !plain_name(constant.name)) return false;
        for (const TableConstant& other : constants) {
            if (other.name == constant.name) return false;
        }
        declared += "// $" + constant.name + " " + type + " " +
                    "bics"[static_cast<int>(constant.register_set)] + std::to_string(constant.register_index);
        if (constant.register_count != shader_syntax::default_register_count(constant)) {
            declared += " " + std::to_string(constant.register_count);
        }
        declared += "\n";
        constants.push_back(constant);
    }
    const uint32_t length = (words_[1] & platform::kCommentLengthMask) >> platform::kCommentLengthShift;
    for (const Profile* profile : shader_syntax::profiles_for_version(words_[0])) {
        const std::vector<uint32_t> block =
            shader_syntax::constant_table_block(table.desc().creator, profile->name, words_[0], constants);
        if (block.size() != length + 1 || !std::equal(block.begin(), block.end(), words_.begin() + 1))
            continue;
        profile_ = profile;
        lines.clear();
        if (table.desc().creator != shader_syntax::kDefaultCreator) {
            lines = "// $creator: " + table.desc().creator + "\n";
        }
        lines += declared;
        return true;
    }
    return false;
}

void Disassembler::raw_comment(size_t at, uint32_t length) {
    std::string line = "// $comment:";
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0 && i % 8 == 0) {
            out_ += line + "\n";
            line = "// $comment+:";
        }
        line += " " + hex(words_[at + 1 + i]);
    }
    out_ += line + "\n";
}

bool Disassembler::next(size_t at, uint32_t& token) {
    if (cursor_ >= end_) {
        return fail(at, "the instruction's operands need more than the " + std::to_string(end_ - at - 1) +
                            " tokens its length gives");
    }
    token = words_[cursor_++];
    if (!(token & platform::kParamTokenBit)) {
        return fail(cursor_ - 1, hex(token) + " is no operand token");
    }
    return true;
}

bool Disassembler::reference(size_t at, uint32_t token, std::string& text) {
    std::string reason;
    const uint32_t number = token & platform::kRegNumberMask;
    if (!shader_syntax::register_name(*profile_, register_type(token), number, text, reason)) {
        return fail(cursor_ - 1, reason);
    }
    if (!(token & platform::kParamRelative)) return true;
    uint32_t address = 0;
    if (!next(at, address)) return false;
    const uint32_t type = register_type(address);
    std::string address_name;
    const bool vertex_address = type == platform::kRegAddress && !profile_->pixel;
    if ((!vertex_address && type != platform::kRegLoop) ||
        !shader_syntax::register_name(*profile_, type, address & platform::kRegNumberMask, address_name,
                                      reason)) {
        return fail(cursor_ - 1,
                    "relative addressing through " + hex(address) + ", which is neither a0 nor aL");
    }
    const uint32_t swizzle = (address & platform::kSwizzleMask) >> platform::kSwizzleShift;
    // a0 always shows its component; aL only when it is not the default.
    address_name += swizzle_text(swizzle, type == platform::kRegLoop ? platform::kSwizzleIdentity : ~0u);
    text.erase(text.find_last_not_of("0123456789") + 1);
    text += "[" + address_name + (number ? " + " + std::to_string(number) : std::string()) + "]";
    return true;
}

bool Disassembler::destination(size_t at, std::string& text, uint32_t* type, uint32_t* token) {
    uint32_t value = 0;
    if (!next(at, value) || !reference(at, value, text)) return false;
    const uint32_t mask = (value & platform::kWriteMaskMask) >> platform::kWriteMaskShift;
    if (mask == 0) return fail(at, "an empty write mask");
    text += mask_text(mask);
    if (type) *type = register_type(value);
    if (token) *token = value;
    return true;
}

bool Disassembler::source(size_t at, std::string& text) {
    uint32_t token = 0;
    std::string name;
    if (!next(at, token) || !reference(at, token, name)) return false;
    const uint32_t modifier = (token & platform::kSourceModMask) >> platform::kSourceModShift;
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
            return fail(cursor_ - 1, "unknown source modifier " + std::to_string(modifier));
    }
    if (modifier == platform::kSrcBiasNeg || modifier == platform::kSrcSignNeg ||
        modifier == platform::kSrcX2Neg || modifier == platform::kSrcAbsNeg) {
        prefix = "-";
    }
    const uint32_t swizzle = (token & platform::kSwizzleMask) >> platform::kSwizzleShift;
    text = prefix + name + suffix + swizzle_text(swizzle, platform::kSwizzleIdentity);
    return true;
}

bool Disassembler::modifiers(size_t at, uint32_t destination, std::string& suffix) {
    const uint32_t result = (destination & platform::kResultModMask) >> platform::kResultModShift;
    if (result & platform::kResultSaturate) suffix += "_sat";
    if (result & platform::kResultPartialPrecision) suffix += "_pp";
    if (result & platform::kResultCentroid) suffix += "_centroid";
    switch ((destination & platform::kDestShiftMask) >> platform::kDestShiftShift) {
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

bool Disassembler::instruction(size_t at, uint32_t length) {
    const uint32_t token = words_[at];
    const uint32_t opcode = token & platform::kOpcodeMask;
    const platform::ShaderOpcodeInfo* info = platform::shader_opcode_info(opcode);
    if (!info) return fail(at, "unknown opcode " + std::to_string(opcode));
    cursor_ = at + 1;
    end_ = at + 1 + length;
    const uint32_t control = (token & platform::kOpcodeControlMask) >> platform::kOpcodeControlShift;
    std::string name = info->name;
    if (opcode == platform::kOpIfc || opcode == platform::kOpBreakC || opcode == platform::kOpSetP) {
        static const char* const kComparisons[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};
        if (control < 1 || control > 6)
            return fail(at, name + " with the unknown comparison " + std::to_string(control));
        name += kComparisons[control];
    } else if (opcode == platform::kOpTex && control != 0) {
        if (control > 2) return fail(at, "texld with the unknown control " + std::to_string(control));
        name = control == 1 ? "texldp" : "texldb";
    } else if (control != 0) {
        return fail(at, name + " with the control bits " + hex(control));
    }

    std::vector<std::string> operands;
    std::string predicate;
    std::string text;
    if (opcode == platform::kOpDcl) {
        uint32_t declaration = 0;
        uint32_t type = 0;
        uint32_t dest = 0;
        if (!next(at, declaration) || !destination(at, text, &type, &dest) || !modifiers(at, dest, name)) {
            return false;
        }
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
            const bool plain = (profile_->pixel && profile_->major < 3) || type == platform::kRegMisc;
            if (!plain || usage != 0 || index != 0) {
                kind = std::string("_") + usage_text + (index ? std::to_string(index) : std::string());
            }
        }
        name.insert(3, kind);
        operands.push_back(text);
    } else if (opcode == platform::kOpDef || opcode == platform::kOpDefI || opcode == platform::kOpDefB) {
        if (!destination(at, text)) return false;
        operands.push_back(text);
        const int values = opcode == platform::kOpDefB ? 1 : 4;
        for (int i = 0; i < values; ++i) {
            if (cursor_ >= end_) return fail(at, name + " ends before its values");
            const uint32_t value = words_[cursor_++];
            if (opcode == platform::kOpDef) {
                operands.push_back(float_text(value));
            } else if (opcode == platform::kOpDefI) {
                operands.push_back(std::to_string(static_cast<int32_t>(value)));
            } else {
                operands.push_back(value == 0 ? "false" : value == 1 ? "true" : std::to_string(value));
            }
        }
    } else {
        const uint32_t sources = opcode == platform::kOpSinCos && profile_->major >= 3 ? 1u : info->sources;
        for (uint32_t i = 0; i < info->destinations; ++i) {
            uint32_t dest = 0;
            if (!destination(at, text, nullptr, &dest) || !modifiers(at, dest, name)) return false;
            operands.push_back(text);
        }
        if (token & platform::kInstructionPredicated) {
            if (!source(at, predicate)) return false;
            predicate = "(" + predicate + ") ";
        }
        for (uint32_t i = 0; i < sources; ++i) {
            if (!source(at, text)) return false;
            operands.push_back(text);
        }
    }
    if (cursor_ != end_) {
        return fail(at, name + "'s length field gives " + std::to_string(length) +
                            " tokens; its operands take " + std::to_string(cursor_ - at - 1));
    }

    const bool closes = opcode == platform::kOpEndIf || opcode == platform::kOpEndLoop ||
                        opcode == platform::kOpEndRep || opcode == platform::kOpElse;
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

bool disassemble_shader(const uint8_t* tokens, size_t size, std::string& text, std::string& error) {
    Disassembler disassembler;
    return disassembler.run(tokens, size, text, error);
}
