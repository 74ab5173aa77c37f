#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"

class DataStream;
class Scene;
struct X4Pose;

// A scene's trigger set: the handles of its triggers, in the order they came
// (a deletion moves the last handle into the freed place). The scene makes it
// with itself as owner, and must release it before deleting it.
class TriggersCore {
public:
    TriggersCore() = default;
    explicit TriggersCore(ObjectHandle owner) : owner_scene(owner) {}
    // Frees the list only; triggers still listed are reported, not deleted.
    virtual ~TriggersCore();
    TriggersCore(const TriggersCore&) = delete;
    TriggersCore& operator=(const TriggersCore&) = delete;

    // Every trigger into the scene, or out of it; false when any failed (all
    // are still visited).
    bool push_all();
    bool pop_all();
    // Pops, releases and deletes every trigger; the list is emptied. An entry
    // that is no trigger (the scene itself, another kind) is left to the
    // repository.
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

    // The index of the first trigger whose own name is the name (byte for
    // byte), -1 when the set has none.
    virtual int32_t find_index(const char* name);
    // The trigger at the index; none outside the set.
    virtual ObjectHandle handle_at(int32_t index);
    // A disabled trigger on a trigger waypoint's box; none (logged) when the
    // set already has one of the name.
    virtual GameObject* add_trigger(X4Pose& waypoint);
    // An enabled action trigger "^<name>" of size 1 on a model waypoint in
    // action mode (model text starting with "^"); none (logged) otherwise or
    // when the set already has a trigger of the waypoint's name.
    virtual GameObject* add_model_trigger(X4Pose& waypoint);
    // Drops the trigger from the list (the last handle takes its place),
    // disables and deletes it; false (logged) for one the set does not hold.
    bool delete_trigger(GameObject& trigger);

    ObjectHandle owner_scene;
    DynamicArray<ObjectHandle> triggers;

private:
    // The owner scene; none (logged) when it is gone.
    Scene* owner() const;
};
