/*
 * Exposes the input box to Lua as the global "unicode_edit" and lets scripts name functions for
 * validation and for the end of an edit. The bound functions forward to the shared box, which does
 * the editing and checks the arguments. Function names are stored by the setters, which also
 * install a fresh functor in the box for it to call from apply or cancel. Validation runs at once
 * inside apply, while the finish call is queued.
 */
#include "core/stillframe/input_box_script.h"

extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <utility>

#include "core/foundation/logger.h"
#include "core/input/input_services.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "core/script/script_variable.h"
#include "core/stillframe/input_box.h"
#include "core/stillframe/still_frame_item_handle.h"

namespace script_adapters {

namespace {

constexpr const char* kFinishLabel = "UnicodeInputBox";

using Adapter = input_box_script_t;

// StringHelperGroup: the name groups of the completions, as
// StringHelper::list_names numbers them.
struct GroupConstant {
    const char* name;
    int32_t value;
};
constexpr GroupConstant kGroups[] = {
    {"DB_Models", 0}, {"DB_Particles", 1}, {"DB_Animations", 2},
    {"Objects", 3},   {"Particles", 4},    {"Waypoints", 5},
};

// An "Image" argument; nil, another type or a deleted item is none, which the
// box reports.
StillFrameScriptDataItem* item_argument(const luabind::object& argument) {
    const StillFrameItemHandle* handle =
        luabind::object_cast_nothrow<const StillFrameItemHandle*>(argument).get_value_or(nullptr);
    // The pointer is resolved anew for each call; the box then keeps the item's name instead of
    // it.
    return handle ? handle->resolve("unicode_edit:edit") : nullptr;
}

// A "Variable" argument; anything else, and a variable that is gone, is none.
ScriptVariable* variable_argument(const luabind::object& argument) {
    return ScriptVariable::from_script(
        luabind::object_cast_nothrow<ScriptVariable*>(argument).get_value_or(nullptr));
}

bool edit(const Adapter& self, const luabind::object& item, const luabind::object& variable,
          bool start_empty) {
    return self.box().edit(item_argument(item), variable_argument(variable), start_empty);
}

// Shares the Lua name "edit"; the extra group argument selects this overload, for instance
// unicode_edit.Objects, which is 3.
bool edit_with_helper(const Adapter& self, const luabind::object& item, const luabind::object& variable,
                      bool start_empty, int32_t group) {
    return self.box().edit_with_helper(item_argument(item), variable_argument(variable), start_empty, group);
}

void apply(const Adapter& self) {
    self.box().apply();
}

void cancel(const Adapter& self) {
    self.box().cancel();
}

bool get_enable(const Adapter& self) {
    return self.box().editing;
}

// Switches the flag alone. When it is off, typing is refused and set_text writes the line without
// a caret, but the item and the completions stay bound and no finish handler runs.
void set_enable(const Adapter& self, bool on) {
    self.box().editing = on;
}

std::string get_font(const Adapter& self) {
    return self.box().font;
}

void set_font(const Adapter& self, const std::string& font) {
    self.box().font = font;
}

std::string get_on_finish(const Adapter& self) {
    return self.onFinish;
}

// Goes through set_on_finish because the installed functor holds its own copy of the name; writing
// the field alone would leave the old function in use.
void assign_on_finish(Adapter& self, const std::string& name) {
    self.set_on_finish(name);
}

std::string get_on_validate_text(const Adapter& self) {
    return self.onValidateText;
}

void assign_on_validate_text(Adapter& self, const std::string& name) {
    self.set_on_validate_text(name);
}

std::string get_disable_symbol(const Adapter& self) {
    return self.box().disabled_symbols;
}

// Each byte is one refused character, checked as characters are typed; text already in the line is
// not filtered.
void set_disable_symbol(const Adapter& self, const std::string& symbols) {
    self.box().disabled_symbols = symbols;
}

int32_t get_max_length(const Adapter& self) {
    return self.box().max_length;
}

// Counts from the next typed character or redraw; a smaller value does not shorten the stored
// text.
void set_max_length(const Adapter& self, int32_t length) {
    self.box().max_length = length;
}

}  // namespace

void input_box_script_t::validate_t::operator()() const {
    ScriptEvent call;
    call.init1(name.c_str());
    ScriptSystem* scripts = ScriptSystem::instance();
    // A missing script system counts as a failed run and leads to the same log line.
    const bool ran = scripts && scripts->engine().run_event(call);
    call.release();
    if (!ran) log_message("Script validation failed for current Unicode Edit text value");
}

// Runs after apply and cancel alike. The event is built from the function name alone, so it does
// not say which of them ended the edit.
void input_box_script_t::finish_t::operator()() const {
    ScriptEvent call;
    call.init1(name.c_str());
    // The game's services log the call as every queued script call is
    // logged; without them it goes to the queue directly.
    if (InputSystem::InputServices* services = InputSystem::InputServices::instance()) {
        services->add_script_event(call, kFinishLabel);
    } else {
        post_script_event(kFinishLabel, call);
    }
    call.release();
    log_system("Unicode Edit finished");
}

// The box must not be null, as it is used at once. The functors hold copies of the names and no
// pointer to the adapter, so they stay usable if the box outlives it.
input_box_script_t::input_box_script_t(std::shared_ptr<input_box_t> box) : box_(std::move(box)) {
    box_->set_validate_handler(validate_t{onValidateText});
    box_->set_finish_handler(finish_t{onFinish});
}

void input_box_script_t::initialize(lua_State* state) {
    // Registered first, because both the class table lookup and the conversion of this adapter to
    // a Lua object below depend on it.
    luabind::module(state)[luabind::class_<Adapter>("unicode_edit_t")
                               .property("enable", &get_enable, &set_enable)
                               .property("font", &get_font, &set_font)
                               .property("onFinish", &get_on_finish, &assign_on_finish)
                               .property("onValidateText", &get_on_validate_text, &assign_on_validate_text)
                               .property("disable_symbol", &get_disable_symbol, &set_disable_symbol)
                               .property("max_length", &get_max_length, &set_max_length)
                               .def("apply", &apply)
                               .def("cancel", &cancel)
                               .def("edit", &edit)
                               .def("edit", &edit_with_helper)];

    // The group constants, written into the class table so that they answer
    // on the class and on the instance ("unicode_edit.Waypoints").
    luabind::object edit_class = luabind::globals(state)["unicode_edit_t"];
    for (const GroupConstant& group : kGroups) edit_class[group.name] = group.value;

    // A raw pointer gives Lua no ownership, so the adapter must live as long as scripts can reach
    // the global.
    luabind::globals(state)["unicode_edit"] = this;
}

// Field and functor change together, so the getter reports the name the box will call.
void input_box_script_t::set_on_finish(const std::string& name) {
    onFinish = name;
    box_->set_finish_handler(finish_t{onFinish});
}

void input_box_script_t::set_on_validate_text(const std::string& name) {
    onValidateText = name;
    box_->set_validate_handler(validate_t{onValidateText});
}

}  // namespace script_adapters
