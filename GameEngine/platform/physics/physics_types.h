#pragma once

#include <cfloat>
#include <cstdint>

// Plain values of the physics layer: vectors, poses, and the flag and enum
// numbers that descriptors, files and saved data keep.
namespace platform::phys {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Controller positions are kept in doubles, as the character kit does.
struct ExtendedVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Column-vector convention: world = m * local; column c is the local axis c
// in world space (the transpose of the engine's row-vector matrices).
struct Mat33 {
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

// A rigid pose: rotation m, then translation t. Default: identity.
struct Mat34 {
    Mat33 m;
    Vec3 t;
};

struct Bounds3 {
    Vec3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool is_empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
};

struct Ray {
    Vec3 orig;
    Vec3 dir;  // unit length
};

struct Segment {
    Vec3 p0;
    Vec3 p1;
};

// Oriented box: centre, half sizes along the columns of rot.
struct Box {
    Vec3 center;
    Vec3 extents;
    Mat33 rot;
};

struct Capsule {
    Segment segment;
    float radius = 0.0f;
};

// 128 filter bits of a shape or of the scene's constants.
struct GroupsMask {
    uint32_t bits0 = 0;
    uint32_t bits1 = 0;
    uint32_t bits2 = 0;
    uint32_t bits3 = 0;
};

// SDK creation error codes.
enum SdkCreateError : int32_t {
    NXCE_NO_ERROR = 0,
    NXCE_PHYSX_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
    NXCE_BUNDLE_ERROR = 7,
};

// The only version the layer accepts; any other fails with NXCE_WRONG_VERSION.
constexpr uint32_t kSdkVersion = 0x02080100;

// Error codes handed to OutputStream::report_error.
enum ErrorCode : int32_t {
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,
    NXE_INVALID_OPERATION = 2,
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,
    NXE_DB_PRINT = 208,
};

enum AssertResponse : int32_t {
    NX_AR_CONTINUE = 0,
    NX_AR_IGNORE = 1,
    NX_AR_BREAKPOINT = 2,
};

// SDK parameters. The maximal angular velocity acts (clamped after each
// step, for bodies without their own); the skin width is the shapes'
// default skin width. The others are kept and read back.
enum Parameter : uint32_t {
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_DYN_FRICT_SCALING = 5,
    NX_STA_FRICT_SCALING = 6,
    NX_MAX_ANGULAR_VELOCITY = 7,
    NX_CONTINUOUS_CD = 8,
    NX_VISUALIZATION_SCALE = 9,
    NX_VISUALIZE_CONTACT_POINT = 33,
    NX_VISUALIZE_CONTACT_NORMAL = 34,
    NX_VISUALIZE_ACTOR_AXES = 37,
    NX_VISUALIZE_COLLISION_SHAPES = 39,
    NX_VISUALIZE_COLLISION_STATIC = 47,
    NX_VISUALIZE_COLLISION_DYNAMIC = 48,
    NX_VISUALIZE_CLOTH_MESH = 63,
    NX_VISUALIZE_CLOTH_VALIDBOUNDS = 92,
    NX_PARAMS_NUM_VALUES = 128,
};

enum TimeStepMethod : uint32_t {
    NX_TIMESTEP_FIXED = 0,
    NX_TIMESTEP_VARIABLE = 1,
    NX_TIMESTEP_INHERIT = 2,
};

enum SimulationType : uint32_t {
    NX_SIMULATION_SW = 0,
    NX_SIMULATION_HW = 1,
};

// Scene flags. The layer simulates synchronously inside simulate(), so the
// thread and mutex flags are kept without effect.
enum SceneFlags : uint32_t {
    NX_SF_DISABLE_SSE = 1u << 0,
    NX_SF_DISABLE_COLLISIONS = 1u << 1,
    NX_SF_SIMULATE_SEPARATE_THREAD = 1u << 2,
    NX_SF_ENABLE_MULTITHREAD = 1u << 3,
    NX_SF_ENABLE_ACTIVETRANSFORMS = 1u << 4,
    NX_SF_RESTRICTED_SCENE = 1u << 5,
    NX_SF_DISABLE_SCENE_MUTEX = 1u << 6,
};

enum PruningStructure : uint32_t {
    NX_PRUNING_NONE = 0,
    NX_PRUNING_OCTREE = 1,
    NX_PRUNING_QUADTREE = 2,
    NX_PRUNING_DYNAMIC_AABB_TREE = 3,
    NX_PRUNING_STATIC_AABB_TREE = 4,
};

enum ThreadPriority : uint32_t {
    NX_TP_HIGH = 0,
    NX_TP_ABOVE_NORMAL = 1,
    NX_TP_NORMAL = 2,
    NX_TP_BELOW_NORMAL = 3,
    NX_TP_LOW = 4,
};

enum FilterOp : uint32_t {
    NX_FILTEROP_AND = 0,
    NX_FILTEROP_OR = 1,
    NX_FILTEROP_XOR = 2,
    NX_FILTEROP_NAND = 3,
    NX_FILTEROP_NOR = 4,
    NX_FILTEROP_NXOR = 5,
    NX_FILTEROP_SWAP_AND = 6,
};

// Actor-group pair flags: kept per pair for the contact reports.
enum ContactPairFlag : uint32_t {
    NX_IGNORE_PAIR = 1u << 0,
    NX_NOTIFY_ON_START_TOUCH = 1u << 1,
    NX_NOTIFY_ON_END_TOUCH = 1u << 2,
    NX_NOTIFY_ON_TOUCH = 1u << 3,
    NX_NOTIFY_ON_IMPACT = 1u << 4,
    NX_NOTIFY_ON_ROLL = 1u << 5,
    NX_NOTIFY_ON_SLIDE = 1u << 6,
    NX_NOTIFY_FORCES = 1u << 7,
};

enum SimulationStatus : uint32_t {
    NX_RIGID_BODY_FINISHED = 1u << 0,
    NX_ALL_FINISHED = 1u << 0,
    NX_PRIMARY_FINISHED = 1u << 1,
};

enum ShapeType : uint32_t {
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7,
};

// Shape flags (0x43 = trigger on enter and leave, no ray hits).
enum ShapeFlag : uint32_t {
    NX_TRIGGER_ON_ENTER = 1u << 0,
    NX_TRIGGER_ON_LEAVE = 1u << 1,
    NX_TRIGGER_ON_STAY = 1u << 2,
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
    NX_SF_VISUALIZATION = 1u << 3,
    NX_SF_DISABLE_COLLISION = 1u << 4,
    NX_SF_FEATURE_INDICES = 1u << 5,
    NX_SF_DISABLE_RAYCASTING = 1u << 6,
    NX_SF_POINT_CONTACT_FORCE = 1u << 7,
    NX_SF_DISABLE_RESPONSE = 1u << 12,
    NX_SF_DYNAMIC_DYNAMIC_CCD = 1u << 13,
    NX_SF_DISABLE_SCENE_QUERIES = 1u << 14,
};

// Capsule shape flags.
enum CapsuleShapeFlag : uint32_t {
    NX_SWEPT_SHAPE = 1u << 0,
};

enum ActorFlag : uint32_t {
    NX_AF_DISABLE_COLLISION = 1u << 0,
    NX_AF_DISABLE_RESPONSE = 1u << 1,
    NX_AF_LOCK_COM = 1u << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1u << 3,
    NX_AF_CONTACT_MODIFICATION = 1u << 4,
};

enum BodyFlag : uint32_t {
    NX_BF_DISABLE_GRAVITY = 1u << 0,
    NX_BF_FROZEN_POS_X = 1u << 1,
    NX_BF_FROZEN_POS_Y = 1u << 2,
    NX_BF_FROZEN_POS_Z = 1u << 3,
    NX_BF_FROZEN_ROT_X = 1u << 4,
    NX_BF_FROZEN_ROT_Y = 1u << 5,
    NX_BF_FROZEN_ROT_Z = 1u << 6,
    NX_BF_KINEMATIC = 1u << 7,
    NX_BF_VISUALIZATION = 1u << 8,
    NX_BF_FILTER_SLEEP_VEL = 1u << 10,
    NX_BF_ENERGY_SLEEP_TEST = 1u << 11,
};

enum CombineMode : uint32_t {
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3,
};

// Material flags. Anisotropic friction and the spring are kept without effect.
enum MaterialFlag : uint32_t {
    NX_MF_ANISOTROPIC = 1u << 0,
    NX_MF_DUMMY1 = 1u << 1,
    NX_MF_DUMMY2 = 1u << 2,  // the material carries a spring
    NX_MF_DISABLE_FRICTION = 1u << 4,
    NX_MF_DISABLE_STRONG_FRICTION = 1u << 5,
};

// Triangle and cloth mesh descriptor flags.
enum MeshFlag : uint32_t {
    NX_MF_FLIPNORMALS = 1u << 0,
    NX_MF_16_BIT_INDICES = 1u << 1,
    NX_MF_HARDWARE_MESH = 1u << 2,
};

enum ClothMeshFlag : uint32_t {
    NX_CLOTH_MESH_TEARABLE = 1u << 8,
    NX_CLOTH_MESH_WELD_VERTICES = 1u << 9,
};

// Per-vertex flags of a cloth mesh. An attached vertex keeps its place in the
// world; tearing is kept without effect.
enum ClothVertexFlag : uint32_t {
    NX_CLOTH_VERTEX_ATTACHED = 1u << 0,
    NX_CLOTH_VERTEX_TEARABLE = 1u << 7,
};

// Cloth flags. Tearing, pressure and fluid responses are kept without effect.
enum ClothFlag : uint32_t {
    NX_CLF_PRESSURE = 1u << 0,
    NX_CLF_STATIC = 1u << 1,
    NX_CLF_DISABLE_COLLISION = 1u << 2,
    NX_CLF_SELFCOLLISION = 1u << 3,
    NX_CLF_VISUALIZATION = 1u << 4,
    NX_CLF_GRAVITY = 1u << 5,
    NX_CLF_BENDING = 1u << 6,
    NX_CLF_BENDING_ORTHO = 1u << 7,
    NX_CLF_DAMPING = 1u << 8,
    NX_CLF_COLLISION_TWOWAY = 1u << 9,
    NX_CLF_TRIANGLE_COLLISION = 1u << 11,
    NX_CLF_TEARABLE = 1u << 12,
    NX_CLF_HARDWARE = 1u << 13,
};

// Flags of the cloth's receive buffers.
enum MeshDataFlag : uint32_t {
    NX_MDF_16_BIT_INDICES = 1u << 0,
};

enum MeshDataDirtyFlag : uint32_t {
    NX_MDF_VERTICES_POS_DIRTY = 1u << 0,
    NX_MDF_VERTICES_NORMAL_DIRTY = 1u << 1,
    NX_MDF_INDICES_DIRTY = 1u << 2,
    NX_MDF_PARENT_INDICES_DIRTY = 1u << 3,
};

// Which shapes a query looks at.
enum ShapesType : uint32_t {
    NX_STATIC_SHAPES = 1u << 0,
    NX_DYNAMIC_SHAPES = 1u << 1,
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES,
};

// What a ray query is asked to fill.
enum RaycastBit : uint32_t {
    NX_RAYCAST_SHAPE = 1u << 0,
    NX_RAYCAST_IMPACT = 1u << 1,
    NX_RAYCAST_NORMAL = 1u << 2,
    NX_RAYCAST_FACE_INDEX = 1u << 3,
    NX_RAYCAST_DISTANCE = 1u << 4,
    NX_RAYCAST_UV = 1u << 5,
    NX_RAYCAST_FACE_NORMAL = 1u << 6,
    NX_RAYCAST_MATERIAL = 1u << 7,
};

// Axes, used as a controller's up direction.
enum HeightFieldAxis : uint32_t {
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2,
    NX_NOT_HEIGHTFIELD = 0xff,
};

enum ControllerType : uint32_t {
    NX_CONTROLLER_BOX = 0,
    NX_CONTROLLER_CAPSULE = 1,
};

enum CCTInteractionFlag : uint32_t {
    NXIF_INTERACTION_INCLUDE = 0,
    NXIF_INTERACTION_EXCLUDE = 1,
    NXIF_INTERACTION_USE_FILTER = 2,
};

enum CapsuleClimbingMode : uint32_t {
    CLIMB_EASY = 0,
    CLIMB_CONSTRAINED = 1,
};

// Collision flags a controller move answers.
enum ControllerCollisionFlag : uint32_t {
    NXCC_COLLISION_SIDES = 1u << 0,
    NXCC_COLLISION_UP = 1u << 1,
    NXCC_COLLISION_DOWN = 1u << 2,
};

enum ControllerAction : uint32_t {
    NX_ACTION_NONE = 0,
    NX_ACTION_PUSH = 1,
};

// How Actor::add_force_at_local_pos applies its vector. The smooth modes act
// as their plain counterparts; acceleration as a force scaled by the mass.
enum ForceMode : uint32_t {
    NX_FORCE,
    NX_IMPULSE,
    NX_VELOCITY_CHANGE,
    NX_SMOOTH_IMPULSE,
    NX_SMOOTH_VELOCITY_CHANGE,
    NX_ACCELERATION,
};

enum JointType : uint32_t {
    NX_JOINT_PRISMATIC,
    NX_JOINT_REVOLUTE,
    NX_JOINT_CYLINDRICAL,
    NX_JOINT_SPHERICAL,
    NX_JOINT_POINT_ON_LINE,
    NX_JOINT_POINT_IN_PLANE,
    NX_JOINT_DISTANCE,
    NX_JOINT_PULLEY,
    NX_JOINT_FIXED,
    NX_JOINT_D6,
};

// Flags every joint descriptor carries.
enum JointFlag : uint32_t {
    NX_JF_COLLISION_ENABLED = 1u << 1,
    NX_JF_VISUALIZATION = 1u << 2,
};

// Kept on the descriptors; Bullet's solver needs no projection.
enum JointProjectionMode : uint32_t {
    NX_JPM_NONE = 0,
    NX_JPM_POINT_MINDIST = 1,
};

enum SphericalJointFlag : uint32_t {
    NX_SJF_TWIST_LIMIT_ENABLED = 1u << 0,
    NX_SJF_SWING_LIMIT_ENABLED = 1u << 1,
    NX_SJF_TWIST_SPRING_ENABLED = 1u << 2,
    NX_SJF_SWING_SPRING_ENABLED = 1u << 3,
    NX_SJF_JOINT_SPRING_ENABLED = 1u << 4,
};

enum RevoluteJointFlag : uint32_t {
    NX_RJF_LIMIT_ENABLED = 1u << 0,
    NX_RJF_MOTOR_ENABLED = 1u << 1,
    NX_RJF_SPRING_ENABLED = 1u << 2,
};

enum DistanceJointFlag : uint32_t {
    NX_DJF_MAX_DISTANCE_ENABLED = 1u << 0,
    NX_DJF_MIN_DISTANCE_ENABLED = 1u << 1,
    NX_DJF_SPRING_ENABLED = 1u << 2,
};

enum PulleyJointFlag : uint32_t {
    NX_PJF_IS_RIGID = 1u << 0,
    NX_PJF_MOTOR_ENABLED = 1u << 1,
};

// A joint limit: the angle or distance, the bounce, and how hard it holds.
struct JointLimitDesc {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};

struct JointLimitPairDesc {
    JointLimitDesc low;
    JointLimitDesc high;
};

// A joint motor: the velocity it drives towards with at most max_force.
struct MotorDesc {
    float vel_target = FLT_MAX;
    float max_force = 0.0f;
    bool free_spin = false;
};

struct SpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float target_value = 0.0f;
};

// Number of collision groups the scene's tables cover.
constexpr uint32_t kGroupCount = 32;

}  // namespace platform::phys
