/*
 * Exposes the lip-track listing to Lua: add_morphs_script_registration hands register_morphs to
 * the script API registry, and that callback binds the class and the global into the state it is
 * given.
 */
#include <luabind/luabind.hpp>

#include "core/animation/model_morph.h"
#include "core/script/script_api_registry.h"

namespace {

const char* morphs_class(const MorphDataManagerScript&) {
    return "Morph";
}

// The Lua global points at this object, so it is static and outlives the registration call.
MorphDataManagerScript& morphs_object() {
    static MorphDataManagerScript object;
    return object;
}

void register_morphs(lua_State* state) {
    luabind::module(state)[luabind::class_<MorphDataManagerScript>("Morph")
                               .def("classof", &morphs_class)
                               .def("count", &MorphDataManagerScript::count)
                               .def("name", &MorphDataManagerScript::name)];
    luabind::globals(state)["morphs"] = &morphs_object();
}

}  // namespace

void add_morphs_script_registration() {
    add_script_api_registration(kApiMorph, &register_morphs);
}
