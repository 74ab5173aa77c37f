#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_model_services.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "support/mesh_fixture.h"

// The model the cloth tests draw: one element "flag" whose LOD 0 is a
// one-triangle mesh of side `side` at the origin, with an opaque material of
// the dynamic kind in `colour`, made in `scene` from `record`, shown and in
// view, and cloth render data in the element's cloth slot. Fails the test
// when a step fails.
inline void make_cloth_flag_model(X4ModelData& record, Scene& scene, float side, const Vector4& colour,
                                  std::unique_ptr<Model>& model, X4Mesh*& mesh, ClothRenderData*& cloth) {
    constexpr int32_t kPlainFormat = 4;  // position, normal, uv0
    constexpr int32_t kDynamicKind = 3;
    auto built = std::make_unique<X4ModelDefault>();
    ASSERT_TRUE(built->elements.resize_exact(1));
    built->elements[0].name = "flag";
    X4Mesh& mesh_data = built->elements[0].lods[0];
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {side, 0, 0}, {side, side, 0}}));
    fill_mesh(mesh_data, std::move(streams), {0, 1, 2}, {{0, 3, 0, 3}});
    matrix4x3_init_diagonal(mesh_data.pivot_transform, 1);
    mesh = &mesh_data;
    record.entry.data = std::move(built);
    record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;

    model = std::make_unique<Model>(record, scene, "pole_1");
    model->create_elements();
    matrix4x3_init_diagonal(model->world_matrix, 1);
    model->flags |= Model::kShown | Model::kQualityVisible;
    ModelElement& e = model->elements[0];
    e.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
    e.current_lod = 0;
    ASSERT_TRUE(e.lods[0].meshes.resize_exact(1));
    new (&e.lods[0].meshes[0]) ElementMesh();
    e.lods[0].meshes[0].material = std::make_unique<X4Material>();
    X4Material& m = *e.lods[0].meshes[0].material;
    m.params.type = kDynamicKind;
    m.ambient_kind = 1;
    m.colors[0] = colour;

    ScopedInstance<ModelPhysicsServices> services{&physics_model_services()};
    cloth = dynamic_cast<ClothRenderData*>(model->create_cloth(e));
    ASSERT_NE(cloth, nullptr);
}
