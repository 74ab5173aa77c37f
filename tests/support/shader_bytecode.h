#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/constant_table.h"

// One constant as the table writer stores it.
struct BytecodeConstant {
    std::string name;
    platform::RegisterSet register_set = platform::RegisterSet::float4;
    uint16_t register_index = 0;
    uint16_t register_count = 1;
    platform::ParameterClass parameter_class = platform::ParameterClass::scalar;
    platform::ParameterType parameter_type = platform::ParameterType::floating;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t elements = 1;
    uint16_t struct_members = 0;
};

// Writes a shader token stream: the version token, any tokens placed before
// the table, the constant-table comment, one instruction and the end token.
// Inside the table the layout is fixed, so a test can damage single fields:
// the 28-byte header, the 20-byte constant infos, the 16-byte type infos (one
// per constant, in order), then the creator, target and name texts.
class ShaderBytecode {
public:
    static constexpr uint32_t kVertexShader3 = 0xFFFE0300;
    static constexpr uint32_t kPixelShader3 = 0xFFFF0300;
    static constexpr uint32_t kVertexShader2 = 0xFFFE0200;
    static constexpr uint32_t kPixelShader2 = 0xFFFF0200;

    explicit ShaderBytecode(uint32_t version_token = kVertexShader3) : version_(version_token) {}

    ShaderBytecode& constant(const BytecodeConstant& constant);
    ShaderBytecode& creator(const std::string& text);
    // Raw tokens between the version token and the table.
    ShaderBytecode& before_table(const std::vector<uint32_t>& tokens);
    // Leaves the constant-table comment out.
    ShaderBytecode& without_table();

    // A comment token with its payload, padded with zeros to whole tokens.
    static std::vector<uint32_t> comment(const std::string& payload);

    std::string bytes() const;

    // Byte offsets in bytes(): the table data (just after "CTAB") and the
    // comment token that holds it.
    size_t table_offset() const;
    size_t comment_offset() const { return table_offset() - 8; }
    // Size of the table data in bytes (the comment's payload less the tag).
    uint32_t table_size() const;
    // Offsets inside the table data.
    static uint32_t constant_info_offset(uint32_t index) { return 28 + 20 * index; }
    uint32_t type_info_offset(uint32_t index) const;

private:
    std::string table() const;

    uint32_t version_;
    std::string creator_ = "test shader writer";
    std::vector<BytecodeConstant> constants_;
    std::vector<uint32_t> before_table_;
    bool with_table_ = true;
};

// Overwrite a little-endian field of built bytes.
void patch_u16(std::string& bytes, size_t offset, uint16_t value);
void patch_u32(std::string& bytes, size_t offset, uint32_t value);
