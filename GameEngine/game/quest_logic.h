#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "game/quest_command_list.h"
#include "game/quest_data.h"
#include "game/quest_object_state.h"

class DataStream;
struct lua_State;

// A saved command sequence.
struct QuestFunction {
    Name128 name;
    std::vector<QuestCommand> commands;
};

// The quest commands (the last is the top), the run requests not served yet,
// the backup functions and the recording targets.
struct QuestCommandStack {
    static constexpr uint32_t kRunning = 4;
    static constexpr uint32_t kPopping = 8;

    // A command on top: the name (63 characters), arguments 1 and 2, object
    // and source from the current command. An argument longer than a saved
    // command holds (QuestText::kLongest) pushes nothing (logged, false).
    bool push(const char* name, const char* arg1, const char* arg2, int32_t index) {
        size_t too_long = 0;
        return commands.push(index, name, arg1, arg2, too_long) || refuse_push(name, too_long);
    }
    // Moves the top commands, up to and including the first of index 0, into
    // a new backup function of the name; false (logged) inside another pop.
    bool pop_function(const char* name);
    // Pushes a backup function back and removes it; false (logged) when missing.
    bool push_function(const char* name);
    bool has_function(const char* name) const;
    // Inserted at its place unless present: true only at a place above 0.
    bool add_target(const char* name);
    void clear_targets() { targets.clear(); }
    // The commands, the backup functions and the current command's arguments;
    // pending, the flags and the targets stay.
    void clear();
    // The command being served, or the condition being tested.
    QuestCommand current() const { return commands.current(); }
    void set_current(const QuestCommand& command) { commands.set_current(command); }

    // Logs a push refused for an argument of `length` characters; false.
    static bool refuse_push(const char* name, size_t length);

    int32_t pending = 0;
    uint32_t flags = 0;
    // Counts the restores of the stack from saved games, so that a running
    // queue learns when a command's restore replaced what it was serving. Not
    // saved.
    uint32_t restores = 0;
    QuestCommandList commands;
    // Sorted by name in byte order.
    std::vector<QuestFunction> functions;
    // Sorted, without duplicates.
    std::vector<Name128> targets;
};

// The quest run-time record: flags, the quest context, the command stack and
// the object-state tables of every quest used.
struct QuestRuntime : EngineSingleton<QuestRuntime> {
    static constexpr uint32_t kDebug = 0x02;
    static constexpr uint32_t kDebugTraceRun = 0x04;
    // Commands run through the Lua function "quest_cmd".
    static constexpr uint32_t kGlobal = 0x08;
    static constexpr uint32_t kQueueFlag = kGlobal;

    // Verbose logging: the debug flag and the configuration's quest_log.
    bool verbose() const;
    // The context, the stack's commands, backup functions and current texts,
    // and the object tables; pending, the flags and the targets stay. The
    // release of the game's scenes calls it after the scenes are gone.
    void clear();
    // The object table of the current quest, found or made.
    QuestObjectTable& current_object_table();

    uint32_t flags = 0;
    QuestLogicData data;
    QuestCommandStack stack;
    // Sorted by quest name in byte order.
    QuestObjectTables object_tables;
};

// Orders a name-sorted list of names against a name looked up in it, as the
// list keeps it.
inline bool name_less(const Name128& name, const char* other) {
    return name.order(other) < 0;
}

namespace QuestLogic {

// Serves the pending run requests; false (nothing done) with none pending or
// while the queue runs. The last step of every frame.
bool run_command_queue(QuestCommandStack& stack, bool via_cmd);
// One more run request, served at once unless the queue runs.
bool run(QuestCommandStack& stack, bool via_cmd);
// The Lua side of one call: the predicate in test mode, else the function
// (through "quest_cmd" with via_cmd). False only when it is not defined.
bool invoke_quest_function(const char* name, bool test, bool via_cmd);
// Pushes the event's calls, the first ending on top; true.
bool push_event(QuestRuntime& runtime, const QuestEvent& event);

// The script entry points over the quest objects of the context, the last
// first.
bool begin(QuestRuntime& runtime, const char* quest_name);
bool event(QuestRuntime& runtime, const char* event_name);
bool action(QuestRuntime& runtime, const char* object, const char* action);
bool init(QuestRuntime& runtime, const char* action);
bool recall(QuestRuntime& runtime, const char* action);
bool can_do_action(QuestRuntime& runtime, const char* object, const char* action);

// The quest section of a saved game. Bytes moved or a negative result;
// restore refuses (logged) names and counts that do not fit.
int32_t save(QuestRuntime& runtime, DataStream& stream);
int32_t restore(QuestRuntime& runtime, DataStream& stream);
// The section read as restore reads it, changing no run-time.
int32_t check(DataStream& stream);

// Binds the script class "Quest" and sets the global "quest" to the installed
// record; refused (logged) without one.
bool initialize(lua_State* state);

}  // namespace QuestLogic

// Adds "Quest" to the script API's registrations under its step.
void add_quest_script_registration();
