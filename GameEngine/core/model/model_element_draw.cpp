/*
 * Draws one sub-mesh of a model element with shaders, or through the fixed-function pipeline when
 * no shader package is loaded. draw_element_mesh takes the current LOD's record, sorts the
 * element's lights into colour offsets and passes of their own, and runs the material's pass for
 * each of the latter, or one unlit pass. The pass works through ElementSteps, which supplies the
 * constants and the mesh draw. set_element_constants writes the mirrored bit that draw_lod_mesh
 * later reads for culling, so constants have to come before the draw. The frame's shared state
 * travels in a ModelPassContext, built anew for each call that arrives through PassElementDrawing.
 */
#include <cmath>

#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_element.h"
#include "core/model/model_fixed_passes.h"
#include "core/model/model_passes.h"
#include "core/model/model_update.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_light_state.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"

namespace {

// The callback that draw_cull_passes runs to draw the geometry. It tries cloth first, then an
// instance group, then the whole mesh or one sub-mesh. It keeps references only, so it must not
// outlive the call that built it.
class LodMeshDraw : public CulledMeshDraw {
public:
    LodMeshDraw(ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance, int32_t sub_mesh,
                int32_t group_code)
        : lod_(lod), mesh_(mesh), instance_(instance), sub_mesh_(sub_mesh), group_code_(group_code) {}

    // Set only by the draw_lod_mesh overload that takes a context. While it is null, draw_mesh
    // sends out no pass state and no shaders.
    ModelPassContext* apply = nullptr;

    bool draw_mesh() override {
        // The state goes out inside the callback, so whatever draw_cull_passes has written into
        // the pass state before calling takes effect for this draw.
        if (apply && apply->shaders && apply->cache) {
            apply->shaders->pass_state().apply(*apply->cache, apply->shaders);
            // Shaders are applied only as a pair. The fixed-function path clears the current
            // shaders beforehand, so there just the pass state goes out.
            if (apply->shaders->current_vertex() && apply->shaders->current_pixel()) {
                apply->shaders->apply_current();
            }
        }
        // Cloth that renders replaces the mesh whatever sub-mesh was asked for. When its render
        // returns false, the ordinary draw below still takes place.
        if (lod_.cloth && lod_.cloth->render()) return true;
        if (group_code_ >= 0) return draw_group();
        if (sub_mesh_ < 0) {
            bool drew = true;
            // The draw stands to the left of && so that a failed sub-mesh does not stop the ones
            // after it. The result is true only when all of them drew, and also when the mesh has
            // none.
            for (int32_t k = 0; k < mesh_.sub_meshes.count(); ++k) drew = mesh_.draw(k) && drew;
            return drew;
        }
        if (!(mesh_.mesh_flags & X4Mesh::kMeshData)) return false;
        // A skinned sub-mesh on a fixed-function device has its own animated copy, which must be
        // drawn in place of the mesh's shared geometry.
        if (instance_.anim_instance) return instance_.anim_instance->draw(sub_mesh_);
        return mesh_.draw(sub_mesh_);
    }

private:
    // The group of the mesh the code names draws every member's copy at
    // once; a group that is gone draws nothing.
    bool draw_group() {
        if (group_code_ >= mesh_.instance_groups.count()) return false;
        X4MeshInstance* group = mesh_.instance_groups[group_code_];
        if (!group || group->members.empty()) return false;
        // As with the plain mesh, a negative sub-mesh means all of them, here from the group's
        // merged copies.
        if (sub_mesh_ >= 0) return group->draw(sub_mesh_);
        bool drew = true;
        for (int32_t k = 0; k < mesh_.sub_meshes.count(); ++k) drew = group->draw(k) && drew;
        return drew;
    }

    ElementLod& lod_;
    X4Mesh& mesh_;
    const ElementMesh& instance_;
    int32_t sub_mesh_;
    int32_t group_code_;
};

}  // namespace

// Draws with a pass state alone: the callback gets no context, so the shaders and states for the
// draw have to be set by the caller.
bool draw_lod_mesh(PassState& state, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state) {
    LodMeshDraw draw(lod, mesh, instance, sub_mesh, group_code);
    // The mirrored bit is taken as it was last written by set_element_constants or by the
    // fixed-function setup. A stale bit would cull the wrong side of the triangles.
    return draw_cull_passes(state, cull_kind, (instance.instance_flags & kMeshMirrored) != 0, no_state, draw);
}

// Draws with the context's shader set, so that each callback first applies the pass state and the
// current shader pair. Returns false without a shader set.
bool draw_lod_mesh(ModelPassContext& context, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state) {
    if (!context.shaders) return false;
    LodMeshDraw draw(lod, mesh, instance, sub_mesh, group_code);
    draw.apply = &context;
    return draw_cull_passes(context.shaders->pass_state(), cull_kind,
                            (instance.instance_flags & kMeshMirrored) != 0, no_state, draw);
}

namespace {

// The light of entry `index` of the element's list; none outside the list
// or when the handle is no light.
Light* element_light(const ModelElement& element, int32_t index) {
    if (index < 0 || index >= element.lights.count()) return nullptr;
    return light_from_handle(element.lights[index]);
}

}  // namespace

// Sets the shader constants of one mesh and applies its material; a light index of 0 or more adds
// that light's constants, -1 means none. The caller must have checked context.shaders and
// instance.material, which are used here untested. On false the constants may be partly written,
// so the mesh must not be drawn.
bool set_element_constants(ModelPassContext& context, ModelElement& element, ElementLod& lod, X4Mesh& mesh,
                           ElementMesh& instance, int32_t light, int32_t sub_pass, bool group) {
    MeshConstants constants;
    if (group) {
        // The merged copies are already placed by their members' matrices,
        // and their triangles run the other way round (see build_merged_mesh).
        matrix4x3_init_diagonal(constants.world, 1);
        instance.instance_flags |= kMeshMirrored;
    } else if (lod.cloth) {
        // The cloth writes its vertices in world space.
        matrix4x3_init_diagonal(constants.world, 1);
        instance.instance_flags &= ~kMeshMirrored;
    } else if (!element.model || !element.model->element_world_matrix(element.index, constants.world)) {
        // Without a world matrix nothing has been sent to the shaders yet, and the mirrored bit
        // keeps its old value.
        return false;
    } else if (world_mirrored(constants.world)) {
        // The bit is set or cleared on every successful call, because the same instance can be
        // drawn with a different matrix, or in a group, the next time.
        instance.instance_flags |= kMeshMirrored;
    } else {
        instance.instance_flags &= ~kMeshMirrored;
    }
    constants.opacity = element.opacity;
    constants.bones = &mesh.bones;
    constants.palette = &lod.palette;
    if (const RenderLightState* lights = context.lights) {
        constants.color_offset = {lights->fill_color[0], lights->fill_color[1], lights->fill_color[2], 0.0f};
    }
    Vector3 eye;
    ModelFrameServices* frame = ModelFrameServices::instance();
    // constants.eye points at the local variable, so the constants must be used up before this
    // function returns.
    if (frame && context.scene && frame->camera_position(*context.scene, eye)) constants.eye = &eye;
    ShaderSet& shaders = *context.shaders;
    context.mesh_world = constants.world;
    // One instance's box cannot stand for the merged copies of a group, nor for vertices that
    // cloth or bones move, so no box is given in those cases.
    context.mesh_box = group || lod.cloth || !mesh.bones.empty() ? nullptr : &instance.box;
    set_mesh_constants(shaders, *instance.material, constants, light >= 0);
    if (light >= 0) {
        Light* source = element_light(element, light);
        // The handle is resolved again for each pass. If it no longer gives a light, the pass
        // fails instead of drawing with constants that belong to another light.
        if (!source || !context.lights) return false;
        // The light goes into the element's object space.
        Matrix4x3 world_to_object;
        matrix4x3_inverse(constants.world, world_to_object);
        if (!source->apply_shader_light(sub_pass, world_to_object, *context.lights, shaders)) return false;
    }
    // The material's textures and states come before the pass's own
    // states, which the pass sets after this.
    MaterialApplyContext apply;
    apply.cache = context.cache;
    apply.pass = &shaders.pass_state();
    apply.wave = &instance.wave;
    apply.bind = context.bind;
    instance.material->apply(apply, shaders.current_vertex(), shaders.current_pixel(), false);
    return true;
}

namespace {

// The element's constants and its mesh draw for the passes.
class ElementSteps : public ElementPassSteps {
public:
    ElementSteps(ModelPassContext& context, ModelElement& element, ElementLod& lod, X4Mesh& mesh,
                 ElementMesh& instance, int32_t sub_mesh, int32_t group_code)
        : context_(context),
          element_(element),
          lod_(lod),
          mesh_(mesh),
          instance_(instance),
          sub_mesh_(sub_mesh),
          group_code_(group_code) {}

    // The sub-pass of a three-pass light the next constants are for.
    int32_t sub_pass = 0;

    // A group code of 0 or more asks for the constants of the merged copies. This has to run
    // before draw, which culls by the mirrored bit written here.
    bool set_constants(int32_t light) override {
        return set_element_constants(context_, element_, lod_, mesh_, instance_, light, sub_pass,
                                     group_code_ >= 0);
    }

    bool draw() override {
        return draw_lod_mesh(context_, lod_, mesh_, instance_, 0, sub_mesh_, group_code_, false);
    }

private:
    ModelPassContext& context_;
    ModelElement& element_;
    ElementLod& lod_;
    X4Mesh& mesh_;
    ElementMesh& instance_;
    int32_t sub_mesh_;
    int32_t group_code_;
};

// The light-mode word of a mesh instance: its material's light-set entry,
// 0 exterior, 1 interior.
int32_t instance_light_mode(const X4Material& material) {
    return material.params.group;
}

// How a light of the element's list takes part; skipped when it does not resolve.
ElementLightUse light_use(Light* light, int32_t light_mode, const ElementLightRanges& ranges) {
    if (!light) return ElementLightUse();
    // The second argument is true for a light that is off at the moment, hence the negation.
    return plan_element_light(light->flags, !light->is_active_now(), light_mode, ranges);
}

}  // namespace

// Draws one sub-mesh of the element's current LOD. True also covers the cases with nothing to do,
// such as a hidden element or a negative sub-mesh, and a last unlit pass whose result is not
// looked at. False means that a needed piece was absent: LOD data, shader set, valid LOD index,
// sub-mesh or material.
bool draw_element_mesh(ModelPassContext& context, ModelElement& element, float distance_squared, X4Mesh& mesh,
                       int32_t sub_mesh, int32_t group_code) {
    Model* model = element.model;
    if (!(element.flags & ModelElement::kLodsReady)) {
        log_error("Can't render model [%s] element [%s]. Allocate data first",
                  model ? model->instance_name() : "NULL", element.get_name());
        // Clearing these flags makes draws that test them, such as draw_element_depth_all, pass
        // over the element until its visibility is worked out again.
        element.flags &= ~(ModelElement::kPvsVisible | ModelElement::kInView | ModelElement::kShown);
        return false;
    }
    if (element.hidden_near_camera()) return true;
    float fill_light_range = -1.0f;
    float no_light_range = -1.0f;
    if (model && model->data) {
        fill_light_range = model->data->lod_ranges[X4ModelData::kFillLight];
        no_light_range = model->data->lod_ranges[X4ModelData::kNoLight];
    }
    const ElementLightRanges ranges =
        element_light_ranges(fill_light_range, no_light_range, distance_squared, context.video_details);
    // A model that does not use the PVS counts as done here, while an element without a model goes
    // on to be drawn.
    if (sub_mesh < 0 || (model && !model->uses_pvs())) return true;
    if (!context.shaders) return false;
    if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) return false;
    ElementLod& lod = element.lods[element.current_lod];
    if (sub_mesh >= lod.meshes.count() || !lod.meshes[sub_mesh].material) return false;
    ElementMesh& instance = lod.meshes[sub_mesh];
    // Without a shader package every pass would fail: the mesh draws through
    // the fixed-function pipeline instead, so the scene still shows.
    if (!context.shaders->loaded())
        return draw_mesh_fixed_function(context, mesh, instance, element, sub_mesh, group_code);
    X4Material& material = *instance.material;

    // The colour offsets start again; lights folded into them add their fill colour.
    const int32_t light_mode = instance_light_mode(material);
    element.light_pass_count = 0;
    // The light state belongs to the render core and is shared by all meshes. Without the clear,
    // the fill of the previously drawn mesh would add to this one.
    if (context.lights) {
        context.lights->clear_fill();
        context.lights->pass_environment =
            light_mode >= 1 ? RenderLightState::kInterior : RenderLightState::kExterior;
    }
    // This loop has to finish before the first pass, because every pass copies the summed fill
    // colour into its constants.
    for (int32_t i = 0; i < element.lights.count(); ++i) {
        Light* light = element_light(element, i);
        const ElementLightUse use = light_use(light, light_mode, ranges);
        if (use.kind == ElementLightUse::kColorOffset) {
            if (context.lights) light->add_fill(*context.lights);
        } else if (use.kind == ElementLightUse::kPerLightPass) {
            // Passes are counted, not lights: a light of three passes and one of a single pass
            // give 4.
            element.light_pass_count += use.passes;
        }
    }

    const bool reflection = water_reflection_on(context.video_water_reflection, context.video_water);
    ElementSteps steps(context, element, lod, mesh, instance, sub_mesh, group_code);
    // The pass of the material's kind as it is now: a failed pass falls it back to kind 62.
    auto draw_pass = [&](const uint32_t* light_flags, int32_t light, int32_t pass, int32_t sub_pass) {
        const ElementPass kind =
            choose_element_pass(material.params.type, context.video_water, context.drawing_water_reflection);
        // set_constants reads this value when the pass calls back, so it has to be set before
        // draw_element_pass.
        steps.sub_pass = sub_pass;
        return draw_element_pass(context, kind, material, pass_material(material, instance.wave.count),
                                 reflection, light_flags, light, pass, sub_pass, steps);
    };

    if ((material.flags & X4Material::kCaps80) && element.lights.count() > 0 &&
        element.light_pass_count > 0) {
        int32_t limit = element.light_pass_count;
        // The scene's limit for this LOD replaces the count and applies to passes. With a limit of
        // 4 and two three-pass lights, the first light takes passes 0 to 2 and the second gets
        // only its sub-pass 0, as pass 3.
        if (context.scene) limit = context.scene->light_limits[element.current_lod];
        int32_t pass = 0;
        bool drew = false;
        for (int32_t i = 0; i < element.lights.count() && pass < limit; ++i) {
            Light* light = element_light(element, i);
            const ElementLightUse use = light_use(light, light_mode, ranges);
            if (use.kind != ElementLightUse::kPerLightPass) continue;
            for (int32_t k = 0; k < use.passes && pass < limit; ++k, ++pass) {
                // The call stands to the left of || so that later passes still run once one has
                // drawn. The pass number also moves on after a failed pass.
                drew = draw_pass(&light->flags, i, pass, k) || drew;
            }
        }
        // If no light pass drew anything, for instance because the limit is 0, the unlit pass
        // below still puts the mesh on screen.
        if (drew) return true;
    }
    draw_pass(nullptr, -1, 0, 0);
    return true;
}

// Draws the element's sub-meshes into the depth pass. The pass number is handed on as the group
// code: 0 or more draws that instance group, and a negative one draws the element alone, which
// static instances skip.
void draw_element_depth_all(ModelPassContext& context, ModelElement& element, X4Mesh& mesh, int32_t pass) {
    if (pass < 0 && (element.flags & ModelElement::kStaticInstance)) return;
    const uint32_t wanted = ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
    if ((element.flags & wanted) != wanted || !context.shaders || element.hidden_near_camera()) return;
    if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) return;
    ElementLod& lod = element.lods[element.current_lod];
    for (int32_t i = 0; i < lod.meshes.count(); ++i) {
        ElementMesh& instance = lod.meshes[i];
        // A material whose first colour has a w of 0 is left out of depth, just as the
        // fixed-function draw leaves it out.
        if (!instance.material || instance.material->colors[0].w == 0.0f) continue;
        ElementSteps steps(context, element, lod, mesh, instance, i, pass);
        draw_depth_pass(context, *instance.material, pass_material(*instance.material, instance.wave.count),
                        steps);
    }
}

namespace {

// Connects the ModelElementDrawing interface to the free functions. The leading :: is required in
// each call, because the methods have the same names and would otherwise hide those functions.
class PassElementDrawing : public ModelElementDrawing {
public:
    void draw_element_mesh(ModelElement& element, float distance, X4Mesh& mesh, int32_t sub_mesh,
                           int32_t group) override {
        ModelPassContext context = model_pass_context(scene_of(element));
        ::draw_element_mesh(context, element, distance, mesh, sub_mesh, group);
    }
    void draw_single_mesh_element(ModelElement& element, X4Mesh& mesh) override {
        ModelPassContext context = model_pass_context(scene_of(element));
        ::draw_single_mesh_element(context, element, mesh);
    }
    void draw_element_depth_all(ModelElement& element, X4Mesh& mesh, int32_t pass) override {
        ModelPassContext context = model_pass_context(scene_of(element));
        ::draw_element_depth_all(context, element, mesh, pass);
    }
    void draw_rain_occluder_mesh(ModelElement& element, int32_t sub_mesh, X4Mesh& mesh) override {
        ModelPassContext context = model_pass_context(scene_of(element));
        ::draw_rain_occluder_mesh(context, element, sub_mesh, mesh);
    }

private:
    // An element without a model gives a null scene. The light limit and the eye position are then
    // simply not taken from it.
    static Scene* scene_of(const ModelElement& element) {
        return element.model ? element.model->scene : nullptr;
    }
};

}  // namespace

// Collects what a draw needs from the render core, the device and the frame services; a source
// that is absent leaves its fields at their defaults. The pointers lead into the core's own
// objects, so a context is meant for the draw at hand and not for keeping. The alpha clip key is
// rounded to the nearest step: 0.5 gives 127.5 and becomes 128.
ModelPassContext model_pass_context(Scene* scene) {
    ModelPassContext context;
    context.scene = scene;
    if (RenderCore* core = RenderCore::instance()) {
        context.shaders = core->shader_set();
        context.cache = &core->state_cache();
        context.lights = &core->light_state();
        context.drawing_water_reflection = core->reflection_pass();
        context.blur_factor_pass = core->blur_factor_pass();
        context.bind = core->texture_bind_context();
    }
    if (const RenderDevice* device = RenderDevice::instance()) {
        const VideoSettings& mode = device->current_mode();
        context.video_details = mode.details;
        context.video_water = mode.water;
        context.video_water_reflection = mode.water_reflection;
        context.video_shadows = mode.shadows;
    }
    if (ModelFrameServices* frame = ModelFrameServices::instance()) {
        const DepthOfFieldParams dof = frame->depth_of_field();
        context.dof_near = dof.near_plane;
        context.dof_focus = dof.focus;
        context.dof_far = dof.far_plane;
        context.dof_scale = dof.scale;
    }
    // The key is kept as a fraction of 255.
    context.hdr_depth_alpha_clip =
        static_cast<int32_t>(std::lround(render_settings().core.hdr_depth_alpha_clip * 255.0f));
    return context;
}

// The object is created on the first call and lives until the program ends, so the pointer that
// install_model_element_drawing registers stays valid.
ModelElementDrawing& model_element_drawing() {
    static PassElementDrawing drawing;
    return drawing;
}

void install_model_element_drawing() {
    ModelElementDrawing::set_instance(&model_element_drawing());
}
