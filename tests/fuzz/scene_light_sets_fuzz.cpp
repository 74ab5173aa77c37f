// A scene's light-set record as saved: the default names, then the areas with
// their names and boxes. What reads is written and read again to the same bytes.

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "fuzz_target.h"

namespace {

// The repository the scene registers in.
struct SceneWorld {
    // Points the global repository at this object's own member, so it must be in place before the
    // first Scene is made and must outlive the last one.
    SceneWorld() { ObjectRepository::set_instance(&repository); }
    ~SceneWorld() { ObjectRepository::set_instance(nullptr); }

    ObjectRepository repository;
};

// Built on the first call and kept until the program exits, so all runs and the seeds share one
// repository. Both entry points call this before they make a Scene.
SceneWorld& world() {
    static SceneWorld made;
    return made;
}

std::string saved(const SceneLightSets& sets) {
    MemoryStream stream;
    if (sets.save(stream) < 0) fuzz_fault("light sets read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    Scene scene("hall");
    if (scene.light_sets().load(input.stream()) < 0) return 0;

    // The input's own bytes are not compared, only this first save with the second, so input that
    // loads but is not in the form save writes is no fault.
    const std::string first = saved(scene.light_sets());
    Scene again("hall");
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The byte count must match exactly: a load that succeeds but stops short of the end of what
    // save wrote is a fault too.
    if (again.light_sets().load(stream) != static_cast<int32_t>(first.size()))
        fuzz_fault("written light sets can't be read");
    if (saved(again.light_sets()) != first) fuzz_fault("written light sets read back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    Scene scene("hall");
    seeds.push_back(saved(scene.light_sets()));

    // The second seed fills each kind of entry: a default name for every time index, one area with
    // a moved box at index 3 and one camera at index 1. The first seed is a scene with none of
    // them set.
    for (int32_t time = 0; time < SceneLightSets::kTimesOfDay; ++time)
        scene.light_sets().set_default_light_set("hall_default", time);
    X4Pose_Trigger porch;
    porch.name.assign("porch");
    matrix4x3_init_diagonal(porch.pose, 1);
    porch.pose.position = Vector3{10.0f, 0.0f, -2.0f};
    porch.size = Vector3{2.0f, 1.0f, 3.0f};
    scene.light_sets().set_area_light_set(porch, "porch_night", 3);
    scene.light_sets().set_camera_light_set("cam_map", "map_day", 1);
    seeds.push_back(saved(scene.light_sets()));
    return seeds;
}
