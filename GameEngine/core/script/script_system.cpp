#include "core/script/script_system.h"

#include "core/script/script_engine.h"
#include "core/script/script_event_table.h"

ScriptSystem::ScriptSystem() : engine_(std::make_unique<ScriptEngine>(this)) {}

ScriptSystem::~ScriptSystem() {
    engine_.reset();
    if (instance() == this) set_instance(nullptr);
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
