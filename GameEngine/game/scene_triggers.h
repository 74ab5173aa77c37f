#pragma once

#include <cstdint>
#include <string>

#include "core/script/script_system.h"

struct lua_State;

// The object behind the Lua global "trigger" (class "Trigger"): the names of
// the Lua functions every ordinary trigger calls as handler(object name,
// trigger name) when an object enters or leaves it, and the calls that reach
// the current scene's triggers by name. The script system owns the one
// instance for the whole run and saves it ahead of its own data.
class SceneTriggers : public ScriptSectionRecord {
public:
    // The longest handler name a saved record may hold.
    static constexpr uint32_t kLongestHandler = 2047;

    // The instance the installed script system holds; none without one.
    static SceneTriggers* installed();

    // Registers the class "Trigger" and sets the global "trigger" to this
    // instance itself; true.
    bool initialize(lua_State* state);

    // Each handler name as a u32 length and its bytes: bytes written, or the
    // first negative result.
    int32_t save(DataStream& stream) const override;
    // Reads both back. A length past 2047 characters or past the end of the
    // stream refuses the record (logged, negative) and keeps both names.
    int32_t restore(DataStream& stream) override;
    int32_t check(DataStream& stream) const override;

    // Each replaces a handler name as a script sets it. The name ends at its first
    // zero byte, as its record reads it back; a longer name than the record
    // holds is refused (logged, false) and the old one stays.
    bool set_on_enter(const std::string& name);
    bool set_on_leave(const std::string& name);

    // Switches the current scene's trigger of that name; true when its state
    // changed. An unknown name logs and answers false.
    bool enable(const char* name, bool on);
    // Whether the current scene has a trigger of that name; logs nothing.
    bool test(const char* name);
    // The named trigger's inside count; an unknown name logs and answers 0.
    int32_t count(const char* name);

    std::string on_enter;
    std::string on_leave;
};

// Gives the script system its SceneTriggers unless it has one already.
SceneTriggers& install_scene_triggers(ScriptSystem& scripts);
// Adds the "Trigger" registration to the script API's registrations.
void add_scene_triggers_script_registration();
