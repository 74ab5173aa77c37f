/*
 * Carries out game-level requests made by scripts: loading and saving scenes and games, listing
 * the saves, handling the window, and reading and writing settings and files. Most of the work is
 * passed on to SaveGame, the main window or the platform layer, while the code here checks
 * arguments and turns failures into a log entry plus a plain result such as false, a default text
 * or an error code. The dir_ functions that take an index share one lookup into the save list, and
 * those that touch files first check that the path lies in a game folder.
 */
#include "app/save/game_script.h"

#include <vector>

#include "app/save/save_game.h"
#include "app/save/save_list.h"
#include "app/save/save_name.h"
#include "app/setup/game_setup.h"
#include "app/startup/configuration_readers.h"
#include "app/startup/game_core.h"
#include "app/startup/game_options.h"
#include "app/startup/phase_guards.h"
#include "app/window/main_window.h"
#include "core/foundation/containers.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/script/script_engine.h"
#include "core/script/script_variable.h"
#include "platform/system/error.h"
#include "platform/system/file.h"
#include "platform/system/shell.h"

namespace game_script {

namespace {

// The executable's folder as the file copy's source folder.
constexpr int32_t kCopySourceFolder = 30;
constexpr int32_t kScreenshotSlots = 4;

// Gives an empty text while no GamePaths is installed, so callers can build strings from the
// result without a check of their own.
const char* path_slot(int32_t slot) {
    GamePaths* paths = GamePaths::instance();
    return paths ? paths->get(slot) : "";
}

// The entry at the index; none, with the script's position and the message
// logged, outside the list.
SaveListEntry* entry_at(SaveGame& game, int32_t index, const char* message) {
    SaveList& list = game.save_list();
    // A negative index is stopped here and never reaches the list; past the end, the list's null
    // answer leads to the same error.
    SaveListEntry* entry = index >= 0 ? list.at(index) : nullptr;
    if (entry) return entry;
    log_script_location();
    log_error("%s [0..%i]", message, list.count());
    return nullptr;
}

bool store_wide(ScriptVariable* variable, const std::u16string& text, const char* missing) {
    // The script's argument has to be resolved to the real variable first; a null result means
    // there is nothing to write to.
    variable = ScriptVariable::from_script(variable);
    if (!variable) {
        log_script_location();
        return log_error("%s", missing);
    }
    variable->set_wide_string(text);
    return true;
}

// The components of an engine path with "." and ".." resolved; false when a
// ".." climbs above the path's first component.
bool path_components(const std::string& path, std::vector<std::string>& components) {
    components.clear();
    std::string part;
    // Runs one step past the end, where a made-up separator closes the last component. Both
    // slashes separate, and empty parts from doubled or trailing ones are dropped. For example,
    // C:/Game/Data/../Saves becomes C:, Game, Saves.
    for (size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (part == "..") {
            // The first component, usually the drive, cannot be removed: C:/../x is refused, and
            // so is a path that starts with "..".
            if (components.size() <= 1) return false;
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        part.clear();
    }
    return !components.empty();
}

bool inside_game_folders(const std::string& path) {
    return path_inside(path, path_slot(GamePaths::kExecutableFolder)) ||
           path_inside(path, path_slot(GamePaths::kUserFolder));
}

}  // namespace

// Compares whole components, not leading characters: C:/Game2/a is not inside C:/Game, although
// the text begins the same. The folder itself counts as inside.
bool path_inside(const std::string& path, const std::string& folder) {
    std::vector<std::string> inner;
    std::vector<std::string> outer;
    // A folder text without components fails here, so a folder that is not set contains nothing
    // rather than everything.
    if (!path_components(path, inner) || !path_components(folder, outer)) return false;
    if (inner.size() < outer.size()) return false;
    // Names have to match exactly, so a difference in letter case counts as outside.
    for (size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return false;
    return true;
}

bool load(SaveGame& game, const char* scene) {
    // Loading is tied to a flag on the game because a script can also run from a scene object's
    // event, where replacing the scene is refused; such a script has to use a delayed call.
    if (!game.has_flag(SaveGame::kLoadingAllowed))
        return log_error(
            "Load NOT enabled from this script execution point (called from SCENE object event handler), use delayed call instead)");
    run_guarded(kLoadScenePhase, [&] { game.load_scene(scene); });
    // load_scene's outcome is taken from this flag, which state reports as well.
    if (game.has_flag(SaveGame::kLoadSucceeded)) return true;
    return log_error("Can't load scene [%s]", text_or_empty(scene));
}

bool restore(SaveGame& game, const char* name) {
    return run_guarded(kLoadGamePhase, [&] { return game.load_game(name); });
}

bool state(const SaveGame& game) {
    return game.has_flag(SaveGame::kLoadSucceeded);
}

bool camera(SaveGame& /*game*/, const char* commands) {
    const CurrentTime now;
    return game_core().play_camera_commands(commands, now);
}

bool is_window() {
    ThisMainWindow* window = ThisMainWindow::instance();
    // False also when there is no window at all, so false alone does not mean full screen.
    return window && !window->full_screen();
}

void pause_game(bool on) {
    log_message("Pause-> [%s]", on ? "Enable" : "disable");
    // run_main_loop reads this at its next pass. While it is set, the loop runs neither frames nor
    // script events and only handles messages, so turning it off cannot be left to a queued script
    // event.
    game_core().hard_pause = on;
}

std::string full_path() {
    return std::string(path_slot(GamePaths::kExecutableFolder)) + "\\" +
           path_slot(GamePaths::kExecutableName);
}

std::string exe_name() {
    return path_slot(GamePaths::kExecutableName);
}

int32_t process_id() {
    return platform::current_process_id();
}

bool recreate_window() {
    // The settings are loaded first, so the device has read the user's display mode before the
    // window is made again. This also sets both languages back to their defaults.
    if (GameSetup* setup = GameSetup::instance()) setup->load();
    ThisMainWindow* window = ThisMainWindow::instance();
    return window && window->recreate_window();
}

bool save(SaveGame& game, const char* name) {
    return game.save_game(name);
}

bool save_named(SaveGame& game, const char* name, const ScriptVariable* display_name) {
    return game.save_game(name, ScriptVariable::from_script(display_name));
}

std::string check_save_name(const char* name) {
    return save_name_error(name);
}

std::string check_typed_save_name(const ScriptVariable* variable) {
    variable = ScriptVariable::from_script(variable);
    // The cast picks the overload for plain text, so a missing variable is judged just as
    // check_save_name judges a null name.
    if (!variable) return save_name_error(static_cast<const char*>(nullptr));
    return save_name_error(variable->get_wide_string());
}

bool build_screenshot(SaveGame& game) {
    // Whatever was prepared before is released first, because the capture writes into the same
    // object.
    game.prepared_screenshot.release();
    return game.capture_screenshot(game.prepared_screenshot, true);
}

bool delete_save(SaveGame& game, const char* name) {
    return game.delete_save(name);
}

bool game_over(SaveGame& game) {
    return game.game_over();
}

bool open_web(const char* address) {
    const std::string text = text_or_empty(address);
    // Checked before the system is asked to open anything: text that is not a web address, such as
    // a file path, is refused and logged.
    if (!platform::is_web_address(text))
        return log_error("Can't open web page [%s]: Not an http or https address", text.c_str());
    const bool opened = platform::open_web_page(text);
    if (!opened) log_error("Can't open web page [%s]: Browser NOT started", text.c_str());
    // The browser comes to the front.
    if (ThisMainWindow* window = ThisMainWindow::instance()) window->step_aside();
    return opened;
}

bool is_game_mode() {
    return !game_core().editor_mode;
}

bool is_demo_mode() {
    // Stays false when the setting does not exist; false is also the default handed to get_bool.
    bool demo = false;
    if (IniVariable* variable = find_setting("game", "demo")) variable->get_bool(demo, false);
    return demo;
}

// The result is true whatever was found, so ask dir_count for the number of saves. Indices for the
// other dir_ functions refer to the list as last built and may mean another save after a rebuild.
bool dir_build(SaveGame& game) {
    // The list logs its own search.
    game.build_save_list();
    return true;
}

int32_t dir_count(SaveGame& game) {
    return game.save_list().count();
}

std::string dir_name(SaveGame& game, int32_t index) {
    SaveListEntry* entry = entry_at(game, index, "Can't get save directory name: Invalid index in directory");
    // A bad index gives the kInvalidIndex text rather than an empty name, so a script can tell the
    // two apart.
    return entry ? entry->name : kInvalidIndex;
}

bool dir_map(SaveGame& game, int32_t index, int32_t slot) {
    SaveListEntry* entry =
        entry_at(game, index, "Can't map save directory texture: Invalid index in directory");
    if (!entry) return false;
    // Slots 0 to 3 pass. The index is checked before the slot, so when both are bad only the index
    // is reported.
    if (slot < 0 || slot >= kScreenshotSlots) {
        log_script_location();
        return log_error("Can't map save directory texture: Invalid slot index [0..3]");
    }
    return load_save_header(*entry, slot);
}

bool dir_date(SaveGame& game, int32_t index, ScriptVariable* variable) {
    SaveListEntry* entry = entry_at(game, index, "Can't set save directory data: Invalid index in directory");
    // The test stops at a missing entry: the variable is then left untouched and only the index
    // error is logged.
    return entry && store_wide(variable, entry->date_text, "Can't get directory data: Variable NULL ptr");
}

// Gives the display name from the save's header, which is separate from the name dir_name returns.
bool dir_id(SaveGame& game, int32_t index, ScriptVariable* variable) {
    SaveListEntry* entry = entry_at(game, index, "Can't set save directory ID: Invalid index in directory");
    return entry &&
           store_wide(variable, entry->header.display_name, "Can't get directory ID: Variable NULL ptr");
}

bool dir_time(SaveGame& game, int32_t index, ScriptVariable* variable) {
    SaveListEntry* entry = entry_at(game, index, "Can't set save directory time: Invalid index in directory");
    return entry && store_wide(variable, entry->time_text, "Can't get directory time: Variable NULL ptr");
}

// The text belongs to the game options, so the pointer holds only while start_quest is unchanged;
// null means no quest was set.
const char* first_quest() {
    const std::optional<std::string>& quest = game_options().start_quest;
    return quest ? quest->c_str() : nullptr;
}

std::string get_ini_var(const char* name, const char* default_text) {
    IniVariable* variable = find_setting("script", text_or_empty(name));
    const char* value = variable ? variable->value() : nullptr;
    // A setting that exists but is empty counts as missing and gives the default.
    return value && *value ? value : text_or_empty(default_text);
}

// Reads the file afresh on each call, so changes made to it in the meantime are seen. A missing
// file, an unreadable one and an empty value all end in the default text, but only the first two
// are logged.
std::string read_tools_var(const char* section, const char* key, const char* default_text) {
    const char* path = path_slot(GamePaths::kToolsIni);
    if (!platform::file_exists(path)) {
        log_error("Can't read tools variable: [tools.ini] NOT exist");
        return text_or_empty(default_text);
    }
    IniFile store;
    if (store.read(path, false) < 0) {
        log_error("Failed read INI data from [%s]", path);
        return text_or_empty(default_text);
    }
    const char* value =
        store.get_category(text_or_empty(section)).get_variable(text_or_empty(key), false).value();
    // The value points into the local store; the returned string is a copy made before the store
    // goes.
    return value && *value ? value : text_or_empty(default_text);
}

bool write_tools_var(const char* section, const char* key, const char* value) {
    // Only what the file reads back as written: no value may rewrite another key.
    const char* reason = IniFile::unwritable_category(text_or_empty(section));
    if (!reason) reason = IniFile::unwritable(text_or_empty(key), text_or_empty(value));
    if (reason) {
        return log_error("Can't write tools variable [%s] %s = %s: %s", text_or_empty(section),
                         text_or_empty(key), text_or_empty(value), reason);
    }
    const char* path = path_slot(GamePaths::kToolsIni);
    IniFile store;
    // The whole store is written back, so the existing file is read first to keep its other keys.
    // A missing file is fine and starts an empty store, but an unreadable one stops the call,
    // since writing would replace its content with this single key.
    if (platform::file_exists(path) && store.read(path, false) < 0)
        return log_error("Failed read INI data from [%s]", path);
    store.get_category(text_or_empty(section)).get_variable(text_or_empty(key), false).set_string(value);
    if (store.write(path) < 0) return log_error("Failed write INI data to [%s]", path);
    return true;
}

int32_t file_copy(const char* source, const char* destination) {
    const std::string from = std::string(path_slot(kCopySourceFolder)) + text_or_empty(source);
    // Environment variables are expanded before the folder check, so the check judges the same
    // path the copy uses.
    const std::string to = expand_environment_variables(text_or_empty(destination));
    if (!inside_game_folders(from) || !inside_game_folders(to)) {
        log_error("Can't copy file [%s] to [%s]: Outside the game folders", from.c_str(), to.c_str());
        // A refusal is recorded as the last error too, so a later query agrees with the returned
        // code.
        platform::record_last_error(kAccessDenied);
        return kAccessDenied;
    }
    // The result is read from the last error, so an older error has to be cleared or it would be
    // reported as this copy's; 0 means none was recorded.
    platform::record_last_error(0);
    platform::copy_file(from, to);
    return platform::last_error();
}

int32_t dir_create(const char* path) {
    const std::string folder = expand_environment_variables(text_or_empty(path));
    if (!inside_game_folders(folder)) {
        log_error("Can't create folder [%s]: Outside the game folders", folder.c_str());
        platform::record_last_error(kAccessDenied);
        return kAccessDenied;
    }
    // Cleared for the same reason as in file_copy: the returned code must come from this call
    // alone.
    platform::record_last_error(0);
    platform::create_directory(folder);
    return platform::last_error();
}

std::string folder_path(int32_t id) {
    std::string path;
    // When the platform has no folder for the id, the caller gets an empty text and nothing is
    // logged.
    if (!platform::special_folder(id, path)) return "";
    log_message("voze: %s", path.c_str());
    return path;
}

std::string platform_name() {
    return get_platform_name();
}

}  // namespace game_script
