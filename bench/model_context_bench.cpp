// The model contexts' posting over 1,000 visible instances (10 resources of
// 3 elements, 100 instances each), against a walk making the same entry tests
// and distances without posting, the two in turns. After the first frame the posting must
// allocate nothing: the "allocations" counter reports the allocations of the
// timed frames per frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_ratio.h"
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

// The same visibility evaluation, entry tests and distances, posting nothing.
float baseline_walk(World& world) {
    const Vector3 camera = world.camera.position;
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
    return sum;
}

// The frames of one timed batch of each side.
constexpr int64_t kFramesPerBatch = 10;

// The posting and the walk over the same world in turns (PairedTimer):
// "ratio" is the posting's wall time per frame over the walk's, "cpu_ratio"
// the same in CPU time.
void BM_ModelContextUpdateAgainstWalk(benchmark::State& state) {
    World world;
    world.registry.update_contexts(&world.camera);
    PairedTimer timer;
    int64_t allocations = 0;
    float sum = 0;
    for (auto _ : state) {
        timer.turn(
            kFramesPerBatch,
            [&] {
                const int64_t before = allocation_count();
                for (int64_t i = 0; i < kFramesPerBatch; ++i) world.registry.update_contexts(&world.camera);
                allocations += allocation_count() - before;
                return true;
            },
            kFramesPerBatch,
            [&] {
                for (int64_t i = 0; i < kFramesPerBatch; ++i) sum += baseline_walk(world);
                return true;
            });
    }
    benchmark::DoNotOptimize(sum);
    timer.report(state);
    const int64_t frames = timer.engine().calls;
    state.counters["allocations"] =
        frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
}

}  // namespace

BENCHMARK(BM_ModelContextUpdateAgainstWalk)->Apply(turns_for_seconds<2>);
