/*
 * Answers the shadow code's questions about models through the ShadowCasterSource interface:
 * whether one casts, how large it is, where its boxes lie and how a split is drawn. Casters are
 * named by object handle, looked up anew on each query, so a handle that yields no model gives
 * false or no boxes. Sizes and boxes come from the current LOD of each element, so they follow LOD
 * changes.
 */
#include "core/model/model_shadow_source.h"

#include <algorithm>

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_fixed_passes.h"
#include "core/model/model_passes.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "core/scene/intersection.h"
#include "core/scene/scene.h"
#include "core/scene/shadow_manager.h"

namespace {

Model* model_by_handle(int32_t handle) {
    GameObject* object = object_from_handle(ObjectHandle(handle));
    if (!object || object->get_type() != kObjectModel) return nullptr;
    return static_cast<Model*>(object);
}

// The current-LOD box of the element; null without one.
const IntersectionOBBox* current_box(const ModelElement& element) {
    const int32_t lod = element.current_lod;
    if (lod < 0 || lod >= ModelElement::kLodCount) return nullptr;
    return &element.lods[lod].box;
}

struct SplitDraw {
    Scene* scene;
};

bool draw_split_casters(void* user) {
    SplitDraw& draw = *static_cast<SplitDraw*>(user);
    ModelPassContext context = model_pass_context(draw.scene);
    render_model_shadow_casters(context, *draw.scene);
    return true;
}

class ModelShadowSource : public ShadowCasterSource {
public:
    // A caster takes part while pushed, shown and visible.
    bool caster_state(int32_t handle, ShadowCasterState& out) override {
        const Model* model = model_by_handle(handle);
        constexpr uint64_t kTakesPart = Model::kPvsVisible | Model::kShown | Model::kQualityVisible;
        // The masked compare asks for all three bits at once; a plain non-zero test would let a
        // hidden model through on one remaining bit.
        if (!model || (model->flags & kTakesPart) != kTakesPart) return false;
        out.position = model->world_matrix.position;
        Vector3 min = {0, 0, 0};
        Vector3 max = {0, 0, 0};
        bool any = false;
        for (const ModelElement& element : model->elements) {
            const IntersectionOBBox* box = current_box(element);
            if (!box) continue;
            for (const Vector3& corner : box->corners) {
                if (!any) {
                    // The first corner seeds both ends, so the zero start does not stretch the
                    // bounds to the world origin. Without a usable box the diagonal stays 0 and
                    // the model still counts as a caster.
                    min = max = corner;
                    any = true;
                }
                min = {std::min(min.x, corner.x), std::min(min.y, corner.y), std::min(min.z, corner.z)};
                max = {std::max(max.x, corner.x), std::max(max.y, corner.y), std::max(max.z, corner.z)};
            }
        }
        const Vector3 d = {max.x - min.x, max.y - min.y, max.z - min.z};
        out.diagonal_squared = d.x * d.x + d.y * d.y + d.z * d.z;
        return true;
    }

    void visit_caster_boxes(int32_t handle, ShadowBoxVisitor& visitor) override {
        const Model* model = model_by_handle(handle);
        if (!model) return;
        for (const ModelElement& element : model->elements) {
            if (const IntersectionOBBox* box = current_box(element)) visitor.box(box->corners);
        }
    }

    bool render_split(Scene& scene, TextureRef& target, int32_t split) override {
        // Lives on the stack, so the callback's pointer holds only while render_shadow_split runs.
        SplitDraw draw{&scene};
        return render_shadow_split(target, split, &draw_split_casters, &draw);
    }
};

}  // namespace

void install_model_shadow_source() {
    // Being static, the source outlives this call, and repeated calls install the same object.
    static ModelShadowSource source;
    ShadowCasterSource::set_instance(&source);
}
