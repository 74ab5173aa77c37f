#include <luabind/detail/pcall.hpp>
#include <luabind/luabind.hpp>

#include "core/foundation/logger.h"
#include "core/script/script_event_table.h"

void register_script_event_globals(lua_State* state) {
    for (int32_t event = 0; event < kScriptEventCount; ++event)
        luabind::globals(state)[script_event_name(event)] = event;
}

bool call_event_handler(lua_State* state, const char* handler, ScriptEventOwner* owner) {
    if (!state || !handler) return false;
    const int top = lua_gettop(state);
    bool called = false;
    try {
        // Raw, as the engine's own calls look their functions up.
        lua_pushstring(state, handler);
        lua_rawget(state, LUA_GLOBALSINDEX);
        if (owner) {
            owner->push_script_object(state);
        } else {
            lua_pushnil(state);
        }
        called = luabind::detail::pcall(state, 1, 0) == 0;
    } catch (...) {
        // Pushing an owner whose class the state does not know raises.
    }
    if (!called) log_script_error("Lua runtime error");
    lua_settop(state, top);
    return called;
}
