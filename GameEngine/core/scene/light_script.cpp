#include <luabind/luabind.hpp>

#include "core/scene/light.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_object_ref.h"

// The script class "Light": a hold on the light, checked on every call.

namespace {

using LightRef = ScriptObjectRef<Light>;

const char* light_class(const LightRef&) {
    return "Light";
}

// The scripts pass a number to both; it means nothing.
void hide(Light& light, double /*unused*/) {
    light.hide();
}

void show(Light& light, double /*unused*/) {
    light.show();
}

void register_light(lua_State* state) {
    luabind::module(state)[luabind::class_<LightRef>("Light")
                               .def("classof", &light_class)
                               .def("hide", &ScriptApply<LightRef, &hide>::call)
                               .def("show", &ScriptApply<LightRef, &show>::call)];
}

}  // namespace

void add_light_script_registration() {
    add_script_api_registration(kApiLight, &register_light);
}
