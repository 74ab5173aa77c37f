// A scene's saved record, read into a fresh scene: what reads is written and
// read again to the same bytes. The record's handles name no objects here.

#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/scene/light_set_library.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "fuzz_target.h"

namespace {

// The repository the scenes register in and the light sets they name.
struct SceneWorld {
    SceneWorld() {
        ObjectRepository::set_instance(&repository);
        library.initialize();
        LightSetLibrary::set_instance(&library);
    }
    ~SceneWorld() {
        LightSetLibrary::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    ObjectRepository repository;
    LightSetLibrary library;
};

SceneWorld& world() {
    static SceneWorld made;
    return made;
}

// Drops the handle lists (they name no objects here), then releases.
void forget(Scene& scene) {
    for (DynamicArray<ObjectHandle>* list :
         {&scene.grids, &scene.models, &scene.sprites, &scene.lights, &scene.particles, &scene.dialogs})
        list->free();
    for (DynamicArray<ObjectHandle>& row : scene.sound_rows) row.free();
    scene.physics_scene_handle = ObjectHandle();
    scene.release();
}

std::string saved(Scene& scene) {
    MemoryStream stream;
    if (scene.save(stream) < 0) fuzz_fault("scene read can't be written");
    return stream_text(stream);
}

// The flags after a load differ from those saved; the rest of the record not.
std::string without_flags(const std::string& bytes) {
    return bytes.size() < 4 ? bytes : bytes.substr(4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world();
    FuzzInput input(data, size);
    Scene scene("hall");
    if (scene.load(input.stream()) < 0) {
        forget(scene);
        return 0;
    }
    const std::string first = saved(scene);
    forget(scene);

    Scene again("hall");
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    if (again.load(stream) < 0) fuzz_fault("written scene can't be read");
    if (without_flags(saved(again)) != without_flags(first)) fuzz_fault("written scene read back different");
    forget(again);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    world();
    std::vector<std::string> seeds;
    Scene empty("hall");
    seeds.push_back(saved(empty));
    forget(empty);

    Scene scene("hall");
    for (int32_t time = 0; time < SceneLightSets::kTimesOfDay; ++time)
        scene.set_default_light_set("default", time);
    scene.set_camera_light_set("cam_map", "default", 1);
    scene.shadow_manager->add_caster(5);
    scene.shadow_manager->casters[0].items.append(ShadowItem{});
    scene.shadow_manager->add_receiver(9);
    for (int32_t i = 0; i < 2; ++i) scene.dynamic_waypoints.append(new X4Pose_Point());
    scene.ambient_area.assign("porch");
    scene.models.append(ObjectHandle(0x21u));
    scene.sound_rows[3].append(ObjectHandle(0x61u));
    scene.dialogs.append(ObjectHandle(0x72u));
    FadeGroup group;
    FadeEntry entry;
    entry.name.assign("door");
    group.entries.append(entry);
    scene.fade_groups.append(std::move(group));
    // The state's entry outlives the scene, which deletes the state.
    static X4RainMapData rain_entry("porch");
    scene.rain = new RainState(rain_entry, scene);
    scene.rain->flags = RainState::kShown;
    seeds.push_back(saved(scene));
    forget(scene);
    return seeds;
}
