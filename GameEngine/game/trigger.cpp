/*
 * Implements the scene's trigger boxes, from physics contact to script event. The physics code
 * reaches them through game_trigger_sources, which hands each contact to Trigger::on_enter or
 * on_leave. Those first offer it to handle_action_trigger, and only a trigger without the "^" mark
 * goes on to queue a script handler. TriggerStatic adds a body in the physics scene, held by
 * handle and looked up anew on each use, which enable switches on and off. Save and load share one
 * record layout, and the name functions share one text buffer.
 */
#include "game/trigger.h"

#include <cstring>
#include <new>

#include "core/character/model_controller.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/model/model.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "game/game_services.h"
#include "game/scene_triggers.h"
#include "game/triggers_core.h"

namespace {

constexpr char kNoPhysicsScene[] = " Cannot create static trigger [%s]: physics scene not found";
constexpr int32_t kLongestTriggerName = static_cast<int32_t>(Name128::kCapacity) - 1;

// The one buffer both name functions answer in.
Text512& shared_name_buffer() {
    // Callers must not pass a text from this buffer back in as a name, because format would then
    // read from the memory it is writing.
    static Text512 buffer;
    return buffer;
}

// An empty handle and a handle to something other than a scene both give null, so callers need
// only one test.
Scene* scene_of(ObjectHandle handle) {
    return handle.empty() ? nullptr : dynamic_cast<Scene*>(object_from_handle(handle));
}

// A free function, because the Trigger constructor needs the text for its base class, before any
// member of the trigger is set. A null name in scene "yard" gives "yard.load".
const char* object_name_for(ObjectHandle scene, const char* name) {
    return make_trigger_object_name(scene_of(scene), name ? name : "load");
}

// The handler call queues even with an empty handler name: the queue's own
// refusal, if any, is the only report.
void queue_handler(bool entering, GameObject& object, Trigger& trigger) {
    // Without installed handler names the text stays empty, and the event is still built and
    // pushed with it.
    const SceneTriggers* names = SceneTriggers::installed();
    const char* handler = "";
    if (names) handler = entering ? names->on_enter.c_str() : names->on_leave.c_str();
    ScriptEvent call;
    call.init3(handler, object.get_name(), trigger.get_name());
    if (ScriptSystem* scripts = ScriptSystem::instance())
        scripts->engine().push_event(call);
    else
        log_script_error("Can't post script event [%s]: no script system", call.text_form().c_str());
    call.release();
}

// Whether the model fits the action waypoint's target: a "$" group by the
// randomiser (which, on the first entry, also gives the waypoint its
// animations), else the model resource's name byte for byte.
bool matches_action_target(Model& model, X4Pose_Model& waypoint, bool first) {
    // The first character of model_name is skipped before comparing: "^$ab" leaves "$ab" and goes
    // to the group match, while "^ab" leaves "ab" and must equal the resource name.
    const char* target = waypoint.model_name.c_str() + 1;
    if (target[0] == '$') return X4Pose_Model::match_action_group(model, waypoint, first);
    return std::strcmp(model.resource_name(), target) == 0;
}

}  // namespace

const char* make_action_trigger_name(const char* name) {
    Text512& buffer = shared_name_buffer();
    buffer.format("^%s", name ? name : "");
    return buffer.c_str();
}

const char* make_trigger_object_name(const Scene* scene, const char* name) {
    Text512& buffer = shared_name_buffer();
    buffer.format("%s.%s", scene ? scene->get_name() : "", name ? name : "");
    return buffer.c_str();
}

// The name is matched through the scene's trigger set, so an action trigger has to be asked for
// with its "^". The result is null too when the handle no longer leads to a Trigger.
Trigger* find_current_trigger(const char* name) {
    Scene* scene = game_services().current_scene();
    TriggersCore* triggers = scene ? scene->triggers() : nullptr;
    if (!triggers || !name) return nullptr;
    const int32_t index = triggers->find_index(name);
    if (index < 0) return nullptr;
    return dynamic_cast<Trigger*>(object_from_handle(triggers->handle_at(index)));
}

// --- Trigger ---------------------------------------------------------------

Trigger::Trigger(const char* name, const Matrix4x3& pose, const Vector3& size, ObjectHandle scene)
    : GameObject(object_name_for(scene, name)), scene(scene), pose(pose), size(size) {
    own_name.assign(name ? name : "load");
}

ObjectHandle Trigger::get_scene_handle() const {
    if (scene.empty()) {
        report_object_error(this, "Memory broken in GameObject index access");
        return ObjectHandle();
    }
    return scene;
}

Scene* Trigger::owner_scene() const {
    return scene_of(scene);
}

// A plain trigger has no body, so the handle in the record is read into a local and dropped. It
// must still be read, as it is the record's first field.
int32_t Trigger::load(DataStream& stream) {
    int32_t physics_trigger = 0;
    return load_record(stream, physics_trigger);
}

// The order of the writes is the file layout, and load_record must mirror it. The fixed part takes
// 4 + 1 + 48 + 12 + 4 + 1 = 70 bytes, which is kRecordSize. The length fits its single byte
// because the own name holds at most 127 characters.
int32_t Trigger::save_record(DataStream& stream, int32_t physics_trigger) {
    const auto length = static_cast<uint8_t>(own_name.length());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, physics_trigger)) ||
        !add_count(total, write_value(stream, enabled)) || !add_count(total, write_matrix4x3(stream, pose)) ||
        !add_count(total, write_vector3(stream, size)) ||
        !add_count(total, write_value(stream, inside_count)) ||
        !add_count(total, write_value(stream, length)))
        return total;
    if (length > 0) add_count(total, stream.write(own_name.c_str(), length));
    return total;
}

// The fields go straight into the trigger, so a record cut short leaves those already read
// changed. The enabled flag is restored as a bare value here: nothing in this function activates
// or pushes a body.
int32_t Trigger::load_record(DataStream& stream, int32_t& physics_trigger) {
    int32_t total = 0;
    uint8_t length = 0;
    if (!add_count(total, read_value(stream, physics_trigger)) ||
        !add_count(total, read_value(stream, enabled)) || !add_count(total, read_matrix4x3(stream, pose)) ||
        !add_count(total, read_vector3(stream, size)) ||
        !add_count(total, read_value(stream, inside_count)) ||
        !add_count(total, read_value(stream, length))) {
        log_error("Can't read trigger [%s]: record cut short", get_name());
        return total;
    }
    // Checked before any name byte is read: a length byte can say up to 255, while the local
    // buffer holds 127 characters and a terminator.
    if (length > kLongestTriggerName || length > stream.remaining()) {
        log_error("Can't read trigger [%s]: name of %u characters is longer than %i or than the record",
                  get_name(), static_cast<unsigned>(length), kLongestTriggerName);
        return -1;
    }
    // Read into a local first, so that a failed read leaves own_name as it was.
    Name128 name;
    if (length > 0 && !add_count(total, stream.read(name.data(), length))) return total;
    own_name.assign(name.c_str());
    // The repository saves the object under its made name: keep it the loaded trigger's.
    set_name(make_trigger_object_name(owner_scene(), own_name.c_str()));
    return total;
}

// --- Enter and leave -------------------------------------------------------

void Trigger::on_enter(GameObject& object, Trigger& trigger) {
    if (handle_action_trigger(trigger, object, true)) return;
    queue_handler(true, object, trigger);
    ++trigger.inside_count;
}

void Trigger::on_leave(GameObject& object, Trigger& trigger) {
    if (handle_action_trigger(trigger, object, false)) return;
    queue_handler(false, object, trigger);
    --trigger.inside_count;
}

// The result says whose job the contact is, not whether something played. An action trigger
// answers true even when its waypoint is missing or the object does not match, which keeps the
// contact from reaching the script handlers.
bool Trigger::handle_action_trigger(Trigger& trigger, GameObject& object, bool entering) {
    if (!trigger.is_action_trigger()) return false;
    // Taken before the count moves, since it must tell whether the box was empty when this object
    // came.
    const bool first = trigger.inside_count == 0;
    // The trigger "^door" belongs to the waypoint "door", so the mark is skipped for the lookup.
    X4Pose* found = game_services().find_waypoint_by_name(trigger.get_name() + 1);
    if (!found || found->get_type() != X4Pose::kModel) {
        log_error("Expected action trigger for [%s]", trigger.get_name());
        return true;
    }
    auto& waypoint = static_cast<X4Pose_Model&>(*found);
    Model* model = object.get_type() == kObjectModel ? dynamic_cast<Model*>(&object) : nullptr;
    // Objects that are not models, and models whose controller is absent or does not allow trigger
    // actions, are ignored without being counted.
    if (!model || !model->controller || !model->controller->allows_trigger_actions()) return true;
    if (!matches_action_target(*model, waypoint, first)) return true;
    if (!entering) {
        --trigger.inside_count;
        return true;
    }
    // Counted before the checks below, so a matching model that plays nothing still occupies the
    // box, and the next one to enter is not the first.
    ++trigger.inside_count;
    if (first && model->pushed()) {
        // The draw is a remainder of 100, compared with texture_set as a threshold: with
        // texture_set 30, a draw of 29 plays nothing and a draw of 30 plays the sequence.
        const int32_t draw = random_int15() % 100;
        if (draw >= waypoint.texture_set) model->play_waypoint_sequence(waypoint.name.c_str(), false);
    }
    return true;
}

// --- TriggerStatic ---------------------------------------------------------

TriggerStatic::TriggerStatic(const Vector3& size, const Matrix4x3& pose, Scene& scene, const char* name)
    : Trigger(name, pose, size, ObjectHandle(&scene)) {
    PhysicsScene* physics = scene.physics_scene();
    if (!physics) {
        log_error(kNoPhysicsScene, get_name());
        return;
    }
    // A trigger made by create_for_load stops here without a body; load then fills physics_trigger
    // from the record.
    if (!name) return;
    if (physics->find_trigger(get_name()) >= 0) {
        log_error("Physics trigger with name [%s] already exist", get_name());
        return;
    }
    // Only the index part of the handle is kept, which is the form find_physics_trigger turns back
    // into an object. The early returns above leave it 0, meaning no body.
    physics_trigger = static_cast<int32_t>(ObjectHandle(physics->create_trigger(*this)).index_value());
}

// The order matters: the body leaves the simulation, gives up its box, and only then goes back to
// the physics scene. That scene is found through the owner scene's handle, so the owner has to be
// alive still for the body to be handed back.
TriggerStatic::~TriggerStatic() {
    if (PhysicsTrigger* body = find_physics_trigger()) {
        if (body->registered()) body->pop();
        body->release();
        if (PhysicsScene* physics = physics_scene())
            physics->release_trigger(body);
        else
            log_error(kNoPhysicsScene, get_name());
    }
    physics_trigger = 0;
}

TriggerStatic* TriggerStatic::create_for_load(Scene& scene) {
    return new (std::nothrow) TriggerStatic(Vector3{}, Matrix4x3{}, scene, nullptr);
}

PhysicsScene* TriggerStatic::physics_scene() const {
    Scene* owner = owner_scene();
    return owner ? owner->physics_scene() : nullptr;
}

PhysicsTrigger* TriggerStatic::find_physics_trigger() const {
    if (physics_trigger == 0) return nullptr;
    return dynamic_cast<PhysicsTrigger*>(object_from_handle(ObjectHandle(physics_trigger)));
}

// The flag changes only after the body has followed, so a missing body or a failed activate leaves
// the old state, and the call can be repeated.
bool TriggerStatic::enable(bool on) {
    if (on == (enabled != 0)) return false;
    PhysicsTrigger* body = find_physics_trigger();
    if (!body) return log_error(" Can't find assigned physics trigger object for trigger [%s]", get_name());
    if (on) {
        if (!body->activate()) return false;
        Scene* owner = owner_scene();
        // In a scene that is not pushed the body is activated but stays unregistered, and the
        // trigger counts as enabled all the same.
        if (!body->registered() && owner && owner->pushed()) body->push();
        enabled = 1;
        return true;
    }
    if (body->registered()) body->pop();
    body->release();
    enabled = 0;
    return true;
}

// --- The physics code's view -----------------------------------------------

namespace {

// Adapts the physics code's plain GameObject references to Trigger. In the contact calls the first
// object is the one that moved and the second is the trigger; a second object of another type is
// ignored.
class GameTriggerSources : public PhysicsTriggerSources {
public:
    bool read_source(GameObject& object, Matrix4x3& pose, Vector3& extents) override {
        auto* trigger = dynamic_cast<Trigger*>(&object);
        // The pose and extents are left untouched on this refusal.
        if (!trigger) return false;
        pose = trigger->pose;
        extents = trigger->size;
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

// The object has no state of its own, so one static instance serves every caller and lives until
// the program ends.
PhysicsTriggerSources& game_trigger_sources() {
    static GameTriggerSources sources;
    return sources;
}
