#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/constant_table.h"

// What the assembler and the disassembler share: the profiles and their
// register files, the names of registers, usages and constant types, and the
// constant-table writer.
namespace shader_syntax {

struct Profile {
    const char* name;
    uint32_t version;  // the version token
    bool pixel;
    uint32_t major;
    uint16_t limits[20];  // registers of each register type; 0 where the profile has none
};

// Null for a name that is no profile.
const Profile* profile_by_name(const std::string& name);
// The profiles written with this version token, the general 2_x one last; empty when none.
std::vector<const Profile*> profiles_for_version(uint32_t version);

// A register's type and number from its name's letters (any case) and digits;
// false with the reason when the profile has no such register or the number is
// beyond its range.
bool parse_register(const Profile& profile, const std::string& letters, const std::string& digits,
                    uint32_t& type, uint32_t& number, std::string& error);
// The register's name ("r3", "oPos", "aL"), false with the reason as for parse_register.
bool register_name(const Profile& profile, uint32_t type, uint32_t number, std::string& name,
                   std::string& error);

// Declaration usages by name ("texcoord"), -1 when unknown; null beyond the last.
int usage_by_name(const std::string& name);
const char* usage_name(uint32_t usage);

// One constant of a table as the directives give it.
struct TableConstant {
    std::string name;
    platform::RegisterSet register_set = platform::RegisterSet::float4;
    uint16_t register_index = 0;
    uint16_t register_count = 0;
    platform::ParameterClass parameter_class = platform::ParameterClass::scalar;
    platform::ParameterType parameter_type = platform::ParameterType::floating;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t elements = 1;
};

// Reads "[row_major] float4x4[2]" into the constant's class, type and shape.
bool parse_constant_type(const std::vector<std::string>& words, TableConstant& constant, std::string& error);
// The type as parse_constant_type reads it; empty when the text has no words for it.
std::string constant_type_text(const TableConstant& constant);
// The registers the constant's type takes.
uint32_t default_register_count(const TableConstant& constant);

// The constant-table comment block: its comment token, the "CTAB" tag and the table.
std::vector<uint32_t> constant_table_block(const std::string& creator, const std::string& target,
                                           uint32_t version, const std::vector<TableConstant>& constants);

constexpr uint32_t kTableTag = 0x42415443;  // "CTAB"
constexpr const char* kDefaultCreator = "shader-asm";

}  // namespace shader_syntax
