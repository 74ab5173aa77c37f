#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/save/save_file.h"
#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "platform/system/paths.h"
#include "support/demo_room.h"

// Saves the game refuses, damaged inside (a world cut short inside its
// objects' records, a world block that does not inflate), loaded in the
// demo's running room as a player's load would load them.

// The demo's script tail that loads the cut save as a queued call, with
// loading allowed, and logs "Cut save restored: <result>".
inline const char* const kCutSaveScriptTail =
    "function demo_restore_cut() log(\"Cut save restored: \", tostring(game:restore(\"cut\"))) end\n";

// The running world's bytes.
inline std::string world_bytes() {
    MemoryStream world;
    EXPECT_GT(game_core().save_world(world), 0);
    return std::string(reinterpret_cast<const char*>(world.buffer()), static_cast<size_t>(world.size()));
}

// Writes the world bytes as the save of that name; with `damage_block`, 64
// bytes in the middle of its compressed world block are overwritten, so that
// the block no longer inflates.
inline bool write_save(const char* name, const std::string& world, bool damage_block = false) {
    SaveGameHeader header;
    if (!header.screenshot.set_size(false, 4, 4)) return false;
    MemoryStream data;
    data.write(world.data(), static_cast<int32_t>(world.size()));
    MemoryStream file;
    if (write_save_header(file, header) < 0) return false;
    const int32_t block_start = file.size();
    if (write_stream_block(true, kSaveDataLevel, data, file) < 0) return false;
    const int32_t block_end = file.size();
    if (write_save_footer(file, header, u"refused") < 0) return false;
    std::string bytes(reinterpret_cast<const char*>(file.buffer()), static_cast<size_t>(file.size()));
    if (damage_block) {
        if (block_end - block_start < 256) return false;
        bytes.replace(static_cast<size_t>((block_start + block_end) / 2), 64, 64, '\xff');
    }
    GamePaths::instance()->set(GamePaths::kSaveName, name);
    const std::string path = platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFile));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The save "cut": the running world, its last quarter (inside the objects) cut off.
inline bool write_cut_save() {
    std::string world = world_bytes();
    world.resize(world.size() - world.size() / 4);
    return write_save("cut", world);
}

// The script restores "cut", as a player's load would (kCutSaveScriptTail).
inline bool restore_cut_save() {
    if (!DemoRoom::run_lua("sendEvent('demo_restore_cut')")) return false;
    ScriptSystem::instance()->engine().process_events();
    return true;
}
