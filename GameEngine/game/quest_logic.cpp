/*
 * Serves quest commands from a stack by calling their Lua functions, and saves and restores that
 * state. Events push their calls in reverse; run() adds a request, and the queue loop pops
 * commands to meet the requests, makes each current and invokes it. Scripts called there may push
 * commands, ask for more runs, pop commands into named backups or restore a game, so the loop
 * rereads the shared stack after each call and keeps nested runs out with kRunning. A saved
 * section is read whole into a RestoredSection before it reaches the runtime, in the order save()
 * wrote it.
 */
#include "game/quest_logic.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "game/quest_data_manager.h"

namespace {

// Commands that hand the rest of the requests to the next frame.
// Asked once a command: compared in place rather than through the library.
bool is_yield_command(const char* name) {
    // The zero is compared too, so "callback" does not match; the test stops at the first
    // difference and so does not read past a shorter name.
    return name[0] == 'c' && name[1] == 'a' && name[2] == 'l' && name[3] == 'l' && name[4] == '\0';
}

bool quest_log() {
    return debug_flag(kDebugQuestLog);
}

bool function_less(const QuestFunction& entry, const char* name) {
    // The backup functions are kept sorted by this order; the binary searches here rely on it, and
    // so must any new insertion.
    return entry.name.order(name) < 0;
}

std::vector<QuestFunction>::iterator find_function(std::vector<QuestFunction>& functions, const char* name) {
    auto at = std::lower_bound(functions.begin(), functions.end(), name, function_less);
    return at != functions.end() && at->name.holds(name) ? at : functions.end();
}

// The function of that name, made empty at its place when missing.
QuestFunction& get_function(std::vector<QuestFunction>& functions, const char* name) {
    auto at = std::lower_bound(functions.begin(), functions.end(), name, function_less);
    if (at != functions.end() && at->name.holds(name)) return *at;
    QuestFunction made;
    made.name = name;
    return *functions.insert(at, std::move(made));
}

// The Lua functions of quest calls are named "quest_" and the call's name.
constexpr size_t kQuestPrefix = 6;

// Calls the Lua function named (the predicate in test mode; through
// "quest_cmd" with via_cmd). False only when it is not defined.
bool call_quest_function(ScriptEngine& engine, const char* function, bool test, bool via_cmd) {
    if (test) return engine.test_function(function);
    const char* called = via_cmd ? "quest_cmd" : function;
    // With via_cmd, "quest_cmd" gets the function's name as its argument, and failure then means
    // that "quest_cmd" itself is not defined, not the function named.
    if (engine.run_function(called, via_cmd ? function : nullptr)) return true;
    // Only a missing function fails the command: a Lua error is the engine's to log.
    return engine.is_lua_function(called);
}

// The run loop's call of a command: "quest_" and its name of the length given.
bool invoke_command(const char* name, size_t length, bool via_cmd) {
    static_assert(kQuestPrefix + Name64::kCapacity <= Name128::kCapacity, "the name fits the field");
    ScriptSystem* scripts = ScriptSystem::instance();
    // Without scripts a command counts as done, so the queue empties instead of logging an error
    // for each one.
    if (!scripts || scripts->disabled()) return true;
    char function[Name128::kCapacity];
    std::memcpy(function, "quest_", kQuestPrefix);
    // Copied before Lua runs, since `name` points into the command list's buffer, which a push
    // from the script may move. Up to 63 characters fit: 6 + 63 and the zero make 70 of 128 bytes.
    std::memcpy(function + kQuestPrefix, name, length);
    function[kQuestPrefix + length] = '\0';
    return call_quest_function(scripts->engine(), function, false, via_cmd);
}

void log_command(const char* what, const QuestCommand& command) {
    log_quest("%s quest function %s(%s,%s,%s)", what, command.call.name.c_str(), command.call.args[0].c_str(),
              command.call.args[1].c_str(), command.call.args[2].c_str());
}

// The smallest saved command: index, a call of empty name and texts, empty
// object and source.
constexpr int32_t kSmallestQuestCommand = 4 + 1 + 3 * 2 + 1 + 1;
// The smallest saved backup function: an empty name and no commands.
constexpr int32_t kSmallestFunction = 2 + 4;

// A length byte and the bytes. Every byte of the section is counted, so that
// a world stream's total is its size.
template <class Name>
int32_t write_short_name(DataStream& stream, const Name& name) {
    const uint8_t length = static_cast<uint8_t>(name.length());
    int32_t total = 0;
    if (add_count(total, write_value(stream, length)) && length > 0)
        add_count(total, stream.write(name.c_str(), length));
    return total;
}

template <class Name>
int32_t read_short_name(DataStream& stream, Name& name, const char* what) {
    uint8_t length = 0;
    if (read_value(stream, length) < 0) return -1;
    if (length >= Name128::kCapacity || length > stream.remaining()) {
        log_quest_error("Can't restore quest %s: name of %u characters is longer than %u or than the record",
                        what, length, static_cast<unsigned>(Name128::kCapacity - 1));
        return -1;
    }
    // Zeroed so that the name is terminated whatever its length; a zero byte inside ends the name
    // early, while the count still covers the bytes read.
    char field[Name128::kCapacity] = {};
    if (length > 0 && stream.read(field, length) != length) return -1;
    name = field;
    return 1 + length;
}

int32_t write_command(DataStream& stream, const QuestCommand& command) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, command.index))) return total;
    if (!add_count(total, QuestCall::write(stream, command.call))) return total;
    if (!add_count(total, write_short_name(stream, command.object))) return total;
    add_count(total, write_short_name(stream, command.source));
    return total;
}

// Counts must match write_command's: for a call "give" with empty texts, QuestCall::read gives 6
// and the 5 added for the name make the 11 that QuestCall::write counts.
int32_t read_command(DataStream& stream, QuestCommand& command) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, command.index))) return total;
    if (!add_count(total, QuestCall::read(stream, command.call))) return total;
    // The call's reader leaves its name uncounted.
    total += 1 + static_cast<int32_t>(command.call.name.length());
    if (!add_count(total, read_short_name(stream, command.object, "command object"))) return total;
    add_count(total, read_short_name(stream, command.source, "command source"));
    return total;
}

// A count that the rest of the record can hold, each element taking at least
// `smallest` bytes; -1 (logged) otherwise.
int32_t read_count(DataStream& stream, int32_t& count, int32_t smallest, const char* what) {
    if (read_value(stream, count) < 0) return -1;
    // The division cannot overflow as count * smallest could. With 130 bytes left and commands of
    // at least 13, a count of 10 passes and 11 is refused.
    if (count < 0 || count > stream.remaining() / smallest) {
        log_quest_error("Can't restore quest %s: count [%i] does not fit the record", what, count);
        count = 0;
        return -1;
    }
    return 4;
}

// A backup function's commands or the stack's.
template <class Commands>
int32_t write_commands(DataStream& stream, const Commands& commands) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(commands.size())))) return total;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!add_count(total, write_command(stream, commands[i]))) return total;
    }
    return total;
}

int32_t read_commands(DataStream& stream, std::vector<QuestCommand>& commands, const char* what) {
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_count(stream, count, kSmallestQuestCommand, what))) return total;
    commands.clear();
    commands.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(QuestCommand))));
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, read_command(stream, commands.emplace_back()))) return total;
    }
    return total;
}

int32_t write_function(DataStream& stream, const QuestFunction& function) {
    int32_t total = 0;
    const uint16_t length = static_cast<uint16_t>(function.name.length());
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(function.name.c_str(), length))) return total;
    add_count(total, write_commands(stream, function.commands));
    return total;
}

int32_t read_function(DataStream& stream, QuestFunction& function) {
    int32_t total = 0;
    uint16_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    if (length >= Name128::kCapacity || length > stream.remaining()) {
        log_quest_error(
            "Can't restore quest backup function: name of %u characters is longer than %u or than "
            "the record",
            length, static_cast<unsigned>(Name128::kCapacity - 1));
        return -1;
    }
    char field[Name128::kCapacity] = {};
    if (length > 0 && !add_count(total, stream.read(field, length))) return total;
    function.name = field;
    add_count(total, read_commands(stream, function.commands, "backup function commands"));
    return total;
}

// What the section holds besides the quest context, read whole before any
// of it reaches the record.
struct RestoredSection {
    uint32_t flags = 0;
    Name128 name;
    int32_t pending = 0;
    uint32_t stack_flags = 0;
    std::vector<QuestCommand> commands;
    std::vector<QuestFunction> functions;
    QuestCommand current;
    QuestObjectTables tables;
};

int32_t read_section(DataStream& stream, RestoredSection& section) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, section.flags))) return total;
    if (!add_count(total, read_short_name(stream, section.name, "name"))) return total;
    if (!add_count(total, read_value(stream, section.pending))) return total;
    // A negative number would swallow requests: from -2, run() counts up to -1 and the loop serves
    // nothing.
    if (section.pending < 0) {
        log_quest_error("Can't restore quest command stack: [%i] run requests", section.pending);
        return -1;
    }
    if (!add_count(total, read_value(stream, section.stack_flags))) return total;
    if (!add_count(total, read_commands(stream, section.commands, "command stack"))) return total;
    int32_t count = 0;
    if (!add_count(total, read_count(stream, count, kSmallestFunction, "backup functions"))) return total;
    section.functions.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(QuestFunction))));
    for (int32_t i = 0; i < count; ++i) {
        if (!add_count(total, read_function(stream, section.functions.emplace_back()))) return total;
    }
    for (size_t i = 1; i < section.functions.size(); ++i) {
        // Lookups search by halves, so the names must rise strictly. Equal neighbours are refused
        // too, as a lookup would find just the first of them.
        if (std::strcmp(section.functions[i - 1].name.c_str(), section.functions[i].name.c_str()) >= 0) {
            log_quest_error("Can't restore quest backup functions: [%s] out of order",
                            section.functions[i].name.c_str());
            return -1;
        }
    }
    if (!add_count(total, read_command(stream, section.current))) return total;
    add_count(total, load_quest_object_tables(stream, section.tables));
    return total;
}

}  // namespace

bool QuestCommandStack::refuse_push(const char* name, size_t length) {
    return log_quest_error("Can't push quest command [%s]: argument of %zu characters is longer than %u",
                           name ? name : "", length, QuestText::kLongest);
}

bool QuestCommandStack::pop_function(const char* name) {
    if (flags & kPopping)
        return log_error("Can't pop function [%s] : Wait until current pop gone done", name);
    flags |= kPopping;
    // An older backup of the name goes first, or the commands popped now would be added after its
    // own.
    auto old = find_function(functions, name);
    if (old != functions.end()) {
        if (quest_log())
            log_message("Discard old function [%s]: Already in backup functions repository", name);
        functions.erase(old);
    }
    QuestFunction& function = get_function(functions, name);
    if (commands.empty()) {
        if (quest_log())
            log_quest("Warning: Can't pop commands [%s]: Stack is empty (create zero function backup)", name);
    }
    // Takes from the top down to and including the first command with index 0, or the whole stack
    // when there is none. From X(5), A(0), B(1), C(1), bottom to top, the backup gets C, B, A and
    // X stays.
    while (!commands.empty()) {
        QuestCommand top = commands.back();
        commands.pop_back();
        if (quest_log()) log_command("POP", top);
        const bool last = top.index == 0;
        function.commands.push_back(std::move(top));
        if (last) break;
    }
    flags &= ~kPopping;
    return true;
}

bool QuestCommandStack::push_function(const char* name) {
    auto function = find_function(functions, name);
    if (function == functions.end())
        return log_error("Can't push quest stack function [%s]: backup functions repository lookup failed",
                         name);
    // Backwards, since the backup lists the former top first: C, B, A goes back as A, B, C and C
    // is the top again.
    for (auto command = function->commands.rbegin(); command != function->commands.rend(); ++command) {
        if (quest_log()) log_command("PUSH", *command);
        commands.push_back(*command);
    }
    functions.erase(function);
    return true;
}

bool QuestCommandStack::has_function(const char* name) const {
    auto at = std::lower_bound(functions.begin(), functions.end(), name, function_less);
    return at != functions.end() && at->name.holds(name);
}

// False means already listed or put first: adding "b", "c", "a" to an empty list gives false,
// true, false.
bool QuestCommandStack::add_target(const char* name) {
    const Name128 target(name);
    auto at = std::lower_bound(targets.begin(), targets.end(), target.c_str(), name_less);
    if (at != targets.end() && *at == target) return false;
    // The scripts see true only for a place above 0.
    const bool above_first = at != targets.begin();
    targets.insert(at, target);
    return above_first;
}

// Pending requests, flags and targets stay. If a running command clears the stack, the loop finds
// it empty and drops the requests left.
void QuestCommandStack::clear() {
    commands.clear();
    functions.clear();
    // current() gives a copy, so the emptied arguments have to be written back; name, object and
    // source are kept.
    QuestCommand served = current();
    for (QuestText& text : served.call.args) text.clear();
    set_current(served);
}

bool QuestRuntime::verbose() const {
    return (flags & kDebug) != 0 && quest_log();
}

void QuestRuntime::clear() {
    data.clear();
    stack.clear();
    object_tables.clear();
}

QuestObjectTable& QuestRuntime::current_object_table() {
    if (QuestObjectTable* table = get_quest_object_table(object_tables, data.name.c_str())) return *table;
    // Only when the table cannot be stored: a table of no quest, empty again each time.
    static QuestObjectTable none;
    none = QuestObjectTable();
    return none;
}

namespace QuestLogic {

bool run_command_queue(QuestCommandStack& stack, bool via_cmd) {
    // A script that gets here from inside the loop is turned back; its requests are in `pending`
    // for the outer loop to serve.
    if (stack.pending == 0 || (stack.flags & QuestCommandStack::kRunning)) return false;
    stack.flags |= QuestCommandStack::kRunning;
    while (stack.pending > 0) {
        // Requests beyond the commands are dropped, not kept for commands pushed later.
        if (stack.commands.empty()) {
            stack.pending = 0;
            break;
        }
        stack.commands.pop_to_current();
        const int32_t pending = stack.pending;
        // Each target's backup records the command in serving order, the order pop_function leaves
        // too, so push_function can replay it. This happens before the call, so a command that
        // fails is recorded as well.
        if (!stack.targets.empty()) {
            const QuestCommand served = stack.current();
            for (size_t i = 0; i < stack.targets.size(); ++i) {
                const Name128 target = stack.targets[i];
                get_function(stack.functions, target.c_str()).commands.push_back(served);
            }
        }
        const QuestCommandList& commands = stack.commands;
        const bool yield = is_yield_command(commands.current_name());
        const uint32_t restores = stack.restores;
        const bool invoked = invoke_command(commands.current_name(), commands.current_name_length(), via_cmd);
        // The command restored a saved game: the queue and its requests are
        // the saved ones, served as they stand from the next run on.
        if (stack.restores != restores) break;
        // A failed call ran no Lua, so the current command is still this one.
        if (!invoked) {
            // Evens out the decrement below, so a failed command uses up no request: with one
            // pending, 1 goes to 2 and back to 1, and the next command is served instead, unless
            // this one yields.
            if (stack.pending == pending) ++stack.pending;
            log_quest_error(
                "------------------------------- QUEST CRITICAL ERROR -----------------------------(%s)----",
                stack.commands.current_name());
        }
        // Taken off after the call, when nested runs have added theirs: one request plus one made
        // by the script gives 2, then 1, and the loop goes on.
        --stack.pending;
        // The requests left wait in `pending` for the next run: with 3 pending, a "call" leaves 2.
        if (yield) break;
    }
    stack.flags &= ~QuestCommandStack::kRunning;
    return true;
}

bool run(QuestCommandStack& stack, bool via_cmd) {
    QuestRuntime* runtime = QuestRuntime::instance();
    if (runtime && &runtime->stack == &stack && runtime->verbose())
        log_script("Q:run(%i cmds, %i commands on stack);", stack.pending,
                   static_cast<int>(stack.commands.size()));
    // Counted before the running test, so a request from inside a command is not lost: false then
    // means it is left to the outer loop.
    ++stack.pending;
    if (stack.flags & QuestCommandStack::kRunning) return false;
    return run_command_queue(stack, via_cmd);
}

bool invoke_quest_function(const char* name, bool test, bool via_cmd) {
    ScriptSystem* scripts = ScriptSystem::instance();
    if (!scripts || scripts->disabled()) return true;
    // "quest_" and the name, cut to the field.
    char function[Name128::kCapacity];
    std::memcpy(function, "quest_", kQuestPrefix);
    // At most 121 characters are taken: 6 + 121 and the zero fill the 128 bytes. A null name
    // leaves just "quest_".
    const size_t length = name ? strnlen(name, Name128::kCapacity - 1 - kQuestPrefix) : 0;
    if (length > 0) std::memcpy(function + kQuestPrefix, name, length);
    function[kQuestPrefix + length] = '\0';
    return call_quest_function(scripts->engine(), function, test, via_cmd);
}

bool push_event(QuestRuntime& runtime, const QuestEvent& event) {
    if (runtime.verbose()) log_quest("QEVENT> %s:%s()", runtime.data.name.c_str(), event.name.c_str());
    // Last to first, so the first call ends up on top: three calls are pushed with indexes 3, 2,
    // 1. None gets index 0, so pop_function does not stop at an event's commands.
    for (size_t i = event.calls.size(); i-- > 0;) {
        QuestCommand command;
        command.index = static_cast<int32_t>(i + 1);
        command.call = event.calls[i];
        command.source = event.name.c_str();
        runtime.stack.commands.push_back(command);
    }
    return true;
}

// read_section reads these fields in this same order; change both together. Of the quest context
// just the name is written, since restore() rebuilds the rest from the resources. The targets are
// not saved.
int32_t save(QuestRuntime& runtime, DataStream& stream) {
    const QuestCommandStack& stack = runtime.stack;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, runtime.flags))) return total;
    if (!add_count(total, write_short_name(stream, runtime.data.name))) return total;
    if (!add_count(total, write_value(stream, stack.pending))) return total;
    if (!add_count(total, write_value(stream, stack.flags))) return total;
    if (!add_count(total, write_commands(stream, stack.commands))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(stack.functions.size())))) return total;
    for (const QuestFunction& function : stack.functions) {
        if (!add_count(total, write_function(stream, function))) return total;
    }
    if (!add_count(total, write_command(stream, stack.current()))) return total;
    add_count(total, save_quest_object_tables(stream, runtime.object_tables));
    return total;
}

// Reads into a section that is thrown away, so no runtime changes. The stream moves on, so it must
// be set back before a restore reads the same bytes.
int32_t check(DataStream& stream) {
    RestoredSection section;
    return read_section(stream, section);
}

int32_t restore(QuestRuntime& runtime, DataStream& stream) {
    // Done first, so that a run loop whose command asked for the restore notices it even when the
    // reading fails.
    ++runtime.stack.restores;
    runtime.clear();
    runtime.stack.set_current(QuestCommand());
    RestoredSection section;
    const int32_t total = read_section(stream, section);
    // A refused section leaves the runtime cleared, with its old name, flags and request count.
    if (total < 0) return total;

    runtime.flags = section.flags;
    runtime.data.name = section.name;
    QuestCommandStack& stack = runtime.stack;
    stack.pending = section.pending;
    // The saved running and pop bits tell of the save, not of now; a queue
    // that runs now (the restore came from one of its commands) still runs,
    // so a run request made after the restore waits for the next run.
    const uint32_t live = stack.flags & QuestCommandStack::kRunning;
    // A saved popping bit kept here would make each later pop_function refuse.
    stack.flags = (section.stack_flags & ~(QuestCommandStack::kRunning | QuestCommandStack::kPopping)) | live;
    stack.commands = section.commands;
    stack.functions = std::move(section.functions);
    stack.set_current(section.current);
    runtime.object_tables = std::move(section.tables);

    // A game saved before any quest began has no context to rebuild.
    if (section.name.empty()) return total;
    QuestDataManager* quests = QuestDataManager::instance();
    // Of the runtime, New() changes just the context, so the stack and tables set above stay as
    // restored.
    if (!quests || !quests->New(runtime.data, section.name.c_str())) {
        log_quest_error("Can't restore quest [%s]: NOT FOUND", section.name.c_str());
        // Positive, as the section was read whole: the stack and tables stay restored, and the
        // context has the name but no events or objects.
        return 1;
    }
    return total;
}

}  // namespace QuestLogic
