#include "core/render/shaders/shader_variables.h"

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

const char* const kVariableNames[kShaderVariableCount] = {
    "sDiffuseMap",
    "sLightMap",
    "sNormalMap",
    "sHeightMap",
    "sCubeMap",
    "sSpecularMap",
    "sTerrainMap",
    "sTerrainNormalMap",
    "sTerrainHeightMap",
    "sTerrainSpecularMap",
    "sLightMaskMap",
    "sLightAttenuationMap",
    "sLightCubeMap",
    "sNormalizationCube",
    "vColorAmbient",
    "vColorDiffuse",
    "vColorSpecular",
    "vColorEnvironment",
    "vColorLightDiffuse",
    "vColorLightSpecular",
    "vColorMain",
    "vColorGlobal",
    "vLightDirection",
    "vObjectSpaceLightPos",
    "vLightGloss",
    "vInvLightRadius",
    "mLightTransform",
    "vLightV1",
    "vLightV2",
    "mBones",
    "fTime",
    "mParticleData",
    "mWorld",
    "mWorldView",
    "mViewProjection",
    "mViewInverse",
    "mWorldViewProjection",
    "vObjectSpaceEyePos",
    "mWorldToShadowSplit0",
    "mWorldToShadowSplit1",
    "mWorldToShadowSplit2",
    "mWorldToShadowSplit3",
    "vShadowParams",
    "vShadowSplitDepths",
    "vShadowLightDirection",
    "vFogBoundaries",
    "vColorFog",
    "vWaveOffset",
    "vWave1Dir",
    "vWave1PowerFreqAmpScale",
    nullptr,
    nullptr,
    "vFalloff",
    "vLinearFog",
    "vTT0",
    "vTT1",
    "vTT2",
    "vTT3",
    "mShadow",
    "HDR_PixelWeight1",
    "HDR_PixelWeight2",
    "HDR_Kd",
    "HDR_ExposureLevel",
    "vParticleOffset",
    "vParticleAxis1",
    "vParticleAxis2",
    "mEnvTransform",
    "invEnvRadius",
    "DOF_filterTaps",
    "DOF_filterTapsLow",
    "GaussianFilter",
    "GaussianFilterSmall",
    "vHeightMapDimension",
};

}  // namespace

ShaderVariablesMapper::ShaderVariablesMapper() {
    for (int32_t i = 0; i < kShaderVariableCount; ++i) {
        const char* name = kVariableNames[i];
        if (!name) {
            log_system(" Shader Variables Mapper: found unmapped variable at index %i", i);
            continue;
        }
        names_[i].assign(name);
        lower_ascii_in_place(names_[i].data());
    }
}

int32_t ShaderVariablesMapper::find(const char* name) const {
    if (!name || !*name) return -1;
    for (int32_t i = 0; i < kShaderVariableCount; ++i) {
        if (names_[i] == name) return i;
    }
    return -1;
}

const char* ShaderVariablesMapper::name(int32_t index) const {
    return index >= 0 && index < kShaderVariableCount ? names_[index].c_str() : "";
}
