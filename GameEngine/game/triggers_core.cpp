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

bool TriggersCore::delete_trigger(GameObject& trigger) {
    const ObjectHandle handle(&trigger);
    for (int32_t i = 0; i < triggers.count(); ++i) {
        if (triggers[i] != handle) continue;
        triggers.remove_ordered(i);
        trigger.release();
        delete &trigger;
        return true;
    }
    return false;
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
