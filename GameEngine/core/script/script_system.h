#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/singleton.h"

class DataStream;
class ScriptEngine;
class ScriptEventTable;

// A record of a later folder that the script section carries ahead of its own
// data (the trigger handler names). The script system owns the one it is given.
class ScriptSectionRecord {
public:
    virtual ~ScriptSectionRecord() = default;
    // Bytes moved or the first negative result.
    virtual int32_t save(DataStream& stream) const = 0;
    virtual int32_t restore(DataStream& stream) = 0;
    // The record read as restore reads it, changing nothing.
    virtual int32_t check(DataStream& stream) const = 0;
};

// The engine's script singleton: the scripts-disabled flag and the Lua host.
class ScriptSystem : public EngineSingleton<ScriptSystem> {
public:
    ScriptSystem();
    ~ScriptSystem();
    ScriptSystem(const ScriptSystem&) = delete;
    ScriptSystem& operator=(const ScriptSystem&) = delete;

    // While set, immediate calls return without running Lua and posts are refused.
    bool disabled() const { return disabled_; }
    void set_disabled(bool disabled) { disabled_ = disabled; }

    ScriptEngine& engine() { return *engine_; }

    // Runs the named global Lua function without arguments; an absent or
    // empty name has nothing to run and succeeds.
    bool run_named_function(const char* name);

    // The script section of a saved world: the leading record when one is
    // installed, then the world object's event table. Bytes moved or the
    // first negative result.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
    // The section read as load reads it, changing nothing.
    int32_t check(DataStream& stream) const;
    // The world object's table, saved with the game; without one an empty
    // table is saved and a loaded one is dropped.
    void set_world_events(ScriptEventTable* table) { world_events_ = table; }
    ScriptEventTable* world_events() const { return world_events_; }
    // Replaces the leading record; it lives as long as the script system.
    void set_leading_record(std::unique_ptr<ScriptSectionRecord> record) {
        leading_record_ = std::move(record);
    }
    ScriptSectionRecord* leading_record() const { return leading_record_.get(); }

private:
    std::unique_ptr<ScriptSectionRecord> leading_record_;
    ScriptEventTable* world_events_ = nullptr;
    bool disabled_ = false;
    std::unique_ptr<ScriptEngine> engine_;
};
