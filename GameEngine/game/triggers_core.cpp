#include "game/triggers_core.h"

#include "core/foundation/object_repository.h"

bool TriggersCore::push_all() {
    bool result = true;
    for (ObjectHandle handle : triggers)
        if (GameObject* trigger = object_from_handle(handle)) result = trigger->push() && result;
    return result;
}

bool TriggersCore::pop_all() {
    bool result = true;
    for (ObjectHandle handle : triggers)
        if (GameObject* trigger = object_from_handle(handle)) result = trigger->pop() && result;
    return result;
}

void TriggersCore::release() {
    for (ObjectHandle handle : triggers) {
        if (GameObject* trigger = object_from_handle(handle)) {
            trigger->release();
            delete trigger;
        }
    }
    triggers.free();
}
