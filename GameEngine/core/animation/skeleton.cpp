#include "core/animation/skeleton.h"

#include <cstring>

#include "core/foundation/containers.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/model/x4_mesh.h"

namespace {

// Bits of a mesh bone's word.
constexpr uint32_t kWordRootMotion = 1u << 26;
constexpr uint32_t kWordMark = 1u << 28;
constexpr uint32_t kWordUpdateWhenHidden = 1u << 29;

const char* const kFaceBones[] = {
    "lipsL",       "lipsR",    "lipsU",     "lipsU_L",  "lipsU_R",   "lipsD",     "lipsD_L",     "lipsD_R",
    "jaw",         "cheekL",   "cheekR",    "noseL",    "noseR",     "eyeLBlink", "eyeLBlink_D", "eyeRBlink",
    "eyeRBlink_D", "eyeLBrow", "eyeLBrow2", "eyeRBrow", "eyeRBrow2", "eyeL",      "eyeR",
};

const char* mesh_bone_name(const X4MeshBone& bone) {
    return bone.name.c_str();
}

const char* bone_name_of(const SkeletonBone& bone) {
    return bone.name.c_str();
}

// The mesh bone's word byte minus one, -1 for none.
int32_t word_index(uint32_t word, int32_t byte) {
    return static_cast<int32_t>((word >> (8 * byte)) & 0xff) - 1;
}

void identity(Matrix4x3& m) {
    matrix4x3_init_diagonal(m, 1);
}

}  // namespace

bool is_face_bone(const char* name) {
    if (!name) return false;
    for (const char* face : kFaceBones) {
        if (equal_ignoring_case(face, name)) return true;
    }
    return false;
}

void SkeletonBone::init(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index) {
    const X4MeshBone& mesh = mesh_bones[index];
    uint32_t word = mesh.word;
    *this = SkeletonBone{};
    name.assign(mesh_bone_name(mesh));
    int32_t parent = word_index(word, 1);
    if (parent >= 0 && parent < mesh_bones.count()) parent_name.assign(mesh_bone_name(mesh_bones[parent]));
    rest = transform40_from_floats(mesh.rest);
    local = rest;
    transform40_to_matrix(rest, world);
    reference = world;
    identity(attachment_offset);
    parent_index = -1;
    morph_set = -1;
    tracker = -1;
    bool face = is_face_bone(name.c_str());
    bool has_morph_targets = word_index(word, 2) >= 0;
    channel_masks[kBodyChannel] = face && !has_morph_targets ? 0.0f : 1.0f;
    channel_masks[kFaceChannel] = face ? 1.0f : 0.0f;
    if (word & kWordMark) flags |= kMeshMark;
    if (word & kWordRootMotion) flags |= kRootMotion;
    if (word & kWordUpdateWhenHidden) flags |= kUpdateWhenHidden;
}

int32_t Skeleton::find_bone(const char* name) const {
    if (!name || !name[0]) return -1;
    return find_sorted_name(bones, name, bone_name_of);
}

int32_t Skeleton::add_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index,
                           const Matrix4x3& element_matrix) {
    if (index < 0 || index >= mesh_bones.count()) return -1;
    const X4MeshBone& mesh = mesh_bones[index];
    const char* name = mesh_bone_name(mesh);
    if (!name[0]) return -1;
    int32_t at = 0;
    int32_t found = find_sorted_name(bones, name, bone_name_of, &at);
    if (found < 0) {
        if (bones.count() >= kMaxBones) {
            log_error("Skeleton full: can't add bone [%s]", name);
            return -1;
        }
        SkeletonBone bone;
        bone.init(mesh_bones, index);
        if (mesh.word & 0xff) {
            bone.attachment_offset = mesh.offset;
            matrix4x3_multiply(element_matrix, bone.attachment_offset);
            bone.flags |= SkeletonBone::kHasOffset;
        }
        if (!bones.insert_at(at, bone)) return -1;
        flags |= kRebuild;
        found = at;
    }
    bones[found].use_count += 1;
    return found;
}

int32_t Skeleton::remove_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index) {
    if (index < 0 || index >= mesh_bones.count()) return -1;
    int32_t found = find_bone(mesh_bone_name(mesh_bones[index]));
    if (found < 0) return -1;
    if (--bones[found].use_count > 0) return found;
    bones.remove_ordered(found);
    flags |= kRebuild;
    return found;
}

void Skeleton::build_hierarchy() {
    int32_t count = bones.count();
    for (SkeletonBone& bone : bones) {
        bone.flags &= ~SkeletonBone::kPlaced;
        bone.parent_index = static_cast<int16_t>(find_bone(bone.parent_name.c_str()));
    }
    order.resize_exact(0);
    order.reserve(count);
    partial_count = 0;
    while (order.count() < count) {
        int32_t placed = 0;
        int32_t first_waiting = -1;
        for (int32_t i = 0; i < count; ++i) {
            SkeletonBone& bone = bones[i];
            if (bone.flags & SkeletonBone::kPlaced) continue;
            int16_t parent = bone.parent_index;
            if (parent >= 0 && !(bones[parent].flags & SkeletonBone::kPlaced)) {
                if (first_waiting < 0) first_waiting = i;
                continue;
            }
            if (!order.append(i)) return;
            bone.flags |= SkeletonBone::kPlaced;
            if (bone.flags & SkeletonBone::kUpdateWhenHidden) partial_count = order.count();
            ++placed;
        }
        if (placed == 0 && first_waiting >= 0) {
            // Every waiting bone waits for a waiting parent: walking up from one
            // ends inside a loop, which the bone reached there leaves as a root.
            int32_t in_loop = first_waiting;
            for (int32_t step = 0; step < count; ++step) in_loop = bones[in_loop].parent_index;
            bones[in_loop].parent_index = -1;
        }
    }
    compute_rest_matrices();
}

void Skeleton::compute_rest_matrices() {
    for (int32_t index : order) {
        SkeletonBone& bone = bones[index];
        transform40_to_matrix(bone.rest, bone.world);
        if (bone.parent_index >= 0) matrix4x3_multiply(bones[bone.parent_index].world, bone.world);
        bone.reference = bone.world;
    }
}

bool Skeleton::build_mesh_remap(const DynamicArray<X4MeshBone>& mesh_bones,
                                DynamicArray<int32_t>& remap) const {
    if (flags & kRebuild) return log_error("break mesh skeleton remap: re-order model skeleton first");
    if (!remap.resize_exact(mesh_bones.count())) return false;
    bool all_found = true;
    for (int32_t i = 0; i < mesh_bones.count(); ++i) {
        int32_t found = find_bone(mesh_bone_name(mesh_bones[i]));
        if (found < 0) all_found = false;
        remap[i] = found < 0 ? 0 : found;
    }
    return all_found;
}

void Skeleton::pose_at_rest(int32_t count) {
    if (count > order.count()) count = order.count();
    for (int32_t i = 0; i < count; ++i) {
        SkeletonBone& bone = bones[order[i]];
        bone.local = bone.rest;
        transform40_to_matrix(bone.local, bone.world);
        if (bone.parent_index >= 0) matrix4x3_multiply(bones[bone.parent_index].world, bone.world);
    }
}

void Skeleton::clear() {
    order.free();
    bones.free();
    flags = 0;
    partial_count = 0;
}
