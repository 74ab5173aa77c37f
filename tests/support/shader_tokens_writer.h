#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gfx/shader_tokens.h"

// Writes shader token streams instruction by instruction, for tests and
// benchmarks: the version token, then instructions whose length field is
// filled in, comments, and the end token.
namespace shader_tokens {

using namespace platform;

constexpr uint32_t vs(uint32_t major, uint32_t minor) {
    return kVertexVersionPrefix | major << 8 | minor;
}
constexpr uint32_t ps(uint32_t major, uint32_t minor) {
    return kPixelVersionPrefix | major << 8 | minor;
}

// "xy" -> write mask bits.
inline uint32_t mask(const char* components) {
    uint32_t bits = 0;
    for (const char* c = components; *c; ++c) bits |= 1u << (std::strchr("xyzw", *c) - "xyzw");
    return bits;
}

// "xxyw" -> swizzle bits; shorter texts repeat their last component.
inline uint32_t swizzle(const char* components) {
    uint32_t bits = 0;
    const size_t length = std::strlen(components);
    for (size_t i = 0; i < 4; ++i) {
        const char c = components[i < length ? i : length - 1];
        bits |= static_cast<uint32_t>(std::strchr("xyzw", c) - "xyzw") << (2 * i);
    }
    return bits;
}

inline uint32_t reg(uint32_t type, uint32_t index) {
    return kParamTokenBit | (type << kRegTypeLowShift & kRegTypeLowMask) |
           (type << kRegTypeHighShift & kRegTypeHighMask) | (index & kRegNumberMask);
}

inline uint32_t dst(uint32_t type, uint32_t index, uint32_t write_mask = 0xF, uint32_t result_mod = 0) {
    return reg(type, index) | write_mask << kWriteMaskShift | result_mod << kResultModShift;
}

inline uint32_t src(uint32_t type, uint32_t index, uint32_t swizzle_bits = kSwizzleIdentity,
                    uint32_t modifier = kSrcNone) {
    return reg(type, index) | swizzle_bits << kSwizzleShift | modifier << kSourceModShift;
}

inline uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class Writer {
public:
    explicit Writer(uint32_t version_token) { tokens_.push_back(version_token); }

    // An instruction and its parameter tokens; control is the opcode's bits 16..23.
    Writer& op(uint32_t opcode, std::initializer_list<uint32_t> params = {}, uint32_t control = 0,
               bool predicated = false) {
        tokens_.push_back(opcode | control << kOpcodeControlShift |
                          static_cast<uint32_t>(params.size()) << kInstructionLengthShift |
                          (predicated ? kInstructionPredicated : 0));
        tokens_.insert(tokens_.end(), params.begin(), params.end());
        return *this;
    }
    // dcl of an input or output register with its usage.
    Writer& dcl(uint32_t usage, uint32_t usage_index, uint32_t destination) {
        return op(kOpDcl, {kParamTokenBit | usage | usage_index << kDclUsageIndexShift, destination});
    }
    Writer& dcl_sampler(uint32_t type, uint32_t index) {
        return op(kOpDcl, {kParamTokenBit | type << kDclTextureTypeShift, dst(kRegSampler, index)});
    }
    Writer& def(uint32_t index, float x, float y, float z, float w) {
        return op(kOpDef,
                  {dst(kRegConst, index), float_bits(x), float_bits(y), float_bits(z), float_bits(w)});
    }
    Writer& defi(uint32_t index, int32_t x, int32_t y, int32_t z, int32_t w) {
        return op(kOpDefI, {dst(kRegConstInt, index), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                            static_cast<uint32_t>(z), static_cast<uint32_t>(w)});
    }
    Writer& defb(uint32_t index, bool value) {
        return op(kOpDefB, {dst(kRegConstBool, index), value ? 1u : 0u});
    }
    Writer& comment(std::initializer_list<uint32_t> payload) {
        tokens_.push_back(kOpComment | static_cast<uint32_t>(payload.size()) << kCommentLengthShift);
        tokens_.insert(tokens_.end(), payload.begin(), payload.end());
        return *this;
    }
    // Any tokens as they are, for damaged streams.
    Writer& raw(std::initializer_list<uint32_t> tokens) {
        tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
        return *this;
    }
    Writer& end() {
        tokens_.push_back(kOpEnd);
        return *this;
    }

    const std::vector<uint32_t>& tokens() const { return tokens_; }
    // Little-endian bytes of the stream.
    std::string bytes() const {
        std::string out(tokens_.size() * 4, '\0');
        for (size_t i = 0; i < tokens_.size(); ++i) {
            for (size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>(tokens_[i] >> (8 * b) & 0xFF);
        }
        return out;
    }

private:
    std::vector<uint32_t> tokens_;
};

}  // namespace shader_tokens
