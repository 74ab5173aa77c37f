// The rigits' SDK-building operations: shapes, actors, cooked meshes,
// character controllers and cloth, and their release.

#include <algorithm>
#include <cfloat>
#include <unordered_map>
#include <vector>

#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_rigit.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_sdk_pose.h"
#include "core/physics/physics_settings.h"
#include "core/physics/physics_stream.h"
#include "core/physics/physics_surface.h"
#include "core/render/frame/render_core_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

// Set on each shape built through setup_shape. Controllers don't use it: they take chr_skin_width
// from the physics settings.
constexpr float kShapeSkinWidth = 0.00025f;
// Stands in for a missing mass: create_actor_with_shape sets it only on actors with a body whose
// rigit has a mass of exactly zero, so that the mass follows from the shape's volume.
constexpr float kDefaultDensity = 10.0f;
// Shared by rigid bodies and cloths, so both start with the same wake-up time.
constexpr float kWakeUpCounter = 0.4f;
constexpr uint32_t kBodyFlags = phys::NX_BF_VISUALIZATION | phys::NX_BF_ENERGY_SLEEP_TEST;
// Added to kBodyFlags, not used in its place, for static rigits that still need a body because
// they follow something.
constexpr uint32_t kKinematicBodyFlags = phys::NX_BF_DISABLE_GRAVITY | phys::NX_BF_KINEMATIC;
// Triggers report objects entering and leaving and stay out of raycasts. The matching actor flag,
// which turns off collision response, is set separately in create_actor_with_shape.
constexpr uint32_t kTriggerShapeFlags =
    phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE | phys::NX_SF_DISABLE_RAYCASTING;
constexpr uint32_t kClothFlags = phys::NX_CLF_GRAVITY | phys::NX_CLF_BENDING | phys::NX_CLF_BENDING_ORTHO |
                                 phys::NX_CLF_DAMPING | phys::NX_CLF_TEARABLE;

// One filter mask per collision group. The scene filters by its group table
// alone, so every mask stays zero.
const phys::GroupsMask kGroupsMasks[kCollisionGroupCount] = {};

// A group outside the table falls back to entry 0 instead of reading past the array: group -1 and
// group kCollisionGroupCount both give entry 0. The returned reference is to a constant table, so
// it stays valid for the whole run.
const phys::GroupsMask& groups_mask_of(int32_t group) {
    return kGroupsMasks[group >= 0 && group < kCollisionGroupCount ? group : 0];
}

// `local` composed with its parent's pose.
Matrix4x3 in_parent(const Matrix4x3& local, const Matrix4x3& parent) {
    // The multiplication leaves its result in its second argument, so it works on a copy and the
    // caller's `local` is left unchanged. The order matters: with an unrotated parent at (10,0,0),
    // a local offset of (0,1,0) ends at (10,1,0), but a rotated parent also turns that offset.
    Matrix4x3 pose = local;
    matrix4x3_multiply(parent, pose);
    return pose;
}

// The comparison is exact on purpose of its callers' branches: a scale of 1.0001 on one axis
// already counts as scaled, so the mesh is rebuilt point by point and also gets the lift.
bool is_unit_scale(const Vector3& scale) {
    return scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f;
}

// What scaled triangle and cloth meshes are lifted by, so that shadows drawn
// on them do not fight with the surface.
float mesh_lift() {
    // Read at each cook, so a later change of the setting affects only meshes cooked after it.
    return render_settings().core.shadow_offset;
}

// The lift is added after scaling, so it doesn't grow with the scale: point (1,3,1) at scale
// (2,2,2) with a lift of 0.1 becomes (2,6.1,2).
Vector3 scaled_point(const Vector3& p, const Vector3& scale, float lift) {
    return {p.x * scale.x, p.y * scale.y + lift, p.z * scale.z};
}

// The name of the object a link value designates (the physics model): the
// name actors and controllers carry for the reports.
const char* link_name(uint32_t link) {
    // Only the low 24 bits form the handle: link 0x05000012 looks up 0x000012. A link whose object
    // can't be found gives an empty string rather than null, so callers can pass the result on as
    // a name without a test.
    GameObject* object = object_from_handle(ObjectHandle(link & 0xFFFFFFu));
    return object ? object->get_name() : "";
}

// The SDK, created on first need; null (logged) without one.
phys::Sdk* physics_sdk() {
    // The engine is looked up on each call and nothing is cached here. The result must be tested
    // by each caller, in the release paths too.
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (!engine) {
        log_error(" Physics SDK not INITIALIZIZED");
        return nullptr;
    }
    return engine->get_sdk();
}

// Adds a second message saying which object could not be built, because physics_sdk knows only
// that the engine is missing. A null result has therefore been logged already, and callers just
// return.
phys::Sdk* sdk_for(const char* what, const char* name) {
    phys::Sdk* sdk = physics_sdk();
    if (!sdk) log_error("Can't allocate %s [%s]. SDK not opened", what, name);
    return sdk;
}

// Passed along with each surface lookup, since get_surface_material may have to create a surface
// while the scene is in the middle of a simulation step.
bool is_simulating(const PhysicsScene& scene) {
    return (scene.flags & PhysicsScene::kSimulating) != 0;
}

// Controllers are named in the log by a number of their own rather than by
// their address.
class ControllerNumbers {
public:
    // Numbers start at 1 and are not handed out again after a removal, so 0 is free to mean
    // unknown. If a new controller gets the address of an earlier one, its entry takes the new
    // number: after numbers 1 and 2, the next is 3 even when both are gone.
    uint32_t add(const phys::Controller* controller) {
        const uint32_t number = ++last_;
        numbers_[controller] = number;
        return number;
    }
    // 0 for a controller never numbered.
    uint32_t remove(const phys::Controller* controller) {
        // The entry is erased together with the lookup, so a second removal of the same controller
        // gives 0.
        auto found = numbers_.find(controller);
        if (found == numbers_.end()) return 0;
        const uint32_t number = found->second;
        numbers_.erase(found);
        return number;
    }

private:
    uint32_t last_ = 0;
    std::unordered_map<const phys::Controller*, uint32_t> numbers_;
};

ControllerNumbers& controller_numbers() {
    // Built on first use and shared by creation and release, which is how the release message can
    // show the number that the creation message showed.
    static ControllerNumbers numbers;
    return numbers;
}

// Cooks through the layer's cooker into a memory stream and reads the result
// back; the data's name only names the messages.
template <class Desc, class Mesh>
Mesh* cook_and_create(const Desc& desc, phys::Sdk& sdk, const char* kind, const char* name,
                      bool (*cook)(const Desc&, phys::Stream&),
                      Mesh* (phys::Sdk::*create)(const phys::Stream&)) {
    // The cooked bytes live only in this local buffer, so the mesh has to be created before the
    // function returns. The arrays that the descriptor points to belong to the caller and must
    // last until cooking is done.
    MemoryStream memory;
    PhysicsStream stream(memory);
    if (!cook(desc, stream)) {
        log_error("Can't cook %s [%s]", kind, name);
        return nullptr;
    }
    // Cooking leaves the position at the end of what it wrote. Without this rewind the creation
    // would start reading there and find no data.
    memory.set_position(0);
    // The creating method comes in as a member pointer, which lets triangle and cloth meshes share
    // this path. The new mesh is the caller's to release.
    Mesh* mesh = (sdk.*create)(stream);
    if (!mesh) log_error("Can't allocate %s [%s]", kind, name);
    return mesh;
}

}  // namespace

// ---------------------------------------------------------------------------
// Surfaces

uint16_t get_surface_material(PhysicsScene& scene, const char* surface_name, const char* rigit_name,
                              const char* model_name) {
    // A null name is treated like an empty one, and both end up as the surface "default" after an
    // error message. A rigit without materials therefore still gets a usable index.
    Name128 name(surface_name ? surface_name : "");
    if (name.empty()) {
        name.assign("default");
        log_error(
            " Required physics material assign for rigit [%s] in element [%s] for physics model [%s]. "
            "Now assigned 'default' physics material",
            "default", rigit_name, model_name);
    }
    // Looked up by name, so rigits naming the same surface share one entry. If no surface comes
    // back, index 0 is returned and the build goes on.
    SceneSurface* surface =
        scene.surfaces().find_or_create(name.c_str(), scene.sdk_scene(), is_simulating(scene));
    return surface ? surface->material_index : 0;
}

// ---------------------------------------------------------------------------
// Shapes and actors

bool X4PhysicsRigit::setup_shape(const X4PhysicsRigit& rigit, PhysicsScene& scene, phys::ShapeDesc& shape,
                                 uint32_t link, bool feature_indices, const char* model_name) {
    // This points into the rigit's own string; no copy is made here. The rigit must stay alive and
    // keep its name at least until the actor has been created.
    shape.name = rigit.name.c_str();
    shape.mass = rigit.mass;
    shape.user_data = link;
    shape.skin_width = kShapeSkinWidth;
    // Only the first material slot counts for the shape itself. With two or more slots, the
    // per-triangle indices made in cook_triangle_mesh carry the rest.
    shape.material_index = get_surface_material(
        scene, rigit.materials.empty() ? "" : rigit.materials[0].c_str(), rigit.name.c_str(), model_name);
    // Tested before the group is used, so a bad group stops the build instead of quietly taking
    // entry 0 of the mask table.
    if (!rigit.has_valid_group())
        return log_error("Physic rigit [%s] has INVALID collision group", rigit.name.c_str());
    const int32_t group = rigit.effective_group();
    shape.group = static_cast<uint16_t>(group);
    shape.groups_mask = groups_mask_of(group);
    // A trigger never gets feature indices, even when it is a mesh with several materials, because
    // the second case is tried only when the first does not apply.
    if (rigit.has_flag(kRigitTrigger))
        shape.shape_flags |= kTriggerShapeFlags;
    else if (feature_indices)
        shape.shape_flags |= phys::NX_SF_FEATURE_INDICES;
    if (!shape.is_valid())
        return log_error(" Can't setup shape for rigit body [%s]: Invalid shape descriptor",
                         rigit.name.c_str());
    return true;
}

// Completes and submits an actor descriptor whose shapes have already been added. Null means that
// nothing was created, so whatever the caller made for the shapes, such as a cooked mesh, is still
// the caller's to release.
phys::Actor* X4PhysicsRigit::create_actor_with_shape(uint32_t link, const X4PhysicsRigit& rigit,
                                                     phys::ActorDesc& actor, PhysicsScene& scene,
                                                     const Matrix4x3& parent_pose) {
    const bool is_static = rigit.has_flag(kRigitStatic);
    // An actor without a body can't be moved by the simulation, so only a static rigit with
    // neither a bone nor a model link goes without one. A static rigit with the bone "hand" still
    // gets a body, but a kinematic one.
    const bool static_actor = is_static && rigit.bone.empty() && !rigit.has_flag(kRigitModelLink);
    // Declared outside the branch because the actor descriptor keeps its address until
    // create_actor at the end. Moved inside, it would be gone by then.
    phys::BodyDesc body;
    if (!static_actor) {
        body.mass = rigit.mass;
        // The density is set only when the mass is zero: mass 5 leaves the descriptor's density
        // untouched, mass 0 sets it to 10. A static actor without a body reaches neither
        // assignment.
        if (rigit.mass == 0.0f) actor.density = kDefaultDensity;
        body.wake_up_counter = kWakeUpCounter;
        body.linear_damping = rigit.linear_damping;
        body.angular_damping = rigit.angular_damping;
        body.max_angular_velocity = rigit.max_angular_velocity;
        body.ccd_motion_threshold = 0.0f;
        // Static rigits that follow a bone or their model are moved, never pushed.
        body.flags = kBodyFlags | (is_static ? kKinematicBodyFlags : 0u);
        body.sleep_linear_velocity = -1.0f;
        body.sleep_angular_velocity = -1.0f;
        body.solver_iteration_count = 4;
        body.sleep_energy_threshold = -1.0f;
        body.sleep_damping = 0.0f;
        // No finite force exceeds this value, so contact reports that depend on a force threshold
        // stay quiet.
        body.contact_report_threshold = FLT_MAX;
        if (!body.is_valid()) {
            log_error(" Can't create actor [%s]: Invalid physics body descriptor", rigit.name.c_str());
            return nullptr;
        }
        actor.body = &body;
    }
    actor.user_data = link;
    actor.name = link_name(link);
    actor.group = static_cast<uint16_t>(rigit.effective_group());
    if (rigit.has_flag(kRigitTrigger)) actor.flags |= phys::NX_AF_DISABLE_COLLISION;
    // The scale is not part of this pose. It has already gone into the shape's dimensions or the
    // cooked points.
    actor.global_pose = to_sdk_pose(in_parent(rigit.rigit2parent, parent_pose));
    if (!actor.is_valid()) {
        log_error(" Cannot create physics actor [%s]. Invalid descriptor", rigit.name.c_str());
        return nullptr;
    }
    phys::Scene* sdk_scene = scene.sdk_scene();
    if (!sdk_scene) {
        log_error(" Required scene object to create physics actor");
        return nullptr;
    }
    return sdk_scene->create_actor(actor);
}

namespace {

// The part common to all rigid kinds. The shape is the caller's local object and outlives this
// call, so the descriptor may refer to it until the actor exists. If the setup fails, no actor is
// attempted.
phys::Actor* create_actor_with(const X4PhysicsRigit& rigit, phys::ShapeDesc& shape, uint32_t link,
                               PhysicsScene& scene, const Matrix4x3& parent_pose, bool feature_indices,
                               const char* model_name) {
    if (!X4PhysicsRigit::setup_shape(rigit, scene, shape, link, feature_indices, model_name)) return nullptr;
    phys::ActorDesc actor;
    actor.add_shape(shape);
    return X4PhysicsRigit::create_actor_with_shape(link, rigit, actor, scene, parent_pose);
}

}  // namespace

phys::Actor* X4PhysicsRigit_BOX::create_actor(uint32_t link, PhysicsScene& scene,
                                              const Matrix4x3& parent_pose, const Vector3& scale,
                                              const char* model_name) const {
    phys::BoxShapeDesc shape;
    // Each axis scales on its own, which a box can follow exactly: size (2,1,4) at scale (1,2,0.5)
    // gives (2,2,2).
    shape.dimensions = {size.x * scale.x, size.y * scale.y, size.z * scale.z};
    return create_actor_with(*this, shape, link, scene, parent_pose, false, model_name);
}

phys::Actor* X4PhysicsRigit_CAPSULE::create_actor(uint32_t link, PhysicsScene& scene,
                                                  const Matrix4x3& parent_pose, const Vector3& scale,
                                                  const char* model_name) const {
    phys::CapsuleShapeDesc shape;
    // The cross-section has to stay round, so the smaller horizontal scale wins: radius 0.5 at
    // scale (2,1,1) stays 0.5. The height follows y alone and leaves out the two end caps, so a
    // capsule stretched in y keeps its caps' size.
    shape.radius = radius * std::min(scale.x, scale.z);
    shape.height = height * scale.y;
    if (has_flag(kRigitSwept)) shape.flags |= phys::NX_SWEPT_SHAPE;
    return create_actor_with(*this, shape, link, scene, parent_pose, false, model_name);
}

// A sphere scaled unevenly would be an ellipsoid; like the capsule's radius,
// it keeps to the smallest axis so that it stays inside the scaled shape.
phys::Actor* X4PhysicsRigit_SPHERE::create_actor(uint32_t link, PhysicsScene& scene,
                                                 const Matrix4x3& parent_pose, const Vector3& scale,
                                                 const char* model_name) const {
    phys::SphereShapeDesc shape;
    shape.radius = radius * std::min({scale.x, scale.y, scale.z});
    return create_actor_with(*this, shape, link, scene, parent_pose, false, model_name);
}

phys::Actor* X4PhysicsRigit_CONVEX::create_actor(uint32_t, PhysicsScene&, const Matrix4x3&, const Vector3&,
                                                 const char*) const {
    return nullptr;
}

phys::Actor* X4PhysicsRigit_MESH::create_actor(uint32_t link, PhysicsScene& scene,
                                               const Matrix4x3& parent_pose, const Vector3& scale,
                                               const char* model_name) const {
    // The scale is cooked into the points, so each call makes a mesh of its own, even for the same
    // rigit at the same scale.
    phys::TriangleMesh* mesh = cook_triangle_mesh(*this, scene, scale, model_name);
    if (!mesh) {
        log_error(" Can't create rigit [%s]. Allocate triangle mesh first", name.c_str());
        return nullptr;
    }
    phys::TriangleMeshShapeDesc shape;
    shape.mesh_data = mesh;
    shape.mesh_flags = 0;
    shape.mesh_paging_mode = 0;
    // The limit of two materials must match the one in cook_triangle_mesh: feature indices are
    // asked for exactly when the mesh carries a material per triangle.
    phys::Actor* actor =
        create_actor_with(*this, shape, link, scene, parent_pose, materials.count() >= 2, model_name);
    // A mesh belongs to the one actor built on it.
    if (!actor) {
        // On success the mesh stays with the actor, and release_physics_actor finds it again
        // through the shapes. On failure no shape leads to it, so it has to be released here.
        if (phys::Sdk* sdk = physics_sdk()) sdk->release_triangle_mesh(*mesh);
    }
    return actor;
}

// A cloth has no rigid actor. It is built through create_cloth instead.
phys::Actor* X4PhysicsRigit_CLOTH::create_actor(uint32_t, PhysicsScene&, const Matrix4x3&, const Vector3&,
                                                const char*) const {
    return nullptr;
}

// ---------------------------------------------------------------------------
// Triangle meshes

phys::TriangleMesh* X4PhysicsRigit::cook_triangle_mesh(const X4PhysicsRigit& rigit, PhysicsScene& scene,
                                                       const Vector3& scale, const char* model_name) {
    const char* name = rigit.name.c_str();
    if (rigit.vertices.empty() || rigit.triangles.empty()) {
        log_error("Can't allocate triangle mesh [%s]. Data source is empty", name);
        return nullptr;
    }
    phys::Sdk* sdk = sdk_for("triangle mesh", name);
    if (!sdk) return nullptr;

    // Scaling works on a copy, so the rigit keeps its unscaled vertices and can be cooked again at
    // another scale without the factors adding up.
    std::vector<Vector3> points(rigit.vertices.begin(), rigit.vertices.end());
    if (!is_unit_scale(scale)) {
        const float lift = mesh_lift();
        for (Vector3& point : points) point = scaled_point(point, scale, lift);
    }

    phys::TriangleMeshDesc desc;
    desc.num_vertices = static_cast<uint32_t>(points.size());
    desc.num_triangles = static_cast<uint32_t>(rigit.triangles.count());
    desc.point_stride_bytes = sizeof(Vector3);
    // The stride is the whole triangle record, which also holds the material slot, so the cooker
    // steps over that field from one set of indices to the next.
    desc.triangle_stride_bytes = sizeof(RigitTriangle);
    desc.points = points.data();
    desc.triangles = rigit.triangles.data();
    desc.flags = 0;
    desc.convex_edge_threshold = 0.001f;
    desc.height_field_vertical_axis = phys::NX_NOT_HEIGHTFIELD;

    // One surface alone is the shapes' material; only mixed meshes carry one per triangle.
    std::vector<uint16_t> triangle_materials;
    const int32_t slots = rigit.materials.count();
    if (slots >= 2) {
        // Each slot's surface is resolved once and then reused. Resolving it per triangle would
        // repeat the lookup, and for an empty name the error message, thousands of times on a
        // large mesh.
        std::vector<uint16_t> slot_materials(static_cast<size_t>(slots));
        for (int32_t i = 0; i < slots; ++i)
            slot_materials[i] = get_surface_material(scene, rigit.materials[i].c_str(), name, model_name);
        triangle_materials.reserve(static_cast<size_t>(rigit.triangles.count()));
        for (const RigitTriangle& triangle : rigit.triangles) {
            // A slot outside the list falls back to the first: with three slots, a triangle naming
            // slot 5 or -1 gets slot 0. The table thus has one entry for each triangle, in
            // triangle order.
            const int32_t slot = triangle.material >= 0 && triangle.material < slots ? triangle.material : 0;
            triangle_materials.push_back(slot_materials[slot]);
        }
        desc.material_index_stride = sizeof(uint16_t);
        // The descriptor only points at this data, which is why the vector is declared outside the
        // branch and lives until cooking is done.
        desc.material_indices = triangle_materials.data();
    }

    if (!desc.is_valid()) {
        log_error("triangle mesh [%s] descriptor is invalid ", name);
        return nullptr;
    }
    return cook_and_create(desc, *sdk, "triangle mesh", name, &phys::cook_triangle_mesh,
                           &phys::Sdk::create_triangle_mesh);
}

// ---------------------------------------------------------------------------
// Character controllers

phys::Controller* X4PhysicsRigit_BOX::create_controller(uint32_t link, PhysicsScene& scene,
                                                        const Matrix4x3& pose, bool pose_is_final,
                                                        const char* owner_name) const {
    const CharacterControllerSettings& settings = physics_settings().controller;
    phys::BoxControllerDesc desc;
    desc.extents = {size.x, size.y, size.z};
    desc.skin_width = settings.chr_skin_width;
    // The lift is half the height plus the skin allowance: height 1.8, skin 0.1 and multiplier 1
    // give 0.9 + 0.1 = 1.0. It is used only when the pose is not final.
    const float lift =
        physics_settings().debug.controller_skin_multiplier * settings.chr_skin_width + size.y * 0.5f;
    return create_controller_with_desc(pose, *this, desc, link, scene, lift, pose_is_final, owner_name);
}

phys::Controller* X4PhysicsRigit_CAPSULE::create_controller(uint32_t link, PhysicsScene& scene,
                                                            const Matrix4x3& pose, bool pose_is_final,
                                                            const char* owner_name) const {
    const CharacterControllerSettings& settings = physics_settings().controller;
    phys::CapsuleControllerDesc desc;
    // Creation uses the rigit's unscaled measures. A scale reaches the controller only through
    // rescale_controller.
    desc.radius = radius;
    desc.height = height;
    desc.climbing_mode = phys::CLIMB_EASY;
    desc.skin_width = settings.chr_skin_width;
    // From the foot to the centre: half the straight part, one end cap and the skin allowance.
    // Height 1.2, radius 0.3, skin 0.1 and multiplier 1 give 0.6 + 0.3 + 0.1 = 1.0.
    const float lift = height * 0.5f + radius +
                       settings.chr_skin_width * physics_settings().debug.controller_skin_multiplier;
    return create_controller_with_desc(pose, *this, desc, link, scene, lift, pose_is_final, owner_name);
}

// Finishes a descriptor begun by a box or capsule rigit. With a final pose, `lift` and the rigit's
// own offset are ignored and the position is taken as it comes.
phys::Controller* X4PhysicsRigit::create_controller_with_desc(const Matrix4x3& pose,
                                                              const X4PhysicsRigit& rigit,
                                                              phys::ControllerDesc& desc, uint32_t link,
                                                              PhysicsScene& scene, float lift,
                                                              bool pose_is_final, const char* owner_name) {
    Matrix4x3 placed = pose;
    if (!pose_is_final) {
        // The controller's shape stands on the rigit's foot point.
        Matrix4x3 local = rigit.rigit2parent;
        // The lift replaces the rigit's own height rather than adding to it, while x and z are
        // kept: offset (0.5,0.2,0) with lift 1.0 becomes (0.5,1.0,0). It is set before composing,
        // so it runs along the parent's y axis.
        local.position.y = lift;
        placed = in_parent(local, pose);
    }
    // Only the position goes on to the controller. A rotation in the pose matters just for where
    // it carries the local offset.
    const Vector3& at = placed.position;
    desc.position = {at.x, at.y, at.z};
    desc.user_data = link;
    phys::Controller* controller = scene.create_controller(desc);
    if (!controller) {
        // The number is printed as 0, which no created controller ever gets.
        log_error("Failed create controller [%08X] for [%s] at (%.2f,%.2f,%.2f)", 0u, owner_name, at.x, at.y,
                  at.z);
        return nullptr;
    }
    // The controller gets its number inside this call's arguments. Taking the message out would
    // also stop the numbering, and the release message would then show 0.
    log_message("Create controller [%08X] for [%s] at (%.2f,%.2f,%.2f)", controller_numbers().add(controller),
                owner_name, at.x, at.y, at.z);

    const int32_t group = rigit.effective_group();
    const char* name = link_name(link);
    // The group and name are not set through the descriptor here, so they are put on the
    // controller's actor and its shapes afterwards. The shapes need the group as well as the
    // actor, as each carries its own.
    if (phys::Actor* actor = controller->get_actor()) {
        actor->set_group(static_cast<uint16_t>(group));
        actor->set_name(name);
        actor->set_user_data(link);
        phys::Shape* const* shapes = actor->get_shapes();
        for (uint32_t i = 0; i < actor->get_nb_shapes(); ++i) {
            shapes[i]->set_group(static_cast<uint16_t>(group));
            shapes[i]->set_groups_mask(groups_mask_of(group));
            shapes[i]->set_name(name);
        }
    }
    return controller;
}

// ---------------------------------------------------------------------------
// Rescaling

void X4PhysicsRigit_BOX::rescale_controller(const Vector3& scale, phys::Controller* controller) const {
    // The type is checked before the cast, since the cast itself checks nothing. A missing
    // controller or one of another kind is left as it is, without a message.
    if (!controller || controller->get_type() != phys::NX_CONTROLLER_BOX) return;
    // Sizes are worked out from the rigit, not from the controller's present size, so repeated
    // calls don't build up: scale 2 applied twice gives double the size, not four times.
    static_cast<phys::BoxController*>(controller)
        ->set_extents({size.x * scale.x, size.y * scale.y, size.z * scale.z});
}

void X4PhysicsRigit_CAPSULE::rescale_controller(const Vector3& scale, phys::Controller* controller) const {
    if (!controller || controller->get_type() != phys::NX_CONTROLLER_CAPSULE) return;
    auto* capsule = static_cast<phys::CapsuleController*>(controller);
    // Uses the same rule as create_actor, smaller horizontal scale for the radius and y for the
    // height, so a controller and an actor of one rigit keep matching sizes.
    capsule->set_radius(radius * std::min(scale.x, scale.z));
    capsule->set_height(height * scale.y);
}

// Defines an override that leaves the object unchanged. For these kinds the scale counts only
// while the object is being created, so a new size needs a new actor or cloth.
#define RIGIT_KEEPS_ITS_SIZE(Kind, operation, Object) \
    void Kind::operation(const Vector3&, phys::Object*) const {}

RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_BOX, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_BOX, rescale_actor, Actor)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CAPSULE, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CAPSULE, rescale_actor, Actor)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_SPHERE, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_SPHERE, rescale_controller, Controller)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_SPHERE, rescale_actor, Actor)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CONVEX, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CONVEX, rescale_controller, Controller)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CONVEX, rescale_actor, Actor)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_MESH, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_MESH, rescale_controller, Controller)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_MESH, rescale_actor, Actor)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CLOTH, rescale_cloth, Cloth)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CLOTH, rescale_controller, Controller)
RIGIT_KEEPS_ITS_SIZE(X4PhysicsRigit_CLOTH, rescale_actor, Actor)

#undef RIGIT_KEEPS_ITS_SIZE

// ---------------------------------------------------------------------------
// Cloth

phys::ClothMesh* X4PhysicsRigit::cook_cloth_mesh(const Vector3& scale, const X4PhysicsRigit& cloth) {
    const char* name = cloth.name.c_str();
    if (cloth.cloth_vertices.empty() || cloth.cloth_triangles.empty()) {
        log_error("Can't allocate cloth mesh [%s]. Cloth source is empty", name);
        return nullptr;
    }
    phys::Sdk* sdk = sdk_for("cloth mesh", name);
    if (!sdk) return nullptr;

    phys::ClothMeshDesc desc;
    desc.num_vertices = static_cast<uint32_t>(cloth.cloth_vertices.count());
    desc.num_triangles = static_cast<uint32_t>(cloth.cloth_triangles.count());
    // Declared before the branch because the descriptor may point into it until cooking is done.
    // It stays empty at unit scale.
    std::vector<Vector3> scaled;
    if (is_unit_scale(scale)) {
        // At unit scale the positions are read in place, with a stride that skips the other fields
        // of each vertex. Taking the first element's address relies on the empty test at the top.
        desc.points = &cloth.cloth_vertices.data()->position;
        desc.point_stride_bytes = sizeof(RigitClothVertex);
    } else {
        const float lift = mesh_lift();
        scaled.reserve(desc.num_vertices);
        for (const RigitClothVertex& vertex : cloth.cloth_vertices)
            scaled.push_back(scaled_point(vertex.position, scale, lift));
        // The scaled points are tightly packed, so the stride changes along with the pointer.
        // Changing one without the other would make the cooker read wrong positions.
        desc.points = scaled.data();
        desc.point_stride_bytes = sizeof(Vector3);
    }
    desc.triangles = cloth.cloth_triangles.data();
    desc.triangle_stride_bytes = sizeof(RigitClothTriangle);
    desc.flags = phys::NX_CLOTH_MESH_TEARABLE | phys::NX_CLOTH_MESH_WELD_VERTICES;
    // The flags come from the rigit's vertices in both cases, so the scaled points must keep the
    // same count and order for each flag to meet its own vertex.
    desc.vertex_flags = &cloth.cloth_vertices.data()->flags;
    desc.vertex_flag_stride_bytes = sizeof(RigitClothVertex);
    desc.vertex_masses = nullptr;
    desc.vertex_mass_stride_bytes = sizeof(RigitClothVertex);
    // The distance applies to the points as handed over, so after any scaling: two vertices
    // 0.00015 apart are beyond it, but at scale 0.5 they are 0.000075 apart and within it.
    desc.weld_distance = 0.0001f;

    if (!desc.is_valid()) {
        log_error("cloth mesh [%s] descriptor is invalid ", name);
        return nullptr;
    }
    return cook_and_create(desc, *sdk, "cloth mesh", name, &phys::cook_cloth_mesh,
                           &phys::Sdk::create_cloth_mesh);
}

// Apart from the name and the link, each cloth gets the same fixed values. The mesh and the
// receive buffers have to be in the descriptor before this call, because it ends by validating the
// whole of it.
bool X4PhysicsRigit::setup_cloth(phys::ClothDesc& desc, const X4PhysicsRigit& cloth, uint32_t link) {
    desc.thickness = 0.3f;
    desc.density = 1.0f;
    desc.bending_stiffness = 1.0f;
    desc.stretching_stiffness = 1.0f;
    desc.damping_coefficient = 0.5f;
    desc.friction = 0.5f;
    desc.pressure = 1.0f;
    desc.tear_factor = 1.5f;
    desc.collision_response_coefficient = 0.2f;
    desc.attachment_response_coefficient = 1.0f;
    desc.attachment_tear_factor = 2.0f;
    desc.to_fluid_response_coefficient = 1.0f;
    desc.from_fluid_response_coefficient = 1.0f;
    desc.min_adhere_velocity = 1.0f;
    desc.solver_iterations = 5;
    desc.wake_up_counter = kWakeUpCounter;
    desc.sleep_linear_velocity = -1.0f;
    desc.relative_grid_spacing = 0.25f;
    desc.valid_bounds = phys::Bounds3();
    // Tearing is asked for here and also when the mesh is cooked; the two settings belong
    // together.
    desc.flags = kClothFlags;
    desc.name = cloth.name.c_str();
    desc.user_data = link;
    // The mask is always that of the dynamic group, while the collision group itself comes from
    // the rigit in create_cloth_with_desc.
    desc.groups_mask = groups_mask_of(kGroupDynamic);
    if (!desc.is_valid())
        return log_error(" Can't setup shape for rigit body [%s]: Invalid shape descriptor",
                         cloth.name.c_str());
    return true;
}

phys::Cloth* X4PhysicsRigit::create_cloth_with_desc(const X4PhysicsRigit& cloth, phys::ClothDesc& desc,
                                                    PhysicsScene& scene, const Matrix4x3& pose) {
    desc.global_pose = to_sdk_pose(pose);
    desc.collision_group = static_cast<uint16_t>(cloth.effective_group());
    // Validated again because the pose and the group were filled in after setup_cloth made its own
    // check.
    if (!desc.is_valid()) {
        log_error(" Cannot create physics cloth [%s]. Invalid descriptor", cloth.name.c_str());
        return nullptr;
    }
    phys::Scene* sdk_scene = scene.sdk_scene();
    if (!sdk_scene) {
        log_error(" Required scene object to create physics actor");
        return nullptr;
    }
    return sdk_scene->create_cloth(desc);
}

// Works in a fixed order: cook the mesh, point the descriptor at the render buffers, fill in the
// rest, create. Any failure after cooking leads to the one cleanup below, and the render data
// stays with the caller.
phys::Cloth* X4PhysicsRigit_CLOTH::create_cloth(uint32_t link, ClothRenderData* render_data,
                                                PhysicsScene& scene, const Matrix4x3& pose,
                                                const Vector3& scale, const char* /*name*/) const {
    phys::ClothMesh* mesh = cook_cloth_mesh(scale, *this);
    if (!mesh) {
        log_error(" Can't create cloth [%s]. Allocate cloth mesh first", name.c_str());
        return nullptr;
    }
    phys::ClothDesc desc;
    desc.cloth_mesh = mesh;
    phys::Cloth* cloth = nullptr;
    if (!render_data ||
        !render_data->prepare_receive_buffers(desc.mesh_data, cloth_vertices, cloth_triangles)) {
        log_error(" Can't create cloth render data [%s]. Allocate cloth mesh first", name.c_str());
    } else if (setup_cloth(desc, *this, link)) {
        cloth = create_cloth_with_desc(*this, desc, scene, pose);
    }
    if (!cloth) {
        // No cloth took over the mesh, so this is the last place that can release it.
        if (phys::Sdk* sdk = physics_sdk()) sdk->release_cloth_mesh(*mesh);
        return nullptr;
    }
    // Set only once the cloth exists, so render data without a cloth is never marked as attached.
    // release_physics_cloth clears the flag again.
    render_data->flags |= ClothRenderData::kAttached;
    return cloth;
}

phys::Cloth* create_physics_cloth(const X4PhysicsRigit& rigit, const char* model_name, uint32_t link,
                                  ClothRenderData*& holder, PhysicsScene& scene, const Matrix4x3& pose,
                                  const Vector3& scale) {
    // The render data has to exist before the cloth, since the cloth's descriptor is set up with
    // its buffers. The holder is passed by reference but not changed here.
    if (!holder) {
        log_error("Can't create cloth: render data NOT created [%s]", model_name);
        return nullptr;
    }
    return rigit.create_cloth(link, holder, scene, pose, scale, model_name);
}

// ---------------------------------------------------------------------------
// Release

void release_physics_actor(phys::Actor* actor, PhysicsScene* scene) {
    // The scene is tested before the actor, so a missing scene is reported even when there is no
    // actor to release. A null actor with a working scene is simply ignored.
    if (!scene) {
        log_error(" Can't release physics actor: scene not found");
        return;
    }
    phys::Scene* sdk_scene = scene->sdk_scene();
    if (!sdk_scene) {
        log_error(" Can't release physics actor: Model physics scene not initialized");
        return;
    }
    if (!actor) return;
    // The meshes go after the actor that uses them.
    std::vector<phys::TriangleMesh*> meshes;
    // The meshes are collected first because the shapes can't be asked once the actor is gone. An
    // actor built by create_actor_with has a single shape, so the list then holds at most one
    // mesh.
    phys::Shape* const* shapes = actor->get_shapes();
    for (uint32_t i = 0; i < actor->get_nb_shapes(); ++i) {
        if (phys::TriangleMesh* mesh = shapes[i]->get_triangle_mesh()) meshes.push_back(mesh);
    }
    sdk_scene->release_actor(*actor);
    if (meshes.empty()) return;
    phys::Sdk* sdk = physics_sdk();
    if (!sdk) return;
    for (phys::TriangleMesh* mesh : meshes) sdk->release_triangle_mesh(*mesh);
}

bool release_physics_controller(PhysicsScene* scene, phys::Controller* controller, const char* owner_name) {
    if (!scene) return log_error(" Can't release physics controller: Model physics scene not found");
    // The number is taken out before the controller is released, while its address still belongs
    // to it. A null or never numbered controller gives 0, and the closing message prints that.
    const uint32_t number = controller_numbers().remove(controller);
    phys::ControllerManager* manager = scene->controller_manager();
    if (manager && controller)
        manager->release_controller(*controller);
    else if (!manager)
        log_error("Can't release physics controller: Creation not called");
    log_message("Release controller [%08X] for [%s]", number, owner_name);
    return true;
}

bool release_physics_cloth(PhysicsScene* scene, ClothRenderData*& holder, phys::Cloth* cloth) {
    if (!scene) return log_error(" Can't release physics cloth: scene not found");
    phys::Scene* sdk_scene = scene->sdk_scene();
    if (!sdk_scene) return log_error(" Can't release physics cloth: Model physics scene not initialized");
    // The render data goes even when there is no cloth, which covers a cloth whose creation
    // failed.
    if (holder) {
        // Detached first, so that its deletion has nothing to report.
        holder->flags &= ~ClothRenderData::kAttached;
        delete holder;
        // Clears the caller's own pointer through the reference. A later create_physics_cloth then
        // reports missing render data instead of using deleted memory.
        holder = nullptr;
    }
    if (!cloth) return true;
    // The cloth's mesh was cooked for this cloth alone.
    phys::ClothMesh* mesh = &cloth->get_cloth_mesh();
    // The mesh was fetched beforehand because the cloth can't be asked for it after this call, and
    // it is released last because the cloth uses it until then.
    sdk_scene->release_cloth(*cloth);
    if (phys::Sdk* sdk = physics_sdk()) sdk->release_cloth_mesh(*mesh);
    return true;
}
