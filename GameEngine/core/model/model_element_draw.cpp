#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/shaders/shader_set.h"

namespace {

class LodMeshDraw : public CulledMeshDraw {
public:
    LodMeshDraw(ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance, int32_t sub_mesh,
                int32_t group_code)
        : lod_(lod), mesh_(mesh), instance_(instance), sub_mesh_(sub_mesh), group_code_(group_code) {}

    ModelPassContext* apply = nullptr;

    bool draw_mesh() override {
        if (apply && apply->shaders && apply->cache) {
            apply->shaders->pass_state().apply(*apply->cache, apply->shaders);
            if (apply->shaders->current_vertex() && apply->shaders->current_pixel()) {
                apply->shaders->apply_current();
            }
        }
        if (lod_.group) return lod_.group->draw(group_code_);
        if (sub_mesh_ < 0) {
            bool drew = true;
            for (int32_t k = 0; k < mesh_.sub_meshes.count(); ++k) drew = mesh_.draw(k) && drew;
            return drew;
        }
        if (!(mesh_.mesh_flags & X4Mesh::kMeshData)) return false;
        if (instance_.anim_instance) return instance_.anim_instance->draw(sub_mesh_);
        return mesh_.draw(sub_mesh_);
    }

private:
    ElementLod& lod_;
    X4Mesh& mesh_;
    const ElementMesh& instance_;
    int32_t sub_mesh_;
    int32_t group_code_;
};

}  // namespace

bool draw_lod_mesh(PassState& state, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state) {
    LodMeshDraw draw(lod, mesh, instance, sub_mesh, group_code);
    return draw_cull_passes(state, cull_kind, (instance.instance_flags & kMeshMirrored) != 0, no_state, draw);
}

bool draw_lod_mesh(ModelPassContext& context, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state) {
    if (!context.shaders) return false;
    LodMeshDraw draw(lod, mesh, instance, sub_mesh, group_code);
    draw.apply = &context;
    return draw_cull_passes(context.shaders->pass_state(), cull_kind,
                            (instance.instance_flags & kMeshMirrored) != 0, no_state, draw);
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

    bool set_constants(int32_t light) override {
        MeshConstants constants;
        if (!element_.model || !element_.model->element_world_matrix(element_.index, constants.world))
            return false;
        if (world_mirrored(constants.world)) {
            instance_.instance_flags |= kMeshMirrored;
        } else {
            instance_.instance_flags &= ~kMeshMirrored;
        }
        constants.opacity = element_.opacity;
        constants.bones = &mesh_.bones;
        constants.palette = &lod_.palette;
        set_mesh_constants(*context_.shaders, *instance_.material, constants, light >= 0);
        return true;
    }

    bool draw() override {
        ShaderSet& shaders = *context_.shaders;
        MaterialApplyContext apply;
        apply.cache = context_.cache;
        apply.pass = &shaders.pass_state();
        apply.wave = &instance_.wave;
        instance_.material->apply(apply, shaders.current_vertex(), shaders.current_pixel(), false);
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

}  // namespace

bool draw_element_base_pass(ModelPassContext& context, ModelElement& element, X4Mesh& mesh, int32_t sub_mesh,
                            int32_t group_code) {
    if (!(element.flags & ModelElement::kLodsReady)) {
        log_error("Can't render model [%s] element [%s]. Allocate data first",
                  element.model ? element.model->instance_name() : "NULL", element.get_name());
        element.flags &= ~(ModelElement::kPvsVisible | ModelElement::kInView | ModelElement::kShown);
        return false;
    }
    if (sub_mesh < 0 || !context.shaders) return sub_mesh < 0;
    if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) return false;
    ElementLod& lod = element.lods[element.current_lod];
    if (sub_mesh >= lod.meshes.count() || !lod.meshes[sub_mesh].material) return false;
    ElementMesh& instance = lod.meshes[sub_mesh];
    X4Material& material = *instance.material;
    const ElementPass kind = choose_element_pass(material.params.type, 2, false);
    const PassMaterial selection = pass_material(material, instance.wave.count);
    ElementSteps steps(context, element, lod, mesh, instance, sub_mesh, group_code);
    return draw_element_pass(context, kind, material, selection, true, nullptr, -1, 0, 0, steps);
}

void draw_element_depth_all(ModelPassContext& context, ModelElement& element, X4Mesh& mesh, int32_t pass) {
    if (pass < 0 && (element.flags & ModelElement::kStaticInstance)) return;
    const uint32_t wanted = ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
    if ((element.flags & wanted) != wanted || !context.shaders) return;
    if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) return;
    ElementLod& lod = element.lods[element.current_lod];
    for (int32_t i = 0; i < lod.meshes.count(); ++i) {
        ElementMesh& instance = lod.meshes[i];
        if (!instance.material || instance.material->colors[0].w == 0.0f) continue;
        ElementSteps steps(context, element, lod, mesh, instance, i, -1);
        draw_depth_pass(context, *instance.material, pass_material(*instance.material, instance.wave.count),
                        steps);
    }
}

namespace {

class PassElementDrawing : public ModelElementDrawing {
public:
    void draw_element_mesh(ModelElement& element, float /*distance*/, X4Mesh& mesh, int32_t sub_mesh,
                           int32_t group) override {
        ModelPassContext context = render_context();
        draw_element_base_pass(context, element, mesh, sub_mesh, group);
    }
    void draw_single_mesh_element(ModelElement& element, X4Mesh& mesh) override {
        ModelPassContext context = render_context();
        for (int32_t i = 0; i < mesh.sub_meshes.count(); ++i)
            draw_element_base_pass(context, element, mesh, i, -1 - i);
    }
    void draw_element_depth_all(ModelElement& element, X4Mesh& mesh, int32_t pass) override {
        ModelPassContext context = render_context();
        ::draw_element_depth_all(context, element, mesh, pass);
    }
    // The rain-occluder pass is not drawn yet.
    void draw_rain_occluder_mesh(ModelElement& /*element*/, int32_t /*sub_mesh*/, X4Mesh& /*mesh*/) override {
    }

private:
    static ModelPassContext render_context() {
        ModelPassContext context;
        if (RenderCore* core = RenderCore::instance()) {
            context.shaders = core->shader_set();
            context.cache = &core->state_cache();
        }
        return context;
    }
};

}  // namespace

ModelElementDrawing& model_element_drawing() {
    static PassElementDrawing drawing;
    return drawing;
}

void install_model_element_drawing() {
    ModelElementDrawing::set_instance(&model_element_drawing());
}
