#include "core/script/script_system.h"

#include "core/script/script_engine.h"
#include "core/script/script_event_table.h"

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

// The trigger handler names come first once the triggers keep them.
int32_t ScriptSystem::save(DataStream& stream) const {
    if (world_events_) return world_events_->save(stream);
    const ScriptEventTable empty;
    return empty.save(stream);
}

int32_t ScriptSystem::load(DataStream& stream) {
    if (world_events_) return world_events_->load(stream);
    ScriptEventTable dropped;
    return dropped.load(stream);
}
