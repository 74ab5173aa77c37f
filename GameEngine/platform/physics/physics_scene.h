#pragma once

#include <cstdint>

#include "platform/physics/physics_types.h"

// A scene: its descriptor, the reports it calls back, its filtering,
// stepping and queries, and the objects it creates.
namespace platform::phys {

class Actor;
class Cloth;
class Joint;
class Material;
class Shape;
struct ActorDesc;
struct ClothDesc;
struct JointDesc;
struct MaterialDesc;

// Scene callbacks: kept by the scene; the layer does not call them yet.
class UserNotify {
public:
    virtual ~UserNotify() = default;
    virtual void on_wake(Actor** actors, uint32_t count) = 0;
    virtual void on_sleep(Actor** actors, uint32_t count) = 0;
};

// Trigger shapes (an actor's first shape with NX_TRIGGER_ON_ENTER or
// NX_TRIGGER_ON_LEAVE) report the non-static shapes of colliding groups that
// start or stop overlapping them. Overlaps are compared after every step; the
// events are delivered inside the next fetch_results, step by step, each
// step's enters before its leaves. A controller's actor counts. Nothing is
// reported for a released actor.
class UserTriggerReport {
public:
    virtual ~UserTriggerReport() = default;
    // status: one of NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_LEAVE, NX_TRIGGER_ON_STAY.
    virtual void on_trigger(Shape& trigger_shape, Shape& other_shape, uint32_t status) = 0;
};

struct ContactPair {
    Actor* actors[2] = {nullptr, nullptr};
    bool is_deleted_actor[2] = {false, false};
    Vec3 sum_normal_force;
    Vec3 sum_friction_force;
};

class UserContactReport {
public:
    virtual ~UserContactReport() = default;
    // events: the ContactPairFlag bits that fired.
    virtual void on_contact_notify(ContactPair& pair, uint32_t events) = 0;
};

struct SceneDesc {
    Vec3 gravity;
    UserNotify* user_notify = nullptr;
    UserTriggerReport* user_trigger_report = nullptr;
    UserContactReport* user_contact_report = nullptr;
    float max_timestep = 1.0f / 60.0f;
    uint32_t max_iter = 8;
    TimeStepMethod time_step_method = NX_TIMESTEP_FIXED;
    SimulationType sim_type = NX_SIMULATION_SW;
    uint32_t flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
    uint32_t subdivision_level = 5;
    PruningStructure static_structure = NX_PRUNING_STATIC_AABB_TREE;
    PruningStructure dynamic_structure = NX_PRUNING_NONE;
    uint32_t dynamic_tree_rebuild_rate_hint = 100;
    uint32_t solver_batch_size = 32;
    ThreadPriority sim_thread_priority = NX_TP_NORMAL;
    ThreadPriority worker_thread_priority = NX_TP_NORMAL;
    uint32_t user_data = 0;
    // Positive maximal step and iterations, subdivision level 1..8, finite gravity.
    bool is_valid() const;
};

// What a ray query answers; only the fields asked for by the hint are meaningful.
struct RaycastHit {
    Shape* shape = nullptr;
    Vec3 world_impact;
    Vec3 world_normal;
    uint32_t face_id = 0;
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint16_t material_index = 0;
    uint32_t flags = 0;  // RaycastBit: what was filled
};

class Scene {
public:
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual Vec3 get_gravity() const = 0;
    virtual void set_gravity(const Vec3& gravity) = 0;

    // Filtering: two shapes collide when the flag of their groups is set and
    // ((mask1 op0 constant0) op2 (mask2 op1 constant1)), taken as "any bit
    // set", equals the filter boolean. All-zero masks with the ops OR, OR, AND
    // and a false boolean therefore leave the group table alone.
    virtual void set_filter_bool(bool flag) = 0;
    virtual void set_filter_constant0(const GroupsMask& mask) = 0;
    virtual void set_filter_constant1(const GroupsMask& mask) = 0;
    virtual void set_filter_ops(FilterOp op0, FilterOp op1, FilterOp op2) = 0;
    virtual bool get_filter_bool() const = 0;
    virtual GroupsMask get_filter_constant0() const = 0;
    virtual GroupsMask get_filter_constant1() const = 0;
    virtual void get_filter_ops(FilterOp& op0, FilterOp& op1, FilterOp& op2) const = 0;
    // Groups are 0..31, symmetric; out-of-range groups are ignored (false, 0).
    virtual void set_group_collision_flag(uint16_t group1, uint16_t group2, bool enable) = 0;
    virtual bool get_group_collision_flag(uint16_t group1, uint16_t group2) const = 0;
    virtual void set_actor_group_pair_flags(uint16_t group1, uint16_t group2, uint32_t flags) = 0;
    virtual uint32_t get_actor_group_pair_flags(uint16_t group1, uint16_t group2) const = 0;

    // Stepping: with NX_TIMESTEP_FIXED the elapsed time runs as whole steps of
    // max_timestep (at most max_iter), the rest kept for the next call.
    virtual void simulate(float elapsed_time) = 0;
    virtual void flush_stream() = 0;
    // True once results are there (always after simulate); error set to 0.
    virtual bool fetch_results(SimulationStatus status, bool block = false,
                               uint32_t* error_state = nullptr) = 0;
    virtual bool check_results(SimulationStatus status, bool block = false) = 0;
    // num_sub_steps: the steps the last simulate ran.
    virtual void get_timing(float& max_timestep, uint32_t& max_iter, TimeStepMethod& method,
                            uint32_t* num_sub_steps = nullptr) const = 0;
    virtual void set_timing(float max_timestep, uint32_t max_iter, TimeStepMethod method) = 0;

    virtual void set_user_notify(UserNotify* callback) = 0;
    virtual UserNotify* get_user_notify() const = 0;
    virtual void set_user_contact_report(UserContactReport* callback) = 0;
    virtual UserContactReport* get_user_contact_report() const = 0;
    virtual void set_user_trigger_report(UserTriggerReport* callback) = 0;
    virtual UserTriggerReport* get_user_trigger_report() const = 0;

    // Materials: index 0 is the scene's default material, always there.
    virtual Material* create_material(const MaterialDesc& desc) = 0;
    virtual void release_material(Material& material) = 0;
    virtual Material* get_material_from_index(uint16_t index) const = 0;
    virtual uint32_t get_nb_materials() const = 0;

    virtual Actor* create_actor(const ActorDesc& desc) = 0;
    virtual void release_actor(Actor& actor) = 0;
    virtual uint32_t get_nb_actors() const = 0;
    virtual Actor** get_actors() = 0;

    virtual Cloth* create_cloth(const ClothDesc& desc) = 0;
    virtual void release_cloth(Cloth& cloth) = 0;
    virtual uint32_t get_nb_cloths() const = 0;
    virtual Cloth** get_cloths() = 0;

    // Null for an invalid descriptor (reported as NXE_INVALID_PARAMETER) or an
    // actor of another scene. Releasing an actor releases its joints.
    virtual Joint* create_joint(const JointDesc& desc) = 0;
    virtual void release_joint(Joint& joint) = 0;
    virtual uint32_t get_nb_joints() const = 0;
    virtual Joint** get_joints() = 0;

    // Queries. groups: bit g admits shapes of group g. Raycast-disabled
    // shapes and trigger shapes are never hit; overlaps skip triggers too.
    virtual Shape* raycast_closest_shape(const Ray& ray, ShapesType type, RaycastHit& hit,
                                         uint32_t groups = 0xffffffff, float max_dist = FLT_MAX,
                                         uint32_t hint_flags = 0xffffffff,
                                         const GroupsMask* groups_mask = nullptr) const = 0;
    virtual bool raycast_any_shape(const Ray& ray, ShapesType type, uint32_t groups = 0xffffffff,
                                   float max_dist = FLT_MAX,
                                   const GroupsMask* groups_mask = nullptr) const = 0;
    virtual bool check_overlap_obb(const Box& box, ShapesType type, uint32_t active_groups = 0xffffffff,
                                   const GroupsMask* groups_mask = nullptr) const = 0;
    virtual bool check_overlap_capsule(const Capsule& capsule, ShapesType type,
                                       uint32_t active_groups = 0xffffffff,
                                       const GroupsMask* groups_mask = nullptr) const = 0;
    virtual bool check_overlap_aabb(const Bounds3& bounds, ShapesType type,
                                    uint32_t active_groups = 0xffffffff,
                                    const GroupsMask* groups_mask = nullptr) const = 0;

protected:
    virtual ~Scene() = default;
};

}  // namespace platform::phys
