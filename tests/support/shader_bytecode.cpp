/*
 * Assembles a shader stream in memory from what the chained setters stored. Nothing is encoded
 * until bytes() runs: it builds the table, wraps it with its tag in a comment token and puts that
 * between the caller's extra tokens and a fixed instruction. Offsets inside the table count from
 * the first byte after the tag, and the three size constants must match the fields table() writes.
 */
#include "support/shader_bytecode.h"

#include "support/byte_writer.h"

namespace {

constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kConstantInfoSize = 20;
constexpr uint32_t kTypeInfoSize = 16;

// Appends a zero-terminated text, returning its offset.
uint32_t add_text(std::string& texts, uint32_t base, const std::string& text) {
    uint32_t offset = base + static_cast<uint32_t>(texts.size());
    texts += text;
    texts += '\0';
    return offset;
}

// The upper half picks the stage and the two low bytes the version, so 0xFFFF0300 gives "ps_3_0".
std::string target_name(uint32_t version) {
    std::string name = (version >> 16) == 0xFFFF ? "ps_" : "vs_";
    return name + std::to_string((version >> 8) & 0xFF) + "_" + std::to_string(version & 0xFF);
}

}  // namespace

ShaderBytecode& ShaderBytecode::constant(const BytecodeConstant& constant) {
    constants_.push_back(constant);
    return *this;
}

ShaderBytecode& ShaderBytecode::creator(const std::string& text) {
    creator_ = text;
    return *this;
}

ShaderBytecode& ShaderBytecode::before_table(const std::vector<uint32_t>& tokens) {
    before_table_.insert(before_table_.end(), tokens.begin(), tokens.end());
    return *this;
}

ShaderBytecode& ShaderBytecode::without_table() {
    with_table_ = false;
    return *this;
}

std::vector<uint32_t> ShaderBytecode::comment(const std::string& payload) {
    std::string padded = payload;
    padded.resize((payload.size() + 3) / 4 * 4, '\0');
    std::vector<uint32_t> tokens;
    // The count starts at bit 16 and leaves out the comment token itself: 5 payload bytes pad to 8
    // and give 0x0002FFFE.
    tokens.push_back(0xFFFE | static_cast<uint32_t>(padded.size() / 4) << 16);
    for (size_t i = 0; i < padded.size(); i += 4) {
        // Going through uint8_t keeps bytes of 0x80 and up from sign-extending over their
        // neighbours.
        tokens.push_back(static_cast<uint8_t>(padded[i]) | static_cast<uint8_t>(padded[i + 1]) << 8 |
                         static_cast<uint8_t>(padded[i + 2]) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(padded[i + 3])) << 24);
    }
    return tokens;
}

uint32_t ShaderBytecode::type_info_offset(uint32_t index) const {
    return kHeaderSize + kConstantInfoSize * static_cast<uint32_t>(constants_.size()) + kTypeInfoSize * index;
}

std::string ShaderBytecode::table() const {
    const uint32_t count = static_cast<uint32_t>(constants_.size());
    // The index one past the last type info is where the texts start: two constants give 28 + 40 +
    // 32 = 100. Text offsets are fixed from this before anything is written, so the order of the
    // blocks below has to stay.
    const uint32_t texts_base = type_info_offset(count);
    std::string texts;
    const uint32_t creator = add_text(texts, texts_base, creator_);
    const uint32_t target = add_text(texts, texts_base, target_name(version_));
    std::vector<uint32_t> names;
    for (const BytecodeConstant& c : constants_) names.push_back(add_text(texts, texts_base, c.name));

    ByteWriter out;
    out.u32(kHeaderSize).u32(creator).u32(version_).u32(count).u32(kHeaderSize).u32(0).u32(target);
    for (uint32_t i = 0; i < count; ++i) {
        const BytecodeConstant& c = constants_[i];
        out.u32(names[i]).u16(static_cast<uint16_t>(c.register_set)).u16(c.register_index);
        out.u16(c.register_count).u16(0).u32(type_info_offset(i)).u32(0);
    }
    for (const BytecodeConstant& c : constants_) {
        out.u16(static_cast<uint16_t>(c.parameter_class)).u16(static_cast<uint16_t>(c.parameter_type));
        out.u16(c.rows).u16(c.columns).u16(c.elements).u16(c.struct_members).u32(0);
    }
    out.bytes(texts);
    std::string block = out.str();
    // Rounding up here leaves comment() nothing to pad, so table_size() equals the payload less
    // the tag.
    block.resize((block.size() + 3) / 4 * 4, '\0');
    return block;
}

uint32_t ShaderBytecode::table_size() const {
    return static_cast<uint32_t>(table().size());
}

size_t ShaderBytecode::table_offset() const {
    // The version token and extra tokens, then 8 bytes for comment token and tag; without extra
    // tokens the table starts at byte 12.
    return 4 * (1 + before_table_.size()) + 8;
}

std::string ShaderBytecode::bytes() const {
    std::vector<uint32_t> tokens{version_};
    tokens.insert(tokens.end(), before_table_.begin(), before_table_.end());
    if (with_table_) {
        std::vector<uint32_t> table_comment = comment("CTAB" + table());
        tokens.insert(tokens.end(), table_comment.begin(), table_comment.end());
    }
    // mov r0, c0, a two-parameter instruction with its length in bits 24-27
    tokens.insert(tokens.end(), {0x02000001, 0x800F0000, 0xA0E40000, 0x0000FFFF});
    ByteWriter out;
    for (uint32_t token : tokens) out.u32(token);
    return out.str();
}

// Writes the low byte first; offset + 1 must lie inside the string, as indexing does not check it.
void patch_u16(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void patch_u32(std::string& bytes, size_t offset, uint32_t value) {
    patch_u16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
    patch_u16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}
