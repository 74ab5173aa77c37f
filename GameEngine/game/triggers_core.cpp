#include "game/triggers_core.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"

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
        GameObject* trigger = object_from_handle(handle);
        if (!trigger) continue;
        if (trigger->get_type() != kObjectTrigger) {
            log_error("Trigger set releasing: [%s] is a %s, not a trigger: not released", trigger->get_name(),
                      game_object_type_name(trigger->get_type()));
            continue;
        }
        trigger->release();
        delete trigger;
    }
    triggers.free();
}

void TriggersCore::drop_foreign_handles() {
    const GameObject* scene = owner_scene.empty() ? nullptr : object_from_handle(owner_scene);
    for (int32_t i = 0; i < triggers.count();) {
        const ObjectHandle handle = triggers[i];
        bool twice = false;
        for (int32_t k = 0; k < i && !twice; ++k) twice = triggers[k].index_value() == handle.index_value();
        if (!twice && scene_member(handle, kObjectTrigger, owner_scene)) {
            ++i;
            continue;
        }
        log_error("Trigger set of scene [%s] drops handle [%u]: no trigger of the scene, or listed twice",
                  scene ? scene->get_name() : "", handle.value);
        triggers.remove_ordered(i);
    }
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
