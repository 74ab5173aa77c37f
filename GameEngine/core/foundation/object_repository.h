#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"

class DataStream;

// Recreates a saved object of one kind while a saved game loads, from its name
// (at most 127 characters), its saved parent scene handle and its saved
// subtype. The new object registers itself and thereby takes its saved
// handle; it must not create other objects. Returns the object or null.
using ObjectLoadFactory = GameObject* (*)(const char* name, ObjectHandle scene, int32_t subtype);

// Each subsystem installs the factory of its kinds (the physics scene's among
// them); null removes one. False for a type outside the table.
bool register_object_factory(int32_t type, ObjectLoadFactory factory);
ObjectLoadFactory object_factory(int32_t type);

// The global table that owns every scene object behind its handle. Slot i
// holds the object of handle i + 1, null, or the dead marker once that object
// is gone; freed indices are reused last-freed first.
class ObjectRepository : public EngineSingleton<ObjectRepository> {
public:
    static constexpr uint32_t kDeadMarker = 0xdeadfdfd;

    ObjectRepository() = default;
    // Reports objects never released; it deletes none of them.
    ~ObjectRepository();
    ObjectRepository(const ObjectRepository&) = delete;
    ObjectRepository& operator=(const ObjectRepository&) = delete;

    // Stores the object in a slot and returns its handle word (index + 1);
    // 0 when a forced index cannot be honoured.
    uint32_t register_object(GameObject* object);
    // The object's slot becomes dead and its index free; see Obj_FREE.
    void unregister_object(GameObject* object);
    // The slot the handle names, or the null slot (logged) when the handle is
    // outside the table or its object is gone.
    GameObject* const& slot_from_handle(ObjectHandle handle) const;
    // The slot's object as slot_from_handle gives it, without a call for a
    // live object: for walks over many handles.
    GameObject* resolve(ObjectHandle handle) const {
        const uint32_t index = handle.index_value();
        if (index - 1 < static_cast<uint32_t>(slots_.count())) {
            GameObject* object = slots_[static_cast<int32_t>(index - 1)];
            if (object != dead_entry()) return object;
        }
        return slot_from_handle(handle);
    }

    // One object record; 0 and nothing written for no object or a bad type.
    int32_t save_object(DataStream& stream, GameObject* object);
    int32_t save_objects_of_type(DataStream& stream, int32_t type);
    // The free list, the slot count and every live object, grouped by type.
    int32_t save(DataStream& stream);
    // One object record, recreated through its kind's factory under its saved handle.
    int32_t load_object(DataStream& stream);
    // Rebuilds the table from a stream of save(); the repository must hold no
    // live object. A damaged free list or slot count is refused before the
    // table is touched.
    int32_t load(DataStream& stream);
    // The free list and slot count read and checked as load checks them,
    // changing nothing; the records, which only their objects can read, are
    // not. The slot count and free list read are given back when asked for.
    int32_t check_head(DataStream& stream, uint32_t* slot_count = nullptr,
                       DynamicArray<int32_t>* free_list = nullptr) const;
    // Deletes every object left, under the sound lock, and empties the table.
    void release_all();

    // The index the next registration takes (0: the usual choice); a model
    // made again in place of a released one keeps the handle scripts hold.
    void set_next_handle(uint32_t index) { forced_index_ = static_cast<int32_t>(index); }

    int32_t slot_count() const { return slots_.count(); }
    const DynamicArray<int32_t>& free_list() const { return free_list_; }
    // True when the slot holds an object (neither null nor dead).
    bool is_live(int32_t index) const;

    // The value a freed slot holds in place of an object.
    static GameObject* dead_entry() {
        return reinterpret_cast<GameObject*>(static_cast<uintptr_t>(kDeadMarker));
    }

private:
    int32_t live_count() const;
    bool check_free_list(const DynamicArray<int32_t>& free_list, uint32_t slot_count) const;
    int32_t read_head(DataStream& stream, DynamicArray<int32_t>& free_list, uint32_t& slot_count) const;

    GameObject* null_slot_ = nullptr;
    DynamicArray<GameObject*> slots_;
    DynamicArray<int32_t> free_list_;
    // When not 0, the handle the next registration must take (set while loading).
    int32_t forced_index_ = 0;
};

// Unregisters an object from the installed repository; the object's destructor calls it.
void Obj_FREE(GameObject* object);

// The slot of the handle in the installed repository (the engine's main
// lookup), or the null slot.
GameObject* const& object_slot_from_handle(ObjectHandle handle);
// The object of the handle, or null; handle 0 gives null without a log line.
GameObject* object_from_handle(ObjectHandle handle);
