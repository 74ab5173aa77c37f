#pragma once

#include <memory>

class ScriptEngine;

// The engine's script singleton: the scripts-disabled flag and the Lua host.
class ScriptSystem {
public:
    ScriptSystem();
    ~ScriptSystem();
    ScriptSystem(const ScriptSystem&) = delete;
    ScriptSystem& operator=(const ScriptSystem&) = delete;

    // The engine's script system; null before the global root creates it.
    static ScriptSystem* instance();
    static void set_instance(ScriptSystem* system);

    // While set, immediate calls return without running Lua and posts are refused.
    bool disabled() const { return disabled_; }
    void set_disabled(bool disabled) { disabled_ = disabled; }

    ScriptEngine& engine() { return *engine_; }

    // Runs the named global Lua function without arguments; an absent or
    // empty name has nothing to run and succeeds.
    bool run_named_function(const char* name);

private:
    bool disabled_ = false;
    std::unique_ptr<ScriptEngine> engine_;
};
