// The world stream of a saved game, read by the game core with the engine's
// globals in place: flags and camera mask, the save core, quests, the world's
// events, the clocks, the saved variables, the physics state and the object
// repository, whose objects are made by the test object kinds (scenes by the
// save core's own factory).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/script/script_variable_store.h"
#include "fuzz_target.h"
#include "platform/system/environment.h"
#include "support/test_objects.h"
#include "support/variable_records.h"

namespace {

// The globals file of the game: the saved variables are applied to it.
std::string globals_file() {
    return variable_record_bytes(VariableRecord::array(
        "root", {VariableRecord::number_value("score", 1.0f), VariableRecord::string("hero", "Anna"),
                 VariableRecord::array("quest", {VariableRecord::boolean("done", false)})}));
}

void read_globals() {
    const std::string bytes = globals_file();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    ScriptVariableStore::instance()->globals().read_single_file(stream, "globals", 0);
}

// The engine's globals in a temporary folder of the run's own, once.
bool make_engine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "game-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fuzz_fault("no temporary folder");
    std::filesystem::create_directories(pattern + "/data");
    std::filesystem::create_directories(pattern + "/run");
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/run").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    create_engine_globals();
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    register_test_object_factories();
    register_object_factory(kObjectScene, nullptr);
    register_save_object_factories();
    read_globals();
    return true;
}

void engine() {
    static const bool made = make_engine();
    (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine();
    FuzzInput input(data, size);
    game_core().load_world(input.stream());
    SaveGame::instance()->release_scenes(true);
    read_globals();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    engine();
    SaveGame& save = *SaveGame::instance();
    std::vector<std::string> seeds;
    MemoryStream empty;
    game_core().save_world(empty);
    seeds.push_back(stream_text(empty));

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
    MemoryStream world;
    game_core().save_world(world);
    seeds.push_back(stream_text(world));
    save.release_scenes(true);
    return seeds;
}
