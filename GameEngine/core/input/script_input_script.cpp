extern "C" {
#include <lua.h>
}

#include <exception>
#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/frame_listeners/frame_listener_manager.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/input/script_input.h"
#include "core/input/virtual_input.h"
#include "core/render/device/render_device.h"

// The script class "input_t" and its one instance, the global "input".

namespace script_adapters {

namespace {

using InputSystem::virtual_input_t;

// Calls the Lua global of the handler's name with the arguments at once. A
// missing function or a Lua error is logged; nothing is thrown past here, as
// the devices' event delivery called us.
template <class... Args>
void call_handler(lua_State* state, const std::string& name, const Args&... args) {
    // Events can arrive through a callable that was given no state; they are dropped without a log
    // line.
    if (!state) return;
    // The height of the Lua stack on entry. Each way out below goes back to it, so repeated events
    // cannot pile up values on the stack.
    const int top = lua_gettop(state);
    lua_pushstring(state, name.c_str());
    // A raw read skips any metatable on the globals, so looking for a missing handler cannot
    // itself run script code or raise a Lua error.
    lua_rawget(state, LUA_GLOBALSINDEX);
    const bool callable = lua_isfunction(state, -1);
    // The function found was just a probe: call_function looks the name up again by itself, so the
    // probe is dropped before the call.
    lua_settop(state, top);
    if (!callable) {
        log_error("Can't call undefined script function [%s]", name.c_str());
        return;
    }
    // The name is resolved at each event, so a script may define or replace the function after
    // registering it, and the next event calls the new one.
    try {
        luabind::call_function<void>(state, name.c_str(), args...);
    } catch (const luabind::error&) {
        // On a failed call luabind leaves Lua's message on top of the stack, so it has to be read
        // before the stack is reset. lua_tostring gives null when the error value is neither a
        // string nor a number, hence the wrapper. This handler stands before the general one
        // because luabind::error is itself a std::exception, whose what() would lack the Lua
        // message.
        log_script_error("Lua [%s()] Exception: %s", name.c_str(), text_or_empty(lua_tostring(state, -1)));
    } catch (const std::exception& error) {
        log_script_error("Lua [%s()] Exception: %s", name.c_str(), error.what());
    }
    // Also removes the error message that a failed call left behind.
    lua_settop(state, top);
}

// The virtual input the core handed over; logged when a script reaches for
// it before the core exists.
virtual_input_t* input_of(const script_input_t& self) {
    virtual_input_t* input = self.virtual_input();
    if (!input) log_error("input_t: the input core is not built");
    return input;
}

// Takes effect when the virtual input next applies its queued changes, not at once. The event
// number is not checked here; one out of range is dropped at that point without an error.
void register_handler(script_input_t& self, int32_t event, const std::string& name) {
    if (virtual_input_t* input = input_of(self)) input->register_handler(event, name);
}

// The handler falls silent at once, since event delivery skips names waiting to be removed, though
// it leaves the list later.
void unregister_handler(script_input_t& self, int32_t event, const std::string& name) {
    if (virtual_input_t* input = input_of(self)) input->unregister_handler(event, name);
}

// Reads the applied list, not the queue: right after register_handler it can still answer false,
// and right after unregister_handler still true. Without the core it answers false.
bool is_registered_handler(script_input_t& self, int32_t event, const std::string& name) {
    virtual_input_t* input = input_of(self);
    return input && input->is_registered_handler(event, name);
}

void lock(script_input_t& self) {
    if (virtual_input_t* input = input_of(self)) input->set_locked(true);
}

void unlock(script_input_t& self) {
    if (virtual_input_t* input = input_of(self)) input->set_locked(false);
}

// Without the core the answer is false, the same as for an unlocked input; the log line is what
// tells them apart.
bool is_locked(script_input_t& self) {
    virtual_input_t* input = input_of(self);
    return input && input->is_locked();
}

// The signed 16-bit pointer position; 0 also stands for a core that is not built.
int16_t get_pointer_x(script_input_t& self) {
    virtual_input_t* input = input_of(self);
    return input ? input->get_pointer_x() : 0;
}

int16_t get_pointer_y(script_input_t& self) {
    virtual_input_t* input = input_of(self);
    return input ? input->get_pointer_y() : 0;
}

// Sets the limits to a 1024 by 768 area with its origin at 0, 0. The pointer itself is not moved,
// even if it lies outside.
void reset_pointer_limits(script_input_t& self) {
    virtual_input_t* input = input_of(self);
    if (!input) return;
    input->pointer_min_x = 0;
    input->pointer_min_y = 0;
    input->pointer_max_x = 1024;
    input->pointer_max_y = 768;
}

// The pointer_moved handlers run before this returns, so a handler of that event that calls it
// without a condition would enter itself again.
void set_pointer(script_input_t& self, int16_t x, int16_t y) {
    if (virtual_input_t* input = input_of(self)) input->set_pointer(x, y);
}

void set_pointer_sources(script_input_t& self, bool mouse, bool lstick, bool rstick, bool pov) {
    virtual_input_t* input = input_of(self);
    if (!input) return;
    // The place in this table is the source key: mouse 0, lstick 1, rstick 2, pov 3. The order
    // must match the keys the virtual input is built with, and a key it does not know makes
    // set_pointer_source throw.
    const struct {
        const char* label;
        bool on;
    } sources[] = {{"mouse  = ", mouse}, {"lstick = ", lstick}, {"rstick = ", rstick}, {"pov    = ", pov}};
    std::string report = "\nPointer sources: \n";
    // Applies the switches and builds the report in one pass, so the log shows the values as they
    // were set, one source to a line, 1 for on and 0 for off.
    for (int32_t key = 0; key < 4; ++key) {
        input->set_pointer_source(key, sources[key].on);
        report += std::string(16, ' ') + sources[key].label + (sources[key].on ? "1" : "0") + "\n";
    }
    log_message("%s", report.c_str());
}

// An unregistered value throws; luabind hands it to the script as its error.
void set_frame_listener(script_input_t&, int32_t value) {
    InputSystem::input_core().listeners().set_frame_listener(value);
}

// Goes to the input core's own handler manager, so unlike register_handler it does not need the
// virtual input to be handed over.
void set_event_handler(script_input_t&, int32_t value) {
    InputSystem::input_core().handlers().set_event_handler(value);
}

// The virtual input stays locked while control is blocked, even where the
// core keeps control to its listener.
void set_block_control(script_input_t& self, bool block) {
    InputSystem::input_core().set_block_control(block);
    // This is the same lock that lock() and unlock() set, so unblocking control also ends a lock
    // the script had asked for separately.
    if (virtual_input_t* input = input_of(self)) input->set_locked(block);
}

// Asks the core and not the lock of the virtual input, so the two can differ.
bool is_blocked_control(script_input_t&) {
    return InputSystem::input_core().is_control_blocked();
}

void block_movement(script_input_t&, bool block) {
    InputSystem::input_core().block_movement(block);
}

void joystick_vibrate(script_input_t& self, uint16_t left, uint16_t right) {
    virtual_input_t* input = input_of(self);
    if (!input) return;
    InputSystem::joystick_t& pad = input->devices().get_joystick();
    // A disabled pad is passed over without a log line or a script error.
    if (pad.is_enabled()) pad.vibrate(left, right);
}

// Asks about the connection, while joystick_vibrate goes by the enabled flag, so true here does
// not promise that a vibration will play.
bool is_joystick_connected(script_input_t& self) {
    virtual_input_t* input = input_of(self);
    return input && input->devices().get_joystick().is_connected();
}

// Bound at once; saved with the settings.
void set_custom_action(script_input_t& self, const std::string& action, const std::string& button) {
    // The script gives the action first, but the setup takes the button first. Both are strings,
    // so the compiler would not notice a swap.
    if (virtual_input_t* input = input_of(self)) input->setup().set_action(button, action);
}

void remove_custom_action(script_input_t& self, const std::string& action) {
    if (virtual_input_t* input = input_of(self)) input->setup().remove_action(action);
}

// luabind fills in the lua_State argument itself; a script passes the action alone. The table is
// created before the input is checked, so the script gets a table to walk even when the core is
// not built.
luabind::object get_custom_action_buttons(script_input_t& self, const std::string& action, lua_State* state) {
    luabind::object table = luabind::newtable(state);
    virtual_input_t* input = input_of(self);
    if (!input) return table;
    // Lua arrays start at 1: two bound buttons land in table[1] and table[2], which lets ipairs
    // and the length operator work on the result.
    int32_t key = 1;
    for (const std::string& button : input->setup().get_action_buttons(action)) table[key++] = button;
    return table;
}

void set_cursor_from_file(script_input_t&, const std::string& name) {
    // Without a render device the request is dropped, not kept for later.
    if (RenderDevice* device = RenderDevice::instance()) device->set_cursor(name.c_str());
}

// The pointer limits, one property each.
template <int16_t virtual_input_t::*Field>
int16_t limit(const script_input_t& self) {
    // The field is a template argument, so each limit gets a plain function of its own that
    // luabind can bind as a getter without extra data.
    virtual_input_t* input = input_of(self);
    return input ? input->*Field : 0;
}

// The setter to match limit(). The value is stored as given: it is not compared with the opposite
// limit, and the pointer is not moved.
template <int16_t virtual_input_t::*Field>
void set_limit(script_input_t& self, int16_t value) {
    if (virtual_input_t* input = input_of(self)) input->*Field = value;
}

}  // namespace

// The virtual input has to be handed over before this runs. If it is missing, no callback is
// installed while the class is still registered, and a later set_virtual_input does not make up
// for it; initialize has to run again.
void script_input_t::register_functors() {
    virtual_input_t* input = input_of(*this);
    if (!input) return;
    // Copied into the callables, which therefore do not follow a later change of state_; a new
    // state needs a new initialize.
    lua_State* state = state_;
    // One callable per callback, each holding the state.
    struct button_up_down_t {
        // The text is a button name or the action bound to it. For a bound button the virtual
        // input calls this twice per handler, the action first.
        lua_State* state;
        void operator()(const std::string& handler, const std::string& text) const {
            call_handler(state, handler, text);
        }
    };
    // The first two values are the position. They are unsigned, so a script sees a position of -1
    // as 65535. After set_pointer the last two are 0.
    struct pointer_moved_t {
        lua_State* state;
        void operator()(const std::string& handler, uint16_t x, uint16_t y, uint16_t c, uint16_t d) const {
            call_handler(state, handler, x, y, c, d);
        }
    };
    struct scrolled_t {
        lua_State* state;
        void operator()(const std::string& handler, uint16_t value) const {
            call_handler(state, handler, value);
        }
    };
    // Serves both sticks. The handler is not told which one moved; it knows from the event it was
    // registered for, lstick_moved or rstick_moved.
    struct stick_moved_t {
        lua_State* state;
        void operator()(const std::string& handler, uint16_t a, uint16_t b) const {
            call_handler(state, handler, a, b);
        }
    };
    // Serves both triggers in the same way, through lt_pressed and rt_pressed.
    struct trigger_pressed_t {
        lua_State* state;
        void operator()(const std::string& handler, uint16_t value) const {
            call_handler(state, handler, value);
        }
    };
    input->set_button_callback(button_up_down_t{state});
    input->set_pointer_callback(pointer_moved_t{state});
    input->set_scroll_callback(scrolled_t{state});
    input->set_stick_callback(stick_moved_t{state});
    input->set_trigger_callback(trigger_pressed_t{state});
}

// Runs in three steps that depend on each other: bind the class, copy the constants into its
// table, then publish the instance. The state is not null here, as initialize returns early
// without one.
void script_input_t::register_class() {
    using InputSystem::event_handlers_t;
    using luabind::value;
    lua_State* state = state_;
    // Repeats the names of the enum_ lists below. A new constant has to go into both, or it will
    // answer on the class and not on the instance.
    const struct {
        const char* name;
        int32_t value;
    } constants[] = {
        {"button_down", virtual_input_t::button_down},
        {"button_up", virtual_input_t::button_up},
        {"pointer_moved", virtual_input_t::pointer_moved},
        {"scrolled", virtual_input_t::scrolled},
        {"lstick_moved", virtual_input_t::lstick_moved},
        {"rstick_moved", virtual_input_t::rstick_moved},
        {"lt_pressed", virtual_input_t::lt_pressed},
        {"rt_pressed", virtual_input_t::rt_pressed},
        {"global", InputSystem::global_handler},
        {"default", InputSystem::default_handler},
        {"debug", InputSystem::debug_handler},
        {"inputbox", InputSystem::inputbox_handler},
        {"console", InputSystem::console_handler},
        {"wpeditor", InputSystem::wpeditor_handler},
        {"empty", InputSystem::empty_handler},
        {"fps", InputSystem::fps},
        {"gta", InputSystem::gta},
        {"fly", InputSystem::fly},
        {"locked", InputSystem::locked},
        {"fps_dialog_cursor", InputSystem::fps_dialog_cursor},
        {"tools", InputSystem::tools},
        {"point_n_click", InputSystem::point_n_click},
    };

    // A module without a name registers into the Lua globals, which is why the class can be
    // fetched from there afterwards. The three enums share the class's single set of names, so a
    // name must not appear in two of them. Scripts read a value as input_t.button_down, without
    // the enum's name.
    luabind::module(
        state)[luabind::class_<script_input_t>("input_t")
                   .enum_("events_t")[value("button_down", virtual_input_t::button_down),
                                      value("button_up", virtual_input_t::button_up),
                                      value("pointer_moved", virtual_input_t::pointer_moved),
                                      value("scrolled", virtual_input_t::scrolled),
                                      value("lstick_moved", virtual_input_t::lstick_moved),
                                      value("rstick_moved", virtual_input_t::rstick_moved),
                                      value("lt_pressed", virtual_input_t::lt_pressed),
                                      value("rt_pressed", virtual_input_t::rt_pressed)]
                   .enum_("event_handlers_t")[value("global", InputSystem::global_handler),
                                              value("default", InputSystem::default_handler),
                                              value("debug", InputSystem::debug_handler),
                                              value("inputbox", InputSystem::inputbox_handler),
                                              value("console", InputSystem::console_handler),
                                              value("wpeditor", InputSystem::wpeditor_handler),
                                              value("empty", InputSystem::empty_handler)]
                   .enum_("frame_listeners_t")[value("fps", InputSystem::fps), value("gta", InputSystem::gta),
                                               value("fly", InputSystem::fly),
                                               value("locked", InputSystem::locked),
                                               value("fps_dialog_cursor", InputSystem::fps_dialog_cursor),
                                               value("tools", InputSystem::tools),
                                               value("point_n_click", InputSystem::point_n_click)]
                   .def("register_handler", &register_handler)
                   .def("unregister_handler", &unregister_handler)
                   .def("is_registered_handler", &is_registered_handler)
                   .def("lock", &lock)
                   .def("unlock", &unlock)
                   .def("isLocked", &is_locked)
                   .def("get_pointer_x", &get_pointer_x)
                   .def("get_pointer_y", &get_pointer_y)
                   .def("reset_pointer_limits", &reset_pointer_limits)
                   .def("set_pointer", &set_pointer)
                   .def("set_pointer_sources", &set_pointer_sources)
                   .def("set_frame_listener", &set_frame_listener)
                   .def("set_event_handler", &set_event_handler)
                   .def("set_block_control", &set_block_control)
                   .def("is_blocked_control", &is_blocked_control)
                   .def("block_movement", &block_movement)
                   .def("joystick_vibrate", &joystick_vibrate)
                   .def("is_joystick_connected", &is_joystick_connected)
                   .def("set_custom_action", &set_custom_action)
                   .def("remove_custom_action", &remove_custom_action)
                   .def("get_custom_action_buttons", &get_custom_action_buttons)
                   .def("set_cursor_from_file", &set_cursor_from_file)
                   .property("pointer_min_x", &limit<&virtual_input_t::pointer_min_x>,
                             &set_limit<&virtual_input_t::pointer_min_x>)
                   .property("pointer_min_y", &limit<&virtual_input_t::pointer_min_y>,
                             &set_limit<&virtual_input_t::pointer_min_y>)
                   .property("pointer_max_x", &limit<&virtual_input_t::pointer_max_x>,
                             &set_limit<&virtual_input_t::pointer_max_x>)
                   .property("pointer_max_y", &limit<&virtual_input_t::pointer_max_y>,
                             &set_limit<&virtual_input_t::pointer_max_y>)];

    // luabind answers class constants on the class only; written into the
    // class table they answer on the instance too ("input.button_down").
    luabind::object input_class = luabind::globals(state)["input_t"];
    // Needs the class table, so it must follow the registration above. Afterwards input.fps and
    // input_t.fps give the same number.
    for (const auto& constant : constants) input_class[constant.name] = constant.value;

    // Lua receives a bare pointer and does not own the adapter, so the adapter has to outlive the
    // scripts that use the global. The class must already be registered, as luabind cannot convert
    // a pointer to an unknown class.
    luabind::globals(state)["input"] = this;
}

}  // namespace script_adapters
