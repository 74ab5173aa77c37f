#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"

namespace {

class LodMeshDraw : public CulledMeshDraw {
public:
    LodMeshDraw(ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance, int32_t sub_mesh,
                int32_t group_code)
        : lod_(lod), mesh_(mesh), instance_(instance), sub_mesh_(sub_mesh), group_code_(group_code) {}

    bool draw_mesh() override {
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
