/*
 * Holds the model draws that set up their own states: the fixed-function draws, the water texture
 * binds, the rain occluder and the shadow casters. The fixed-function draws share
 * set_fixed_function_state, which removes the shaders and sets transforms, lights, textures and
 * stages before any geometry goes out. The shader draws call set_element_constants first and their
 * own pass states after it, because the material applied there works on the same pass state. Pass
 * modes are only marked as changed here; they reach the device when the pass state is applied for
 * the draw.
 */
#include "core/model/model_fixed_passes.h"

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/model_settings.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/render/shadow/shadow_frame.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"

namespace {

constexpr int32_t kRainMapShaderSlot = 2;
constexpr int32_t kLightmapFilterKind = 1;
constexpr int32_t kWaterFilterKind = 5;
constexpr int32_t kMirrorFilterKind = 2;

// A pass-state mode that goes out again only when it changed.
void set_mode(int32_t& mode, uint8_t& applied, int32_t value) {
    // An equal value leaves the mark alone, so a mode that is still waiting to go out keeps
    // waiting. A new value clears the mark, so that the next apply sends it.
    if (mode == value) return;
    mode = value;
    applied = 0;
}

// Turns alpha, blending and fog off and takes the cull mode from the caller. The depth function is
// not touched; the rain and shadow draws set it themselves.
void set_pass_states(PassState& state, int32_t cull_mode) {
    set_mode(state.alpha_mode, state.alpha_applied, PassState::kAlphaOff);
    set_mode(state.blend_mode, state.blend_applied, PassState::kBlendOpaque);
    set_mode(state.cull_mode, state.cull_applied, cull_mode);
    set_mode(state.fog_mode, state.fog_applied, PassState::kFogOff);
}

// Gives null when the LOD index lies outside the element's array, so callers have to test the
// result before use.
ElementLod* current_lod(ModelElement& element) {
    if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) return nullptr;
    return &element.lods[element.current_lod];
}

// The element's world matrix with the instance's mirrored bit kept in step.
bool element_world(ModelElement& element, ElementMesh& instance, Matrix4x3& world) {
    // A failure returns before the bit is touched. On success the bit follows the matrix, since
    // draw_lod_mesh culls by it and the fixed-function draws do not go through
    // set_element_constants.
    if (!element.model || !element.model->element_world_matrix(element.index, world)) return false;
    if (world_mirrored(world)) {
        instance.instance_flags |= kMeshMirrored;
    } else {
        instance.instance_flags &= ~kMeshMirrored;
    }
    return true;
}

// The lights of an element's list that resolve, are on and not excluded.
class ElementFfpLights : public FfpLightList {
public:
    ElementFfpLights(const ModelElement& element, RenderLightState* state)
        : element_(element), state_(state) {}

    // Without a light state the list counts as empty, and set_ffp_lights then turns lighting off.
    int32_t count() const override { return state_ ? element_.lights.count() : 0; }
    bool apply(int32_t i, int32_t slot, RenderStateCache& cache) override {
        // The index must be below count(); it is not tested here. A handle that no longer resolves
        // is refused, which leaves the slot free for the next light.
        Light* light = light_from_handle(element_.lights[i]);
        if (!light || !state_ || !light->is_on() || (light->flags & ElementLightFlags::kExcluded))
            return false;
        return light->apply_ffp_light(slot, *state_, cache);
    }

private:
    const ModelElement& element_;
    RenderLightState* state_;
};

// Steps 1 to 5 of the fixed-function draw; false when nothing is to be drawn.
bool set_fixed_function_state(ModelPassContext& context, ElementMesh& instance, ModelElement& element,
                              bool diffuse_without_mask = false) {
    // With diffuse_without_mask the diffuse texture may stand in for a light mask that does not
    // bind. A false result can come after the shaders were already removed, so the caller has to
    // skip the draw but cannot count on the old shaders.
    if (!context.shaders || !context.cache || !instance.material) return false;
    RenderStateCache& cache = *context.cache;
    // Both steps are needed: the shader set must have no current pair, or draw_lod_mesh would
    // apply it again, and null shaders in the cache select the fixed-function pipeline.
    context.shaders->clear_current();
    cache.set_vertex_shader(nullptr);
    cache.set_pixel_shader(nullptr);
    X4Material& material = *instance.material;
    if (material.colors[0].w == 0.0f) return false;
    if (!set_element_ffp_constants(context, element, instance)) return false;

    // The factor is the second operand of stage 0, so it tints the texture bound there.
    cache.set_render_state(kStateTextureFactor, ffp_texture_factor(material));
    cache.set_render_state(kStateAmbient, 0);
    // With vertex colours off, lighting takes its colours from the material that is set and not
    // from the vertices.
    cache.set_render_state(kStateColorVertex, 0);
    cache.set_render_state(kStateFillMode, platform::kFillSolid);

    // The mask and the diffuse texture compete for stage 0. The bind comes first in the condition,
    // so it is tried for every caller, and the diffuse texture follows only when it fails and the
    // caller allows it.
    if (!material.slots[X4Material::kLightMask].bind(material.filter_kinds[X4Material::kDiffuse], 0, false,
                                                     context.bind) &&
        diffuse_without_mask)
        material.slots[X4Material::kDiffuse].bind(material.filter_kinds[X4Material::kDiffuse], 0, false,
                                                  context.bind);
    material.slots[X4Material::kLightmap].bind(kLightmapFilterKind, 1, false, context.bind);
    set_ffp_texture_stages(cache);
    return true;
}

// Lists the registers at which the shader expects the sampler. Without a shader, or when the
// shader has no such sampler, the list keeps its defaults; the loop stops at the smaller of the
// two array sizes.
TextureStageList sampler_stages(const ShaderObject* shader, int32_t variable) {
    TextureStageList list;
    const VertexData* sampler = shader ? shader->constant(variable) : nullptr;
    if (!sampler) return list;
    for (int32_t slot = 0; slot < VertexData::kRegisterSlots && slot < TextureStageList::kMaxStages; ++slot)
        list.stages[slot] = sampler->register_index(slot);
    return list;
}

int32_t active_texture_quality() {
    RenderDevice* device = RenderDevice::instance();
    return device ? device->current_mode().quality : 1;
}

}  // namespace

// Averages the material's colours 4 and 5 per channel: reds of 1.0 and 0.5 give 0.75. The top byte
// is full alpha, so the modulate in stage 0 leaves the texture's alpha as it is.
uint32_t ffp_texture_factor(const X4Material& material) {
    const Vector4& main = material.colors[4];
    const Vector4& global = material.colors[5];
    const Vector3 mean = {(main.x + global.x) * 0.5f, (main.y + global.y) * 0.5f, (main.z + global.z) * 0.5f};
    return 0xFF000000u | color_to_rgb(mean);
}

void set_ffp_texture_stages(RenderStateCache& cache) {
    using namespace platform;
    struct StageSetup {
        uint32_t color_op, color_arg1, color_arg2, alpha_op, alpha_arg1, alpha_arg2, coordinates, result;
    };
    // Stage 0 keeps texture times factor in the temporary register, because stage 1 starts afresh
    // with its own texture plus the diffuse light. Stage 2 multiplies the two and doubles the
    // product, and stage 3 ends the chain. With 0.5 from stage 0 and 0.25 + 0.25 from stage 1, the
    // result is 0.5 * 0.5 * 2 = 0.5.
    const StageSetup stages[4] = {
        {kTopModulate, kTaTexture, kTaTFactor, kTopModulate, kTaTexture, kTaTFactor, 1, kTaTemp},
        {kTopAdd, kTaTexture, kTaDiffuse, kTopSelectArg1, kTaTemp, kTaCurrent, 1, kTaCurrent},
        {kTopModulate2x, kTaCurrent, kTaTemp, kTopDisable, kTaCurrent, kTaCurrent, 0, kTaCurrent},
        {kTopDisable, kTaCurrent, kTaCurrent, kTopDisable, kTaCurrent, kTaCurrent, 0, kTaCurrent},
    };
    for (int32_t s = 0; s < 4; ++s) {
        const StageSetup& stage = stages[s];
        cache.set_texture_stage_state(s, kTssColorOp, stage.color_op);
        cache.set_texture_stage_state(s, kTssColorArg1, stage.color_arg1);
        cache.set_texture_stage_state(s, kTssColorArg2, stage.color_arg2);
        cache.set_texture_stage_state(s, kTssAlphaOp, stage.alpha_op);
        cache.set_texture_stage_state(s, kTssAlphaArg1, stage.alpha_arg1);
        cache.set_texture_stage_state(s, kTssAlphaArg2, stage.alpha_arg2);
        cache.set_texture_stage_state(s, kTssTexCoordIndex, stage.coordinates);
        cache.set_texture_stage_state(s, kTssResultArg, stage.result);
        cache.set_texture_stage_state(s, kTssTextureTransformFlags, kTtffDisable);
    }
}

// Brings the setting into the range the state cache can hold: a negative value gives 0, and one
// above kLightCount gives kLightCount.
int32_t ffp_light_limit(int32_t max_ffp_model_lights) {
    if (max_ffp_model_lights < 0) return 0;
    return max_ffp_model_lights < RenderStateCache::kLightCount ? max_ffp_model_lights
                                                                : RenderStateCache::kLightCount;
}

// Fills the light slots without gaps and returns how many are in use. If the second of three
// lights is refused, the first goes to slot 0 and the third to slot 1, and the result is 2.
int32_t set_ffp_lights(RenderStateCache& cache, FfpLightList& lights, int32_t limit) {
    const int32_t slots = ffp_light_limit(limit);
    int32_t applied = 0;
    for (int32_t i = 0; i < lights.count() && applied < slots; ++i) {
        if (lights.apply(i, applied, cache)) ++applied;
    }
    // Slots left over from an earlier draw would go on lighting this one, so all the unused ones
    // are switched off.
    for (int32_t slot = applied; slot < RenderStateCache::kLightCount; ++slot)
        cache.enable_light(slot, false);
    if (applied > 0) {
        cache.set_render_state(kStateLighting, 1);
    } else {
        // With no light, lighting is turned off and the material is set to white, so that the
        // material of an earlier draw does not stay in the cache.
        cache.set_render_state(kStateLighting, 0);
        platform::Material material;
        material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        cache.set_material(material);
    }
    return applied;
}

// Sets the transforms and lights for a fixed-function draw. False means that the context is
// incomplete or the element has no world matrix; in both cases no transform has been sent.
bool set_element_ffp_constants(ModelPassContext& context, ModelElement& element, ElementMesh& instance) {
    if (!context.cache || !context.shaders) return false;
    RenderStateCache& cache = *context.cache;
    ElementLod* lod = current_lod(element);
    // The cloth writes its vertices in world space.
    Matrix4x3 world;
    matrix4x3_init_diagonal(world, 1);
    if ((!lod || !lod->cloth) && !element_world(element, instance, world)) return false;
    Matrix4 world4;
    matrix4_from_4x3(world4, world);
    cache.set_transform(platform::kTransformWorld, to_gfx(world4));
    // View and projection are the ones the shaders use, so that fixed-function meshes line up with
    // shader-drawn ones in the same view.
    const ShaderGlobals& globals = context.shaders->globals();
    cache.set_transform(platform::kTransformView, to_gfx(globals.view));
    cache.set_transform(platform::kTransformProjection, to_gfx(globals.projection));
    ElementFfpLights lights(element, context.lights);
    set_ffp_lights(cache, lights, model_settings().model.max_ffp_model_lights);
    return true;
}

// Draws the whole mesh of the current LOD with one instance's material: both codes are -1, meaning
// no single sub-mesh and no group.
bool draw_element_fixed_function(ModelPassContext& context, X4Mesh& mesh, ElementMesh& instance,
                                 ModelElement& element) {
    ElementLod* lod = current_lod(element);
    if (!lod || !set_fixed_function_state(context, instance, element)) return false;
    return draw_lod_mesh(context, *lod, mesh, instance, 0, -1, -1, false);
}

// The counterpart for one sub-mesh, or for a group, used by draw_element_mesh when no shader
// package is loaded. It allows the diffuse texture in place of a missing light mask.
bool draw_mesh_fixed_function(ModelPassContext& context, X4Mesh& mesh, ElementMesh& instance,
                              ModelElement& element, int32_t sub_mesh, int32_t group_code) {
    ElementLod* lod = current_lod(element);
    if (!lod || !set_fixed_function_state(context, instance, element, true)) return false;
    return draw_lod_mesh(context, *lod, mesh, instance, 0, sub_mesh, group_code, false);
}

// Draws all sub-meshes with the state and material of the first record, so the LOD must have at
// least one. A hidden element counts as done.
bool draw_single_mesh_element(ModelPassContext& context, ModelElement& element, X4Mesh& mesh) {
    if (element.hidden_near_camera()) return true;
    ElementLod* lod = current_lod(element);
    if (!lod || lod->meshes.empty()) return false;
    if (!set_fixed_function_state(context, lod->meshes[0], element)) return false;
    // The fixed-function pipeline has no shaders to apply: the pass state goes
    // out and the mesh draw commits the cache.
    for (int32_t i = 0; i < mesh.sub_meshes.count(); ++i) {
        context.shaders->pass_state().apply(*context.cache, nullptr);
        if (lod->cloth && lod->cloth->render()) continue;
        if (lod->group) {
            // The index is sent as a negative code: sub-mesh 0 becomes -1 and sub-mesh 2 becomes
            // -3. Adding the 1 keeps sub-mesh 0 distinct from a plain index of 0.
            lod->group->draw(-1 - i);
        } else {
            mesh.draw(-1 - i);
        }
    }
    return true;
}

// Binds the wave and normal textures, and the mirror texture when reflection is wanted, for the
// shaders that are current, so those must be selected first. False means only that the render core
// or the shader set is absent; a texture or sampler that is missing is passed over.
bool bind_water_textures(ModelPassContext& context, bool reflection) {
    RenderCore* core = RenderCore::instance();
    if (!core || !context.shaders) return false;
    ShaderObject* pixel = context.shaders->current_pixel();
    ShaderObject* vertex = context.shaders->current_vertex();
    RenderTextureSet& set = core->texture_set();
    const TextureBindContext& bind = context.bind;
    struct WaterTexture {
        int32_t slot;
        int32_t sampler;
    };
    for (const WaterTexture& texture : {WaterTexture{RenderTextureSet::kWaterWave, kVarLightMap},
                                        WaterTexture{RenderTextureSet::kWaterNormal, kVarNormalMap}}) {
        // A texture the pixel shader has no sampler for is neither created nor bound.
        if (!pixel || !pixel->constant(texture.sampler)) continue;
        TextureRef& ref = set[texture.slot];
        // The texture is created the first time a shader needs it, at the device's quality
        // setting, or at quality 1 without a device.
        if (!ref.current_handler()) ref.allocate(active_texture_quality(), 0, 0, true);
        ref.bind_stages(sampler_stages(pixel, texture.sampler), kWaterFilterKind, false, bind);
    }
    if (!reflection) return true;
    TextureRef& mirror = set[RenderTextureSet::kMirror];
    const DXTextureHandler* handler = mirror.current_handler();
    // Without a mirror image yet, the water is still drawn, only without its reflection inputs.
    if (!handler) return true;
    if (pixel && pixel->constant(kVarSpecularMap))
        mirror.bind_stages(sampler_stages(pixel, kVarSpecularMap), kMirrorFilterKind, false, bind);
    // The vertex shader gets the mirror's size in pixels: a 512 by 256 texture gives (512, 256, 0,
    // 0).
    set_shader_constant(vertex, kVarTT1, static_cast<float>(handler->width),
                        static_cast<float>(handler->height), 0.0f, 0.0f);
    return true;
}

bool draw_rain_occluder_mesh(ModelPassContext& context, ModelElement& element, int32_t sub_mesh,
                             X4Mesh& mesh) {
    if (!context.shaders) return false;
    ElementLod* lod = current_lod(element);
    if (!lod || sub_mesh < 0 || sub_mesh >= lod->meshes.count() || !lod->meshes[sub_mesh].material)
        return false;
    ElementMesh& instance = lod->meshes[sub_mesh];
    ShaderSet& shaders = *context.shaders;
    PassState& state = shaders.pass_state();
    set_mode(state.depth_function, state.depth_applied, PassState::kDepthLessEqual);
    shaders.set_vertex_shader(kRainMapShaderSlot);
    shaders.set_pixel_shader(kRainMapShaderSlot);
    // Selecting a slot does not guarantee a shader, so the pair is checked before
    // set_element_constants uses it.
    if (!shaders.current_vertex() || !shaders.current_pixel()) return false;
    if (!set_element_constants(context, element, *lod, mesh, instance, -1, 0)) return false;
    // This has to follow set_element_constants, where the material is applied to the same pass
    // state and could replace these modes.
    set_pass_states(state, PassState::kCullNone);
    if (context.cache) context.cache->set_render_state(kStateFillMode, platform::kFillSolid);
    set_shader_constant(shaders.current_pixel(), kVarColorAmbient, 1.0f, 1.0f, 1.0f, 1.0f);
    return draw_lod_mesh(context, *lod, mesh, instance, 0, -1, -1, true);
}

// Draws the shadow casters of the current split and returns the number of sub-meshes drawn: a
// model with two casting elements of three drawn sub-meshes each adds 6. The result is 0 when the
// shadow manager, shader set, camera or shadow frame is absent.
int32_t render_model_shadow_casters(ModelPassContext& context, Scene& scene) {
    ShadowManager* shadows = scene.shadow_manager;
    if (!shadows || !context.shaders) return 0;
    const RenderView view = current_render_view();
    if (!view.has_camera) return 0;
    ShaderSet& shaders = *context.shaders;
    MultyShaderDynamic20& family = shaders.dynamic20();
    const ShadowFrame* frame = current_shadow_frame();
    if (!frame) return 0;
    const Matrix4& split_view_projection = frame->current_split_record().view_projection;
    // In camera modes 1 and 2 the main character's model is left out of the casters.
    const bool first_person = view.camera_mode == 1 || view.camera_mode == 2;

    int32_t drawn = 0;
    for (int32_t k = 0; k < shadows->casters.count(); ++k) {
        // Casters are kept as handles, so an object may be gone by now. The type test must also
        // come before the cast to Model below.
        GameObject* object = object_from_handle(ObjectHandle(shadows->casters[k].handle));
        if (!object || object->get_type() != kObjectModel) continue;
        Model& model = static_cast<Model&>(*object);
        if (first_person && (model.flags & Model::kMainCharacter)) continue;
        if (!shadows->caster_in_current_split(k)) continue;
        for (ModelElement& element : model.elements) {
            const X4Mesh* data = nullptr;
            if (!element.shadow_caster || !model.get_lod_data(element, data)) continue;
            ElementLod* lod = current_lod(element);
            if (!lod) continue;
            for (int32_t i = 0; i < lod->meshes.count(); ++i) {
                ElementMesh& instance = lod->meshes[i];
                // Only materials with blend state 0 cast a shadow here.
                if (!instance.material || instance.material->blend_state != 0) continue;
                Matrix4x3 world;
                if (!element_world(element, instance, world)) continue;
                // The family's setup must be filled for this material before set_shaders, which
                // picks the shader pair from the family.
                setup_shadow_caster_pass(family.setup,
                                         pass_material(*instance.material, instance.wave.count));
                shaders.set_shaders(family);
                ShaderObject* vertex = shaders.current_vertex();
                ShaderObject* pixel = shaders.current_pixel();
                if (!vertex || !pixel) {
                    // The material is changed so that later draws can use another kind; this
                    // sub-mesh is skipped for now.
                    instance.material->fall_back();
                    continue;
                }
                X4Mesh& mesh = const_cast<X4Mesh&>(*data);
                // The general constants and the material come first, so that the split's matrices
                // and the pass states written below have the last word.
                if (!set_element_constants(context, element, *lod, mesh, instance, -1, 0)) continue;
                if (context.cache) context.cache->set_render_state(kStateFillMode, platform::kFillSolid);
                Matrix4 world4;
                matrix4_from_4x3(world4, world);
                Matrix4 world_view_projection;
                // The world matrix acts first and the split's view projection after it, which
                // places the mesh in the view of the light and not of the camera.
                matrix4_multiply(world_view_projection, split_view_projection, world4);
                // Each constant is looked up first, because the chosen shader may not have it.
                if (VertexData* c = vertex->constant(kVarWorld)) c->set_matrix(world4, kMatrixPlain);
                if (VertexData* c = vertex->constant(kVarWorldViewProjection))
                    c->set_matrix(world_view_projection, kMatrixPlain);
                if (VertexData* c = vertex->constant(kVarWorldView)) c->set_matrix(world4, kMatrixView);
                if (VertexData* c = vertex->constant(kVarViewProjection))
                    c->set_global_matrix(kGlobalViewProjection);
                if (VertexData* c = vertex->constant(kVarViewInverse))
                    c->set_global_matrix(kGlobalViewInverse);
                const float time = shaders.globals().time;
                set_shader_constant(vertex, kVarTime, time, 0.0f, 0.0f, 0.0f);
                set_shader_constant(pixel, kVarTime, time, 0.0f, 0.0f, 0.0f);
                PassState& state = shaders.pass_state();
                set_pass_states(state, PassState::kCullClockwise);
                set_mode(state.depth_function, state.depth_applied, PassState::kDepthLessEqual);
                if (draw_lod_mesh(context, *lod, mesh, instance, 0, i, -1, true)) ++drawn;
            }
        }
    }
    return drawn;
}
