#include "game/triggers_core.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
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

int32_t TriggersCore::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(triggers.count())))) return total;
    for (ObjectHandle handle : triggers)
        if (!add_count(total, write_value(stream, handle.value))) return total;
    return total;
}

int32_t TriggersCore::load(DataStream& stream) {
    triggers.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (count > static_cast<uint32_t>(stream.remaining() / 4)) {
        log_error("Can't read %u triggers: record too short", count);
        return -1;
    }
    if (!triggers.reserve(static_cast<int32_t>(count))) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!add_count(total, read_value(stream, value))) return total;
        triggers.append(ObjectHandle(value));
    }
    return total;
}
