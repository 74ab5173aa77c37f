// A scene's simulate passes over 2,000 members, against a bare loop making the
// same calls over the members' handles.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"

namespace {

constexpr int kMembers = 2000;
// The passes over all members in one timed batch of each side.
constexpr int kPassesPerBatch = 8;

// A member whose passes move a point along its velocity, about the least
// work a real member does per pass.
class MovingMember : public GameObject {
public:
    explicit MovingMember(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectModel; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream&) override { return 0; }
    int32_t load(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool simulate(const CurrentTime& time, uint32_t flags) override {
        const float step = static_cast<float>(time.game.delta);
        position.x += velocity.x * step;
        position.y += velocity.y * step;
        position.z += velocity.z * step;
        if (flags & 1u) velocity.y -= 9.81f * step;
        return true;
    }
    bool simulate_late(const CurrentTime&, uint32_t flags) override {
        if (position.y < 0.0f) {
            position.y = 0.0f;
            velocity.y = -velocity.y * 0.5f;
        }
        settled += flags & 8u ? 1 : 0;
        return true;
    }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    Vector3 position = {0.0f, 10.0f, 0.0f};
    Vector3 velocity = {1.0f, 0.0f, 0.5f};
    int32_t settled = 0;
};

// A repository with a scene holding the members in its model list. Both
// loops walk these same members, made once, so their memory is laid out alike.
struct Members {
    Members() {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
        scene = std::make_unique<Scene>("bench");
        for (int i = 0; i < kMembers; ++i) {
            objects.push_back(std::make_unique<MovingMember>("member"));
            scene->models.append(ObjectHandle(objects.back().get()));
        }
    }
    ~Members() {
        scene->models.free();
        scene->release();
        scene.reset();
        objects.clear();
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    TimeSystem clocks;
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<MovingMember>> objects;
};

Members& members() {
    static Members instance;
    return instance;
}

// The same passes on the same members, called by a bare loop over their
// handles (members are held as handles and resolved on every use).
bool bare_passes(const DynamicArray<ObjectHandle>& handles, const CurrentTime& time) {
    bool result = true;
    for (ObjectHandle handle : handles) result &= object_from_handle(handle)->simulate(time, 0);
    for (ObjectHandle handle : handles) result &= object_from_handle(handle)->simulate_late(time, 0);
    return result;
}

DynamicArray<ObjectHandle> member_handles() {
    DynamicArray<ObjectHandle> handles;
    for (auto& object : members().objects) handles.append(ObjectHandle(object.get()));
    return handles;
}

void BM_BareSimulatePasses(benchmark::State& state) {
    const DynamicArray<ObjectHandle> handles = member_handles();
    const CurrentTime time(1.0 / 60.0);
    for (auto _ : state) benchmark::DoNotOptimize(bare_passes(handles, time));
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_BareSimulatePasses);

// The scene's passes against the bare loop, in turns (the side going first
// swapping each turn), a batch of kPassesPerBatch passes of each, so that a
// shared machine's changing load falls on both alike. "ratio" is the scene's
// wall time per pass over the bare loop's, "cpu_ratio" the same in CPU time;
// it should stay within 1.5.
void BM_SceneSimulatePasses(benchmark::State& state) {
    Scene& scene = *members().scene;
    const DynamicArray<ObjectHandle> handles = member_handles();
    const CurrentTime time(1.0 / 60.0);
    PairedTimer timer;
    for (auto _ : state) {
        timer.turn(
            kPassesPerBatch,
            [&] {
                bool result = true;
                for (int i = 0; i < kPassesPerBatch; ++i) {
                    result &= scene.simulate(time, 0);
                    result &= scene.simulate_late(time, 0);
                }
                benchmark::DoNotOptimize(result);
                return true;
            },
            kPassesPerBatch,
            [&] {
                for (int i = 0; i < kPassesPerBatch; ++i)
                    benchmark::DoNotOptimize(bare_passes(handles, time));
                return true;
            });
    }
    timer.report(state);
}
BENCHMARK(BM_SceneSimulatePasses);

}  // namespace
