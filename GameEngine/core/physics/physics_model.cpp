/*
 * Turns loaded physics data into live actors and joints of one scene and takes them down again.
 * Initialisation builds a slot per rigit, checks which roles the slots hold, and then builds the
 * joints, which need the finished actors; release runs the other way and may give up the shared
 * data at the end. In between, poses pass both ways between the owning object and the actors, and
 * one main slot stands for the whole model when there is a controller or a master. Loading a saved
 * game restores only the bookkeeping, and the relink functions then attach the restored SDK
 * objects by a packed link number.
 */
#include "core/physics/physics_model.h"

#include <cstring>
#include <exception>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/physics/physics_joint.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_rigit.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"

namespace phys = platform::phys;

namespace {

// Null for a null object and for an object of another type, so callers can pass the result of a
// handle lookup straight in.
Model* as_model(GameObject* object) {
    return object && object->get_type() == kObjectModel ? static_cast<Model*>(object) : nullptr;
}

// Whether another model of the scene is built from the same data. Models of
// a scene that is not pushed hold no reference on it, yet need its rigits.
bool data_shared(const PhysicsModel& model) {
    const PhysicsScene* scene = model.physics_scene_object();
    if (!scene || !model.data) return false;
    // The model itself is skipped, so the answer is about the others only. Handles that no longer
    // resolve are skipped too.
    for (uint32_t handle : scene->models()) {
        const GameObject* object = object_from_handle(ObjectHandle(handle));
        if (object && object != &model && object->get_type() == kObjectPhysicsModel &&
            static_cast<const PhysicsModel*>(object)->data == model.data)
            return true;
    }
    return false;
}

}  // namespace

// Height from the owner's origin to the middle of a controller: half the height plus the radius,
// scaled by y, plus a skin allowance that is not scaled. With height 1.2, radius 0.4 and scale.y 2
// this is (0.6 + 0.4) * 2 = 2.0 plus the allowance. set_pose adds this value and
// read_controller_pose subtracts it, so both must keep using the same function.
float controller_lift(const X4PhysicsRigit& rigit, const Vector3& scale) {
    const PhysicsSettings& settings = physics_settings();
    return (rigit.get_height() * 0.5f + rigit.get_radius()) * scale.y +
           settings.debug.controller_skin_multiplier * settings.controller.chr_skin_width;
}

// Only stores the handles and the data pointer. Nothing is read or built until initialize() or
// load().
PhysicsModel::PhysicsModel(const char* name, X4PhysicsModelData* data, ObjectHandle physics_scene,
                           ObjectHandle owner)
    : GameObject(name), physics_scene(physics_scene), owner(owner), data(data) {}

PhysicsModel::~PhysicsModel() {
    if (slots.count() > 0) log_error(" Unreleased physics model [%s]: Not all actors released", get_name());
    if (joints.count() > 0) log_error(" Unreleased physics model [%s]: Not all joints released", get_name());
    // Does nothing unless the model was initialised, which is why the two calls after it are still
    // needed. They find empty arrays when this one did the work.
    release();
    // What a failed or unfinished initialisation left.
    release_joints();
    release_slots();
}

const char* PhysicsModel::get_name() const {
    const ObjectHandle self(this);
    if (!owner.empty()) {
        // An owner handle that points back at this model would make the call below recurse without
        // end, so it is answered with a fixed text. The scene handle gets the same test.
        if (owner.index_value() == self.index_value()) return "LOOP OBJ LINK";
        const GameObject* object = object_from_handle(owner);
        return object ? object->get_name() : "Unlinked physics model";
    }
    // The scene's name is used only when there is no owner handle. An owner handle that no longer
    // resolves gives the unlinked text instead.
    if (!physics_scene.empty()) {
        if (physics_scene.index_value() == self.index_value()) return "LOOP SCENE LINK";
        if (const GameObject* object = object_from_handle(physics_scene)) return object->get_name();
    }
    return "Unlinked physics model";
}

void PhysicsModel::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

// push() and pop() only test the flag and hand over to the data; set_pushed() is what changes it.
// False also when the model has no data.
bool PhysicsModel::push() {
    if (flags & kPushed) return log_error("Can't push physics model [%s] twice", get_name());
    return data && data->push_instance(*this);
}

bool PhysicsModel::pop() {
    if (!(flags & kPushed)) return log_error("Can't pop physics model [%s]: push first", get_name());
    return data && data->pop_instance(*this);
}

// The handle is resolved anew on each call and the type is checked before the cast. Callers must
// be ready for null, and should not keep the pointer in place of the handle.
PhysicsScene* PhysicsModel::physics_scene_object() const {
    if (physics_scene.empty()) return nullptr;
    GameObject* object = object_from_handle(physics_scene);
    return object && object->get_type() == kObjectPhysicsScene ? static_cast<PhysicsScene*>(object) : nullptr;
}

GameObject* PhysicsModel::owner_object() const {
    return owner.empty() ? nullptr : object_from_handle(owner);
}

phys::Scene* PhysicsModel::sdk_scene() const {
    const PhysicsScene* scene = physics_scene_object();
    return scene ? scene->sdk_scene() : nullptr;
}

// A model without a scene counts as not simulating; the joint functions test for the missing scene
// separately.
bool PhysicsModel::scene_simulating() const {
    const PhysicsScene* scene = physics_scene_object();
    return scene && (scene->flags & PhysicsScene::kSimulating);
}

// Despite being const, this may load and allocate the data. Null for a missing record or an
// element out of range, so a main_slot of -1 can be passed in directly.
const X4PhysicsRigit* PhysicsModel::rigit(int32_t element) const {
    if (!data) return nullptr;
    // A scene that was left released the data nobody referenced; a model
    // placed meanwhile reads it again as its scene's push would. A record
    // that failed once stays unavailable and is not retried.
    if (!data->entry.has(kResourceHeaderLoaded) && !data->entry.has(kResourceUnavailable) &&
        data->load_again())
        data->allocate();
    const PhysicsModelData* model = data->model_data();
    if (!model || element < 0 || element >= model->rigits.count()) return nullptr;
    return model->rigits[element];
}

const char* PhysicsModel::data_name() const {
    return data ? data->name() : "NULL";
}

// The pointer leads into the slot array and is invalid once the slots are freed or resized. Null
// when the model has neither a controller nor a master.
PhysicsActor* PhysicsModel::main_actor() {
    return main_slot >= 0 && main_slot < slots.count() ? &slots[main_slot] : nullptr;
}

// ---------------------------------------------------------------------------
// Building and releasing

void PhysicsModel::release_slots() {
    for (int32_t i = 0; i < slots.count(); ++i) {
        // Slots that were never created are skipped, so this also cleans up a build that stopped
        // halfway.
        if (slots[i].created()) slots[i].release(*this, i);
    }
    slots.free();
}

void PhysicsModel::release_joints() {
    for (phys::Joint*& joint : joints) {
        if (joint) release_joint(joint, *this);
    }
    joints.free();
}

// Builds slots, then roles, then joints, and undoes what it built when a later step fails.
// use_stored_poses is handed on to each slot; relink_actor sets it to rebuild a loaded controller.
bool PhysicsModel::initialize(const Vector3& new_scale, bool use_stored_poses) {
    flags |= kBusy;
    if (flags & kInitialized)
        return log_error("Can't initialize physics model [%s] twice: Release first", get_name());
    scale = new_scale;
    if (!data) return false;
    if (!data->entry.has(kResourceHeaderLoaded) && !data->load_header()) return false;
    const PhysicsModelData* model = data->model_data();
    if (!model) return false;
    // Elements and joints are numbered in the top eight bits of a 32-bit link, so kMaxElements
    // must not go above 256.
    if (model->rigits.count() > kMaxElements || model->joints.count() > kMaxElements)
        return log_error(" Invalid model [%s]: More than %i rigits or joints per physics model", get_name(),
                         kMaxElements);

    const int32_t count = model->rigits.count();
    if (!slots.resize_exact(count))
        return log_error("Can't initialize physics model [%s]: Out of memory", get_name());
    for (int32_t i = 0; i < count; ++i) {
        bool built = false;
        // An exception from one actor is logged with the names involved and then treated like an
        // ordinary failure: the slots built so far are released and the model stays uninitialised.
        try {
            built = slots[i].create(*this, i, use_stored_poses);
        } catch (const std::exception&) {
            const X4PhysicsRigit* failed = rigit(i);
            GameObject* source = owner_object();
            log_error(
                "Run-time Exception: Can't initialize actor [%s] of physics model [%s] (owned by object [%s])",
                failed ? failed->name.c_str() : "invalid", get_name(), source ? source->get_name() : "NULL");
        }
        if (!built) {
            release_slots();
            return false;
        }
    }

    // The roles are counted over all the finished slots first, because the rules below concern the
    // model as a whole and not a single actor.
    int32_t controllers = 0, masters = 0, slaves = 0, dynamic_bones = 0, static_bones = 0;
    main_slot = -1;
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsActor& slot = slots[i];
        if (slot.is_controller()) ++controllers;
        if (slot.has(PhysicsActor::kMaster)) ++masters;
        if (slot.has(PhysicsActor::kSlave)) ++slaves;
        if (slot.has(PhysicsActor::kDynamicBonePart)) ++dynamic_bones;
        if (slot.has(PhysicsActor::kStaticBonePart)) ++static_bones;
        if (slot.has(PhysicsActor::kController | PhysicsActor::kMaster)) main_slot = i;
    }
    const char* refusal = nullptr;
    // At most one controller, at most one master, and no mixing of controller, master and slaves.
    // One master with two slaves is refused by the third test, while five slaves alone pass.
    // Actors with none of these roles are not counted against the model.
    if (controllers > 1) {
        refusal =
            " Invalid model [%s]: Required only one model CHARACTER CONTROLLER actor per one physics model";
    } else if (masters > 1) {
        refusal = " Invalid model [%s]: Required only one model MASTER actor per one physics model";
    } else if ((controllers > 0 && (masters > 0 || slaves > 0)) || (masters > 0 && slaves > 0)) {
        refusal =
            " Invalid model [%s]: Physics model can use only (one character) OR (one master) OR (a number "
            "of SLAVE) rigits per model";
    }
    if (refusal) {
        main_slot = -1;
        release_slots();
        return log_error(refusal, get_name());
    }

    // Each role flag is cleared as well as set, so a flag left by an earlier build or read from a
    // saved game can't outlive the actors it described.
    const auto set = [this](uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); };
    set(kCharacterController, controllers > 0);
    set(kMaster, masters > 0);
    set(kSlaves, slaves > 0);
    set(kDynamicBoneParts, dynamic_bones > 0);
    set(kStaticBoneParts, static_bones > 0);

    const int32_t joint_count = model->joints.count();
    if (!joints.resize_exact(joint_count)) {
        release_slots();
        return log_error("Can't initialize physics model [%s]: Out of memory", get_name());
    }
    // The result is not checked: a joint that can't be built is logged, its entry stays null, and
    // the model goes on without it. The actors must already exist, since each joint is given the
    // whole list of them.
    for (int32_t i = 0; i < joint_count; ++i) create_joint(joints[i], *this, i);

    flags &= ~kBusy;
    Model* source = as_model(owner_object());
    if (flags & kCharacterController) {
        // A controller drives its owner, so the owner must be a Model. The check comes after the
        // build, and everything built is therefore released again.
        if (!source) {
            main_slot = -1;
            release_joints();
            release_slots();
            return log_error("Expected source model for physics model [%s]", get_name());
        }
        ModelCommandServices* commands = ModelCommandServices::instance();
        const int32_t kind =
            source->controller && commands ? commands->controller_kind(*source->controller) : kControllerNone;
        // A character controller that the owner already has is kept. One is set only when there is
        // none or when its kind differs.
        if (!source->controller || kind != kControllerCharacter) source->set_controller(kControllerCharacter);
    }
    if (source) {
        if (flags & kMaster)
            source->flags |= kOwnerFollowsMaster;
        else
            source->flags &= ~kOwnerFollowsMaster;
        if (flags & kCharacterController) source->flags |= kOwnerHasController;
    }
    flags |= kInitialized;
    return true;
}

// The order matters: pop while the model is still whole, then joints before the actors they
// connect, and the data last because releasing actors reads the rigits. Calling it again is
// harmless, since it returns at once when the model is not initialised.
bool PhysicsModel::release() {
    if (!(flags & kInitialized)) return true;
    if (flags & kPushed) pop();
    main_slot = -1;
    release_joints();
    release_slots();
    flags &= ~kInitialized;
    // The data goes only when nobody references it and no other model of the same scene uses it.
    // The second test is needed because a model that was never pushed holds no reference.
    if (data && !data->referenced() && !data_shared(*this)) release_physics_model_data(*data);
    return true;
}

bool PhysicsModel::create_joint(phys::Joint*& out, PhysicsModel& model, int32_t index) {
    out = nullptr;
    if (model.scene_simulating())
        return log_error("PANIC: Try to initialize physics joint until physics scene simulation in progress");
    const PhysicsModelData* loaded = model.data ? model.data->model_data() : nullptr;
    if (!loaded || index < 0 || index >= loaded->joints.count() || !loaded->joints[index])
        return log_error(" Can't create physics joint: Actor source data not allocated");
    phys::Scene* scene = model.sdk_scene();
    if (!scene) return log_error(" Can't create physics actor: Model physics scene not initialized");

    // The joint index goes into the top eight bits and the model's handle index below it. Joint 3
    // of the model with index 0x12 gets 0x03000012. check_link takes the same layout apart after a
    // load, so both must change together.
    const uint32_t link = (static_cast<uint32_t>(index) << 24) | ObjectHandle(&model).index_value();
    DynamicArray<phys::Actor*> actors;
    // One entry per slot in element order, null entries included, because a joint names its two
    // sides by element index. Leaving out a null would shift the ones after it.
    for (const PhysicsActor& slot : model.slots) actors.append(slot.get_actor(model));
    Matrix4x3 owner_pose;
    // The identity stands in for the owner's pose when the model has no owner.
    matrix4x3_init_diagonal(owner_pose, 1);
    if (GameObject* source = model.owner_object()) source->get_world_matrix(owner_pose);
    out = loaded->joints[index]->create_joint(link, *scene, owner_pose, actors);
    if (!out) return log_error(" Can't create physics joint");
    return true;
}

bool PhysicsModel::release_joint(phys::Joint*& joint, PhysicsModel& model) {
    if (model.scene_simulating())
        return log_error("PANIC: Try to initialize physics joint until physics scene simulation in progress");
    if (!joint) return log_error(" Can't release physics joint: Jointptr=NULL");
    phys::Scene* scene = model.sdk_scene();
    if (!scene) return log_error(" Can't release physics joint: joint physics scene not initialized");
    scene->release_joint(*joint);
    // Cleared only after the scene has released the joint. On the failures above, the caller's
    // pointer is left as it was.
    joint = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Placement

bool PhysicsModel::set_scale(const Vector3& new_scale) {
    // The scale is stored before the slots are resized. The first slot that fails ends the loop,
    // so after a false result the slots before it already have the new size.
    scale = new_scale;
    for (int32_t i = 0; i < slots.count(); ++i) {
        try {
            if (!slots[i].rescale(*this, i, scale)) return false;
        } catch (const std::exception&) {
            const X4PhysicsRigit* failed = rigit(i);
            GameObject* source = owner_object();
            return log_error(
                "Run-time Exception: Can't resize actor [%s] of physics model [%s] (owned by object [%s])",
                failed ? failed->name.c_str() : "invalid", get_name(), source ? source->get_name() : "NULL");
        }
    }
    return true;
}

bool PhysicsModel::set_pose(const Matrix4x3& pose) {
    // With a controller or a master, only that actor is placed; otherwise every slot is.
    const bool main_only = main_actor() != nullptr;
    const int32_t first = main_only ? main_slot : 0;
    const int32_t last = main_only ? main_slot + 1 : slots.count();
    const Vector3 axes[3] = {vec3_scaled(pose.x_axis, scale.x), vec3_scaled(pose.y_axis, scale.y),
                             vec3_scaled(pose.z_axis, scale.z)};
    bool result = true;
    for (int32_t i = first; i < last; ++i) {
        PhysicsActor& slot = slots[i];
        if (!slot.created()) return false;
        const X4PhysicsRigit* r = rigit(i);
        Vector3 offset{0.0f, 0.0f, 0.0f};
        if ((flags & kCharacterController) && r) {
            // A controller is lifted straight up along y, whatever way the pose is turned, because
            // the pose marks the owner's origin and the actor sits around its middle.
            offset = {0.0f, controller_lift(*r, scale), 0.0f};
        } else if (r) {
            const Vector3& p = r->rigit2parent.position;
            // The rigit's position is carried along the pose's axes, each stretched by the model's
            // scale. With an unrotated pose, scale 2 and a position of (0, 1, 0), the actor is
            // placed 2 units above the pose.
            offset = vec3_add(vec3_add(vec3_scaled(axes[0], p.x), vec3_scaled(axes[1], p.y)),
                              vec3_scaled(axes[2], p.z));
        }
        Matrix4x3 target = pose;
        target.position = vec3_add(pose.position, offset);
        // A failed move is remembered but the remaining slots are still placed, whereas a slot
        // that was not created ends the call at once.
        if (!slot.move_to(target, *this)) result = false;
    }
    return result;
}

bool PhysicsModel::read_controller_pose(Matrix4x3& pose) {
    if (!(flags & kCharacterController)) return false;
    Model* source = as_model(owner_object());
    // The owner is marked before the actor is checked, so the mark is set even when no pose can be
    // read.
    if ((flags & kDynamicBoneParts) && source) source->flags |= kOwnerHasDynamicBones;
    PhysicsActor* slot = main_actor();
    const X4PhysicsRigit* r = rigit(main_slot);
    if (!slot || !slot->created() || !r) return false;
    Matrix4x3 read;
    if (!slot->get_pose(*this, read)) {
        flags |= kBusy;
        return false;
    }
    // Only the position is written, so the caller's axes stay as they are. The lift is taken off
    // again: an actor at y 6.0 with a lift of 1.05 gives 4.95.
    pose.position = read.position;
    pose.position.y -= controller_lift(*r, scale);
    return true;
}

bool PhysicsModel::get_main_actor_pose(Matrix4x3& pose) {
    PhysicsActor* slot = main_actor();
    const X4PhysicsRigit* r = rigit(main_slot);
    if (!slot || !slot->created() || !r) return false;
    Matrix4x3 read;
    if (!slot->get_pose(*this, read)) return false;
    // The actor's pose is that of the rigit, so parent2rigit is combined with it to get the
    // parent's. pose is not touched until the read has succeeded.
    pose = r->parent2rigit;
    matrix4x3_multiply(read, pose);
    return true;
}

void PhysicsModel::sync_actors_to_bones(bool slaves_follow) {
    if (!(flags & (kSlaves | kStaticBoneParts))) return;
    for (int32_t i = 0; i < slots.count(); ++i) {
        PhysicsActor& slot = slots[i];
        if (!slot.created()) continue;
        // Static bone parts always follow their bones; slaves do so only when the caller asks for
        // it.
        if (slot.has(PhysicsActor::kStaticBonePart) || (slaves_follow && slot.has(PhysicsActor::kSlave)))
            slot.place_at_parent(*this, i);
    }
}

bool PhysicsModel::move(const Vector3& displacement) {
    if (!(flags & kCharacterController))
        return log_error("Fail to move physics model [%s]: Model must be CONTROLLER", get_name());
    // The displacement is only added up here and moves nothing yet. Two calls with (0, 0, 1) leave
    // (0, 0, 2) pending.
    if (PhysicsActor* slot = main_actor()) slot->pending_move = vec3_add(slot->pending_move, displacement);
    return true;
}

// The first rigit with exactly this name wins. -1 when there is no match, no name or no loaded
// data; the data is not loaded for the search.
int32_t PhysicsModel::find_element(const char* name) const {
    const PhysicsModelData* model = data ? data->model_data() : nullptr;
    if (!model || !name) return -1;
    for (int32_t i = 0; i < model->rigits.count(); ++i) {
        if (model->rigits[i] && std::strcmp(model->rigits[i]->name.c_str(), name) == 0) return i;
    }
    return -1;
}

bool PhysicsModel::set_visible(const char* element, bool visible) {
    // Tries to bring the data in, header before allocation. Only showing depends on success;
    // hiding goes on without it.
    const bool allocated =
        data && (data->entry.has(kResourceAllocated) ||
                 ((data->entry.has(kResourceHeaderLoaded) || data->load_header()) && data->allocate()));
    if (visible && !allocated)
        return log_error("Visible: Cannot allocate physics model [%s] data", data_name());
    if (element) {
        const int32_t index = find_element(element);
        if (index < 0 || index >= slots.count())
            return log_error("Can't find physics element [%s] in model [%s]", element, get_name());
        return slots[index].set_enabled(visible, index, *this);
    }
    // A null element name means the whole model. The results of the single slots are not reported
    // in this case.
    for (int32_t i = 0; i < slots.count(); ++i) slots[i].set_enabled(visible, i, *this);
    return true;
}

bool PhysicsModel::rasterize_into_grid(DynamicArray<uint32_t>& blocked, const PhysicsGridCells& grid,
                                       float height, DynamicArray<uint32_t>* touched) {
    bool result = true;
    for (PhysicsActor& slot : slots) {
        // A slot that fails does not keep the others from marking their cells; the result only
        // tells that one failed.
        if (!slot.rasterize_into_grid(*this, blocked, grid, height, touched)) result = false;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Saved games

int32_t PhysicsModel::save(DataStream& stream) {
    // load() reads the same fields in the same order, so any change here needs its counterpart
    // there.
    int32_t total = 0;
    if (!add_count(total, write_vector3(stream, scale)) ||
        !add_count(total, write_value(stream, physics_scene.value)) ||
        !add_count(total, write_value(stream, owner.value)) ||
        !add_count(total, write_value(stream, flags)) || !add_count(total, write_value(stream, main_slot)) ||
        !add_count(total, write_value(stream, slots.count())))
        return total;
    for (PhysicsActor& slot : slots) {
        if (!add_count(total, slot.save(stream))) return total;
    }
    // The joints come back through their restore; their entries are kept empty.
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(joints.count())))) return total;
    for (int32_t i = 0; i < joints.count(); ++i) {
        if (!add_count(total, write_value(stream, uint32_t{0}))) return total;
    }
    return total;
}

int32_t PhysicsModel::load(DataStream& stream) {
    int32_t total = 0;
    int32_t slot_count = 0;
    if (!add_count(total, read_vector3(stream, scale)) ||
        !add_count(total, read_value(stream, physics_scene.value)) ||
        !add_count(total, read_value(stream, owner.value)) || !add_count(total, read_value(stream, flags)) ||
        !add_count(total, read_value(stream, main_slot)) || !add_count(total, read_value(stream, slot_count)))
        return total;
    // The count comes from the stream, so it is checked against the element limit and the bytes
    // left before any memory is taken for it.
    if (slot_count < 0 || slot_count > kMaxElements ||
        slot_count > stream.remaining() / PhysicsActor::kSavedSize)
        return log_error("Can't load physics model [%s]: %i slots", get_name(), slot_count), -1;
    if (main_slot < -1 || main_slot >= slot_count) main_slot = -1;
    slots.free();
    if (!slots.resize_exact(slot_count)) return -1;
    for (PhysicsActor& slot : slots) {
        if (!add_count(total, read_value(stream, slot.flags))) return total;
        for (int32_t row = 0; row < 4; ++row) {
            if (!add_count(total, read_vector3(stream, slot.stored_pose.row(row)))) return total;
        }
    }
    uint32_t joint_count = 0;
    // Each joint entry takes four bytes, so with 40 bytes left a count above 10 is refused.
    if (!add_count(total, read_value(stream, joint_count))) return total;
    if (joint_count > static_cast<uint32_t>(kMaxElements) ||
        joint_count > static_cast<uint32_t>(stream.remaining()) / sizeof(uint32_t))
        return log_error("Can't load physics model [%s]: %u joints", get_name(), joint_count), -1;
    joints.free();
    if (!joints.resize_exact(static_cast<int32_t>(joint_count))) return -1;
    for (uint32_t i = 0; i < joint_count; ++i) {
        // The stored value is read only to move the stream past it. relink_joint fills the entries
        // later.
        uint32_t stored = 0;
        if (!add_count(total, read_value(stream, stored))) return total;
    }
    // The saved flag tells of a push made before saving. Left set, it would make push() refuse the
    // loaded model.
    flags &= ~kPushed;
    flags |= kInitialized;
    // A controller is not linked to its restored actor but built anew; this flag tells
    // relink_actor that the rebuild is still to be done.
    if (flags & kCharacterController) flags |= kAwaitingRebuild;
    // The factory's item may be new: poses, grid marks and releases read the rigits.
    if (data && !data->entry.has(kResourceHeaderLoaded)) data->load_header();
    return total;
}

// ---------------------------------------------------------------------------
// Restore

namespace {

// The model of the link, or false (logged) with the kind's lines.
bool check_link(const PhysicsModel* model, uint32_t link, int32_t count, const char* kind) {
    if (!model) return report_object_error(nullptr, "Memory broken in GameObject index access");
    if ((link & ObjectHandle::kIndexMask) != ObjectHandle(model).index_value())
        return log_error(" Can't re-link physics model %s [%s] with link %08X. Invalid pointers", kind,
                         model->get_name(), link);
    // The shift leaves 0 to 255, never a negative number, so only the upper bound needs a test.
    const int32_t index = static_cast<int32_t>(link >> 24);
    if (index >= count)
        return log_error(" Can't relink element %i for %s [%s] with link %08X. Element out of bounds", index,
                         kind, model->get_name(), link);
    return true;
}

}  // namespace

bool PhysicsModel::relink_actor(PhysicsModel* model, phys::Actor* actor, uint32_t link) {
    if (!check_link(model, link, model ? model->slots.count() : 0, "actor")) return false;
    if (model->flags & kCharacterController) {
        // The restored actor of a controller model is given up in every case, because initialize()
        // makes its own.
        release_physics_actor(actor, model->physics_scene_object());
        // Only the first restored actor rebuilds the model; the slots it built
        // stand for every later one.
        if (!(model->flags & kAwaitingRebuild)) return true;
        // initialize() refuses a model that is already initialised, so that flag must go first.
        // The waiting flag goes with it, so later actors don't start another rebuild.
        model->flags &= ~(kAwaitingRebuild | kInitialized);
        // The slots were loaded as created, but their actors don't exist in this session. Without
        // the flag they are treated as new, and a failed build won't try to release them.
        for (PhysicsActor& slot : model->slots) slot.flags &= ~PhysicsActor::kCreated;
        if (!model->initialize(model->scale, true))
            return log_error("Can't initialize physics controller [%s]", model->get_name());
        return true;
    }
    return model->slots[static_cast<int32_t>(link >> 24)].relink_actor(actor);
}

bool PhysicsModel::relink_cloth(PhysicsModel* model, phys::Cloth* cloth, uint32_t link) {
    if (!check_link(model, link, model ? model->slots.count() : 0, "cloth")) return false;
    const int32_t element = static_cast<int32_t>(link >> 24);
    PhysicsActor& slot = model->slots[element];
    // The cloth must be linked to its slot before the render data is attached to it.
    if (!slot.relink_cloth(cloth)) return false;
    // A saved game does not keep the render data: the element's is made anew.
    return slot.attach_restored_cloth(*model, element);
}

bool PhysicsModel::relink_joint(PhysicsModel* model, phys::Joint* joint, uint32_t link) {
    if (!check_link(model, link, model ? model->joints.count() : 0, "joint")) return false;
    phys::Joint*& entry = model->joints[static_cast<int32_t>(link >> 24)];
    // An entry can be filled only once, so a second joint with the same link is refused rather
    // than replacing the first.
    if (entry) return log_error(" Cannot relink physics joint: joint already has a link");
    entry = joint;
    return true;
}

// ---------------------------------------------------------------------------
// Factories

PhysicsModel* X4PhysicsModelData::create_model() {
    // A record marked unavailable gives no model. The new model has neither scene nor owner; when
    // a saved game is loaded, load() fills in both handles.
    if (entry.has(kResourceUnavailable)) return nullptr;
    return new PhysicsModel(name(), this);
}

PhysicsModel* X4PhysicsModelData::create_model_in(PhysicsScene& scene, GameObject* owner) {
    if (entry.has(kResourceUnavailable)) return nullptr;
    // The owner is optional, and without one the model gets an empty handle.
    return new PhysicsModel(name(), this, ObjectHandle(&scene), owner ? ObjectHandle(owner) : ObjectHandle());
}

namespace {

// Finds or creates the data by name, so loaded models of the same name share one record. The scene
// argument is not used, as the handle comes from the saved data.
GameObject* load_physics_model(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    PhysicsModelDataManager* models = PhysicsModelDataManager::instance();
    X4PhysicsModelData* item = models ? models->find_or_create(name) : nullptr;
    PhysicsModel* made = item ? item->create_model() : nullptr;
    if (!made) log_error("Can't create physics model [%s] for loading", name);
    return made;
}

}  // namespace

void register_physics_model_factory() {
    // Registers only when the type has no factory yet, so repeated calls do nothing and an
    // existing factory is kept.
    if (!object_factory(kObjectPhysicsModel))
        register_object_factory(kObjectPhysicsModel, &load_physics_model);
}
