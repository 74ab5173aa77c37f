/*
 * Binds the fade envelope to Lua as the class "Blender". Scripts set the levels and the two fades
 * and start or stop the envelope through its own methods; advancing, saving and loading are not
 * bound and stay with the engine's code.
 */
#include <luabind/luabind.hpp>

#include "core/script/blender.h"
#include "core/script/script_api_registry.h"

namespace {

// The argument serves just to make this callable as a method.
const char* blender_class(const BlenderHeader&) {
    return "Blender";
}

void register_blender(lua_State* state) {
    luabind::module(state)[luabind::class_<BlenderHeader>("Blender")
                               .def("classof", &blender_class)
                               .def("start", &BlenderHeader::set_start)
                               .def("finish", &BlenderHeader::set_end)
                               .def("high", &BlenderHeader::set_high)
                               .def("low", &BlenderHeader::set_low)
                               .def("run", &BlenderHeader::run)
                               .def("stop", &BlenderHeader::stop)
                               .def("enabled", &BlenderHeader::enabled)];
}

}  // namespace

void add_blender_script_registration() {
    add_script_api_registration(kApiBlender, &register_blender);
}
