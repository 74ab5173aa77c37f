// Shader token streams printed as assembly text, and assembly text read into
// token streams. Whatever one side accepts, the other reads back to the same
// bytes.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "shader_asm/shader_asm.h"

namespace {

// Printed text must assemble to the very bytes it came from.
void check_round_trip(const uint8_t* data, size_t size, const std::string& text) {
    std::vector<uint8_t> again;
    std::string error;
    if (!assemble_shader(text, again, error)) fuzz_fault("a disassembled program does not assemble");
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
        fuzz_fault("a disassembled program assembles to other bytes");
    }
}

const char* const kSeedTexts[] = {
    R"(vs_2_0
// $mWorldViewProjection row_major float4x4 c0
// $mBones float4x3[24] c10
// $bSkin bool b0
dcl_position v0
dcl_blendindices v1
dcl_texcoord1 v2
def c100, 1, 0.5, -2, 0
defi i0, 4, 0, 1, 0
mova a0.x, v1.x
m4x3 r0.xyz, v0, c[a0.x + 10]
m4x4 oPos, r0, c0
loop aL, i0
    add r1, r1, c[aL + 2]
endloop
if b0
    mov oT0.xy, v2
else
    mov oT0, -c100_abs.x
endif
call l0
ret
label l0
ret
)",
    R"(vs_3_0
// $creator: fuzz seeds
dcl_position v0
dcl_texcoord0 o1.xy
dcl_position o0
dcl_2d s0
texldl r0, v0, s0
sincos r1.xy, r0.x
setp_ge p0, r0, c0
(!p0.x) mov o[aL + 1], r1
mov o0, v0
)",
    R"(ps_2_b
// $sDiffuse sampler2D s0
// $vColor float4 c0
dcl t0.xy
dcl_2d s0
texldp_pp r0, t0, s0
cmp r1, -r0_abs, c0, 1-r0
dp2add_sat r2.x, r0_bx2, c0, c1.x
texkill r0.xyz
mov oC0, r0
)",
    R"(ps_3_0
// $table: none
// $comment: 0x12345678 0xFFFFFFFF
dcl_texcoord_centroid v0.xy
dcl vFace
dcl_cube s1
ifc_gt vFace, c0.x
    texld r0, v0, s1
endif
mov oDepth, r0.x
)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::string text;
    std::string error;
    if (disassemble_shader(data, size, text, error)) check_round_trip(data, size, text);

    // The same bytes as assembly text: what assembles must print and read back.
    std::vector<uint8_t> tokens;
    if (assemble_shader(input.text(), tokens, error)) {
        if (!disassemble_shader(tokens.data(), tokens.size(), text, error)) {
            fuzz_fault("an assembled program does not disassemble");
        }
        check_round_trip(tokens.data(), tokens.size(), text);
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (const char* text : kSeedTexts) {
        std::vector<uint8_t> tokens;
        std::string error;
        if (!assemble_shader(text, tokens, error)) fuzz_fault("a seed program does not assemble");
        seeds.emplace_back(tokens.begin(), tokens.end());
        seeds.emplace_back(text);
    }
    return seeds;
}
