/*
 * Builds the engine's singletons once per process inside a temporary folder, then lets each input
 * load, check, save and drop a world on top of them. make_world_engine has to run first, because
 * the other functions use those singletons without creating them. State carries over between
 * inputs, so release_world removes the scenes and reads the globals file again. The member check
 * walks the object repository rather than the save core, and so covers every live scene.
 */
#include "world_engine.h"

#include <cstdlib>
#include <filesystem>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/script/script_variable_store.h"
#include "fuzz_target.h"
#include "game/triggers_core.h"
#include "platform/system/environment.h"
#include "support/temp_folder.h"
#include "support/variable_records.h"

namespace {

// The globals file of the game: the saved variables are applied to it.
std::string globals_file() {
    // The seeds of the world stream target look up "score" in this tree and use the node without a
    // null check, so that name has to stay.
    return variable_record_bytes(VariableRecord::array(
        "root", {VariableRecord::number_value("score", 1.0f), VariableRecord::string("hero", "Anna"),
                 VariableRecord::array("quest", {VariableRecord::boolean("done", false)})}));
}

// The result carries nothing; it only lets a static's initialiser run this once.
bool make_engine() {
    // Removed as the process exits.
    static const ScopedTempFolder folder("game-fuzz");
    const std::string& path = folder.path();
    if (path.empty()) fuzz_fault("no temporary folder");
    std::filesystem::create_directories(path + "/data");
    std::filesystem::create_directories(path + "/run");
    // The environment is set before the engine's globals are made and before the user data folder
    // is asked for, so that paths and drivers chosen from it are the run's own. The dummy SDL
    // drivers do without a display or a sound device.
    setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    create_engine_globals();
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    read_world_globals();
    return true;
}

void check_list(const DynamicArray<ObjectHandle>& list, GameObjectType kind, const Scene& scene) {
    ObjectRepository& repository = *ObjectRepository::instance();
    for (int32_t i = 0; i < list.count(); ++i) {
        // Handle indices start at one and repository slots at zero: index 1 is slot 0, and a
        // handle with index 0 becomes -1.
        const int32_t index = static_cast<int32_t>(list[i].index_value()) - 1;
        // An entry whose object is gone is passed over, so stale handles in a list are no fault,
        // even when repeated.
        if (!repository.is_live(index)) continue;
        if (!scene_member(list[i], kind, ObjectHandle(&scene))) fuzz_fault("a loaded scene lists a stranger");
        // Entries are compared by index, not by their full value, as the index is what picks the
        // object's slot.
        for (int32_t k = 0; k < i; ++k)
            if (list[k].index_value() == list[i].index_value())
                fuzz_fault("a loaded scene lists an object twice");
    }
}

}  // namespace

void make_world_engine() {
    static const bool made = make_engine();
    (void)made;
}

// The stream wraps the local string's bytes, so the string has to outlive the read.
void read_world_globals() {
    const std::string bytes = globals_file();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ScriptVariableStore::instance()->globals().read_single_file(stream, "globals", 0);
}

void release_world() {
    // Scenes go first; the variables are then read afresh, so values changed by the last world
    // don't reach the next input.
    SaveGame::instance()->release_scenes(true);
    read_world_globals();
}

std::string saved_world() {
    MemoryStream world;
    if (game_core().save_world(world) < 0) fuzz_fault("the world can't be saved");
    return stream_text(world);
}

void check_scene_members() {
    ObjectRepository& repository = *ObjectRepository::instance();
    for (int32_t i = 0; i < repository.slot_count(); ++i) {
        if (!repository.is_live(i)) continue;
        // The handle is built from the slot number alone, slot 0 giving 1. The cast turns objects
        // of other kinds into null, and they are skipped.
        auto* scene = dynamic_cast<Scene*>(repository.resolve(ObjectHandle(static_cast<uint32_t>(i + 1))));
        if (!scene) continue;
        check_list(scene->grids, kObjectGrid, *scene);
        check_list(scene->models, kObjectModel, *scene);
        check_list(scene->sprites, kObjectSprite, *scene);
        check_list(scene->lights, kObjectLight, *scene);
        check_list(scene->particles, kObjectParticle, *scene);
        for (const DynamicArray<ObjectHandle>& row : scene->sound_rows) check_list(row, kObjectSound, *scene);
        check_list(scene->dialogs, kObjectDialog, *scene);
        // The physics scene is a single handle, put into a list of one so that the same check
        // serves it.
        DynamicArray<ObjectHandle> physics;
        physics.append(scene->physics_scene_handle);
        check_list(physics, kObjectPhysicsScene, *scene);
        if (TriggersCore* triggers = scene->triggers())
            check_list(triggers->triggers, kObjectTrigger, *scene);
    }
}
