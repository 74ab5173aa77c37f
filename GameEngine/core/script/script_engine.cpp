/*
 * Owns the game's Lua state: opens it, gives it its globals and classes, loads the script sources
 * and calls script functions by name. initialize must succeed in that order, because sources run
 * as they load and may use the classes. Calls are made directly through the run functions or
 * posted with push_event and run later by process_events. An event carries the function name as
 * its first text and the arguments after it, all as strings. Lua errors and luabind exceptions are
 * caught at each call and logged, and the stack is put back, except for the result run_with_result
 * leaves.
 */
#include "core/script/script_engine.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstring>
#include <luabind/error.hpp>
#include <luabind/open.hpp>

#include "core/foundation/containers.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/script/queued_call_hook.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_system.h"

namespace {

const char* const kLuaExtension = ".lua";
constexpr size_t kDecoratedErrorSize = 2048;
const char* const kLocationFormat =
    "------------------%s---------------------------------------------------------------------------------\n%s %s() at %i: %s";

// The error value on top of the stack as a text.
const char* error_text(lua_State* state) {
    // The text belongs to the value on the stack, so it must be used or copied before that value
    // is popped. lua_tostring gives null for an error value such as a table.
    return text_or_empty(lua_tostring(state, -1));
}

// Raw, so that a metatable on the globals table cannot raise an error outside
// a protected call.
void push_global(lua_State* state, const char* name) {
    // Leaves exactly one value on the stack, nil when there is no such global; the caller pops it.
    lua_pushstring(state, name);
    lua_rawget(state, LUA_GLOBALSINDEX);
}

void on_lua_runtime_error(lua_State* /*state*/) {
    log_script_error("Lua runtime error");
}

void on_lua_cast_failed(lua_State* /*state*/) {
    log_script_error("Lua Cast failed");
}

int on_lua_pcall_failed(lua_State* /*state*/) {
    log_script_error("Lua PCall failed");
    // Hands the top of the stack, the original message, back as the error value.
    return 1;
}

// Our luabind is built with exceptions: where a build without them calls its
// error or cast-failed callback, it throws. Called from inside a catch block.
void report_luabind_exception() {
    try {
        // Rethrows the exception being handled to find its type; with none in flight this would
        // end the program. Other types are swallowed here, and the callers log the failed call
        // themselves.
        throw;
    } catch (const luabind::cast_failed& failure) {
        on_lua_cast_failed(failure.state());
    } catch (const luabind::error& failure) {
        on_lua_runtime_error(failure.state());
    } catch (...) {
    }
}

// luabind's pcall error function: puts the script position in front of the message.
int decorate_lua_error(lua_State* state) {
    lua_Debug info;
    // Level 0 is this handler and level 1 the function that failed. Returning 1 early passes the
    // message on unchanged, as it is the sole value on the stack.
    if (!lua_getstack(state, 1, &info) || !lua_getinfo(state, "Sln", &info)) return 1;
    // A frame lost to a tail call has no position to report.
    if (std::strcmp(info.what, "tail") == 0) return 1;
    if (std::strcmp(info.what, "C") == 0) {
        // error() and the like: the position is that of their caller.
        if (!lua_getstack(state, 2, &info) || !lua_getinfo(state, "Sln", &info)) return 1;
    }
    const char* message = lua_tostring(state, 1);
    if (!message) return 1;
    char decorated[kDecoratedErrorSize];
    // Gives for example "door.lua:12 open> no key". A text longer than the buffer is cut off, and
    // lua_pushstring then copies it out of the local array.
    std::snprintf(decorated, sizeof(decorated), "%s:%i %s> %s", info.short_src, info.currentline,
                  text_or_empty(info.name), message);
    lua_pushstring(state, decorated);
    return 1;
}

// The text globals: "tostring" of every argument appended to the prefix, and
// the joined text left on the stack. False (logged) when "tostring" gives
// something other than a string.
bool join_arguments(lua_State* state, const char* prefix, const char* function) {
    // The arguments stay at 1..n and "tostring" sits at n + 1. These fixed indices are needed
    // because the buffer may keep pieces of its own on the stack above them.
    const int arguments = lua_gettop(state);
    lua_getglobal(state, "tostring");
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    luaL_addstring(&buffer, prefix);
    for (int i = 1; i <= arguments; ++i) {
        lua_pushvalue(state, arguments + 1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        if (lua_type(state, -1) != LUA_TSTRING) {
            log_script_error(" `tostring' must return a string to `%s'", function);
            return false;
        }
        // Takes the string off the stack, which leaves the buffer's own pieces on top, as the
        // buffer requires.
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    return true;
}

int lua_msg(lua_State* state) {
    // The text is joined before the flag is tested, so "tostring" runs, and its failures are
    // logged, even with the output switched off.
    if (join_arguments(state, "msg(): ", "msg") && debug_flag(kDebugEnableScriptMsg))
        log_script("%s", lua_tostring(state, -1));
    return 0;
}

int lua_dbg(lua_State* state) {
    // The joined text is not logged; what remains visible is a failing "tostring".
    join_arguments(state, "dbg(): ", "dbg");
    return 0;
}

int lua_log(lua_State* state) {
    if (join_arguments(state, "log():", "log") && debug_flag(kDebugEnableScriptLogMsg))
        log_script_output(lua_tostring(state, -1));
    return 0;
}

int lua_console(lua_State* state) {
    // Shares its flag with "log" but puts no prefix in front.
    if (join_arguments(state, "", "console") && debug_flag(kDebugEnableScriptLogMsg))
        log_script_output(lua_tostring(state, -1));
    return 0;
}

// "tostring" of each argument, left on the stack above the arguments, up to
// the first one that does not give a string. Returns how many were gathered.
int gather_event_arguments(lua_State* state) {
    const int arguments = lua_gettop(state);
    lua_getglobal(state, "tostring");
    int gathered = 0;
    for (int i = 1; i <= arguments; ++i) {
        // The results pile up on the stack, so room is asked for on every round. This call and
        // lua_call can raise, which is why no record exists yet at this point.
        luaL_checkstack(state, 3, "too many arguments");
        lua_pushvalue(state, arguments + 1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        if (lua_type(state, -1) != LUA_TSTRING) {
            // Drops the bad result so that just the gathered strings lie on top. If the third
            // argument fails, the event goes out with the first two.
            lua_pop(state, 1);
            log_script_error(" `tostring' must return a string to `getEventArgs'");
            break;
        }
        ++gathered;
    }
    return gathered;
}

// Nothing that can raise a Lua error may run while a record lives in a Lua C
// function: the error would jump over its destructor.
void fill_event(lua_State* state, int gathered, ScriptEvent& event) {
    // With three arguments "tostring" is at 4 and the strings at 5 to 7, so the loop starts at 7 -
    // 3 + 1 = 5. Reading a value that is already a string converts nothing and cannot raise.
    for (int i = lua_gettop(state) - gathered + 1; i <= lua_gettop(state); ++i)
        event.add_text(lua_tostring(state, i));
}

ScriptEngine* engine_of(lua_State* state) {
    // initialize stores the engine as the closure's first upvalue. It is a bare pointer, so the
    // state must not outlive the engine; the destructor closes it through release.
    return static_cast<ScriptEngine*>(lua_touserdata(state, lua_upvalueindex(1)));
}

int lua_send_event(lua_State* state) {
    ScriptEngine* engine = engine_of(state);
    const int gathered = gather_event_arguments(state);
    ScriptEvent event;
    fill_event(state, gathered, event);
    event.label.assign("script event");
    // Posts the call and returns at once. sendEvent("open", 3) queues the texts "open" and "3", so
    // the function will receive a string.
    engine->push_event(event);
    return 0;
}

int lua_call_event(lua_State* state) {
    ScriptEngine* engine = engine_of(state);
    const int gathered = gather_event_arguments(state);
    bool called = false;
    {
        ScriptEvent event;
        fill_event(state, gathered, event);
        event.label.assign("script call");
        called = engine->run_with_result(event);
    }
    if (!called) return 0;
    // A call that returned nothing yields true, so the script can tell it from a failed one, which
    // returns no value. A result of false is passed on as it is.
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_pushboolean(state, 1);
    }
    return 1;
}

}  // namespace

LuaSourceList::~LuaSourceList() {
    clear();
}

bool LuaSourceList::add(const char* name) {
    int32_t position = 0;
    auto name_of = [](const LuaSource* source) { return source->name.c_str(); };
    // Keeps the list sorted by name and free of duplicates; load_sources loads in this order. On a
    // miss the search gives the position for the new entry.
    if (find_sorted_name(items_, name, name_of, &position) >= 0) return false;
    LuaSource* source = new LuaSource(name);
    if (!items_.insert_at(position, source)) {
        delete source;
        return false;
    }
    return true;
}

void LuaSourceList::clear() {
    for (LuaSource* source : items_) delete source;
    items_.free();
    // Unmarks the list, without which load_sources would refuse to load into a new state.
    connected_ = nullptr;
}

const char* read_lua_source(lua_State* /*state*/, void* data, size_t* size) {
    *size = 0;
    LuaSource* source = static_cast<LuaSource*>(data);
    if (!source) {
        log_error("Can't load lua file: source not defined");
        return nullptr;
    }
    // lua_load calls the reader until it gets nothing more, so the whole text goes out on the
    // first call and null on the second. load_source resets the flag before each load.
    if (source->consumed) return nullptr;
    source->consumed = true;
    *size = static_cast<size_t>(source->code.size());
    return reinterpret_cast<const char*>(source->code.buffer());
}

void log_script_location() {
    static const ScriptDebugInfo kNoPosition;
    ScriptSystem* system = ScriptSystem::instance();
    // Without a script system an empty position is logged instead.
    const ScriptDebugInfo& info = system ? system->engine().position() : kNoPosition;
    log_script(kLocationFormat, "", info.source.c_str(), info.function.c_str(), info.line, info.text.c_str());
}

ScriptEngine::ScriptEngine(const ScriptSystem* owner)
    : owner_(owner),
      sources_(std::make_unique<LuaSourceList>()),
      position_(std::make_unique<ScriptDebugInfo>()) {}

ScriptEngine::~ScriptEngine() {
    release();
}

bool ScriptEngine::disabled() const {
    // An engine without an owner counts as enabled.
    return owner_ && owner_->disabled();
}

bool ScriptEngine::initialize() {
    // Only one state may exist; a repeated call is refused below, when the
    // sources are found connected already.
    if (state_) lua_close(state_);
    // The reference lived in the registry of the state just closed and means nothing in a new one.
    error_handler_ref_ = 0;
    error_handler_ = nullptr;
    state_ = luaL_newstate();
    if (!state_) return log_error("Cannot open LUA context. Script engine can't initialized.");

    // Makes the collector work harder than by default: it starts the next cycle without waiting
    // for memory to grow, and does more work per step.
    lua_gc(state_, LUA_GCSETSTEPMUL, 400);
    lua_gc(state_, LUA_GCSETPAUSE, 100);
    luaL_openlibs(state_);

    const struct {
        const char* name;
        lua_CFunction function;
    } globals[] = {{"msg", lua_msg},
                   {"dbg", lua_dbg},
                   {"log", lua_log},
                   {"console", lua_console},
                   {"sendEvent", lua_send_event},
                   {"call", lua_call_event}};
    for (const auto& global : globals) {
        // Every global gets the engine as an upvalue, though just "sendEvent" and "call" read it.
        lua_pushlightuserdata(state_, this);
        lua_pushcclosure(state_, global.function, 1);
        lua_setfield(state_, LUA_GLOBALSINDEX, global.name);
    }

    register_script_api();

    if (!load_sources()) return log_error("Cannot find script sources");

    // Replaces the plain callback set by register_script_api, so from here on errors carry their
    // script position. push_error_handler notices the change by itself.
    luabind::set_pcall_callback(&decorate_lua_error);
    if (debug_flag(kDebugScriptCallLog)) log_script("Script initialized. Run 'system_reset'");
    // The result is not checked: a missing precompilation function is logged and the start goes
    // on, whereas system_reset is required.
    run_function("system_script_precompilation");
    if (!run_function("system_reset"))
        return log_error("Can't execute script system reset: system_reset() is invalid");
    return true;
}

void ScriptEngine::register_script_api() {
    luabind::open(state_);
    // The error and cast-failed callbacks have no place in our luabind build;
    // report_luabind_exception stands in for them.
    luabind::set_pcall_callback(&on_lua_pcall_failed);
    run_script_api_registrations(state_);
}

bool ScriptEngine::load_sources() {
    if (FileResources* resources = FileResources::instance()) {
        const int32_t count = resources->count(kLuaExtension, "");
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t handle = resources->handle_at(kLuaExtension, i, "");
            if (handle == 0) continue;
            if (const char* name = resources->resource_name(handle)) sources_->add(name);
        }
    }

    // One list serves one state; release clears the mark along with the sources.
    if (sources_->connected())
        return log_error("Lua sources already connected. Use refresh to re-load Lua source run-time");
    sources_->connect(state_);
    bool loaded = true;
    for (int32_t i = 0; i < sources_->count(); ++i) {
        LuaSource& source = sources_->at(i);
        // A failing source does not stop the rest, so a single start reports every broken one, yet
        // the result is still false.
        if (!load_source(source, state_)) {
            log_error("Can't load script resource [%s]", source.name.c_str());
            loaded = false;
        }
    }
    return loaded;
}

bool ScriptEngine::load_source(LuaSource& source, lua_State* state) {
    FileResources* resources = FileResources::instance();
    const uint32_t handle =
        resources ? resources->database().find(kLuaExtension, source.name.c_str(), "") : 0;
    if (handle == 0) return log_error("PANIC: not found Lua resource [%s]", source.name.c_str());

    PathText display;
    resources->resource_path(handle, display);

    source.code.clear();
    if (!resources->load_by_name("", source.code, kLuaExtension, source.name.c_str()))
        return log_error("Can't load Lua resource code [%s]", source.name.c_str());

    // Without this the reader would report the end at once and an empty chunk would be compiled.
    source.consumed = false;
    // The leading "@" tells Lua that the chunk name is a file name, which messages then show. The
    // name stays on the stack while lua_load uses its text, and is removed from under the result
    // afterwards.
    lua_pushfstring(state, "@%s", display.c_str());
    const int compiled = lua_load(state, read_lua_source, &source, lua_tostring(state, -1));
    lua_remove(state, -2);
    // The compiled chunk no longer needs the text.
    source.code.clear();

    if (compiled != 0) {
        lua_pop(state, 1);
        return log_error("Fail to load Lua file :[%s]", display.c_str());
    }
    // Running the chunk is what defines the script's global functions; an error here comes from
    // its top-level code, not from its syntax.
    if (lua_pcall(state, 0, 0, 0) != 0) {
        lua_pop(state, 1);
        return log_error("Fail to compile Lua file :[%s]", display.c_str());
    }
    return true;
}

void ScriptEngine::release() {
    // A queued call may release the engine while process_events is looping. Count and head both at
    // zero make that loop end.
    queue_.free();
    queue_head_ = 0;
    error_handler_ref_ = 0;
    error_handler_ = nullptr;
    sources_->clear();
    position_->source.data()[0] = '\0';
    if (state_) {
        lua_close(state_);
        // The null state makes later calls fail early instead of touching a closed state.
        state_ = nullptr;
    }
}

bool ScriptEngine::execute_code(const char* code, std::string* error) {
    if (!code) code = "";
    if (!state_) return log_error("Error execute Lua code:\r\n%s\r\n\r\n\r\n", code);
    const int top = lua_gettop(state_);
    try {
        // Either failure leaves one message on the stack, read before the stack is cut back. The
        // code doubles as its own chunk name. Null code was turned into an empty chunk, which
        // succeeds.
        if (luaL_loadbuffer(state_, code, std::strlen(code), code) != 0 || lua_pcall(state_, 0, 0, 0) != 0) {
            if (error) {
                // Filled just for a Lua error; with no state or after a C++ exception the caller's
                // string stays as it was.
                const char* message = lua_tostring(state_, -1);
                *error = message ? message : "";
            }
            lua_settop(state_, top);
            return log_error("Error execute Lua code:\r\n%s\r\n\r\n\r\n", code);
        }
    } catch (...) {
        report_luabind_exception();
        lua_settop(state_, top);
        return log_script_error("Exception: Lua [execute_code]:\r\n%s\r\n\r\n\r\n", code);
    }
    return true;
}

bool ScriptEngine::is_lua_function(const char* name) const {
    if (!name || !state_) return false;
    push_global(state_, name);
    // Functions implemented in C, such as the "msg" global, are refused; names that are absent or
    // hold other values give false too. Nothing is logged, unlike in has_function.
    const bool written_in_lua = lua_isfunction(state_, -1) && !lua_iscfunction(state_, -1);
    lua_pop(state_, 1);
    return written_in_lua;
}

bool ScriptEngine::push_function(const char* name) {
    if (!name) return log_error("Can't call NULL Lua function");
    if (!state_) return false;
    push_global(state_, name);
    // On success the function stays on the stack for the caller to call; on failure the stack is
    // as before.
    if (lua_isfunction(state_, -1) && !lua_iscfunction(state_, -1)) return true;
    lua_pop(state_, 1);
    return log_error("Can't call undefined script function [%s]", name);
}

int ScriptEngine::push_error_handler() {
    const luabind::pcall_callback_fun handler = luabind::get_pcall_callback();
    if (!handler) return 0;
    // The handler is kept in the registry and made anew when luabind's callback has changed, the
    // old reference being freed first.
    if (handler != error_handler_ || error_handler_ref_ == 0) {
        if (error_handler_ref_ != 0) luaL_unref(state_, LUA_REGISTRYINDEX, error_handler_ref_);
        lua_pushcfunction(state_, handler);
        error_handler_ref_ = luaL_ref(state_, LUA_REGISTRYINDEX);
        error_handler_ = handler;
    }
    lua_rawgeti(state_, LUA_REGISTRYINDEX, error_handler_ref_);
    // The position is absolute, so it holds while the function and arguments are pushed above it.
    // The handler must therefore be pushed before them; 0 means no handler to lua_pcall.
    return lua_gettop(state_);
}

bool ScriptEngine::has_function(const char* name) {
    if (!name) return log_error("Can't call NULL Lua function");
    if (!state_) return false;
    if (!is_lua_function(name)) return log_error("Can't call undefined script function [%s]", name);
    return true;
}

bool ScriptEngine::run_function(const char* name, const char* argument) {
    // While scripts are disabled the call is skipped and still counts as done, so callers do not
    // take it for a failure.
    if (disabled()) return true;
    // push_function gives the right failure here: logged for a null name, silent for a missing
    // state. It returns before touching the stack in both cases.
    if (!name || !state_) return push_function(name);
    const int top = lua_gettop(state_);
    bool called = false;
    try {
        // Only the call without an argument goes through the error function.
        const int handler = argument ? 0 : push_error_handler();
        if (!push_function(name)) {
            lua_settop(state_, top);
            return false;
        }
        int status = 0;
        if (argument) {
            lua_pushstring(state_, argument);
            status = lua_pcall(state_, 1, 0, 0);
        } else {
            status = lua_pcall(state_, 0, 0, handler);
        }
        if (status == 0) {
            called = true;
        } else {
            log_script_error("Lua [run %s()] Exception: %s", name, error_text(state_));
        }
    } catch (...) {
        report_luabind_exception();
        log_script_error("Lua [run %s()] Exception", name);
    }
    // Removes the handler and a possible error message together, whichever way the call went.
    lua_settop(state_, top);
    return called;
}

bool ScriptEngine::test_function(const char* name) {
    // A test passes while scripts are disabled, whereas a missing or failing function gives false.
    if (disabled()) return true;
    if (!name || !state_) return push_function(name);
    const int top = lua_gettop(state_);
    bool result = false;
    try {
        const int handler = push_error_handler();
        if (!push_function(name)) {
            lua_settop(state_, top);
            return false;
        }
        if (lua_pcall(state_, 0, 1, handler) != 0) {
            log_script_error("Lua [test %s()]Exception: %s", name, error_text(state_));
        } else {
            // By Lua's rules just nil and false count as false; 0 and an empty string are true.
            result = lua_toboolean(state_, -1) != 0;
        }
    } catch (...) {
        report_luabind_exception();
        log_script_error("Exception: Lua [test %s()]", name);
    }
    lua_settop(state_, top);
    return result;
}

bool ScriptEngine::run_event(const ScriptEvent& event) {
    // The text form is built only for a message: most calls need none.
    const char* name = event.function_name();
    if (!name || !state_) return push_function(name);
    // The first text is the function name: "open" and "3" make one argument, pushed from index 1.
    const int32_t arguments = event.text_count() - 1;
    const int top = lua_gettop(state_);
    try {
        // Only the call without arguments goes through the error function.
        const int handler = arguments == 0 ? push_error_handler() : 0;
        if (!push_function(name)) {
            lua_settop(state_, top);
            return false;
        }
        // An event with too many arguments is refused whole rather than called with some of them.
        if (arguments > kMaxEventArguments) {
            lua_settop(state_, top);
            return log_script_error("Invalid %s [%s]: Args count is to big", event.label.c_str(),
                                    event.text_form().c_str());
        }
        for (int32_t i = 1; i <= arguments; ++i) lua_pushstring(state_, event.texts[i].c_str());
        if (lua_pcall(state_, arguments, 0, handler) != 0) {
            // Copied because cutting the stack back frees Lua to collect the message.
            Text512 error(error_text(state_));
            lua_settop(state_, top);
            return log_script_error("Exception %s(%s): %s", event.label.c_str(), event.text_form().c_str(),
                                    error.c_str());
        }
    } catch (...) {
        report_luabind_exception();
        lua_settop(state_, top);
        return log_script_error("Exception %s(%s)", event.label.c_str(), event.text_form().c_str());
    }
    lua_settop(state_, top);
    return true;
}

void ScriptEngine::run_now(const char* label, ScriptEvent& event) {
    // The label appears in failure messages and does not affect the call. The result is dropped,
    // as failures are logged already.
    event.label.assign(label);
    run_event(event);
}

void ScriptEngine::run_unlabelled(ScriptEvent& event) {
    // Clears a label left from earlier use, so that it does not turn up in a failure message.
    event.label.clear();
    run_event(event);
}

bool ScriptEngine::run_with_result(const ScriptEvent& event) {
    // No text of the message is built before it is needed: this runs inside
    // the "call" global, where a Lua error would jump over destructors.
    if (!state_) return false;
    const int arguments = event.text_count() > 0 ? event.text_count() - 1 : 0;
    const int top = lua_gettop(state_);
    try {
        // Room for the function and its arguments; the result then takes their place. There is no
        // fixed limit on arguments as in run_event.
        if (!lua_checkstack(state_, arguments + 1)) {
            return log_script_error("Exception %s(%s): %s", event.label.c_str(), event.text_form().c_str(),
                                    "stack overflow");
        }
        if (event.text_count() > 0) {
            // Not checked for being a function: calling nil or another uncallable value fails
            // inside lua_pcall and is logged there. An event without texts calls nil on purpose
            // and ends the same way.
            push_global(state_, event.function_name());
        } else {
            lua_pushnil(state_);
        }
        for (int i = 1; i <= arguments; ++i) lua_pushstring(state_, event.texts[i].c_str());
        if (lua_pcall(state_, arguments, 1, 0) != 0) {
            log_script_error("Exception %s(%s): %s", event.label.c_str(), event.text_form().c_str(),
                             error_text(state_));
            lua_settop(state_, top);
            return false;
        }
    } catch (...) {
        report_luabind_exception();
        lua_settop(state_, top);
        return log_script_error("Exception %s(%s)", event.label.c_str(), event.text_form().c_str());
    }
    // The single result is left on top of the stack, and the caller has to take it off. On failure
    // nothing is left.
    return true;
}

void ScriptEngine::push_event(const ScriptEvent& event) {
    // Blocks posting alone: events queued earlier still run in process_events.
    if (disabled()) {
        log_script_error("SCRIPT: event [%s] blocked: disabled by engine at this time",
                         event.text_form().c_str());
        return;
    }
    // The copy is made in its place at the end of the queue.
    const int32_t place = queue_.count();
    if (queue_.append(ScriptEvent()) && queue_[place].assign(event)) return;
    // Takes the blank record out again, so that a half-copied event is not run.
    queue_.remove_at(place);
    log_script_error("SCRIPT: event [%s] dropped: out of memory", event.text_form().c_str());
}

void ScriptEngine::process_events() {
    // Limits one pass, since calls that keep posting would otherwise hold it forever; what is left
    // over stays queued for the next pass.
    int32_t budget = kEventsPerPass;
    // Head and count are read afresh each round because a call can change both. If the first of
    // three events drains the queue itself, the inner pass runs the other two and resets both to
    // 0, and this loop ends.
    while (queue_head_ < queue_.count() && budget > 0) {
        --budget;
        // Taken before it runs: a call may post more, drain the queue again or
        // release the engine.
        ScriptEvent call(std::move(queue_[queue_head_]));
        ++queue_head_;
        QueuedCallHook* hook = QueuedCallHook::instance();
        // The earlier flag is kept per call and put back afterwards, so a nested pass leaves the
        // outer call's setting intact.
        const bool previous = hook ? hook->begin_queued_call() : false;
        run_event(call);
        if (hook) hook->end_queued_call(previous);
    }
    // The finished events are removed together at the end; until then their moved-from records
    // stay in place and the head skips them.
    queue_.remove_first(queue_head_);
    queue_head_ = 0;
}
