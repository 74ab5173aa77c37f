/*
 * Turns a pass's modes into render states for the cache, fog constants for the current shaders and
 * texture bindings for the device. apply works through fog, culling, alpha, blend, depth and
 * textures in that order. Culling, alpha, blend and depth are held back by one flag for the group,
 * textures by one flag per stage. The order matters for smooth alpha, which overrides the blend
 * states just after they have gone out.
 */
#include "core/render/frame/pass_render_state.h"

#include <cmath>

#include "core/render/device/render_state_cache.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "platform/gfx/gfx_device.h"

namespace {

// The states one blend mode sends, with the mode as row index. Depth writing is part of the mode:
// modes 2 and 3 blend alike and differ only in z_write.
struct BlendRow {
    uint32_t z_write;
    uint32_t blend_enable;
    uint32_t source;
    uint32_t dest;
};

// Modes 0..14; mode 6 (kBlendKeep) is never looked up.
constexpr BlendRow kBlendRows[PassState::kBlendModeCount] = {
    {1, 0, platform::kBlendOne, platform::kBlendZero},
    {0, 0, platform::kBlendOne, platform::kBlendZero},
    {0, 1, platform::kBlendSrcAlpha, platform::kBlendInvSrcAlpha},
    {1, 1, platform::kBlendSrcAlpha, platform::kBlendInvSrcAlpha},
    {0, 1, platform::kBlendOne, platform::kBlendInvSrcAlpha},
    {0, 1, platform::kBlendZero, platform::kBlendInvSrcAlpha},
    {0, 0, 0, 0},
    {0, 1, platform::kBlendSrcAlpha, platform::kBlendOne},
    {0, 1, platform::kBlendOne, platform::kBlendOne},
    {0, 1, platform::kBlendZero, platform::kBlendOne},
    {0, 1, platform::kBlendSrcAlpha, platform::kBlendInvDestColor},
    {0, 1, platform::kBlendInvSrcAlpha, platform::kBlendSrcAlpha},
    {1, 1, platform::kBlendInvSrcAlpha, platform::kBlendSrcAlpha},
    {0, 1, platform::kBlendOne, platform::kBlendZero},
    {1, 1, platform::kBlendOne, platform::kBlendZero},
};

// Depth functions 1..7.
constexpr uint32_t kDepthFunctions[8] = {0,
                                         platform::kCmpAlways,
                                         platform::kCmpLess,
                                         platform::kCmpGreater,
                                         platform::kCmpEqual,
                                         platform::kCmpNotEqual,
                                         platform::kCmpLessEqual,
                                         platform::kCmpGreaterEqual};

// The reference of the alpha test: the setting truncated toward zero, held
// within the byte the test compares against so that no setting is undefined.
uint32_t alpha_reference(float value) {
    // Written as a negated test so that NaN also ends here, because converting it to an integer
    // would be undefined. 0.9 gives 0 and 127.8 gives 127.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint32_t>(value);
}

}  // namespace

void PassState::init() {
    fog_color = {0.0f, 0.0f, 0.0f};
    reset_applied();
}

void PassState::reset_applied() {
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        // With texture_set at 0, apply_textures skips the stage, so whatever the device has bound
        // there stays bound. Unbinding takes a set_texture with null.
        texture_set[stage] = 0;
        texture_applied[stage] = 0;
        textures[stage] = nullptr;
    }
    alpha_applied = 0;
    blend_applied = 0;
    cull_applied = 0;
    fog_applied = 0;
    depth_applied = 0;
}

void PassState::set_texture(int32_t stage, platform::BaseTexture* texture) {
    if (stage < 0 || stage >= kStageCount) return;
    textures[stage] = texture;
    texture_set[stage] = 1;
    // Cleared even when the same texture is set again, so the next apply with a device binds it
    // once more.
    texture_applied[stage] = 0;
}

// These modes add the source to what is already in the target. Fading a distant surface to the fog
// colour would add that colour on top of the background, while fading to black adds nothing.
bool PassState::fogs_to_black() const {
    return blend_mode == kBlendPremultiplied || blend_mode == kBlendAlphaAdditive ||
           blend_mode == kBlendAdditive;
}

// For linear fog, a - b * distance is the share of the surface's own colour that remains. A start
// of 10 and an end of 50 give a range of 40, a = 1.25 and b = 0.025: the result is 1 at distance
// 10 and 0 at 50. The fog-off value (1, 0) gives 1 at any distance.
Vector3 PassState::fog_boundaries() const {
    // A zero range or density would make the constants infinite; such a fog
    // covers nothing, so it reads like fog off.
    if (fog_mode == kFogOff) return {1.0f, 0.0f, 0.0f};
    if (fog_mode == kFogExp2) {
        // The root of the square is the absolute value, so a density of -0.5 counts as 0.5 and
        // gives 2. One so small that its square becomes 0 reads as fog off.
        const float density = std::sqrt(fog_start * fog_start);
        if (!(density > 0.0f) || !std::isfinite(1.0f / density)) return {1.0f, 0.0f, 0.0f};
        return {1.0f / density, 0.0f, 0.0f};
    }
    const float range = fog_end - fog_start;
    const float a = fog_end / range;
    const float b = 1.0f / range;
    // Tested after the divisions: a range of 0 has by then produced infinity or NaN, and a tiny
    // range can overflow too. Neither gets past this line.
    if (range == 0.0f || !std::isfinite(a) || !std::isfinite(b)) return {1.0f, 0.0f, 0.0f};
    return {a, b, 0.0f};
}

Vector3 PassState::fog_constant_color() const {
    if (fogs_to_black()) return {0.0f, 0.0f, 0.0f};
    return fog_color;
}

void PassState::apply(RenderStateCache& cache, ShaderSet* shaders) {
    const uint32_t fog_rgb = fogs_to_black() ? 0u : color_to_rgb(fog_color);
    apply_fog(cache, fog_rgb);
    apply_fog_constants(shaders);

    if (!cull_applied) {
        switch (cull_mode) {
            case kCullNone:
                cache.set_render_state(kStateCullMode, platform::kCullNone);
                break;
            case kCullClockwise:
                cache.set_render_state(kStateCullMode, platform::kCullCw);
                break;
            case kCullCounterClockwise:
                cache.set_render_state(kStateCullMode, platform::kCullCcw);
                break;
            default:
                break;
        }
        // An unknown mode sends nothing and still counts as applied, so a later valid mode goes
        // out only after the owner has cleared the flag.
        cull_applied = 1;
    }
    fog_applied = 1;

    apply_alpha(cache);
    apply_blend(cache);

    // A smooth alpha edge on an opaque pass still has to blend; the pass's
    // own blend mode goes out again next time.
    if (alpha_mode == kAlphaSmooth && blend_mode < kBlendAlpha) {
        // Has to come after apply_blend, whose rows for modes 0 and 1 switch blending off. Depth
        // writing is left as the row set it: on for mode 0, off for mode 1.
        cache.set_render_state(kStateAlphaBlendEnable, 1);
        cache.set_render_state(kStateBlendOp, platform::kBlendOpAdd);
        cache.set_render_state(kStateSrcBlend, platform::kBlendSrcAlpha);
        cache.set_render_state(kStateDestBlend, platform::kBlendInvSrcAlpha);
        cache.set_render_state(kStateSeparateAlphaBlendEnable, 0);
        // If this stayed 1, a later change to kAlphaOff would leave the pass blending, because
        // apply_blend would not send the opaque row again.
        blend_applied = 0;
    }

    apply_depth(cache);
    apply_textures(cache);
}

void PassState::apply_fog(RenderStateCache& cache, uint32_t fog_rgb) {
    switch (fog_mode) {
        case kFogOff:
            cache.set_render_state(kStateFogEnable, 0);
            break;
        case kFogLinear:
            cache.set_render_state(kStateFogEnable, 1);
            cache.set_render_state(kStateRangeFogEnable, 0);
            // The table mode alone does the fogging, so the vertex mode is switched off.
            cache.set_render_state(kStateFogVertexMode, platform::kFogNone);
            cache.set_render_state(kStateFogTableMode, platform::kFogLinear);
            cache.set_render_state_float(kStateFogStart, fog_start);
            cache.set_render_state_float(kStateFogEnd, fog_end);
            cache.set_render_state(kStateFogColor, fog_rgb);
            break;
        case kFogExp:
        case kFogExp2:
            cache.set_render_state(kStateFogEnable, 1);
            cache.set_render_state(kStateFogVertexMode, platform::kFogNone);
            cache.set_render_state(kStateFogTableMode,
                                   fog_mode == kFogExp ? platform::kFogExp : platform::kFogExp2);
            // Both exponential modes take their density from fog_start; fog_end plays no part in
            // these states.
            cache.set_render_state_float(kStateFogDensity, fog_start);
            cache.set_render_state(kStateFogColor, fog_rgb);
            break;
        default:
            break;
    }
}

void PassState::apply_fog_constants(ShaderSet* shaders) {
    if (!shaders) return;
    // The constants are written into whichever shaders are current now, so the pass's shaders must
    // be chosen before apply. A missing vertex shader does not keep the pixel shader from getting
    // its colour, and a constant that is not found is skipped.
    if (ShaderObject* vertex = shaders->current_vertex()) {
        if (VertexData* boundaries = vertex->constant(kVarFogBoundaries))
            boundaries->set_vec3(fog_boundaries());
    }
    if (ShaderObject* pixel = shaders->current_pixel()) {
        if (VertexData* color = pixel->constant(kVarColorFog)) color->set_xyz(fog_constant_color());
    }
}

uint32_t PassState::smooth_alpha_reference() {
    return alpha_reference(render_settings().alpha.alpha_smooth);
}

void PassState::apply_alpha(RenderStateCache& cache) {
    // The settings are read only past this test, so a changed alpha setting has no effect on this
    // pass until alpha_applied is cleared.
    if (alpha_applied) return;
    const AlphaSettings& settings = render_settings().alpha;
    switch (alpha_mode) {
        case kAlphaOff:
            cache.set_render_state(kStateAlphaTestEnable, 0);
            break;
        case kAlphaSharp:
        case kAlphaSmooth:
            cache.set_render_state(
                kStateAlphaRef,
                alpha_reference(alpha_mode == kAlphaSharp ? settings.alpha_sharp : settings.alpha_smooth));
            cache.set_render_state(kStateAlphaTestEnable, 1);
            cache.set_render_state(kStateAlphaFunc, platform::kCmpGreaterEqual);
            break;
        case kAlphaMask:
            cache.set_render_state(kStateAlphaRef, alpha_reference(settings.alpha_mask));
            cache.set_render_state(kStateAlphaTestEnable, 1);
            // The mask keeps the opposite side of its reference: with a setting of 128 it passes
            // alpha 0 to 128, where the sharp test with 128 passes 128 to 255.
            cache.set_render_state(kStateAlphaFunc, platform::kCmpLessEqual);
            break;
        default:
            break;
    }
    alpha_applied = 1;
}

void PassState::apply_blend(RenderStateCache& cache) {
    if (blend_applied) return;
    // kBlendKeep and modes outside the table leave depth writing as well as blending the way the
    // previous user of the cache set them.
    if (blend_mode >= 0 && blend_mode < kBlendModeCount && blend_mode != kBlendKeep) {
        const BlendRow& row = kBlendRows[blend_mode];
        cache.set_render_state(kStateZWriteEnable, row.z_write);
        cache.set_render_state(kStateAlphaBlendEnable, row.blend_enable);
        cache.set_render_state(kStateBlendOp, platform::kBlendOpAdd);
        cache.set_render_state(kStateSrcBlend, row.source);
        cache.set_render_state(kStateDestBlend, row.dest);
        // With separate alpha blending off, the two factors above apply to the alpha channel as
        // well as to colour.
        cache.set_render_state(kStateSeparateAlphaBlendEnable, 0);
    }
    blend_applied = 1;
}

void PassState::apply_depth(RenderStateCache& cache) {
    if (depth_applied) return;
    // The range test also guards the table index; entry 0 only fills the place of kDepthKeep and
    // is not read.
    if (depth_function >= kDepthAlways && depth_function <= kDepthGreaterEqual) {
        cache.set_render_state(kStateZFunc, kDepthFunctions[depth_function]);
    }
    depth_applied = 1;
}

void PassState::apply_textures(RenderStateCache& cache) {
    platform::GfxDevice* device = cache.device();
    // Returns before any stage is marked, so the textures stay pending for an apply that has a
    // device.
    if (!device) return;
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        // The test is on texture_set, not on the pointer, so a stage that was set to null is still
        // sent and gets unbound.
        if (!texture_set[stage] || texture_applied[stage]) continue;
        device->set_texture(static_cast<uint32_t>(stage), textures[stage]);
        texture_applied[stage] = 1;
    }
}
