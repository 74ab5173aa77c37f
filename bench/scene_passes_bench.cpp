#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"

namespace {

constexpr int kMembers = 2000;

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

// A repository with a scene holding the members in its model list, or only
// the members for the bare loop.
struct Members {
    explicit Members(bool in_scene) {
        ObjectRepository::set_instance(&repository);
        TimeSystem::set_instance(&clocks);
        if (in_scene) scene = std::make_unique<Scene>("bench");
        for (int i = 0; i < kMembers; ++i) {
            objects.push_back(std::make_unique<MovingMember>("member"));
            if (scene) scene->models.append(ObjectHandle(objects.back().get()));
        }
    }
    ~Members() {
        if (scene) {
            scene->models.free();
            scene->release();
            scene.reset();
        }
        objects.clear();
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    TimeSystem clocks;
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<MovingMember>> objects;
};

void BM_SceneSimulatePasses(benchmark::State& state) {
    Members members(true);
    const CurrentTime time(1.0 / 60.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(members.scene->simulate(time, 0));
        benchmark::DoNotOptimize(members.scene->simulate_late(time, 0));
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_SceneSimulatePasses);

// The same passes on the same members, called by a bare loop over their
// handles (members are held as handles and resolved on every use); the
// scene's cost should stay within 1.5 times this.
void BM_BareSimulatePasses(benchmark::State& state) {
    Members members(false);
    const CurrentTime time(1.0 / 60.0);
    DynamicArray<ObjectHandle> handles;
    for (auto& object : members.objects) handles.append(ObjectHandle(object.get()));
    for (auto _ : state) {
        bool result = true;
        for (ObjectHandle handle : handles) result &= object_from_handle(handle)->simulate(time, 0);
        for (ObjectHandle handle : handles) result &= object_from_handle(handle)->simulate_late(time, 0);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_BareSimulatePasses);

}  // namespace
