#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The shader assembler and disassembler: text in the usual shader-assembly
// syntax to a token stream of profile 2.0 or 3.0 and back.
//
// Text, one statement a line:
//   vs_2_0                              the version line comes first (vs_2_0 vs_2_a vs_2_x vs_3_0
//                                       ps_2_0 ps_2_a ps_2_b ps_2_x ps_3_0)
//   dcl_position v0                     inputs by usage and index; dcl_texcoord1_centroid v2.xy
//   dcl_2d s0                           samplers: dcl_2d, dcl_cube, dcl_volume
//   dcl t0.xy                           ps_2_x inputs, and vPos / vFace in ps_3_0
//   def c4, 1, 0.5, -2, 0               defi i0, 3, 0, 1, 0     defb b0, true
//   mad_sat r0.xyz, v0, c[a0.x + 5], -r1_abs.x
//   (!p0.y) mov r0, c0                  predication; setp_gt, ifc_ne, breakc_le compare
//   texldp r0, t0, s0                   texld with its projected and biased forms texldp, texldb
// Source modifiers: -r, r_abs, -r_abs, r_bias, -r_bias, r_bx2, -r_bx2, r_x2, -r_x2, 1-r, r_dz, r_dw, !b.
// A swizzle of fewer than four components repeats its last one (.xy is .xyyy).
// Relative addressing: c[a0.x + 5], c5[a0.x], c[aL + 2]; a0 alone means a0.x.
// Comments start with "//" or ";". A 2.0 instruction's length field is filled;
// a predicated instruction's p0 token follows its destination.
//
// Directives, comments that start with "$", build the constant-table comment
// that follows the version token (any line, any order):
//   // $<name> [row_major] <type>[[elements]] <register> [<register count>]
//        types: bool, int, float, their vectors (float4) and matrices (float4x3, rows x columns;
//        column-major unless row_major is given), sampler, sampler1D, sampler2D, sampler3D,
//        samplerCUBE. The register's letter gives the register set: c float, i int, b bool,
//        s sampler. The count defaults to what the type takes.
//        e.g. // $mWorldViewProjection row_major float4x4 c0   // $mBones float4x3[24] c10
//   // $creator: <text>         the table's creator text (default "shader-asm")
//   // $table: none             no constant table at all
//   // $comment: 0x... 0x...    a comment block of these tokens at this place;
//   // $comment+: 0x...         more tokens of the block just started
// A def value written in hexadecimal (0x7FC00000) gives the float's bits.
// The table is the layer's constant-table layout: the 28-byte header, the
// constant infos, one type info per constant, then the creator, target and
// name texts. Its target is the version line's profile: ps_2_a and ps_2_b
// share their version token, so the disassembler prints the profile the
// table names, or vs_2_x / ps_2_x when there is none.

// Assembles the text; false with "line N: reason" in `error`, the tokens left empty.
bool assemble_shader(const std::string& text, std::vector<uint8_t>& tokens, std::string& error);

// Prints a token stream in the syntax above, such that assembling the text
// gives the same bytes back. A stream that is damaged, or that holds what the
// text cannot say, is refused with the reason (naming the token) in `error`.
bool disassemble_shader(const uint8_t* tokens, size_t size, std::string& text, std::string& error);
