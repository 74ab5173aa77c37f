#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"

// The engine's shader variables: a constant of a loaded shader binds to the
// variable of its name, and renderers reach the binding by this index.
enum ShaderVariable : int32_t {
    kVarDiffuseMap = 0,
    kVarLightMap = 1,
    kVarNormalMap = 2,
    kVarHeightMap = 3,
    kVarCubeMap = 4,
    kVarSpecularMap = 5,
    kVarTerrainMap = 6,
    kVarTerrainNormalMap = 7,
    kVarTerrainHeightMap = 8,
    kVarTerrainSpecularMap = 9,
    kVarLightMaskMap = 10,
    kVarLightAttenuationMap = 11,
    kVarLightCubeMap = 12,
    kVarNormalizationCube = 13,
    kVarColorAmbient = 14,
    kVarColorDiffuse = 15,
    kVarColorSpecular = 16,
    kVarColorEnvironment = 17,
    kVarColorLightDiffuse = 18,
    kVarColorLightSpecular = 19,
    kVarColorMain = 20,
    kVarColorGlobal = 21,
    kVarLightDirection = 22,
    kVarObjectSpaceLightPos = 23,
    kVarLightGloss = 24,
    kVarInvLightRadius = 25,
    kVarLightTransform = 26,
    kVarLightV1 = 27,
    kVarLightV2 = 28,
    kVarBones = 29,
    kVarTime = 30,
    kVarParticleData = 31,
    kVarWorld = 32,
    kVarWorldView = 33,
    kVarViewProjection = 34,
    kVarViewInverse = 35,
    kVarWorldViewProjection = 36,
    kVarObjectSpaceEyePos = 37,
    kVarWorldToShadowSplit0 = 38,
    kVarWorldToShadowSplit1 = 39,
    kVarWorldToShadowSplit2 = 40,
    kVarWorldToShadowSplit3 = 41,
    kVarShadowParams = 42,
    kVarShadowSplitDepths = 43,
    kVarShadowLightDirection = 44,
    kVarFogBoundaries = 45,
    kVarColorFog = 46,
    kVarWaveOffset = 47,
    kVarWave1Dir = 48,
    kVarWave1PowerFreqAmpScale = 49,
    // 50 and 51 have no name.
    kVarFalloff = 52,
    kVarLinearFog = 53,
    kVarTT0 = 54,
    kVarTT1 = 55,
    kVarTT2 = 56,
    kVarTT3 = 57,
    kVarShadow = 58,
    kVarHdrPixelWeight1 = 59,
    kVarHdrPixelWeight2 = 60,
    kVarHdrKd = 61,
    kVarHdrExposureLevel = 62,
    kVarParticleOffset = 63,
    kVarParticleAxis1 = 64,
    kVarParticleAxis2 = 65,
    kVarEnvTransform = 66,
    kVarInvEnvRadius = 67,
    kVarDofFilterTaps = 68,
    kVarDofFilterTapsLow = 69,
    kVarGaussianFilter = 70,
    kVarGaussianFilterSmall = 71,
    kVarHeightMapDimension = 72,
};
constexpr int32_t kShaderVariableCount = 73;

// The variable names by index, lower-cased, for binding constants by name.
class ShaderVariablesMapper {
public:
    // Logs each index that has no name.
    ShaderVariablesMapper();

    // The index of a lower-cased name (exact comparison), -1 when none.
    int32_t find(const char* name) const;
    // The lower-cased name of an index; empty for the unnamed ones and out of range.
    const char* name(int32_t index) const;

private:
    Name128 names_[kShaderVariableCount];
    // Indexes in the byte order of their names: every constant of thousands
    // of loaded shaders is looked up by a bisection.
    int8_t by_name_[kShaderVariableCount];
};
