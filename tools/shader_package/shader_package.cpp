/*
 * Builds shader packages in memory: a key count, then for each key its length, its text, the size
 * of its bytecode and the bytecode. Keys are sorted and made unique first, so the caller's order
 * does not matter. The bytecode is either synthetic, a constant table chosen by the key's profile
 * and family followed by fixed instructions, or assembled from program text. write_shader_package
 * puts the assembled kind on disk.
 */
#include "shader_package/shader_package.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <utility>

#include "core/render/shaders/shader_set.h"
#include "core/render/shadow/shadow_constants.h"
#include "shader_asm/shader_asm.h"
#include "shader_package/shader_programs.h"

namespace {

// Little-endian bytes.
class Bytes {
public:
    // Keeps the low 16 bits of value and returns the object, so that a record can be written as
    // one chain in field order.
    Bytes& u16(uint32_t value) {
        text_ += static_cast<char>(value & 0xFF);
        text_ += static_cast<char>((value >> 8) & 0xFF);
        return *this;
    }
    Bytes& u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    Bytes& raw(const std::string& bytes) {
        text_ += bytes;
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

struct Constant {
    const char* name;
    uint32_t register_set;  // 2 float4, 3 sampler
    uint32_t register_index;
    uint32_t register_count;
    uint32_t parameter_class;  // 0 scalar, 1 vector, 2 matrix rows, 4 object
    uint32_t parameter_type;   // 3 float, 12 sampler2d
    uint32_t rows;
    uint32_t columns;
    uint32_t elements;
};

// Register ranges must not overlap: mWorldViewProjection takes 0 to 3, and mBones, two elements of
// four rows each, takes 6 to 13.
const Constant kVertexConstants[] = {
    {"mWorldViewProjection", 2, 0, 4, 2, 3, 4, 4, 1},
    {"vFogBoundaries", 2, 4, 1, 1, 3, 1, 4, 1},
    {"fTime", 2, 5, 1, 0, 3, 1, 1, 1},
    {"mBones", 2, 6, 8, 2, 3, 4, 4, 2},
};

// Samplers and float constants are numbered apart, so sDiffuseMap and vColorFog can both sit at 0.
const Constant kPixelConstants[] = {
    {"sDiffuseMap", 3, 0, 1, 4, 12, 1, 1, 1},
    {"vColorFog", 2, 0, 1, 1, 3, 1, 4, 1},
    {"vColorMain", 2, 1, 1, 1, 3, 1, 4, 1},
};

// The model families (dynamic and water) also take what their passes set.
const Constant kModelVertexConstants[] = {
    {"mWorldViewProjection", 2, 0, 4, 2, 3, 4, 4, 1},
    {"vFogBoundaries", 2, 4, 1, 1, 3, 1, 4, 1},
    {"fTime", 2, 5, 1, 0, 3, 1, 1, 1},
    {"mBones", 2, 6, 8, 2, 3, 4, 4, 2},
    {"mWorld", 2, 14, 4, 2, 3, 4, 4, 1},
    {"mWorldView", 2, 18, 4, 2, 3, 4, 4, 1},
    {"mViewProjection", 2, 22, 4, 2, 3, 4, 4, 1},
    {"mViewInverse", 2, 26, 4, 2, 3, 4, 4, 1},
    {"vTT0", 2, 30, 1, 1, 3, 1, 4, 1},
    {"vTT1", 2, 31, 1, 1, 3, 1, 4, 1},
    {"vObjectSpaceEyePos", 2, 32, 1, 1, 3, 1, 4, 1},
    {"vFalloff", 2, 33, 1, 1, 3, 1, 4, 1},
    {"vObjectSpaceLightPos", 2, 34, 1, 1, 3, 1, 4, 1},
    {"vLightDirection", 2, 35, 1, 1, 3, 1, 4, 1},
    {"vInvLightRadius", 2, 36, 1, 1, 3, 1, 4, 1},
    {"mLightTransform", 2, 37, 4, 2, 3, 4, 4, 1},
    {shadow_slots::kLightSpace.name, 2, 41, shadow_slots::kLightSpace.registers, 2, 3, 4, 3, 1},
    {shadow_slots::kSplitPlaces.name, 2, 44, shadow_slots::kSplitPlaces.registers, 2, 3, 4, 4, 1},
    {shadow_slots::kNormalOffsets.name, 2, 48, shadow_slots::kNormalOffsets.registers, 1, 3, 1, 4, 1},
};

// Registers below 32, the pixel shader 2.0 budget.
const Constant kModelPixelConstants[] = {
    {"sDiffuseMap", 3, 0, 1, 4, 12, 1, 1, 1},
    {"sLightMap", 3, 1, 1, 4, 12, 1, 1, 1},
    {"sNormalMap", 3, 2, 1, 4, 12, 1, 1, 1},
    {"sSpecularMap", 3, 3, 1, 4, 12, 1, 1, 1},
    {"sLightMaskMap", 3, 4, 1, 4, 12, 1, 1, 1},
    {"sLightAttenuationMap", 3, 5, 1, 4, 12, 1, 1, 1},
    {"sLightCubeMap", 3, 6, 1, 4, 12, 1, 1, 1},
    {"vColorFog", 2, 0, 1, 1, 3, 1, 4, 1},
    {"vColorMain", 2, 1, 1, 1, 3, 1, 4, 1},
    {"vColorAmbient", 2, 2, 1, 1, 3, 1, 4, 1},
    {"vColorDiffuse", 2, 3, 1, 1, 3, 1, 4, 1},
    {"vColorSpecular", 2, 4, 1, 1, 3, 1, 4, 1},
    {"vColorGlobal", 2, 5, 1, 1, 3, 1, 4, 1},
    {"vColorEnvironment", 2, 6, 1, 1, 3, 1, 4, 1},
    {"vTT0", 2, 7, 1, 1, 3, 1, 4, 1},
    {"vTT1", 2, 8, 1, 1, 3, 1, 4, 1},
    {"vTT3", 2, 9, 1, 1, 3, 1, 4, 1},
    {shadow_slots::kParams.name, 2, 10, shadow_slots::kParams.registers, 1, 3, 1, 4, 1},
    {shadow_slots::kSplitDepths.name, 2, 11, shadow_slots::kSplitDepths.registers, 1, 3, 1, 4, 1},
    {"vShadowLightDirection", 2, 12, 1, 1, 3, 1, 4, 1},
    {"vLightV1", 2, 13, 1, 1, 3, 1, 4, 1},
    {"vLightV2", 2, 14, 1, 1, 3, 1, 4, 1},
    {"vFalloff", 2, 15, 1, 1, 3, 1, 4, 1},
    {"fTime", 2, 16, 1, 0, 3, 1, 1, 1},
    {shadow_slots::kSplitDepthMap.name, 2, 17, shadow_slots::kSplitDepthMap.registers, 2, 3, 4, 2, 1},
    {"vColorLightDiffuse", 2, 25, 1, 1, 3, 1, 4, 1},
    {"vColorLightSpecular", 2, 26, 1, 1, 3, 1, 4, 1},
};

// These sizes must match what constant_table writes: seven 32-bit header fields, then 4 + 4 * 2 +
// 2 * 4 = 20 bytes per info and 6 * 2 + 4 = 16 per type record.
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kConstantInfoSize = 20;
constexpr uint32_t kTypeInfoSize = 16;

// The constant-table comment's payload after its "CTAB" tag.
template <size_t N>
std::string constant_table(uint32_t version, const std::string& target, const Constant (&constants)[N]) {
    // Offsets count from the start of the table. With three constants the texts begin at 28 + 36 *
    // 3 = 136; the creator takes 20 bytes with its zero, so the target lands at 156 and, for
    // ps_2_0, the first name at 163.
    const uint32_t texts_base = kHeaderSize + (kConstantInfoSize + kTypeInfoSize) * N;
    std::string texts;
    auto add_text = [&texts, texts_base](const std::string& text) {
        uint32_t offset = texts_base + static_cast<uint32_t>(texts.size());
        texts += text;
        texts += '\0';
        return offset;
    };
    const uint32_t creator = add_text("shader-package-tool");
    const uint32_t target_offset = add_text(target);
    uint32_t names[N];
    for (size_t i = 0; i < N; ++i) names[i] = add_text(constants[i].name);

    Bytes out;
    out.u32(kHeaderSize).u32(creator).u32(version).u32(N).u32(kHeaderSize).u32(0).u32(target_offset);
    for (size_t i = 0; i < N; ++i) {
        const Constant& c = constants[i];
        // Info i refers to type record i, so the next loop must keep this order. With three
        // constants, record 1 is at 28 + 60 + 16 = 104.
        const uint32_t type_info =
            kHeaderSize + kConstantInfoSize * N + kTypeInfoSize * static_cast<uint32_t>(i);
        out.u32(names[i]).u16(c.register_set).u16(c.register_index).u16(c.register_count).u16(0);
        out.u32(type_info).u32(0);
    }
    for (const Constant& c : constants) {
        out.u16(c.parameter_class)
            .u16(c.parameter_type)
            .u16(c.rows)
            .u16(c.columns)
            .u16(c.elements)
            .u16(0)
            .u32(0);
    }
    out.raw(texts);
    std::string table = out.str();
    // token_stream counts the payload in 32-bit units, so the table is padded with zeros to a
    // multiple of four; a remainder would be lost in its division.
    table.resize((table.size() + 3) / 4 * 4, '\0');
    return table;
}

template <size_t N>
std::string token_stream(uint32_t version, const std::string& target, const Constant (&constants)[N]) {
    const std::string payload = "CTAB" + constant_table(version, target, constants);
    Bytes out;
    out.u32(version);
    // The length sits in the upper half and covers the tag and the table but not this token. For
    // ps_2_0 with kPixelConstants the payload is 200 bytes, so the length is 50 and the token
    // 0x0032FFFE.
    out.u32(0xFFFE | static_cast<uint32_t>(payload.size() / 4) << 16).raw(payload);
    // mov r0, c0; end
    out.u32(0x02000001).u32(0x800F0000).u32(0xA0E40000).u32(0x0000FFFF);
    return out.str();
}

struct Profile {
    const char* name;
    uint32_t version;
};

const Profile kProfiles[] = {
    {"vs_2_0", 0xFFFE0200}, {"vs_2_a", 0xFFFE0201}, {"vs_3_0", 0xFFFE0300}, {"ps_2_0", 0xFFFF0200},
    {"ps_2_a", 0xFFFF0201}, {"ps_2_b", 0xFFFF0201}, {"ps_3_0", 0xFFFF0300},
};

}  // namespace

std::vector<std::string> complete_shader_package_keys() {
    ShaderSet set;
    return set.package_keys();
}

namespace {

// Keys of the model families: the dynamic and the two water families.
bool model_family_key(const std::string& key) {
    return key.find("dyn20") != std::string::npos || key.find("water") != std::string::npos;
}

}  // namespace

// Gives an empty string when the key starts with none of the listed profiles. The tables differ in
// length and so in array type, which is why each branch calls token_stream itself.
std::string synthetic_shader_bytecode(const std::string& key) {
    const bool model = model_family_key(key);
    for (const Profile& profile : kProfiles) {
        if (key.compare(0, 6, profile.name) != 0) continue;
        if (profile.name[0] == 'v') {
            return model ? token_stream(profile.version, profile.name, kModelVertexConstants)
                         : token_stream(profile.version, profile.name, kVertexConstants);
        }
        return model ? token_stream(profile.version, profile.name, kModelPixelConstants)
                     : token_stream(profile.version, profile.name, kPixelConstants);
    }
    return std::string();
}

std::string shader_package_bytes(std::vector<std::string> keys) {
    return shader_package_bytes(std::move(keys), {});
}

// replaced maps full keys to bytes of their own; entries whose key is not in the list have no
// effect. A key with neither a replacement nor a known profile is still written, with size 0.
std::string shader_package_bytes(std::vector<std::string> keys,
                                 const std::map<std::string, std::string>& replaced) {
    std::sort(keys.begin(), keys.end());
    // unique drops equal neighbours only, so the sort has to come first, and the count below is
    // right only after both.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // One token stream per profile and table, shared by all their keys.
    std::map<std::string, std::string> streams;
    Bytes out;
    out.u32(static_cast<uint32_t>(keys.size()));
    for (const std::string& key : keys) {
        // The cache key has to hold everything the stream depends on, which is the profile and the
        // family, so ps_2_0 and ps_2_0m are kept apart.
        const std::string profile = key.substr(0, 6) + (model_family_key(key) ? "m" : "");
        auto found = streams.find(profile);
        if (found == streams.end()) found = streams.emplace(profile, synthetic_shader_bytecode(key)).first;
        auto own = replaced.find(key);
        const std::string& bytes = own != replaced.end() ? own->second : found->second;
        out.u16(static_cast<uint32_t>(key.size())).raw(key);
        out.u32(static_cast<uint32_t>(bytes.size())).raw(bytes);
    }
    return out.str();
}

// bytes is assigned only after the last key has succeeded; on failure it keeps its old content and
// error names the key.
bool demo_shader_package_bytes(std::vector<std::string> keys, std::string& bytes, std::string& error,
                               bool shadows) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Keys that share a text share its assembly.
    std::map<std::string, std::string> assembled;
    Bytes out;
    out.u32(static_cast<uint32_t>(keys.size()));
    for (const std::string& key : keys) {
        const std::string text = shader_program_text(key, shadows);
        if (text.empty()) {
            error = "no program for " + key;
            return false;
        }
        auto found = assembled.find(text);
        if (found == assembled.end()) {
            std::vector<uint8_t> tokens;
            std::string reason;
            if (!assemble_shader(text, tokens, reason)) {
                error = key + ": " + reason;
                return false;
            }
            found = assembled.emplace(text, std::string(tokens.begin(), tokens.end())).first;
        }
        out.u16(static_cast<uint32_t>(key.size())).raw(key);
        out.u32(static_cast<uint32_t>(found->second.size())).raw(found->second);
    }
    bytes = out.str();
    return true;
}

bool write_shader_package(const std::string& path, const std::vector<std::string>& keys, std::string& error,
                          bool shadows) {
    std::string bytes;
    // The package is complete before the file is opened, because opening with trunc empties an
    // existing file; a failed assembly leaves that file as it was.
    if (!demo_shader_package_bytes(keys, bytes, error, shadows)) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // close flushes buffered data and can itself fail, so the stream is tested after it. A failure
    // here can leave a partial file.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Stores a model-family pixel shader's stream under a rain-map key and leaves the other keys their
// usual bytes. The result is empty when either kind of key is missing.
std::string package_with_model_rain_shader() {
    const std::vector<std::string> keys = complete_shader_package_keys();
    std::string rain_key;
    std::string model_pixel_key;
    for (const std::string& key : keys) {
        // The first matching key wins, and keys that also contain RENDER are passed over.
        if (rain_key.empty() && key.find("PS_RAINMAP") != std::string::npos &&
            key.find("RENDER") == std::string::npos)
            rain_key = key;
        if (model_pixel_key.empty() && key.compare(0, 2, "ps") == 0 && key.find("dyn20") != std::string::npos)
            model_pixel_key = key;
    }
    if (rain_key.empty() || model_pixel_key.empty()) return std::string();
    // The stream carries the model key's profile and constant table, whatever the rain key itself
    // starts with.
    return shader_package_bytes(keys, {{rain_key, synthetic_shader_bytecode(model_pixel_key)}});
}
