/*
 * Binds the world object to Lua through a registration callback run with the script state.
 */
#include <luabind/luabind.hpp>

#include "app/script_world.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_event_table.h"

namespace {

ScriptWorld g_world;

void register_world(lua_State* state) {
    luabind::module(state)[luabind::class_<ScriptWorld>("World")
                               .def("quitGame", &ScriptWorld::quit_game)
                               .def("restartGame", &ScriptWorld::restart_game)];
    // The class is registered first, as luabind needs it to convert this pointer. Lua does not own
    // the object.
    luabind::globals(state)["world"] = &g_world;
    register_script_event_globals(state);
}

}  // namespace

void add_world_script_registration() { add_script_api_registration(kApiWorld, &register_world); }
