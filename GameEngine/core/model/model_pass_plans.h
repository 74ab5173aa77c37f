#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/render/shaders/shader_permutations.h"

class X4Material;

// The pass that draws a mesh instance, chosen by its material's shader kind.
enum class ElementPass : int32_t {
    kNone = 0,  // water while the water reflection is being drawn
    kSimple,
    kDynamic,
    kKind62,
    kWater,
    kWaterNormal,
};

// Kinds 16 and 17 simple, 26 to 28 water (the normal-water pass below video
// water 2, none while the reflection draws), 62 the fallback, any other dynamic.
ElementPass choose_element_pass(int32_t shader_kind, int32_t video_water, bool drawing_water_reflection);

// Render-state cull value of a mesh's cull kind (0, 1 or 2) in pass 0 or 1;
// an unknown kind draws without culling (0).
int32_t element_cull_value(int32_t cull_kind, int32_t pass, bool mirrored);
// Two passes for a two-sided mesh (kind 2) unless states are left alone.
int32_t element_cull_pass_count(int32_t cull_kind, bool no_state);

// What the permutation choice reads of a mesh instance's material.
struct PassMaterial {
    int32_t dynamic_stream = 0;
    int32_t terrain_kind = 0;
    int32_t nmap_kind = 0;
    int32_t envmap_kind = 0;
    int32_t ambient_kind = 0;
    int32_t specular_kind = 0;
    int32_t wave_count = 0;
    int32_t blend_mode = 0;
    int32_t blend_state = 0;
    int32_t shader_kind = 0;
    // The height-map slot has a handler for its current frame.
    bool height_map = false;
};

// The fields of a run-time material and the wave count of its mesh.
PassMaterial pass_material(const X4Material& material, int32_t wave_count);

// The BONES value of a dynamic_stream: negative 0, at most 4.
int32_t bones_axis(int32_t dynamic_stream);

// Light flag bits the passes read.
struct PassLightFlags {
    static constexpr uint32_t kLmodeOn = 1u << 6;
    static constexpr uint32_t kLmodeMap = 1u << 7;
    static constexpr uint32_t kMask = 1u << 8;
    static constexpr uint32_t kThreePasses = 0x200;
    static constexpr uint32_t kPoint = 1u << 10;
};

// One draw of a dynamic-family pass.
struct DynamicDraw {
    enum Kind : int32_t {
        kEnvironmentPrePass = 0,  // without the environment, before the additive rest
        kSplitBase = 1,           // without the light, with "vLightV1"/"vLightV2" set
        kFinal = 2,               // with the shadow constants
    };
    MultyShaderDynamic20::Setup setup;
    Kind kind = kFinal;
    // Drawn with blend mode 7 (source alpha, one).
    bool additive = false;
};

// The draws of one dynamic pass, in order; the last one is the final draw.
struct DynamicPassPlan {
    DynamicDraw draws[3];
    int32_t count = 0;
};

// The permutations and blending of one dynamic pass of a mesh instance:
// `light_flags` null for the base pass without a light, `pass` the element's
// running pass number, `sub_pass` the sub-pass of a three-pass light.
DynamicPassPlan plan_dynamic_pass(const PassMaterial& material, const uint32_t* light_flags, int32_t pass,
                                  int32_t sub_pass);

// The axes of the simple pass (kinds 16 and 17), the fallback pass (kind 62),
// the depth pass and the shadow-caster pass over the previous setup.
void setup_simple_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_kind62_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_depth_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_shadow_caster_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);

// Pass state of the depth pass.
constexpr int32_t kDepthPassBlendMode = 14;
constexpr int32_t kDepthPassAlphaTest = 3;
constexpr int32_t kAdditiveBlendMode = 7;

// Pixel "vTT0" of the depth pass from near, focus, far and scale.
Vector4 depth_pass_tt0(float near_plane, float focus, float far_plane, float scale);

// WATER of a water shader kind: 27 river (0), 26 lake (1), 28 ocean (2).
int32_t water_axis(int32_t shader_kind);
// Reflection is on with video "waterReflection" 1 and "water" at least 1.
bool water_reflection_on(int32_t video_water_reflection, int32_t video_water);

// The draws of one water pass: the base pass below pass number 1, then the
// light pass from pass number 0 on when there is a light.
struct WaterPassPlan {
    WaterSetup base;
    WaterSetup light;
    bool draw_base = false;
    bool draw_light = false;
};
WaterPassPlan plan_water_pass(const PassMaterial& material, bool normal_family, bool reflection,
                              const uint32_t* light_flags, int32_t pass);

// Light flag bits the element draw reads to plan its per-light passes.
struct ElementLightFlags {
    static constexpr uint32_t kEnabledActive = 0x3;
    static constexpr uint32_t kFill = 0x4000;
    static constexpr uint32_t kExcluded = 0x8000 | 0x10000 | 0x80000;
    static constexpr uint32_t kLevel0 = 0x100000;
    static constexpr uint32_t kLevel1 = 0x200000;
};

// The ranges that fold lights into colour offsets at a squared distance:
// a range counts when it is not negative and below the distance; no_light
// only below video details 2 ("high").
struct ElementLightRanges {
    bool far_light = false;
    bool no_light = false;
};
ElementLightRanges element_light_ranges(float fill_light_range, float no_light_range, float distance_squared,
                                        int32_t video_details);

// How one light of an element's list takes part in a mesh's draw.
struct ElementLightUse {
    enum Kind : int32_t { kSkipped = 0, kColorOffset = 1, kPerLightPass = 2 };
    Kind kind = kSkipped;
    int32_t level = 0;   // the fill colour's level (colour offset)
    int32_t passes = 0;  // 1, or 3 for a light of flag 0x200 (per-light pass)
};
ElementLightUse plan_element_light(uint32_t light_flags, bool switched_off, int32_t light_mode,
                                   const ElementLightRanges& ranges);
