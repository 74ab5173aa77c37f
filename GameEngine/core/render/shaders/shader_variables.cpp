/*
 * Turns the engine's shader variable indexes into lower-cased names and back. The constructor
 * copies and lower-cases a fixed table, then sorts a separate array of indexes by those names, so
 * an index keeps its meaning while lookups bisect. Nothing changes after construction.
 */
#include "core/render/shaders/shader_variables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

// Position is the index, so the order must match ShaderVariable entry for entry; the two nulls
// hold places 50 and 51, keeping "vFalloff" at 52.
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
        // Must come before the sort, which orders the lower-cased bytes that find() compares.
        lower_ascii_in_place(names_[i].data());
    }
    // With 73 variables the highest index is 72, within int8_t's limit of 127.
    for (int32_t i = 0; i < kShaderVariableCount; ++i) by_name_[i] = static_cast<int8_t>(i);
    std::sort(std::begin(by_name_), std::end(by_name_),
              [this](int8_t a, int8_t b) { return std::strcmp(names_[a].c_str(), names_[b].c_str()) < 0; });
}

int32_t ShaderVariablesMapper::find(const char* name) const {
    // An empty name would otherwise compare equal to the unnamed entries and return one of them.
    if (!name || !*name) return -1;
    const int8_t* found = std::lower_bound(
        std::begin(by_name_), std::end(by_name_), name,
        [this](int8_t index, const char* wanted) { return std::strcmp(names_[index].c_str(), wanted) < 0; });
    // The bisection stops at the first name not below the wanted one, which may be a different
    // name or the end, so equality is checked: "mworldv" lands on "mworldview" and gives -1.
    if (found == std::end(by_name_) || std::strcmp(names_[*found].c_str(), name) != 0) return -1;
    return *found;
}

const char* ShaderVariablesMapper::name(int32_t index) const {
    return index >= 0 && index < kShaderVariableCount ? names_[index].c_str() : "";
}
