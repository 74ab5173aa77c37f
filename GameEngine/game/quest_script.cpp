extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/script/text_argument.h"
#include "game/quest_logic.h"
#include "game/quest_object_state.h"

// The script class "Quest" and the global "quest": the one quest record,
// which Lua never owns.

namespace {

const char* quest_class(const QuestRuntime&) {
    return "Quest";
}

std::string get_object(const QuestRuntime& self) {
    return self.stack.commands.current_object();
}

// kArgument counts from zero while the script's property names count from one: arg1 reads argument
// 0 and arg3 reads argument 2.
template <int kArgument>
std::string get_argument(const QuestRuntime& self) {
    return self.stack.commands.current_argument(kArgument);
}

std::string get_name(const QuestRuntime& self) {
    return self.data.name.str();
}

// Backs the write side of the "name" property, so that an assignment from Lua leaves a message in
// the log and data.name stays as it was. The value is taken as a plain Lua object because that
// matches a value of any type; a string parameter would make luabind reject some assignments
// before this message is reached.
void set_name(QuestRuntime&, const luabind::object&) {
    log_script_error("Can't set quest name directly: use setQuest function instead");
}

// The mask is a template argument so that each flag gets a plain function of its own, which is the
// form luabind needs for a property getter.
template <uint32_t kFlag>
bool get_flag(const QuestRuntime& self) {
    return (self.flags & kFlag) != 0;
}

template <uint32_t kFlag>
void set_flag(QuestRuntime& self, bool on) {
    // The flags share one word, so the new value is merged into it and the other bits are kept.
    // With flags 5 and kFlag 4, switching off gives 1 and switching on leaves 5.
    self.flags = on ? self.flags | kFlag : self.flags & ~kFlag;
}

// Bound as the "test" that takes no argument. The "test" that takes a name is has_function, and
// luabind tells the two apart by the number of arguments.
bool stack_empty(const QuestRuntime& self) {
    return self.stack.commands.empty();
}

bool quest_run(QuestRuntime& self) {
    // The global flag is read at the moment of the call, so a script has to set quest.global
    // before quest:run() for it to count in that run.
    return QuestLogic::run(self.stack, (self.flags & QuestRuntime::kGlobal) != 0);
}

// Names arrive as untyped Lua objects, and text_argument turns them into text. The c_str() pointer
// is used inside the same call expression on purpose: kept in a local variable, it could outlive
// the text it points into. The wrappers below follow the same pattern.
bool quest_begin(QuestRuntime& self, const luabind::object& name) {
    return QuestLogic::begin(self, text_argument(name).c_str());
}

bool quest_event(QuestRuntime& self, const luabind::object& name) {
    return QuestLogic::event(self, text_argument(name).c_str());
}

// The object comes before the action, as in quest_can_do_action; both are text, so swapped
// arguments would compile without a warning.
bool quest_action(QuestRuntime& self, const luabind::object& object, const luabind::object& action) {
    return QuestLogic::action(self, text_argument(object).c_str(), text_argument(action).c_str());
}

bool quest_init(QuestRuntime& self, const luabind::object& action) {
    return QuestLogic::init(self, text_argument(action).c_str());
}

bool quest_recall(QuestRuntime& self, const luabind::object& action) {
    return QuestLogic::recall(self, text_argument(action).c_str());
}

bool quest_can_do_action(QuestRuntime& self, const luabind::object& object, const luabind::object& action) {
    return QuestLogic::can_do_action(self, text_argument(object).c_str(), text_argument(action).c_str());
}

// Steps 0 (state), 1 (tag) and 2 (action).
template <int32_t kStep>
void set_value(QuestRuntime& self, const luabind::object& quest, const luabind::object& object,
               int32_t value) {
    // The step goes on as a number here, while get_value turns the same number into a field by
    // itself. The two must agree on the numbering, or a script would read back a different field
    // than it set.
    set_quest_object_value(self.object_tables, text_argument(quest).c_str(), text_argument(object).c_str(),
                           kStep, value);
}

template <int32_t kStep>
int32_t get_value(QuestRuntime& self, const luabind::object& quest, const luabind::object& object) {
    const QuestObjectState* state = get_quest_object_state(self.object_tables, text_argument(quest).c_str(),
                                                           text_argument(object).c_str());
    // An object without a record reads as state 0, tag 0 and action -1. A negative action is also
    // what ScreenAction::is_available takes as not available, so a missing record and a record
    // with action -1 mean the same to it.
    if (!state) return kStep == 2 ? -1 : 0;
    return kStep == 0 ? state->state : kStep == 1 ? state->tag : state->action;
}

void set_mode(QuestRuntime& self, const luabind::object& quest, const luabind::object& object,
              const luabind::object& mode) {
    set_quest_object_mode(self.object_tables, text_argument(quest).c_str(), text_argument(object).c_str(),
                          text_argument(mode).c_str());
}

std::string get_mode(QuestRuntime& self, const luabind::object& quest, const luabind::object& object) {
    const QuestObjectState* state = get_quest_object_state(self.object_tables, text_argument(quest).c_str(),
                                                           text_argument(object).c_str());
    // The text is returned by value, so Lua gets its own copy and holds no pointer into the quest
    // tables. A missing object gives an empty text and not nil.
    return state ? state->mode.str() : std::string();
}

void set_number(QuestRuntime& self, const luabind::object& quest, const luabind::object& object,
                int32_t index, float value) {
    set_quest_object_number(self.object_tables, text_argument(quest).c_str(), text_argument(object).c_str(),
                            index, value);
}

float get_number(QuestRuntime& self, const luabind::object& quest, const luabind::object& object,
                 int32_t index) {
    return get_quest_object_number(self.object_tables, text_argument(quest).c_str(),
                                   text_argument(object).c_str(), index);
}

// A script needs this because getState answers 0 both for an object without a record and for one
// whose state is 0.
bool defined(QuestRuntime& self, const luabind::object& quest, const luabind::object& object) {
    return quest_object_defined(self.object_tables, text_argument(quest).c_str(),
                                text_argument(object).c_str());
}

// "push" (index 0) and "push_noindex" (index 1), with up to two arguments.
template <int32_t kIndex>
void push3(QuestRuntime& self, const luabind::object& name, const luabind::object& arg1,
           const luabind::object& arg2) {
    self.stack.push(text_argument(name).c_str(), text_argument(arg1).c_str(), text_argument(arg2).c_str(),
                    kIndex);
}

template <int32_t kIndex>
void push2(QuestRuntime& self, const luabind::object& name, const luabind::object& arg1) {
    // An argument left out is passed as an empty text, so the forms with one, two and three
    // parameters end in the same stack call. They are separate functions because luabind matches a
    // call by its argument count and can't see C++ default arguments.
    self.stack.push(text_argument(name).c_str(), text_argument(arg1).c_str(), "", kIndex);
}

template <int32_t kIndex>
void push1(QuestRuntime& self, const luabind::object& name) {
    self.stack.push(text_argument(name).c_str(), "", "", kIndex);
}

bool push_function(QuestRuntime& self, const luabind::object& name) {
    return self.stack.push_function(text_argument(name).c_str());
}

bool pop_function(QuestRuntime& self, const luabind::object& name) {
    return self.stack.pop_function(text_argument(name).c_str());
}

bool has_function(const QuestRuntime& self, const luabind::object& name) {
    return self.stack.has_function(text_argument(name).c_str());
}

void clear(QuestRuntime& self) {
    self.stack.clear();
}

bool add_target(QuestRuntime& self, const luabind::object& name) {
    return self.stack.add_target(text_argument(name).c_str());
}

void clear_target(QuestRuntime& self) {
    self.stack.clear_targets();
}

bool find(QuestRuntime&, const luabind::object&) {
    return false;
}

// Fits initialize to the registry's callback. The result can be dropped because initialize logs
// its own failure.
void register_quest_script(lua_State* state) {
    QuestLogic::initialize(state);
}

}  // namespace

namespace QuestLogic {

// Needs the quest record to exist already. Without it the function returns before it touches the
// Lua state, so neither the class nor the global appears.
bool initialize(lua_State* state) {
    QuestRuntime* runtime = QuestRuntime::instance();
    if (!runtime) return log_error("Can't register script class [Quest]: there is no quest record");
    // A module without a name puts the class into Lua's global table. No constructor is bound, so
    // scripts can't make a second record and have to use the global set below. Entries that share
    // a name, such as "push" and "test", are overloads chosen by their arguments.
    luabind::module(
        state)[luabind::class_<QuestRuntime>("Quest")
                   .def("classof", &quest_class)
                   .property("object", &get_object)
                   .property("arg1", &get_argument<0>)
                   .property("arg2", &get_argument<1>)
                   .property("arg3", &get_argument<2>)
                   .property("name", &get_name, &set_name)
                   .property("debug", &get_flag<QuestRuntime::kDebug>, &set_flag<QuestRuntime::kDebug>)
                   .property("global", &get_flag<QuestRuntime::kGlobal>, &set_flag<QuestRuntime::kGlobal>)
                   .property("debug_trace_run", &get_flag<QuestRuntime::kDebugTraceRun>,
                             &set_flag<QuestRuntime::kDebugTraceRun>)
                   .def("test", &stack_empty)
                   .def("run", &quest_run)
                   .def("begin", &quest_begin)
                   .def("event", &quest_event)
                   .def("action", &quest_action)
                   .def("init", &quest_init)
                   .def("recall", &quest_recall)
                   .def("canDoAction", &quest_can_do_action)
                   .def("setState", &set_value<0>)
                   .def("setTag", &set_value<1>)
                   .def("setAction", &set_value<2>)
                   .def("setMode", &set_mode)
                   .def("setNumber", &set_number)
                   .def("getState", &get_value<0>)
                   .def("getTag", &get_value<1>)
                   .def("getAction", &get_value<2>)
                   .def("getMode", &get_mode)
                   .def("getNumber", &get_number)
                   .def("defined", &defined)
                   .def("push", &push3<0>)
                   .def("push", &push2<0>)
                   .def("push", &push1<0>)
                   .def("push_noindex", &push3<1>)
                   .def("push_noindex", &push2<1>)
                   .def("push_noindex", &push1<1>)
                   .def("push_function", &push_function)
                   .def("pop_function", &pop_function)
                   .def("test", &has_function)
                   .def("clear", &clear)
                   .def("add_target", &add_target)
                   .def("clear_target", &clear_target)
                   .def("find", &find)];
    // Has to follow the class registration, since luabind can convert the pointer only once the
    // type is known. It is a raw pointer, so Lua's garbage collector won't delete the record, and
    // the record has to live as long as scripts can reach it.
    luabind::globals(state)["quest"] = runtime;
    return true;
}

}  // namespace QuestLogic

// Only hands over the callback. The quest record is looked up when the callback runs with a Lua
// state, so it need not exist yet at this point.
void add_quest_script_registration() {
    add_script_api_registration(kApiQuest, &register_quest_script);
}
