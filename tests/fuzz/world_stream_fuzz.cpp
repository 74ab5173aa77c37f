// The world stream of a saved game, read by the game core with the engine's
// globals in place: flags and camera mask, the save core, quests, the world's
// events, the clocks, the saved variables, the physics state and the object
// repository, whose objects are made by the test object kinds (scenes by the
// save core's own factory). What a loaded scene lists is its own.

#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/script/script_variable_store.h"
#include "fuzz_target.h"
#include "game/triggers_core.h"
#include "support/test_objects.h"
#include "world_engine.h"

namespace {

bool install_test_kinds() {
    make_world_engine();
    register_test_object_factories();
    register_object_factory(kObjectScene, nullptr);
    register_save_object_factories();
    return true;
}

void engine() {
    static const bool made = install_test_kinds();
    (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine();
    FuzzInput input(data, size);
    game_core().load_world(input.stream());
    check_scene_members();
    release_world();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    engine();
    SaveGame& save = *SaveGame::instance();
    std::vector<std::string> seeds;
    seeds.push_back(saved_world());

    save.set_flag(SaveGame::kLoadingAllowed, true);
    save.load_scene("town");
    save.on_progress = "on_progress";
    save.save_core_value = 3.25;
    game_core().camera_mask.assign("town_cameras");
    const ObjectHandle town(save.get_current_scene());
    auto* hero = new TestObject("hero", kObjectModel, town);
    hero->payload = 7;
    new TestObject("spark", kObjectParticle, town);
    ScriptVariableStore::instance()->globals().tree()->find("score")->set_saved(true);
    seeds.push_back(saved_world());

    // Worlds whose scene names itself among its models, as its physics scene
    // and among its triggers: releasing them once recursed without end.
    Scene& scene = *save.get_current_scene();
    TriggersCore* triggers = scene.triggers();
    if (!triggers) fuzz_fault("the scene has no trigger set");
    const ObjectHandle physics = scene.physics_scene_handle;
    scene.models.append(town);
    seeds.push_back(saved_world());
    scene.models.remove_at(scene.models.count() - 1);
    scene.physics_scene_handle = town;
    seeds.push_back(saved_world());
    scene.physics_scene_handle = physics;
    triggers->triggers.append(town);
    seeds.push_back(saved_world());
    triggers->triggers.remove_at(triggers->triggers.count() - 1);
    save.release_scenes(true);
    return seeds;
}
