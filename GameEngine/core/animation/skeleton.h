#pragma once

#include <cstdint>

#include "core/animation/transform40.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

struct X4MeshBone;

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

    // Adds one use of the mesh bone at index: a bone of its name gains a use,
    // otherwise a new bone is inserted at its sorted place (its attachment
    // offset the mesh bone's offset carried through element_matrix) and the
    // hierarchy marked for rebuild. The bone's index, -1 when it cannot be added.
    int32_t add_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index,
                     const Matrix4x3& element_matrix);
    // Drops one use of the bone named like the mesh bone at index; the bone
    // leaves with its last use (later bones move down, rebuild marked). The
    // bone's index, -1 when there is no such bone.
    int32_t remove_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index);

    // Finds every bone's parent by name, orders parents before children and
    // composes the rest matrices. Bones whose parents form a loop become roots
    // one by one until all are placed. Leaves the rebuild bit as it is.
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

    // Frees the order and the bones; flags and partial count 0.
    void clear();

    // Bone indices, parents before children.
    DynamicArray<int32_t> order;
    DynamicArray<SkeletonBone> bones;
    uint32_t flags = 0;
    // Leading order entries up to and including the last bone updated when hidden.
    int32_t partial_count = 0;
};
