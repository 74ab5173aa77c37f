/*
 * Checks the shader assembler and disassembler against hand-written tokens, against each other and
 * against the constant table reader, then runs the package tool as a separate program. Text goes
 * through assemble_shader to a byte stream, and disassemble_shader turns such a stream back into
 * text. The round-trip tests demand that assembling the printed text gives the same bytes again.
 * The refusal tests feed bad text or damaged tokens and check both the start of the message and
 * that the output was emptied. The tool tests work in a temporary folder on package files, which
 * hold one token stream under each key.
 */
#include "shader_asm/shader_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/foundation/data_container.h"
#include "core/foundation/memory_stream.h"
#include "platform/gfx/constant_table.h"
#include "support/container_file.h"
#include "support/run_program.h"
#include "support/shader_bytecode.h"
#include "support/temp_folder.h"

namespace {

using platform::ParameterClass;
using platform::ParameterType;
using platform::RegisterSet;

// Reads the stream as little-endian 32-bit words whatever the host's byte order: the bytes 1F 00
// 00 02 become 0x0200001F. The division rounds down, so one to three bytes left over at the end
// are dropped without notice.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        // The first three bytes are promoted to int and shifted by at most 16, which fits. The
        // fourth is cast to unsigned first, because a byte of 0x80 or more shifted by 24 would not
        // fit a signed int, and parameter tokens such as 0x800F0000 have that bit set.
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                   static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return words;
}

// The inverse of words_of: each word is written lowest byte first, so the end token 0x0000FFFF
// becomes FF FF 00 00. The tests use it to turn edited or expected tokens back into the byte form
// the disassembler takes.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    return bytes;
}

// Assembles text that is meant to be valid. The check has to be an EXPECT, since the ASSERT macros
// can only be used in functions returning void. A failure is therefore recorded but the caller
// carries on with whatever tokens came back, so a caller that needs a usable stream must test for
// that itself.
std::vector<uint8_t> assembled(const std::string& text) {
    std::vector<uint8_t> tokens;
    std::string error;
    EXPECT_TRUE(assemble_shader(text, tokens, error)) << error << "\n" << text;
    return tokens;
}

// One instruction (after the version line and "$table: none") and the tokens
// it must make, written in the form the disassembler prints.
struct EncodingCase {
    // Must keep the shape "vs_2_0", because the test picks the shader kind, major and minor
    // version out of characters 0, 3 and 5.
    const char* profile;
    // Compared with the printed text character for character, so it must use the disassembler's
    // own spelling and spacing and not just any form the assembler accepts.
    const char* line;
    std::vector<uint32_t> tokens;  // without the version and end tokens
};

// Pins the encoding in both directions. A round trip alone would not notice an assembler and a
// disassembler that share the same mistake, so the expected tokens are written out by hand here.
TEST(ShaderAssembler, WritesTheTokensOfEachOperandForm) {
    // An instruction token holds the opcode in its low bits and the number of following tokens in
    // bits 24 to 27. "mad_sat r0.xyz, v0, c[a0.x + 5], -r1_abs.x" has four operands but a length
    // of 5, because the relative address adds a token of its own. In its destination 0x80170000,
    // the 7 is the xyz mask and the 1 is saturation. Swizzles take two bits per component from the
    // lowest up: .zwxy is 2, 3, 0, 1, which packs to 0x4E, and the plain order packs to 0xE4.
    const EncodingCase cases[] = {
        {"vs_2_0", "dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
        {"vs_2_0", "dcl_texcoord1 v2", {0x0200001F, 0x80010005, 0x900F0002}},
        {"ps_2_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
        {"ps_2_0", "dcl_cube s1", {0x0200001F, 0x98000000, 0xA00F0801}},
        {"ps_2_0", "dcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
        {"ps_3_0", "dcl_texcoord_centroid v0.xy", {0x0200001F, 0x80000005, 0x90430000}},
        {"ps_3_0", "dcl vPos.xy", {0x0200001F, 0x80000000, 0x90031000}},
        {"vs_3_0", "dcl_texcoord3 o2.xy", {0x0200001F, 0x80030005, 0xE0030002}},
        {"vs_2_0", "def c4, 1, 0.5, -2, 0", {0x05000051, 0xA00F0004, 0x3F800000, 0x3F000000, 0xC0000000, 0}},
        {"vs_2_0",
         "def c0, 0x7FC00000, -0, 0.1, 3",
         {0x05000051, 0xA00F0000, 0x7FC00000, 0x80000000, 0x3DCCCCCD, 0x40400000}},
        {"vs_2_0", "defi i1, 4, -1, 0, 255", {0x05000030, 0xF00F0001, 4, 0xFFFFFFFF, 0, 255}},
        {"vs_2_0", "defb b3, true", {0x0200002F, 0xE00F0803, 1}},
        {"vs_2_0",
         "mad_sat r0.xyz, v0, c[a0.x + 5], -r1_abs.x",
         {0x05000004, 0x80170000, 0x90E40000, 0xA0E42005, 0xB0000000, 0x8C000001}},
        {"vs_2_0", "add r0, r0, c[aL + 2]", {0x04000002, 0x800F0000, 0x80E40000, 0xA0E42002, 0xF0E40800}},
        {"vs_2_a", "(!p0.y) mov r0, c0", {0x13000001, 0x800F0000, 0xBD551000, 0xA0E40000}},
        {"vs_2_a", "setp_ge p0.x, r0, c1.zwxy", {0x0303005E, 0xB0011000, 0x80E40000, 0xA04E0001}},
        {"ps_2_a", "ifc_gt r0.x, c0.y", {0x02010029, 0x80000000, 0xA0550000}},
        {"ps_2_0", "texldp r0, t0, s0", {0x03010042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
        {"ps_2_0", "texldb_pp r1.xyz, t1, s2", {0x03020042, 0x80270001, 0xB0E40001, 0xA0E40802}},
        {"vs_2_0", "loop aL, i0", {0x0200001B, 0xF0E40800, 0xF0E40000}},
        {"vs_2_0", "callnz l1, !b2", {0x0200001A, 0xA0E41001, 0xEDE40802}},
        {"vs_3_0", "sincos r0.xy, r1.x", {0x02000025, 0x80030000, 0x80000001}},
        {"vs_2_0",
         "sincos r0.xy, r1.x, c0, c1",
         {0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001}},
        {"vs_3_0", "mov o[aL + 1].xy, r0", {0x03000001, 0xE0032001, 0xF0E40800, 0x80E40000}},
        {"ps_2_0", "mov oC0, -r0_bx2.x", {0x02000001, 0x800F0800, 0x85000000}},
        {"ps_2_0", "mov oDepth, 1-r0.z", {0x02000001, 0x900F0800, 0x86AA0000}},
        {"vs_2_0", "mov oPos, r0", {0x02000001, 0xC00F0000, 0x80E40000}},
        {"vs_2_0", "mov oT3.xy, r0.xy", {0x02000001, 0xE0030003, 0x80540000}},
        {"vs_2_0", "mova a0.x, r0.w", {0x0200002E, 0xB0010000, 0x80FF0000}},
        {"ps_2_0", "texkill t0", {0x01000041, 0xB00F0000}},
        {"vs_2_0", "endloop", {0x0000001D}},
    };
    for (const EncodingCase& test : cases) {
        SCOPED_TRACE(test.line);
        const bool pixel = test.profile[0] == 'p';
        // Any profile whose last character is not '0' gets minor version 1, so vs_2_a and ps_2_a
        // share their version token with the other extended 2.x profiles.
        const uint32_t minor = test.profile[5] == '0' ? 0 : 1;
        const uint32_t major = static_cast<uint32_t>(test.profile[3] - '0');
        // For "vs_2_a" this gives 0xFFFE0000 | 2 << 8 | 1, which is 0xFFFE0201; the shift binds
        // tighter than the bitwise or.
        std::vector<uint32_t> expected = {(pixel ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor};
        expected.insert(expected.end(), test.tokens.begin(), test.tokens.end());
        expected.push_back(0x0000FFFF);
        // "$table: none" keeps the assembler from putting a constant table between the version and
        // the instruction. Without it the stream would hold more than the version, the tested
        // tokens and the end token.
        const std::string text = std::string(test.profile) + "\n// $table: none\n" + test.line + "\n";
        EXPECT_EQ(words_of(assembled(text)), expected);

        // The disassembler prints the same line back.
        const std::vector<uint8_t> bytes = bytes_of(expected);
        std::string printed;
        std::string error;
        ASSERT_TRUE(disassemble_shader(bytes.data(), bytes.size(), printed, error)) << error;
        // With no table in the stream only the version token is left to name the profile, and that
        // cannot tell the 2.x variants apart. "vs_2_a" is therefore expected back as its first
        // five characters plus "x", "vs_2_x".
        const std::string profile =
            test.profile[5] == '0' ? test.profile : std::string(test.profile, 5) + "x";
        EXPECT_EQ(printed, profile + "\n// $table: none\n" + test.line + "\n");
    }
}

// Programs that use every instruction and operand form, each assembled,
// disassembled and assembled again.
const char* const kPrograms[] = {
    R"(vs_2_0
// $mWorldViewProjection row_major float4x4 c0
// $vFog float4 c4
// $mBones float4x3[24] c10
// $bSkin bool b0
// $iCount int4 i0
; the transform, with every arithmetic instruction
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_texcoord v4
dcl_texcoord1 v5
dcl_color v6
dcl_tangent v7
dcl_binormal v8
dcl_psize v9
def c100, 1, 0.5, -2, 0
def c101, 0x7FC00000, -0, 1e-3, 3.40282347e+38
def c102, 0xFF800000, 1e-45, 123456.789, -0.333333343
defi i1, 4, 0, 1, -1
defb b1, true
defb b2, false
mov r0, v0  // trailing comment
add r0.xyz, r0, -c4.x
sub r1, r0, c[a0.x + 5]
mad r2, r1, c0.xyzz, r0.wzyx
mul r3, r2.xy, c1_abs
rcp r4.x, r3.y
rsq r4.y, -r3_abs.z
dp3 r5.x, r4, r3
dp4 r5.y, r4, c2
min r6, r5, c3
max r6, r6, -r5
slt r7, r6, c4
sge r7, r6, c4
exp r8, r7.x
log r8, r7.y
lit r9, r8
dst r9, r8, r7
lrp r10, r9, r8, r7
frc r10, r9
m4x4 oPos, v0, c0
m4x3 r11.xyz, v0, c[a0.x + 10]
m3x4 r0, v3, c4
m3x3 r0.xyz, v3, c4
m3x2 r0.xy, v3, c4
pow r1, r0.x, c4.y
crs r1.xyz, r0, r2
sgn r1, r0, r2, r3
abs r1, r0
nrm r1, r0
sincos r1.xy, r0.x, c5, c6
mova a0.x, r0.x
mova a0, r0.xxyy
expp r1, r0.x
logp r1, r0.w
mov_sat oD0, v6
mov oD1.xyz, v6
mov oT0.xy, v4
mov oT7, v5
mov oFog, r0.x
mov oPts, r0.x
mov r0, c[a0.y + 1]
mov r0, c[a0.xyzw]
rep i0
    add r0, r0, c4
    break
endrep
loop aL, i1
    add r0, r0, c[aL + 2]
    add r0, r0, c[aL.y]
endloop
if b0
    mov r0, c0
else
    mov r0, c1
endif
if !b1
endif
call l0
callnz l1, b1
callnz l2, !b2
ret
label l0
mov r1, r0
ret
label l1
ret
label l2
ret
nop
)",
    R"(vs_2_a
// $creator: A test compiler 9.29.952.3111
dcl_position v0
setp_gt p0, v0, c0
setp_eq p0.x, v0.x, c1
setp_ge p0.y, v0, c1
setp_lt p0, v0, c1
setp_ne p0, v0, c1
setp_le p0, v0, c1
(p0) add r0, v0, c0
(!p0) add r0, v0, c0
(p0.x) mov r1, c0
(!p0.yzwx) mov r1, c0
(p0.z) sincos r2.xy, r0.x, c2, c3
ifc_lt r0.x, c0.y
    mov oPos, r0
endif
ifc_eq r0.x, c0.y
endif
ifc_ge r0.x, c0.y
endif
ifc_ne r0.x, c0.y
endif
ifc_le r0.x, c0.y
endif
rep i0
    breakc_ge r0.x, c0.x
    breakc_gt r0.x, c0.x
    breakc_lt r0.x, c0.x
    breakc_eq r0.x, c0.x
    breakc_ne r0.x, c0.x
    breakc_le r0.x, c0.x
    breakp p0.x
    breakp !p0.y
endrep
if p0.x
    mov r0, c0
endif
callnz l0, p0.x
callnz l0, !p0.z
ret
label l0
ret
mov oPos, r12
)",
    R"(vs_3_0
// $mWorld float4x4 c0
// $mRows row_major float3x4 c4
// $vSmall float2 c8
// $fScale float c9
// $sHeight sampler2D s0
// $sEnv samplerCUBE s1
// $sVolume sampler3D s2
// $sAny sampler s3
// $mTrimmed float4x4[4] c10 14
dcl_position v0
dcl_texcoord2 v1
dcl_tessfactor v2
dcl_positiont v3
dcl_depth v4
dcl_sample v5
dcl_fog v6
dcl_2d s0
dcl_cube s1
dcl_volume s2
dcl_position o0
dcl_texcoord0 o1.xy
dcl_color1 o2
dcl_fog o3.x
dcl_psize o4.x
texldl r0, v1, s0
sincos r1.xy, r0.x
sincos r1.x, r0.w
loop aL, i0
    mov o[aL + 5], r0
    add r2, r2, v[aL]
endloop
mov_sat o1.xy, r0
mov r31, r0
mov o11, r31
)",
    R"(ps_2_0
// $sDiffuse sampler2D s0
// $vColor float4 c0
dcl t0.xy
dcl t1
dcl v0
dcl v1.xyz
dcl_pp t2
dcl_2d s0
dcl_cube s1
dcl_volume s2
def c31, 0.5, 0.25, 0, 1
texld r0, t0, s0
texldp r1, t1, s1
texldb r2, t0, s2
texld_pp r3, t0, s0
mul_sat r0, r0, v0
mul_pp r0, r0, v0
mul_sat_pp r0.xyz, r0, v0
cmp r1, r0, c0, c1
cmp r1, -r0_abs, c0, c1
dp2add r2.x, r0, c0, c1.x
texkill t0
texkill r0.xyz
mov oC0, r0
mov oC3, r0
mov oDepth, r0.z
lrp r0, t0.w, r1, r2
mov r11, r0.bgra
)",
    R"(ps_2_a
// $creator: Test
// $vColor float4 c0
dcl t0
dcl_2d s0
setp_gt p0, r0, c0
(p0.x) mov r0, c0
dsx r0, t0
dsy r0, t0
texldd r0, t0, s0, r1, r2
ifc_eq r0.x, c0.x
endif
rep i0
    breakc_ne r0.x, c0.y
endrep
mov r21, r0
)",
    R"(ps_2_b
// $sDiffuse samplerCUBE s0
dcl t0
dcl_cube s0
texld r31, t0, s0
mov oC0, r31
)",
    R"(ps_3_0
// $creator:
// $lights float4[8] c0
// $count int4 i0
// $flag bool b0
// $flags bool[4] b1
// $tiles int2x3 i4
dcl_texcoord0_centroid v0.xy
dcl_texcoord1 v1
dcl_color v2
dcl_color1_pp v3
dcl vPos.xy
dcl vFace
dcl_2d s0
dcl_cube s15
defi i0, 8, 0, 1, 0
loop aL, i0
    add r0, r0, c[aL]
    add r1, r1, c[aL + 4]_abs
    add r1, r1, v[aL]
endloop
texld r0, v0, s0
texldl r1, v1, s15
texldd r2, v0, s0, r3, r4
texkill v0
add r0, r0, vPos.xyxy
cmp r1, vFace, c0, c1
mov oC0, r0
mov oDepth, r0.x
mov oC0, r0_bias
mov oC0, -r0_bias
mov oC0, r0_bx2
mov oC0, -r0_bx2
mov oC0, r0_x2
mov oC0, -r0_x2
mov oC0, 1-r0
mov oC0, r0_dz
mov oC0, r0_dw
mov oC0, r0.rgba
mov oC0, r0.x_abs
mov_x2 r0, r1
mov_x4 r0, r1
mov_x8 r0, r1
mov_d2 r0, r1
mov_d4 r0, r1
mov_d8 r0, r1
mov r0, c223
)",
    R"(ps_2_0
// $table: none
// $comment: 0x12345678
// $comment+: 0x00000000 0xFFFFFFFF
dcl t0
// $comment:
mov oC0, t0
)",
};

// The programs contain indentation, remarks and alternative spellings that the printer does not
// have to reproduce. The comparison is therefore between token streams and not with the source
// text: program to first, first to text, text back to first.
TEST(ShaderAssembler, RoundTripsEveryInstructionAndOperandForm) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const std::vector<uint8_t> first = assembled(program);
        // assembled() only records a failure, so the test stops here before an empty stream
        // reaches the disassembler and causes misleading follow-up errors.
        ASSERT_FALSE(first.empty());
        std::string text;
        std::string error;
        ASSERT_TRUE(disassemble_shader(first.data(), first.size(), text, error)) << error;
        EXPECT_EQ(assembled(text), first) << text;
        // The text names the profile the program was written for.
        EXPECT_EQ(text.substr(0, 6), std::string(program, 6));

        // Printing is stable: the text of the text is the text.
        const std::vector<uint8_t> second = assembled(text);
        std::string again;
        ASSERT_TRUE(disassemble_shader(second.data(), second.size(), again, error)) << error;
        EXPECT_EQ(again, text);
    }
}

// Starts from streams that the ShaderBytecode helper built and not the assembler, so the text has
// to carry whatever distinguishes another writer's layout. The four cases are a table with a
// matrix, a pixel shader table with its own creator string, a comment placed ahead of the table,
// and no table at all.
TEST(ShaderAssembler, ProgramsOfAnotherTableWriterRoundTrip) {
    BytecodeConstant matrix{"world_view",
                            RegisterSet::float4,
                            0,
                            4,
                            ParameterClass::matrix_columns,
                            ParameterType::floating,
                            4,
                            4,
                            1,
                            0};
    BytecodeConstant sampler{
        "diffuse", RegisterSet::sampler, 0, 1, ParameterClass::object, ParameterType::sampler2d, 1, 1, 1, 0};
    const std::string streams[] = {
        ShaderBytecode().constant(matrix).bytes(),
        ShaderBytecode(ShaderBytecode::kPixelShader2).constant(sampler).creator("other").bytes(),
        ShaderBytecode(ShaderBytecode::kPixelShader2).before_table(ShaderBytecode::comment("note")).bytes(),
        ShaderBytecode(ShaderBytecode::kVertexShader2).without_table().bytes(),
    };
    for (const std::string& stream : streams) {
        const std::vector<uint8_t> bytes(stream.begin(), stream.end());
        std::string text;
        std::string error;
        ASSERT_TRUE(disassemble_shader(bytes.data(), bytes.size(), text, error)) << error;
        // Equality is byte for byte. A table that meant the same but was laid out differently
        // would fail.
        EXPECT_EQ(assembled(text), bytes) << text;
    }
}

// Reads the assembler's table back through platform::ConstantTable, so the directives are checked
// against the reader and not only against the disassembler.
TEST(ShaderAssembler, BuildsTheConstantTableTheLayerReads) {
    // The register counts follow from the types. A row_major float4x3 takes one register per row,
    // 4 in all, while the column-major one takes 3. bool2[3] takes one register per component, 2 *
    // 3 = 6. mBones would need 24 * 4 = 96 registers, but the trailing 72 overrides that while the
    // element count stays 24. It then covers c19 to c90, which leaves c91 for fTime.
    const std::vector<uint8_t> tokens = assembled(R"(ps_2_b
// $creator: the demo's templates
// $mWorld float4x4 c0
// $mRows row_major float4x3 c4
// $mColumns float4x3 c8
// $vLights float4[8] c11
// $mBones row_major float4x4[24] c19 72
// $iCount int4 i2
// $bFog bool b3
// $bFlags bool2[3] b4
// $sDiffuse sampler2D s1
// $sEnvironment samplerCUBE s2
// $fTime float c91
mov oC0, c0
)");
    platform::ConstantTable table;
    ASSERT_TRUE(table.load(tokens.data(), tokens.size())) << table.error_text();
    EXPECT_TRUE(table.pixel_shader());
    EXPECT_EQ(table.desc().creator, "the demo's templates");
    // 0xFFFF marks a pixel shader and 0x0201 is version 2 with minor 1, which is how ps_2_b is
    // encoded.
    EXPECT_EQ(table.desc().version, 0xFFFF0201u);

    struct Expected {
        const char* name;
        RegisterSet set;
        uint32_t index;
        uint32_t count;
        ParameterClass parameter_class;
        ParameterType type;
        uint32_t rows;
        uint32_t columns;
        uint32_t elements;
    };
    const Expected expected[] = {
        {"mWorld", RegisterSet::float4, 0, 4, ParameterClass::matrix_columns, ParameterType::floating, 4, 4,
         1},
        {"mRows", RegisterSet::float4, 4, 4, ParameterClass::matrix_rows, ParameterType::floating, 4, 3, 1},
        {"mColumns", RegisterSet::float4, 8, 3, ParameterClass::matrix_columns, ParameterType::floating, 4, 3,
         1},
        {"vLights", RegisterSet::float4, 11, 8, ParameterClass::vector, ParameterType::floating, 1, 4, 8},
        {"mBones", RegisterSet::float4, 19, 72, ParameterClass::matrix_rows, ParameterType::floating, 4, 4,
         24},
        {"iCount", RegisterSet::int4, 2, 1, ParameterClass::vector, ParameterType::integer, 1, 4, 1},
        {"bFog", RegisterSet::boolean, 3, 1, ParameterClass::scalar, ParameterType::boolean, 1, 1, 1},
        {"bFlags", RegisterSet::boolean, 4, 6, ParameterClass::vector, ParameterType::boolean, 1, 2, 3},
        {"sDiffuse", RegisterSet::sampler, 1, 1, ParameterClass::object, ParameterType::sampler2d, 1, 1, 1},
        {"sEnvironment", RegisterSet::sampler, 2, 1, ParameterClass::object, ParameterType::sampler_cube, 1,
         1, 1},
        {"fTime", RegisterSet::float4, 91, 1, ParameterClass::scalar, ParameterType::floating, 1, 1, 1},
    };
    // Matching the count as well as each name shows that the table holds no constants beyond the
    // eleven declared.
    ASSERT_EQ(table.constant_count(), sizeof(expected) / sizeof(expected[0]));
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.name);
        // Looked up by name, so the order in which the assembler stores the constants is free to
        // differ from the order of the directives.
        const platform::ConstantDesc* desc = table.constant_desc(table.constant_by_name(want.name));
        // Fatal, because the lines below dereference desc.
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->register_set, want.set);
        EXPECT_EQ(desc->register_index, want.index);
        EXPECT_EQ(desc->register_count, want.count);
        EXPECT_EQ(desc->parameter_class, want.parameter_class);
        EXPECT_EQ(desc->parameter_type, want.type);
        EXPECT_EQ(desc->rows, want.rows);
        EXPECT_EQ(desc->columns, want.columns);
        EXPECT_EQ(desc->elements, want.elements);
    }

    // A program that declares nothing still carries a table, and the text can leave it out.
    const std::vector<uint8_t> bare = assembled("vs_2_0\nmov oPos, v0\n");
    // The same table object is loaded again, so the zero count below also shows that loading
    // replaces the eleven constants read before.
    ASSERT_TRUE(table.load(bare.data(), bare.size())) << table.error_text();
    EXPECT_EQ(table.constant_count(), 0u);
    const std::vector<uint8_t> without = assembled("vs_2_0\n// $table: none\nmov oPos, v0\n");
    EXPECT_FALSE(table.load(without.data(), without.size()));
    // Distinguishes a program that carries no table from one whose table could not be read; load()
    // returns false here and the reason has to be asked for separately.
    EXPECT_TRUE(table.missing());
}

TEST(ShaderAssembler, RefusesBadTextNamingTheLine) {
    struct BadText {
        const char* text;
        // Only the start of the message is compared, so wording may follow it, but the line number
        // is always part of what is checked.
        const char* error;
    };
    const BadText cases[] = {
        {"vs_2_0\nfoo r0, r1\n", "line 2: unknown instruction 'foo'"},
        {"vs_2_0\nmov_bad r0, r1\n", "line 2: unknown instruction 'mov_bad'"},
        {"vs_2_0\nmov r0, q1\n", "line 2: bad register 'q1'"},
        {"vs_2_0\nmov r0, r1.xq\n", "line 2: bad swizzle '.xq'"},
        {"vs_2_0\nmov r0, r1.xyzwx\n", "line 2: bad swizzle '.xyzwx'"},
        {"vs_2_0\n\nmov r12, r0\n", "line 3: r12 is beyond vs_2_0's 12 temporary registers"},
        {"ps_2_0\nmov r0, c32\n", "line 2: c32 is beyond ps_2_0's 32 float constant registers"},
        {"vs_2_0\nmov r0, c[a0.x + 256]\n", "line 2: c256 is beyond vs_2_0's 256 float constant registers"},
        {"ps_2_0\ndefi i0, 1, 2, 3, 4\n", "line 2: i0 is not a register of ps_2_0"},
        {"vs_3_0\nmov oPos, r0\n", "line 2: oPos is not a register of vs_3_0"},
        {"vs_2_0\nsetp_gt p0, r0, r1\n", "line 2: p0 is not a register of vs_2_0"},
        {"mov r0, r1\n", "line 1: missing version line"},
        {"// nothing but a comment\n\n", "line 1: missing version line"},
        {"vs_1_1\nmov r0, r1\n", "line 1: missing version line"},
        {"vs_2_0\nadd r0, r1\n", "line 2: add takes 3 operands, not 2"},
        {"vs_2_0\nmov r0.yx, r1\n", "line 2: bad write mask '.yx'"},
        {"vs_2_0\ndcl_velocity v0\n", "line 2: unknown usage or sampler type 'velocity' of dcl"},
        {"ps_2_0\ndcl s0\n", "line 2: a sampler's dcl needs _2d, _cube or _volume"},
        {"vs_2_0\ndef r0, 1, 2, 3, 4\n", "line 2: def defines a c register"},
        {"vs_2_0\ndef c0, 1, x, 0, 0\n", "line 2: bad number 'x'"},
        {"vs_2_0\nsetp p0, r1, r2\n", "line 2: setp needs a comparison"},
        {"vs_2_0\nmov_gt r0, r1\n", "line 2: unknown instruction 'mov_gt'"},
        {"vs_2_a\n(r0) mov r0, r1\n", "line 2: only p0 predicates an instruction"},
        {"vs_2_0\nmov r0, c[r0.x]\n", "line 2: relative addressing takes a0 or aL, not 'r0.x'"},
        {"vs_2_0\nmov r0, -r1_dz\n", "line 2: bad source modifier '_dz'"},
        {"vs_2_0\nendif_sat\n", "line 2: endif has no destination for '_sat'"},
        {"vs_2_0\n// $x float5 c0\n", "line 2: unknown constant type 'float5'"},
        {"vs_2_0\n// $x sampler2D c0\n", "line 2: constant x: samplers live in s registers"},
        {"vs_2_0\n// $x float4 c0\n// $x float4 c1\n", "line 3: constant x is declared twice"},
        {"vs_2_0\n// $x float4 c0\n// $table: none\n", "line 3: '$table: none' after the table's directives"},
        {"vs_2_0\nmov r0, r1\n// $comment+: 0x1\n", "line 3: '$comment+:' without a '$comment:' before it"},
    };
    for (const BadText& test : cases) {
        SCOPED_TRACE(test.text);
        // Filled beforehand so that the check for an empty result proves the assembler clears its
        // output on failure and does not merely leave it untouched.
        std::vector<uint8_t> tokens = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(assemble_shader(test.text, tokens, error));
        // rfind with a start position of 0 can match only at the very beginning, so this is a
        // prefix test; any other outcome gives npos.
        EXPECT_EQ(error.rfind(test.error, 0), 0u) << error;
        EXPECT_TRUE(tokens.empty());
    }
}

// A small program of known token positions:
//   0 version, 1-2 a comment block, 3-5 dcl_position v0, 6-8 mov r0, v0,
//   9-12 add r1, r0, c0, 13 end.
std::vector<uint32_t> small_program() {
    // The damage cases index into this layout, so a change to the text moves every position they
    // name. "$table: none" keeps a table from shifting them, and the single-word comment takes two
    // tokens, its header and its payload. An instruction occupies its length plus one: add has
    // three operands and fills tokens 9 to 12.
    return words_of(
        assembled("vs_2_0\n// $table: none\n// $comment: 0x11111111\ndcl_position v0\n"
                  "mov r0, v0\nadd r1, r0, c0\n"));
}

// Each case breaks one rule of the stream in an otherwise valid program, and the message has to
// name the index of the token at fault.
TEST(ShaderDisassembler, RefusesDamagedStreamsWithTheReason) {
    struct Damage {
        const char* what;
        // Edits the words in place and may also add or remove some, which is why it takes the
        // whole vector and not a single token.
        std::function<void(std::vector<uint32_t>&)> damage;
        const char* error;
    };
    // The numbers in the messages come from the edited bit fields. 0x77 is opcode 119. 0x7FFFFFFE
    // holds 0x7FFF, or 32767, in the comment's length field above bit 16. OR-ing 12 into the token
    // of r0 makes it r12. A length of 2 on add leaves c0 outside the instruction, and a length of
    // 3 on mov takes in one token too many. The program has 14 tokens, so an appended one is token
    // 14, and without its end token the stream stops at index 13.
    const Damage cases[] = {
        {"an unknown opcode", [](std::vector<uint32_t>& t) { t[6] = 0x02000077; },
         "token 6: unknown opcode 119"},
        {"a register beyond the profile", [](std::vector<uint32_t>& t) { t[7] |= 12; },
         "token 7: r12 is beyond vs_2_0's 12 temporary registers"},
        {"a register the profile lacks", [](std::vector<uint32_t>& t) { t[7] = 0x800F0800; },
         "token 7: register 0 of type 8 is not a register of vs_2_0"},
        {"a comment longer than the stream", [](std::vector<uint32_t>& t) { t[1] = 0x7FFFFFFE; },
         "token 1: the comment block claims 32767 tokens"},
        {"an instruction longer than the stream", [](std::vector<uint32_t>& t) { t[9] = 0x0F000002; },
         "token 9: the instruction claims 15 tokens"},
        {"a length field too short", [](std::vector<uint32_t>& t) { t[9] = 0x02000002; },
         "token 9: the instruction's operands need more than the 2 tokens its length gives"},
        {"a length field too long", [](std::vector<uint32_t>& t) { t[6] = 0x03000001; },
         "token 6: mov's length field"},
        {"an operand that is no parameter", [](std::vector<uint32_t>& t) { t[8] = 0x10E40000; },
         "token 8: 0x10E40000 is no operand token"},
        {"tokens after the end", [](std::vector<uint32_t>& t) { t.push_back(0); },
         "token 14: 1 tokens follow"},
        {"no end token", [](std::vector<uint32_t>& t) { t.pop_back(); }, "token 13: the stream ends without"},
        {"a version of another model", [](std::vector<uint32_t>& t) { t[0] = 0xFFFE0101; },
         "token 0: version token 0xFFFE0101 is none of"},
        {"a reserved bit", [](std::vector<uint32_t>& t) { t[8] |= 0x4000; },
         "token 8: 0x90E44000 holds bits the text cannot carry"},
        {"an unknown comparison", [](std::vector<uint32_t>& t) { t[9] = 0x02070029; },
         "token 9: ifc with the unknown comparison 7"},
        {"an unknown source modifier", [](std::vector<uint32_t>& t) { t[8] |= 0x0E000000; },
         "token 8: unknown source modifier 14"},
    };
    for (const Damage& test : cases) {
        SCOPED_TRACE(test.what);
        // Built anew for each case, so that one case's damage does not carry into the next.
        std::vector<uint32_t> words = small_program();
        test.damage(words);
        const std::vector<uint8_t> bytes = bytes_of(words);
        // As with the assembler, old content is put in first to show that a refusal empties the
        // output.
        std::string text = "left over";
        std::string error;
        EXPECT_FALSE(disassemble_shader(bytes.data(), bytes.size(), text, error));
        EXPECT_EQ(error.rfind(test.error, 0), 0u) << error;
        EXPECT_TRUE(text.empty());
    }
}

// Tries each length from zero up to one byte short of the whole, including lengths that end in the
// middle of a word. Even the longest cut loses part of the end token, so none of them may pass as
// a complete program.
TEST(ShaderDisassembler, RefusesEveryCutOfAProgram) {
    const std::vector<uint8_t> whole = assembled(kPrograms[0]);
    for (size_t size = 0; size < whole.size(); ++size) {
        // For size 0 this is an empty vector, whose data() may be null; the disassembler has to
        // refuse that with a message too.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
        std::string text;
        std::string error;
        EXPECT_FALSE(disassemble_shader(cut.data(), cut.size(), text, error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

// Adds nothing to the base class and exists to group the tool's tests under their own name.
// GoogleTest constructs a new fixture object for each TEST_F, so the tests cannot pass state to
// each other through it.
class ShaderPackageTool : public TempFolderTest {};

TEST_F(ShaderPackageTool, DisasmPrintsOneProgramOfAPackage) {
    // Both texts are already in the disassembler's own form. The pixel one has to be, since the
    // tool's output is compared with it unchanged.
    const char* vertex =
        "vs_2_0\n// $mWorldViewProjection row_major float4x4 c0\ndcl_position v0\nm4x4 oPos, v0, c0\n";
    const char* pixel =
        "ps_2_0\n// $sDiffuseMap sampler2D s0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
    const std::vector<uint8_t> vertex_tokens = assembled(vertex);
    const std::vector<uint8_t> pixel_tokens = assembled(pixel);
    // The token bytes are passed as an iterator range because they contain zeros, at which a
    // string built from a plain character pointer would stop. Two programs are stored so that the
    // run below has to choose by key and cannot simply print whatever is there.
    write_file("shaders.0050",
               container_file({{"ps_2_0PS_MAIN", std::string(pixel_tokens.begin(), pixel_tokens.end())},
                               {"vs_2_0VS_MAIN", std::string(vertex_tokens.begin(), vertex_tokens.end())}}));

    const ProgramRun run =
        run_program(SHADER_PACKAGE_TOOL_PATH, {"disasm", "ps_2_0PS_MAIN", os_path("shaders.0050")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, pixel);

    // An unknown key must give status 1 and name the key on the error stream. The message is
    // searched for and not compared whole, so text around it may vary.
    const ProgramRun missing =
        run_program(SHADER_PACKAGE_TOOL_PATH, {"disasm", "vs_2_0VS_NONE", os_path("shaders.0050")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("holds no program vs_2_0VS_NONE"), std::string::npos) << missing.err;
}

// The tool packs two sets: the shadowless package is not the shadowed one's
// bytes, and none of its programs names a shadow constant or a sampler on
// the shadow atlas's stage, where the shadowed package's receivers do.
TEST_F(ShaderPackageTool, TheShadowlessPackageHoldsNoShadowCode) {
    // With a folder as its only argument the tool writes both packages there. The assertion is
    // fatal because everything below reads those files.
    const ProgramRun written = run_program(SHADER_PACKAGE_TOOL_PATH, {folder()});
    ASSERT_EQ(written.status, 0) << written.err;
    // A constant renamed in the shaders has to be renamed here as well, otherwise the search for
    // it finds nothing and the shadowless package passes without having been checked for it.
    const std::set<std::string> shadow_names = {
        "vShadowParams",        "vShadowSplitDepths",   "vShadowLightDirection",
        "mWorldToShadowSplit0", "mWorldToShadowSplit1", "mWorldToShadowSplit2",
        "mWorldToShadowSplit3", "sShadowSplits",        "mShadow"};
    const std::string shadowed = read_file("shaders.0050");
    const std::string shadowless = read_file("shadersNoShadows.0050");
    EXPECT_NE(shadowed, shadowless);
    // The tuple type is spelled out so that its second member is a reference to the string read
    // above and the package bytes are not copied; both strings outlive the loop.
    for (const auto& [name, file, expect_shadow] :
         {std::tuple<const char*, const std::string&, bool>{"shaders.0050", shadowed, true},
          std::tuple<const char*, const std::string&, bool>{"shadersNoShadows.0050", shadowless, false}}) {
        SCOPED_TRACE(name);
        MemoryStream stream;
        stream.wrap(file.data(), static_cast<int32_t>(file.size()));
        DataContainer package(0, name);
        ASSERT_GE(package.read(stream), 0);
        // Counts package items and not distinct programs, so a program stored under several keys
        // counts once for each.
        int32_t with_shadow = 0;
        for (int32_t i = 0; i < package.item_count(); ++i) {
            MemoryStream& item = *package.item(i).data;
            platform::ConstantTable table;
            // Each packed program must therefore carry a constant table; one assembled with
            // "$table: none" would fail here.
            ASSERT_TRUE(table.load(item.buffer(), static_cast<size_t>(item.size()))) << table.error_text();
            bool shadow = false;
            for (uint32_t c = 0; c < table.constant_count(); ++c) {
                const platform::ConstantDesc* desc = table.constant_desc(table.constant(c));
                // One match is enough, and later constants cannot reset the flag. The second
                // condition catches a sampler on register 12 even when its name is not in the
                // list.
                shadow = shadow || shadow_names.count(desc->name) != 0 ||
                         (desc->register_set == platform::RegisterSet::sampler && desc->register_index == 12);
            }
            if (shadow) ++with_shadow;
        }
        if (expect_shadow) {
            // Also guards the zero expected of the other package: if the names and the register no
            // longer matched anything, this count would drop and show it. At least 41 items have
            // to match.
            EXPECT_GT(with_shadow, 40);
        } else {
            EXPECT_EQ(with_shadow, 0);
        }
    }
}

// Repeats the round trip on the programs the tool really packs, which covers combinations that the
// hand-written programs above may not contain.
TEST_F(ShaderPackageTool, EveryProgramOfTheDemoPackagesRoundTrips) {
    const ProgramRun written = run_program(SHADER_PACKAGE_TOOL_PATH, {folder()});
    ASSERT_EQ(written.status, 0) << written.err;
    for (const char* name : {"shaders.0050", "shadersNoShadows.0050"}) {
        SCOPED_TRACE(name);
        const std::string file = read_file(name);
        MemoryStream stream;
        stream.wrap(file.data(), static_cast<int32_t>(file.size()));
        DataContainer package(0, name);
        ASSERT_GE(package.read(stream), 0);
        // An empty package would skip the loops below and let the test pass without checking
        // anything.
        ASSERT_GT(package.item_count(), 0);
        // Keys that share a program are checked once.
        std::set<std::string> programs;
        // The set is keyed by the program's bytes, so identical streams collapse into one entry
        // whatever keys they were stored under.
        for (int32_t i = 0; i < package.item_count(); ++i) {
            // Fatal, since the next line dereferences the pointer; the item's name is printed to
            // show which key has no data.
            ASSERT_NE(package.item(i).data, nullptr) << package.item(i).name.c_str();
            MemoryStream& item = *package.item(i).data;
            // The size is passed explicitly because token streams contain zero bytes. Without it
            // two different programs could be cut to the same short prefix and be taken for
            // duplicates.
            programs.emplace(reinterpret_cast<const char*>(item.buffer()), static_cast<size_t>(item.size()));
        }
        for (const std::string& program : programs) {
            const std::vector<uint8_t> bytes(program.begin(), program.end());
            std::string text;
            std::string error;
            ASSERT_TRUE(disassemble_shader(bytes.data(), bytes.size(), text, error)) << error;
            // The bytes include the constant table, so its layout has to survive the trip through
            // text as well as the instructions.
            EXPECT_EQ(assembled(text), bytes) << text;
        }
    }
}

}  // namespace
