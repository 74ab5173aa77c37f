#include "core/script/script_system.h"

#include "core/script/script_engine.h"

namespace {

ScriptSystem* g_script_system = nullptr;

}  // namespace

ScriptSystem::ScriptSystem() : engine_(std::make_unique<ScriptEngine>(this)) {}

ScriptSystem::~ScriptSystem() {
    engine_.reset();
    if (g_script_system == this) g_script_system = nullptr;
}

ScriptSystem* ScriptSystem::instance() {
    return g_script_system;
}

void ScriptSystem::set_instance(ScriptSystem* system) {
    g_script_system = system;
}

bool ScriptSystem::run_named_function(const char* name) {
    if (!name || !*name) return true;
    return engine_->run_function(name);
}
