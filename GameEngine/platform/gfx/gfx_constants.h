/*
 * Defines the numbers that the device layer, its backends and its callers exchange, with small
 * constexpr helpers that pack and unpack them. Some enums are bit flags meant to be or-ed, others
 * are codes to compare whole, and a few words mix both by keeping a code in a masked field beside
 * flag bits. Most enums have a fixed 32-bit type, so that raw state values convert without a
 * change of size; the vertex declaration ones take a single byte. The limit constants are
 * exclusive bounds for tables indexed directly by state number.
 */
#pragma once

#include <cstdint>

// Constants of the graphics device layer. Every value is the number the
// original graphics runtime uses, because files and settings store them and
// the engine compares them: a blend factor read from a material, a texture
// format from a texture header, a pool remembered by a buffer.
namespace platform {

// Results: zero is success; a set top bit is a failure.
enum Result : uint32_t {
    kOk = 0,
    // A success that is not zero: comparing with kOk would treat it as an error, so test results
    // with succeeded() or failed().
    kOkNoAutoGen = 0x0876086F,
    kFail = 0x80004005,            // E_FAIL
    kNotImplemented = 0x80004001,  // E_NOTIMPL
    kOutOfMemory = 0x8007000E,     // E_OUTOFMEMORY
    kInvalidArg = 0x80070057,      // E_INVALIDARG
    kErrWrongTextureFormat = 0x88760818,
    kErrUnsupportedColorOperation = 0x88760819,
    kErrUnsupportedColorArg = 0x8876081A,
    kErrUnsupportedAlphaOperation = 0x8876081B,
    kErrUnsupportedAlphaArg = 0x8876081C,
    kErrTooManyOperations = 0x8876081D,
    kErrConflictingTextureFilter = 0x8876081E,
    kErrUnsupportedFactorValue = 0x8876081F,
    kErrConflictingRenderState = 0x88760821,
    kErrUnsupportedTextureFilter = 0x88760822,
    kErrConflictingTexturePalette = 0x88760826,
    kErrDriverInternalError = 0x88760827,
    kErrNotFound = 0x88760866,
    kErrMoreData = 0x88760867,
    // Lost means that the device cannot be reset yet; kErrDeviceNotReset means that it can be and
    // is waiting for the reset.
    kErrDeviceLost = 0x88760868,
    kErrDeviceNotReset = 0x88760869,
    kErrNotAvailable = 0x8876086A,
    kErrInvalidDevice = 0x8876086B,
    kErrInvalidCall = 0x8876086C,
    kErrDriverInvalidCall = 0x8876086D,
    kErrOutOfVideoMemory = 0x8876017C,
    kErrWasStillDrawing = 0x8876021C,
};

inline bool failed(uint32_t result) {
    // Looks at the top bit alone: 0x8876086C fails, while 0x0876086F passes although it is not
    // zero.
    return (result & 0x80000000u) != 0;
}
inline bool succeeded(uint32_t result) {
    return !failed(result);
}

// The runtime version the engine asks for when it creates the graphics system.
constexpr uint32_t kSdkVersion = 32;

// Four-character codes of the compressed and special formats.
constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
    // The first character lands in the lowest byte, so the code reads in order in little-endian
    // memory: 'D', 'X', 'T', '1' gives 0x31545844. Going through uint8_t keeps a negative char
    // from spreading its sign over the higher bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum Format : uint32_t {
    kFormatUnknown = 0,
    // Names list the channels from the highest bit down, so a little-endian A8R8G8B8 texel lies in
    // memory as blue, green, red, alpha. An X channel takes space but carries no data.
    kFormatR8G8B8 = 20,
    kFormatA8R8G8B8 = 21,
    kFormatX8R8G8B8 = 22,
    kFormatR5G6B5 = 23,
    kFormatX1R5G5B5 = 24,
    kFormatA1R5G5B5 = 25,
    kFormatA4R4G4B4 = 26,
    kFormatR3G3B2 = 27,
    kFormatA8 = 28,
    kFormatA8R3G3B2 = 29,
    kFormatX4R4G4B4 = 30,
    kFormatA2B10G10R10 = 31,
    kFormatA8B8G8R8 = 32,
    kFormatX8B8G8R8 = 33,
    kFormatG16R16 = 34,
    kFormatA2R10G10B10 = 35,
    kFormatA16B16G16R16 = 36,
    kFormatA8P8 = 40,
    kFormatP8 = 41,
    kFormatL8 = 50,
    kFormatA8L8 = 51,
    kFormatA4L4 = 52,
    kFormatV8U8 = 60,
    kFormatL6V5U5 = 61,
    kFormatX8L8V8U8 = 62,
    kFormatQ8W8V8U8 = 63,
    kFormatV16U16 = 64,
    kFormatA2W10V10U10 = 67,
    kFormatD16Lockable = 70,
    kFormatD32 = 71,
    kFormatD15S1 = 73,
    kFormatD24S8 = 75,
    kFormatD24X8 = 77,
    kFormatD24X4S4 = 79,
    kFormatD16 = 80,
    kFormatL16 = 81,
    kFormatD32FLockable = 82,
    kFormatD24FS8 = 83,
    kFormatVertexData = 100,
    kFormatIndex16 = 101,
    kFormatIndex32 = 102,
    kFormatQ16W16V16U16 = 110,
    kFormatR16F = 111,
    kFormatG16R16F = 112,
    kFormatA16B16G16R16F = 113,
    kFormatR32F = 114,
    kFormatG32R32F = 115,
    kFormatA32B32G32R32F = 116,
    kFormatCxV8U8 = 117,
    // Character codes use all four bytes, which keeps them far above the small numbers before them
    // and lets both kinds share one enum.
    kFormatUYVY = make_fourcc('U', 'Y', 'V', 'Y'),
    kFormatYUY2 = make_fourcc('Y', 'U', 'Y', '2'),
    kFormatR8G8B8G8 = make_fourcc('R', 'G', 'B', 'G'),
    kFormatG8R8G8B8 = make_fourcc('G', 'R', 'G', 'B'),
    kFormatDXT1 = make_fourcc('D', 'X', 'T', '1'),
    kFormatDXT2 = make_fourcc('D', 'X', 'T', '2'),
    kFormatDXT3 = make_fourcc('D', 'X', 'T', '3'),
    kFormatDXT4 = make_fourcc('D', 'X', 'T', '4'),
    kFormatDXT5 = make_fourcc('D', 'X', 'T', '5'),
    kFormatMulti2ARGB8 = make_fourcc('M', 'E', 'T', '1'),
};

// Bits per pixel of a format (per texel for the block formats: 4 for DXT1,
// 8 for DXT2..5); 0 for a format this layer cannot size.
uint32_t format_bits_per_pixel(Format format);
// DXT1..DXT5: stored in blocks of 4 x 4 texels.
bool format_is_compressed(Format format);
// Goes by the listed formats and not by size: kFormatL16 and kFormatR32F are as wide as depth
// formats but answer false.
bool format_is_depth_stencil(Format format);
// Whether a depth format holds a stencil.
bool format_has_stencil(Format format);
// Bytes of one row (of blocks, for the block formats) of a surface of the
// given width, and of the whole surface; 0 for a format that cannot be sized.
uint32_t surface_pitch(Format format, uint32_t width);
// The size is 64 bits wide because it can outgrow 32: 16384 x 16384 texels of 16 bytes make
// exactly 4294967296 bytes.
uint64_t surface_size(Format format, uint32_t width, uint32_t height);

// These are codes, not flags. Default is 0, so testing a pool as a bit would miss it.
enum Pool : uint32_t {
    kPoolDefault = 0,
    kPoolManaged = 1,
    kPoolSystemMem = 2,
    kPoolScratch = 3,
};

// Usage bits.
enum Usage : uint32_t {
    // Bits to combine; a dynamic write-only buffer, for example, is 0x200 | 0x8 = 0x208.
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageSoftwareProcessing = 0x10,
    kUsageDoNotClip = 0x20,
    kUsagePoints = 0x40,
    kUsageRtPatches = 0x80,
    kUsageNPatches = 0x100,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipMap = 0x400,
    kUsageDMap = 0x4000,
    // Only for format checks.
    kUsageQueryLegacyBumpMap = 0x8000,
    kUsageQuerySrgbRead = 0x10000,
    kUsageQueryFilter = 0x20000,
    kUsageQuerySrgbWrite = 0x40000,
    kUsageQueryPostPixelShaderBlending = 0x80000,
    kUsageQueryVertexTexture = 0x100000,
    kUsageQueryWrapAndMip = 0x200000,
};

// Lock flags.
enum LockFlag : uint32_t {
    kLockReadOnly = 0x10,
    kLockNoSysLock = 0x800,
    // A promise by the caller not to touch data that earlier draws may still read, so the lock
    // need not wait. kLockDiscard instead gives up the old contents, and the caller must write
    // whatever it needs again.
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
    kLockDoNotWait = 0x4000,
    kLockNoDirtyUpdate = 0x8000,
};

// Depth and stencil have separate bits because they can share one surface: a depth-only clear has
// to leave the stencil values alone.
enum ClearFlag : uint32_t {
    kClearTarget = 0x1,
    kClearZBuffer = 0x2,
    kClearStencil = 0x4,
};

enum PresentInterval : uint32_t {
    kPresentIntervalDefault = 0,
    kPresentIntervalOne = 0x1,
    // Three is stored as 4 and four as 8: these are single bits, not counts of refreshes, so the
    // value cannot be used as a number of frames to wait.
    kPresentIntervalTwo = 0x2,
    kPresentIntervalThree = 0x4,
    kPresentIntervalFour = 0x8,
    kPresentIntervalImmediate = 0x80000000,
};

enum SwapEffect : uint32_t {
    kSwapEffectDiscard = 1,
    kSwapEffectFlip = 2,
    kSwapEffectCopy = 3,
};

// Present-parameter flags.
enum PresentFlag : uint32_t {
    kPresentFlagLockableBackBuffer = 0x1,
    kPresentFlagDiscardDepthStencil = 0x2,
    kPresentFlagDeviceClip = 0x4,
    kPresentFlagVideo = 0x10,
};

// From 2 upward the value equals the number of samples. 1 is the exception: it does not mean one
// sample but a mode whose samples cannot be masked one by one.
enum MultiSampleType : uint32_t {
    kMultiSampleNone = 0,
    kMultiSampleNonMaskable = 1,
    kMultiSample2 = 2,
    kMultiSample3 = 3,
    kMultiSample4 = 4,
    kMultiSample5 = 5,
    kMultiSample6 = 6,
    kMultiSample7 = 7,
    kMultiSample8 = 8,
    kMultiSample9 = 9,
    kMultiSample10 = 10,
    kMultiSample11 = 11,
    kMultiSample12 = 12,
    kMultiSample13 = 13,
    kMultiSample14 = 14,
    kMultiSample15 = 15,
    kMultiSample16 = 16,
};

enum DeviceType : uint32_t {
    kDeviceTypeHal = 1,
    kDeviceTypeRef = 2,
    kDeviceTypeSw = 3,
    kDeviceTypeNullRef = 4,
};

// Device creation (behaviour) flags.
enum CreateFlag : uint32_t {
    kCreateFpuPreserve = 0x2,
    kCreateMultithreaded = 0x4,
    kCreatePureDevice = 0x10,
    // The software, hardware and mixed bits are alternatives: the runtime's rule is to set exactly
    // one of them, while the other creation flags are added to it.
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
    kCreateMixedVertexProcessing = 0x80,
    kCreateDisableDriverManagement = 0x100,
    kCreateAdapterGroupDevice = 0x200,
    kCreateDisableDriverManagementEx = 0x400,
    kCreateNoWindowChanges = 0x800,
};

enum ResourceType : uint32_t {
    kResourceSurface = 1,
    kResourceVolume = 2,
    kResourceTexture = 3,
    kResourceVolumeTexture = 4,
    kResourceCubeTexture = 5,
    kResourceVertexBuffer = 6,
    kResourceIndexBuffer = 7,
};

enum BackBufferType : uint32_t {
    kBackBufferMono = 0,
    kBackBufferLeft = 1,
    kBackBufferRight = 2,
};

// Opposite faces are neighbours, so face / 2 gives the axis and face & 1 the negative side: 3 is
// axis 1, negative, or -Y. OpenGL numbers its cube-map face targets in the same order.
enum CubeFace : uint32_t {
    kCubeFacePositiveX = 0,
    kCubeFaceNegativeX = 1,
    kCubeFacePositiveY = 2,
    kCubeFaceNegativeY = 3,
    kCubeFacePositiveZ = 4,
    kCubeFaceNegativeZ = 5,
};

// Gamma-ramp flags.
enum SetGammaRampFlag : uint32_t {
    kGammaNoCalibration = 0,
    kGammaCalibrate = 1,
};

// The type fixes how many vertices n primitives use: n points, 2n for a line list, n + 1 for a
// line strip, 3n for a triangle list, n + 2 for a strip or fan. Twelve triangles thus take 36
// entries as a list and 14 as a strip.
enum PrimitiveType : uint32_t {
    kPrimitivePointList = 1,
    kPrimitiveLineList = 2,
    kPrimitiveLineStrip = 3,
    kPrimitiveTriangleList = 4,
    kPrimitiveTriangleStrip = 5,
    kPrimitiveTriangleFan = 6,
};

enum TransformStateType : uint32_t {
    kTransformView = 2,
    kTransformProjection = 3,
    // Consecutive, so stage s uses kTransformTexture0 + s for s from 0 to 7.
    kTransformTexture0 = 16,
    kTransformTexture1 = 17,
    kTransformTexture2 = 18,
    kTransformTexture3 = 19,
    kTransformTexture4 = 20,
    kTransformTexture5 = 21,
    kTransformTexture6 = 22,
    kTransformTexture7 = 23,
    kTransformWorld = 256,
    kTransformWorld1 = 257,
    kTransformWorld2 = 258,
    kTransformWorld3 = 259,
};
// The world matrices run from 256 to 511.
constexpr uint32_t transform_world_matrix(uint32_t index) {
    // The index is not checked: it must stay within 0..255, where 255 gives 511. Index 0 is
    // kTransformWorld itself.
    return 256 + index;
}

// The numbering has gaps, so a loop over all numbers meets some that name no state.
enum RenderStateType : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    // By the runtime's convention, the fog distances and density, like point sizes and depth
    // biases, are floats whose bit pattern travels in the 32-bit state value: 1.0f is stored as
    // 0x3F800000, not as 1.
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsRangeFogEnable = 48,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsWrap0 = 128,
    kRsWrap1 = 129,
    kRsWrap2 = 130,
    kRsWrap3 = 131,
    kRsWrap4 = 132,
    kRsWrap5 = 133,
    kRsWrap6 = 134,
    kRsWrap7 = 135,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsVertexBlend = 151,
    kRsClipPlaneEnable = 152,
    kRsPointSize = 154,
    kRsPointSizeMin = 155,
    kRsPointSpriteEnable = 156,
    kRsPointScaleEnable = 157,
    kRsPointScaleA = 158,
    kRsPointScaleB = 159,
    kRsPointScaleC = 160,
    kRsMultiSampleAntialias = 161,
    kRsMultiSampleMask = 162,
    kRsPatchEdgeStyle = 163,
    kRsDebugMonitorToken = 165,
    kRsPointSizeMax = 166,
    kRsIndexedVertexBlendEnable = 167,
    kRsColorWriteEnable = 168,
    kRsTweenFactor = 170,
    kRsBlendOp = 171,
    kRsPositionDegree = 172,
    kRsNormalDegree = 173,
    kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175,
    kRsAntialiasedLineEnable = 176,
    kRsMinTessellationLevel = 178,
    kRsMaxTessellationLevel = 179,
    kRsAdaptiveTessX = 180,
    kRsAdaptiveTessY = 181,
    kRsAdaptiveTessZ = 182,
    kRsAdaptiveTessW = 183,
    kRsEnableAdaptiveTessellation = 184,
    kRsTwoSidedStencilMode = 185,
    kRsCcwStencilFail = 186,
    kRsCcwStencilZFail = 187,
    kRsCcwStencilPass = 188,
    kRsCcwStencilFunc = 189,
    // Targets 1 to 3 continue from here and not from kRsColorWriteEnable: 168 + 1 would be an
    // unrelated number.
    kRsColorWriteEnable1 = 190,
    kRsColorWriteEnable2 = 191,
    kRsColorWriteEnable3 = 192,
    kRsBlendFactor = 193,
    kRsSrgbWriteEnable = 194,
    kRsDepthBias = 195,
    // The wrap states form two runs. Sets 0 to 7 start at 128 and sets 8 to 15 start at 198;
    // adding 8 to kRsWrap0 would give 136, which is kRsClipping.
    kRsWrap8 = 198,
    kRsWrap9 = 199,
    kRsWrap10 = 200,
    kRsWrap11 = 201,
    kRsWrap12 = 202,
    kRsWrap13 = 203,
    kRsWrap14 = 204,
    kRsWrap15 = 205,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
    kRsBlendOpAlpha = 209,
};
// Render-state numbers run below this bound.
constexpr uint32_t kRenderStateLimit = 210;

enum SamplerStateType : uint32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampBorderColor = 4,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
    kSampMipMapLodBias = 8,
    kSampMaxMipLevel = 9,
    kSampMaxAnisotropy = 10,
    kSampSrgbTexture = 11,
    kSampElementIndex = 12,
    kSampDMapOffset = 13,
};
// One above kSampDMapOffset, so a table of this size can be indexed by the state number; entry 0
// then has no state.
constexpr uint32_t kSamplerStateLimit = 14;

// Samplers: 0..15 for pixel shaders and the fixed pipeline, then the
// displacement-map sampler and four vertex-texture samplers.
constexpr uint32_t kPixelSamplerCount = 16;
// The numbers jump from 15 to 256, so a sampler number cannot index a compact table directly: 257
// to 260 must first be mapped to slots after the pixel samplers.
constexpr uint32_t kDMapSampler = 256;
constexpr uint32_t kVertexTextureSampler0 = 257;
constexpr uint32_t kVertexTextureSampler3 = 260;

enum TextureStageStateType : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssBumpEnvMat00 = 7,
    kTssBumpEnvMat01 = 8,
    kTssBumpEnvMat10 = 9,
    kTssBumpEnvMat11 = 10,
    kTssTexCoordIndex = 11,
    kTssBumpEnvLScale = 22,
    kTssBumpEnvLOffset = 23,
    kTssTextureTransformFlags = 24,
    // The third argument's states lie apart from the first two, so kTssColorArg1 - 1 is not Arg0
    // but kTssColorOp.
    kTssColorArg0 = 26,
    kTssAlphaArg0 = 27,
    kTssResultArg = 28,
    kTssConstant = 32,
};
// One above kTssConstant, the highest number. The unused numbers between the states leave holes in
// a table of this size.
constexpr uint32_t kTextureStageStateLimit = 33;
constexpr uint32_t kTextureStageCount = 8;

// Values of the states.

enum TextureOp : uint32_t {
    // Ends the chain of stages: those after a stage whose color operation is disabled do not
    // contribute.
    kTopDisable = 1,
    kTopSelectArg1 = 2,
    kTopSelectArg2 = 3,
    kTopModulate = 4,
    kTopModulate2x = 5,
    kTopModulate4x = 6,
    kTopAdd = 7,
    kTopAddSigned = 8,
    kTopAddSigned2x = 9,
    kTopSubtract = 10,
    kTopAddSmooth = 11,
    kTopBlendDiffuseAlpha = 12,
    kTopBlendTextureAlpha = 13,
    kTopBlendFactorAlpha = 14,
    kTopBlendTextureAlphaPm = 15,
    kTopBlendCurrentAlpha = 16,
    kTopPremodulate = 17,
    kTopModulateAlphaAddColor = 18,
    kTopModulateColorAddAlpha = 19,
    kTopModulateInvAlphaAddColor = 20,
    kTopModulateInvColorAddAlpha = 21,
    kTopBumpEnvMap = 22,
    kTopBumpEnvMapLuminance = 23,
    kTopDotProduct3 = 24,
    kTopMultiplyAdd = 25,
    kTopLerp = 26,
};

// Texture arguments: a source in the low bits, with modifier bits.
enum TextureArg : uint32_t {
    // Isolates the source from the modifiers: 0x12 & 0xF is 2, the texture, and the remaining 0x10
    // asks for its complement.
    kTaSelectMask = 0xF,
    kTaDiffuse = 0x0,
    kTaCurrent = 0x1,
    kTaTexture = 0x2,
    kTaTFactor = 0x3,
    kTaSpecular = 0x4,
    kTaTemp = 0x5,
    kTaConstant = 0x6,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,
};

// Texture-coordinate index flags, or-ed with the set index.
enum TexCoordIndexFlag : uint32_t {
    kTciPassThru = 0,
    kTciCameraSpaceNormal = 0x10000,
    kTciCameraSpacePosition = 0x20000,
    // The high half is a code, not a set of flags: 0x30000 contains the bits of both generators
    // above, so compare the whole field. The low half keeps the set index, as in 0x20001 for
    // position with set 1.
    kTciCameraSpaceReflectionVector = 0x30000,
    kTciSphereMap = 0x40000,
};

enum TextureTransformFlag : uint32_t {
    kTtffDisable = 0,
    kTtffCount1 = 1,
    kTtffCount2 = 2,
    kTtffCount3 = 3,
    kTtffCount4 = 4,
    // Added to a count, as in 256 | 3 = 259: three coordinates are produced and the last one
    // divides the others. Mask it off before reading the count.
    kTtffProjected = 256,
};

enum TextureFilterType : uint32_t {
    kTexfNone = 0,
    kTexfPoint = 1,
    kTexfLinear = 2,
    kTexfAnisotropic = 3,
    kTexfPyramidalQuad = 6,
    kTexfGaussianQuad = 7,
};

enum TextureAddress : uint32_t {
    kTaddressWrap = 1,
    kTaddressMirror = 2,
    kTaddressClamp = 3,
    kTaddressBorder = 4,
    kTaddressMirrorOnce = 5,
};

// Starts at 1, so a zeroed state value is not a blend factor; kBlendZero must be written out.
enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendBothSrcAlpha = 12,
    kBlendBothInvSrcAlpha = 13,
    kBlendBlendFactor = 14,
    kBlendInvBlendFactor = 15,
};

enum BlendOp : uint32_t {
    kBlendOpAdd = 1,
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5,
};

// One less than the value is a mask of the outcomes that pass: 1 for less, 2 for equal, 4 for
// greater. kCmpGreaterEqual is 7, and 7 - 1 = 6 = 4 | 2; kCmpNever gives 0 and kCmpAlways gives 7.
enum CompareFunc : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

// Names the winding that is thrown away, not the one that is kept.
enum CullMode : uint32_t {
    kCullNone = 1,
    kCullCw = 2,
    kCullCcw = 3,
};

enum FillMode : uint32_t {
    kFillPoint = 1,
    kFillWireframe = 2,
    kFillSolid = 3,
};

enum ShadeMode : uint32_t {
    kShadeFlat = 1,
    kShadeGouraud = 2,
    kShadePhong = 3,
};

enum FogMode : uint32_t {
    kFogNone = 0,
    kFogExp = 1,
    kFogExp2 = 2,
    kFogLinear = 3,
};

// Not a plain boolean: 2 also enables the depth buffer, so compare with kZbFalse and not with
// kZbTrue.
enum ZBufferType : uint32_t {
    kZbFalse = 0,
    kZbTrue = 1,
    kZbUseW = 2,
};

enum StencilOp : uint32_t {
    kStencilOpKeep = 1,
    kStencilOpZero = 2,
    kStencilOpReplace = 3,
    // The Sat operations stop at the ends of the stencil range, while kStencilOpIncr and
    // kStencilOpDecr wrap around: with 8 bits, 255 plus one stays 255 or becomes 0.
    kStencilOpIncrSat = 4,
    kStencilOpDecrSat = 5,
    kStencilOpInvert = 6,
    kStencilOpIncr = 7,
    kStencilOpDecr = 8,
};

enum MaterialColorSource : uint32_t {
    kMcsMaterial = 0,
    // Color1 is the vertex's diffuse color and Color2 its specular color.
    kMcsColor1 = 1,
    kMcsColor2 = 2,
};

enum VertexBlendFlag : uint32_t {
    kVbfDisable = 0,
    kVbf1Weights = 1,
    kVbf2Weights = 2,
    kVbf3Weights = 3,
    kVbfTweening = 255,
    // Has a number of its own because 0 already means that blending is off. It uses one matrix
    // with full weight, which matters when an index per vertex picks that matrix.
    kVbf0Weights = 256,
};

// The four bits together make 0xF, which writes the whole pixel; 0 writes no color.
enum ColorWriteFlag : uint32_t {
    kColorWriteRed = 0x1,
    kColorWriteGreen = 0x2,
    kColorWriteBlue = 0x4,
    kColorWriteAlpha = 0x8,
};

enum LightType : uint32_t {
    kLightPoint = 1,
    kLightSpot = 2,
    kLightDirectional = 3,
};

// Flexible vertex format bits.
enum FvfFlag : uint32_t {
    kFvfXyz = 0x2,
    kFvfXyzRhw = 0x4,
    kFvfNormal = 0x10,
    kFvfPSize = 0x20,
    kFvfDiffuse = 0x40,
    kFvfSpecular = 0x80,
    // Holds a count, not flags: shift it down by kFvfTexCountShift, so 0x200 & 0xF00 gives 0x200,
    // and 0x200 >> 8 is 2 sets.
    kFvfTexCountMask = 0xF00,
    kFvfTex1 = 0x100,
    kFvfTex2 = 0x200,
    // Position types are codes inside this mask and must be compared after masking. kFvfXyzB1 is
    // 0x6, the same bits as kFvfXyz | kFvfXyzRhw, so testing single bits would mistake a blended
    // position for a transformed one.
    kFvfPositionMask = 0x400E,
    kFvfXyzB1 = 0x6,
    kFvfXyzB2 = 0x8,
    kFvfXyzB3 = 0xA,
    kFvfXyzB4 = 0xC,
    kFvfXyzB5 = 0xE,
    kFvfXyzW = 0x4002,
    kFvfTexCountShift = 8,
    // The last blend weight holds four byte indices instead.
    kFvfLastBetaUByte4 = 0x1000,
    kFvfLastBetaColor = 0x8000,
};

// Size of texture coordinate set i in a flexible vertex format: two bits
// each from bit 16, 0 = two floats, 1 = three, 2 = four, 3 = one.
constexpr uint32_t fvf_texcoord_size_bits(uint32_t fvf, uint32_t set) {
    // Returns the raw code and not the number of floats. The set must be 0 to 7: set 7 is shifted
    // by 30, and set 8 would shift by the full 32 bits, which is undefined.
    return (fvf >> (16 + set * 2)) & 3;
}
constexpr uint32_t fvf_texcoord_size(uint32_t set_size, uint32_t set) {
    // The reverse direction, from a number of floats to bits ready to be or-ed into the format.
    // Three floats for set 1 give 1 << 18 = 0x40000, which fvf_texcoord_size_bits() reads back as
    // 1. Sizes outside 1 to 4 fall back to the two-float code.
    return (set_size == 1   ? 3u
            : set_size == 2 ? 0u
            : set_size == 3 ? 1u
            : set_size == 4 ? 2u
                            : 0u)
           << (16 + set * 2);
}

// Vertex declaration elements.
enum DeclType : uint8_t {
    // For the float types up to kDeclTypeFloat4, the value plus one is the number of components.
    // An N at the end of a later name means that integers are scaled to the unit range when read.
    kDeclTypeFloat1 = 0,
    kDeclTypeFloat2 = 1,
    kDeclTypeFloat3 = 2,
    kDeclTypeFloat4 = 3,
    kDeclTypeColor = 4,
    kDeclTypeUByte4 = 5,
    kDeclTypeShort2 = 6,
    kDeclTypeShort4 = 7,
    kDeclTypeUByte4N = 8,
    kDeclTypeShort2N = 9,
    kDeclTypeShort4N = 10,
    kDeclTypeUShort2N = 11,
    kDeclTypeUShort4N = 12,
    kDeclTypeUDec3 = 13,
    kDeclTypeDec3N = 14,
    kDeclTypeFloat16x2 = 15,
    kDeclTypeFloat16x4 = 16,
    kDeclTypeUnused = 17,
};

enum DeclMethod : uint8_t {
    kDeclMethodDefault = 0,
    kDeclMethodPartialU = 1,
    kDeclMethodPartialV = 2,
    kDeclMethodCrossUV = 3,
    kDeclMethodUV = 4,
    kDeclMethodLookup = 5,
    kDeclMethodLookupPresampled = 6,
};

enum DeclUsage : uint8_t {
    kDeclUsagePosition = 0,
    kDeclUsageBlendWeight = 1,
    kDeclUsageBlendIndices = 2,
    kDeclUsageNormal = 3,
    kDeclUsagePSize = 4,
    kDeclUsageTexCoord = 5,
    kDeclUsageTangent = 6,
    kDeclUsageBinormal = 7,
    kDeclUsageTessFactor = 8,
    // A position already in screen space, which skips the vertex transform, unlike
    // kDeclUsagePosition.
    kDeclUsagePositionT = 9,
    kDeclUsageColor = 10,
    kDeclUsageFog = 11,
    kDeclUsageDepth = 12,
    kDeclUsageSample = 13,
};

// The stream number of the end marker of an element list.
constexpr uint16_t kDeclEndStream = 0xFF;
// An element list holds at most this many elements before its end marker.
constexpr uint32_t kMaxDeclLength = 64;
// Valid stream numbers are 0 to 15, so kDeclEndStream, 255, can never be mistaken for one.
constexpr uint32_t kMaxStreams = 16;

// Capability bits.

enum CapsFlag : uint32_t {
    kCapsReadScanline = 0x20000,
};

enum Caps2Flag : uint32_t {
    kCaps2FullScreenGamma = 0x20000,
    kCaps2CanCalibrateGamma = 0x100000,
    kCaps2CanManageResource = 0x10000000,
    kCaps2DynamicTextures = 0x20000000,
    kCaps2CanAutoGenMipMap = 0x40000000,
};

enum Caps3Flag : uint32_t {
    kCaps3AlphaFullScreenFlipOrDiscard = 0x20,
    kCaps3LinearToSrgbPresentation = 0x80,
    kCaps3CopyToVidMem = 0x100,
    kCaps3CopyToSystemMem = 0x200,
};

enum DevCapsFlag : uint32_t {
    kDevCapsExecuteSystemMemory = 0x10,
    kDevCapsExecuteVideoMemory = 0x20,
    kDevCapsTlVertexSystemMemory = 0x40,
    kDevCapsTlVertexVideoMemory = 0x80,
    kDevCapsTextureSystemMemory = 0x100,
    kDevCapsTextureVideoMemory = 0x200,
    kDevCapsDrawPrimTlVertex = 0x400,
    kDevCapsCanRenderAfterFlip = 0x800,
    kDevCapsTextureNonLocalVidMem = 0x1000,
    kDevCapsDrawPrimitives2 = 0x2000,
    kDevCapsSeparateTextureMemories = 0x4000,
    kDevCapsDrawPrimitives2Ex = 0x8000,
    kDevCapsHwTransformAndLight = 0x10000,
    kDevCapsCanBltSysToNonLocal = 0x20000,
    kDevCapsHwRasterization = 0x80000,
    kDevCapsPureDevice = 0x100000,
    kDevCapsQuinticRtPatches = 0x200000,
    kDevCapsRtPatches = 0x400000,
    kDevCapsRtPatchHandleZero = 0x800000,
    kDevCapsNPatches = 0x1000000,
};

enum PrimitiveMiscCapsFlag : uint32_t {
    kPmiscCapsMaskZ = 0x2,
    // The cull bits follow CullMode: 0x10 << (mode - 1), so kCullCcw, 3, is 0x40.
    kPmiscCapsCullNone = 0x10,
    kPmiscCapsCullCw = 0x20,
    kPmiscCapsCullCcw = 0x40,
    kPmiscCapsColorWriteEnable = 0x80,
    kPmiscCapsClipPlaneScaledPoints = 0x100,
    kPmiscCapsClipTlVerts = 0x200,
    kPmiscCapsTssArgTemp = 0x400,
    kPmiscCapsBlendOp = 0x800,
    kPmiscCapsNullReference = 0x1000,
    kPmiscCapsIndependentWriteMasks = 0x4000,
    kPmiscCapsPerStageConstant = 0x8000,
    kPmiscCapsFogAndSpecularAlpha = 0x10000,
    kPmiscCapsSeparateAlphaBlend = 0x20000,
    kPmiscCapsMrtIndependentBitDepths = 0x40000,
    kPmiscCapsMrtPostPixelShaderBlending = 0x80000,
    kPmiscCapsFogVertexClamped = 0x100000,
};

enum RasterCapsFlag : uint32_t {
    kRasterCapsDither = 0x1,
    kRasterCapsZTest = 0x10,
    kRasterCapsFogVertex = 0x80,
    kRasterCapsFogTable = 0x100,
    kRasterCapsMipMapLodBias = 0x2000,
    kRasterCapsZBufferLessHsr = 0x8000,
    kRasterCapsFogRange = 0x10000,
    kRasterCapsAnisotropy = 0x20000,
    kRasterCapsWBuffer = 0x40000,
    kRasterCapsWFog = 0x100000,
    kRasterCapsZFog = 0x200000,
    kRasterCapsColorPerspective = 0x400000,
    kRasterCapsScissorTest = 0x1000000,
    kRasterCapsSlopeScaleDepthBias = 0x2000000,
    kRasterCapsDepthBias = 0x4000000,
    kRasterCapsMultiSampleToggle = 0x8000000,
};

enum TextureCapsFlag : uint32_t {
    kPtextureCapsPerspective = 0x1,
    // A limit and not an ability: when set, texture sizes must be powers of two.
    // kPtextureCapsSquareOnly and kPtextureCapsNoProjectedBumpEnv restrict in the same way, so
    // more bits do not mean a better device.
    kPtextureCapsPow2 = 0x2,
    kPtextureCapsAlpha = 0x4,
    kPtextureCapsSquareOnly = 0x20,
    kPtextureCapsTexRepeatNotScaledBySize = 0x40,
    kPtextureCapsAlphaPalette = 0x80,
    kPtextureCapsNonPow2Conditional = 0x100,
    kPtextureCapsProjected = 0x400,
    kPtextureCapsCubeMap = 0x800,
    kPtextureCapsVolumeMap = 0x2000,
    kPtextureCapsMipMap = 0x4000,
    kPtextureCapsMipVolumeMap = 0x8000,
    kPtextureCapsMipCubeMap = 0x10000,
    kPtextureCapsCubeMapPow2 = 0x20000,
    kPtextureCapsVolumeMapPow2 = 0x40000,
    kPtextureCapsNoProjectedBumpEnv = 0x200000,
};

enum FilterCapsFlag : uint32_t {
    // Minification bits start at bit 8, mip bits at 16 and magnification bits at 24. Within a
    // group, point, linear and anisotropic follow TextureFilterType: 1 << (7 + 3) is 0x400. The
    // rule ends there, since kTexfPyramidalQuad is 6 but its bit is 0x800.
    kPtFilterCapsMinfPoint = 0x100,
    kPtFilterCapsMinfLinear = 0x200,
    kPtFilterCapsMinfAnisotropic = 0x400,
    kPtFilterCapsMinfPyramidalQuad = 0x800,
    kPtFilterCapsMinfGaussianQuad = 0x1000,
    kPtFilterCapsMipfPoint = 0x10000,
    kPtFilterCapsMipfLinear = 0x20000,
    kPtFilterCapsMagfPoint = 0x1000000,
    kPtFilterCapsMagfLinear = 0x2000000,
    kPtFilterCapsMagfAnisotropic = 0x4000000,
    kPtFilterCapsMagfPyramidalQuad = 0x8000000,
    kPtFilterCapsMagfGaussianQuad = 0x10000000,
};

enum AddressCapsFlag : uint32_t {
    // Up to border, the bit is 1 << (mode - 1) for a TextureAddress mode. Mirror-once breaks the
    // pattern: mode 5 would give 0x10, which is kPtAddressCapsIndependentUV, so it has 0x20.
    kPtAddressCapsWrap = 0x1,
    kPtAddressCapsMirror = 0x2,
    kPtAddressCapsClamp = 0x4,
    kPtAddressCapsBorder = 0x8,
    kPtAddressCapsIndependentUV = 0x10,
    kPtAddressCapsMirrorOnce = 0x20,
};

enum CursorCapsFlag : uint32_t {
    kCursorCapsColor = 0x1,
    kCursorCapsLowRes = 0x2,
};

// Shader version tokens: the first token of shader bytecode and the caps'
// shader versions.
constexpr uint32_t vertex_shader_version(uint32_t major, uint32_t minor) {
    // The high half marks the shader kind and the low half holds the version: 3.0 gives
    // 0xFFFE0300, and the same pixel version 0xFFFF0300. Both parts must fit in a byte, or they
    // spill into their neighbours.
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t pixel_shader_version(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr uint32_t shader_version_major(uint32_t version) {
    // Ignores the kind in the high half, so it works on vertex and pixel tokens alike: 0xFFFE0300
    // gives 3.
    return (version >> 8) & 0xFF;
}
constexpr uint32_t shader_version_minor(uint32_t version) {
    return version & 0xFF;
}

// Video-memory kinds of the display-memory query.
enum DisplayMemoryCaps : uint32_t {
    // A separate set of bits from the usage and pool values above; they must not be mixed, as
    // 0x4000 is kUsageDMap there and video memory here.
    kDdsCapsTexture = 0x1000,
    kDdsCapsVideoMemory = 0x4000,
    kDdsCapsNonLocalVidMem = 0x8000000,
    kDdsCapsLocalVidMem = 0x10000000,
};

}  // namespace platform
