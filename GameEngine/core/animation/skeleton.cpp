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

BoneMorphTargets BoneMorphTargets::from_record(const MeshBoneLimit& record) {
    static_assert(sizeof(BoneMorphTargets) == MeshBoneLimit::kSize, "eight poses of ten floats");
    BoneMorphTargets out;
    for (int32_t i = 0; i < kChannels; ++i) {
        float values[10];
        std::memcpy(values, record.bytes + i * sizeof(values), sizeof(values));
        out.targets[i] = transform40_from_floats(values);
    }
    return out;
}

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
                           const Matrix4x3& element_matrix, const DynamicArray<MeshBoneLimit>* morph_sources,
                           const BoneTrackerSource* tracker_source) {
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
        int32_t set = word_index(mesh.word, 2);
        if (set >= 0 && morph_sources && set < morph_sources->count() &&
            morph_sets.append(BoneMorphTargets::from_record((*morph_sources)[set])))
            bone.morph_set = static_cast<int16_t>(morph_sets.count() - 1);
        if (tracker_source) bone.tracker = add_tracker(name, *tracker_source);
        if (bone.tracker >= 0) bone.flags |= SkeletonBone::kHasTracker;
        if (!bones.insert_at(at, bone)) {
            drop_morph_set(bone.morph_set);
            drop_tracker(bone.tracker);
            return -1;
        }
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
    drop_morph_set(bones[found].morph_set);
    drop_tracker(bones[found].tracker);
    bones.remove_ordered(found);
    flags |= kRebuild;
    return found;
}

int32_t Skeleton::add_tracker(const char* bone_name, const BoneTrackerSource& source) {
    BoneTracker tracker;
    if (!source.make_tracker(bone_name, tracker)) {
        tracker.smooth.release();
        return -1;
    }
    tracker.flags &= ~BoneTracker::kSmoothingStarted;
    tracker.smooth.resize(tracker.sample_count, tracker.start_delay, tracker.delay_step);
    if (!trackers.append(std::move(tracker))) {
        tracker.smooth.release();
        return -1;
    }
    return trackers.count() - 1;
}

void Skeleton::drop_morph_set(int32_t set) {
    if (set < 0 || set >= morph_sets.count()) return;
    int32_t last = morph_sets.count() - 1;
    morph_sets.remove_at(set);
    // The last set took the freed slot: its bone follows it.
    for (SkeletonBone& bone : bones) {
        if (bone.morph_set == last) bone.morph_set = static_cast<int16_t>(set);
    }
}

void Skeleton::drop_tracker(int32_t tracker) {
    if (tracker < 0 || tracker >= trackers.count()) return;
    trackers[tracker].smooth.release();
    int32_t last = trackers.count() - 1;
    trackers.remove_at(tracker);
    for (SkeletonBone& bone : bones) {
        if (bone.tracker == last) bone.tracker = tracker;
    }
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
        for (int32_t i = 0; i < count; ++i) {
            SkeletonBone& bone = bones[i];
            if (bone.flags & SkeletonBone::kPlaced) continue;
            int16_t parent = bone.parent_index;
            if (parent >= 0 && !(bones[parent].flags & SkeletonBone::kPlaced)) continue;
            if (!place(i)) return;
            ++placed;
        }
        if (placed > 0) continue;
        // Every bone left waits on a parent that waits too, so a parent chain
        // loops: without this the passes would never end.
        for (int32_t i = 0; i < count; ++i) {
            if (bones[i].flags & SkeletonBone::kPlaced) continue;
            bones[i].parent_index = -1;
            if (!place(i)) return;
        }
    }
    compute_rest_matrices();
}

bool Skeleton::place(int32_t index) {
    if (!order.append(index))
        return log_error("Skeleton order full: can't place bone [%s]", bones[index].name.c_str());
    SkeletonBone& bone = bones[index];
    bone.flags |= SkeletonBone::kPlaced;
    if (bone.flags & SkeletonBone::kUpdateWhenHidden) partial_count = order.count();
    return true;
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
    for (BoneTracker& tracker : trackers) tracker.smooth.release();
    trackers.free();
    morph_sets.free();
    order.free();
    bones.free();
    flags = 0;
    partial_count = 0;
}
