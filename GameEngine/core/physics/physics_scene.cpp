/*
 * Turns elapsed game time into batches of fixed PhysX steps and moves the scene's models and
 * triggers on and off the engine's scene stack. create() or adopt_restored_scene() supplies the
 * SDK scene, and push() registers with the engine, pushes the members and settles the world. From
 * then on simulate() starts a batch and fetch_results() has to collect it before simulate() will
 * start another; kSimulating marks the time between. Models and triggers are held as handles and
 * resolved when used, so an entry may turn out dead. Teardown needs both lists empty, and drops
 * surfaces and controllers before the SDK scene.
 */
#include "core/physics/physics_scene.h"

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_allocator.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_reports.h"
#include "core/physics/physics_settings.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/system/clock.h"

namespace phys = platform::phys;

// Group 6 holds the trigger shapes; 7 the static triangle meshes.
const uint8_t PhysicsScene::kGroupCollision[kGroupCount][kGroupCount] = {
    {0, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// 6: start and end of touch are reported.
const uint8_t PhysicsScene::kGroupPairFlags[kGroupCount][kGroupCount] = {
    {0, 0, 6, 6, 0, 0, 6, 0}, {0, 0, 6, 6, 0, 0, 0, 0}, {6, 6, 6, 6, 6, 6, 6, 6}, {6, 6, 6, 6, 6, 6, 6, 6},
    {0, 0, 6, 6, 0, 0, 6, 0}, {0, 0, 6, 6, 0, 0, 0, 0}, {6, 0, 6, 6, 6, 0, 0, 0}, {0, 0, 6, 6, 0, 0, 0, 0},
};

namespace {

phys::Vec3 to_vec3(const Vector3& v) {
    return phys::Vec3{v.x, v.y, v.z};
}

enum class Walk { kPush, kPop };

}  // namespace

PhysicsScene::PhysicsScene(const char* name, ObjectHandle owner) : GameObject(name), owner_(owner) {}

// Only reports a live SDK scene or leftover members, it does not free them: release() has to run
// before the delete. After a proper release() the calls at the end find no controller manager left
// to drop.
PhysicsScene::~PhysicsScene() {
    if (sdk_scene_) log_system_error(" Physics NxScene not deleted: Can't delete physics scene");
    if (!models_.empty())
        log_system_error(" Not all physics models scene references deleted: Can't delete physics scene");
    if (!triggers_.empty())
        log_system_error(" Not all physics triggers scene references deleted: Can't delete physics scene");
    if (controller_manager_ && controller_manager_->get_nb_controllers() != 0)
        log_system_error(
            " Not all character controllers removed from physics scene: Can't delete physics scene");
    if (surfaces_.count() != 0)
        log_system_error(" Not all physics surfaces removed from physics scene: Can't delete physics scene");
    surfaces_.release(sdk_scene_, (flags & kSimulating) != 0);
    release_controller_manager();
}

PhysicsScene* PhysicsScene::create_instance(const char* name) {
    return new PhysicsScene(name, ObjectHandle());
}

PhysicsScene* PhysicsScene::create_for_scene(GameObject& render_scene) {
    return new PhysicsScene(render_scene.get_name(), ObjectHandle(&render_scene));
}

// Resolves the owner on each call, so the result follows the owner's name and falls back to the
// fixed text once the owner is gone. The name given to the constructor is not what comes back
// here.
const char* PhysicsScene::get_name() const {
    ObjectRepository* repository = ObjectRepository::instance();
    GameObject* owner = owner_.empty() || !repository ? nullptr : repository->resolve(owner_);
    return owner ? owner->get_name() : "Unlinked physics scene";
}

// Can be called again to replace the SDK scene. release() refuses while models or triggers are
// listed, and then this fails too with the old scene left in place.
bool PhysicsScene::create() {
    if (sdk_scene_ && !release()) return log_error("Fail release physics scene before initialization");
    PhysicsEngine* engine = PhysicsEngine::instance();
    // A failure here is only logged; the null test on the SDK pointer below decides whether to go
    // on.
    if (engine && !engine->create_sdk()) log_error(" Physics SDK not INITIALIZIZED");
    phys::Sdk* sdk = engine ? engine->sdk() : nullptr;
    if (!sdk) return log_error("Can't create physics scene [%s]: PhysiX SDK NOT created", get_name());

    phys::SceneDesc desc;
    desc.gravity = phys::Vec3{0.0f, -9.81f, 0.0f};
    desc.user_notify = nullptr;
    desc.user_trigger_report = engine->trigger_report();
    desc.user_contact_report = engine->contact_report();
    // The SDK cuts each simulate call into sub-steps of this length, at most 32 of them, which
    // covers 0.4 seconds. Both the frame batches of about 0.05 and the settling time of 0.25 fit
    // in that.
    desc.max_timestep = 0.0125f;
    desc.max_iter = 32;
    desc.time_step_method = phys::NX_TIMESTEP_FIXED;
    desc.sim_type = phys::NX_SIMULATION_SW;
    // Stores this object's handle value, not its address, so whoever reads it back from the SDK
    // scene has to resolve it.
    desc.user_data = ObjectHandle(this).index_value();
    if (!desc.is_valid())
        return log_error(" Invalid descriptor of physics scene [%s]: Scene initialization failed",
                         get_name());
    sdk_scene_ = sdk->create_scene(desc);
    if (!sdk_scene_) return log_error(" Can't create physics scene [%s]: Physics SDK ERROR", get_name());
    return setup_collision_groups();
}

bool PhysicsScene::setup_collision_groups() {
    if (!sdk_scene_) return log_error("Can't setup collisions groups: physics scene not created");
    // A pair passes the mask filter when the combined masks, taken as a bool, equal this value.
    // With OR against constants that add no bits and AND between the two shapes, shapes whose
    // masks share a bit are filtered out: masks 1 and 3 ignore each other, 1 and 2 can touch.
    sdk_scene_->set_filter_bool(false);
    sdk_scene_->set_filter_constant0(phys::GroupsMask());
    sdk_scene_->set_filter_constant1(phys::GroupsMask());
    sdk_scene_->set_filter_ops(phys::NX_FILTEROP_OR, phys::NX_FILTEROP_OR, phys::NX_FILTEROP_AND);
    // Starting each row at its own column visits every pair once, 36 calls for 8 groups. An edit
    // below the diagonal therefore has no effect: for groups 0 and 6 the entry [0][6] is read and
    // [6][0] is not. Keep both halves equal when changing a table.
    for (uint16_t row = 0; row < kGroupCount; ++row)
        for (uint16_t column = row; column < kGroupCount; ++column)
            sdk_scene_->set_group_collision_flag(row, column, kGroupCollision[row][column] != 0);
    for (uint16_t row = 0; row < kGroupCount; ++row)
        for (uint16_t column = row; column < kGroupCount; ++column)
            sdk_scene_->set_actor_group_pair_flags(row, column, kGroupPairFlags[row][column]);
    return true;
}

void PhysicsScene::simulate(const CurrentTime& time) {
    // Time is added before the running check, so frames that pass while a batch is still out are
    // not lost; they count at the next call that can start one, up to the cap.
    accumulator_ += time.game.delta;
    if (flags & kSimulating) return;
    // Time above the cap is dropped, so after a long stall the world falls behind the clock
    // instead of running a growing number of steps.
    if (accumulator_ > kMaxAccumulated) accumulator_ = kMaxAccumulated;
    // Rounds down and keeps the rest for later: 0.03 gives 2 steps and leaves about 0.005. At the
    // cap the result is 4, not 5, because 0.0125f is slightly above 0.0125 and the quotient stays
    // just under 5.
    const int32_t steps = static_cast<int32_t>(accumulator_ / kStep);
    accumulator_ -= steps * kStep;
    // The whole steps are already taken from the accumulator here, so time does not pile up while
    // there is no SDK scene.
    if (steps < 1 || !sdk_scene_) return;
    flags &= ~kStepped;
    sdk_scene_->simulate(static_cast<float>(steps * kStep));
    sdk_scene_->flush_stream();
    flags |= kSimulating;
}

// Waits until the running batch is finished, so it can hold up the caller. Does nothing when no
// batch was started.
void PhysicsScene::fetch_results() {
    if (!(flags & kSimulating)) return;
    if (sdk_scene_) {
        uint32_t error = 0;
        // A false result without an error code means the batch is not ready yet and is asked for
        // again after a short sleep; an error code ends the wait.
        while (!sdk_scene_->fetch_results(phys::NX_RIGID_BODY_FINISHED, true, &error)) {
            if (error != 0) {
                log_error("Failed physics fetch results. Error [%i]", static_cast<int32_t>(error));
                break;
            }
            platform::sleep_ms(1);
        }
    }
    // Cleared after an error too. Left set, it would make simulate() do nothing but accumulate.
    flags &= ~kSimulating;
    if (!sdk_scene_) return;

    float max_timestep = 0.0f;
    uint32_t max_iter = 0;
    phys::TimeStepMethod method = phys::NX_TIMESTEP_FIXED;
    uint32_t sub_steps = 0;
    sdk_scene_->get_timing(max_timestep, max_iter, method, &sub_steps);
    // Without a sub-step nothing has moved: the controllers are not updated, kStepped is not set
    // and a pending kResyncControllers waits for a later fetch.
    if (sub_steps == 0) return;
    // The models' controllers report the changed scene once physics models
    // carry controllers; the flag is spent here either way.
    flags &= ~kResyncControllers;
    if (controller_manager_) controller_manager_->update_controllers();
    flags |= kStepped;
}

// Runs and collects one batch on the spot, outside the accumulator, so no game time is used up.
// The SDK pointer is not tested here; callers check it first.
void PhysicsScene::settle() {
    sdk_scene_->simulate(kSettleTime);
    sdk_scene_->flush_stream();
    flags |= kSimulating;
    fetch_results();
}

namespace {

// Pushes or pops each member of a list, with a keep-alive report after each;
// false at the first dead entry or failing member.
bool walk_members(PhysicsScene& scene, const DynamicArray<uint32_t>& handles, Walk walk,
                  const char* dead_line, const char* failed_line) {
    for (int32_t i = 0; i < handles.count(); ++i) {
        // A zero handle counts as dead without a lookup.
        GameObject* member = handles[i] == 0 ? nullptr : object_from_handle(ObjectHandle(handles[i]));
        if (!member) return log_error(dead_line, i, scene.get_name());
        // A model whose own push failed is left to the next push.
        const bool unpushed_model = walk == Walk::kPop && member->get_type() == kObjectPhysicsModel &&
                                    !static_cast<PhysicsModel*>(member)->pushed();
        if (unpushed_model) {
            report_loading_progress(16, 0.0f);
            continue;
        }
        const bool done = walk == Walk::kPush ? member->push() : member->pop();
        if (!done) return log_error(failed_line, member->get_name(), scene.get_name());
        report_loading_progress(16, 0.0f);
    }
    return true;
}

}  // namespace

// Registers first, then pushes models before triggers, and settles last so that the step runs with
// all members in place.
bool PhysicsScene::push() {
    if (flags & kRegistered) return log_error("Physics scene [%s] already registered", get_name());
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (!engine || !engine->register_scene(*this)) return false;
    if (!walk_members(*this, models_, Walk::kPush,
                      "Physics scene Push: Physics Model [%i] in scene [%s] has NULL ptr",
                      "Physics scene Push: Cannot push physics model [%s] to scene [%s]"))
        return false;
    if (!walk_members(*this, triggers_, Walk::kPush,
                      "Physics scene Push: Physics trigger [%i] in scene [%s] has NULL ptr",
                      "Physics scene Push:  Cannot push physics trigger [%s] to scene [%s]"))
        return false;
    // A state restored from a save is the settled state it was saved in: a
    // further step would make the world differ from its save.
    if (sdk_scene_ && !restored_unstepped_) settle();
    // The exemption holds for one push only; after a later pop and push the scene settles as
    // usual.
    restored_unstepped_ = false;
    return true;
}

// Settles while the scene is still registered and its members are still in it, then unregisters
// and pops models before triggers.
bool PhysicsScene::pop() {
    if (!(flags & kRegistered))
        return log_error("Can't pop physics scene [%s] from stack: register first", get_name());
    if (sdk_scene_) settle();
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (!engine || !engine->unregister_scene(*this)) return false;
    if (!walk_members(*this, models_, Walk::kPop,
                      "Physics scene Pop: Physics Model [%i] in scene [%s] has NULL ptr",
                      "Physics scene Pop: Cannot pop physics model [%s] to scene [%s]"))
        return false;
    return pop_triggers();
}

bool PhysicsScene::simulate_late(const CurrentTime& time, uint32_t update_flags) {
    if (!sdk_scene_) return false;
    // With no game time passed the triggers are left alone, and that counts as success. Otherwise
    // dead handles are skipped and the triggers' own results are ignored.
    if (time.game.delta == 0.0) return true;
    for (uint32_t handle : triggers_)
        if (GameObject* trigger = object_from_handle(ObjectHandle(handle)))
            trigger->simulate_late(time, update_flags);
    return true;
}

bool PhysicsScene::prepare_render(const CurrentTime& time, uint32_t update_flags) {
    if (!sdk_scene_) return false;
    if (time.game.delta == 0.0) return true;
    for (uint32_t handle : triggers_)
        if (GameObject* trigger = object_from_handle(ObjectHandle(handle)))
            trigger->prepare_render(time, update_flags);
    return true;
}

// Purges the controllers before their manager goes. Resetting the pointer makes a second call
// harmless, which the destructor relies on after release() or detach_sdk().
void PhysicsScene::release_controller_manager() {
    if (!controller_manager_) return;
    controller_manager_->purge_controllers();
    phys::release_controller_manager(controller_manager_);
    controller_manager_ = nullptr;
}

// Refuses, with nothing changed, while a model or trigger is still listed.
bool PhysicsScene::release() {
    if (!models_.empty())
        return log_error(" Can't release physics scene [%s]: Delete all physics models before scene release",
                         get_name());
    if (!triggers_.empty())
        return log_error(
            " Can't release physics scene [%s]: Delete all physics triggers before scene release",
            get_name());
    // Has to come before the SDK scene is released, since the surface list is handed that scene to
    // work on.
    surfaces_.release(sdk_scene_, (flags & kSimulating) != 0);
    // The kit's controllers live in the SDK scene: they go before it.
    release_controller_manager();
    if (sdk_scene_) {
        PhysicsEngine* engine = PhysicsEngine::instance();
        if (phys::Sdk* sdk = engine ? engine->get_sdk() : nullptr) sdk->release_scene(*sdk_scene_);
        sdk_scene_ = nullptr;
        restored_unstepped_ = false;
    }
    // A batch still marked as running went with its scene. A flag left set would keep simulate()
    // from starting on the next one.
    flags &= ~kSimulating;
    return true;
}

// Unlike release(), this does not insist on empty lists and does not release the SDK scene itself:
// the pointer is just forgotten, as the scene goes with the SDK.
void PhysicsScene::detach_sdk() {
    // Materials and controllers go while the SDK still exists; the surface
    // records they name are about to be dropped too.
    surfaces_.release(sdk_scene_, false);
    release_controller_manager();
    sdk_scene_ = nullptr;
    restored_unstepped_ = false;
    flags &= ~kSimulating;
}

// Updates the controllers at once and also leaves the flag set until a fetch that ran sub-steps.
void PhysicsScene::mark_restored() {
    flags |= kResyncControllers;
    if (controller_manager_) controller_manager_->update_controllers();
}

bool PhysicsScene::check_overlap_capsule(const Capsule& capsule) {
    if (!sdk_scene_) return false;
    phys::Capsule shape;
    shape.segment.p0 = to_vec3(capsule.start);
    shape.segment.p1 = to_vec3(capsule.end);
    shape.radius = capsule.radius;
    // The mask has one bit per group: 157 is 1 + 4 + 8 + 16 + 128, so bits 0, 2, 3, 4 and 7.
    // Shapes in groups 1, 5 and 6 are not reported, triggers among them.
    return sdk_scene_->check_overlap_capsule(shape, phys::NX_ALL_SHAPES, kOverlapGroups);
}

bool PhysicsScene::check_overlap_box(const PhysicsBox& box) {
    if (!sdk_scene_) return false;
    phys::Box shape;
    shape.center = to_vec3(box.center);
    // Half sizes of 1, 2, 1 are queried as 1, 1, 1, a box 2 units high about the same centre.
    shape.extents = phys::Vec3{box.half_size.x, box.half_size.y * 0.5f, box.half_size.z};
    // The layer's matrices hold each local axis in a column.
    for (int axis = 0; axis < 3; ++axis) {
        shape.rot.m[0][axis] = box.axes[axis].x;
        shape.rot.m[1][axis] = box.axes[axis].y;
        shape.rot.m[2][axis] = box.axes[axis].z;
    }
    return sdk_scene_->check_overlap_obb(shape, phys::NX_ALL_SHAPES, kOverlapGroups);
}

float PhysicsScene::raycast_closest(const Vector3& origin, const Vector3& direction, Vector3& normal,
                                    float maximum, uint32_t group_mask) {
    if (!sdk_scene_) return maximum;
    phys::Ray ray{to_vec3(origin), to_vec3(direction)};
    phys::RaycastHit hit;
    // The hint flags name the hit fields wanted from the SDK. Reading another field of the hit
    // below needs its flag added here.
    if (!sdk_scene_->raycast_closest_shape(ray, phys::NX_ALL_SHAPES, hit, group_mask, maximum,
                                           phys::NX_RAYCAST_DISTANCE | phys::NX_RAYCAST_NORMAL))
        return maximum;
    // Written only on a hit, so a caller should read the normal only when the returned distance is
    // below the maximum.
    normal = Vector3{hit.world_normal.x, hit.world_normal.y, hit.world_normal.z};
    return hit.distance;
}

SceneSurface* PhysicsScene::find_ground_surface(const Vector3& point, float distance) {
    if (!sdk_scene_) return nullptr;
    // The raised start lets a point lying on the floor, or slightly inside it, still find that
    // floor. The distance counts from the raised start: with 2 the ray ends 1.5 below the point,
    // and with less than 0.5 it does not reach the point at all.
    phys::Ray ray{phys::Vec3{point.x, point.y + 0.5f, point.z}, phys::Vec3{0.0f, -1.0f, 0.0f}};
    phys::RaycastHit hit;
    if (!sdk_scene_->raycast_closest_shape(ray, phys::NX_STATIC_SHAPES, hit, 0xffffffff, distance,
                                           phys::NX_RAYCAST_DISTANCE | phys::NX_RAYCAST_MATERIAL))
        return nullptr;
    if (hit.distance > distance) return nullptr;
    // The hit yields just an SDK material index; the scene's own surface list turns it back into a
    // surface.
    return surfaces_.find_by_material(hit.material_index);
}

// Refuses to replace an existing manager. The manager is built on the engine's allocator, so
// without an engine there is none.
bool PhysicsScene::create_controller_manager() {
    if (controller_manager_) return log_error("Can't create physics controller manager: already exist");
    PhysicsEngine* engine = PhysicsEngine::instance();
    PhysicsUserAllocator* allocator = engine ? engine->allocator() : nullptr;
    controller_manager_ = allocator ? phys::create_controller_manager(allocator) : nullptr;
    if (!controller_manager_) return log_error("Failed create physics controller manager");
    return true;
}

// Makes the manager on first use. The up axis, slope, skin, step height, callback and interaction
// flag set by the caller are overwritten; the rest of the descriptor has to be filled in
// beforehand, or the validity check refuses it.
phys::Controller* PhysicsScene::create_controller(phys::ControllerDesc& desc) {
    if (!controller_manager_ && !create_controller_manager()) return nullptr;
    if (!sdk_scene_) {
        log_error("Can't create physics controller: create scene first");
        return nullptr;
    }
    const CharacterControllerSettings& settings = physics_settings().controller;
    desc.up_direction = phys::NX_Y;
    desc.slope_limit = settings.chr_slope_limit;
    desc.skin_width = settings.chr_skin_width;
    desc.step_offset = settings.chr_step_height;
    PhysicsEngine* engine = PhysicsEngine::instance();
    desc.callback = engine ? engine->controller_report() : nullptr;
    desc.interaction_flag = phys::NXIF_INTERACTION_USE_FILTER;
    if (!desc.is_valid()) {
        log_error(" Cannot create physics controller. Invalid descriptor");
        return nullptr;
    }
    return controller_manager_->create_controller(sdk_scene_, desc);
}

// Fails without touching anything when an SDK scene is already held, so release the old one first.
bool PhysicsScene::adopt_restored_scene(phys::Scene* scene) {
    if (sdk_scene_) return false;
    sdk_scene_ = scene;
    if (!sdk_scene_) return false;
    // Makes the next push() skip its settling step.
    restored_unstepped_ = true;
    setup_collision_groups();
    PhysicsEngine* engine = PhysicsEngine::instance();
    // The group tables and the report objects are set anew, so that the restored scene uses those
    // of the running engine.
    sdk_scene_->set_user_notify(nullptr);
    sdk_scene_->set_user_contact_report(engine ? engine->contact_report() : nullptr);
    sdk_scene_->set_user_trigger_report(engine ? engine->trigger_report() : nullptr);
    return true;
}

// The order of the fields is the format: load() reads the same sequence, so a change has to be
// made in both. Writing stops at the first failure and returns the total so far.
int32_t PhysicsScene::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, flags)) ||
        !add_count(total, write_value(stream, accumulator_)) ||
        !add_count(total, write_value(stream, owner_.value)) ||
        !add_count(total, write_dword_array(stream, models_)) ||
        !add_count(total, write_dword_array(stream, triggers_)))
        return total;
    add_count(total, surfaces_.save(stream));
    return total;
}

int32_t PhysicsScene::load(DataStream& stream) {
    int32_t total = 0;
    uint32_t read_flags = 0;
    if (!add_count(total, read_value(stream, read_flags))) return total;
    // These bits describe the running session, not the saved state. A loaded scene is not on the
    // engine's stack, and with kRegistered kept push() would refuse it. A saved 0x100006 comes
    // back as 0x100000: kStepped stays, registered and simulating go.
    flags = read_flags & ~(kRegistered | kSimulating | kLoadCleared);
    if (!add_count(total, read_value(stream, accumulator_)) ||
        !add_count(total, read_value(stream, owner_.value)))
        return total;
    // Emptied before reading, so handles from before the load do not survive even when a read
    // fails.
    models_.free();
    triggers_.free();
    if (!add_count(total, read_dword_array(models_, stream)) ||
        !add_count(total, read_dword_array(triggers_, stream)))
        return total;
    add_count(total, surfaces_.load(stream));
    return total;
}

namespace {

// The scene handle and subtype are not used; the owner arrives later, when load() reads it from
// the record.
GameObject* load_physics_scene(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    return PhysicsScene::create_instance(name);
}

}  // namespace

// Can be called repeatedly: a factory already installed for this kind is kept.
void register_physics_scene_factory() {
    if (!object_factory(kObjectPhysicsScene))
        register_object_factory(kObjectPhysicsScene, &load_physics_scene);
}
