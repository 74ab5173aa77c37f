#include <luabind/luabind.hpp>

#include "core/script/script_api_registry.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"

namespace {

TimerCoreAPI g_timers_api;

const char* api_class(const TimerCoreAPI&) {
    return "TimerCoreAPI";
}

const char* core_class(const TimerCore&) {
    return "TimerCore";
}

const char* timer_class(const TimerItem&) {
    return "Timer";
}

TimerItem* create(TimerCore& core, const char* name, double period, const char* text) {
    return core.create(name, period, text, false);
}

TimerItem* create_untexted(TimerCore& core, const char* name, double period) {
    return core.create(name, period, nullptr, false);
}

TimerItem* create_system(TimerCore& core, const char* name, double period, const char* text) {
    return core.create(name, period, text, true);
}

TimerItem* create_system_untexted(TimerCore& core, const char* name, double period) {
    return core.create(name, period, nullptr, true);
}

bool test(const TimerCore& core, const char* name) {
    return core.find(name) != nullptr;
}

void set_timer(TimerItem& timer, double period, const char* text) {
    timer.set(period, text);
}

void set_untexted(TimerItem& timer, double period) {
    timer.set(period, nullptr);
}

const char* id(const TimerItem& timer) {
    return timer.name.c_str();
}

const char* user_data(const TimerItem& timer) {
    return timer.user_data.c_str();
}

void register_timer_classes(lua_State* state) {
    using luabind::class_;
    luabind::module(state)[class_<TimerCoreAPI>("TimerCoreAPI")
                               .def("classof", &api_class)
                               .def("get", &TimerCoreAPI::get)
                               .def("getGlobal", &TimerCoreAPI::get_global),
                           class_<TimerCore>("TimerAPI")
                               .def("classof", &core_class)
                               .def_readwrite("debug", &TimerCore::debug)
                               .def("create", &create)
                               .def("create", &create_untexted)
                               .def("create_system", &create_system)
                               .def("create_system", &create_system_untexted)
                               .def("get", &TimerCore::get)
                               .def("test", &test)
                               .def("delete", &TimerCore::delete_timer)
                               .def("count", &TimerCore::count),
                           class_<TimerItem>("Timer")
                               .def("classof", &timer_class)
                               .def_readonly("elapsed", &TimerItem::elapsed)
                               .def_readonly("period", &TimerItem::period)
                               .def_readwrite("loop", &TimerItem::loop)
                               .def("setEvent", &TimerItem::set_event)
                               .def("getEvent", &TimerItem::get_event)
                               .def("stop", &TimerItem::stop)
                               .def("set", &set_timer)
                               .def("set", &set_untexted)
                               .def("id", &id)
                               .def("user_data", &user_data)];
    luabind::globals(state)["timersAPI"] = &g_timers_api;
}

}  // namespace

void TimerItem::push_script_object(lua_State* state) {
    luabind::object(state, this).push(state);
}

void add_timer_script_registration() {
    add_script_api_registration(kApiTimers, &register_timer_classes);
}
