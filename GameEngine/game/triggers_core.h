#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"

class DataStream;
struct X4Pose;

// A scene's trigger set. The triggers come with the trigger code; until then
// the set is empty and adds nothing.
class TriggersCore {
public:
    TriggersCore() = default;
    explicit TriggersCore(ObjectHandle owner) : owner_scene(owner) {}
    virtual ~TriggersCore() = default;
    TriggersCore(const TriggersCore&) = delete;
    TriggersCore& operator=(const TriggersCore&) = delete;

    // Every trigger into the scene, or out of it; false when any failed (all
    // are still visited).
    bool push_all();
    bool pop_all();
    // Releases and deletes every trigger; the list is emptied. An entry that
    // is no trigger (the scene itself, another kind) is left to the repository.
    void release();
    // The trigger count and handles. A load replaces the list (the triggers
    // come back from the repository under the same handles); a count past the
    // end of the record is refused (logged). Bytes moved or a negative result.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);
    // Drops, one logged line each, every handle that names no trigger of the
    // owner scene or that the list named before. The set is read before its
    // triggers: a loaded game calls this once they are all back.
    void drop_foreign_handles();

    // The trigger's index, -1 when the set has none of that name.
    virtual int32_t find_index(const char* /*name*/) { return -1; }
    // The trigger at the index; none outside the set.
    virtual ObjectHandle handle_at(int32_t /*index*/) { return ObjectHandle(); }
    // A trigger on a trigger waypoint, or on a model waypoint; none when refused.
    virtual GameObject* add_trigger(X4Pose& /*waypoint*/) { return nullptr; }
    virtual GameObject* add_model_trigger(X4Pose& /*waypoint*/) { return nullptr; }
    // Releases and deletes a trigger of the set and drops it from the list;
    // false for one the set does not hold.
    bool delete_trigger(GameObject& trigger);

    ObjectHandle owner_scene;
    DynamicArray<ObjectHandle> triggers;
};
