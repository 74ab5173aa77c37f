extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "game/scene_triggers.h"

// The script class "Trigger" and the global "trigger": the script system's
// own instance, so that scripts and triggers read the same handler names.

namespace {

// "classof" answers both trigger.classof() and trigger:classof().
const char* trigger_class() {
    return "Trigger";
}

// The colon call passes the instance as an argument and the dot call passes nothing, so each form
// needs a signature of its own.
const char* trigger_class_of(const SceneTriggers&) {
    return trigger_class();
}

std::string get_on_enter(const SceneTriggers& self) {
    return self.on_enter;
}

// Uses the setter and not the field, so an assignment from a script gets the length limit and the
// cut at a zero byte. A property assignment has no result, so a refused name shows only in the log
// and when the script reads the old name back.
void assign_on_enter(SceneTriggers& self, const std::string& name) {
    self.set_on_enter(name);
}

std::string get_on_leave(const SceneTriggers& self) {
    return self.on_leave;
}

void assign_on_leave(SceneTriggers& self, const std::string& name) {
    self.set_on_leave(name);
}

bool trigger_enable(SceneTriggers& self, const char* name, bool on) {
    return self.enable(name, on);
}

bool trigger_test(SceneTriggers& self, const char* name) {
    return self.test(name);
}

int32_t trigger_count(SceneTriggers& self, const char* name) {
    return self.count(name);
}

// install_scene_triggers has to run before this callback; otherwise neither the class nor the
// global is made.
void register_scene_triggers_script(lua_State* state) {
    SceneTriggers* triggers = SceneTriggers::installed();
    if (!triggers) {
        log_error("Can't register script class [Trigger]: the script system holds no trigger names");
        return;
    }
    triggers->initialize(state);
}

}  // namespace

bool SceneTriggers::initialize(lua_State* state) {
    // No constructor is bound, so scripts reach the one instance through the global and can't make
    // another with handler names of its own.
    luabind::module(state)[luabind::class_<SceneTriggers>("Trigger")
                               .def("classof", &trigger_class)
                               .def("classof", &trigger_class_of)
                               .property("onEnter", &get_on_enter, &assign_on_enter)
                               .property("onLeave", &get_on_leave, &assign_on_leave)
                               .def("enable", &trigger_enable)
                               .def("test", &trigger_test)
                               .def("count", &trigger_count)];
    // Follows the class registration because luabind needs the type to convert the pointer. The
    // raw pointer leaves ownership with the script system.
    luabind::globals(state)["trigger"] = this;
    return true;
}

void add_scene_triggers_script_registration() {
    add_script_api_registration(kApiTrigger, &register_scene_triggers_script);
}
