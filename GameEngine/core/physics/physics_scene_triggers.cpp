/*
 * Keeps a physics scene's triggers: it finds, creates, releases and pops them. triggers_ holds the
 * index values of object handles, where 0 stands for no object, so lookups by name and the pop
 * pass go back through object_from_handle. A position from find_trigger holds only until the list
 * changes.
 */
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/scene/scene_lookup.h"

int32_t PhysicsScene::find_trigger(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < triggers_.count(); ++i) {
        const GameObject* trigger =
            triggers_[i] == 0 ? nullptr : object_from_handle(ObjectHandle(triggers_[i]));
        if (same_name(trigger, name)) return i;
    }
    return -1;
}

PhysicsTrigger* PhysicsScene::create_trigger(GameObject& trigger) {
    auto* made = new PhysicsTrigger(trigger, *this);
    triggers_.append(ObjectHandle(made).index_value());
    // A scene already registered pushes the trigger now.
    if (flags & kRegistered) made->push();
    return made;
}

bool PhysicsScene::release_trigger(PhysicsTrigger* trigger) {
    const uint32_t handle = ObjectHandle(trigger).index_value();
    // A null trigger never enters the loop and ends in the error, printed as NULL.
    for (int32_t i = 0; trigger && i < triggers_.count(); ++i) {
        if (triggers_[i] != handle) continue;
        triggers_.remove_at(i);
        trigger->release();
        delete trigger;
        return true;
    }
    return log_error("Can't find physics trigger object [%s] in physics scene [%s]",
                     trigger ? trigger->get_name() : "NULL", get_name());
}

bool PhysicsScene::pop_triggers() {
    for (int32_t i = 0; i < triggers_.count(); ++i) {
        GameObject* object = triggers_[i] == 0 ? nullptr : object_from_handle(ObjectHandle(triggers_[i]));
        auto* trigger = dynamic_cast<PhysicsTrigger*>(object);
        // A slot that leads to no PhysicsTrigger stops the pass; triggers before it stay popped.
        if (!trigger)
            return log_error("Physics scene Pop: Physics trigger [%i] in scene [%s] has NULL ptr", i,
                             get_name());
        // Unregistered triggers are passed over, yet progress is still reported for them.
        if (trigger->registered() && !trigger->pop())
            return log_error("Physics scene Pop: Cannot pop physics trigger [%s] to scene [%s]",
                             trigger->get_name(), get_name());
        report_loading_progress(16, 0.0f);
    }
    return true;
}
