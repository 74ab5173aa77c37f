#pragma once

#include <cstdint>

// The shader token stream: the numbers and bit fields of its tokens, and the
// operand shape of each instruction, shared by the translator and the tools
// that assemble and disassemble programs.
namespace platform {

enum ShaderOpcode : uint32_t {
    kOpNop = 0,
    kOpMov = 1,
    kOpAdd = 2,
    kOpSub = 3,
    kOpMad = 4,
    kOpMul = 5,
    kOpRcp = 6,
    kOpRsq = 7,
    kOpDp3 = 8,
    kOpDp4 = 9,
    kOpMin = 10,
    kOpMax = 11,
    kOpSlt = 12,
    kOpSge = 13,
    kOpExp = 14,
    kOpLog = 15,
    kOpLit = 16,
    kOpDst = 17,
    kOpLrp = 18,
    kOpFrc = 19,
    kOpM4x4 = 20,
    kOpM4x3 = 21,
    kOpM3x4 = 22,
    kOpM3x3 = 23,
    kOpM3x2 = 24,
    kOpCall = 25,
    kOpCallNz = 26,
    kOpLoop = 27,
    kOpRet = 28,
    kOpEndLoop = 29,
    kOpLabel = 30,
    kOpDcl = 31,
    kOpPow = 32,
    kOpCrs = 33,
    kOpSgn = 34,
    kOpAbs = 35,
    kOpNrm = 36,
    kOpSinCos = 37,
    kOpRep = 38,
    kOpEndRep = 39,
    kOpIf = 40,
    kOpIfc = 41,
    kOpElse = 42,
    kOpEndIf = 43,
    kOpBreak = 44,
    kOpBreakC = 45,
    kOpMova = 46,
    kOpDefB = 47,
    kOpDefI = 48,
    kOpTexCoord = 64,
    kOpTexKill = 65,
    kOpTex = 66,  // texld; texldp and texldb by its control bits
    kOpExpp = 78,
    kOpLogp = 79,
    kOpCnd = 80,
    kOpDef = 81,
    kOpCmp = 88,
    kOpBem = 89,
    kOpDp2Add = 90,
    kOpDsx = 91,
    kOpDsy = 92,
    kOpTexLdd = 93,
    kOpSetP = 94,
    kOpTexLdl = 95,
    kOpBreakP = 96,
    kOpPhase = 0xFFFD,
    kOpComment = 0xFFFE,
    kOpEnd = 0xFFFF,
};

enum ShaderRegisterType : uint32_t {
    kRegTemp = 0,      // r
    kRegInput = 1,     // v
    kRegConst = 2,     // c
    kRegAddress = 3,   // a0 in vertex programs, t in pixel programs
    kRegRastOut = 4,   // oPos, oFog, oPts
    kRegAttrOut = 5,   // oD
    kRegOutput = 6,    // oT before 3.0, o from 3.0
    kRegConstInt = 7,  // i
    kRegColorOut = 8,  // oC
    kRegDepthOut = 9,  // oDepth
    kRegSampler = 10,  // s
    kRegConst2 = 11,
    kRegConst3 = 12,
    kRegConst4 = 13,
    kRegConstBool = 14,  // b
    kRegLoop = 15,       // aL
    kRegTempFloat16 = 16,
    kRegMisc = 17,  // vPos (0), vFace (1)
    kRegLabel = 18,
    kRegPredicate = 19,  // p0
};

// Version tokens: 0xFFFE0000 | major << 8 | minor for vertex programs,
// 0xFFFF0000 | ... for pixel programs.
constexpr uint32_t kVertexVersionPrefix = 0xFFFE0000u;
constexpr uint32_t kPixelVersionPrefix = 0xFFFF0000u;

// Instruction token fields.
constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kOpcodeControlShift = 16;
constexpr uint32_t kOpcodeControlMask = 0x00FF0000u;
constexpr uint32_t kInstructionLengthShift = 24;
constexpr uint32_t kInstructionLengthMask = 0x0F000000u;
constexpr uint32_t kInstructionPredicated = 0x10000000u;
constexpr uint32_t kInstructionCoIssue = 0x40000000u;
constexpr uint32_t kCommentLengthShift = 16;
constexpr uint32_t kCommentLengthMask = 0x7FFF0000u;
// texld's control: projected or biased lookup.
constexpr uint32_t kTexLdProject = 1u << 16;
constexpr uint32_t kTexLdBias = 2u << 16;

// Comparisons of ifc, breakc and setp (control bits 16..18).
enum ShaderComparison : uint32_t {
    kCmpGt = 1,
    kCmpEq = 2,
    kCmpGe = 3,
    kCmpLt = 4,
    kCmpNe = 5,
    kCmpLe = 6,
};

// Parameter token fields (destination and source).
constexpr uint32_t kRegNumberMask = 0x000007FFu;
constexpr uint32_t kRegTypeLowShift = 28;
constexpr uint32_t kRegTypeLowMask = 0x70000000u;
constexpr uint32_t kRegTypeHighShift = 8;  // bits 11..12 hold type bits 3..4
constexpr uint32_t kRegTypeHighMask = 0x00001800u;
constexpr uint32_t kParamRelative = 0x00002000u;
constexpr uint32_t kParamTokenBit = 0x80000000u;
// Destination.
constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kResultModShift = 20;
constexpr uint32_t kResultModMask = 0x00F00000u;
constexpr uint32_t kResultSaturate = 1;
constexpr uint32_t kResultPartialPrecision = 2;
constexpr uint32_t kResultCentroid = 4;
constexpr uint32_t kDestShiftShift = 24;
constexpr uint32_t kDestShiftMask = 0x0F000000u;
// Source.
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleMask = 0x00FF0000u;
constexpr uint32_t kSwizzleIdentity = 0xE4u;  // .xyzw
constexpr uint32_t kSourceModShift = 24;
constexpr uint32_t kSourceModMask = 0x0F000000u;

enum ShaderSourceModifier : uint32_t {
    kSrcNone = 0,
    kSrcNeg = 1,
    kSrcBias = 2,
    kSrcBiasNeg = 3,
    kSrcSign = 4,
    kSrcSignNeg = 5,
    kSrcComp = 6,
    kSrcX2 = 7,
    kSrcX2Neg = 8,
    kSrcDz = 9,
    kSrcDw = 10,
    kSrcAbs = 11,
    kSrcAbsNeg = 12,
    kSrcNot = 13,
};

// The token after dcl: usage (bits 0..4) and usage index (bits 16..19) for
// inputs and outputs; the texture type (bits 27..30) for samplers.
constexpr uint32_t kDclUsageMask = 0x0000001Fu;
constexpr uint32_t kDclUsageIndexShift = 16;
constexpr uint32_t kDclUsageIndexMask = 0x000F0000u;
constexpr uint32_t kDclTextureTypeShift = 27;
constexpr uint32_t kDclTextureTypeMask = 0x78000000u;

enum ShaderSamplerType : uint32_t {
    kSampler2d = 2,
    kSamplerCube = 3,
    kSamplerVolume = 4,
};

// Declaration usages (the vertex declaration's usage numbers).
enum ShaderUsage : uint32_t {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsagePSize = 4,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageBinormal = 7,
    kUsageTessFactor = 8,
    kUsagePositionT = 9,
    kUsageColor = 10,
    kUsageFog = 11,
    kUsageDepth = 12,
    kUsageSample = 13,
};

// The operand shape of an instruction: its assembly name and how many
// destination and source parameters follow its token. dcl, def, defi and
// defb carry their own layout; sincos has two sources fewer from 3.0.
struct ShaderOpcodeInfo {
    ShaderOpcode opcode;
    const char* name;
    uint8_t destinations;
    uint8_t sources;
};

// Null for a number that names no instruction the layer knows.
const ShaderOpcodeInfo* shader_opcode_info(uint32_t opcode);
// Null for an unknown name.
const ShaderOpcodeInfo* shader_opcode_by_name(const char* name);

}  // namespace platform
