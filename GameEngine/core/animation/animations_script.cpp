/*
 * Exposes the animation data manager to Lua as the global "animations". The registration call
 * hands register_animations() to the script API registry under kApiAnimations; when that runs with
 * a Lua state, it resets the shared script object, binds its class and publishes the object.
 */
#include <luabind/luabind.hpp>

#include "core/animation/animation_core.h"
#include "core/script/script_api_registry.h"

namespace {

const char* animations_class(const AnimationDataManagerScript&) {
    return "Animations";
}

void select_group(AnimationDataManagerScript& script, const char* name) {
    script.select_group(name);
}

void register_animations(lua_State* state) {
    AnimationDataManagerScript& object = animations_script_object();
    object = AnimationDataManagerScript();
    luabind::module(state)[luabind::class_<AnimationDataManagerScript>("Animations")
                               .def("classof", &animations_class)
                               .def("count", &AnimationDataManagerScript::count)
                               .def("name", &AnimationDataManagerScript::name)
                               .property("group", &AnimationDataManagerScript::group, &select_group)
                               .property("shared", &AnimationDataManagerScript::shared,
                                         &AnimationDataManagerScript::set_shared)
                               .def("group_count", &AnimationDataManagerScript::group_count)
                               .def("group_name", &AnimationDataManagerScript::group_name)
                               .def("find_group", &AnimationDataManagerScript::find_group)];
    // The global holds a pointer, not a copy, so the object must outlive the Lua state. The class
    // has to be bound first, or luabind could not convert the pointer.
    luabind::globals(state)["animations"] = &object;
}

}  // namespace

void add_animations_script_registration() {
    add_script_api_registration(kApiAnimations, &register_animations);
}
