// Saving and loading games, deleting saves and the save list.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/save/loading_session.h"
#include "app/save/save_file.h"
#include "app/save/save_game.h"
#include "app/save/save_name.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "app/startup/game_options.h"
#include "core/character/model_controller.h"
#include "core/foundation/code_page.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/script/script_system.h"
#include "core/script/script_variable.h"
#include "core/sound/sound_device.h"
#include "platform/system/file.h"

namespace {

// The save core's texts are read into 2048 bytes.
constexpr int32_t kLongestCoreText = 2047;
const char* const kTemporarySuffix = ".tmp";

// The save file of the name: the save-name slot, then the derived file path.
std::string save_path_of(const char* name) {
    GamePaths* paths = GamePaths::instance();
    if (!paths) return std::string();
    paths->set(GamePaths::kSaveName, name);
    return paths->get(GamePaths::kSaveFile);
}

std::string save_folder() {
    GamePaths* paths = GamePaths::instance();
    return paths ? paths->get(GamePaths::kSaveFolder) : std::string();
}

bool refuse_save_name(const char* name) {
    const std::string error = save_name_error(name);
    if (error.empty()) return false;
    log_error("Save name [%s] refused: %s", text_or_empty(name), error.c_str());
    return true;
}

// Only a text with a separator names a file; a plain text is a save's name.
bool names_a_path(const std::string& text) {
    return text.find_first_of("\\/") != std::string::npos;
}

// The file of a saved game: its exact name, else the file whose name differs
// only in case.
std::string saved_file_of(const char* name) {
    const std::string path = save_path_of(name);
    const std::vector<std::string> files = save_files_of(save_folder(), name);
    if (files.empty()) return path;
    return save_folder() + "\\" + files.front();
}

}  // namespace

bool SaveGame::is_valid_save_name(const char* name) {
    return save_name_error(name).empty();
}

bool SaveGame::capture_screenshot(ImageBuffer& image, bool overlay) {
    RenderCore* render_core = RenderCore::instance();
    if (!render_core) return log_error("Can't render screenshot: no render core");
    return render_core->export_screenshot(image, overlay);
}

// ---------------------------------------------------------------------------

int32_t SaveGame::write_core_section(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, save_core_value))) return total;
    if (!add_count(total, write_value(stream, current_scene_index_))) return total;
    for (const std::string* text : {&scene, &on_progress, &on_start_progress, &on_finish_progress}) {
        if (!add_count(total, write_text32(stream, *text))) return total;
    }
    const uint32_t count = static_cast<uint32_t>(scene_handles_.count());
    if (!add_count(total, write_value(stream, count))) return total;
    for (uint32_t handle : scene_handles_) {
        if (!add_count(total, write_value(stream, handle))) return total;
    }
    return total;
}

int32_t SaveGame::read_core_section(DataStream& stream) {
    progress_ = 0.0f;
    int32_t total = 0;
    int32_t index = -1;
    if (!add_count(total, read_value(stream, save_core_value)) ||
        !add_count(total, read_value(stream, index))) {
        log_error("Can't load save core: its value and current scene are cut short");
        return total;
    }
    for (std::string* text : {&scene, &on_progress, &on_start_progress, &on_finish_progress}) {
        if (!add_count(total, read_text32(stream, *text, kLongestCoreText))) {
            log_error("Can't load save core: a text is longer than %i characters or cut short",
                      kLongestCoreText);
            return total;
        }
    }
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) {
        log_error("Can't load save core: the count of scene handles is cut short");
        return total;
    }
    if (static_cast<int64_t>(count) * 4 > stream.remaining()) {
        log_error("Can't load save core: %u scene handles do not fit in the %i bytes left", count,
                  stream.remaining());
        return -1;
    }
    if (index < -1 || index >= static_cast<int64_t>(count)) {
        log_error("Can't load save core: current scene [%i] outside of the %u scenes", index, count);
        return -1;
    }
    DynamicArray<uint32_t> handles;
    if (!handles.resize_exact(static_cast<int32_t>(count))) return -1;
    for (uint32_t& handle : handles) {
        if (!add_count(total, read_value(stream, handle))) return total;
    }
    scene_handles_ = std::move(handles);
    current_scene_index_ = index;
    return total;
}

void SaveGame::mend_scene_list() {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return;
    auto scene_at = [repository](uint32_t index) -> Scene* {
        if (!repository->is_live(static_cast<int32_t>(index) - 1)) return nullptr;
        return dynamic_cast<Scene*>(repository->resolve(ObjectHandle(index)));
    };
    auto listed = [](const DynamicArray<uint32_t>& handles, uint32_t index) {
        for (uint32_t handle : handles)
            if (ObjectHandle(handle).index_value() == index) return true;
        return false;
    };
    DynamicArray<uint32_t> kept;
    int32_t current = -1;
    for (int32_t i = 0; i < scene_handles_.count(); ++i) {
        const uint32_t index = ObjectHandle(scene_handles_[i]).index_value();
        if (!scene_at(index) || listed(kept, index)) {
            log_error("Save core drops scene handle [%u]: no live scene, or listed twice", scene_handles_[i]);
            continue;
        }
        if (i == current_scene_index_) current = kept.count();
        kept.append(scene_handles_[i]);
    }
    for (int32_t i = 0; i < repository->slot_count(); ++i) {
        const uint32_t index = static_cast<uint32_t>(i) + 1;
        const Scene* scene = scene_at(index);
        if (!scene || listed(kept, index)) continue;
        log_error("Save core lists loaded scene [%s] it was missing", scene->get_name());
        kept.append(index);
    }
    scene_handles_ = std::move(kept);
    current_scene_index_ = current;
}

// ---------------------------------------------------------------------------

bool SaveGame::save_game(const char* name, const ScriptVariable* display_variable) {
    if (refuse_save_name(name)) return false;
    const std::string path = save_path_of(name);
    std::u16string display_name = to_wide(name);
    if (display_variable) display_name = display_variable->get_wide_string();
    // The footer's reader takes no longer name: such a save would be lost.
    if (display_name.size() > kLongestDisplayName)
        return log_error("Can't save game [%s]: its display name of %zu characters is longer than %u",
                         text_or_empty(name), display_name.size(), kLongestDisplayName);

    // A game over leaves no scene, and a world without one never loads.
    if (!get_current_scene())
        return log_error("Can't save game [%s]: no scene is loaded", text_or_empty(name));

    SaveGameHeader header;
    if (prepared_screenshot.pixels()) {
        header.screenshot.copy_from(prepared_screenshot);
    } else if (!capture_screenshot(header.screenshot, false)) {
        return false;
    }
    header.save_core_value = save_core_value;

    MemoryStream world;
    world.reserve(GameCore::kWorldStreamReserve);
    if (game_core().save_world(world) < 0) return log_error("Fail to save game data");

    // The whole file is made in memory and written under a temporary name,
    // so a failure never leaves a broken save in place of a good one.
    MemoryStream file_bytes;
    if (write_save_header(file_bytes, header) < 0)
        return log_error("Can't save game header to file [%s]", path.c_str());
    if (write_stream_block(true, kSaveDataLevel, world, file_bytes) < 0)
        return log_error("Can't save game data to file [%s]", path.c_str());
    if (write_save_footer(file_bytes, header, display_name) < 0)
        return log_error("Can't save game footer to file [%s]", path.c_str());
    // Only a file the save list reads back may replace an earlier save.
    std::u16string read_back;
    if (!check_save_file(file_bytes, read_back))
        return log_error("Can't save game [%s]: the file made would not read back", path.c_str());

    const std::string temporary = path + kTemporarySuffix;
    create_file_folders(temporary.c_str());
    std::unique_ptr<WinFileStream> file = WinFileStream::open_write(temporary.c_str());
    if (!file) return log_error("Fail to create file [%s]", path.c_str());
    const int32_t written = file->write(file_bytes.buffer(), file_bytes.size());
    file.reset();
    if (written != file_bytes.size() || !platform::rename_file(temporary, path)) {
        platform::delete_file(temporary);
        return log_error("Can't save game data to file [%s]", path.c_str());
    }
    // A prepared picture shows the moment it was made: it serves this save only.
    prepared_screenshot.release();
    // A name that differs only in case is the same save: its older file goes.
    for (const std::string& file_name : save_files_of(save_folder(), name)) {
        const std::string other = save_folder() + "\\" + file_name;
        if (other != path && !platform::delete_file(other))
            log_error("Can't delete save file [%s]: IO error", other.c_str());
    }
    return true;
}

bool SaveGame::load_game(const char* name) {
    set_flag(kLoadSucceeded, false);
    // A load from an object's event handler would release the scene whose
    // handler is running.
    if (!has_flag(kLoadingAllowed))
        return log_error(
            "Load SAVED GAME NOT enabled from this execution point (called from SCENE object event handler), use delayed call instead)");
    const std::string text = text_or_empty(name);
    if (load_running_) return log_error("Can't load game [%s]: another load is running", text.c_str());
    std::string path;
    if (names_a_path(text) && platform::file_exists(text)) {
        save_path_of(text.c_str());
        path = text;
    } else {
        if (refuse_save_name(name)) return false;
        path = saved_file_of(name);
    }

    // The world's load shows its frames in the still-frame mode, which freezes
    // the scene; the game goes on in the mode it ran in unless a loading
    // handler chose another.
    const int32_t running_mode = game_core().camera_mode;
    LoadingSession session(*this, LoadingSession::Kind::kGame);
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(path.c_str());
    if (!file) return log_error("Fail to open save file [%s]", path.c_str());
    MemoryStream bytes;
    const int32_t got = read_stream_block(false, file->size(), *file, bytes);
    file.reset();

    SaveGameHeader header;
    // The header's save-core value is the world's too: the world's own section
    // sets it, so that a refused load leaves the running game's.
    if (got <= 0 || read_save_header(header, bytes) < 0)
        return log_error("Can't load game header [%s]: Save file is broken", path.c_str());

    MemoryStream world;
    if (read_stream_block(true, 0, bytes, world) < 0) {
        release_unreferenced_data();
        // The release clears the textures' allocated mark, under which no
        // texture loads; the running game goes on, so the mark comes back.
        if (RenderCore* render_core = RenderCore::instance()) render_core->allocate_textures(true, false);
        return log_error("Can't read save data");
    }

    log_system(
        "----------------------------------- LOAD GAME [%s] ---------------------------------------------",
        text.c_str());
    if (game_core().load_world(world) < 0) return log_error("Fail to load game from file [%s]", path.c_str());
    session.commit();

    log_system(
        "----------------------------------- SUCCESS LOADED GAME [%s] ---------------------------------------------",
        text.c_str());
    loading_ = false;
    if (game_core().camera_mode == kCameraModeStillframe && running_mode != kCameraModeStillframe)
        game_core().set_camera_mode(running_mode, GameCore::kResetByTable, CurrentTime());
    attach_sound(get_current_scene());
    set_flag(kLoadSucceeded, true);
    Scene* current = get_current_scene();
    if (current && !current->main_character().empty()) {
        if (ModelController* controller = game_core().get_main_controller()) controller->reset_input();
    }
    set_scripts_disabled(false);
    return true;
}

bool SaveGame::delete_save(const char* name) {
    if (refuse_save_name(name)) return false;
    const std::string path = save_path_of(name);
    const std::vector<std::string> files = save_files_of(save_folder(), name);
    if (files.empty()) return log_error("Can't find save file [%s]", path.c_str());
    for (const std::string& file_name : files) {
        const std::string file = save_folder() + "\\" + file_name;
        if (!platform::delete_file(file))
            return log_error("Can't delete save file [%s]: IO error", file.c_str());
    }
    build_save_list();
    return true;
}

bool SaveGame::build_save_list() {
    log_script("Find save files ...");
    save_list_.clear();
    GamePaths* paths = GamePaths::instance();
    if (paths) list_save_games(save_list_, paths->get(GamePaths::kSaveFolder));
    return true;
}
