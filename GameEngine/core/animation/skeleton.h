#pragma once

#include <cstdint>

#include "core/animation/transform40.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

struct MeshBoneLimit;
struct X4MeshBone;

// Eight target poses of a bone, one per lip-sync channel.
struct BoneMorphTargets {
    static constexpr int32_t kChannels = 8;
    Transform40 targets[kChannels];

    // From a mesh's 320-byte record: eight poses of ten floats.
    static BoneMorphTargets from_record(const MeshBoneLimit& record);
};

// A bone's look-at tracker. The tracker map fills it; the skeleton owns its
// smoothing samples and frees them when the bone leaves.
struct BoneTracker {
    static constexpr uint32_t kSmoothingStarted = 0x1;
    enum Kind : int32_t { kEye = 0, kHead = 1, kOther = 2 };

    uint32_t flags = 0;
    int32_t kind = kOther;
    QuadSmooth smooth;
    float blend_factor = 0;
    float distance_factor = 0;
    // The smoothing chain the skeleton gives the tracker: sample i waits
    // start_delay + i * delay_step.
    int32_t sample_count = 0;
    float start_delay = 0;
    float delay_step = 0;
};

// Moves as its parts do; the smoothing samples are a nested array.
template <>
struct is_byte_movable<BoneTracker> : std::true_type {};

// Where a skeleton finds the look-at tracker of a bone: the model's tracker map.
class BoneTrackerSource {
public:
    virtual ~BoneTrackerSource() = default;
    // Fills the tracker for the bone; false when the map has none for the name.
    virtual bool make_tracker(const char* bone_name, BoneTracker& out) const = 0;
};

// One bone of a model's skeleton, shared by every pushed mesh bone of its name.
struct SkeletonBone {
    // Flag bits.
    static constexpr uint32_t kPlaced = 1u << 3;
    static constexpr uint32_t kMeshMark = 1u << 8;
    static constexpr uint32_t kUpdateWhenHidden = 1u << 11;
    static constexpr uint32_t kRootMotion = 1u << 20;
    static constexpr uint32_t kHasTracker = 1u << 21;
    static constexpr uint32_t kHasOffset = 1u << 24;

    // Channel weights per stack: the body stack plays channel 0, the face stack channel 3.
    static constexpr int32_t kChannels = 5;
    static constexpr int32_t kBodyChannel = 0;
    static constexpr int32_t kFaceChannel = 3;

    Name128 name;
    // Empty for a root.
    Name128 parent_name;
    // Pushed mesh bones that refer to this bone.
    int32_t use_count;
    // The current local pose, rewritten by every evaluation.
    Transform40 local;
    Transform40 rest;
    // Model space: the rest composition after a rebuild, then the evaluated pose.
    Matrix4x3 world;
    // Model space at rest, kept by every rebuild.
    Matrix4x3 reference;
    // The mesh bone's offset carried through the element's matrix; identity
    // when the mesh bone has none. Kept for the model; the evaluation ignores it.
    Matrix4x3 attachment_offset;
    float channel_masks[kChannels];
    // Index in the bone table, -1 for none.
    int16_t parent_index;
    // -1: no lip-sync morph targets.
    int16_t morph_set;
    // -1: no look-at tracker.
    int32_t tracker;
    uint32_t flags;

    // A new bone from the mesh bone at index (bounded by the list): its name,
    // rest pose, parent name, channel masks and flags; use count 0.
    void init(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index);
};

// Whether the name is one of the face bones the face stack drives (compared lower-cased).
bool is_face_bone(const char* name);

// The bones of a model, sorted by name byte-wise and case-sensitively, with
// the order that evaluates parents before their children.
class Skeleton {
public:
    // Flag bit: the hierarchy must be rebuilt before the next use.
    static constexpr uint32_t kRebuild = 0x2;
    // At most this many bones: parents are 16-bit indices.
    static constexpr int32_t kMaxBones = 32767;

    // The bone's index, -1 when absent or when the name is null or empty.
    int32_t find_bone(const char* name) const;

    Skeleton() = default;
    // Frees the trackers' smoothing samples with everything else.
    ~Skeleton() { clear(); }
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Adds one use of the mesh bone at index: a bone of its name gains a use,
    // otherwise a new bone is inserted at its sorted place (its attachment
    // offset the mesh bone's offset carried through element_matrix) and the
    // hierarchy marked for rebuild. A new bone copies its morph-target set out
    // of morph_sets and takes its tracker from trackers; either may be null.
    // The bone's index, -1 when it cannot be added.
    int32_t add_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index,
                     const Matrix4x3& element_matrix, const DynamicArray<MeshBoneLimit>* morph_sets = nullptr,
                     const BoneTrackerSource* trackers = nullptr);
    // Drops one use of the bone named like the mesh bone at index; the bone
    // leaves with its last use, taking its morph-target set and tracker with
    // it (later bones move down, rebuild marked). The bone's index, -1 when
    // there is no such bone.
    int32_t remove_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index);

    // Finds every bone's parent by name, orders parents before children and
    // composes the rest matrices. When a pass places nothing, the parents left
    // form a loop: every bone not yet placed becomes a root. Leaves the
    // rebuild bit as it is.
    void build_hierarchy();
    // In evaluation order: world = reference = rest pose carried through the parent's world.
    void compute_rest_matrices();
    // For each mesh bone the index of the skeleton bone of its name, 0 when
    // absent; true when every name was found. Refused (remap untouched) while
    // a rebuild is pending.
    bool build_mesh_remap(const DynamicArray<X4MeshBone>& mesh_bones, DynamicArray<int32_t>& remap) const;
    // Sets the local pose of the first count bones in evaluation order to
    // their rest pose and composes their world matrices.
    void pose_at_rest(int32_t count);

    // Frees the order, the bones, the morph-target sets and the trackers
    // (with their samples); flags and partial count 0.
    void clear();

private:
    // The new tracker's index, -1 when the source has none for the name.
    int32_t add_tracker(const char* bone_name, const BoneTrackerSource& source);
    // The last set (tracker) moves into the freed slot and its bone follows it.
    void drop_morph_set(int32_t set);
    void drop_tracker(int32_t tracker);
    // Appends the bone to the order; false when the order cannot grow.
    bool place(int32_t index);

public:
    // Bone indices, parents before children.
    DynamicArray<int32_t> order;
    DynamicArray<SkeletonBone> bones;
    DynamicArray<BoneMorphTargets> morph_sets;
    DynamicArray<BoneTracker> trackers;
    uint32_t flags = 0;
    // Leading order entries up to and including the last bone updated when hidden.
    int32_t partial_count = 0;
};

// --- Posing helpers of the evaluation ---

// The [tracker] values the bone trackers read; the defaults stand until the
// head-tracking settings are read. Angle limits are in units of pi.
struct TrackerTuning {
    float eye_angle_limit = 0.4f;
    float head_angle_limit = 0.4f;
    float min_hands_distance = 0.3f;
    float max_hands_distance = 0.45f;
    Vector3 head_amp_x = {0.05f, -0.05f, 0.04f};
    Vector3 head_phase_x = {-0.8f, -2.0f, 2.0f};
    Vector3 head_amp_y = {0.05f, -0.05f, 0.04f};
    Vector3 head_phase_y = {3.0f, -2.0f, 2.5f};
};

// What a tracker looks at: the model's head-tracking state answers it.
class LookPointSource {
public:
    virtual ~LookPointSource() = default;
    // The point a bone at that world position should look at, within the
    // limit; false when there is none.
    virtual bool look_point(const Vector3& bone_position, float limit, Vector3& point) = 0;
};

// From a (t = 0) toward b: position and scale linearly, rotation by slerp.
Transform40 blend_pose(const Transform40& a, const Transform40& b, float t);
// Adds the lip-sync targets of every channel whose weight is not 0 to the
// pose (a negative weight turns the rotation and position away); after any
// channel the scale is 1. No channel leaves the pose as it is.
void apply_morph_targets(const BoneMorphTargets& set, const float (&weights)[BoneMorphTargets::kChannels],
                         Transform40& local);
// The idle drift heads and other trackers add to their look direction; zero for eyes.
Vector3 tracker_idle_direction(int32_t kind, float time, const TrackerTuning& tuning);
// The rotation that turns the bone's local axes to look along forward (a unit
// vector). A forward along x, where the usual reference axis fails, takes y.
Quaternion look_rotation(const Vector3& forward, const Matrix3x3& local_axes);
// 1 when both hands (or the hand there is) lie farther than the far limit from
// the model-space position, 0 nearer than the near limit, linear between;
// equal limits make a step. 1 without hands.
float hand_distance_weight(const Skeleton& skeleton, const Vector3& position, const TrackerTuning& tuning);

// What a tracker works with for one bone.
struct TrackerFrame {
    // World matrix of the bone's parent; null for a root, which stays as it is.
    const Matrix4x3* parent_world = nullptr;
    LookPointSource* look = nullptr;
    // The limit handed to the look question: model scale times distance factor.
    float look_limit = 0;
    double time = 0;
    // How far the look applies (the hand-distance weight).
    float weight = 0;
};
// Turns the local pose toward the look point (or straight ahead), within the
// tracker's angle limit, smoothed by the tracker's samples.
void apply_tracker(BoneTracker& tracker, Transform40& local, const Transform40& rest,
                   const TrackerFrame& frame, const TrackerTuning& tuning);
