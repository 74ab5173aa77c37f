#pragma once

// The layer's objects over Bullet. Private to platform/physics: nothing
// outside this folder includes Bullet.

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

// One line in the call log, formatted only while the log is on.
#define PHYS_CALL(...)                                                                \
    do {                                                                              \
        ::platform::phys::CallLog& call_log_ = ::platform::phys::CallLog::instance(); \
        if (call_log_.enabled()) call_log_.add(__VA_ARGS__);                          \
    } while (0)

namespace platform::phys {

class SdkImpl;
class SceneImpl;
class ShapeImpl;
class ControllerManagerImpl;

btVector3 to_bt(const Vec3& v);
Vec3 from_bt(const btVector3& v);
btTransform to_bt(const Mat34& pose);
Mat34 from_bt(const btTransform& transform);
btMatrix3x3 to_bt(const Mat33& m);

// Whether every component is a finite number.
bool finite(const Vec3& v);
bool finite(const Mat34& pose);
bool finite(const btVector3& v);

// Reports through the SDK's output stream, when there is one.
void report(ErrorCode code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What every collision object of a scene points at through its user pointer:
// the data the group filter, the queries and the material callback need.
class CollisionOwner {
public:
    virtual ~CollisionOwner() = default;
    // The shape that decides the object's group, flags and material.
    virtual ShapeImpl* filter_shape() const = 0;
    // Static for the queries' shape types.
    virtual bool is_static_object() const = 0;
    virtual bool collision_disabled() const = 0;
    virtual uint16_t filter_group() const = 0;
    virtual GroupsMask filter_mask() const = 0;
};

class MaterialImpl final : public Material {
public:
    MaterialImpl(SceneImpl& scene, uint16_t index, const MaterialDesc& desc);
    uint16_t get_material_index() const override { return index_; }
    void load_from_desc(const MaterialDesc& desc) override;
    void save_to_desc(MaterialDesc& desc) const override;
    Scene& get_scene() const override;
    const MaterialDesc& desc() const { return desc_; }
    ~MaterialImpl() override = default;

private:
    SceneImpl& scene_;
    uint16_t index_;
    MaterialDesc desc_;
    SpringDesc spring_;
};

class TriangleMeshImpl final : public TriangleMesh {
public:
    TriangleMeshImpl(std::vector<float> points, std::vector<int> indices, std::vector<uint16_t> materials);
    ~TriangleMeshImpl() override;
    uint32_t get_count_vertices() const override { return uint32_t(points_.size() / 3); }
    uint32_t get_count_triangles() const override { return uint32_t(indices_.size() / 3); }
    uint16_t get_triangle_material(uint32_t triangle_index) const override;
    uint32_t get_reference_count() const override { return references_; }
    bool has_materials() const { return !materials_.empty(); }
    const std::vector<float>& points() const { return points_; }
    const std::vector<int>& indices() const { return indices_; }
    const std::vector<uint16_t>& materials() const { return materials_; }
    // A shape of its own over the shared vertex array and tree.
    btBvhTriangleMeshShape* make_shape();
    void add_reference() { ++references_; }
    void drop_reference() { --references_; }

private:
    std::vector<float> points_;
    std::vector<int> indices_;
    std::vector<uint16_t> materials_;
    btTriangleIndexVertexArray* array_ = nullptr;
    btBvhTriangleMeshShape* tree_owner_ = nullptr;
    btTriangleInfoMap* edges_ = nullptr;
    uint32_t references_ = 0;
};

class ClothMeshImpl final : public ClothMesh {
public:
    // vertex_flags: one ClothVertexFlag word per vertex, or empty for none.
    ClothMeshImpl(std::vector<float> points, std::vector<int> indices, uint32_t flags,
                  std::vector<uint32_t> vertex_flags);
    uint32_t get_count_vertices() const override { return uint32_t(points_.size() / 3); }
    uint32_t get_count_triangles() const override { return uint32_t(indices_.size() / 3); }
    uint32_t get_reference_count() const override { return references_; }
    const std::vector<float>& points() const { return points_; }
    const std::vector<int>& indices() const { return indices_; }
    uint32_t flags() const { return flags_; }
    const std::vector<uint32_t>& vertex_flags() const { return vertex_flags_; }
    void add_reference() { ++references_; }
    void drop_reference() { --references_; }
    ~ClothMeshImpl() override = default;

private:
    std::vector<float> points_;
    std::vector<int> indices_;
    uint32_t flags_;
    std::vector<uint32_t> vertex_flags_;
    uint32_t references_ = 0;
};

class ActorImpl;

class ShapeImpl final : public Shape {
public:
    // Takes the Bullet shape; the actor is set when the shape joins it.
    ShapeImpl(const ShapeDesc& desc, btCollisionShape* shape, TriangleMeshImpl* mesh);
    ~ShapeImpl() override;

    ShapeType get_type() const override { return type_; }
    Actor& get_actor() const override;
    Mat34 get_global_pose() const override;
    Bounds3 get_world_bounds() const override;
    uint16_t get_group() const override { return group_; }
    void set_group(uint16_t group) override;
    GroupsMask get_groups_mask() const override { return groups_mask_; }
    void set_groups_mask(const GroupsMask& mask) override;
    uint32_t get_flags() const override { return flags_; }
    void set_flag(ShapeFlag flag, bool value) override;
    uint16_t get_material() const override { return material_; }
    void set_material(uint16_t material_index) override;
    float get_skin_width() const override { return skin_width_; }
    uint32_t get_user_data() const override { return user_data_; }
    void set_user_data(uint32_t user_data) override { user_data_ = user_data; }
    const char* get_name() const override { return name_.c_str(); }
    void set_name(const char* name) override { name_ = name ? name : ""; }
    TriangleMesh* get_triangle_mesh() const override { return mesh_; }
    Vec3 get_dimensions() const override;
    void set_dimensions(const Vec3& half_sizes) override;
    float get_radius() const override;
    void set_radius(float radius) override;

    btCollisionShape* bt_shape() const { return shape_; }
    const btTransform& local_pose() const { return local_pose_; }
    TriangleMeshImpl* mesh() const { return mesh_; }
    // Takes the new Bullet shape and deletes the old one.
    void replace_shape(btCollisionShape* shape);
    void attach(ActorImpl* actor) { actor_ = actor; }
    // The material of a contact or hit: the triangle's own when the mesh has them.
    uint16_t material_at(int triangle_index) const;
    bool is_trigger() const { return (flags_ & NX_TRIGGER_ENABLE) != 0; }
    bool ray_disabled() const { return (flags_ & NX_SF_DISABLE_RAYCASTING) != 0 || is_trigger(); }

private:
    ShapeType type_;
    btCollisionShape* shape_;
    TriangleMeshImpl* mesh_;
    ActorImpl* actor_ = nullptr;
    btTransform local_pose_;
    uint16_t group_;
    GroupsMask groups_mask_;
    uint32_t flags_;
    uint16_t material_;
    float skin_width_;
    uint32_t user_data_;
    std::string name_;
};

// A motion state that only holds the pose: kinematic actors are moved through it.
struct PoseMotionState : btMotionState {
    btTransform pose;
    explicit PoseMotionState(const btTransform& start) : pose(start) {}
    void getWorldTransform(btTransform& transform) const override { transform = pose; }
    void setWorldTransform(const btTransform& transform) override { pose = transform; }
};

class ActorImpl final : public Actor, public CollisionOwner {
public:
    // object: a btRigidBody, or the ghost object of a controller.
    ActorImpl(SceneImpl& scene, const ActorDesc* desc);
    ~ActorImpl() override;

    // Builds the Bullet body from the descriptor's shapes; false when the
    // body cannot be built.
    bool build(const ActorDesc& desc, std::vector<std::unique_ptr<ShapeImpl>> shapes,
               float default_max_angular);
    // A controller's actor: the given object and shape (kept by the controller).
    void adopt(btCollisionObject* object, std::unique_ptr<ShapeImpl> shape, uint16_t group,
               uint32_t user_data);

    Scene& get_scene() const override;
    bool is_dynamic() const override { return dynamic_; }
    Mat34 get_global_pose() const override;
    Vec3 get_global_position() const override;
    void set_global_pose(const Mat34& pose) override;
    void move_global_pose(const Mat34& pose) override;
    uint16_t get_group() const override { return group_; }
    void set_group(uint16_t group) override;
    uint32_t get_user_data() const override { return user_data_; }
    void set_user_data(uint32_t user_data) override { user_data_ = user_data; }
    const char* get_name() const override { return name_.c_str(); }
    void set_name(const char* name) override { name_ = name ? name : ""; }
    uint32_t get_nb_shapes() const override { return uint32_t(shape_list_.size()); }
    Shape* const* get_shapes() const override { return shape_list_.data(); }
    bool read_body_flag(BodyFlag flag) const override { return (body_flags_ & flag) != 0; }
    void raise_body_flag(BodyFlag flag) override;
    void clear_body_flag(BodyFlag flag) override;
    float get_mass() const override;
    void set_mass(float mass) override;
    float get_linear_damping() const override;
    void set_linear_damping(float damping) override;
    float get_angular_damping() const override;
    void set_angular_damping(float damping) override;
    Vec3 get_linear_velocity() const override;
    void set_linear_velocity(const Vec3& velocity) override;
    Vec3 get_angular_velocity() const override;
    void set_angular_velocity(const Vec3& velocity) override;
    bool is_sleeping() const override;
    void wake_up(float wake_counter_value) override;
    void put_to_sleep() override;
    void add_force_at_local_pos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) override;

    ShapeImpl* filter_shape() const override { return shapes_.empty() ? nullptr : shapes_[0].get(); }
    bool is_static_object() const override { return !dynamic_; }
    bool collision_disabled() const override;
    uint16_t filter_group() const override;
    GroupsMask filter_mask() const override;

    btCollisionObject* object() const { return object_; }
    btRigidBody* body() const { return btRigidBody::upcast(object_); }
    SceneImpl& scene() const { return scene_; }
    float max_angular_velocity() const { return max_angular_velocity_; }
    uint32_t actor_flags() const { return actor_flags_; }
    // Re-filters the object's pairs after a group or flag change.
    void refilter();
    // A controller's new shape of the same kind (a resize).
    void replace_shape(btCollisionShape* shape);
    // A shape of this actor by Bullet's child index (compounds), or the first.
    ShapeImpl* shape_for_child(int child_index) const;
    // After a shape changed its size: bounds and mass properties again.
    void shape_resized();

private:
    void apply_body_flags();
    // Bullet's mass: none while kinematic, the actor's own otherwise.
    void apply_mass();
    // A static actor's object: a ghost for a trigger, else a body without mass.
    void make_trigger_ghost(btCollisionShape* shape, const btTransform& pose);
    void make_static_body(btCollisionShape* shape, const btTransform& pose);

    SceneImpl& scene_;
    btCollisionObject* object_ = nullptr;
    bool owns_object_ = true;
    btCompoundShape* compound_ = nullptr;
    std::unique_ptr<PoseMotionState> motion_state_;
    std::vector<std::unique_ptr<ShapeImpl>> shapes_;
    std::vector<Shape*> shape_list_;
    bool dynamic_ = false;
    uint32_t actor_flags_ = 0;
    uint32_t body_flags_ = 0;
    uint16_t group_ = 0;
    uint32_t user_data_ = 0;
    std::string name_;
    float mass_ = 0.0f;
    float max_angular_velocity_ = -1.0f;
};

class ClothImpl final : public Cloth, public CollisionOwner {
public:
    ClothImpl(SceneImpl& scene, ClothMeshImpl& mesh, const ClothDesc& desc);
    ~ClothImpl() override;

    Scene& get_scene() const override;
    ClothMesh& get_cloth_mesh() const override { return mesh_; }
    uint32_t get_number_of_particles() const override;
    Bounds3 get_world_bounds() const override;
    MeshData get_mesh_data() const override { return mesh_data_; }
    void set_mesh_data(const MeshData& mesh_data) override {
        mesh_data_ = mesh_data;
        write_mesh_data();
    }
    uint16_t get_group() const override { return group_; }
    void set_group(uint16_t group) override;
    uint32_t get_flags() const override { return flags_; }
    uint32_t get_user_data() const override { return user_data_; }
    void set_user_data(uint32_t user_data) override { user_data_ = user_data; }
    const char* get_name() const override { return name_.c_str(); }
    void set_name(const char* name) override { name_ = name ? name : ""; }
    void set_global_pose(const Mat34& pose) override;
    void put_to_sleep() override;
    void wake_up() override;
    bool is_sleeping() const override;
    void reset_particles() override;

    ShapeImpl* filter_shape() const override { return nullptr; }
    bool is_static_object() const override { return false; }
    bool collision_disabled() const override { return (flags_ & NX_CLF_DISABLE_COLLISION) != 0; }
    uint16_t filter_group() const override { return group_; }
    GroupsMask filter_mask() const override { return groups_mask_; }

    btSoftBody* body() const { return body_; }
    // Copies the particles into the receive buffers, within their capacities.
    void write_mesh_data();
    // Gives the mesh's attached vertices no mass, so they stay where they are.
    void pin_attached_vertices();
    // Before each step: a cloth without gravity gets the force that cancels it.
    void cancel_gravity(const btVector3& gravity);

private:
    SceneImpl& scene_;
    ClothMeshImpl& mesh_;
    btSoftBody* body_ = nullptr;
    // Where each particle was made, moved along with the cloth's pose.
    btAlignedObjectArray<btVector3> rest_positions_;
    MeshData mesh_data_;
    uint16_t group_;
    GroupsMask groups_mask_;
    uint32_t flags_;
    uint32_t user_data_;
    std::string name_;
};

class ControllerImplBase;

// The layer's joints (physics_joint.cpp).
class JointImplBase : public Joint {
public:
    ~JointImplBase() override = default;
    virtual bool uses(const Actor& actor) const = 0;
    // Before every step: joints whose constraint frames follow the bodies.
    virtual void before_step() = 0;
};

// A joint for the descriptor, already checked, in the scene's world.
std::unique_ptr<JointImplBase> make_joint(SceneImpl& scene, const JointDesc& desc);

// The world with exact fixed steps: Bullet's leftover time is not carried over.
class SteppingWorld : public btSoftRigidDynamicsWorld {
public:
    using btSoftRigidDynamicsWorld::btSoftRigidDynamicsWorld;
    int step_fixed(int steps, btScalar step);
};

class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc);
    ~SceneImpl() override;

    uint32_t get_user_data() const override { return user_data_; }
    void set_user_data(uint32_t user_data) override { user_data_ = user_data; }
    Vec3 get_gravity() const override { return gravity_; }
    void set_gravity(const Vec3& gravity) override;

    void set_filter_bool(bool flag) override;
    void set_filter_constant0(const GroupsMask& mask) override;
    void set_filter_constant1(const GroupsMask& mask) override;
    void set_filter_ops(FilterOp op0, FilterOp op1, FilterOp op2) override;
    bool get_filter_bool() const override { return filter_bool_; }
    GroupsMask get_filter_constant0() const override { return constant0_; }
    GroupsMask get_filter_constant1() const override { return constant1_; }
    void get_filter_ops(FilterOp& op0, FilterOp& op1, FilterOp& op2) const override;
    void set_group_collision_flag(uint16_t group1, uint16_t group2, bool enable) override;
    bool get_group_collision_flag(uint16_t group1, uint16_t group2) const override;
    void set_actor_group_pair_flags(uint16_t group1, uint16_t group2, uint32_t flags) override;
    uint32_t get_actor_group_pair_flags(uint16_t group1, uint16_t group2) const override;

    void simulate(float elapsed_time) override;
    void flush_stream() override;
    bool fetch_results(SimulationStatus status, bool block, uint32_t* error_state) override;
    bool check_results(SimulationStatus status, bool block) override;
    void get_timing(float& max_timestep, uint32_t& max_iter, TimeStepMethod& method,
                    uint32_t* num_sub_steps) const override;
    void set_timing(float max_timestep, uint32_t max_iter, TimeStepMethod method) override;

    void set_user_notify(UserNotify* callback) override;
    UserNotify* get_user_notify() const override { return user_notify_; }
    void set_user_contact_report(UserContactReport* callback) override;
    UserContactReport* get_user_contact_report() const override { return contact_report_; }
    void set_user_trigger_report(UserTriggerReport* callback) override;
    UserTriggerReport* get_user_trigger_report() const override { return trigger_report_; }

    Material* create_material(const MaterialDesc& desc) override;
    void release_material(Material& material) override;
    Material* get_material_from_index(uint16_t index) const override;
    uint32_t get_nb_materials() const override;

    Actor* create_actor(const ActorDesc& desc) override;
    void release_actor(Actor& actor) override;
    uint32_t get_nb_actors() const override { return uint32_t(actor_list_.size()); }
    Actor** get_actors() override { return actor_list_.data(); }

    Cloth* create_cloth(const ClothDesc& desc) override;
    void release_cloth(Cloth& cloth) override;
    uint32_t get_nb_cloths() const override { return uint32_t(cloths_.size()); }
    Cloth** get_cloths() override { return cloth_list_.data(); }

    Joint* create_joint(const JointDesc& desc) override;
    void release_joint(Joint& joint) override;
    uint32_t get_nb_joints() const override { return uint32_t(joints_.size()); }
    Joint** get_joints() override { return joint_list_.data(); }

    Shape* raycast_closest_shape(const Ray& ray, ShapesType type, RaycastHit& hit, uint32_t groups,
                                 float max_dist, uint32_t hint_flags,
                                 const GroupsMask* groups_mask) const override;
    bool raycast_any_shape(const Ray& ray, ShapesType type, uint32_t groups, float max_dist,
                           const GroupsMask* groups_mask) const override;
    bool check_overlap_obb(const Box& box, ShapesType type, uint32_t active_groups,
                           const GroupsMask* groups_mask) const override;
    bool check_overlap_capsule(const Capsule& capsule, ShapesType type, uint32_t active_groups,
                               const GroupsMask* groups_mask) const override;
    bool check_overlap_aabb(const Bounds3& bounds, ShapesType type, uint32_t active_groups,
                            const GroupsMask* groups_mask) const override;

    SdkImpl& sdk() const { return sdk_; }
    float max_timestep() const { return max_timestep_; }
    // The world side of joints: a body of no mass at the origin, outside the
    // world. The scene's own, so that no Bullet memory outlives the SDK.
    btRigidBody& fixed_body() const { return *fixed_body_; }
    SteppingWorld& world() const { return *world_; }
    // The pair rule of the group table and the filter masks.
    bool should_collide(const CollisionOwner& a, const CollisionOwner& b) const;
    // The filter equation alone, for a query mask against a shape's mask.
    bool mask_filter(const GroupsMask& mask0, const GroupsMask& mask1) const;
    // Whether a query of this kind sees the object.
    bool query_accepts(const btCollisionObject* object, ShapesType type, uint32_t groups,
                       const GroupsMask* mask, bool for_ray) const;
    const MaterialDesc& material_desc(uint16_t index) const;
    void add_controller(ControllerImplBase* controller);
    void remove_controller(ControllerImplBase* controller);
    const std::vector<ControllerImplBase*>& controllers() const { return controllers_; }
    const std::vector<std::unique_ptr<ClothImpl>>& cloths() const { return cloths_; }
    // Whether a trigger and another object may report: one trigger and one
    // non-static object whose groups collide.
    bool trigger_pair(const CollisionOwner& a, const CollisionOwner& b) const;
    // Before an actor's body goes: its joints' constraints hold it.
    void release_joints_of(const Actor& actor);
    // Drops the trigger overlaps and undelivered events of a going actor.
    void forget_actor(const ActorImpl& actor);
    // The controller whose actor carries the object, or null.
    Controller* controller_of(const btCollisionObject* object) const;

private:
    struct TriggerPair {
        ShapeImpl* trigger;
        ShapeImpl* other;
        bool operator==(const TriggerPair& pair) const {
            return trigger == pair.trigger && other == pair.other;
        }
    };
    struct TriggerEvent {
        ShapeImpl* trigger;
        ShapeImpl* other;
        uint32_t status;
    };

    void after_step();
    // After every step: the overlaps of the trigger shapes against the last
    // step's, queued as events for fetch_results.
    void update_triggers();
    static void tick(btDynamicsWorld* world, btScalar step);
    static void pre_tick(btDynamicsWorld* world, btScalar step);
    bool overlap_test(btCollisionShape& shape, const btTransform& pose, ShapesType type, uint32_t groups,
                      const GroupsMask* mask) const;

    SdkImpl& sdk_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btGhostPairCallback> ghost_callback_;
    std::unique_ptr<btOverlapFilterCallback> filter_;
    std::unique_ptr<SteppingWorld> world_;
    std::unique_ptr<btRigidBody> fixed_body_;

    Vec3 gravity_;
    float max_timestep_;
    uint32_t max_iter_;
    TimeStepMethod method_;
    uint32_t flags_;
    uint32_t user_data_;
    UserNotify* user_notify_;
    UserTriggerReport* trigger_report_;
    UserContactReport* contact_report_;

    bool filter_bool_ = false;
    GroupsMask constant0_;
    GroupsMask constant1_;
    FilterOp ops_[3] = {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND};
    uint32_t group_collision_[kGroupCount] = {};  // bit g2 of row g1
    uint32_t pair_flags_[kGroupCount][kGroupCount] = {};

    double accumulator_ = 0.0;
    uint32_t last_sub_steps_ = 0;
    bool simulating_ = false;

    std::vector<std::unique_ptr<MaterialImpl>> materials_;  // by index; null where released
    // No free material index lies below it, so filling a run of gaps stays linear.
    size_t free_material_hint_ = 1;
    std::vector<std::unique_ptr<ActorImpl>> actors_;
    std::vector<Actor*> actor_list_;
    std::vector<std::unique_ptr<ClothImpl>> cloths_;
    std::vector<Cloth*> cloth_list_;
    std::vector<ControllerImplBase*> controllers_;
    std::vector<std::unique_ptr<JointImplBase>> joints_;
    std::vector<Joint*> joint_list_;
    std::vector<TriggerPair> trigger_pairs_;
    std::vector<TriggerEvent> trigger_events_;
};

class SdkImpl final : public Sdk {
public:
    SdkImpl(Allocator* allocator, OutputStream* output, const SdkIdentity& identity);
    ~SdkImpl() override;

    bool set_parameter(Parameter parameter, float value) override;
    float get_parameter(Parameter parameter) const override;
    Scene* create_scene(const SceneDesc& desc) override;
    void release_scene(Scene& scene) override;
    uint32_t get_nb_scenes() const override { return uint32_t(scenes_.size()); }
    Scene* get_scene(uint32_t index) const override;
    TriangleMesh* create_triangle_mesh(const Stream& stream) override;
    bool release_triangle_mesh(TriangleMesh& mesh) override;
    uint32_t get_nb_triangle_meshes() const override { return uint32_t(triangle_meshes_.size()); }
    ClothMesh* create_cloth_mesh(const Stream& stream) override;
    bool release_cloth_mesh(ClothMesh& mesh) override;
    uint32_t get_nb_cloth_meshes() const override { return uint32_t(cloth_meshes_.size()); }
    Allocator* get_allocator() const override { return allocator_; }
    OutputStream* get_output_stream() const override { return output_; }

    btSoftBodyRigidBodyCollisionConfiguration& configuration() const { return *configuration_; }
    // Whether the mesh is a live one of this SDK (descriptors may carry stale pointers).
    bool owns(const TriangleMesh* mesh) const;
    bool owns(const ClothMesh* mesh) const;
    int references = 1;

private:
    Allocator* allocator_;
    OutputStream* output_;
    std::string identity_[4];
    float parameters_[NX_PARAMS_NUM_VALUES] = {};
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> configuration_;
    std::vector<std::unique_ptr<SceneImpl>> scenes_;
    std::vector<std::unique_ptr<TriangleMeshImpl>> triangle_meshes_;
    std::vector<std::unique_ptr<ClothMeshImpl>> cloth_meshes_;
};

// The SDK while it exists, else null.
SdkImpl* current_sdk();

// Between init_cooking and close_cooking.
bool cooking_ready();

// Cooked data readers (physics_cooking.cpp); null for damaged data.
std::unique_ptr<TriangleMeshImpl> read_cooked_triangle_mesh(const Stream& stream);
std::unique_ptr<ClothMeshImpl> read_cooked_cloth_mesh(const Stream& stream);

// Controllers: the kit's objects.
class ControllerImplBase {
public:
    virtual ~ControllerImplBase() = default;
    virtual Controller& controller() = 0;
    virtual SceneImpl& scene() const = 0;
    virtual ControllerManagerImpl& manager() const = 0;
};

// One controller move: what the sweeps need to know.
struct ControllerMove {
    SceneImpl& scene;
    Controller& controller;
    const btCollisionObject* self;
    const btConvexShape* shape;
    btVector3 up;
    float slope_limit;
    float skin_width;
    float step_offset;
    uint32_t active_groups;
    const GroupsMask* groups_mask;
    UserControllerHitReport* report;
};

// Moves position by the displacement (physics_controller_move.cpp); answers
// the ControllerCollisionFlag bits of the passes that hit.
uint32_t move_and_slide(const ControllerMove& move, btVector3& position, const btVector3& displacement);

class ControllerManagerImpl final : public ControllerManager {
public:
    explicit ControllerManagerImpl(Allocator* allocator) : allocator_(allocator) {}
    ~ControllerManagerImpl() override;
    Controller* create_controller(Scene* scene, const ControllerDesc& desc) override;
    void release_controller(Controller& controller) override;
    void purge_controllers() override;
    uint32_t get_nb_controllers() const override { return uint32_t(controllers_.size()); }
    Controller* get_controller(uint32_t index) const override;
    void update_controllers() override;
    Allocator* allocator() const { return allocator_; }

private:
    Allocator* allocator_;
    std::vector<std::unique_ptr<ControllerImplBase>> controllers_;
};

}  // namespace platform::phys
