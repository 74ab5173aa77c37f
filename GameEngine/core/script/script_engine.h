#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/memory_stream.h"
#include "core/script/script_event.h"

struct lua_State;
class ScriptSystem;

// The script position record. Nothing fills it, so location reports show
// empty texts and line 0.
struct ScriptDebugInfo {
    PathText source;
    PathText function;
    PathText text;
    int32_t line = 0;
};

// One ".lua" resource of the package database. Its code is held only while
// the chunk is compiled.
class LuaSource {
public:
    explicit LuaSource(const char* resource_name) : name(resource_name) {}

    bool consumed = false;  // set once the reader has handed out the code
    MemoryStream code;
    Name128 name;
};

// Every ".lua" resource, sorted by name in byte order, run once in a state.
class LuaSourceList {
public:
    LuaSourceList() = default;
    ~LuaSourceList();
    LuaSourceList(const LuaSourceList&) = delete;
    LuaSourceList& operator=(const LuaSourceList&) = delete;

    // Inserts a source in name order; false when the name is already listed.
    bool add(const char* name);
    int32_t count() const { return items_.count(); }
    LuaSource& at(int32_t index) { return *items_[index]; }

    // The state the sources were run in; null until then.
    lua_State* connected() const { return connected_; }
    void connect(lua_State* state) { connected_ = state; }

    // Deletes every source and forgets the state.
    void clear();

private:
    lua_State* connected_ = nullptr;
    DynamicArray<LuaSource*> items_;  // owned
};

// The posted calls still waiting, in posting order.
class ScriptEventQueue {
public:
    ScriptEventQueue(const ScriptEvent* first, int32_t count) : first_(first), count_(count) {}

    int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ScriptEvent& operator[](int32_t i) const { return first_[i]; }
    const ScriptEvent* begin() const { return first_; }
    const ScriptEvent* end() const { return first_ + count_; }

private:
    const ScriptEvent* first_;
    int32_t count_;
};

// The Lua 5.1 host: one state for the whole run, the sources run in it, and
// the queue of posted script calls. Main thread only.
class ScriptEngine {
public:
    static constexpr int32_t kEventsPerPass = 50;
    static constexpr int32_t kMaxEventArguments = 5;

    // The owner's disabled flag gates the immediate calls and the posts.
    explicit ScriptEngine(const ScriptSystem* owner);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Opens the state, registers the globals and the script API, runs every
    // source and then "system_script_precompilation" and "system_reset".
    bool initialize();
    // Empties the queue and the sources and closes the state; safe to repeat.
    void release();

    // Runs a text as one chunk (used by the developer console); false after
    // an error, whose message goes to `error` when one is given.
    bool execute_code(const char* code, std::string* error = nullptr);
    bool load_source(LuaSource& source, lua_State* state);

    // True when the global is a function written in Lua; logs nothing.
    bool is_lua_function(const char* name) const;
    // As is_lua_function, but a name that is none is logged.
    bool has_function(const char* name);
    // Calls the global with no argument or one text; true once it ran
    // without an error. While scripts are disabled: true, nothing called.
    bool run_function(const char* name, const char* argument = nullptr);
    // Calls the global and reads its one result as a boolean; false after an
    // error. While scripts are disabled: true, nothing called.
    bool test_function(const char* name);

    // Runs a call at once, whatever the disabled flag says.
    bool run_event(const ScriptEvent& event);
    void run_now(const char* label, ScriptEvent& event);
    void run_unlabelled(ScriptEvent& event);
    // Calls with every text as an argument and, on success, leaves the first
    // result on the Lua stack.
    bool run_with_result(const ScriptEvent& event);

    // Appends a deep copy to the queue; refused while disabled.
    void push_event(const ScriptEvent& event);
    // Runs queued calls in posting order, at most kEventsPerPass of them,
    // each inside the installed QueuedCallHook.
    void process_events();

    lua_State* state() const { return state_; }
    LuaSourceList& sources() { return *sources_; }
    ScriptEventQueue queue() const { return {queue_.data() + queue_head_, queue_.count() - queue_head_}; }
    const ScriptDebugInfo& position() const { return *position_; }

private:
    bool disabled() const;
    // The classes and globals of the script API, in their fixed order.
    void register_script_api();
    bool load_sources();
    // Pushes the global when it is a function written in Lua; else logs as
    // has_function does and pushes nothing.
    bool push_function(const char* name);
    // Pushes luabind's pcall error function and returns its stack index, 0
    // when none is set. The closure is made once per state and callback.
    int push_error_handler();

    const ScriptSystem* owner_;
    lua_State* state_ = nullptr;
    std::unique_ptr<LuaSourceList> sources_;
    // Calls before the head have been taken by a running drain; a drain
    // nested in a queued call (a scene load) goes on from the head.
    DynamicArray<ScriptEvent> queue_;
    int32_t queue_head_ = 0;
    int error_handler_ref_ = 0;
    int (*error_handler_)(lua_State*) = nullptr;
    std::unique_ptr<ScriptDebugInfo> position_;
};

// The chunk reader: the whole code of the source (a LuaSource) at the first call,
// then the end.
const char* read_lua_source(lua_State* state, void* source, size_t* size);

// Logs a separator line and the script position, ahead of a usage-error report.
void log_script_location();

// A text argument as a log line shows it: "(null)" for none.
inline const char* printable(const char* text) {
    return text ? text : "(null)";
}
