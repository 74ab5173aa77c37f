#pragma once

#include <cstdint>

#include "core/render/shaders/shader_variables.h"

// The receivers' shadow constants, as the render code fills them and the
// shader programs read them: each constant's variable, name, type and
// registers, and what each of its registers holds. Four lanes a register,
// a split a lane.
struct ShadowConstantSlot {
    ShaderVariable variable;
    const char* name;
    const char* type;
    int32_t registers;
};

namespace shadow_slots {

// Vertex "mShadow": from the mesh's object space to the light space the
// splits share (x and y across the light, z along it, in metres).
constexpr ShadowConstantSlot kLightSpace = {kVarShadow, "mShadow", "float4x3", 3};
// Vertex "mWorldToShadowSplit0": each split's place across the light,
// u = x * scale u + offset u, v = y * scale v + offset v.
constexpr ShadowConstantSlot kSplitPlaces = {kVarWorldToShadowSplit0, "mWorldToShadowSplit0", "float4x4", 4};
constexpr int32_t kPlaceScaleU = 0;
constexpr int32_t kPlaceScaleV = 1;
constexpr int32_t kPlaceOffsetU = 2;
constexpr int32_t kPlaceOffsetV = 3;
// Vertex "mWorldToShadowSplit1": each split's normal offset in metres.
constexpr ShadowConstantSlot kNormalOffsets = {kVarWorldToShadowSplit1, "mWorldToShadowSplit1", "float4", 1};
// Pixel "vShadowParams": (strength, 0, 1, 2); (0, 0, 1, 0) unshadowed.
constexpr ShadowConstantSlot kParams = {kVarShadowParams, "vShadowParams", "float4", 1};
// Pixel "vShadowSplitDepths": the view depths where splits 1 to 4 end.
constexpr ShadowConstantSlot kSplitDepths = {kVarShadowSplitDepths, "vShadowSplitDepths", "float4", 1};
// Pixel "mWorldToShadowSplit2": each split's depth offset less its bias,
// then the depth scale the splits share (lane x).
constexpr ShadowConstantSlot kSplitDepthMap = {kVarWorldToShadowSplit2, "mWorldToShadowSplit2", "float4x2",
                                               2};
constexpr int32_t kDepthOffsets = 0;
constexpr int32_t kDepthScale = 1;
// The sampler stage of the shadow atlas, which holds every split.
constexpr int32_t kAtlasSampler = 12;
constexpr const char* kAtlasSamplerName = "sShadowSplits";

constexpr ShadowConstantSlot kVertex[] = {kLightSpace, kSplitPlaces, kNormalOffsets};
constexpr ShadowConstantSlot kPixel[] = {kParams, kSplitDepths, kSplitDepthMap};

}  // namespace shadow_slots
