/*
 * Holds the names of the two Lua handlers for entering and leaving triggers, moves them to and
 * from a saved record, and lets scripts reach the current scene's triggers by name.
 * install_scene_triggers places the object in the script system as its leading record, and
 * installed() finds it there again. The enter name comes before the leave name both in saving and
 * in restoring. Names set by scripts and names read from a record obey the same length limit, so a
 * name accepted from a script can be read back later.
 */
#include "game/scene_triggers.h"

#include <memory>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "game/trigger.h"

namespace {

constexpr char kUnknownTrigger[] = " Can't find trigger with name [%s]";

int32_t write_handler(DataStream& stream, const std::string& name) {
    const auto length = static_cast<uint32_t>(name.size());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    // An empty name is only its four length bytes; a name of 5 characters takes 4 + 5 = 9 bytes.
    if (length > 0) add_count(total, stream.write(name.data(), static_cast<int32_t>(length)));
    return total;
}

// The text stops at its first zero byte, as the 2048-byte field it is read into would.
int32_t read_handler(DataStream& stream, const char* which, std::string& name) {
    int32_t total = 0;
    uint32_t length = 0;
    if (!add_count(total, read_value(stream, length))) {
        log_error("Can't restore trigger handler %s: record cut short", which);
        return total;
    }
    // Tested before any byte of the name is read, because the length comes from the record and
    // decides how much goes into the fixed field below.
    if (length > SceneTriggers::kLongestHandler || length > static_cast<uint32_t>(stream.remaining())) {
        log_error(
            "Can't restore trigger handler %s: name of %u characters is longer than %u or than the record",
            which, length, SceneTriggers::kLongestHandler);
        return -1;
    }
    // One byte longer than the longest name and zeroed, so even a name of 2047 bytes still ends in
    // a zero for the assignment below.
    char field[SceneTriggers::kLongestHandler + 1] = {};
    if (length > 0 && !add_count(total, stream.read(field, static_cast<int32_t>(length)))) return total;
    name = field;
    return total;
}

bool assign_handler(std::string& member, const std::string& name, const char* which) {
    // Cuts the name at its first zero byte before the length is tested: "abc", a zero and "def"
    // count as 3 characters and are stored as "abc".
    const std::string text(name.c_str());
    if (text.size() > SceneTriggers::kLongestHandler)
        return log_script_error("Can't set trigger.%s: name of %zu characters is longer than %u", which,
                                text.size(), SceneTriggers::kLongestHandler);
    member = text;
    return true;
}

}  // namespace

SceneTriggers* SceneTriggers::installed() {
    ScriptSystem* scripts = ScriptSystem::instance();
    // The cast also gives null when the leading record is of another type, so callers have to test
    // the result even when a script system exists.
    return scripts ? dynamic_cast<SceneTriggers*>(scripts->leading_record()) : nullptr;
}

SceneTriggers& install_scene_triggers(ScriptSystem& scripts) {
    // An instance already in place is returned as it is, so a repeated call keeps the handler
    // names set so far.
    if (auto* held = dynamic_cast<SceneTriggers*>(scripts.leading_record())) return *held;
    auto made = std::make_unique<SceneTriggers>();
    // The reference is taken before the move, which empties the pointer; the object itself stays
    // at its address.
    SceneTriggers& triggers = *made;
    scripts.set_leading_record(std::move(made));
    return triggers;
}

int32_t SceneTriggers::save(DataStream& stream) const {
    int32_t total = 0;
    if (add_count(total, write_handler(stream, on_enter))) add_count(total, write_handler(stream, on_leave));
    return total;
}

int32_t SceneTriggers::check(DataStream& stream) const {
    // Runs the real restore on a throwaway object, so both apply the same tests while this
    // instance keeps its names. The stream's position moves as in a restore.
    SceneTriggers scratch;
    return scratch.restore(stream);
}

int32_t SceneTriggers::restore(DataStream& stream) {
    std::string enter;
    std::string leave;
    int32_t total = 0;
    if (!add_count(total, read_handler(stream, "onEnter", enter)) ||
        !add_count(total, read_handler(stream, "onLeave", leave)))
        return total;
    // Assigned only after both names were read, so a record that fails at the second name leaves
    // the first one unchanged too.
    on_enter = enter;
    on_leave = leave;
    return total;
}

bool SceneTriggers::set_on_enter(const std::string& name) {
    return assign_handler(on_enter, name, "onEnter");
}

bool SceneTriggers::set_on_leave(const std::string& name) {
    return assign_handler(on_leave, name, "onLeave");
}

bool SceneTriggers::enable(const char* name, bool on) {
    Trigger* trigger = find_current_trigger(name);
    // A null name is replaced for the message only, since %s needs a text.
    if (!trigger) return log_script_error(kUnknownTrigger, name ? name : "");
    return trigger->enable(on);
}

bool SceneTriggers::test(const char* name) {
    return find_current_trigger(name) != nullptr;
}

int32_t SceneTriggers::count(const char* name) {
    Trigger* trigger = find_current_trigger(name);
    if (!trigger) {
        log_script_error(kUnknownTrigger, name ? name : "");
        return 0;
    }
    return trigger->inside_count;
}
