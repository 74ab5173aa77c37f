/*
 * Encodes Direct3D 9 shader instructions as 32-bit tokens. The free functions build single
 * parameter tokens, and the writer appends them behind an opcode token that carries their count.
 * The constructor places the version token, so a stream is made by constructing, appending in
 * program order and calling end() last; nothing checks that order or whether the instructions suit
 * the version. The two body functions at the end append whole programs to a writer the caller has
 * made for the matching shader version.
 */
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
    // Bit 0 is x and bit 3 is w, so "xz" gives 1 + 4 = 5. Only the letters x, y, z and w may
    // appear.
    uint32_t bits = 0;
    for (const char* c = components; *c; ++c) bits |= 1u << (std::strchr("xyzw", *c) - "xyzw");
    return bits;
}

// "xxyw" -> swizzle bits; shorter texts repeat their last component.
inline uint32_t swizzle(const char* components) {
    uint32_t bits = 0;
    // Each lane takes two bits, lane x lowest: "xy" reads as x, y, y, y and gives 0x54. The text
    // needs at least one letter, because the repeat reads index length - 1.
    const size_t length = std::strlen(components);
    for (size_t i = 0; i < 4; ++i) {
        const char c = components[i < length ? i : length - 1];
        bits |= static_cast<uint32_t>(std::strchr("xyzw", c) - "xyzw") << (2 * i);
    }
    return bits;
}

// The register type is split over two separate fields of the token; each mask keeps only the bits
// that belong to its field. An index too large for the number field is cut off silently.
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

// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000.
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
        // The length counts parameter tokens only, not this one. A relatively addressed source
        // takes two of them, the register and its address register, so both must be in params.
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
    // The four values travel inside the instruction as raw float bits, making its length 5 with
    // the destination.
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
    // Whole little-endian tokens of other written bytes (a constant-table
    // comment); a trailing partial token is dropped.
    Writer& bytes_as_tokens(const std::string& bytes) {
        // Adding to i, rather than subtracting from the unsigned size, keeps texts under four
        // bytes from wrapping round; 10 bytes give two tokens.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t token = 0;
            for (size_t b = 0; b < 4; ++b)
                token |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
            tokens_.push_back(token);
        }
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
            // Shifting fixes the low byte first whatever the byte order of the host.
            for (size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>(tokens_[i] >> (8 * b) & 0xFF);
        }
        return out;
    }

private:
    std::vector<uint32_t> tokens_;
};

// Two programs of the size and shape a game draws with, without their end
// token, so a caller may add a constant table after the version token first.
// A vs_2_0 skinned transform: three bones addressed through a0, a lighting
// loop over point lights addressed through aL, fog and texture coordinates
// (about 60 instructions).
inline void write_skinned_vertex_body(Writer& w) {
    const uint32_t r0 = dst(kRegTemp, 0), r1 = dst(kRegTemp, 1), r4 = dst(kRegTemp, 4), r9 = dst(kRegTemp, 9);
    const auto s = [](uint32_t type, uint32_t index, const char* sw = "xyzw", uint32_t mod = kSrcNone) {
        return src(type, index, swizzle(sw), mod);
    };
    // Only marks the constant as relative; the address register token has to follow it directly in
    // the parameter list.
    const auto bone = [](uint32_t base) { return src(kRegConst, base) | kParamRelative; };
    const uint32_t a0x = src(kRegAddress, 0, swizzle("x"));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.dcl(kUsageBlendWeight, 0, dst(kRegInput, 1));
    w.dcl(kUsageBlendIndices, 0, dst(kRegInput, 2));
    w.dcl(kUsageNormal, 0, dst(kRegInput, 3));
    w.dcl(kUsageTexCoord, 0, dst(kRegInput, 4));
    w.dcl(kUsageColor, 0, dst(kRegInput, 5));
    // c8 supplies the literals used below: x = 1, y = 0 and z = 3.
    w.def(8, 1.0f, 0.0f, 3.0f, 0.5f);
    // The loop runs 4 times with aL starting at 50 and stepping by 2, so the lights use c50/c51 up
    // to c56/c57.
    w.defi(0, 4, 50, 2, 0);
    // Each bone takes three constants, so the index is scaled by 3: bone 5 gives 15 and its rows
    // are c25 to c27.
    w.op(kOpMul, {r0, s(kRegInput, 2), s(kRegConst, 8, "z")});
    w.op(kOpMov, {dst(kRegTemp, 2, mask("x")), s(kRegConst, 8, "x")});
    // The vertex holds two weights and the third is what is left of 1: 0.5 and 0.3 leave 0.2 in
    // r2.x.
    w.op(kOpAdd, {dst(kRegTemp, 2, mask("x")), s(kRegTemp, 2, "x"), s(kRegInput, 1, "x", kSrcNeg)});
    w.op(kOpAdd, {dst(kRegTemp, 2, mask("x")), s(kRegTemp, 2, "x"), s(kRegInput, 1, "y", kSrcNeg)});
    const char* const weights[3] = {"x", "y", "x"};
    const char* const indices[3] = {"x", "y", "z"};
    for (uint32_t b = 0; b < 3; ++b) {
        const uint32_t weight = b < 2 ? s(kRegInput, 1, weights[b]) : s(kRegTemp, 2, "x");
        w.op(kOpMova, {dst(kRegAddress, 0, mask("x")), s(kRegTemp, 0, indices[b])});
        for (uint32_t row = 0; row < 3; ++row) {
            // Each row fills one component of r3, the mask 1 << row moving from x to z.
            w.op(kOpDp4, {dst(kRegTemp, 3, 1u << row), s(kRegInput, 0), bone(10 + row), a0x});
        }
        for (uint32_t row = 0; row < 3; ++row) {
            // Three components only, so the translation in the row's w does not shift the normal.
            w.op(kOpDp3, {dst(kRegTemp, 5, 1u << row), s(kRegInput, 3), bone(10 + row), a0x});
        }
        // The first bone has to write r1 and r4 outright, since they hold nothing yet; the later
        // ones add to them.
        if (b == 0) {
            w.op(kOpMul, {dst(kRegTemp, 1, mask("xyz")), s(kRegTemp, 3), weight});
            w.op(kOpMul, {dst(kRegTemp, 4, mask("xyz")), s(kRegTemp, 5), weight});
        } else {
            w.op(kOpMad, {dst(kRegTemp, 1, mask("xyz")), s(kRegTemp, 3), weight, s(kRegTemp, 1)});
            w.op(kOpMad, {dst(kRegTemp, 4, mask("xyz")), s(kRegTemp, 5), weight, s(kRegTemp, 4)});
        }
    }
    // The blend wrote xyz only; w must be 1 before the matrix below for its translation to count.
    w.op(kOpMov, {dst(kRegTemp, 1, mask("w")), s(kRegConst, 8, "x")});
    // Reads four rows, c0 to c3, though only c0 is named.
    w.op(kOpM4x4, {dst(kRegRastOut, 0), s(kRegTemp, 1), s(kRegConst, 0)});
    w.op(kOpNrm, {r4, s(kRegTemp, 4)});
    w.op(kOpDp3, {dst(kRegTemp, 6, mask("x")), s(kRegTemp, 4), s(kRegConst, 4, "xyzw", kSrcNeg)});
    w.op(kOpMax, {dst(kRegTemp, 6, mask("x")), s(kRegTemp, 6, "x"), s(kRegConst, 8, "y")});
    // Starts the colour sum in r9 with the directional light scaled by c6 plus the base c9; the
    // loop adds to it.
    w.op(kOpMad, {r9, s(kRegTemp, 6, "x"), s(kRegConst, 6), s(kRegConst, 9)});
    w.op(kOpLoop, {src(kRegLoop, 0), src(kRegConstInt, 0)});
    // Vector from the vertex to the light, whose position is at c[aL]; its colour is read from
    // c[aL + 1] further down.
    w.op(kOpAdd, {dst(kRegTemp, 7), src(kRegConst, 0) | kParamRelative, src(kRegLoop, 0),
                  s(kRegTemp, 1, "xyzw", kSrcNeg)});
    w.op(kOpDp3, {dst(kRegTemp, 8, mask("x")), s(kRegTemp, 7), s(kRegTemp, 7)});
    // Squared length in r8.x gives both factors: at distance 2 it is 4, rsq yields 0.5 to
    // normalise and rcp yields 0.25 as falloff.
    w.op(kOpRsq, {dst(kRegTemp, 8, mask("y")), s(kRegTemp, 8, "x")});
    w.op(kOpMul, {dst(kRegTemp, 7, mask("xyz")), s(kRegTemp, 7), s(kRegTemp, 8, "y")});
    w.op(kOpDp3, {dst(kRegTemp, 8, mask("z")), s(kRegTemp, 4), s(kRegTemp, 7)});
    w.op(kOpMax, {dst(kRegTemp, 8, mask("z")), s(kRegTemp, 8, "z"), s(kRegConst, 8, "y")});
    w.op(kOpRcp, {dst(kRegTemp, 8, mask("w")), s(kRegTemp, 8, "x")});
    w.op(kOpMul, {dst(kRegTemp, 8, mask("z")), s(kRegTemp, 8, "z"), s(kRegTemp, 8, "w")});
    w.op(kOpMad,
         {r9, s(kRegTemp, 8, "z"), src(kRegConst, 1) | kParamRelative, src(kRegLoop, 0), s(kRegTemp, 9)});
    w.op(kOpEndLoop);
    w.op(kOpMul, {dst(kRegAttrOut, 0), s(kRegTemp, 9), s(kRegInput, 5)});
    // Repeats the third matrix row because a vertex shader cannot read back the position output it
    // wrote.
    w.op(kOpDp4, {dst(kRegTemp, 6, mask("x")), s(kRegTemp, 1), s(kRegConst, 2)});
    w.op(kOpMad,
         {dst(kRegTemp, 6, mask("x")), s(kRegTemp, 6, "x"), s(kRegConst, 5, "x"), s(kRegConst, 5, "y")});
    w.op(kOpMov, {dst(kRegRastOut, 1, mask("x")), s(kRegTemp, 6, "x")});
    w.op(kOpMov, {dst(kRegOutput, 0, mask("xy")), s(kRegInput, 4)});
    w.op(kOpMul, {dst(kRegOutput, 1, mask("xy")), s(kRegInput, 4), s(kRegConst, 7)});
    w.op(kOpRet);
    (void)r1;
}

// A ps_2_0 textured and lit pixel: a diffuse map, a light map, a normal map
// lit by one direction, specular, fog colour blend (about 30 instructions).
inline void write_lit_pixel_body(Writer& w) {
    const auto s = [](uint32_t type, uint32_t index, const char* sw = "xyzw", uint32_t mod = kSrcNone) {
        return src(type, index, swizzle(sw), mod);
    };
    // In pixel shaders the address register type number stands for the texture coordinate
    // registers, so these are t0 to t2.
    for (uint32_t t = 0; t < 3; ++t) w.op(kOpDcl, {kParamTokenBit, dst(kRegAddress, t)});
    w.op(kOpDcl, {kParamTokenBit, dst(kRegInput, 0)});
    w.op(kOpDcl, {kParamTokenBit, dst(kRegInput, 1)});
    for (uint32_t i = 0; i < 3; ++i) w.dcl_sampler(kSampler2d, i);
    w.dcl_sampler(kSamplerCube, 3);
    w.def(7, 0.5f, 2.0f, 1.0f, 0.0f);
    w.op(kOpTex, {dst(kRegTemp, 0), s(kRegAddress, 0), s(kRegSampler, 0)});
    w.op(kOpTex, {dst(kRegTemp, 1), s(kRegAddress, 1), s(kRegSampler, 1)});
    w.op(kOpTex, {dst(kRegTemp, 2), s(kRegAddress, 0), s(kRegSampler, 2)});
    w.op(kOpTex, {dst(kRegTemp, 3), s(kRegAddress, 2), s(kRegSampler, 3)});
    // Spreads the stored normal from 0..1 to -1..1 with c7.y = 2 and c7.z = 1: a sample of 0.75
    // becomes 0.5.
    w.op(kOpMad, {dst(kRegTemp, 2), s(kRegTemp, 2), s(kRegConst, 7, "y"), s(kRegConst, 7, "z", kSrcNeg)});
    w.op(kOpNrm, {dst(kRegTemp, 4), s(kRegTemp, 2)});
    w.op(kOpDp3, {dst(kRegTemp, 5, mask("x")), s(kRegTemp, 4), s(kRegConst, 0)});
    w.op(kOpMax, {dst(kRegTemp, 5, mask("x")), s(kRegTemp, 5, "x"), s(kRegConst, 7, "w")});
    w.op(kOpMad, {dst(kRegTemp, 6), s(kRegTemp, 5, "x"), s(kRegConst, 1), s(kRegConst, 2)});
    w.op(kOpMul, {dst(kRegTemp, 6), s(kRegTemp, 6), s(kRegTemp, 1)});
    w.op(kOpMul, {dst(kRegTemp, 0), s(kRegTemp, 0), s(kRegInput, 0)});
    w.op(kOpMul, {dst(kRegTemp, 0, mask("xyz")), s(kRegTemp, 0), s(kRegTemp, 6)});
    // From here to r9.x is the half-vector highlight: the direction from t2 towards c3 is
    // normalised, added to the light direction c0 and normalised again.
    w.op(kOpAdd, {dst(kRegTemp, 7), s(kRegConst, 3), s(kRegAddress, 2, "xyzw", kSrcNeg)});
    w.op(kOpNrm, {dst(kRegTemp, 8), s(kRegTemp, 7)});
    w.op(kOpAdd, {dst(kRegTemp, 8), s(kRegTemp, 8), s(kRegConst, 0)});
    w.op(kOpNrm, {dst(kRegTemp, 9), s(kRegTemp, 8)});
    w.op(kOpDp3, {dst(kRegTemp, 9, mask("x")), s(kRegTemp, 9), s(kRegTemp, 4)});
    // Clamped at c7.w = 0 before pow, so a surface turned away gives no highlight.
    w.op(kOpMax, {dst(kRegTemp, 9, mask("x")), s(kRegTemp, 9, "x"), s(kRegConst, 7, "w")});
    w.op(kOpPow, {dst(kRegTemp, 9, mask("x")), s(kRegTemp, 9, "x"), s(kRegConst, 4, "w")});
    w.op(kOpMul, {dst(kRegTemp, 10), s(kRegTemp, 9, "x"), s(kRegConst, 4)});
    w.op(kOpMad, {dst(kRegTemp, 0, mask("xyz")), s(kRegTemp, 10), s(kRegTemp, 3), s(kRegTemp, 0)});
    // cmp takes the second source when the first is at least 0. With c5.x at 0 the texture's alpha
    // stays; with c5.x at 1 the test value is -1 and alpha becomes c7.z = 1.
    w.op(kOpCmp, {dst(kRegTemp, 0, mask("w")), s(kRegConst, 5, "x", kSrcNeg), s(kRegTemp, 0, "w"),
                  s(kRegConst, 7, "z")});
    // v1.w weighs the lit colour against the fog colour c6: 1 leaves the pixel unfogged and 0
    // shows fog alone. Alpha is left out of the mask and keeps the result of cmp.
    w.op(kOpLrp, {dst(kRegTemp, 0, mask("xyz")), s(kRegInput, 1, "w"), s(kRegTemp, 0), s(kRegConst, 6)});
    w.op(kOpMov, {dst(kRegColorOut, 0, 0xF, kResultSaturate), s(kRegTemp, 0)});
}

}  // namespace shader_tokens
