/*
 * Runs named Lua functions through the engine it owns and moves the script section of a saved
 * world. Saving, checking and loading take the leading record first and the event table second,
 * stopping at the first negative result, so the three must keep the same order.
 */
#include "core/script/script_system.h"

#include "core/foundation/data_stream.h"
#include "core/script/script_engine.h"
#include "core/script/script_event_table.h"

ScriptSystem::ScriptSystem() : engine_(std::make_unique<ScriptEngine>(this)) {}

ScriptSystem::~ScriptSystem() {
    // The engine was given a pointer to this object, so it goes while the singleton is still set.
    engine_.reset();
    if (instance() == this) set_instance(nullptr);
}

bool ScriptSystem::run_named_function(const char* name) {
    if (!name || !*name) return true;
    return engine_->run_function(name);
}

int32_t ScriptSystem::save(DataStream& stream) const {
    int32_t total = 0;
    if (leading_record_ && !add_count(total, leading_record_->save(stream))) return total;
    if (world_events_) {
        add_count(total, world_events_->save(stream));
        return total;
    }
    // An empty table keeps the section's layout the same with or without a world object.
    const ScriptEventTable empty;
    add_count(total, empty.save(stream));
    return total;
}

int32_t ScriptSystem::check(DataStream& stream) const {
    int32_t total = 0;
    if (leading_record_ && !add_count(total, leading_record_->check(stream))) return total;
    ScriptEventTable scratch;
    add_count(total, scratch.load(stream));
    return total;
}

int32_t ScriptSystem::load(DataStream& stream) {
    int32_t total = 0;
    if (leading_record_ && !add_count(total, leading_record_->restore(stream))) return total;
    if (world_events_) {
        add_count(total, world_events_->load(stream));
        return total;
    }
    ScriptEventTable dropped;
    add_count(total, dropped.load(stream));
    return total;
}
