/*
 * Binds the manager's class and its one global to Lua through luabind, from a function handed to
 * the script API registry.
 */
#include <luabind/luabind.hpp>

#include "app/world/steam_manager.h"
#include "core/script/script_api_registry.h"

namespace {

void register_steam_manager(lua_State* state) {
    register_store_achievements_script(state, steam_manager());
}

}  // namespace

void register_store_achievements_script(lua_State* state, steam_manager_script_t& manager) {
    luabind::module(state)[luabind::class_<steam_manager_script_t>("steam_manager_t")
                               .def("set_achievement", &steam_manager_script_t::set_achievement)
                               .def("clear_achievement", &steam_manager_script_t::clear_achievement)];
    // The global holds a plain pointer and owns nothing, so the manager must outlive the scripts'
    // use of it.
    luabind::globals(state)["steam_manager"] = &manager;
}

void add_steam_manager_script_registration() {
    add_script_api_registration(kApiSteamManager, &register_steam_manager);
}
