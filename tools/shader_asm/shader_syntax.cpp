/*
 * Turns the spelled names of shader profiles, registers, usages and constant types into numbers
 * and back, and packs constant tables into shader tokens. The same fixed tables serve both
 * directions, so parsing and printing stay in step. The profile table is built on first use and
 * callers get pointers into it; its limits decide which registers a profile has. A constant goes
 * from type words through parse_constant_type into a TableConstant, and constant_table_block turns
 * a list of those into tokens.
 */
#include "shader_asm/shader_syntax.h"

#include <cctype>
#include <cstring>

#include "platform/gfx/shader_tokens.h"

namespace shader_syntax {

using platform::ParameterClass;
using platform::ParameterType;
using platform::RegisterSet;

namespace {

enum Stage { kBoth, kVertex, kPixel };

// Register counts, in the order of the profiles below.
struct Limit {
    uint32_t type;
    // One count per row of kProfileNames, in the same order: counts[4] belongs to ps_2_0. A new
    // profile needs a column here and a row there.
    uint16_t counts[9];
};

//                                   vs_2_0 vs_2_a vs_2_x vs_3_0 ps_2_0 ps_2_a ps_2_b ps_2_x ps_3_0
const Limit kLimits[] = {
    {platform::kRegTemp, {12, 13, 32, 32, 12, 22, 32, 32, 32}},
    {platform::kRegInput, {16, 16, 16, 16, 2, 2, 2, 2, 10}},
    {platform::kRegConst, {256, 256, 256, 256, 32, 32, 32, 32, 224}},
    {platform::kRegAddress, {1, 1, 1, 1, 8, 8, 8, 8, 0}},
    {platform::kRegRastOut, {3, 3, 3, 0, 0, 0, 0, 0, 0}},
    {platform::kRegAttrOut, {2, 2, 2, 0, 0, 0, 0, 0, 0}},
    {platform::kRegOutput, {8, 8, 8, 12, 0, 0, 0, 0, 0}},
    {platform::kRegConstInt, {16, 16, 16, 16, 0, 16, 16, 16, 16}},
    {platform::kRegColorOut, {0, 0, 0, 0, 4, 4, 4, 4, 4}},
    {platform::kRegDepthOut, {0, 0, 0, 0, 1, 1, 1, 1, 1}},
    {platform::kRegSampler, {0, 0, 0, 4, 16, 16, 16, 16, 16}},
    {platform::kRegConstBool, {16, 16, 16, 16, 0, 16, 16, 16, 16}},
    {platform::kRegLoop, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
    {platform::kRegMisc, {0, 0, 0, 0, 0, 0, 0, 0, 2}},
    {platform::kRegLabel, {16, 16, 16, 2048, 0, 16, 16, 16, 2048}},
    {platform::kRegPredicate, {0, 1, 1, 1, 0, 1, 0, 1, 1}},
};

struct ProfileName {
    const char* name;
    uint32_t version;
};

// ps_2_a and ps_2_b share their version token with the general 2_x profile;
// only the constant table's target tells them apart.
const ProfileName kProfileNames[] = {
    {"vs_2_0", 0xFFFE0200}, {"vs_2_a", 0xFFFE0201}, {"vs_2_x", 0xFFFE0201},
    {"vs_3_0", 0xFFFE0300}, {"ps_2_0", 0xFFFF0200}, {"ps_2_a", 0xFFFF0201},
    {"ps_2_b", 0xFFFF0201}, {"ps_2_x", 0xFFFF0201}, {"ps_3_0", 0xFFFF0300},
};

// A function-local static, filled on the first call and not changed afterwards, so the pointers
// that the lookups below hand out hold until the program ends.
const std::vector<Profile>& profiles() {
    static const std::vector<Profile> table = [] {
        std::vector<Profile> built;
        for (size_t i = 0; i < sizeof(kProfileNames) / sizeof(kProfileNames[0]); ++i) {
            // Value-initialised so that a register type without a row in kLimits gets the limit 0,
            // which within_limit reads as no such register.
            Profile profile{};
            profile.name = kProfileNames[i].name;
            profile.version = kProfileNames[i].version;
            // The upper half of the token gives the stage and the second byte the major version:
            // 0xFFFE0300 is a vertex profile of major 3.
            profile.pixel = (profile.version >> 16) == 0xFFFF;
            profile.major = (profile.version >> 8) & 0xFF;
            for (const Limit& limit : kLimits) profile.limits[limit.type] = limit.counts[i];
            built.push_back(profile);
        }
        return built;
    }();
    return table;
}

// One spelling of a register type. Rows that share a type are told apart by stage (a and t), by
// major version (oT and o) or by the fixed number (oPos, oFog and oPts).
struct RegisterFile {
    const char* letters;
    uint32_t type;
    int fixed;  // the number a named register stands for; -1 for numbered files
    Stage stage;
    uint32_t min_major;
    uint32_t max_major;
    const char* plural;  // for messages
};

const RegisterFile kRegisterFiles[] = {
    {"r", platform::kRegTemp, -1, kBoth, 2, 3, "temporary"},
    {"v", platform::kRegInput, -1, kBoth, 2, 3, "input"},
    {"c", platform::kRegConst, -1, kBoth, 2, 3, "float constant"},
    {"a", platform::kRegAddress, -1, kVertex, 2, 3, "address"},
    {"t", platform::kRegAddress, -1, kPixel, 2, 3, "texture coordinate"},
    {"oPos", platform::kRegRastOut, 0, kVertex, 2, 3, "position output"},
    {"oFog", platform::kRegRastOut, 1, kVertex, 2, 3, "fog output"},
    {"oPts", platform::kRegRastOut, 2, kVertex, 2, 3, "point size output"},
    {"oD", platform::kRegAttrOut, -1, kVertex, 2, 3, "colour output"},
    {"oT", platform::kRegOutput, -1, kVertex, 2, 2, "texture coordinate output"},
    {"o", platform::kRegOutput, -1, kVertex, 3, 3, "output"},
    {"i", platform::kRegConstInt, -1, kBoth, 2, 3, "integer constant"},
    {"oC", platform::kRegColorOut, -1, kPixel, 2, 3, "colour output"},
    {"oDepth", platform::kRegDepthOut, 0, kPixel, 2, 3, "depth output"},
    {"s", platform::kRegSampler, -1, kBoth, 2, 3, "sampler"},
    {"b", platform::kRegConstBool, -1, kBoth, 2, 3, "boolean constant"},
    {"aL", platform::kRegLoop, 0, kBoth, 2, 3, "loop counter"},
    {"vPos", platform::kRegMisc, 0, kPixel, 3, 3, "position input"},
    {"vFace", platform::kRegMisc, 1, kPixel, 3, 3, "face input"},
    {"l", platform::kRegLabel, -1, kBoth, 2, 3, "label"},
    {"p", platform::kRegPredicate, -1, kBoth, 2, 3, "predicate"},
};

// Ignores case. The length test comes first, so o does not match oT and the loop stays inside both
// strings.
bool same_letters(const std::string& text, const char* letters) {
    if (text.size() != std::strlen(letters)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(letters[i])))
            return false;
    }
    return true;
}

bool fits_profile(const RegisterFile& file, const Profile& profile) {
    if (file.stage == kVertex && profile.pixel) return false;
    if (file.stage == kPixel && !profile.pixel) return false;
    return profile.major >= file.min_major && profile.major <= file.max_major;
}

// The range check both directions share.
bool within_limit(const Profile& profile, const RegisterFile& file, uint32_t number, const std::string& name,
                  std::string& error) {
    const uint32_t limit = profile.limits[file.type];
    // Comes before the range test so that a type the profile lacks is not reported as a number
    // beyond 0 registers.
    if (limit == 0) {
        error = name + " is not a register of " + profile.name;
        return false;
    }
    // Numbers start at 0, so with ps_2_0's 32 float constants c31 passes and c32 fails. Named
    // registers skip the test because their number is the row's own.
    if (file.fixed < 0 && number >= limit) {
        error = name + " is beyond " + profile.name + "'s " + std::to_string(limit) + " " + file.plural +
                " registers";
        return false;
    }
    return true;
}

// A usage's number is its index here, so texcoord is 5; reordering the names would change the
// numbers both lookups work with.
const char* const kUsageNames[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                   "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                   "color",    "fog",         "depth",        "sample"};

struct SamplerTypeName {
    const char* name;
    ParameterType type;
};

const SamplerTypeName kSamplerTypes[] = {
    {"sampler", ParameterType::sampler},          {"sampler1D", ParameterType::sampler1d},
    {"sampler2D", ParameterType::sampler2d},      {"sampler3D", ParameterType::sampler3d},
    {"samplerCUBE", ParameterType::sampler_cube},
};

struct NumericTypeName {
    const char* name;
    ParameterType type;
};

// parse_constant_type matches these as prefixes and takes the first that fits, so no name may be
// the beginning of another.
const NumericTypeName kNumericTypes[] = {
    {"bool", ParameterType::boolean},
    {"int", ParameterType::integer},
    {"float", ParameterType::floating},
};

bool digit_1_to_4(char c) {
    return c >= '1' && c <= '4';
}

void put_u16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put_u32(std::string& out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

}  // namespace

const Profile* profile_by_name(const std::string& name) {
    for (const Profile& profile : profiles()) {
        if (same_letters(name, profile.name)) return &profile;
    }
    return nullptr;
}

// Keeps table order: 0xFFFF0201 gives ps_2_a, ps_2_b and ps_2_x, which is what puts the general
// profile last.
std::vector<const Profile*> profiles_for_version(uint32_t version) {
    std::vector<const Profile*> found;
    for (const Profile& profile : profiles()) {
        if (profile.version == version) found.push_back(&profile);
    }
    return found;
}

// Finds the row that fits both letters and profile, checks the digits against it, then tests the
// range. type and number are already set when the range test fails, so use them only after true.
// digits must be decimal, because std::stoul throws on text without a number.
bool parse_register(const Profile& profile, const std::string& letters, const std::string& digits,
                    uint32_t& type, uint32_t& number, std::string& error) {
    const std::string name = letters + digits;
    const RegisterFile* known = nullptr;
    // Set once the letters match some row, so the message can tell a register of another profile,
    // such as t0 in vs_2_0, from unknown letters.
    bool elsewhere = false;
    for (const RegisterFile& file : kRegisterFiles) {
        if (!same_letters(letters, file.letters)) continue;
        elsewhere = true;
        if (fits_profile(file, profile)) {
            known = &file;
            break;
        }
    }
    if (!known) {
        error = elsewhere ? name + " is not a register of " + profile.name : "bad register '" + name + "'";
        return false;
    }
    // A named register takes no digits and a numbered one needs them, so oPos1 and a bare r are
    // both refused.
    if ((known->fixed >= 0) != digits.empty()) {
        error = "bad register '" + name + "'";
        return false;
    }
    if (known->fixed >= 0) {
        number = static_cast<uint32_t>(known->fixed);
    } else {
        // Caps the length before the conversion, since std::stoul throws on a number too large for
        // its type. Five digits reach 99999, well past the largest limit of 2048. Leading zeros
        // count towards the five.
        if (digits.size() > 5) {
            error = name + " is beyond " + profile.name + "'s " +
                    std::to_string(profile.limits[known->type]) + " " + known->plural + " registers";
            return false;
        }
        number = static_cast<uint32_t>(std::stoul(digits));
    }
    type = known->type;
    return within_limit(profile, *known, number, name, error);
}

// The reverse of parse_register: the first row that fits type, profile and, for a named register,
// the number gives the spelling. kRegOutput with number 3 becomes oT3 in vs_2_0 and o3 in vs_3_0.
bool register_name(const Profile& profile, uint32_t type, uint32_t number, std::string& name,
                   std::string& error) {
    for (const RegisterFile& file : kRegisterFiles) {
        if (file.type != type || !fits_profile(file, profile)) continue;
        if (file.fixed >= 0 && static_cast<uint32_t>(file.fixed) != number) continue;
        name = file.letters;
        if (file.fixed < 0) name += std::to_string(number);
        return within_limit(profile, file, number, name, error);
    }
    error = "register " + std::to_string(number) + " of type " + std::to_string(type) +
            " is not a register of " + profile.name;
    return false;
}

int usage_by_name(const std::string& name) {
    for (size_t i = 0; i < sizeof(kUsageNames) / sizeof(kUsageNames[0]); ++i) {
        if (same_letters(name, kUsageNames[i])) return static_cast<int>(i);
    }
    return -1;
}

const char* usage_name(uint32_t usage) {
    return usage < sizeof(kUsageNames) / sizeof(kUsageNames[0]) ? kUsageNames[usage] : nullptr;
}

// Takes an optional majorness word and one type word, strips an array suffix, then tries samplers
// and numeric types. The constant's name and register fields are left alone; its shape may be
// partly written when false is returned.
bool parse_constant_type(const std::vector<std::string>& words, TableConstant& constant, std::string& error) {
    size_t at = 0;
    int major = 0;  // 1 row-major, 2 column-major, 0 not given
    if (at < words.size() && (words[at] == "row_major" || words[at] == "column_major")) {
        major = words[at] == "row_major" ? 1 : 2;
        ++at;
    }
    // Fails for no words, for a majorness word alone and for leftover words, so words[at] below is
    // known to exist.
    if (at + 1 != words.size()) {
        error = "a constant needs a type, a register and at most a register count";
        return false;
    }
    std::string type = words[at];
    constant.elements = 1;
    const size_t bracket = type.find('[');
    if (bracket != std::string::npos) {
        const std::string count = type.substr(bracket + 1);
        char* end = nullptr;
        const unsigned long elements = std::strtoul(count.c_str(), &end, 10);
        // strtoul accepts leading blanks and signs, hence the digit test, and what follows the
        // number must be exactly the closing bracket. float4x4[2] gives 2 elements. A number too
        // large for strtoul comes back as the largest unsigned long and fails the 0xFFFF test.
        if (count.empty() || !std::isdigit(static_cast<unsigned char>(count[0])) || std::string(end) != "]" ||
            elements == 0 || elements > 0xFFFF) {
            error = "bad array size in '" + type + "'";
            return false;
        }
        constant.elements = static_cast<uint16_t>(elements);
        type.resize(bracket);
    }
    for (const SamplerTypeName& sampler : kSamplerTypes) {
        if (!same_letters(type, sampler.name)) continue;
        if (major != 0) {
            error = "only a matrix is row_major or column_major";
            return false;
        }
        constant.parameter_class = ParameterClass::object;
        constant.parameter_type = sampler.type;
        constant.rows = 1;
        constant.columns = 1;
        return true;
    }
    for (const NumericTypeName& numeric : kNumericTypes) {
        const size_t length = std::strlen(numeric.name);
        // A case-sensitive prefix test. The rest is the shape: nothing for a scalar, one digit for
        // a vector, digit-x-digit for a matrix.
        if (type.compare(0, length, numeric.name) != 0) continue;
        const std::string shape = type.substr(length);
        constant.parameter_type = numeric.type;
        if (shape.empty()) {
            constant.parameter_class = ParameterClass::scalar;
            constant.rows = constant.columns = 1;
        } else if (shape.size() == 1 && digit_1_to_4(shape[0])) {
            constant.parameter_class = ParameterClass::vector;
            constant.rows = 1;
            constant.columns = static_cast<uint16_t>(shape[0] - '0');
        } else if (shape.size() == 3 && digit_1_to_4(shape[0]) && shape[1] == 'x' && digit_1_to_4(shape[2])) {
            // A matrix without a majorness word is column-major. float4x3 has 4 rows and 3 columns
            // either way; the class alone records the order.
            constant.parameter_class =
                major == 1 ? ParameterClass::matrix_rows : ParameterClass::matrix_columns;
            constant.rows = static_cast<uint16_t>(shape[0] - '0');
            constant.columns = static_cast<uint16_t>(shape[2] - '0');
            // Returns here because a matrix may carry a majorness word; scalars and vectors go on
            // to the check below.
            return true;
        } else {
            break;
        }
        if (major != 0) {
            error = "only a matrix is row_major or column_major";
            return false;
        }
        return true;
    }
    error = "unknown constant type '" + words[at] + "'";
    return false;
}

// Writes text only for what parse_constant_type would read back to the same class, type and shape.
// The rest, such as zero elements or a vector with two rows, gives an empty string.
std::string constant_type_text(const TableConstant& constant) {
    if (constant.elements == 0) return std::string();
    const std::string array = constant.elements > 1 ? "[" + std::to_string(constant.elements) + "]" : "";
    if (constant.parameter_class == ParameterClass::object) {
        if (constant.rows != 1 || constant.columns != 1) return std::string();
        for (const SamplerTypeName& sampler : kSamplerTypes) {
            if (sampler.type == constant.parameter_type) return sampler.name + array;
        }
        return std::string();
    }
    const char* base = nullptr;
    for (const NumericTypeName& numeric : kNumericTypes) {
        if (numeric.type == constant.parameter_type) base = numeric.name;
    }
    if (!base || constant.rows < 1 || constant.rows > 4 || constant.columns < 1 || constant.columns > 4) {
        return std::string();
    }
    switch (constant.parameter_class) {
        case ParameterClass::scalar:
            if (constant.rows != 1 || constant.columns != 1) return std::string();
            return base + array;
        case ParameterClass::vector:
            if (constant.rows != 1) return std::string();
            return base + std::to_string(constant.columns) + array;
        case ParameterClass::matrix_rows:
        case ParameterClass::matrix_columns: {
            const std::string shape =
                base + std::to_string(constant.rows) + "x" + std::to_string(constant.columns) + array;
            return constant.parameter_class == ParameterClass::matrix_rows ? "row_major " + shape : shape;
        }
        default:
            return std::string();
    }
}

// In the boolean set each component takes a register, so a bool2x3 takes 6. Elsewhere a matrix
// takes one per row or column, by its class: row_major float4x3[2] takes 4 * 2 = 8, the
// column-major form 3 * 2 = 6. The register set, class and shape must be filled in first.
uint32_t default_register_count(const TableConstant& constant) {
    uint32_t per_element = 1;
    if (constant.register_set == RegisterSet::boolean) {
        per_element = uint32_t{constant.rows} * constant.columns;
    } else if (constant.parameter_class == ParameterClass::matrix_rows) {
        per_element = constant.rows;
    } else if (constant.parameter_class == ParameterClass::matrix_columns) {
        per_element = constant.columns;
    }
    return per_element * constant.elements;
}

// Lays out header, constant infos, type records and texts in that order, with offsets counted from
// the start of the table, after the tag. With two constants the types start at 28 + 2 * 20 = 68
// and the texts at 68 + 2 * 16 = 100.
std::vector<uint32_t> constant_table_block(const std::string& creator, const std::string& target,
                                           uint32_t version, const std::vector<TableConstant>& constants) {
    constexpr uint32_t kHeaderSize = 28;
    constexpr uint32_t kInfoSize = 20;
    constexpr uint32_t kTypeSize = 16;
    const uint32_t count = static_cast<uint32_t>(constants.size());
    const uint32_t types_offset = kHeaderSize + kInfoSize * count;
    const uint32_t texts_offset = types_offset + kTypeSize * count;

    std::string texts;
    // Texts collect in a buffer of their own, because the records ahead of them need the offsets
    // first. The offset is taken before the text is appended.
    auto add_text = [&texts, texts_offset](const std::string& text) {
        const uint32_t offset = texts_offset + static_cast<uint32_t>(texts.size());
        texts += text;
        texts += '\0';
        return offset;
    };
    const uint32_t creator_offset = add_text(creator);
    const uint32_t target_offset = add_text(target);

    std::string table;
    put_u32(table, kHeaderSize);
    put_u32(table, creator_offset);
    put_u32(table, version);
    put_u32(table, count);
    put_u32(table, kHeaderSize);
    put_u32(table, 0);  // flags
    put_u32(table, target_offset);
    for (uint32_t i = 0; i < count; ++i) {
        const TableConstant& constant = constants[i];
        put_u32(table, add_text(constant.name));
        put_u16(table, static_cast<uint32_t>(constant.register_set));
        put_u16(table, constant.register_index);
        put_u16(table, constant.register_count);
        put_u16(table, 0);
        // Info i points at type record i, so the next loop has to walk the constants in the same
        // order.
        put_u32(table, types_offset + kTypeSize * i);
        put_u32(table, 0);  // no default value
    }
    for (const TableConstant& constant : constants) {
        put_u16(table, static_cast<uint32_t>(constant.parameter_class));
        put_u16(table, static_cast<uint32_t>(constant.parameter_type));
        put_u16(table, constant.rows);
        put_u16(table, constant.columns);
        put_u16(table, constant.elements);
        put_u16(table, 0);  // no structure members
        put_u32(table, 0);
    }
    table += texts;
    table.resize((table.size() + 3) / 4 * 4, '\0');

    std::vector<uint32_t> block;
    // Counts the tokens after the comment token, which are the tag and the table: 104 bytes of
    // table give 1 + 26 = 27.
    const uint32_t length = 1 + static_cast<uint32_t>(table.size() / 4);
    block.push_back(platform::kOpComment | (length << platform::kCommentLengthShift));
    block.push_back(kTableTag);
    for (size_t i = 0; i < table.size(); i += 4) {
        // Goes through uint8_t because a negative char would sign-extend over the higher bytes.
        // The padding above guarantees that table[i + 3] exists.
        block.push_back(static_cast<uint32_t>(static_cast<uint8_t>(table[i])) |
                        static_cast<uint32_t>(static_cast<uint8_t>(table[i + 1])) << 8 |
                        static_cast<uint32_t>(static_cast<uint8_t>(table[i + 2])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(table[i + 3])) << 24);
    }
    return block;
}

}  // namespace shader_syntax
