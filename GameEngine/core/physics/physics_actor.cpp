/*
 * Builds, moves, reads, saves and releases the SDK object behind one slot of a physics model. The
 * slot's flags decide how the untyped object pointer is read, so the methods sort by controller,
 * cloth or rigid actor before they call the SDK. A slot gets its object from create, or from a
 * relink call when its flags were restored, and gives it up in release. Controllers gather motion
 * in pending_move, which update_controller spends in one move. Rigid bodies are placed from a bone
 * or the owner, and rasterize_into_grid marks the path cells they block.
 */
#include "core/physics/physics_actor.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_model.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_rigit.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_sdk_pose.h"
#include "core/physics/physics_settings.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

constexpr float kPoseLimit = 1000.0f;
constexpr float kMaxFallStep = 5.0f;
constexpr float kGravity = 9.81f;

// The SDK matrix is indexed row first, so each engine axis is gathered from one column: x_axis
// takes m[0][0], m[1][0] and m[2][0]. Copying rows instead would transpose, and so invert, the
// rotation.
Matrix4x3 from_sdk_pose(const phys::Mat34& pose) {
    Matrix4x3 out;
    Vector3* axes[3] = {&out.x_axis, &out.y_axis, &out.z_axis};
    for (int32_t c = 0; c < 3; ++c) *axes[c] = {pose.m.m[0][c], pose.m.m[1][c], pose.m.m[2][c]};
    out.position = {pose.t.x, pose.t.y, pose.t.z};
    return out;
}

Matrix4x3 identity_at(const Vector3& position) {
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1);
    pose.position = position;
    return pose;
}

Vector3 position_of(const phys::ExtendedVec3& p) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// A coordinate of exactly 1000 still passes. A NaN compares false and passes too, so callers must
// test for NaN separately.
bool outside_limit(const Vector3& v) {
    return std::fabs(v.x) > kPoseLimit || std::fabs(v.y) > kPoseLimit || std::fabs(v.z) > kPoseLimit;
}

// NaN is looked for in all four rows, but the range applies to the position alone.
bool pose_is_usable(const Matrix4x3& pose) {
    for (int32_t row = 0; row < 4; ++row) {
        if (vec3_has_nan(pose.row(row))) return false;
    }
    return !outside_limit(pose.position);
}

// The configured step loaded into pending_move after a controller is made or teleported, so that
// its next update has a move to carry out.
Vector3 teleport_step() {
    const float* step = physics_settings().controller.chr_teleport_step;
    return {step[0], step[1], step[2]};
}

// The type is tested before the cast. A missing owner and an owner that is not a model both give
// null, and callers treat the two alike.
Model* owner_model(const PhysicsModel& model) {
    GameObject* owner = model.owner_object();
    return owner && owner->get_type() == kObjectModel ? static_cast<Model*>(owner) : nullptr;
}

// Linear search, so the cost grows with the list; it keeps the order in which cells were first
// found.
void append_once(DynamicArray<uint32_t>& cells, uint32_t cell) {
    for (uint32_t known : cells) {
        if (known == cell) return;
    }
    cells.append(cell);
}

// The owner's element a cloth rigit draws through; none when the owner has no
// element of that name.
ModelElement* cloth_element(Model* owner, const char* name) {
    // A missing owner takes the same path as an unknown name, which lets callers pass the result
    // of owner_model unchecked.
    const int32_t found = owner ? owner->find_element(name) : -1;
    return found >= 0 && found < owner->elements.count() ? &owner->elements[found] : nullptr;
}

// The comparisons are inclusive: boxes that merely touch count as overlapping.
bool bounds_overlap(const phys::Bounds3& a, const Vector3& min, const Vector3& max) {
    return a.min.x <= max.x && a.max.x >= min.x && a.min.y <= max.y && a.max.y >= min.y && a.min.z <= max.z &&
           a.max.z >= min.z;
}

}  // namespace

// Element 2 of a model whose handle index is 5 gives 0x02000005. The shift leaves 8 bits for the
// element, so only 0 to 255 survive it.
uint32_t PhysicsActor::link_value(const PhysicsModel& model, int32_t element) {
    return (static_cast<uint32_t>(element) << 24) | (ObjectHandle(&model).index_value());
}

// The object is stored as void*, and casting it back is valid only to the type that was stored.
// These three accessors are the place where the kind flags guard that cast, and they also return
// null when the slot is empty.
phys::Actor* PhysicsActor::actor() const {
    return has(kController | kCloth) ? nullptr : static_cast<phys::Actor*>(object);
}

phys::Controller* PhysicsActor::controller() const {
    return has(kController) ? static_cast<phys::Controller*>(object) : nullptr;
}

phys::Cloth* PhysicsActor::cloth() const {
    return has(kCloth) ? static_cast<phys::Cloth*>(object) : nullptr;
}

// Works in three stages: sort the rigit into flags and find its parent pose, build the object of
// the matching kind, then mark the slot created. use_stored_pose matters for controllers only;
// other kinds are built from the parent pose whatever it says.
bool PhysicsActor::create(PhysicsModel& model, int32_t element, bool use_stored_pose) {
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to create physics actor while physics in progress. use delayed actions instead");
    if (created()) return log_error("Can't initialize physics actor twice");

    // Drops every flag of an earlier life. The slot stays disabled until its object exists, so
    // after a failed build place_at_parent and move_to refuse it.
    flags = kDisabled;
    // The rigit lookup below needs the header, so it is loaded first. A model without data goes on
    // to the lookup, which decides.
    if (model.data && !model.data->entry.has(kResourceHeaderLoaded) && !model.data->load_header())
        return false;
    const X4PhysicsRigit* rigit = model.rigit(element);
    if (!rigit) return log_error("Rigit object %i not created for model [%s]", element, model.get_name());
    PhysicsScene* scene = model.physics_scene_object();
    if (!scene) return log_error("Can't create physics actor: Model physics scene not initialized");

    const bool is_static = rigit->has_flag(kRigitStatic);
    if (is_static) flags |= kStatic;
    // This flag later makes move_to drive the body as a kinematic target instead of setting its
    // pose.
    if (is_static && rigit->mass > 0.0f) flags |= kKinematicWithMass;
    const uint32_t link = link_value(model, element);
    Matrix4x3 parent;
    matrix4x3_init_diagonal(parent, 1);

    Model* owner = owner_model(model);
    if (model.owner_object()) {
        // parent_pose refuses a disabled slot, so the flag is lifted for this one call and put
        // back at once, in case a later step fails.
        flags &= ~kDisabled;
        parent_pose(*rigit, model, parent);
        flags |= kDisabled;
        const bool is_controller = rigit->has_flag(kRigitController);
        const bool model_link = rigit->has_flag(kRigitModelLink);
        // A controller ignores its bone here just as parent_pose does. Without a bone the link
        // flag picks the direction: dynamic leads the model, static follows it. A rigit with a
        // bone is marked as a bone part whether or not it has the link flag.
        if (is_controller || rigit->bone.empty()) {
            if (!is_static && model_link) flags |= kMaster;
            if (is_static && model_link) flags |= kSlave;
        } else {
            flags |= is_static ? kStaticBonePart : kDynamicBonePart;
        }
    } else {
        // With no owner the rigit is placed relative to the scene that holds the physics scene. A
        // Scene gives its pose directly, any other object is asked for its world matrix, and
        // failing both the slot cannot be built.
        GameObject* game_scene = scene->parent_scene();
        if (const Scene* placed = dynamic_cast<const Scene*>(game_scene)) {
            parent = placed->pose;
        } else if (!game_scene || !game_scene->get_world_matrix(parent)) {
            return log_error("Can't find parent game scene for physics scene [%s]", scene->get_name());
        }
    }

    if (rigit->has_flag(kRigitController)) {
        flags |= kController;
        const bool stored = use_stored_pose;
        phys::Controller* made =
            rigit->create_controller(link, *scene, stored ? stored_pose : parent, stored, model.get_name());
        if (!made) return false;
        object = made;
        // These marks came from the rigit's flags above; once cleared, the slot is no longer
        // treated as a static body or as one the model follows.
        flags &= ~(kStatic | kMaster);
        if (X4PhysicsRigit::is_npc(rigit)) flags |= kNpcController;
        pending_move = teleport_step();
    } else if (rigit->has_flag(kRigitCloth)) {
        flags |= kCloth;
        // A cloth needs an owner that is a model with an element named like the rigit. A found
        // element also proves that owner is not null, which the calls below rely on.
        ModelElement* mesh_element = cloth_element(owner, rigit->name.c_str());
        if (!mesh_element)
            return log_error("Can't map physics models [%s] cloth [%s] to model [%s]", model.data_name(),
                             rigit->name.c_str(),
                             model.owner_object() ? model.owner_object()->get_name() : "NULL");
        // The element's record is render data when the physics services made it.
        ClothRenderData* holder = dynamic_cast<ClothRenderData*>(owner->create_cloth(*mesh_element));
        // The record comes before the cloth because it is passed into the cloth's creation.
        phys::Cloth* made =
            create_physics_cloth(*rigit, model.data_name(), link, holder, *scene, parent, model.scale);
        if (!made) {
            // Nothing draws from a record without its cloth.
            owner->release_cloth(*mesh_element);
            return log_error("Can't create physics cloth [%s]", rigit->name.c_str());
        }
        // Record and slot now both know the cloth, and the slot keeps the record as well, since
        // release needs the two together.
        holder->cloth = made;
        render_data = holder;
        object = made;
    } else {
        phys::Actor* made = rigit->create_actor(link, *scene, parent, model.scale, model.data_name());
        if (!made) return log_error("Can't create physics actor [%s]", rigit->name.c_str());
        object = made;
    }

    // Reached only when an object was built; from here the slot can be moved and released.
    flags &= ~kDisabled;
    flags |= kCreated;
    if (!is_cloth()) {
        phys::Actor* body = actor();
        // By default controllers and dynamic bodies block path cells and static ones do not. With
        // the overwrite flag the rigit's lock flag alone decides: a static rigit with both flags
        // blocks, a dynamic one with only the overwrite flag does not. Cloth is left out.
        const bool locks = is_controller() || (body && body->is_dynamic());
        if (locks) flags |= kLocksGrid;
        if (rigit->has_flag(kRigitOverwritePathfind)) {
            flags &= ~kLocksGrid;
            if (rigit->has_flag(kRigitLockPathfind)) flags |= kLocksGrid;
        }
    }
    return true;
}

bool PhysicsActor::parent_pose(const X4PhysicsRigit& rigit, PhysicsModel& model, Matrix4x3& pose) const {
    if (has(kDisabled)) return false;
    GameObject* owner = model.owner_object();
    if (!owner) return false;
    if (!rigit.has_flag(kRigitController) && !rigit.bone.empty()) {
        // An unknown bone, or one whose matrix cannot be read, is no error: the owner's own world
        // matrix is used instead.
        const int32_t bone = owner->find_bone(rigit.bone.c_str());
        if (bone >= 0 && owner->get_bone_world_matrix(pose, bone, 0)) return true;
    }
    return owner->get_world_matrix(pose);
}

bool PhysicsActor::place_at_parent(PhysicsModel& model, int32_t element) {
    if (has(kDisabled)) return false;
    const X4PhysicsRigit* rigit = model.rigit(element);
    if (!rigit) return false;
    Matrix4x3 parent;
    if (!parent_pose(*rigit, model, parent)) return false;
    // Starts as the rigit's offset from its parent and is carried into world space by the
    // multiplication, which leaves its result in pose. Bone or owner movement since the last call
    // is picked up because the parent is read afresh.
    Matrix4x3 pose = rigit->rigit2parent;
    matrix4x3_multiply(parent, pose);
    return move_to(pose, model);
}

// An unusable pose is turned away before the simulation check, so it stays silent even while the
// scene runs.
bool PhysicsActor::move_to(const Matrix4x3& pose, PhysicsModel& model) {
    if (!pose_is_usable(pose)) return false;
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead");
    if (has(kDisabled)) return false;
    if (phys::Controller* moved = controller()) {
        moved->set_position({pose.position.x, pose.position.y, pose.position.z});
        moved->report_scene_changed();
        // Overwrites whatever had gathered, so a shove or fall from before the teleport is not
        // carried to the new place.
        pending_move = teleport_step();
        return true;
    }
    if (is_cloth()) return false;
    if (phys::Actor* body = actor()) {
        // A kinematic target is reached through the next simulation step, so the body can push
        // what it meets on the way; setting the pose places it there at once.
        if (has(kKinematicWithMass))
            body->move_global_pose(to_sdk_pose(pose));
        else
            body->set_global_pose(to_sdk_pose(pose));
        return true;
    }
    // Disabling the slot makes later moves return at the check above, so this error is logged once
    // and not on every attempt. A new create clears the state.
    flags |= kDisabled;
    return log_error(" Can't move actor world pose: Actor not created");
}

bool PhysicsActor::get_pose(PhysicsModel& model, Matrix4x3& pose) const {
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to get position physics actor while physics simulation in progress. use "
            "delayed actions instead");
    if (!created()) return false;
    if (const phys::Controller* read = controller()) {
        // The filtered position is the SDK's smoothed one; save stores the unfiltered position
        // instead.
        pose = identity_at(position_of(read->get_filtered_position()));
        return true;
    }
    if (is_cloth()) {
        // True here does not mean a usable transform: callers must know the slot is a cloth before
        // they apply the pose.
        pose = Matrix4x3{};
        return true;
    }
    const phys::Actor* body = actor();
    // kCreated does not promise an object, since set_enabled sets it even after a failed build.
    if (!body) return false;
    pose = from_sdk_pose(body->get_global_pose());
    return true;
}

phys::Actor* PhysicsActor::get_actor(PhysicsModel& model) const {
    if (model.scene_simulating()) {
        log_error(
            "PANIC: Try to get controller physics actor while physics simulation in progress. use delayed "
            "actions instead");
        return nullptr;
    }
    if (const phys::Controller* own = controller()) return own->get_actor();
    return actor();
}

bool PhysicsActor::set_enabled(bool enabled, int32_t element, PhysicsModel& model) {
    // Compares with the flag, not the object. After a failed build, enabling again returns here
    // without another try until the slot has been disabled.
    if (created() == enabled) return true;
    if (enabled) {
        // An object may already sit here, for example after a relink, and is then kept. A new
        // controller starts from the parent pose, not the stored one.
        if (!object) create(model, element, false);
        flags |= kCreated;
    } else {
        release(model, element);
        // Cleared again because release returns early, with the flag still set, when the slot has
        // no object.
        flags &= ~kCreated;
    }
    return true;
}

// The rigit is needed even for tearing down: a cloth finds its element through the rigit's name.
// An early return leaves object and flags as they were.
bool PhysicsActor::release(PhysicsModel& model, int32_t element) {
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to release physics actor while physics simulation in progress. use delayed actions instead");
    if (!created()) return log_error("Can't release physics actor twice");
    // The record may have been released while its scene was left: the header brings the rigits back.
    if (model.data && !model.data->entry.has(kResourceHeaderLoaded)) model.data->load_header();
    const X4PhysicsRigit* rigit = model.rigit(element);
    if (!rigit) return log_error("Rigit object %i not created for model [%s]", element, model.get_name());
    PhysicsScene* scene = model.physics_scene_object();
    GameObject* owner = model.owner_object();
    if (is_controller()) {
        if (!object) return log_error(" Can't release physics character controller: Controller ptr=NULL");
        release_physics_controller(scene, controller(), owner ? owner->get_name() : "NULL");
    } else if (is_cloth()) {
        if (!object) return log_error(" Can't release physics cloth: Cloth ptr=NULL");
        Model* owned = owner_model(model);
        ModelElement* mesh_element = cloth_element(owned, rigit->name.c_str());
        if (!mesh_element)
            return log_error("Release: Can't map physics models [%s] cloth [%s] to model [%s]",
                             model.data_name(), rigit->name.c_str(), owner ? owner->get_name() : "NULL");
        // The slot's own render data is deleted here, once, even when the element data was released
        // and its mesh read again since: neither lists it then.
        X4MeshCloth*& element_slot = mesh_element->lods[0].cloth;
        // The element must let go of the record before it is deleted, or release_cloth below would
        // meet a dead pointer. render_data can be null when a restored cloth was relinked but
        // attaching its render data failed.
        if (render_data && element_slot == render_data) element_slot = nullptr;
        if (render_data) render_data->release_buffers();
        release_physics_cloth(scene, render_data, cloth());
        owned->release_cloth(*mesh_element);
    } else {
        if (!object) return log_error(" Can't release physics actor: Actor ptr=NULL");
        release_physics_actor(actor(), scene);
    }
    // An empty pointer is what create's callers and the relink methods look for. The kind flags
    // stay, so is_controller can be true while controller returns null.
    object = nullptr;
    flags &= ~kCreated;
    return true;
}

// Slots without a controller have nothing to refresh and report success.
bool PhysicsActor::report_scene_changed(PhysicsModel& model) {
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to report scene changes for physics actor while physics simulation in "
            "progress. use delayed actions instead");
    if (phys::Controller* own = controller()) own->report_scene_changed();
    return true;
}

bool PhysicsActor::update_controller(const CurrentTime& time, PhysicsModel& model) {
    if (model.scene_simulating())
        return log_error(
            "PANIC: Try to update physics  physics actor controller while physics simulation in "
            "progress. use delayed actions instead");
    phys::Controller* own = controller();
    if (!own) return false;

    // Compares squared lengths, so the threshold is 0.01 sideways: a move of 0.02 gives 0.0004 and
    // ends the hold, one of 0.005 gives 0.000025 and does not. Vertical motion alone does not end
    // it.
    if (pending_move.x * pending_move.x + pending_move.z * pending_move.z > 0.0001f)
        model.flags &= ~PhysicsModel::kHold;
    if (!(model.flags & PhysicsModel::kHold)) {
        // pending_move is emptied at every move, so the fall does not speed up from frame to
        // frame: a delta of 0.02 adds 0.1962 downward each time. The clamp at 5 takes over from a
        // delta of about 0.51.
        pending_move.y -= static_cast<float>(time.game.delta) * kGravity;
        pending_move.x = std::clamp(pending_move.x, -kMaxFallStep, kMaxFallStep);
        pending_move.y = std::clamp(pending_move.y, -kMaxFallStep, kMaxFallStep);
        pending_move.z = std::clamp(pending_move.z, -kMaxFallStep, kMaxFallStep);
    }
    // A held controller with nothing pending does no SDK work and keeps its last ground contact.
    if (pending_move.x == 0.0f && pending_move.y == 0.0f && pending_move.z == 0.0f) return true;
    // Taken before the move: the hit report may add a shove while the
    // controller moves, and that shove belongs to the next update.
    Vector3 step = pending_move;
    pending_move = {0.0f, 0.0f, 0.0f};
    // Still needed after the clamp: std::clamp hands a NaN through, and a held controller skips
    // the clamp. A bad step becomes zero rather than a return, so the move still runs and
    // refreshes the ground contact.
    if (vec3_has_nan(step) || outside_limit(step)) step = {0.0f, 0.0f, 0.0f};

    const GameObject* owner = model.owner_object();
    const bool main_character = owner && owner->get_type() == kObjectModel &&
                                (static_cast<const Model*>(owner)->flags & Model::kMainCharacter);
    // As bits, 191 leaves out only bit 6 of the low eight; 157 leaves out bits 1 and 5 as well.
    const uint32_t groups = main_character ? kMainCharacterGroups : kCharacterGroups;
    own->report_scene_changed();
    uint32_t collision = 0;
    own->move({step.x, step.y, step.z}, groups, physics_settings().controller.chr_min_step, collision, 1.0f,
              nullptr);
    // Set or cleared by every move, so the flag describes the latest one only.
    if (collision & phys::NXCC_COLLISION_DOWN)
        flags |= kGrounded;
    else
        flags &= ~kGrounded;
    return true;
}

// The slot only picks the routine by kind; the rigit does the scaling on the live object. False
// when either is missing.
bool PhysicsActor::rescale(PhysicsModel& model, int32_t element, const Vector3& scale) {
    const X4PhysicsRigit* rigit = model.rigit(element);
    if (!rigit) return false;
    if (!object) return false;
    if (is_controller())
        rigit->rescale_controller(scale, controller());
    else if (is_cloth())
        rigit->rescale_cloth(scale, cloth());
    else
        rigit->rescale_actor(scale, actor());
    return true;
}

// The kind is read from the flags, so the saved flags must be back in the slot before this call.
// Only an empty slot accepts an object, and the flags are left alone.
bool PhysicsActor::relink_actor(phys::Actor* restored) {
    if (has(kController | kCloth)) return log_error(" Cannot relink physics actor: Requested actor");
    if (object) return log_error(" Cannot relink physics actor: Actor already has a link");
    if (!restored) return log_error(" Cannot relink physics actor: Actor link is NULL");
    object = restored;
    return true;
}

// Takes the cloth only; attach_restored_cloth must follow, as it reads the object stored here.
bool PhysicsActor::relink_cloth(phys::Cloth* restored) {
    if (!is_cloth()) return log_error(" Cannot relink cloth: Requested cloth");
    if (object) return log_error(" Cannot relink physics cloth: Actor already has a link");
    if (!restored) return log_error(" Cannot relink physics cloth: Cloth link is NULL");
    object = restored;
    return true;
}

bool PhysicsActor::attach_restored_cloth(PhysicsModel& model, int32_t element) {
    phys::Cloth* restored = cloth();
    if (!restored) return false;
    // A model restored from a save has not loaded its data yet; the render data needs its cloth arrays.
    X4PhysicsModelData* data = model.data;
    // The order matters: allocated data is used as it is, otherwise the header must be present or
    // load before allocate is tried.
    const bool allocated =
        data && (data->entry.has(kResourceAllocated) ||
                 ((data->entry.has(kResourceHeaderLoaded) || data->load_header()) && data->allocate()));
    if (!allocated)
        return log_error("Can't allocate physics model [%s] data for its cloth", model.data_name());
    const X4PhysicsRigit* rigit = model.rigit(element);
    if (!rigit) return log_error("Rigit object %i not created for model [%s]", element, model.get_name());
    Model* owner = owner_model(model);
    ModelElement* mesh_element = cloth_element(owner, rigit->name.c_str());
    if (!mesh_element)
        return log_error("Can't map physics models [%s] cloth [%s] to model [%s]", model.data_name(),
                         rigit->name.c_str(), owner ? owner->get_name() : "NULL");
    auto* holder = dynamic_cast<ClothRenderData*>(owner->create_cloth(*mesh_element));
    phys::MeshData receive;
    // The buffers are sized from the rigit's cloth arrays, which is why the data had to be
    // allocated first. On failure the element gives the record back, while the relinked cloth
    // stays in the slot without render data.
    if (!holder || !holder->prepare_receive_buffers(receive, rigit->cloth_vertices, rigit->cloth_triangles)) {
        owner->release_cloth(*mesh_element);
        return log_error("Can't create cloth: render data NOT created [%s]", model.data_name());
    }
    restored->set_mesh_data(receive);
    // Set only after the cloth has its mesh data, so a record marked attached has buffers the
    // cloth was told about.
    holder->flags |= ClothRenderData::kAttached;
    holder->cloth = restored;
    render_data = holder;
    return true;
}

int32_t PhysicsActor::save(DataStream& stream) {
    // Only controllers refresh the stored pose; other kinds write what the slot already held.
    if (const phys::Controller* own = controller())
        stored_pose = identity_at(position_of(own->get_position()));
    int32_t total = 0;
    // The ground contact of the last move is not kept: a controller is made
    // anew after a load and learns it again at its first move.
    if (!add_count(total, write_value(stream, flags & ~kGrounded))) return total;
    // Four rows of three floats are 48 bytes, and with the 4 bytes of flags they make kSavedSize,
    // 52. Changing what is written here means changing that constant too. A failed write ends the
    // save with a short total.
    for (int32_t row = 0; row < 4; ++row) {
        const Vector3& v = stored_pose.row(row);
        const float values[3] = {v.x, v.y, v.z};
        if (!add_count(total, write_floats(stream, values, 3))) return total;
    }
    return total;
}

// Works from each shape's axis-aligned world bounds, not its exact form, so a rotated shape can
// block cells it does not really cover.
bool PhysicsActor::rasterize_into_grid(PhysicsModel& model, DynamicArray<uint32_t>& blocked,
                                       const PhysicsGridCells& grid, float height,
                                       DynamicArray<uint32_t>* touched) {
    if (is_controller() || is_cloth()) return false;
    const phys::Actor* body = get_actor(model);
    if (!body) return false;
    // A body that does not block paths is a success with nothing added, unlike the refusals around
    // it.
    if (!has(kLocksGrid)) return true;
    const float cell = grid.grid_cell_size();
    // Written this way round so that a NaN size is refused along with zero and negative ones
    // before the divisions below.
    if (!(cell > 0.0f)) return false;
    // Half the width of the box tested in a cell: a cell of 1 and a multiplier of 0.8 give 0.4, so
    // a body reaching less than 0.1 into the cell does not block it.
    const float half = scene_settings().general.grid_collision_mult_offset * cell * 0.5f;

    phys::Shape* const* shapes = body->get_shapes();
    for (uint32_t s = 0; s < body->get_nb_shapes(); ++s) {
        const phys::Bounds3 bounds = shapes[s]->get_world_bounds();
        if (bounds.is_empty()) continue;
        // Floor keeps negative coordinates in the right cell, and one extra cell on both sides
        // catches boxes that a multiplier above 1 widens past their cell. With a cell of 0.5,
        // bounds from 1.2 to 2.1 give columns 2 to 4, widened to 1 to 5.
        const int32_t first_column = static_cast<int16_t>(std::floor(bounds.min.x / cell) - 1);
        const int32_t last_column = static_cast<int16_t>(std::floor(bounds.max.x / cell) + 1);
        const int32_t first_row = static_cast<int16_t>(std::floor(bounds.min.z / cell) - 1);
        const int32_t last_row = static_cast<int16_t>(std::floor(bounds.max.z / cell) + 1);
        for (int32_t row = first_row; row <= last_row; ++row) {
            for (int32_t column = first_column; column <= last_column; ++column) {
                // Looks up the middle of the cell at the height of the shape's top.
                const Vector3 point{column * cell + cell / 2, bounds.max.y, row * cell + cell / 2};
                const uint32_t found = grid.find_cell(point, false, -1.0f);
                if (!found) continue;
                if (touched) append_once(*touched, found);
                Vector3 at;
                if (!grid.get_cell_position(found, at)) continue;
                // The shape hangs higher above the floor than the given height, so there is room
                // beneath it: with height 2 and floor 0, a bottom at 2.5 is passed over and one at
                // 2 is still tested.
                if (bounds.min.y - at.y > height) continue;
                const Vector3 low{at.x - half, at.y, at.z - half};
                const Vector3 high{at.x + half, at.y + height, at.z + half};
                if (bounds_overlap(bounds, low, high)) append_once(blocked, found);
            }
        }
    }
    return true;
}
