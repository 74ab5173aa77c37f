#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/physics/physics_types.h"

// The physics layer: an SDK of rigid actors, materials, cooked meshes, cloth
// and character controllers over Bullet. Objects are created and released
// through their owner (Sdk -> Scene -> Actor ...) and never deleted directly.
// Every call that creates, releases, changes, steps or queries is recorded in
// the CallLog (physics_call_log.h); plain getters are not. Simulation runs
// synchronously inside Scene::simulate, so there is no simulation thread and
// fetch_results answers at once. Kept without effect: anisotropic friction,
// material springs, cloth tearing, pressure and welding, the thread and
// hardware settings. Multi-shape actors filter and answer queries by their
// first shape. Main thread only.
namespace platform::phys {

class Actor;
class Cloth;
class ClothMesh;
class Controller;
class Joint;
class Material;
class Scene;
class Shape;
class TriangleMesh;

// ---------------------------------------------------------------------------
// Interfaces the user implements.

// Memory of the SDK. While an SDK exists, every allocation Bullet makes goes
// through the allocator given to create_sdk (alignment is added on top).
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* malloc_debug(size_t size, const char* file, int line, const char* class_name,
                               int32_t type) = 0;
    virtual void* malloc_debug(size_t size, const char* file, int line) = 0;
    virtual void* malloc(size_t size, int32_t type) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check_debug() = 0;
};

// Where the SDK reports errors, assertion failures and prints.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void report_error(ErrorCode code, const char* message, const char* file, int line) = 0;
    virtual AssertResponse report_assert_violation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

// A byte stream for cooked data. Reads past the end are the stream's affair;
// the readers of cooked data bound every count and check the data's end mark,
// so damaged bytes fail the creation and never crash.
class Stream {
public:
    virtual ~Stream() = default;
    virtual uint8_t read_byte() const = 0;
    virtual uint16_t read_word() const = 0;
    virtual uint32_t read_dword() const = 0;
    virtual float read_float() const = 0;
    virtual double read_double() const = 0;
    virtual void read_buffer(void* buffer, uint32_t size) const = 0;
    virtual Stream& store_byte(uint8_t value) = 0;
    virtual Stream& store_word(uint16_t value) = 0;
    virtual Stream& store_dword(uint32_t value) = 0;
    virtual Stream& store_float(float value) = 0;
    virtual Stream& store_double(double value) = 0;
    virtual Stream& store_buffer(const void* buffer, uint32_t size) = 0;
};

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

struct ControllerShapeHit {
    Controller* controller = nullptr;
    Shape* shape = nullptr;
    ExtendedVec3 world_pos;
    Vec3 world_normal;
    uint32_t id = 0;
    Vec3 dir;
    float length = 0.0f;
};

struct ControllersHit {
    Controller* controller = nullptr;
    Controller* other = nullptr;
};

class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() = default;
    virtual ControllerAction on_shape_hit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction on_controller_hit(const ControllersHit& hit) = 0;
};

// ---------------------------------------------------------------------------
// Descriptors. Defaults are the SDK's; is_valid() is the SDK's check.

struct SdkDesc {
    uint32_t hw_page_size = 65536;
    uint32_t hw_page_max = 256;
    uint32_t hw_convex_max = 2048;
    uint32_t cooker_thread_mask = 0;
    uint32_t flags = 0;
    bool is_valid() const;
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

struct SpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float target_value = 0.0f;
};

struct MaterialDesc {
    float dynamic_friction = 0.0f;
    float static_friction = 0.0f;
    float restitution = 0.0f;
    float dynamic_friction_v = 0.0f;
    float static_friction_v = 0.0f;
    Vec3 dir_of_anisotropy{1.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    CombineMode friction_combine_mode = NX_CM_AVERAGE;
    CombineMode restitution_combine_mode = NX_CM_AVERAGE;
    const SpringDesc* spring = nullptr;
    // Non-negative frictions, restitution in 0..1, known combine modes.
    bool is_valid() const;
};

// Common part of the shape descriptors; create one of the kinds below.
struct ShapeDesc {
    Mat34 local_pose;
    uint32_t shape_flags = NX_SF_VISUALIZATION;
    uint16_t group = 0;
    uint16_t material_index = 0;
    GroupsMask groups_mask;
    float mass = -1.0f;
    float density = 1.0f;
    float skin_width = -1.0f;  // negative: the SDK's NX_SKIN_WIDTH
    uint32_t user_data = 0;
    const char* name = nullptr;
    virtual ~ShapeDesc() = default;
    virtual bool is_valid() const;
    ShapeType get_type() const { return type_; }

protected:
    explicit ShapeDesc(ShapeType type) : type_(type) {}
    ShapeDesc(const ShapeDesc&) = default;
    ShapeDesc& operator=(const ShapeDesc&) = default;

private:
    ShapeType type_;
};

struct BoxShapeDesc : ShapeDesc {
    Vec3 dimensions;  // half sizes
    BoxShapeDesc() : ShapeDesc(NX_SHAPE_BOX) {}
    bool is_valid() const override;
};

// A capsule along the local y axis: height between the two sphere centres.
struct CapsuleShapeDesc : ShapeDesc {
    float radius = 1.0f;
    float height = 1.0f;
    uint32_t flags = 0;  // CapsuleShapeFlag
    CapsuleShapeDesc() : ShapeDesc(NX_SHAPE_CAPSULE) {}
    bool is_valid() const override;
};

struct SphereShapeDesc : ShapeDesc {
    float radius = 1.0f;
    SphereShapeDesc() : ShapeDesc(NX_SHAPE_SPHERE) {}
    bool is_valid() const override;
};

struct TriangleMeshShapeDesc : ShapeDesc {
    TriangleMesh* mesh_data = nullptr;
    uint32_t mesh_flags = 0;
    uint32_t mesh_paging_mode = 0;
    TriangleMeshShapeDesc() : ShapeDesc(NX_SHAPE_MESH) {}
    bool is_valid() const override;
};

struct BodyDesc {
    Mat34 mass_local_pose;
    Vec3 mass_space_inertia;
    float mass = 0.0f;
    Vec3 linear_velocity;
    Vec3 angular_velocity;
    float wake_up_counter = 0.4f;
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    float max_angular_velocity = -1.0f;  // negative: the SDK's parameter
    float ccd_motion_threshold = 0.0f;
    uint32_t flags = NX_BF_VISUALIZATION;
    float sleep_linear_velocity = -1.0f;
    float sleep_angular_velocity = -1.0f;
    uint32_t solver_iteration_count = 4;
    float sleep_energy_threshold = -1.0f;
    float sleep_damping = 0.0f;
    float contact_report_threshold = FLT_MAX;
    bool is_valid() const;
};

constexpr uint32_t kMaxActorShapes = 16;

// An actor: static without a body, else dynamic (kinematic with NX_BF_KINEMATIC).
// The shapes are copied at creation; the descriptors need not outlive the call.
struct ActorDesc {
    const ShapeDesc* shapes[kMaxActorShapes] = {};
    uint32_t shape_count = 0;
    const BodyDesc* body = nullptr;
    float density = 0.0f;
    uint32_t flags = 0;  // ActorFlag
    uint16_t group = 0;
    Mat34 global_pose;
    uint32_t user_data = 0;
    const char* name = nullptr;
    bool add_shape(const ShapeDesc& shape);
    // At least one valid shape; a body needs a positive mass or density
    // (on the actor or its shapes); a static actor no mesh shape limit.
    bool is_valid() const;
};

// A triangle mesh to cook. Points: three floats at each stride; triangles:
// three indices (16-bit with NX_MF_16_BIT_INDICES) at each stride; optional
// u16 material indices per triangle.
struct TriangleMeshDesc {
    uint32_t num_vertices = 0;
    uint32_t num_triangles = 0;
    uint32_t point_stride_bytes = 0;
    uint32_t triangle_stride_bytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;  // MeshFlag
    uint32_t material_index_stride = 0;
    const void* material_indices = nullptr;
    HeightFieldAxis height_field_vertical_axis = NX_NOT_HEIGHTFIELD;
    float height_field_vertical_extent = 0.0f;
    float convex_edge_threshold = 0.001f;
    // Counts and strides set, indices inside the vertex count.
    bool is_valid() const;
};

struct ClothMeshDesc {
    uint32_t num_vertices = 0;
    uint32_t num_triangles = 0;
    uint32_t point_stride_bytes = 0;
    uint32_t triangle_stride_bytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;  // MeshFlag | ClothMeshFlag
    uint32_t vertex_mass_stride_bytes = 0;
    const void* vertex_masses = nullptr;
    uint32_t vertex_flag_stride_bytes = 0;
    const void* vertex_flags = nullptr;
    float weld_distance = 0.0f;
    bool is_valid() const;
};

// Receive buffers a cloth writes after each step: positions and normals of
// up to max_vertices vertices, the triangle indices, the parent index of each
// vertex (its own index: the layer does not tear), and the written counts.
// Writes never pass a maximum; a null begin skips that buffer.
struct MeshData {
    void* vertex_positions_begin = nullptr;
    void* vertex_normals_begin = nullptr;
    uint32_t vertex_position_byte_stride = 0;
    uint32_t vertex_normal_byte_stride = 0;
    uint32_t max_vertices = 0;
    uint32_t* num_vertices_ptr = nullptr;
    void* indices_begin = nullptr;
    uint32_t index_byte_stride = 0;
    uint32_t max_indices = 0;
    uint32_t* num_indices_ptr = nullptr;
    void* parent_indices_begin = nullptr;
    uint32_t parent_index_byte_stride = 0;
    uint32_t max_parent_indices = 0;
    uint32_t* num_parent_indices_ptr = nullptr;
    uint32_t* dirty_buffer_flags_ptr = nullptr;
    uint32_t flags = 0;  // MeshDataFlag
};

// Cloth parameters; the layer maps stiffness, damping, friction, thickness,
// solver iterations and gravity onto the soft body, the rest are kept.
struct ClothDesc {
    ClothMesh* cloth_mesh = nullptr;
    Mat34 global_pose;
    float thickness = 0.01f;
    float density = 1.0f;
    float bending_stiffness = 1.0f;
    float stretching_stiffness = 1.0f;
    float damping_coefficient = 0.5f;
    float friction = 0.5f;
    float pressure = 1.0f;
    float tear_factor = 1.5f;
    float collision_response_coefficient = 0.2f;
    float attachment_response_coefficient = 0.2f;
    float attachment_tear_factor = 1.5f;
    float to_fluid_response_coefficient = 1.0f;
    float from_fluid_response_coefficient = 1.0f;
    float min_adhere_velocity = 1.0f;
    uint32_t solver_iterations = 5;
    Vec3 external_acceleration;
    Vec3 wind_acceleration;
    float wake_up_counter = 0.4f;
    float sleep_linear_velocity = -1.0f;
    MeshData mesh_data;
    uint16_t collision_group = 0;
    GroupsMask groups_mask;
    uint16_t force_field_material = 0;
    Bounds3 valid_bounds;
    float relative_grid_spacing = 0.25f;
    uint32_t flags = NX_CLF_GRAVITY;  // ClothFlag
    uint32_t user_data = 0;
    const char* name = nullptr;
    bool is_valid() const;
};

// Character controllers: create a BoxControllerDesc or CapsuleControllerDesc.
struct ControllerDesc {
    ExtendedVec3 position;
    HeightFieldAxis up_direction = NX_Y;
    float slope_limit = 0.707f;  // cosine of the steepest walkable slope
    float skin_width = 0.1f;
    float step_offset = 0.5f;
    UserControllerHitReport* callback = nullptr;
    CCTInteractionFlag interaction_flag = NXIF_INTERACTION_INCLUDE;
    uint32_t user_data = 0;
    virtual ~ControllerDesc() = default;
    virtual bool is_valid() const;
    ControllerType get_type() const { return type_; }

protected:
    explicit ControllerDesc(ControllerType type) : type_(type) {}
    ControllerDesc(const ControllerDesc&) = default;
    ControllerDesc& operator=(const ControllerDesc&) = default;

private:
    ControllerType type_;
};

struct BoxControllerDesc : ControllerDesc {
    Vec3 extents{0.5f, 1.0f, 0.5f};  // half sizes
    BoxControllerDesc() : ControllerDesc(NX_CONTROLLER_BOX) {}
    bool is_valid() const override;
};

struct CapsuleControllerDesc : ControllerDesc {
    float radius = 0.0f;
    float height = 0.0f;  // between the two sphere centres
    CapsuleClimbingMode climbing_mode = CLIMB_EASY;
    CapsuleControllerDesc() : ControllerDesc(NX_CONTROLLER_CAPSULE) {}
    bool is_valid() const override;
};

// Joints: create one of the kinds below. Local frames are given per side in
// the side's actor frame; a null side is the world, its frame the world's.
// Breaking limits of FLT_MAX never break; others act as one impulse limit of
// the smaller of the two over a step. is_valid(): at least one actor, two
// distinct actors, not both static, finite values and unit axes and normals
// (within 1e-3, so all-zero frames are refused), and the kind's own ranges.
// Only rigid bodies join (not a trigger's or a controller's actor). Kept
// without effect: the spherical and revolute springs, motor free spin, the
// pulley motor, projection and the extrapolation factor.
struct JointDesc {
    JointType type;
    Actor* actors[2] = {nullptr, nullptr};
    Vec3 local_normal[2] = {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    Vec3 local_axis[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    Vec3 local_anchor[2];
    float max_force = FLT_MAX;
    float max_torque = FLT_MAX;
    float solver_extrapolation_factor = 1.0f;
    uint32_t user_data = 0;
    const char* name = nullptr;
    uint32_t joint_flags = NX_JF_VISUALIZATION;  // JointFlag

    virtual ~JointDesc() = default;
    virtual bool is_valid() const;
    // Both sides' anchors from one world point, through each side's actor
    // pose at the time of the call (identity for a null side).
    void set_global_anchor(const Vec3& anchor);
    // Both sides' axes from one world direction, and normals perpendicular to it.
    void set_global_axis(const Vec3& axis);

protected:
    explicit JointDesc(JointType joint_type) : type(joint_type) {}
    JointDesc(const JointDesc&) = default;
    JointDesc& operator=(const JointDesc&) = default;
};

struct SphericalJointDesc : JointDesc {
    Vec3 swing_axis{0.0f, 0.0f, 1.0f};
    float projection_distance = 1.0f;
    JointLimitPairDesc twist_limit;
    JointLimitDesc swing_limit;
    SpringDesc twist_spring;
    SpringDesc swing_spring;
    SpringDesc joint_spring;
    uint32_t flags = 0;  // SphericalJointFlag
    JointProjectionMode projection_mode = NX_JPM_NONE;
    SphericalJointDesc() : JointDesc(NX_JOINT_SPHERICAL) {}
    bool is_valid() const override;
};

// Rotation about the axis; limit values are angles in radians, low <= high.
struct RevoluteJointDesc : JointDesc {
    JointLimitPairDesc limit;
    MotorDesc motor;
    SpringDesc spring;
    float projection_distance = 1.0f;
    float projection_angle = 0.0872f;
    uint32_t flags = 0;  // RevoluteJointFlag
    JointProjectionMode projection_mode = NX_JPM_NONE;
    RevoluteJointDesc() : JointDesc(NX_JOINT_REVOLUTE) {}
    bool is_valid() const override;
};

// Translation along the axis only.
struct PrismaticJointDesc : JointDesc {
    PrismaticJointDesc() : JointDesc(NX_JOINT_PRISMATIC) {}
};

// Translation along and rotation about the axis.
struct CylindricalJointDesc : JointDesc {
    CylindricalJointDesc() : JointDesc(NX_JOINT_CYLINDRICAL) {}
};

struct FixedJointDesc : JointDesc {
    FixedJointDesc() : JointDesc(NX_JOINT_FIXED) {}
};

// Keeps the anchors' distance within min..max where the flags enable them.
struct DistanceJointDesc : JointDesc {
    float max_distance = 0.0f;
    float min_distance = 0.0f;
    SpringDesc spring;
    uint32_t flags = 0;  // DistanceJointFlag
    DistanceJointDesc() : JointDesc(NX_JOINT_DISTANCE) {}
    bool is_valid() const override;
};

// The second anchor stays in the plane through the first with the axis as normal.
struct PointInPlaneJointDesc : JointDesc {
    PointInPlaneJointDesc() : JointDesc(NX_JOINT_POINT_IN_PLANE) {}
};

// The second anchor stays on the line through the first along the axis.
struct PointOnLineJointDesc : JointDesc {
    PointOnLineJointDesc() : JointDesc(NX_JOINT_POINT_ON_LINE) {}
};

// A rope over two world points: distance is the rope's rest length.
struct PulleyJointDesc : JointDesc {
    Vec3 pulley[2];
    float distance = 0.0f;
    float stiffness = 1.0f;
    float ratio = 1.0f;
    MotorDesc motor;
    uint32_t flags = 0;  // PulleyJointFlag
    PulleyJointDesc() : JointDesc(NX_JOINT_PULLEY) {}
    bool is_valid() const override;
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

// ---------------------------------------------------------------------------
// Objects.

class Material {
public:
    virtual uint16_t get_material_index() const = 0;
    virtual void load_from_desc(const MaterialDesc& desc) = 0;
    virtual void save_to_desc(MaterialDesc& desc) const = 0;
    virtual Scene& get_scene() const = 0;

protected:
    virtual ~Material() = default;
};

class Shape {
public:
    virtual ShapeType get_type() const = 0;
    virtual Actor& get_actor() const = 0;
    virtual Mat34 get_global_pose() const = 0;
    virtual Bounds3 get_world_bounds() const = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual GroupsMask get_groups_mask() const = 0;
    virtual void set_groups_mask(const GroupsMask& mask) = 0;
    virtual uint32_t get_flags() const = 0;
    virtual void set_flag(ShapeFlag flag, bool value) = 0;
    virtual uint16_t get_material() const = 0;
    virtual void set_material(uint16_t material_index) = 0;
    virtual float get_skin_width() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    // The cooked mesh of a mesh shape, null for the other kinds.
    virtual TriangleMesh* get_triangle_mesh() const = 0;
    // A box's half sizes (zero for the other kinds) and a sphere's radius (0
    // for the other kinds). Setting resizes the live shape in place (mass
    // properties follow); another kind or a size that is not positive and
    // finite is reported and changes nothing.
    virtual Vec3 get_dimensions() const = 0;
    virtual void set_dimensions(const Vec3& half_sizes) = 0;
    virtual float get_radius() const = 0;
    virtual void set_radius(float radius) = 0;
    bool get_flag(ShapeFlag flag) const { return (get_flags() & flag) != 0; }

protected:
    virtual ~Shape() = default;
};

class Actor {
public:
    virtual Scene& get_scene() const = 0;
    virtual bool is_dynamic() const = 0;
    virtual Mat34 get_global_pose() const = 0;
    virtual Vec3 get_global_position() const = 0;
    // Teleports the actor.
    virtual void set_global_pose(const Mat34& pose) = 0;
    // A kinematic actor's target for the next step (through its motion state).
    virtual void move_global_pose(const Mat34& pose) = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    virtual uint32_t get_nb_shapes() const = 0;
    virtual Shape* const* get_shapes() const = 0;
    virtual bool read_body_flag(BodyFlag flag) const = 0;
    virtual void raise_body_flag(BodyFlag flag) = 0;
    virtual void clear_body_flag(BodyFlag flag) = 0;
    // A kinematic body keeps its mass for when it moves freely again.
    virtual float get_mass() const = 0;
    // A positive, finite mass; anything else is reported and changes nothing.
    // The inertia follows from the first shape.
    virtual void set_mass(float mass) = 0;
    virtual float get_linear_damping() const = 0;
    virtual void set_linear_damping(float damping) = 0;
    virtual float get_angular_damping() const = 0;
    virtual void set_angular_damping(float damping) = 0;
    virtual Vec3 get_linear_velocity() const = 0;
    virtual void set_linear_velocity(const Vec3& velocity) = 0;
    virtual Vec3 get_angular_velocity() const = 0;
    virtual void set_angular_velocity(const Vec3& velocity) = 0;
    virtual bool is_sleeping() const = 0;
    virtual void wake_up(float wake_counter_value = 0.4f) = 0;
    virtual void put_to_sleep() = 0;
    // pos in the actor's frame. Impulses and velocity changes act at once,
    // forces and accelerations over the next step. Ignored on static and
    // kinematic actors.
    virtual void add_force_at_local_pos(const Vec3& force, const Vec3& pos, ForceMode mode = NX_FORCE,
                                        bool wakeup = true) = 0;

protected:
    virtual ~Actor() = default;
};

class TriangleMesh {
public:
    virtual uint32_t get_count_vertices() const = 0;
    virtual uint32_t get_count_triangles() const = 0;
    // Per-triangle material index; 0 for a mesh cooked without them.
    virtual uint16_t get_triangle_material(uint32_t triangle_index) const = 0;
    virtual uint32_t get_reference_count() const = 0;

protected:
    virtual ~TriangleMesh() = default;
};

class ClothMesh {
public:
    virtual uint32_t get_count_vertices() const = 0;
    virtual uint32_t get_count_triangles() const = 0;
    virtual uint32_t get_reference_count() const = 0;

protected:
    virtual ~ClothMesh() = default;
};

class Cloth {
public:
    virtual Scene& get_scene() const = 0;
    virtual ClothMesh& get_cloth_mesh() const = 0;
    virtual uint32_t get_number_of_particles() const = 0;
    virtual Bounds3 get_world_bounds() const = 0;
    virtual MeshData get_mesh_data() const = 0;
    // New receive buffers get the cloth's current state at once.
    virtual void set_mesh_data(const MeshData& mesh_data) = 0;
    virtual uint16_t get_group() const = 0;
    virtual void set_group(uint16_t group) = 0;
    virtual uint32_t get_flags() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    // Moves every particle rigidly to the new pose.
    virtual void set_global_pose(const Mat34& pose) = 0;
    // A sleeping cloth is not simulated: its particles stay where they are
    // until it is woken up.
    virtual void put_to_sleep() = 0;
    virtual void wake_up() = 0;
    virtual bool is_sleeping() const = 0;
    // Every particle back, at rest, where the cloth was made (moved along by
    // set_global_pose since); the receive buffers get the new state at once.
    virtual void reset_particles() = 0;

protected:
    virtual ~Cloth() = default;
};

// A joint between two actors, or an actor and the world (a null side).
// desc() answers the descriptor it was created with, of its kind's type (cast
// by get_type()), actors and name pointing at the joint's own; it is what a
// saver writes back.
class Joint {
public:
    virtual JointType get_type() const = 0;
    virtual Scene& get_scene() const = 0;
    virtual void get_actors(Actor** actor0, Actor** actor1) const = 0;
    // The first side's anchor and axis in world space, as they stand now.
    virtual Vec3 get_global_anchor() const = 0;
    virtual Vec3 get_global_axis() const = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    virtual const char* get_name() const = 0;
    virtual void set_name(const char* name) = 0;
    virtual void get_breakable(float& max_force, float& max_torque) const = 0;
    virtual void set_breakable(float max_force, float max_torque) = 0;
    // Broken by an impulse past its limit during a step: it no longer acts.
    virtual bool is_broken() const = 0;
    virtual const JointDesc& desc() const = 0;

protected:
    virtual ~Joint() = default;
};

class Controller {
public:
    virtual ControllerType get_type() const = 0;
    virtual bool set_position(const ExtendedVec3& position) = 0;
    virtual const ExtendedVec3& get_position() const = 0;
    virtual const ExtendedVec3& get_filtered_position() const = 0;
    virtual const ExtendedVec3& get_debug_position() const = 0;
    // The kinematic actor that carries the controller's shape in the scene.
    virtual Actor* get_actor() const = 0;
    virtual bool set_step_offset(float offset) = 0;
    virtual void set_collision(bool enabled) = 0;
    virtual void set_interaction(CCTInteractionFlag flag) = 0;
    virtual CCTInteractionFlag get_interaction() const = 0;
    virtual void report_scene_changed() = 0;
    virtual uint32_t get_user_data() const = 0;
    virtual void set_user_data(uint32_t user_data) = 0;
    // Moves by the displacement, sliding along what it meets, in three passes:
    // up by the step offset, sideways, then down by the step offset and the
    // downward part. active_groups: bit g lets shapes of group g block;
    // triggers and the controller's own actor never do. A displacement shorter
    // than min_distance does nothing. collision_flags gets the
    // ControllerCollisionFlag bits of the passes that hit. Every hit goes to
    // the descriptor's hit report before move returns. The kinematic actor
    // follows. A controller whose collision is off moves freely and hits
    // nothing. sharpness is kept without effect.
    virtual void move(const Vec3& displacement, uint32_t active_groups, float min_distance,
                      uint32_t& collision_flags, float sharpness = 1.0f,
                      const GroupsMask* groups_mask = nullptr) = 0;

protected:
    virtual ~Controller() = default;
};

class BoxController : public Controller {
public:
    virtual const Vec3& get_extents() const = 0;
    virtual bool set_extents(const Vec3& extents) = 0;
};

class CapsuleController : public Controller {
public:
    virtual float get_radius() const = 0;
    virtual bool set_radius(float radius) = 0;
    virtual float get_height() const = 0;
    virtual bool set_height(float height) = 0;
    virtual CapsuleClimbingMode get_climbing_mode() const = 0;
    virtual bool set_climbing_mode(CapsuleClimbingMode mode) = 0;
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

class Sdk {
public:
    // Unknown ids: the error NXE_INVALID_PARAMETER and false.
    virtual bool set_parameter(Parameter parameter, float value) = 0;
    virtual float get_parameter(Parameter parameter) const = 0;

    // Null for an invalid descriptor (reported as NXE_INVALID_PARAMETER).
    virtual Scene* create_scene(const SceneDesc& desc) = 0;
    // Releases the scene with everything in it.
    virtual void release_scene(Scene& scene) = 0;
    virtual uint32_t get_nb_scenes() const = 0;
    virtual Scene* get_scene(uint32_t index) const = 0;

    // Reads cooked data; null for damaged data (reported).
    virtual TriangleMesh* create_triangle_mesh(const Stream& stream) = 0;
    // A mesh still used by a shape is kept (reported) and answers false.
    virtual bool release_triangle_mesh(TriangleMesh& mesh) = 0;
    virtual uint32_t get_nb_triangle_meshes() const = 0;
    virtual ClothMesh* create_cloth_mesh(const Stream& stream) = 0;
    virtual bool release_cloth_mesh(ClothMesh& mesh) = 0;
    virtual uint32_t get_nb_cloth_meshes() const = 0;

    virtual Allocator* get_allocator() const = 0;
    virtual OutputStream* get_output_stream() const = 0;

protected:
    virtual ~Sdk() = default;
};

// ---------------------------------------------------------------------------
// Entry points.

// Texts that identify the application to the SDK (kept, otherwise unused).
struct SdkIdentity {
    const char* company_name = nullptr;
    const char* application_name = nullptr;
    const char* application_version = nullptr;
    const char* user_defined = nullptr;
};

// One SDK per process: a second create_sdk answers the same SDK (counted;
// each create needs its release_sdk). error gets an SdkCreateError. A wrong
// version, an invalid descriptor or a null allocator gives null. Bullet's
// memory goes through the allocator until the last release.
Sdk* create_sdk(uint32_t sdk_version, const SdkIdentity& identity, Allocator* allocator,
                OutputStream* output_stream, const SdkDesc& desc, int32_t* error_code);
void release_sdk(Sdk* sdk);

// Test hook: the next create_sdk answers this code; with fail set it also
// creates nothing. Used once, then cleared.
void set_next_create_error(int32_t code, bool fail);

// Cooking. Cooked data is a format of this layer, read back by
// Sdk::create_triangle_mesh / create_cloth_mesh.
bool init_cooking(Allocator* allocator, OutputStream* output_stream);
void close_cooking();
bool cook_triangle_mesh(const TriangleMeshDesc& desc, Stream& stream);
bool cook_cloth_mesh(const ClothMeshDesc& desc, Stream& stream);

// Character controllers. The manager is placed in memory of the allocator,
// which it uses until released; controllers live in their scene.
class ControllerManager {
public:
    virtual Controller* create_controller(Scene* scene, const ControllerDesc& desc) = 0;
    virtual void release_controller(Controller& controller) = 0;
    virtual void purge_controllers() = 0;
    virtual uint32_t get_nb_controllers() const = 0;
    virtual Controller* get_controller(uint32_t index) const = 0;
    // Brings the controllers' filtered positions up to date after a step.
    virtual void update_controllers() = 0;

protected:
    virtual ~ControllerManager() = default;
};

ControllerManager* create_controller_manager(Allocator* allocator);
// Purges what is left and gives the memory back to the allocator.
void release_controller_manager(ControllerManager* manager);

}  // namespace platform::phys
