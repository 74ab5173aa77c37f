// The model contexts' posting over 1,000 visible instances (10 resources of
// 3 elements, 100 instances each), against a walk making the same entry tests
// and distances without posting. After the first frame the posting must
// allocate nothing: the "allocations" counter reports the allocations of the
// timed frames per frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_element.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"

namespace {

constexpr int32_t kResources = 10;
constexpr int32_t kElements = 3;
constexpr int32_t kInstancesPerResource = 100;

struct World {
    World() {
        ModelContextHook::set_instance(&model_context_hook());
        for (int32_t r = 0; r < kResources; ++r) {
            records.push_back(std::make_unique<X4ModelData>(("crate" + std::to_string(r)).c_str(), registry));
            X4ModelData& record = *records.back();
            auto data = std::make_unique<X4ModelDefault>();
            data->elements.resize_exact(kElements);
            for (X4ModelElement& element : data->elements) {
                element.name = "body";
                element.lods[0].sub_meshes.resize_exact(1);
            }
            record.entry.data = std::move(data);
            record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
            for (int32_t i = 0; i < kInstancesPerResource; ++i) {
                models.push_back(std::make_unique<Model>(record, scene, "crate"));
                Model& model = *models.back();
                model.create_elements();
                model.flags |= Model::kShown | Model::kQualityVisible | Model::kForceVisible;
                Matrix4x3 pose;
                matrix4x3_init_diagonal(pose, 1);
                pose.position = Vector3{static_cast<float>(i), static_cast<float>(r), 5.0f};
                for (ModelElement& element : model.elements) {
                    element.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
                    element.lods[0].meshes.resize_exact(1);
                    // The array hands out zeroed bytes: the record is made in place, as the model makes it.
                    ElementMesh& mesh = *new (&element.lods[0].meshes[0]) ElementMesh();
                    mesh.material = std::make_unique<X4Material>();
                    mesh.material->sort_key = r;
                    mesh.box.set(pose, Vector3{0.5f, 0.5f, 0.5f});
                }
                record.push_instance(model);
            }
        }
        matrix4x3_init_diagonal(camera, 1);
    }
    ~World() {
        for (auto& model : models) model->data->pop_instance(*model);
        models.clear();
        ModelContextHook::set_instance(nullptr);
    }

    RenderObjectRegistry registry;
    Scene scene{"bench"};
    std::vector<std::unique_ptr<X4ModelData>> records;
    std::vector<std::unique_ptr<Model>> models;
    Matrix4x3 camera;
};

void BM_ModelContextUpdate(benchmark::State& state) {
    World world;
    world.registry.update_contexts(&world.camera);
    const int64_t before = allocation_count();
    int64_t frames = 0;
    for (auto _ : state) {
        world.registry.update_contexts(&world.camera);
        ++frames;
    }
    state.counters["allocations"] =
        frames ? static_cast<double>(allocation_count() - before) / static_cast<double>(frames) : 0.0;
}

// The same visibility evaluation, entry tests and distances, posting nothing.
void BM_BaselineWalk(benchmark::State& state) {
    World world;
    const Vector3 camera = world.camera.position;
    for (auto _ : state) {
        float sum = 0;
        for (auto& model : world.models) {
            model->update_visibility();
            if (!model->is_shown() || (model->flags & Model::kInView) == 0) continue;
            for (ModelElement& element : model->elements) {
                const uint32_t ready = ModelElement::kInView | ModelElement::kLodsReady;
                if ((element.flags & ready) != ready || element.current_lod != 0) continue;
                const ElementMesh& mesh = element.lods[0].meshes[0];
                const X4Material& material = *mesh.material;
                if ((material.flags & X4Material::kOpacityBits) != X4Material::kOpacityBits) continue;
                if (material.opacity_value == 0.0f || material.sort_key + element.sort_key < 0) continue;
                const Vector3& c = mesh.box.pose.position;
                const float dx = c.x - camera.x, dy = c.y - camera.y, dz = c.z - camera.z;
                const float d = dx * dx + dy * dy + dz * dz - mesh.box.sphere.radius * mesh.box.sphere.radius;
                sum += d < 0 ? 0 : d;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_ModelContextUpdate);
BENCHMARK(BM_BaselineWalk);
