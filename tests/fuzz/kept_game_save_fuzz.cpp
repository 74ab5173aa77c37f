// A whole save file loaded while a game runs, as the game loads it: the
// town of the game's world-stream targets is the running game. A refused
// load leaves that game exactly as it was: the world saved after it equals
// the world saved before it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/save/save_file.h"
#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/physics/physics_engine.h"
#include "fuzz_target.h"
#include "game_town.h"
#include "platform/system/paths.h"
#include "world_engine.h"

namespace {

constexpr char kSaveName[] = "fuzz";

// The running game's world, made once: every input starts from it.
const std::string& town_world() {
    static const std::string world = [] {
        furnished_town();
        std::string bytes = saved_world();
        release_world();
        return bytes;
    }();
    return world;
}

// The town running again, whatever the input before left.
void run_town() {
    const std::string& world = town_world();
    release_world();
    MemoryStream stream;
    stream.wrap(world.data(), static_cast<int32_t>(world.size()));
    if (game_core().load_world(stream) < 0) fuzz_fault("the running town can't be loaded");
}

std::string save_os_path() {
    GamePaths::instance()->set(GamePaths::kSaveName, kSaveName);
    return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFile));
}

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A save file around the world bytes, with a small screenshot.
std::string save_file_of(const std::string& world) {
    SaveGameHeader header;
    if (!header.screenshot.set_size(false, 4, 4)) fuzz_fault("no screenshot");
    MemoryStream file;
    MemoryStream data;
    data.write(world.data(), static_cast<int32_t>(world.size()));
    if (write_save_header(file, header) < 0 || write_stream_block(true, kSaveDataLevel, data, file) < 0 ||
        write_save_footer(file, header, u"fuzz") < 0)
        fuzz_fault("the save file can't be written");
    return stream_text(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    make_game_world_engine();
    FuzzInput input(data, size);
    run_town();
    const std::string before = saved_world();
    const std::string path = save_os_path();
    write_file(path, input.text());
    SaveGame& save = *SaveGame::instance();
    save.set_flag(SaveGame::kLoadingAllowed, true);
    const bool loaded = save.load_game(kSaveName);
    std::filesystem::remove(path);
    if (!loaded && saved_world() != before) fuzz_fault("a refused load changed the running game");
    if (save.has_flag(SaveGame::kProgressActive)) fuzz_fault("a load left its progress active");
    check_scene_members();
    // Nothing of the run outlives it, as when the game quits.
    release_world();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    make_game_world_engine();
    run_town();
    const std::string world = saved_world();
    std::vector<std::string> seeds;
    seeds.push_back(save_file_of(world));
    // Cut short in the objects: refused once the running game is released.
    seeds.push_back(save_file_of(world.substr(0, world.size() - world.size() / 8)));
    // Cut short in the save core.
    seeds.push_back(save_file_of(world.substr(0, 24)));
    // A physics state of another version: refused before the running game is released.
    MemoryStream physics;
    if (PhysicsEngine::instance()->save(physics) < 8) fuzz_fault("the town has no physics state");
    const size_t physics_at = world.find(stream_text(physics));
    if (physics_at == std::string::npos) fuzz_fault("the physics state is not in the world");
    std::string other_version = world;
    other_version[physics_at + 8] ^= 0x7f;
    seeds.push_back(save_file_of(other_version));
    release_world();
    return seeds;
}
