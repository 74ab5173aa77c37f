#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

class RenderStateCache;
class ShaderSet;

namespace platform {
class BaseTexture;
}

// How one draw pass blends, tests, culls, fogs and textures. Every renderer
// fills its own record and applies it before drawing. A group whose applied
// flag is set is not sent again; the owner clears the flag when it changes
// the group's mode. Fog states and fog constants go out on every apply.
class PassState {
public:
    static constexpr int32_t kStageCount = 16;

    // Alpha test.
    static constexpr int32_t kAlphaOff = 0;
    static constexpr int32_t kAlphaSharp = 1;
    static constexpr int32_t kAlphaSmooth = 2;
    static constexpr int32_t kAlphaMask = 3;

    // Blend modes 0..14; these are the ones named elsewhere.
    static constexpr int32_t kBlendOpaque = 0;
    static constexpr int32_t kBlendOpaqueNoDepthWrite = 1;
    static constexpr int32_t kBlendAlpha = 2;
    static constexpr int32_t kBlendPremultiplied = 4;
    static constexpr int32_t kBlendKeep = 6;  // leaves the blend states as they are
    static constexpr int32_t kBlendAlphaAdditive = 7;
    static constexpr int32_t kBlendAdditive = 8;
    static constexpr int32_t kBlendModeCount = 15;

    static constexpr int32_t kCullNone = 0;
    static constexpr int32_t kCullClockwise = 1;
    static constexpr int32_t kCullCounterClockwise = 2;

    // Depth functions; 0 and values above 7 leave the depth test as it is.
    static constexpr int32_t kDepthKeep = 0;
    static constexpr int32_t kDepthAlways = 1;
    static constexpr int32_t kDepthLess = 2;
    static constexpr int32_t kDepthGreater = 3;
    static constexpr int32_t kDepthEqual = 4;
    static constexpr int32_t kDepthNotEqual = 5;
    static constexpr int32_t kDepthLessEqual = 6;
    static constexpr int32_t kDepthGreaterEqual = 7;

    static constexpr int32_t kFogOff = 0;
    static constexpr int32_t kFogLinear = 1;
    static constexpr int32_t kFogExp = 2;
    static constexpr int32_t kFogExp2 = 3;

    PassState() { init(); }

    // Fog colour black, applied flags clear, no textures; the modes are left
    // to the owner.
    void init();
    // Forgets what was sent: applied flags clear and no textures. The fog and
    // the modes stay.
    void reset_applied();

    // Stage 0..15 binds this texture (null binds none) at the next apply.
    void set_texture(int32_t stage, platform::BaseTexture* texture);

    // Sends the pass to the cache (render states), to the current shaders of
    // the set (the two fog constants; none without a set) and to the cache's
    // device (textures, bound directly; none without a device).
    void apply(RenderStateCache& cache, ShaderSet* shaders);

    // The smooth alpha test's reference, from the settings as the test sends it.
    static uint32_t smooth_alpha_reference();

    // The two fog constants for the current fog: "vFogBoundaries" (a, b) and
    // the colour "vColorFog" takes. Exposed for the shaders' own tests.
    Vector3 fog_boundaries() const;
    Vector3 fog_constant_color() const;

    uint8_t texture_set[kStageCount];
    uint8_t texture_applied[kStageCount];
    platform::BaseTexture* textures[kStageCount];  // not owned
    uint8_t alpha_applied = 0;
    uint8_t blend_applied = 0;
    uint8_t cull_applied = 0;
    uint8_t fog_applied = 0;
    uint8_t depth_applied = 0;
    int32_t alpha_mode = kAlphaOff;
    int32_t blend_mode = kBlendOpaque;
    int32_t cull_mode = kCullNone;
    int32_t depth_function = kDepthKeep;
    int32_t fog_mode = kFogOff;
    // The start distance of linear fog; the density of the exponential ones.
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    Vector3 fog_color = {0.0f, 0.0f, 0.0f};

private:
    // Blend modes that fog towards black.
    bool fogs_to_black() const;
    void apply_fog(RenderStateCache& cache, uint32_t fog_rgb);
    void apply_fog_constants(ShaderSet* shaders);
    void apply_alpha(RenderStateCache& cache);
    void apply_blend(RenderStateCache& cache);
    void apply_depth(RenderStateCache& cache);
    void apply_textures(RenderStateCache& cache);
};
