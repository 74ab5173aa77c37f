#pragma once

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/object_repository.h"

// Whether the object is there and bears the name (exact case) as its name
// field keeps it; false for a null name.
inline bool same_name(const GameObject* object, const char* name) {
    return object && name && Name128::kept(name) == object->get_name();
}

// The first object of the list that bears the name; null when none does.
inline GameObject* find_named(const DynamicArray<ObjectHandle>& list, const char* name) {
    for (ObjectHandle handle : list) {
        GameObject* object = object_from_handle(handle);
        if (same_name(object, name)) return object;
    }
    return nullptr;
}
