/*
 * Gives a screen item a physics body and keeps the two in step. create_body only fills in a
 * description; enable turns it into a live actor, so it has to come later, and again after a new
 * create_body, which drops the old actor. The setters merely change flag bits and raise kRebuild,
 * and the next sync carries them to the actor. In sync the pose travels one way: from a dynamic
 * actor into the item when pulling, from the item into a kinematic or static actor when not.
 * Removing the actor also releases the wall mesh cooked for an image body.
 */
#include "core/stillframe/still_frame_physics_link.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/model/model_action_items.h"
#include "core/physics/physics_stream.h"
#include "core/stillframe/still_frame_outline_walls.h"
#include "core/stillframe/still_frame_physics_scene.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

constexpr float kTolerance = 0.001f;
// The position in this table is the StillFramePhysicsActorType value, so both must keep the same
// order.
constexpr const char* kKindNames[] = {"none", "box", "sphere", "image"};

bool differs(float a, float b) {
    return std::fabs(a - b) > kTolerance;
}

// The first shape of the actor, or none.
phys::Shape* first_shape(const phys::Actor& actor) {
    // enable adds at most one shape to an actor, so the first one stands for the whole body.
    return actor.get_nb_shapes() > 0 ? actor.get_shapes()[0] : nullptr;
}

// Cooks the outline walls of an image body into a triangle mesh; none (logged)
// when there are no walls to cook or the SDK refuses them.
phys::TriangleMesh* cook_walls(StillFramePhysicsBody& body, phys::Sdk& sdk) {
    DynamicArray<uint32_t> indices;
    DynamicArray<OutlineWallPoint> points;
    if (!build_outline_walls(indices, points, body)) return nullptr;
    const char* name = body.owner->name.c_str();
    std::vector<float> coordinates;
    // The points are flattened into tightly packed x, y, z floats because the descriptor reads raw
    // memory by stride: 4 points give 12 floats, and 6 indices give 2 triangles. Both arrays must
    // live until the cooking is done, as the descriptor only points at them.
    coordinates.reserve(static_cast<size_t>(points.count()) * 3);
    for (const OutlineWallPoint& point : points)
        coordinates.insert(coordinates.end(), {point.x, point.y, point.z});
    phys::TriangleMeshDesc desc;
    desc.num_vertices = static_cast<uint32_t>(points.count());
    desc.num_triangles = static_cast<uint32_t>(indices.count() / 3);
    desc.point_stride_bytes = 3 * sizeof(float);
    desc.triangle_stride_bytes = 3 * sizeof(uint32_t);
    desc.points = coordinates.data();
    desc.triangles = indices.data();
    desc.convex_edge_threshold = 0.001f;
    MemoryStream memory;
    PhysicsStream stream(memory);
    if (!phys::cook_triangle_mesh(desc, stream)) {
        log_error("Can't cook SF triangle mesh [%s]", name);
        return nullptr;
    }
    // Cooking leaves the position behind the written data; the mesh is read from the start.
    memory.set_position(0);
    phys::TriangleMesh* mesh = sdk.create_triangle_mesh(stream);
    if (!mesh) log_error("Can't allocate SF triangle mesh [%s]", name);
    return mesh;
}

}  // namespace

// ---------------------------------------------------------------------------

StillFramePhysicsBody::~StillFramePhysicsBody() {
    // The scene would otherwise keep an actor that holds a pointer to the item's name.
    remove_actor();
}

// The pose sits at the rectangle's centre, with the screen's downward y flipped into upward z. An
// item at (100, 200) sized 50 x 40 gives (125, 0, 548), as 768 - 220 = 548. The angle is in
// degrees; at 90 the cosine is 0 and the sine 1, so m[0][2] is 1 and m[2][0] is -1. The pull in
// sync undoes exactly this layout, so the two must change together.
phys::Mat34 StillFramePhysicsBody::item_pose(const StillFrameScriptDataItem& item) {
    phys::Mat34 pose;
    pose.t = {item.x + item.width / 2.0f, 0.0f, kVirtualScreenHeight - (item.y + item.height / 2.0f)};
    const float a = item.angle * 3.1415927f / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    pose.m.m[0][0] = c;
    pose.m.m[0][1] = 0.0f;
    pose.m.m[0][2] = s;
    pose.m.m[1][0] = 0.0f;
    pose.m.m[1][1] = 1.0f;
    pose.m.m[1][2] = 0.0f;
    pose.m.m[2][0] = -s;
    pose.m.m[2][1] = 0.0f;
    pose.m.m[2][2] = c;
    return pose;
}

void StillFramePhysicsBody::sync(StillFrameScriptDataItem& item, bool pull) {
    // kRebuild stays raised while there is no actor, so settings changed in the meantime are not
    // lost.
    if (!actor) return;
    const StillFrameCoreSettings& settings = stillframe_settings().stillframe;
    phys::Shape* shape = first_shape(*actor);
    if (flags & kRebuild) {
        flags &= ~kRebuild;
        // An image body's actor is built without a body descriptor, so it has no mass, damping or
        // kinematic state to adjust.
        if (!(flags & kStaticMesh)) {
            const bool kinematic = actor->read_body_flag(phys::NX_BF_KINEMATIC);
            if ((flags & kDynamic) && kinematic) actor->clear_body_flag(phys::NX_BF_KINEMATIC);
            if (!(flags & kDynamic) && !kinematic) actor->raise_body_flag(phys::NX_BF_KINEMATIC);
            const bool gravity_off = actor->read_body_flag(phys::NX_BF_DISABLE_GRAVITY);
            if ((flags & kGravity) && gravity_off) {
                actor->clear_body_flag(phys::NX_BF_DISABLE_GRAVITY);
                // A sleeping body is not moved by the solver, so it has to be woken to start
                // falling.
                actor->wake_up(StillFramePhysicsScene::kWakeCounter);
            }
            if (!(flags & kGravity) && !gravity_off) actor->raise_body_flag(phys::NX_BF_DISABLE_GRAVITY);
            if (flags & kDynamic) {
                const float target_mass = mass < 0.0f ? 1.0f : mass;
                // The SDK takes no mass of 0: such a body keeps the mass it was built with.
                if (target_mass > 0.0f && differs(target_mass, actor->get_mass()))
                    actor->set_mass(target_mass);
                const float linear = linear_damping < 0.0f ? settings.def_linear_dumping : linear_damping;
                const float angular = angular_damping < 0.0f ? settings.def_angular_dumping : angular_damping;
                if (differs(linear, actor->get_linear_damping())) actor->set_linear_damping(linear);
                if (differs(angular, actor->get_angular_damping())) actor->set_angular_damping(angular);
            }
            const bool trigger = (flags & kTrigger) != 0;
            // Enter and leave are set and cleared as a pair, so looking at the enter flag is
            // enough.
            if (shape && trigger != shape->get_flag(phys::NX_TRIGGER_ON_ENTER)) {
                shape->set_flag(phys::NX_TRIGGER_ON_ENTER, trigger);
                shape->set_flag(phys::NX_TRIGGER_ON_LEAVE, trigger);
                if (trigger) actor->wake_up(StillFramePhysicsScene::kWakeCounter);
            }
        }
        if (shape && shape->get_type() == phys::NX_SHAPE_BOX) {
            // The depth is taken from the settings anew, while width and height come from
            // half_extents; a change to those reaches the live shape only here, once kRebuild is
            // raised.
            half_extents[1] = settings.actor_depth;
            shape->set_dimensions({half_extents[0], half_extents[1], half_extents[2]});
        } else if (shape && shape->get_type() == phys::NX_SHAPE_SPHERE) {
            shape->set_radius(half_extents[0]);
        }
    }

    if (!pull && !(flags & kDynamic)) {
        const phys::Mat34 pose = item_pose(item);
        // A static actor is simply put in place. A kinematic one is given a target that it moves
        // to during the next step, so it pushes the dynamic bodies in its way.
        if (flags & kStaticMesh)
            actor->set_global_pose(pose);
        else
            actor->move_global_pose(pose);
        return;
    }
    // Pulling does nothing for a body that is not dynamic, because there the item leads and the
    // actor follows.
    if (!pull || !(flags & kDynamic)) return;
    const phys::Mat34 pose = actor->get_global_pose();
    // The inverse of item_pose, from the centre back to the top-left corner: with a 50 x 40 item,
    // (125, 548) gives x = 125 - 25 = 100 and y = 768 - 548 - 20 = 200.
    item.x = pose.t.x - item.width / 2.0f;
    item.y = (kVirtualScreenHeight - pose.t.z) - item.height / 2.0f;
    const float m0 = pose.m.m[0][0];
    const float m6 = pose.m.m[2][0];
    // m0 holds the cosine and m6 the negated sine, so c comes out as 90 degrees minus the item's
    // angle, in radians. For 45 degrees atan2 gives -0.785, c is 0.785, and the last line turns
    // 0.785 - 1.571 into 45 again. An m6 of exactly 0 means no turn or a half turn, and the sign
    // of m0 tells which.
    float c = -std::atan2(-m0, -m6);
    if (m6 == 0.0f) c = m0 > 0.0f ? 1.57075f : -1.57075f;
    if (c > 3.1415f) c -= 6.283f;
    if (c < -3.1415f) c += 6.283f;
    // Pulled angles lie between -90 and 270 degrees: a half turn reads 180.
    item.angle = (c - 1.5707964f) * (-180.0f / 3.1415927f);
}

bool StillFramePhysicsBody::remove_actor() {
    if (!actor) return true;
    // The wall mesh of an image body goes with its actor.
    std::vector<phys::TriangleMesh*> meshes;
    // The meshes are collected before the release because the shapes that lead to them go with the
    // actor.
    for (uint32_t i = 0; i < actor->get_nb_shapes(); ++i) {
        if (phys::TriangleMesh* mesh = actor->get_shapes()[i]->get_triangle_mesh()) meshes.push_back(mesh);
    }
    phys::Actor* gone = actor;
    actor = nullptr;
    gone->get_scene().release_actor(*gone);
    // A mesh may be released only after the actor whose shape uses it is gone.
    if (!meshes.empty()) {
        StillFramePhysicsScene* physics = still_frame_physics();
        phys::Sdk* sdk = physics ? physics->sdk() : nullptr;
        for (phys::TriangleMesh* mesh : meshes)
            if (sdk) sdk->release_triangle_mesh(*mesh);
    }
    return true;
}

// ---------------------------------------------------------------------------

bool StillFramePhysicsLink::create_body(const char* kind_name, float body_mass, const char* surface_name,
                                        const char* image_name) {
    const Name128 given(kind_name ? kind_name : "");
    const std::string lowered = to_lower_ascii(given.c_str());
    int32_t kind = -1;
    if (!lowered.empty()) {
        for (int32_t i = 0; i < 4; ++i) {
            if (lowered == kKindNames[i]) kind = i;
        }
        if (kind < 0) log_error("Invalid StillFramePhysicsActorType map name [%s]", kind_name);
    }
    // An unknown or empty kind is refused before destroy_body, so the item keeps the body it had.
    if (kind < 0)
        return log_error("Can't create physics for stillframe [%s]: rigit type is invalid [%s]",
                         owner->name.c_str(), kind_name ? kind_name : "");
    if (body_mass < 0.0f) body_mass = 0.0f;
    // The old body goes together with its actor; the new one has none until enable(true) is
    // called.
    destroy_body();
    auto made = std::make_unique<StillFramePhysicsBody>(owner);
    made->surface.assign(surface_name ? surface_name : "");
    made->physics_image.assign(image_name ? image_name : "");
    made->mass = body_mass;
    made->kind = static_cast<StillFramePhysicsActorType>(kind);
    made->flags = StillFramePhysicsBody::kRebuild | (body_mass > 0.0f ? StillFramePhysicsBody::kDynamic : 0);
    // For a sphere this is the radius, taken from the width alone: an item 60 wide gets 30
    // whatever its height. The other two values then stay 0.
    made->half_extents[0] = owner->width / 2.0f;
    if (kind != kSfActorSphere) {
        made->half_extents[1] = stillframe_settings().stillframe.actor_depth;
        made->half_extents[2] = owner->height / 2.0f;
    }
    body = std::move(made);
    return true;
}

void StillFramePhysicsLink::destroy_body() {
    if (body) body->remove_actor();
    body.reset();
}

void StillFramePhysicsLink::set_dynamic(bool on) {
    if (!body) return;
    // Only the wish is recorded here. Without kRebuild the next sync would not look at the changed
    // bit.
    set_bit(body->flags, StillFramePhysicsBody::kDynamic, on);
    body->flags |= StillFramePhysicsBody::kRebuild;
}

void StillFramePhysicsLink::set_gravity(bool on) {
    if (!body) return;
    set_bit(body->flags, StillFramePhysicsBody::kGravity, on);
    body->flags |= StillFramePhysicsBody::kRebuild;
}

void StillFramePhysicsLink::set_trigger(bool on) {
    if (!body) return;
    if (on) {
        body->flags |= StillFramePhysicsBody::kTrigger;
        // With these bits cleared, sync makes the live actor kinematic and free of gravity.
        // Switching the trigger off does not bring them back; the caller has to set them again.
        body->flags &= ~(StillFramePhysicsBody::kDynamic | StillFramePhysicsBody::kGravity);
    } else {
        body->flags &= ~StillFramePhysicsBody::kTrigger;
    }
    body->flags |= StillFramePhysicsBody::kRebuild;
}

bool StillFramePhysicsLink::enable(bool on) {
    if (!body) return false;
    // Enabling an enabled body therefore rebuilds it: the new actor starts at the item's current
    // pose and with the body's current settings, and the old one's motion is lost.
    body->remove_actor();
    if (!on) return true;
    const char* name = owner->name.c_str();
    StillFramePhysicsScene* physics = still_frame_physics();
    // This has to precede the material lookup below, since making the scene also loads the surface
    // list that find_surface searches.
    if (!physics || !physics->create())
        return log_error("Can't create SF [%s] physics actor: SF scene not found", name);
    phys::Scene* scene = physics->scene();
    const StillFrameCoreSettings& settings = stillframe_settings().stillframe;
    const uint32_t flags = body->flags;

    // An unknown surface keeps its -1 as the 16-bit index.
    const auto material = static_cast<uint16_t>(physics->find_surface(body->surface.c_str()));
    phys::BoxShapeDesc box;
    phys::SphereShapeDesc sphere;
    phys::TriangleMeshShapeDesc walls;
    // This points at one of the three descriptors above, which are declared outside the switch so
    // that they live until the actor is created. It stays null for kind none and for an image
    // whose walls could not be cooked.
    phys::ShapeDesc* shape = nullptr;
    switch (body->kind) {
        case kSfActorBox:
            box.dimensions = {body->half_extents[0], body->half_extents[1], body->half_extents[2]};
            shape = &box;
            break;
        case kSfActorSphere:
            sphere.radius = body->half_extents[0];
            shape = &sphere;
            break;
        case kSfActorImage:
            // The mark tells sync to leave the motion settings alone and to place the actor
            // directly.
            body->flags |= StillFramePhysicsBody::kStaticMesh;
            if (phys::Sdk* sdk = physics->sdk()) walls.mesh_data = cook_walls(*body, *sdk);
            if (walls.mesh_data) shape = &walls;
            break;
        default:
            break;
    }

    phys::ActorDesc desc;
    // The mass is stated in the body descriptor below, so none is derived from the shape's volume.
    desc.density = 0.0f;
    desc.global_pose = StillFramePhysicsBody::item_pose(*owner);
    // The SDK keeps the name; the item outlives its actor.
    desc.name = name;
    if (shape) {
        shape->material_index = material;
        desc.add_shape(*shape);
    }
    phys::BodyDesc dynamics;
    // Without a body descriptor the SDK makes a static actor, which is what image walls need.
    if (body->kind != kSfActorImage) {
        // A mass of 0 is not accepted even for a kinematic body, so 1 takes its place.
        dynamics.mass = body->mass > 0.0f ? body->mass : 1.0f;
        dynamics.wake_up_counter = StillFramePhysicsScene::kWakeCounter;
        // These are starting values only; a dynamic body gets its own or the configured damping at
        // the first sync.
        dynamics.linear_damping = 0.0f;
        dynamics.angular_damping = 0.05f;
        dynamics.sleep_linear_velocity = settings.def_sleep_linear_velocity;
        dynamics.sleep_angular_velocity = settings.def_sleep_angular_velocity;
        dynamics.solver_iteration_count = 4;
        // The screen's plane only: no motion across it, no turn out of it.
        dynamics.flags = phys::NX_BF_FROZEN_POS_Y | phys::NX_BF_FROZEN_ROT_X | phys::NX_BF_FROZEN_ROT_Z;
        if (!(flags & StillFramePhysicsBody::kDynamic)) dynamics.flags |= phys::NX_BF_KINEMATIC;
        if (!(flags & StillFramePhysicsBody::kGravity)) dynamics.flags |= phys::NX_BF_DISABLE_GRAVITY;
        if (flags & StillFramePhysicsBody::kTrigger) {
            dynamics.flags |= phys::NX_BF_KINEMATIC | phys::NX_BF_DISABLE_GRAVITY;
            if (shape) shape->shape_flags |= phys::NX_TRIGGER_ON_ENTER | phys::NX_TRIGGER_ON_LEAVE;
            dynamics.mass_space_inertia = {1.0f, 0.0f, 0.0f};
        }
        desc.body = &dynamics;
    }

    if (!desc.is_valid()) {
        // No actor has taken the mesh over yet, so it must be released here. The same holds when
        // create_actor fails.
        if (walls.mesh_data) physics->sdk()->release_triangle_mesh(*walls.mesh_data);
        return log_error("Invalid physics actor descriptor for sf [%s]", name);
    }
    body->actor = scene->create_actor(desc);
    if (!body->actor) {
        if (walls.mesh_data) physics->sdk()->release_triangle_mesh(*walls.mesh_data);
        return log_error("Failed create SF physics actor for [%s]", name);
    }
    // The first sync then brings over what the descriptor left out, such as the damping.
    body->flags |= StillFramePhysicsBody::kRebuild;
    return true;
}

// This and the next two answer from the flag word, so they tell what was asked for even while no
// actor exists or the change still waits for sync.
bool StillFramePhysicsLink::dynamic() const {
    return body && (body->flags & StillFramePhysicsBody::kDynamic);
}

bool StillFramePhysicsLink::gravity() const {
    return body && (body->flags & StillFramePhysicsBody::kGravity);
}

bool StillFramePhysicsLink::trigger() const {
    return body && (body->flags & StillFramePhysicsBody::kTrigger);
}

bool StillFramePhysicsLink::enabled() const {
    return body && body->actor;
}
