/*
 * Keeps a scene's triggers as a list of object handles, and creates, finds, deletes, saves and
 * loads them. The list does not keep its triggers alive: each handle is resolved when needed, and
 * one that leads nowhere is skipped. Triggers made from waypoints are heap objects that
 * delete_trigger or release must destroy, so release has to run before the destructor. Loading
 * restores only handle values; drop_foreign_handles then weeds out those that do not belong to the
 * scene.
 */
#include "game/triggers_core.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/x4_pose.h"
#include "game/trigger.h"

// Frees only the list. Triggers still in it are reported but not deleted.
TriggersCore::~TriggersCore() {
    if (triggers.count() != 0) {
        const GameObject* scene = owner_scene.empty() ? nullptr : object_from_handle(owner_scene);
        log_error(" Triggers core for scene [%s] contain triggers. Required release call before descrutor",
                  scene ? scene->get_name() : "");
    }
    triggers.free();
}

// The call stands before "&& result" so that a failure does not stop the rest: if the first of
// three triggers fails, the other two are still pushed and the answer is false. pop_all works the
// same way.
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

// The index is a position in the list, good only until the list next changes.
int32_t TriggersCore::find_index(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < triggers.count(); ++i) {
        if (triggers[i].empty()) continue;
        const auto* trigger = dynamic_cast<const Trigger*>(object_from_handle(triggers[i]));
        if (same_name(trigger, name)) return i;
    }
    return -1;
}

// Any index outside the list gives an empty handle, so the -1 of find_index can be passed in
// directly.
ObjectHandle TriggersCore::handle_at(int32_t index) {
    return index >= 0 && index < triggers.count() ? triggers[index] : ObjectHandle();
}

// The new trigger takes its pose and size from the waypoint and starts disabled; the caller has to
// enable it. Null means that nothing was made or listed.
GameObject* TriggersCore::add_trigger(X4Pose& waypoint) {
    const char* name = waypoint.name.c_str();
    if (find_index(name) >= 0) {
        log_error("Can't add new trigger with name [%s]: this name already used", name);
        return nullptr;
    }
    Scene* scene = owner();
    if (!scene) return nullptr;
    Vector3 size{};
    waypoint.get_size(size);
    auto* trigger = new TriggerStatic(size, waypoint.pose, *scene, name);
    triggers.append(ObjectHandle(trigger));
    return trigger;
}

GameObject* TriggersCore::add_model_trigger(X4Pose& waypoint) {
    const char* name = waypoint.name.c_str();
    if (find_index(name) >= 0) {
        log_error("Can't add new model trigger with name [%s]: this name already used", name);
        return nullptr;
    }
    if (waypoint.get_resource_name()[0] != '^') {
        log_error("Can't create model trigger: Expected action mode");
        return nullptr;
    }
    Scene* scene = owner();
    if (!scene) return nullptr;
    Name128 marked;
    // The mark needs one character and the terminator another: a name of 126 characters becomes
    // 127 and still fits, while one of 127 does not.
    if (waypoint.name.length() + 1 < Name128::kCapacity) {
        marked.format("^%s", name);
    } else {
        log_error("Can't add string to start : Out of pre-allocated buffer size");
        marked = waypoint.name;
    }
    // The box is one unit on each axis whatever the waypoint's own size, and unlike in add_trigger
    // it is enabled at once.
    auto* trigger = new TriggerStatic(Vector3{1, 1, 1}, waypoint.pose, *scene, marked.c_str());
    trigger->enable(true);
    triggers.append(ObjectHandle(trigger));
    return trigger;
}

bool TriggersCore::delete_trigger(GameObject& trigger) {
    // Taken up front, because the search compares index parts of handles rather than whole handle
    // values.
    const uint32_t index = ObjectHandle(&trigger).index_value();
    for (int32_t i = 0; i < triggers.count(); ++i) {
        if (triggers[i].index_value() != index) continue;
        // Unlisted before it is destroyed, so the list does not hold a handle to a deleted object.
        // The caller's reference is dead once this returns true.
        triggers.remove_at(i);
        if (auto* own = dynamic_cast<Trigger*>(&trigger)) own->enable(false);
        delete &trigger;
        return true;
    }
    return log_error("Can't find trigger to delete");
}

Scene* TriggersCore::owner() const {
    auto* scene = owner_scene.empty() ? nullptr : dynamic_cast<Scene*>(object_from_handle(owner_scene));
    if (!scene) log_error("Can't add trigger: the trigger set has no scene");
    return scene;
}

// An object of another type is reported and left alive, since this set has no claim to it, but its
// handle goes with the rest when the list is freed.
void TriggersCore::release() {
    for (ObjectHandle handle : triggers) {
        GameObject* trigger = object_from_handle(handle);
        if (!trigger) continue;
        if (trigger->get_type() != kObjectTrigger) {
            log_error("Trigger set releasing: [%s] is a %s, not a trigger: not released", trigger->get_name(),
                      game_object_type_name(trigger->get_type()));
            continue;
        }
        trigger->pop();
        trigger->release();
        delete trigger;
    }
    triggers.free();
}

// Keeps the first of equal handles: with A, B, A the third entry is dropped. The index moves on
// only past a kept entry, because after a removal the next one slides into the same place.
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

// Writes a 32-bit count and then one 32-bit handle per trigger, so three triggers take 4 + 12 = 16
// bytes. The triggers' own records are not written here.
int32_t TriggersCore::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(triggers.count())))) return total;
    for (ObjectHandle handle : triggers)
        if (!add_count(total, write_value(stream, handle.value))) return total;
    return total;
}

int32_t TriggersCore::load(DataStream& stream) {
    // The old handles are forgotten, not released, so a set that still owns triggers needs release
    // first.
    triggers.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Bounds the count by the bytes left before memory is reserved for it: with 10 bytes
    // remaining, at most 2 handles are accepted.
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
