/*
 * Runs the shader passes for one mesh instance. A pass fills the setup of a shared shader family,
 * makes the matching programs current through begin_shader_draw, has the caller's steps upload the
 * element's constants, overrides some constants and states of its own, then draws through the
 * steps. That order matters: constants go to whichever programs are current, and the steps also
 * apply the material's states, so a pass's overrides have to come after them. The context supplies
 * the shaders, state cache and settings. The cull loop and the mesh constants near the end are
 * building blocks that the passes do not call themselves.
 */
#include "core/model/model_passes.h"

#include <algorithm>
#include <cmath>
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
#include "core/render/shadow/shadow_frame.h"
#include "core/render/shadow/shadow_receiver_constants.h"
#include "core/scene/intersection.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"
#include "core/scene/shadow_manager.h"

namespace {

// Skeleton steps 3 to 5: depth test, shaders (a missing one falls the
// material back), "vTT0".
bool begin_shader_draw(ModelPassContext& context, MultyShader& family, X4Material& material) {
    // The caller must have filled the family's setup already, since the family passed here is what
    // the programs are chosen from.
    ShaderSet& shaders = *context.shaders;
    shaders.pass_state().depth_function = PassState::kDepthLessEqual;
    shaders.set_shaders(family);
    // Both programs are needed. On failure the material is switched before returning, and the
    // callers stop there, so no constants are sent and nothing is drawn with half a pair.
    if (!shaders.current_vertex() || !shaders.current_pixel()) {
        material.fall_back();
        return false;
    }
    // This goes to the vertex program only. The pixel program has a constant under the same index,
    // which the colour and depth passes fill with depth of field values instead.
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
    // All four conditions must hold. For example, blend mode 1 with blend state 0 qualifies in a
    // blur factor pass, while blend mode 2, a nonzero blend state or an additive draw does not.
    return context.blur_factor_pass && !additive && material.blend_mode < 2 && material.blend_state == 0;
}

// Packs the depth of field settings with the same function as draw_depth_pass, so both kinds of
// pixel program receive the same "vTT0" for the same context. The values are sent even when writes
// is false; only the "vTT1" switch differs.
void set_blur_factor_constants(const ModelPassContext& context, ShaderObject* pixel, bool writes) {
    const Vector4 tt0 =
        depth_pass_tt0(context.dof_near, context.dof_focus, context.dof_far, context.dof_scale);
    set_shader_constant(pixel, kVarTT0, tt0.x, tt0.y, tt0.z, tt0.w);
    set_shader_constant(pixel, kVarTT1, writes ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
}

// Draws with alpha written only when the draw writes the blur factor.
bool draw_keeping_blur_factor(ModelPassContext& context, ElementPassSteps& steps, bool writes) {
    // Without a cache the write mask cannot be changed, so the mesh is drawn under whatever mask
    // is already set.
    if (!writes || !context.cache) return steps.draw();
    context.cache->set_render_state(kStateColorWriteEnable, kColorWriteRgb | platform::kColorWriteAlpha);
    const bool drew = steps.draw();
    // The mask returns to colour only whether or not the draw succeeded, and whatever it was
    // before. Later draws then leave the stored blur factor in alpha alone.
    context.cache->set_render_state(kStateColorWriteEnable, kColorWriteRgb);
    return drew;
}

// Binds the atlas's depth texture at the shadow stage, filtered linearly
// without mip levels (a depth texture's read compares, so the four texels'
// results blend), white past its edges; nothing without an atlas.
void bind_shadow_atlas(ModelPassContext& context, TextureRef* atlas) {
    // The cast also covers a texture whose handler is null or of another type: target is then null
    // and the stage keeps its current texture and sampler states.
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

}  // namespace

// A null result is how "no shadows" reaches set_shadow_constants, whether the cause is the video
// option, a context without a scene, a scene without a manager or a manager without a light.
Light* pass_shadow_light(const ModelPassContext& context) {
    if (!context.video_shadows || !context.scene) return nullptr;
    return context.scene->shadow_manager ? context.scene->shadow_manager->light() : nullptr;
}

void set_shadow_constants(ModelPassContext& context, ShaderObject* pixel) {
    if (!pixel) return;
    const Light* light = pass_shadow_light(context);
    ShadowFrame* frame = current_shadow_frame();
    // Both are needed: the light gives strength and direction, the frame gives the splits and the
    // atlas. On this path the atlas stage is not touched.
    if (!light || !frame) {
        set_unshadowed_constants(pixel);
        return;
    }
    // Without a box the test is skipped and the mesh takes the full constants, because a mesh of
    // unknown extent cannot be ruled out as shadowed.
    if (context.mesh_box) {
        ShadowBox box;
        // The copy runs over the whole source array, so the corners of ShadowBox must have room
        // for at least as many entries as the mesh box holds.
        std::copy(std::begin(context.mesh_box->corners), std::end(context.mesh_box->corners), box.corners);
        if (!frame->may_shadow(box)) {
            // No caster's shadow reaches the mesh: the program multiplies
            // its colour by exactly 1 and reads no atlas.
            set_unshadowed_constants(pixel);
            // Unbinding keeps an atlas bound for an earlier mesh from staying at the stage.
            if (context.bind.cache) context.bind.cache->set_stage_texture(kShadowSplitFirstSampler, nullptr);
            return;
        }
    }
    // The splits share one atlas, read through one sampler: its depth
    // texture, whose reads compare the point's depth with the four texels
    // around it and blend the results by where the point lies between them.
    bind_shadow_atlas(context, frame->split_targets[0]);
    ShadowReceiverLight receiver_light;
    // The strength is the complement of the light's value: a shadow_value of 0.25 gives 0.75, and
    // a value of 1 gives 0.
    receiver_light.strength = 1.0f - light->shadow_value;
    receiver_light.direction = light->world.z_axis;
    ShaderObject* vertex = context.shaders ? context.shaders->current_vertex() : nullptr;
    // The mesh_world matrix must already belong to this mesh. It is set along with the mesh's
    // constants, so draw_dynamic_pass calls this function only after steps.set_constants.
    set_receiver_shadow_constants(*frame, receiver_light, context.mesh_world, vertex, pixel);
}

bool draw_dynamic_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                       const uint32_t* light_flags, int32_t light, int32_t pass, int32_t sub_pass,
                       ElementPassSteps& steps) {
    // The alpha is compared with exactly 0, so a material at 0.001 still goes through the whole
    // pass.
    if (!context.shaders || material.colors[0].w == 0.0f) return false;
    ShaderSet& shaders = *context.shaders;
    MultyShaderDynamic20& family = shaders.dynamic20();
    // The plan decides how many draws follow. An empty plan draws nothing and still returns true.
    const DynamicPassPlan plan = plan_dynamic_pass(selection, light_flags, pass, sub_pass);
    bool drew = true;
    for (int32_t i = 0; i < plan.count; ++i) {
        const DynamicDraw& draw = plan.draws[i];
        // The family is shared by the simple, fallback and depth passes too, so its setup has to
        // be written again before each draw's programs are chosen.
        family.setup = draw.setup;
        // Leaving in the middle of the plan does not undo earlier draws: if the second draw lacks
        // a program, the first is already in the target and the result is false.
        if (!begin_shader_draw(context, family, material)) return false;
        if (!steps.set_constants(light)) return false;
        ShaderObject* pixel = shaders.current_pixel();
        // Only a split base draw takes the material's two vectors as light vectors, and only the
        // final draw takes shadow constants. Any other kind keeps what the steps have set.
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
        // Decided for each draw, because one plan can mix opaque and additive draws; an additive
        // one must not replace the blur factor already in alpha.
        const bool factor = writes_blur_factor(context, selection, draw.additive);
        set_blur_factor_constants(context, pixel, factor);
        solid_fill(context);
        // Set after steps.set_constants, which applies the material's own states and would
        // otherwise overwrite the additive mode.
        if (draw.additive) shaders.pass_state().blend_mode = kAdditiveBlendMode;
        // The draw stands on the left of && so that it runs even after an earlier one failed.
        // Swapped, the first failure would skip every later draw.
        drew = draw_keeping_blur_factor(context, steps, factor) && drew;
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
    // This pass makes a single draw that is not additive, so only the context and the material's
    // blend settings decide.
    const bool factor = writes_blur_factor(context, selection, false);
    set_blur_factor_constants(context, context.shaders->current_pixel(), factor);
    solid_fill(context);
    return draw_keeping_blur_factor(context, steps, factor);
}

bool draw_kind62_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                      int32_t light, ElementPassSteps& steps) {
    // Unlike the simple, dynamic and water passes, this one does not test the alpha of colour row
    // 0, so a fully transparent material is still drawn.
    if (!context.shaders) return false;
    MultyShaderDynamic20& family = context.shaders->dynamic20();
    setup_kind62_pass(family.setup, selection);
    if (!begin_shader_draw(context, family, material)) return false;
    if (!steps.set_constants(light)) return false;
    // White replaces the ambient colour just set by the steps, so it has to come after them.
    set_shader_constant(context.shaders->current_pixel(), kVarColorAmbient, 1.0f, 1.0f, 1.0f, 1.0f);
    // Drawn opaque, untested: the blur factor goes with it.
    set_blur_factor_constants(context, context.shaders->current_pixel(), context.blur_factor_pass);
    solid_fill(context);
    // These four values override the material's own states for this draw, which is why they follow
    // steps.set_constants.
    PassState& state = context.shaders->pass_state();
    state.alpha_mode = PassState::kAlphaOff;
    state.blend_mode = PassState::kBlendOpaque;
    state.cull_mode = PassState::kCullNone;
    state.fog_mode = PassState::kFogOff;
    return draw_keeping_blur_factor(context, steps, context.blur_factor_pass);
}

bool draw_depth_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                     ElementPassSteps& steps) {
    // Transparent materials are not filtered here; a caller that wants them left out of the depth
    // pass must skip them itself.
    if (!context.shaders) return false;
    MultyShaderDynamic20& family = context.shaders->dynamic20();
    setup_depth_pass(family.setup, selection);
    if (!begin_shader_draw(context, family, material)) return false;
    // Depth does not depend on lighting, so the steps are told that there is no light.
    if (!steps.set_constants(-1)) return false;
    ShaderObject* pixel = context.shaders->current_pixel();
    set_shader_constant(pixel, kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
    const Vector4 tt0 =
        depth_pass_tt0(context.dof_near, context.dof_focus, context.dof_far, context.dof_scale);
    set_shader_constant(pixel, kVarTT0, tt0.x, tt0.y, tt0.z, tt0.w);
    // Here "vTT1".x is the alpha clip threshold scaled from bytes to 0..1, not the blur switch of
    // the colour passes: the default 127 becomes about 0.498.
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
    // The family must stay a reference, because the setup written below has to reach the object
    // that the shader set owns.
    MultyShaderWater20& family = normal_family ? shaders.water_norm20() : shaders.water20();
    const WaterPassPlan plan = plan_water_pass(selection, normal_family, reflection, light_flags, pass);
    bool drew = true;
    // The base and light draws are planned separately: a negative pass number draws the base
    // alone, 0 draws the base and then the light over it, and 1 or more draws the light alone.
    if (plan.draw_base) {
        family.setup = plan.base;
        if (!begin_shader_draw(context, family, material)) return false;
        if (!steps.set_constants(light)) return false;
        // The pixel shader's first binding: ambient plus diffuse, the ambient's alpha.
        const Vector4& ambient = material.colors[0];
        const Vector4& diffuse = material.colors[1];
        // Only red, green and blue are summed, without clamping: ambient 0.2 and diffuse 0.5 give
        // 0.7, while alpha remains the ambient's own.
        set_shader_constant(shaders.current_pixel(), 0, ambient.x + diffuse.x, ambient.y + diffuse.y,
                            ambient.z + diffuse.z, ambient.w);
        solid_fill(context);
        // Bound after steps.set_constants, which binds the material's textures, so that those
        // cannot replace the water's.
        bind_water_textures(context, reflection);
        set_shader_constant(shaders.current_pixel(), kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
        drew = steps.draw();
    }
    if (pass < 0) return drew;
    // A light pass was asked for but the plan has none. The result is false even if the base was
    // drawn just above.
    if (!plan.draw_light) return false;
    family.setup = plan.light;
    if (!begin_shader_draw(context, family, material)) return false;
    // The light draw makes other programs current, so the element's constants are sent again;
    // those sent for the base went to the base's programs.
    if (!steps.set_constants(light)) return false;
    set_shader_constant(shaders.current_pixel(), kVarShadowParams, 0.0f, 0.0f, 0.0f, 0.0f);
    solid_fill(context);
    shaders.pass_state().blend_mode = kAdditiveBlendMode;
    bind_water_textures(context, reflection);
    // The light is drawn even when the base draw failed, and the result is true only if both
    // succeeded.
    return steps.draw() && drew;
}

bool draw_element_pass(ModelPassContext& context, ElementPass kind, X4Material& material,
                       const PassMaterial& selection, bool water_reflection, const uint32_t* light_flags,
                       int32_t light, int32_t pass, int32_t sub_pass, ElementPassSteps& steps) {
    // The two water kinds share one function and differ only in the flag that selects the shader
    // family. A kind without a case here ends in the same false as kNone.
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
    // If the count is zero the mesh is not drawn and the result is true, since no draw failed.
    const int32_t passes = element_cull_pass_count(cull_kind, no_state);
    bool drew = true;
    for (int32_t p = 0; p < passes; ++p) {
        if (!no_state) {
            // A mirrored world matrix reverses the winding of the triangles, so the flag takes
            // part in choosing which side is culled.
            const int32_t cull = element_cull_value(cull_kind, p, mirrored);
            // The applied mark is cleared only along with a new value, so meshes that follow one
            // another with the same cull value leave it as it is.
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
    // The triple product of the axes; the position plays no part. The identity gives 1, one
    // flipped axis gives -1 and counts as mirrored, and two flipped axes give 1 again, which is a
    // rotation. A flattened matrix gives 0 and counts as not mirrored.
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
    // The programs are read here once, so the pass must have made its own current before this
    // call. Either may be null, and its half is then skipped.
    ShaderObject* vertex = shaders.current_vertex();
    ShaderObject* pixel = shaders.current_pixel();
    Matrix4 world;
    matrix4_from_4x3(world, mesh.world);
    const float time = shaders.globals().time;
    if (vertex) {
        // The lookup gives null when the program has no such constant, so each matrix is sent only
        // where the chosen permutation uses it.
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
            // The eye is transformed as a point, with the inverse's position added. For a mesh
            // moved by (10, 0, 0) without rotation, an eye at (12, 0, 0) becomes (2, 0, 0) in
            // object space.
            const Vector3 local = {
                e.x * inverse.x_axis.x + e.y * inverse.y_axis.x + e.z * inverse.z_axis.x + inverse.position.x,
                e.x * inverse.x_axis.y + e.y * inverse.y_axis.y + e.z * inverse.z_axis.y + inverse.position.y,
                e.x * inverse.x_axis.z + e.y * inverse.y_axis.z + e.z * inverse.z_axis.z +
                    inverse.position.z};
            set_shader_constant(vertex, kVarObjectSpaceEyePos, local.x, local.y, local.z, 1.0f);
        }
        // Bones and palette are only useful together; with either one missing the constant keeps
        // its previous value.
        if (mesh.bones && mesh.palette) {
            if (VertexData* c = vertex->constant(kVarBones))
                set_bones_constant(*c, *mesh.bones, *mesh.palette);
        }
    }
    if (pixel) {
        set_shader_constant(pixel, kVarTime, time, 0.0f, 0.0f, 0.0f);
        const Vector4& ambient = material.colors[0];
        const Vector4& offset = mesh.color_offset;
        // The offset's own w is not used. Opacity scales the alpha instead: an ambient alpha of
        // 0.5 at opacity 0.5 gives 0.25.
        set_shader_constant(pixel, kVarColorAmbient, ambient.x + offset.x, ambient.y + offset.y,
                            ambient.z + offset.z, ambient.w * mesh.opacity);
        set_constant_row(pixel, kVarColorEnvironment, material.colors[3]);
        set_constant_row(pixel, kVarColorMain, material.colors[4]);
        set_constant_row(pixel, kVarColorGlobal, material.colors[5]);
        // With a light these two rows are not sent, so this call cannot overwrite colours set for
        // that light.
        if (!with_light) {
            set_constant_row(pixel, kVarColorDiffuse, material.colors[1]);
            set_constant_row(pixel, kVarColorSpecular, material.colors[2]);
        }
    }
}
