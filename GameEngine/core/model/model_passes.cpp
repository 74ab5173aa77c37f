#include "core/model/model_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/model/model_fixed_passes.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/proc_render_target.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"
#include "core/scene/shadow_manager.h"

namespace {

// Skeleton steps 3 to 5: depth test, shaders (a missing one falls the
// material back), "vTT0".
bool begin_shader_draw(ModelPassContext& context, MultyShader& family, X4Material& material) {
    ShaderSet& shaders = *context.shaders;
    shaders.pass_state().depth_function = PassState::kDepthLessEqual;
    shaders.set_shaders(family);
    if (!shaders.current_vertex() || !shaders.current_pixel()) {
        material.fall_back();
        return false;
    }
    set_shader_constant(shaders.current_vertex(), kVarTT0, 1.0f, 1.0f, 0.0f, 0.0f);
    return true;
}

void solid_fill(ModelPassContext& context) {
    if (context.cache) context.cache->set_render_state(kStateFillMode, platform::kFillSolid);
}

// The colour programs' alpha: the depth of field's blur factor for an opaque,
// untested first draw while the scene pass keeps it ("vTT1".x 1), else the
// material's alpha for its blend and alpha test.
bool writes_blur_factor(const ModelPassContext& context, const PassMaterial& material, bool additive) {
    return context.blur_factor_pass && !additive && material.blend_mode < 2 && material.blend_state == 0;
}

void set_blur_factor_constants(const ModelPassContext& context, ShaderObject* pixel, bool writes) {
    const Vector4 tt0 =
        depth_pass_tt0(context.dof_near, context.dof_focus, context.dof_far, context.dof_scale);
    set_shader_constant(pixel, kVarTT0, tt0.x, tt0.y, tt0.z, tt0.w);
    set_shader_constant(pixel, kVarTT1, writes ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
}

// Draws with alpha written only when the draw writes the blur factor.
bool draw_keeping_blur_factor(ModelPassContext& context, ElementPassSteps& steps, bool writes) {
    if (!writes || !context.cache) return steps.draw();
    context.cache->set_render_state(kStateColorWriteEnable, kColorWriteRgb | platform::kColorWriteAlpha);
    const bool drew = steps.draw();
    context.cache->set_render_state(kStateColorWriteEnable, kColorWriteRgb);
    return drew;
}

// Binds the atlas's depth texture at the shadow stage, filtered linearly
// without mip levels (a depth texture's read compares, so the four texels'
// results blend), white past its edges; nothing without an atlas.
void bind_shadow_atlas(ModelPassContext& context, TextureRef* atlas) {
    auto* target = atlas ? dynamic_cast<ProcRenderTarget*>(atlas->handler) : nullptr;
    SamplerStageCache* cache = context.bind.cache;
    if (!target || !cache) return;
    const int32_t stage = kShadowSplitFirstSampler;
    cache->set_stage_texture(stage, target->depth_texture());
    cache->set_sampler_state(stage, platform::kSampAddressU, platform::kTaddressBorder);
    cache->set_sampler_state(stage, platform::kSampAddressV, platform::kTaddressBorder);
    // Past the atlas nothing is nearer the light than the farthest depth.
    cache->set_sampler_state(stage, platform::kSampBorderColor, 0xFFFFFFFFu);
    cache->set_sampler_state(stage, platform::kSampMagFilter, platform::kTexfLinear);
    cache->set_sampler_state(stage, platform::kSampMinFilter, platform::kTexfLinear);
    cache->set_sampler_state(stage, platform::kSampMipFilter, platform::kTexfNone);
}

// The first user clip plane a receiver's footprint takes: plane 0 is the
// reflections'.
constexpr uint32_t kFootprintFirstPlane = 1;

// Solves m c = w for c by elimination with the largest pivot in each
// column; false when m is singular.
bool solve_plane(const Matrix4& m, const float (&w)[4], float (&c)[4]) {
    double a[4][5];
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j) a[i][j] = m.m[i][j];
        a[i][4] = w[i];
    }
    for (int32_t col = 0; col < 4; ++col) {
        int32_t pivot = col;
        for (int32_t r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-12)) return false;
        for (int32_t j = 0; j < 5; ++j) std::swap(a[col][j], a[pivot][j]);
        for (int32_t r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double factor = a[r][col] / a[col][col];
            for (int32_t j = col; j < 5; ++j) a[r][j] -= factor * a[col][j];
        }
    }
    for (int32_t i = 0; i < 4; ++i) c[i] = static_cast<float>(a[i][4] / a[i][i]);
    return true;
}

// A world plane as the device takes it: in clip space under a vertex program
// (p x M . c = p . w for every p, so M c = w), in world space without one.
bool device_plane(const float (&world)[4], const Matrix4* view_projection, float (&out)[4]) {
    if (view_projection) return solve_plane(*view_projection, world, out);
    for (int32_t i = 0; i < 4; ++i) out[i] = world[i];
    return true;
}

// The stencil states a receiver's footprint draws set, kept to be put back.
constexpr CachedRenderState kFootprintStencilStates[] = {
    kStateStencilEnable,    kStateStencilFunc, kStateStencilRef,  kStateStencilMask,
    kStateStencilWriteMask, kStateStencilFail, kStateStencilPass, kStateStencilZFail};

// Draws with the atlas in each rectangle of a footprint that `drawn` has a
// bit for, clipped (where the device has the planes) to the part of the
// light's space its casters can shadow, marking each pixel it draws with
// `mark` and drawing none marked.
bool draw_footprint_rects(ModelPassContext& context, platform::GfxDevice& device,
                          const ShadowFootprint& print,
                          const platform::Rect (&rects)[ShadowFootprint::kMaxRects], uint32_t drawn,
                          uint32_t mark, ElementPassSteps& steps, bool factor) {
    RenderStateCache& cache = *context.cache;
    cache.set_render_state(kStateStencilEnable, 1);
    cache.set_render_state(kStateStencilFunc, platform::kCmpNotEqual);
    cache.set_render_state(kStateStencilRef, mark);
    cache.set_render_state(kStateStencilMask, 0xFF);
    cache.set_render_state(kStateStencilWriteMask, 0xFF);
    cache.set_render_state(kStateStencilFail, platform::kStencilOpKeep);
    cache.set_render_state(kStateStencilPass, platform::kStencilOpReplace);
    cache.set_render_state(kStateStencilZFail, platform::kStencilOpReplace);

    constexpr uint32_t kPlanes = ShadowFootprint::kMaxPlanes;
    constexpr uint32_t kOurs = ((1u << kPlanes) - 1) << kFootprintFirstPlane;
    const uint32_t planes_on = cache.desired_render_state(kStateClipPlaneEnable);
    platform::DeviceCaps caps;
    const bool clips = platform::succeeded(device.get_device_caps(caps)) &&
                       caps.max_user_clip_planes >= kFootprintFirstPlane + kPlanes;
    float kept[kPlanes][4] = {};
    platform::GfxRef<platform::VertexShader> program;
    device.get_vertex_shader(program);
    const Matrix4* to_clip = program.get() ? &print.view_projection : nullptr;
    for (uint32_t i = 0; clips && i < kPlanes; ++i) device.get_clip_plane(kFootprintFirstPlane + i, kept[i]);

    bool drew = true;
    for (int32_t k = 0; k < ShadowFootprint::kMaxRects; ++k) {
        if (!(drawn >> k & 1)) continue;
        device.set_scissor_rect(rects[k]);
        uint32_t on = planes_on & ~kOurs;
        float planes[kPlanes][4];
        const int32_t plane_count = clips ? footprint_light_planes(print, k, planes) : 0;
        for (int32_t i = 0; i < plane_count; ++i) {
            const uint32_t index = kFootprintFirstPlane + static_cast<uint32_t>(i);
            float plane[4];
            if (!device_plane(planes[i], to_clip, plane)) continue;
            device.set_clip_plane(index, plane);
            on |= 1u << index;
        }
        cache.set_render_state(kStateClipPlaneEnable, on);
        drew = draw_keeping_blur_factor(context, steps, factor) && drew;
    }
    cache.set_render_state(kStateClipPlaneEnable, planes_on);
    for (uint32_t i = 0; clips && i < kPlanes; ++i) device.set_clip_plane(kFootprintFirstPlane + i, kept[i]);
    return drew;
}

// A receiver's final pass: with the atlas in each rectangle of the footprint,
// clipped to the part of the light's space its casters can shadow, each
// pixel drawn there marked in the stencil; then once with no atlas bound and
// no shadow strength (where the program multiplies the colour by exactly 1
// and the device reads no texture) where no mark is, clearing the marks as
// it goes. Without a footprint for this camera, or a stencil to mark, the
// pass is drawn whole with the atlas.
bool draw_shadow_receiver(ModelPassContext& context, ShaderObject* pixel, ElementPassSteps& steps,
                          bool factor) {
    ShadowManager* shadows = pass_shadow_light(context) ? context.scene->shadow_manager : nullptr;
    platform::GfxDevice* device = current_gfx_device();
    platform::Viewport viewport;
    uint32_t scissor_test = 0;
    platform::Rect scissor;
    platform::GfxRef<platform::Surface> depth;
    // The footprint holds for the camera it was made with, not a mirror's.
    if (!shadows || !shadows->split_targets[0] || !shadows->footprint.known || !pixel || !device ||
        !context.cache || !context.bind.cache || !context.shaders ||
        std::memcmp(&shadows->footprint.view_projection, &context.shaders->globals().view_projection,
                    sizeof(Matrix4)) != 0 ||
        platform::failed(device->get_viewport(viewport)) ||
        platform::failed(device->get_depth_stencil_surface(depth)) || !depth.get() ||
        !platform::format_has_stencil(depth.get()->format()) ||
        platform::failed(device->get_render_state(platform::kRsScissorTestEnable, scissor_test)) ||
        platform::failed(device->get_scissor_rect(scissor)))
        return draw_keeping_blur_factor(context, steps, factor);
    RenderStateCache& cache = *context.cache;
    ShadowFootprint& print = shadows->footprint;
    platform::Rect rects[ShadowFootprint::kMaxRects];
    const int32_t count = shadow_scissor_rects(print, viewport, rects);
    // The rectangles with pixels in the viewport.
    uint32_t drawn = 0;
    for (int32_t k = 0; k < count; ++k)
        if (rects[k].left < rects[k].right && rects[k].top < rects[k].bottom) drawn |= 1u << k;
    uint32_t saved[sizeof(kFootprintStencilStates) / sizeof(kFootprintStencilStates[0])];
    for (size_t i = 0; i < std::size(saved); ++i)
        saved[i] = cache.desired_render_state(kFootprintStencilStates[i]);
    bool drew = true;
    if (drawn != 0) {
        // Marks differ from one receiver to the next, so one left behind marks no other's.
        const uint32_t mark = 1 + print.receiver_draws++ % 255;
        device->set_render_state(platform::kRsScissorTestEnable, 1);
        drew = draw_footprint_rects(context, *device, print, rects, drawn, mark, steps, factor);
        device->set_scissor_rect(scissor);
        device->set_render_state(platform::kRsScissorTestEnable, scissor_test);
        cache.set_render_state(kStateStencilFail, platform::kStencilOpZero);
        cache.set_render_state(kStateStencilPass, platform::kStencilOpKeep);
        cache.set_render_state(kStateStencilZFail, platform::kStencilOpKeep);
    }
    set_shader_constant(pixel, kVarShadowParams, 0.0f, 0.0f, 1.0f, 0.0f);
    context.bind.cache->set_stage_texture(kShadowSplitFirstSampler, nullptr);
    drew = draw_keeping_blur_factor(context, steps, factor) && drew;
    for (size_t i = 0; i < std::size(saved); ++i)
        cache.set_render_state(kFootprintStencilStates[i], saved[i]);
    return drew;
}

}  // namespace

static_assert(ShadowFootprint::kMaxRects == 4, "the footprint's rectangles");

int32_t shadow_scissor_rects(const ShadowFootprint& footprint, const platform::Viewport& viewport,
                             platform::Rect (&out)[ShadowFootprint::kMaxRects]) {
    if (!footprint.known || viewport.width == 0 || viewport.height == 0) return 0;
    const int32_t left = static_cast<int32_t>(viewport.x);
    const int32_t top = static_cast<int32_t>(viewport.y);
    const int32_t right = left + static_cast<int32_t>(viewport.width);
    const int32_t bottom = top + static_cast<int32_t>(viewport.height);
    // Device pixels run right and down from the viewport's corner; a pixel
    // more each way covers where the rasteriser puts the edges.
    const auto across = [&](float x) {
        return static_cast<float>(left) + (x + 1.0f) * 0.5f * static_cast<float>(viewport.width);
    };
    const auto down = [&](float y) {
        return static_cast<float>(top) + (1.0f - y) * 0.5f * static_cast<float>(viewport.height);
    };
    const auto clamped = [](float v, int32_t low, int32_t high) {
        if (!(v > static_cast<float>(low))) return low;
        if (!(v < static_cast<float>(high))) return high;
        return static_cast<int32_t>(v);
    };
    const int32_t count = std::min(std::max(footprint.count, 0), ShadowFootprint::kMaxRects);
    for (int32_t k = 0; k < count; ++k) {
        const ShadowFootprintRect& print = footprint.rects[k];
        platform::Rect& rect = out[k];
        rect.left = clamped(std::floor(across(print.min_x)) - 1.0f, left, right);
        rect.right = clamped(std::ceil(across(print.max_x)) + 1.0f, left, right);
        rect.top = clamped(std::floor(down(print.max_y)) - 1.0f, top, bottom);
        rect.bottom = clamped(std::ceil(down(print.min_y)) + 1.0f, top, bottom);
    }
    return count;
}

Light* pass_shadow_light(const ModelPassContext& context) {
    if (!context.video_shadows || !context.scene) return nullptr;
    return context.scene->shadow_manager ? context.scene->shadow_manager->light() : nullptr;
}

void set_shadow_constants(ModelPassContext& context, ShaderObject* pixel) {
    if (!pixel) return;
    const Light* light = pass_shadow_light(context);
    if (!light) {
        set_shader_constant(pixel, kVarShadowParams, 0.0f, 0.0f, 1.0f, 0.0f);
        return;
    }
    set_shader_constant(pixel, kVarShadowParams, 1.0f - light->shadow_value, 0.0f, 1.0f, 2.0f);
    const Vector3& direction = light->world.z_axis;
    set_shader_constant(pixel, kVarShadowLightDirection, -direction.x, -direction.y, -direction.z, 0.0f);
    ShadowManager* shadows = context.scene->shadow_manager;
    if (!shadows) return;
    const float* depths = shadows->split_distances;
    set_shader_constant(pixel, kVarShadowSplitDepths, depths[1], depths[2], depths[3], depths[4]);
    // The splits share one atlas, read through one sampler: its depth
    // texture, whose reads compare the point's depth with the four texels
    // around it and blend the results by where the point lies between them.
    bind_shadow_atlas(context, shadows->split_targets[0]);
    const ShadowSplitConstants splits = shadow_split_constants(*shadows);
    if (ShaderObject* vertex = context.shaders ? context.shaders->current_vertex() : nullptr) {
        if (VertexData* c = vertex->constant(kVarShadow)) {
            Matrix4x3 object_to_light = context.mesh_world;
            matrix4x3_multiply(shadows->world_to_light, object_to_light);
            Matrix4 matrix;
            matrix4_from_4x3(matrix, object_to_light);
            c->set_matrix(matrix, kMatrixPlain);
        }
        if (VertexData* c = vertex->constant(kVarWorldToShadowSplit0))
            c->set_matrix(splits.places, kMatrixPlain);
        const Vector4& offsets = splits.normal_offsets;
        set_shader_constant(vertex, kVarWorldToShadowSplit1, offsets.x, offsets.y, offsets.z, offsets.w);
    }
    if (VertexData* c = pixel->constant(kVarWorldToShadowSplit2)) c->set_matrix(splits.depths, kMatrixPlain);
}

ShadowSplitConstants shadow_split_constants(const ShadowManager& shadows) {
    ShadowSplitConstants out{};
    float offsets[4] = {};
    const int32_t splits = std::min(std::max(shadows.split_count, 0), ShadowManager::kSplitCount);
    // A register a field (a matrix column), a split a lane (a row).
    for (int32_t k = 0; k < splits; ++k) {
        const ShadowSplit& split = shadows.splits[k];
        const float places[4] = {split.light_to_tile.x, split.light_to_tile.y, split.light_to_tile.z,
                                 split.light_to_tile.w};
        for (int32_t field = 0; field < 4; ++field) out.places.m[k][field] = places[field];
        offsets[k] = split.normal_offset;
        out.depths.m[k][0] = shadows.depth_offset - shadows.split_depth_bias[k];
    }
    out.normal_offsets = {offsets[0], offsets[1], offsets[2], offsets[3]};
    out.depths.m[0][1] = shadows.depth_scale;
    return out;
}

bool draw_dynamic_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                       const uint32_t* light_flags, int32_t light, int32_t pass, int32_t sub_pass,
                       ElementPassSteps& steps) {
    if (!context.shaders || material.colors[0].w == 0.0f) return false;
    ShaderSet& shaders = *context.shaders;
    MultyShaderDynamic20& family = shaders.dynamic20();
    const DynamicPassPlan plan = plan_dynamic_pass(selection, light_flags, pass, sub_pass);
    bool drew = true;
    for (int32_t i = 0; i < plan.count; ++i) {
        const DynamicDraw& draw = plan.draws[i];
        family.setup = draw.setup;
        if (!begin_shader_draw(context, family, material)) return false;
        if (!steps.set_constants(light)) return false;
        ShaderObject* pixel = shaders.current_pixel();
        if (draw.kind == DynamicDraw::kSplitBase) {
            set_shader_constant(pixel, kVarLightV1, material.vector_a.x, material.vector_a.y,
                                material.vector_a.z, 0.0f);
            set_shader_constant(pixel, kVarLightV2, material.vector_b.x, material.vector_b.y,
                                material.vector_b.z, 0.0f);
            // Sent again, though unchanged, for the split draw.
            if (VertexData* main = pixel ? pixel->constant(kVarColorMain) : nullptr) main->commit(false);
        } else if (draw.kind == DynamicDraw::kFinal) {
            set_shadow_constants(context, pixel);
        }
        const bool factor = writes_blur_factor(context, selection, draw.additive);
        set_blur_factor_constants(context, pixel, factor);
        solid_fill(context);
        if (draw.additive) shaders.pass_state().blend_mode = kAdditiveBlendMode;
        const bool drawn = draw.kind == DynamicDraw::kFinal
                               ? draw_shadow_receiver(context, pixel, steps, factor)
                               : draw_keeping_blur_factor(context, steps, factor);
        drew = drawn && drew;
    }
    return drew;
}

bool draw_simple_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                      int32_t light, ElementPassSteps& steps) {
    if (!context.shaders || material.colors[0].w == 0.0f) return false;
    MultyShaderDynamic20& family = context.shaders->dynamic20();
    setup_simple_pass(family.setup, selection);
    if (!begin_shader_draw(context, family, material)) return false;
    if (!steps.set_constants(light)) return false;
    set_shader_constant(context.shaders->current_pixel(), kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
    const bool factor = writes_blur_factor(context, selection, false);
    set_blur_factor_constants(context, context.shaders->current_pixel(), factor);
    solid_fill(context);
    return draw_keeping_blur_factor(context, steps, factor);
}

bool draw_kind62_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                      int32_t light, ElementPassSteps& steps) {
    if (!context.shaders) return false;
    MultyShaderDynamic20& family = context.shaders->dynamic20();
    setup_kind62_pass(family.setup, selection);
    if (!begin_shader_draw(context, family, material)) return false;
    if (!steps.set_constants(light)) return false;
    set_shader_constant(context.shaders->current_pixel(), kVarColorAmbient, 1.0f, 1.0f, 1.0f, 1.0f);
    // Drawn opaque, untested: the blur factor goes with it.
    set_blur_factor_constants(context, context.shaders->current_pixel(), context.blur_factor_pass);
    solid_fill(context);
    PassState& state = context.shaders->pass_state();
    state.alpha_mode = PassState::kAlphaOff;
    state.blend_mode = PassState::kBlendOpaque;
    state.cull_mode = PassState::kCullNone;
    state.fog_mode = PassState::kFogOff;
    return draw_keeping_blur_factor(context, steps, context.blur_factor_pass);
}

bool draw_depth_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                     ElementPassSteps& steps) {
    if (!context.shaders) return false;
    MultyShaderDynamic20& family = context.shaders->dynamic20();
    setup_depth_pass(family.setup, selection);
    if (!begin_shader_draw(context, family, material)) return false;
    if (!steps.set_constants(-1)) return false;
    ShaderObject* pixel = context.shaders->current_pixel();
    set_shader_constant(pixel, kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
    const Vector4 tt0 =
        depth_pass_tt0(context.dof_near, context.dof_focus, context.dof_far, context.dof_scale);
    set_shader_constant(pixel, kVarTT0, tt0.x, tt0.y, tt0.z, tt0.w);
    set_shader_constant(pixel, kVarTT1, static_cast<float>(context.hdr_depth_alpha_clip) / 255.0f, 0.0f, 0.0f,
                        0.0f);
    solid_fill(context);
    PassState& state = context.shaders->pass_state();
    state.fog_mode = PassState::kFogOff;
    state.blend_mode = kDepthPassBlendMode;
    state.alpha_mode = kDepthPassAlphaTest;
    return steps.draw();
}

bool draw_water_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                     bool normal_family, bool reflection, const uint32_t* light_flags, int32_t light,
                     int32_t pass, ElementPassSteps& steps) {
    if (!context.shaders || material.colors[0].w == 0.0f) return false;
    ShaderSet& shaders = *context.shaders;
    MultyShaderWater20& family = normal_family ? shaders.water_norm20() : shaders.water20();
    const WaterPassPlan plan = plan_water_pass(selection, normal_family, reflection, light_flags, pass);
    bool drew = true;
    if (plan.draw_base) {
        family.setup = plan.base;
        if (!begin_shader_draw(context, family, material)) return false;
        if (!steps.set_constants(light)) return false;
        // The pixel shader's first binding: ambient plus diffuse, the ambient's alpha.
        const Vector4& ambient = material.colors[0];
        const Vector4& diffuse = material.colors[1];
        set_shader_constant(shaders.current_pixel(), 0, ambient.x + diffuse.x, ambient.y + diffuse.y,
                            ambient.z + diffuse.z, ambient.w);
        solid_fill(context);
        bind_water_textures(context, reflection);
        set_shader_constant(shaders.current_pixel(), kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
        drew = steps.draw();
    }
    if (pass < 0) return drew;
    if (!plan.draw_light) return false;
    family.setup = plan.light;
    if (!begin_shader_draw(context, family, material)) return false;
    if (!steps.set_constants(light)) return false;
    set_shader_constant(shaders.current_pixel(), kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
    solid_fill(context);
    shaders.pass_state().blend_mode = kAdditiveBlendMode;
    bind_water_textures(context, reflection);
    return steps.draw() && drew;
}

bool draw_element_pass(ModelPassContext& context, ElementPass kind, X4Material& material,
                       const PassMaterial& selection, bool water_reflection, const uint32_t* light_flags,
                       int32_t light, int32_t pass, int32_t sub_pass, ElementPassSteps& steps) {
    switch (kind) {
        case ElementPass::kSimple:
            return draw_simple_pass(context, material, selection, light, steps);
        case ElementPass::kDynamic:
            return draw_dynamic_pass(context, material, selection, light_flags, light, pass, sub_pass, steps);
        case ElementPass::kKind62:
            return draw_kind62_pass(context, material, selection, light, steps);
        case ElementPass::kWater:
            return draw_water_pass(context, material, selection, false, water_reflection, light_flags, light,
                                   pass, steps);
        case ElementPass::kWaterNormal:
            return draw_water_pass(context, material, selection, true, water_reflection, light_flags, light,
                                   pass, steps);
        case ElementPass::kNone:
            break;
    }
    return false;
}

bool draw_cull_passes(PassState& state, int32_t cull_kind, bool mirrored, bool no_state,
                      CulledMeshDraw& mesh) {
    const int32_t passes = element_cull_pass_count(cull_kind, no_state);
    bool drew = true;
    for (int32_t p = 0; p < passes; ++p) {
        if (!no_state) {
            const int32_t cull = element_cull_value(cull_kind, p, mirrored);
            if (state.cull_mode != cull) {
                state.cull_mode = cull;
                state.cull_applied = 0;
            }
        }
        drew = mesh.draw_mesh() && drew;
    }
    return drew;
}

bool world_mirrored(const Matrix4x3& m) {
    const Vector3& a = m.x_axis;
    const Vector3& b = m.y_axis;
    const Vector3& c = m.z_axis;
    const float determinant =
        a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    return determinant < 0.0f;
}

namespace {

void set_constant_row(ShaderObject* shader, int32_t variable, const Vector4& row) {
    set_shader_constant(shader, variable, row.x, row.y, row.z, row.w);
}

}  // namespace

void set_mesh_constants(ShaderSet& shaders, const X4Material& material, const MeshConstants& mesh,
                        bool with_light) {
    ShaderObject* vertex = shaders.current_vertex();
    ShaderObject* pixel = shaders.current_pixel();
    Matrix4 world;
    matrix4_from_4x3(world, mesh.world);
    const float time = shaders.globals().time;
    if (vertex) {
        if (VertexData* c = vertex->constant(kVarWorld)) c->set_matrix(world, kMatrixPlain);
        if (VertexData* c = vertex->constant(kVarWorldViewProjection))
            c->set_matrix(world, kMatrixViewProjection);
        if (VertexData* c = vertex->constant(kVarWorldView)) c->set_matrix(world, kMatrixView);
        if (VertexData* c = vertex->constant(kVarViewProjection)) c->set_global_matrix(kGlobalViewProjection);
        if (VertexData* c = vertex->constant(kVarViewInverse)) c->set_global_matrix(kGlobalViewInverse);
        set_shader_constant(vertex, kVarTime, time, 0.0f, 0.0f, 0.0f);
        if (mesh.eye) {
            Matrix4x3 inverse;
            matrix4x3_inverse(mesh.world, inverse);
            const Vector3& e = *mesh.eye;
            const Vector3 local = {
                e.x * inverse.x_axis.x + e.y * inverse.y_axis.x + e.z * inverse.z_axis.x + inverse.position.x,
                e.x * inverse.x_axis.y + e.y * inverse.y_axis.y + e.z * inverse.z_axis.y + inverse.position.y,
                e.x * inverse.x_axis.z + e.y * inverse.y_axis.z + e.z * inverse.z_axis.z +
                    inverse.position.z};
            set_shader_constant(vertex, kVarObjectSpaceEyePos, local.x, local.y, local.z, 1.0f);
        }
        if (mesh.bones && mesh.palette) {
            if (VertexData* c = vertex->constant(kVarBones))
                set_bones_constant(*c, *mesh.bones, *mesh.palette);
        }
    }
    if (pixel) {
        set_shader_constant(pixel, kVarTime, time, 0.0f, 0.0f, 0.0f);
        const Vector4& ambient = material.colors[0];
        const Vector4& offset = mesh.color_offset;
        set_shader_constant(pixel, kVarColorAmbient, ambient.x + offset.x, ambient.y + offset.y,
                            ambient.z + offset.z, ambient.w * mesh.opacity);
        set_constant_row(pixel, kVarColorEnvironment, material.colors[3]);
        set_constant_row(pixel, kVarColorMain, material.colors[4]);
        set_constant_row(pixel, kVarColorGlobal, material.colors[5]);
        if (!with_light) {
            set_constant_row(pixel, kVarColorDiffuse, material.colors[1]);
            set_constant_row(pixel, kVarColorSpecular, material.colors[2]);
        }
    }
}
