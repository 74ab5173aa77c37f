/*
 * Reads a script argument by its exact Lua type, so a number gives the empty text instead of being
 * converted.
 */
#include <luabind/luabind.hpp>

#include "core/script/text_argument.h"

std::string text_argument(const luabind::object& argument) {
    return luabind::type(argument) == LUA_TSTRING ? luabind::object_cast<std::string>(argument)
                                                  : std::string();
}
