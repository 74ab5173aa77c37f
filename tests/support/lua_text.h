#pragma once

// Header only: the test programs that use it link Lua through the script library.

extern "C" {
#include <lua.h>
}

#include <string>

#include "core/foundation/string_utils.h"

// A global as Lua's tostring() writes it.
inline std::string lua_global_text(lua_State* state, const char* name) {
    lua_getglobal(state, "tostring");
    lua_getglobal(state, name);
    lua_call(state, 1, 1);
    const char* text = lua_tostring(state, -1);
    std::string result = text_or_empty(text);
    lua_pop(state, 1);
    return result;
}
