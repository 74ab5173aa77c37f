#pragma once

#include <cstdint>
#include <string>

class SaveGame;
class ScriptVariable;

// The methods of the script class "Game", the scripts' handle on the save
// core (published as the global "game"): loading scenes and saved games,
// the save list, the pause, a web page, and a few settings, paths and files.
// Refusals are logged and answered with false, "INVALID INDEX" or the
// default; nothing is thrown to Lua.
namespace game_script {

// Answered by "dir_name" for an index outside the list.
constexpr const char* kInvalidIndex = "INVALID INDEX";
// The error code of a file operation refused for leaving the game's folders.
constexpr int32_t kAccessDenied = 13;

// Refused unless the call runs from a queued script call.
bool load(SaveGame& game, const char* scene);
bool restore(SaveGame& game, const char* name);
// Flag bit 0: the last scene or game load succeeded.
bool state(const SaveGame& game);
bool camera(SaveGame& game, const char* commands);
bool is_window();
void pause_game(bool on);
// The executable's folder and its file name.
std::string full_path();
std::string exe_name();
int32_t process_id();
bool recreate_window();

bool save(SaveGame& game, const char* name);
bool save_named(SaveGame& game, const char* name, const ScriptVariable* display_name);
// Why the text cannot name a save, "" when it can; for a variable, its
// text as typed (a letter the code page lacks is refused too).
std::string check_save_name(const char* name);
std::string check_typed_save_name(const ScriptVariable* variable);
bool build_screenshot(SaveGame& game);
bool delete_save(SaveGame& game, const char* name);
bool game_over(SaveGame& game);
// Opens http and https addresses only; the window then steps aside.
bool open_web(const char* address);
bool is_game_mode();
bool is_demo_mode();

// The save list.
bool dir_build(SaveGame& game);
int32_t dir_count(SaveGame& game);
std::string dir_name(SaveGame& game, int32_t index);
bool dir_map(SaveGame& game, int32_t index, int32_t slot);
bool dir_date(SaveGame& game, int32_t index, ScriptVariable* variable);
bool dir_id(SaveGame& game, int32_t index, ScriptVariable* variable);
bool dir_time(SaveGame& game, int32_t index, ScriptVariable* variable);

// The "game" key start_quest; null when the key is absent.
const char* first_quest();
std::string get_ini_var(const char* name, const char* default_text);
std::string read_tools_var(const char* section, const char* key, const char* default_text);
// Refused (logged) when "tools.ini" could not read the section, key or value
// back as given.
bool write_tools_var(const char* section, const char* key, const char* value);
// Both keep to the executable's folder and the per-user folder; the answer
// is the system's last error code, 0 after success.
int32_t file_copy(const char* source, const char* destination);
int32_t dir_create(const char* path);
std::string folder_path(int32_t id);
std::string platform_name();

// Whether an engine path, once its "." and ".." are resolved, lies inside
// the folder (an engine path too).
bool path_inside(const std::string& path, const std::string& folder);

}  // namespace game_script

// Adds the "Game" registration (its step) to the script API.
void add_game_script_registration();
