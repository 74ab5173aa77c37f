// The automatic camera's frame: one CameraAuto::update over a scene of 200
// area volumes and 50 cameras (all of the character's area, so every one is a
// candidate), against the volume tests that update makes (the character's and
// the cursor's point in each of the 200 volumes), the two in turns; "ratio"
// is the update's time over the tests': the search should add no more than
// its area tests, a ratio of at most 2.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "core/character/camera/camera_auto.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/game_object.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/script/script_system.h"
#include "support/camera_area_scene.h"

namespace {

constexpr int kAreas = 200;
constexpr int kCameras = 50;
constexpr int kColumns = 20;
constexpr float kAreaSize = 4.0f;

// A scene object that only stands somewhere.
class StandingObject : public GameObject {
public:
    StandingObject(const char* name, GameObjectType type, const Vector3& at) : GameObject(name), type_(type) {
        world_ = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, at};
    }
    GameObjectType get_type() const override { return type_; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream&) override { return 0; }
    int32_t load(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool get_world_matrix(Matrix4x3& out) override {
        out = world_;
        return true;
    }
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

private:
    GameObjectType type_;
    Matrix4x3 world_;
};

class BenchGame : public CameraServices {
public:
    const char* camera_mask() override { return "auto"; }
    WaypointData* scene_waypoints() override { return waypoints; }
    WaypointData* waypoints = nullptr;
};

class BenchWorld : public CameraControllerServices {
public:
    ObjectHandle main_character() override { return main; }
    ObjectHandle main;
};

// The cursor ray hits the floor below the chosen point.
class BenchCursor : public SceneServices {
public:
    bool cursor_ray(Scene&, Vector3& origin, Vector3& direction) override {
        origin = {cursor.x, 10, cursor.z};
        direction = {0, -1, 0};
        return true;
    }
    float raycast_closest(GameObject&, const Vector3&, const Vector3&, float, uint32_t, Vector3&) override {
        return 10.0f;
    }
    Vector3 cursor = {};
};

Vector3 area_corner(int area) {
    return {static_cast<float>(area % kColumns) * kAreaSize, 0,
            static_cast<float>(area / kColumns) * kAreaSize};
}

// The character stands in area 57, the cursor points into area 58; both
// points keep off the lines the volume test cannot decide.
struct AreaWorld {
    AreaWorld() {
        TimeSystem::set_instance(&clocks);
        ObjectRepository::set_instance(&repository);
        ScriptSystem::set_instance(&scripts);
        CameraServices::set_instance(&game);
        CameraControllerServices::set_instance(&world);
        SceneServices::set_instance(&cursor);

        for (int i = 0; i < kAreas; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "2d:room%03d#%d", i, i % 3);
            const Vector3 corner = area_corner(i);
            scene.add_area(name, corner.x, corner.z, corner.x + kAreaSize, corner.z + kAreaSize);
        }
        const Vector3 home = area_corner(57);
        for (int i = 0; i < kCameras; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "2d>room057.c%02d", i);
            scene.add_camera(name, {home.x + 0.08f * static_cast<float>(i), 3, home.z - 5});
        }
        game.waypoints = &scene.waypoints;

        character = {home.x + 1.3f, 0, home.z + 0.7f};
        const Vector3 next = area_corner(58);
        cursor.cursor = {next.x + 1.3f, 0, next.z + 0.7f};
        hero = new StandingObject("hero", kObjectModel, character);
        world.main = ObjectHandle(hero);
        physics = new StandingObject("physics", kObjectPhysicsScene, {});
        room->physics_scene_handle = ObjectHandle(physics);
        camera = std::make_unique<SceneCamera>(room.get(), "main");
        camera->auto_camera->reset();
    }
    ~AreaWorld() {
        camera.reset();
        room->release();
        room.reset();
        repository.release_all();
        SceneServices::set_instance(nullptr);
        CameraControllerServices::set_instance(nullptr);
        CameraServices::set_instance(nullptr);
        ScriptSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
    }

    TimeSystem clocks;
    ObjectRepository repository;
    ScriptSystem scripts;
    BenchGame game;
    BenchWorld world;
    BenchCursor cursor;
    CameraAreaScene scene;
    std::unique_ptr<Scene> room = std::make_unique<Scene>("room");
    StandingObject* hero = nullptr;
    StandingObject* physics = nullptr;
    std::unique_ptr<SceneCamera> camera;
    Vector3 character = {};
};

// The automatic camera's update and the same volume tests alone, over one
// world in turns (PairedTimer), a batch of each at a time: "ratio" is the
// update's wall time over the tests', "cpu_ratio" the same in CPU time.
void BM_AutoCameraUpdateAgainstVolumeTests(benchmark::State& state) {
    AreaWorld world;
    CurrentTime time(0.0);
    Matrix4x3 pose = world.camera->pose;
    std::vector<const X4Pose_Volume*> volumes;
    for (const auto& waypoint : world.scene.waypoints.poses())
        if (waypoint->get_type() == X4Pose::kVolume)
            volumes.push_back(static_cast<const X4Pose_Volume*>(waypoint.get()));
    constexpr int64_t kCallsPerBatch = 50;
    PairedTimer timer;
    bool placed = true;
    int32_t inside = 0;
    for (auto _ : state) {
        timer.turn(
            kCallsPerBatch,
            [&] {
                for (int64_t i = 0; i < kCallsPerBatch; ++i) {
                    time.game.time += 1.0 / 60.0;
                    placed = world.camera->auto_camera->update(pose, time) && placed;
                    benchmark::DoNotOptimize(pose);
                }
                return true;
            },
            kCallsPerBatch,
            [&] {
                for (int64_t i = 0; i < kCallsPerBatch; ++i) {
                    for (const X4Pose_Volume* volume : volumes) {
                        inside +=
                            volume_floor_height(*volume, world.cursor.cursor, -0.5f, 1.5f) >= -0.5f ? 1 : 0;
                        inside += volume_floor_height(*volume, world.character, -0.5f, 1.5f) >= -0.5f ? 1 : 0;
                    }
                    benchmark::DoNotOptimize(inside);
                }
                return true;
            });
    }
    if (!placed) state.SkipWithError("the automatic camera gave no pose");
    state.counters["candidates"] = world.camera->auto_camera->cameras.count();
    timer.report(state);
}
BENCHMARK(BM_AutoCameraUpdateAgainstVolumeTests)->Unit(benchmark::kMicrosecond)->Apply(turns_for_seconds<2>);

}  // namespace
