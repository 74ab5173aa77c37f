#include <luabind/luabind.hpp>

#include "core/scene/light.h"
#include "core/script/script_api_registry.h"

namespace {

const char* light_class(const Light&) {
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
    luabind::module(state)
        [luabind::class_<Light>("Light").def("classof", &light_class).def("hide", &hide).def("show", &show)];
}

}  // namespace

void add_light_script_registration() {
    add_script_api_registration(kApiLight, &register_light);
}
