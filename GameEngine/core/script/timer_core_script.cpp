/*
 * Exposes timers and their cores to Lua through small handles instead of raw pointers. A script
 * starts at "timersAPI", gets a core handle from it, and from that core creates or looks up timer
 * handles. Each handle shares a face cell with its engine object, whose destructor writes null
 * there, so a stale handle is noticed when it is used. The free functions adapt engine methods to
 * script signatures, and the registration at the end binds them to their Lua names.
 */
#include <luabind/luabind.hpp>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_object_ref.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"

namespace {

// Lua receives the address of this object, so it has static storage and outlives any script state
// that refers to it.
TimerCoreAPI g_timers_api;

// A script's "TimerAPI": a scene's core goes with its scene, so the scripts
// hold its script face, checked on every call, as they hold timers.
class TimerCoreRef {
public:
    using Object = TimerCore;

    // Shares the cell, not the core: the cell stays readable after the core is destroyed, and the
    // handle does not keep the core alive.
    explicit TimerCoreRef(const TimerCore& core) : face_(core.script_face()) {}

    TimerCore* live() const {
        // The face is read anew on each call, because the core may have gone since the script
        // obtained the handle.
        if (*face_) return *face_;
        log_script_error("TimerAPI: the object is gone");
        return nullptr;
    }

private:
    std::shared_ptr<TimerCore*> face_;
};

// Wraps free functions that take the core as their first parameter; member functions are bound
// through ScriptCall instead.
template <auto kFunction>
constexpr auto core_apply = &ScriptApply<TimerCoreRef, kFunction>::call;

// A missing core becomes an empty object, so the handle's constructor, which needs a real core, is
// never reached with null.
luabind::object core_object(lua_State* state, TimerCore* core) {
    return core ? luabind::object(state, TimerCoreRef(*core)) : luabind::object();
}

// luabind supplies the state parameter itself; scripts call this without arguments.
luabind::object scene_core(const TimerCoreAPI& api, lua_State* state) {
    return core_object(state, api.get());
}

luabind::object global_core(const TimerCoreAPI& api, lua_State* state) {
    return core_object(state, api.get_global());
}

const char* api_class(const TimerCoreAPI&) {
    return "TimerCoreAPI";
}

// The class name scripts read here differs from "TimerAPI", the name the class is registered
// under.
const char* core_class(const TimerCoreRef&) {
    return "TimerCore";
}

// A script's "Timer": the timer's script face, checked on every call, so that
// a script may keep one after its core deleted the timer (stopped, its scene
// released, a restore). A call through one whose timer went logs and answers
// the result's empty value.
class TimerRef {
public:
    using Object = TimerItem;

    // The name is copied so that the log can still tell which timer is meant once the timer itself
    // has been destroyed.
    explicit TimerRef(const TimerItem& timer) : face_(timer.script_face()), name_(timer.name) {}

    TimerItem* live() const {
        if (*face_) return *face_;
        log_script_error("Timer [%s]: the object is gone", name_.c_str());
        return nullptr;
    }

private:
    std::shared_ptr<TimerItem*> face_;
    Name128 name_;
};

template <auto kMethod>
constexpr auto timer_call = &ScriptCall<TimerRef, kMethod>::call;

template <auto kFunction>
constexpr auto timer_apply = &ScriptApply<TimerRef, kFunction>::call;

// A refused creation or failed lookup arrives here as null and gives an empty object, not a handle
// that is already dead.
luabind::object timer_object(lua_State* state, TimerItem* timer) {
    return timer ? luabind::object(state, TimerRef(*timer)) : luabind::object();
}

const char* timer_class(const TimerRef&) {
    return "Timer";
}

// The final false selects game time; the system variants below pass true and count real time.
luabind::object create(TimerCore& core, const char* name, double period, const char* text, lua_State* state) {
    return timer_object(state, core.create(name, period, text, false));
}

// A separate function is needed for the shorter call, because a C++ default argument is not
// visible to luabind. The user data is passed as null.
luabind::object create_untexted(TimerCore& core, const char* name, double period, lua_State* state) {
    return timer_object(state, core.create(name, period, nullptr, false));
}

luabind::object create_system(TimerCore& core, const char* name, double period, const char* text,
                              lua_State* state) {
    return timer_object(state, core.create(name, period, text, true));
}

luabind::object create_system_untexted(TimerCore& core, const char* name, double period, lua_State* state) {
    return timer_object(state, core.create(name, period, nullptr, true));
}

// Goes through get, which reports an unknown name in the log, while test uses find and can probe
// for a name without that report.
luabind::object get_timer(const TimerCore& core, const char* name, lua_State* state) {
    return timer_object(state, core.get(name));
}

bool test(const TimerCore& core, const char* name) {
    return core.find(name) != nullptr;
}

void set_timer(TimerItem& timer, double period, const char* text) {
    timer.set(period, text);
}

// Restarts the timer just as the longer form does, and hands null on as the user data instead of
// leaving that step out.
void set_untexted(TimerItem& timer, double period) {
    timer.set(period, nullptr);
}

// Points into the timer's own text, which is enough because luabind copies a returned C string
// into a Lua string.
const char* id(const TimerItem& timer) {
    return timer.name.c_str();
}

const char* user_data(const TimerItem& timer) {
    return timer.user_data.c_str();
}

void register_timer_classes(lua_State* state) {
    using luabind::class_;
    // Repeated names are overloads told apart by their argument count. Elapsed and period have no
    // setter, so scripts change them only through set and stop, which keep the period check and
    // the release state consistent; debug and loop can be written directly.
    luabind::module(state)[class_<TimerCoreAPI>("TimerCoreAPI")
                               .def("classof", &api_class)
                               .def("get", &scene_core)
                               .def("getGlobal", &global_core),
                           class_<TimerCoreRef>("TimerAPI")
                               .def("classof", &core_class)
                               .property("debug", &ScriptField<TimerCoreRef, &TimerCore::debug>::get,
                                         &ScriptField<TimerCoreRef, &TimerCore::debug>::set)
                               .def("create", core_apply<&create>)
                               .def("create", core_apply<&create_untexted>)
                               .def("create_system", core_apply<&create_system>)
                               .def("create_system", core_apply<&create_system_untexted>)
                               .def("get", core_apply<&get_timer>)
                               .def("test", core_apply<&test>)
                               .def("delete", &ScriptCall<TimerCoreRef, &TimerCore::delete_timer>::call)
                               .def("count", &ScriptCall<TimerCoreRef, &TimerCore::count>::call),
                           class_<TimerRef>("Timer")
                               .def("classof", &timer_class)
                               .property("elapsed", &ScriptField<TimerRef, &TimerItem::elapsed>::get)
                               .property("period", &ScriptField<TimerRef, &TimerItem::period>::get)
                               .property("loop", &ScriptField<TimerRef, &TimerItem::loop>::get,
                                         &ScriptField<TimerRef, &TimerItem::loop>::set)
                               .def("setEvent", timer_call<&TimerItem::set_event>)
                               .def("getEvent", timer_call<&TimerItem::get_event>)
                               .def("stop", timer_call<&TimerItem::stop>)
                               .def("set", timer_apply<&set_timer>)
                               .def("set", timer_apply<&set_untexted>)
                               .def("id", timer_apply<&id>)
                               .def("user_data", timer_apply<&user_data>)];
    // Stored as a pointer, so Lua refers to the shared object and does not own it.
    luabind::globals(state)["timersAPI"] = &g_timers_api;
}

}  // namespace

// Defined here because TimerRef is visible only in this file. Code that needs to hand a timer to
// Lua thereby pushes the same checked handle that scripts get from create and get.
void TimerItem::push_script_object(lua_State* state) {
    luabind::object(state, TimerRef(*this)).push(state);
}

// Only hands over the function; the classes are bound when the registry calls it with a Lua state.
void add_timer_script_registration() {
    add_script_api_registration(kApiTimers, &register_timer_classes);
}
