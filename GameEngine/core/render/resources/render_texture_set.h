#pragma once

#include <cstdint>

#include "core/render/resources/texture_ref.h"

// The render core's named texture slots: loading screens, procedural lookup
// maps, water textures and the procedural render targets. The set only names
// the references; the texture manager resolves the handlers behind them.
class RenderTextureSet {
public:
    enum Slot : int32_t {
        kStartupLoading = 0,
        kLoading = 1,
        kLightMask2D = 2,
        kLightAttenuation = 3,
        kUnused = 4,  // never named
        kNormalizerCubeMap = 5,
        kSpecularMap = 6,
        kGhostMap = 7,
        kWhiteMap = 8,
        kClearNormalMap = 9,
        kClearCompressedNormalMap = 10,
        kDebugBricks = 11,
        kWaterWave = 12,
        kWaterNormal = 13,
        kMirror = 14,
        kHdrFirst = 15,  // "ProcHDR1" ... "ProcHDR5"
        kHdrLast = 19,
        kShadowSplitFirst = 20,  // "ProcSHADOW1" ... "ProcSHADOW4"
        kShadowSplitLast = 23,
        kDepth = 24,
        kPoissonDof = 25,
        kSaveScreenshot = 26,
        kWaterLsX = 27,
    };
    static constexpr int32_t kSlotCount = 28;

    // Names the slots; nothing is allocated. The render core releases them
    // (RenderCore::release_texture_refs).
    RenderTextureSet();
    // References are destroyed from the last slot down.
    ~RenderTextureSet() = default;
    RenderTextureSet(const RenderTextureSet&) = delete;
    RenderTextureSet& operator=(const RenderTextureSet&) = delete;

    TextureRef& operator[](int32_t slot) { return slots_[slot]; }
    const TextureRef& operator[](int32_t slot) const { return slots_[slot]; }

private:
    TextureRef slots_[kSlotCount];
};
