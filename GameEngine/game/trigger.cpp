#include "game/trigger.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/scene/scene.h"
#include "core/script/script_event.h"

namespace {

void queue_handler(const char* handler, const char* label, GameObject& entering, Trigger& trigger) {
    ScriptEvent call;
    call.init3(handler, trigger.get_name(), entering.get_name());
    post_script_event(label, call);
    call.release();
}

int32_t write_row(DataStream& stream, const Vector3& row) {
    const float values[3] = {row.x, row.y, row.z};
    return write_floats(stream, values, 3);
}

int32_t read_row(DataStream& stream, Vector3& row) {
    float values[3] = {};
    const int32_t read = read_floats(stream, values, 3);
    row = Vector3{values[0], values[1], values[2]};
    return read;
}

}  // namespace

Trigger::Trigger(const char* name, const Matrix4x3& pose, const Vector3& extents, ObjectHandle scene)
    : GameObject(name), pose(pose), extents(extents), scene_(scene) {}

int32_t Trigger::save(DataStream& stream) {
    int32_t total = 0;
    for (int32_t row = 0; row < 4; ++row)
        if (!add_count(total, write_row(stream, pose.row(row)))) return total;
    add_count(total, write_row(stream, extents));
    return total;
}

int32_t Trigger::load(DataStream& stream) {
    int32_t total = 0;
    for (int32_t row = 0; row < 4; ++row)
        if (!add_count(total, read_row(stream, pose.row(row)))) return total;
    add_count(total, read_row(stream, extents));
    return total;
}

void Trigger::on_enter(GameObject& entering, Trigger& trigger) {
    if (trigger.is_action_trigger()) {
        log_error("Expected action trigger for [%s]", trigger.get_name());
        return;
    }
    queue_handler(kEnterHandler, kEnterLabel, entering, trigger);
    ++trigger.occupants_;
}

void Trigger::on_leave(GameObject& entering, Trigger& trigger) {
    if (trigger.is_action_trigger()) {
        log_error("Expected action trigger for [%s]", trigger.get_name());
        return;
    }
    queue_handler(kLeaveHandler, kLeaveLabel, entering, trigger);
    --trigger.occupants_;
}

TriggerStatic::TriggerStatic(const char* name, const Matrix4x3& pose, const Vector3& extents,
                             ObjectHandle scene)
    : Trigger(name, pose, extents, scene) {}

TriggerStatic::~TriggerStatic() {
    if (physics_trigger_.empty()) return;
    PhysicsTrigger* trigger = physics_trigger();
    if (!trigger) {
        log_error(" Can't find assigned physics trigger object for trigger [%s]", get_name());
        return;
    }
    if (trigger->registered()) trigger->pop();
    trigger->release();
    PhysicsScene* physics = physics_scene();
    if (!physics) {
        log_error(" Cannot create static trigger [%s]: physics scene not found", get_name());
        return;
    }
    physics->release_trigger(trigger);
}

PhysicsScene* TriggerStatic::physics_scene() const {
    auto* scene = dynamic_cast<Scene*>(object_from_handle(get_scene_handle()));
    return scene ? scene->physics_scene() : nullptr;
}

bool TriggerStatic::scene_pushed() const {
    auto* scene = dynamic_cast<Scene*>(object_from_handle(get_scene_handle()));
    return scene && scene->pushed();
}

PhysicsTrigger* TriggerStatic::physics_trigger() const {
    return physics_trigger_.empty() ? nullptr
                                    : dynamic_cast<PhysicsTrigger*>(object_from_handle(physics_trigger_));
}

bool TriggerStatic::create() {
    PhysicsScene* physics = physics_scene();
    if (!physics) return log_error(" Cannot create static trigger [%s]: physics scene not found", get_name());
    if (physics->find_trigger(get_name()) >= 0)
        return log_error("Physics trigger with name [%s] already exist", get_name());
    physics_trigger_ = ObjectHandle(physics->create_trigger(*this)).index_value();
    return true;
}

bool TriggerStatic::set_enabled(bool enabled) {
    enabled_ = enabled;
    PhysicsTrigger* trigger = physics_trigger();
    if (!trigger)
        return log_error(" Can't find assigned physics trigger object for trigger [%s]", get_name());
    if (!enabled) {
        if (trigger->registered()) trigger->pop();
        return trigger->release();
    }
    if (!trigger->activate()) return false;
    if (scene_pushed() && !trigger->registered()) trigger->push();
    return true;
}

namespace {

// The game's triggers as the physics code sees them.
class GameTriggerSources : public PhysicsTriggerSources {
public:
    bool read_source(GameObject& object, Matrix4x3& pose, Vector3& extents) override {
        auto* trigger = dynamic_cast<Trigger*>(&object);
        if (!trigger) return false;
        pose = trigger->pose;
        extents = trigger->extents;
        return true;
    }
    void on_enter(GameObject& entering, GameObject& object) override {
        if (auto* trigger = dynamic_cast<Trigger*>(&object)) Trigger::on_enter(entering, *trigger);
    }
    void on_leave(GameObject& entering, GameObject& object) override {
        if (auto* trigger = dynamic_cast<Trigger*>(&object)) Trigger::on_leave(entering, *trigger);
    }
};

}  // namespace

PhysicsTriggerSources& game_trigger_sources() {
    static GameTriggerSources sources;
    return sources;
}
