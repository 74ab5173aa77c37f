#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class DataStream;
struct lua_State;

// The object events a script can attach a handler to. The names are also Lua
// globals holding these values.
enum S_EVENT : int32_t {
    kOnMouseOver = 0,
    kOnMouseOut = 1,
    kOnMouseDown = 2,
    kOnMouseUp = 3,
    kOnMouse1Down = 4,
    kOnMouse1Up = 5,
    kOnAction = 6,
    kOnActionOver = 7,
    kOnActionOut = 8,
    kOnActionLayerOver = 9,
    kOnActionLayerOut = 10,
    kOnPickerOver = 11,
    kOnPickerOut = 12,
    kOnPlay = 13,
    kOnStop = 14,
    kOnRelease = 15,
    kOnScrollXShow = 16,
    kOnScrollXHide = 17,
    kOnScrollYShow = 18,
    kOnScrollYHide = 19,
    kOnScrollXLimitEnter = 20,
    kOnScrollXLimitLeave = 21,
    kOnScrollYLimitEnter = 22,
    kOnScrollYLimitLeave = 23,
};
constexpr int32_t kScriptEventCount = 24;

// The event's name ("onAction"); null outside 0 .. kScriptEventCount - 1.
const char* script_event_name(int32_t event);

// Sets one Lua global per event, its name holding its value. Called where the
// "World" class is registered.
void register_script_event_globals(lua_State* state);

// What an event table needs of the object that carries it.
class ScriptEventOwner {
public:
    virtual ~ScriptEventOwner() = default;
    // The owner's name in messages.
    virtual const char* script_owner_name() const = 0;
    // Pushes the owner onto the Lua stack as an object of its script class.
    virtual void push_script_object(lua_State* state) = 0;
};

// One Lua handler name per event, embedded in its owner. A handler is set once
// and stays until the table is loaded or cleared. The owner's kind appears in
// messages by its type name ("struct TimerItem").
class ScriptEventTable {
public:
    ScriptEventTable() = default;
    ~ScriptEventTable() { clear(); }
    ScriptEventTable(const ScriptEventTable&) = delete;
    ScriptEventTable& operator=(const ScriptEventTable&) = delete;

    // The longest handler name a saved table holds.
    static constexpr size_t kLongestHandler = 0xFFFF;

    // Stores a copy of the handler name; refused (logged, false) when the entry
    // already holds one, the name is absent, empty or longer than
    // kLongestHandler, or there is no such event.
    bool set_event(const char* type_name, const ScriptEventOwner& owner, int32_t event, const char* handler);
    // The handler, or the empty text when there is none (or no such event, logged).
    const char* get_event(int32_t event) const;
    // Calls the handler with the owner as its one argument. True when there is
    // nothing to call, scripts are disabled or the call ran without an error.
    bool fire_event(const char* type_name, ScriptEventOwner* owner, S_EVENT event);

    // 24 texts with a 16-bit length each. Byte count or the first negative result.
    int32_t save(DataStream& stream) const;
    // Replaces the whole table; a damaged table is logged and leaves it empty.
    int32_t load(DataStream& stream);
    // Frees every handler.
    void clear();

    // True when the entry has no handler text.
    bool is_empty(int32_t event) const;

private:
    struct Entry {
        uint32_t capacity = 0;  // size of the buffer, 0 when none
        std::unique_ptr<char[]> handler;
    };

    Entry entries_[kScriptEventCount];
};

// Calls the global Lua function with the owner (nil when absent) as its one
// argument; false, with "Lua runtime error" logged, when the call fails.
bool call_event_handler(lua_State* state, const char* handler, ScriptEventOwner* owner);
