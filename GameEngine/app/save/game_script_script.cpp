/*
 * Binds the save core to Lua as the class "Game" and publishes the running instance as the global
 * "game". Scripts call everything as methods of that object, so functions that need nothing of it
 * get thin wrappers whose unused first parameter takes it, while those that already start with a
 * SaveGame are bound directly. The three progress event names go through setters that limit their
 * length; the other event names are plain read-write fields. The script API registry is handed the
 * function that binds one Lua state.
 */
#include <luabind/luabind.hpp>

#include "app/save/game_script.h"
#include "app/save/save_game.h"
#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_variable.h"

// The script class "Game" over the save core, and the global "game".

namespace {

// Repeats the class name registered in register_game; nothing links the two texts, so they change
// together.
const char* game_class(const SaveGame&) {
    return "Game";
}

// The loading events the world stream keeps: a name longer than it reads
// back is refused (logged) and the old one stays.
void set_kept_event(std::string& event, const std::string& name, const char* property) {
    // A name of exactly kLongestEventName characters is still stored, one more is refused. An
    // empty name passes and leaves the event unset, which is logged when the event falls due.
    if (name.size() > static_cast<size_t>(SaveGame::kLongestEventName)) {
        log_script_error("Can't set game.%s: name of %zu characters is longer than %i", property, name.size(),
                         SaveGame::kLongestEventName);
        return;
    }
    event = name;
}
// The progress events have getter and setter pairs because a plain read-write field would let a
// script store a name past the limit.
std::string get_on_progress(const SaveGame& self) {
    return self.on_progress;
}
void set_on_progress(SaveGame& self, const std::string& name) {
    set_kept_event(self.on_progress, name, "onProgress");
}
std::string get_on_start_progress(const SaveGame& self) {
    return self.on_start_progress;
}
void set_on_start_progress(SaveGame& self, const std::string& name) {
    set_kept_event(self.on_start_progress, name, "onStartProgress");
}
std::string get_on_finish_progress(const SaveGame& self) {
    return self.on_finish_progress;
}
void set_on_finish_progress(SaveGame& self, const std::string& name) {
    set_kept_event(self.on_finish_progress, name, "onFinishProgress");
}

bool never(const SaveGame&) {
    return false;
}

// Ignores its number and answers true; the parameter has to stay, or script calls passing one
// would no longer match the binding.
bool refresh(const SaveGame&, int32_t) {
    return true;
}

// The free methods that need nothing of the save core, as methods of it.
bool is_window(const SaveGame&) {
    return game_script::is_window();
}
void pause_game(const SaveGame&, bool on) {
    game_script::pause_game(on);
}
std::string full_path(const SaveGame&) {
    return game_script::full_path();
}
std::string exe_name(const SaveGame&) {
    return game_script::exe_name();
}
int32_t process_id(const SaveGame&) {
    return game_script::process_id();
}
bool recreate_window(const SaveGame&) {
    return game_script::recreate_window();
}
bool open_web(const SaveGame&, const char* address) {
    return game_script::open_web(address);
}
bool is_game_mode(const SaveGame&) {
    return game_script::is_game_mode();
}
bool is_demo_mode(const SaveGame&) {
    return game_script::is_demo_mode();
}
// An absent key answers nil: a null text reaches Lua as nil.
const char* first_quest(const SaveGame&) {
    return game_script::first_quest();
}
// A nil from Lua fits a const char* and arrives as null; this wrapper and the text-taking ones
// below pass it on unchanged.
std::string get_ini_var(const SaveGame&, const char* name, const char* default_text) {
    return game_script::get_ini_var(name, default_text);
}
std::string read_tools_var(const SaveGame&, const char* section, const char* key, const char* default_text) {
    return game_script::read_tools_var(section, key, default_text);
}
bool write_tools_var(const SaveGame&, const char* section, const char* key, const char* value) {
    return game_script::write_tools_var(section, key, value);
}
// Scripts must compare the answer with 0: in Lua 0 counts as true, so a plain truth test takes
// success and error alike.
int32_t file_copy(const SaveGame&, const char* source, const char* destination) {
    return game_script::file_copy(source, destination);
}
int32_t dir_create(const SaveGame&, const char* path) {
    return game_script::dir_create(path);
}
std::string folder_path(const SaveGame&, int32_t id) {
    return game_script::folder_path(id);
}
// One method for a text and a variable: luabind would find nil fitting both.
std::string check_save_name(const SaveGame&, const luabind::object& name) {
    // Only a real Lua string counts: the number 12 ends at the null case below, while "12" is
    // checked as a name. The temporary string lives until the call returns, which keeps the c_str
    // pointer valid.
    if (luabind::type(name) == LUA_TSTRING)
        return game_script::check_save_name(luabind::object_cast<std::string>(name).c_str());
    if (luabind::type(name) == LUA_TUSERDATA) {
        // A userdata may be an object of another class. The cast then throws, and the empty
        // handler lets control fall to the last line, so the script gets a text for an answer as
        // it does for nil, numbers and tables.
        try {
            return game_script::check_typed_save_name(luabind::object_cast<ScriptVariable*>(name));
        } catch (const luabind::cast_failed&) {
        }
    }
    return game_script::check_save_name(nullptr);
}
std::string platform_name(const SaveGame&) {
    return game_script::platform_name();
}

void register_game(lua_State* state) {
    using luabind::class_;
    // The two "save" entries are overloads told apart by argument count: game:save(name) reaches
    // save, game:save(name, variable) reaches save_named. The progress property has a getter only,
    // so Lua cannot assign it.
    luabind::module(state)[class_<SaveGame>("Game")
                               .def_readonly("name", &SaveGame::name)
                               .def_readonly("scene", &SaveGame::scene)
                               .def_readonly("model", &SaveGame::model)
                               .def_readonly("sf", &SaveGame::sf)
                               .def_readonly("save_file", &SaveGame::save_file)
                               .property("onProgress", &get_on_progress, &set_on_progress)
                               .property("onStartProgress", &get_on_start_progress, &set_on_start_progress)
                               .property("onFinishProgress", &get_on_finish_progress, &set_on_finish_progress)
                               .def_readwrite("onStartReload", &SaveGame::on_start_reload)
                               .def_readwrite("onFinishReload", &SaveGame::on_finish_reload)
                               .def_readwrite("onInitialize", &SaveGame::on_initialize)
                               .property("progress", &SaveGame::progress)
                               .def("classof", &game_class)
                               .def("isDebugMode", &never)
                               .def("refresh", &refresh)
                               .def("camera", &game_script::camera)
                               .def("load", &game_script::load)
                               .def("restore", &game_script::restore)
                               .def("state", &game_script::state)
                               .def("isWindow", &is_window)
                               .def("pause_game", &pause_game)
                               .def("getFullPath", &full_path)
                               .def("getExeName", &exe_name)
                               .def("getPID", &process_id)
                               .def("recreateWindow", &recreate_window)
                               .def("save", &game_script::save)
                               .def("save", &game_script::save_named)
                               .def("check_save_name", &check_save_name)
                               .def("buildScreenShot", &game_script::build_screenshot)
                               .def("delete", &game_script::delete_save)
                               .def("gameOver", &game_script::game_over)
                               .def("openWeb", &open_web)
                               .def("isGameMode", &is_game_mode)
                               .def("isDemoMode", &is_demo_mode)
                               .def("dir_build", &game_script::dir_build)
                               .def("dir_count", &game_script::dir_count)
                               .def("dir_name", &game_script::dir_name)
                               .def("dir_map", &game_script::dir_map)
                               .def("dir_date", &game_script::dir_date)
                               .def("dir_id", &game_script::dir_id)
                               .def("dir_time", &game_script::dir_time)
                               .def("first_quest", &first_quest)
                               .def("get_ini_var", &get_ini_var)
                               .def("read_tools_var", &read_tools_var)
                               .def("write_tools_var", &write_tools_var)
                               .def("file_copy", &file_copy)
                               .def("dir_create", &dir_create)
                               .def("GetFolderPath", &folder_path)
                               .def("platform", &platform_name)];
    // Comes after the class, since luabind cannot wrap a pointer to a type it does not know. A raw
    // pointer gives Lua no ownership, so the SaveGame must outlive its use by scripts. Without an
    // instance at this moment "game" stays unset.
    if (SaveGame* game = SaveGame::instance()) luabind::globals(state)["game"] = game;
}

}  // namespace

// Binds nothing itself: register_game needs a Lua state, which it gets when its step is run.
void add_game_script_registration() {
    add_script_api_registration(kApiGame, &register_game);
}
