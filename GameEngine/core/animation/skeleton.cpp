/*
 * Merges the bones of several meshes into one skeleton and adjusts the poses of single bones.
 * add_bone and remove_bone keep the bones sorted by name and counted by use, and each change to
 * the array sets kRebuild, because parent links and the update order are indices into it.
 * build_hierarchy must run after such changes; it resolves parents by name and fills `order` with
 * parents before children, which the matrix passes depend on. apply_morph_targets and
 * apply_tracker work on one bone's local transform, leaving world matrices to their caller.
 */
#include "core/animation/skeleton.h"

#include <cmath>
#include <cstring>

#include "core/foundation/containers.h"
#include "core/foundation/logger.h"
#include "core/foundation/math_constants.h"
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
    // Zero in the byte means none, so real indices are stored one higher: word 0x0305 has 3 in
    // byte 1, giving index 2, and 0 in byte 2, giving -1.
    return static_cast<int32_t>((word >> (8 * byte)) & 0xff) - 1;
}

void identity(Matrix4x3& m) {
    matrix4x3_init_diagonal(m, 1);
}

Vector3 normalized(const Vector3& v) {
    float length = std::sqrt(vec3_dot(v, v));
    // A zero vector comes back unchanged instead of being divided by zero.
    if (length <= 0) return v;
    return Vector3{v.x / length, v.y / length, v.z / length};
}

// The angle between two unit rotations; rounding never takes acos out of range.
float rotation_angle(const Quaternion& a, const Quaternion& b) {
    float d = quaternion_dot(a, b);
    d = d > 1 ? 1 : (d < -1 ? -1 : d);
    // The dot product is the cosine of half the angle: 0 gives half a turn, and a negative value
    // gives more. A quaternion and its negation are the same rotation yet yield a full turn here,
    // which apply_morph_targets uses to detect opposite signs.
    return 2 * std::acos(d);
}

Vector3 lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The point as a row vector through the matrix.
Vector3 transform_point(const Vector3& p, const Matrix4x3& m) {
    return Vector3{p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x + m.position.x,
                   p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y + m.position.y,
                   p.x * m.x_axis.z + p.y * m.y_axis.z + p.z * m.z_axis.z + m.position.z};
}

// Row vector times matrix: {1, 0, 0} picks row 0. With a bone's axes as the rows, a direction in
// bone space comes out in the space those axes are expressed in.
Vector3 row_times(const Vector3& row, const Matrix3x3& m) {
    return Vector3{row.x * m.m[0][0] + row.y * m.m[1][0] + row.z * m.m[2][0],
                   row.x * m.m[0][1] + row.y * m.m[1][1] + row.z * m.m[2][1],
                   row.x * m.m[0][2] + row.y * m.m[1][2] + row.z * m.m[2][2]};
}

}  // namespace

BoneMorphTargets BoneMorphTargets::from_record(const MeshBoneLimit& record) {
    static_assert(sizeof(BoneMorphTargets) == MeshBoneLimit::kSize, "eight poses of ten floats");
    BoneMorphTargets out;
    for (int32_t i = 0; i < kChannels; ++i) {
        float values[10];
        // Copied as bytes because the record is a plain byte array with no promise of float
        // alignment. Each pose takes 40 bytes, so target 3 starts at byte 120.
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
    // The parent is kept by name because this index counts within one mesh, while the skeleton
    // mixes bones of several. An index out of range leaves the name empty, which makes the bone a
    // root.
    int32_t parent = word_index(word, 1);
    if (parent >= 0 && parent < mesh_bones.count()) parent_name.assign(mesh_bone_name(mesh_bones[parent]));
    rest = transform40_from_floats(mesh.rest);
    local = rest;
    // World and reference hold only the bone's own rest transform for now; compute_rest_matrices
    // brings in the parents later.
    transform40_to_matrix(rest, world);
    reference = world;
    identity(attachment_offset);
    parent_index = -1;
    morph_set = -1;
    tracker = -1;
    bool face = is_face_bone(name.c_str());
    bool has_morph_targets = word_index(word, 2) >= 0;
    // Face bones normally leave the body channel and follow the face channel alone. A face bone
    // with morph targets stays in both, and any other bone has body 1 and face 0.
    channel_masks[kBodyChannel] = face && !has_morph_targets ? 0.0f : 1.0f;
    channel_masks[kFaceChannel] = face ? 1.0f : 0.0f;
    if (word & kWordMark) flags |= kMeshMark;
    if (word & kWordRootMotion) flags |= kRootMotion;
    if (word & kWordUpdateWhenHidden) flags |= kUpdateWhenHidden;
}

// Relies on the bones staying sorted by name. The -1 for an empty name is what turns a bone
// without a parent name into a root.
int32_t Skeleton::find_bone(const char* name) const {
    if (!name || !name[0]) return -1;
    return find_sorted_name(bones, name, bone_name_of);
}

// Returns the bone's index, or -1 on failure. The index holds only until the next insertion or
// removal, as later bones shift. A bone that is already present just gains a use, so its rest
// pose, offset, morph set and tracker stay those of the mesh that first brought it.
int32_t Skeleton::add_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index,
                           const Matrix4x3& element_matrix, const DynamicArray<MeshBoneLimit>* morph_sources,
                           const BoneTrackerSource* tracker_source) {
    if (index < 0 || index >= mesh_bones.count()) return -1;
    const X4MeshBone& mesh = mesh_bones[index];
    const char* name = mesh_bone_name(mesh);
    if (!name[0]) return -1;
    int32_t at = 0;
    // When the name is missing, `at` receives the place that keeps the array sorted.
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
            // The product is written into the second argument, so the offset ends up combined with
            // the element's matrix.
            matrix4x3_multiply(element_matrix, bone.attachment_offset);
            bone.flags |= SkeletonBone::kHasOffset;
        }
        int32_t set = word_index(mesh.word, 2);
        // The set is copied for this bone alone, and drop_morph_set relies on no two bones sharing
        // one. If the index is out of range or the append fails, the bone is still added, with
        // morph_set left at -1.
        if (set >= 0 && morph_sources && set < morph_sources->count() &&
            morph_sets.append(BoneMorphTargets::from_record((*morph_sources)[set])))
            bone.morph_set = static_cast<int16_t>(morph_sets.count() - 1);
        if (tracker_source) bone.tracker = add_tracker(name, *tracker_source);
        if (bone.tracker >= 0) bone.flags |= SkeletonBone::kHasTracker;
        if (!bones.insert_at(at, bone)) {
            // Without a bone to own them, the new set and tracker would stay behind as orphans.
            // Both are last in their arrays, so dropping them moves no other bone's entry.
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

// Also returns the index when the bone stays: with two uses, the first call only lowers the count
// and the second takes the bone out. After that the index names the place it used to have.
int32_t Skeleton::remove_bone(const DynamicArray<X4MeshBone>& mesh_bones, int32_t index) {
    if (index < 0 || index >= mesh_bones.count()) return -1;
    int32_t found = find_bone(mesh_bone_name(mesh_bones[index]));
    if (found < 0) return -1;
    if (--bones[found].use_count > 0) return found;
    // The set and tracker go first, while the bone still holds their indices.
    drop_morph_set(bones[found].morph_set);
    drop_tracker(bones[found].tracker);
    // Ordered removal keeps the names sorted for find_bone.
    bones.remove_ordered(found);
    flags |= kRebuild;
    return found;
}

int32_t Skeleton::add_tracker(const char* bone_name, const BoneTrackerSource& source) {
    BoneTracker tracker;
    if (!source.make_tracker(bone_name, tracker)) {
        // The smoothing storage is released explicitly, even if make_tracker filled only part of
        // the tracker.
        tracker.smooth.release();
        return -1;
    }
    // Cleared so that the first apply_tracker call starts the smoothing from the bone's rotation
    // at that moment.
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
    // Taken before the removal, as it is the index the moved set had. Dropping set 1 of 4 moves
    // set 3 into slot 1, and the bone that held 3 must then hold 1.
    int32_t last = morph_sets.count() - 1;
    morph_sets.remove_at(set);
    // The last set took the freed slot: its bone follows it.
    for (SkeletonBone& bone : bones) {
        if (bone.morph_set == last) bone.morph_set = static_cast<int16_t>(set);
    }
}

void Skeleton::drop_tracker(int32_t tracker) {
    if (tracker < 0 || tracker >= trackers.count()) return;
    // Must come before remove_at, after which this slot may belong to another bone's tracker.
    trackers[tracker].smooth.release();
    int32_t last = trackers.count() - 1;
    trackers.remove_at(tracker);
    for (SkeletonBone& bone : bones) {
        if (bone.tracker == last) bone.tracker = tracker;
    }
}

// Places bones in passes, each taking those whose parent is already placed, since name order says
// nothing of ancestry. With "arm" (parent "spine"), "hand" (parent "arm") and "spine" at 0, 1 and
// 2, the first pass places only 2, the second 0 and 1, so the order is 2, 0, 1.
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
            // A failed append ends the build with a short order and without recomputing the rest
            // matrices.
            if (!place(i)) return;
            ++placed;
        }
        if (placed > 0) continue;
        // Every bone left waits on a parent that waits too, so a parent chain
        // loops: without this the passes would never end.
        for (int32_t i = 0; i < count; ++i) {
            if (bones[i].flags & SkeletonBone::kPlaced) continue;
            // Every bone still waiting becomes a root, both those in the loop and those merely
            // hanging below it.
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
    // Ends up as the length of the shortest run of `order` that covers every kUpdateWhenHidden
    // bone. Parents come earlier, so that run holds their ancestors too: if the last such bone is
    // placed fourth, the count is 4.
    if (bone.flags & SkeletonBone::kUpdateWhenHidden) partial_count = order.count();
    return true;
}

void Skeleton::compute_rest_matrices() {
    for (int32_t index : order) {
        SkeletonBone& bone = bones[index];
        transform40_to_matrix(bone.rest, bone.world);
        // The parent's world matrix is already final here because `order` lists it first.
        if (bone.parent_index >= 0) matrix4x3_multiply(bones[bone.parent_index].world, bone.world);
        bone.reference = bone.world;
    }
}

bool Skeleton::build_mesh_remap(const DynamicArray<X4MeshBone>& mesh_bones,
                                DynamicArray<int32_t>& remap) const {
    // While a rebuild is pending, the bone indices written here could soon be out of date.
    if (flags & kRebuild) return log_error("break mesh skeleton remap: re-order model skeleton first");
    if (!remap.resize_exact(mesh_bones.count())) return false;
    bool all_found = true;
    for (int32_t i = 0; i < mesh_bones.count(); ++i) {
        int32_t found = find_bone(mesh_bone_name(mesh_bones[i]));
        if (found < 0) all_found = false;
        // A missing bone maps to bone 0 and turns the result false, but the table still gets an
        // entry for each mesh bone.
        remap[i] = found < 0 ? 0 : found;
    }
    return all_found;
}

// Poses the first `count` bones of the order, so partial_count can be passed for the short run.
// Unlike compute_rest_matrices it leaves `reference` alone.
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
    // Each tracker's smoothing storage is released before the array holding it is freed.
    for (BoneTracker& tracker : trackers) tracker.smooth.release();
    trackers.free();
    morph_sets.free();
    order.free();
    bones.free();
    flags = 0;
    partial_count = 0;
}

// t = 0 gives `a` and t = 1 gives `b`; a position x going from 2 to 6 is 3 at t = 0.25.
Transform40 blend_pose(const Transform40& a, const Transform40& b, float t) {
    Transform40 out;
    quaternion_slerp(a.rotation, out.rotation, b.rotation, t);
    out.position = lerp(a.position, b.position, t);
    out.scale = lerp(a.scale, b.scale, t);
    return out;
}

// Measures each weighted target against the same unchanged local pose and adds up the differences,
// so channel order does not set the blend. A negative weight moves away from its target: with
// local x 0, target x 2 and weight -0.5, the blend reaches 1 and the bone moves to -1.
void apply_morph_targets(const BoneMorphTargets& set, const float (&weights)[BoneMorphTargets::kChannels],
                         Transform40& local) {
    Quaternion rotation_sum{0, 0, 0, 0};
    Vector3 position_sum{0, 0, 0};
    bool any = false;
    for (int32_t i = 0; i < BoneMorphTargets::kChannels; ++i) {
        float w = weights[i];
        if (w == 0) continue;
        any = true;
        Transform40 blended = blend_pose(local, set.targets[i], std::fabs(w));
        const Quaternion& q = blended.rotation;
        const Quaternion& c = local.rotation;
        // Past half a turn the difference is taken the other way round.
        Quaternion delta = rotation_angle(q, c) > kPi
                               ? Quaternion{-(q.x + c.x), -(q.y + c.y), -(q.z + c.z), -(q.w + c.w)}
                               : Quaternion{q.x - c.x, q.y - c.y, q.z - c.z, q.w - c.w};
        Vector3 moved = vec3_sub(blended.position, local.position);
        float sign = w < 0 ? -1.0f : 1.0f;
        rotation_sum = Quaternion{rotation_sum.x + sign * delta.x, rotation_sum.y + sign * delta.y,
                                  rotation_sum.z + sign * delta.z, rotation_sum.w + sign * delta.w};
        position_sum = Vector3{position_sum.x + sign * moved.x, position_sum.y + sign * moved.y,
                               position_sum.z + sign * moved.z};
    }
    // With all weights zero the pose stays untouched, scale included; otherwise the scale is set
    // to 1 below and the blended scales are not used.
    if (!any) return;
    local.rotation = Quaternion{local.rotation.x + rotation_sum.x, local.rotation.y + rotation_sum.y,
                                local.rotation.z + rotation_sum.z, local.rotation.w + rotation_sum.w};
    local.position = Vector3{local.position.x + position_sum.x, local.position.y + position_sum.y,
                             local.position.z + position_sum.z};
    local.scale = Vector3{1, 1, 1};
}

Vector3 tracker_idle_direction(int32_t kind, float t, const TrackerTuning& k) {
    if (kind != BoneTracker::kHead && kind != BoneTracker::kOther) return Vector3{0, 0, 0};
    float x = k.head_amp_x.y * std::cos(t * k.head_phase_x.y) +
              k.head_amp_x.x * std::sin(t * k.head_phase_x.x) +
              k.head_amp_x.z * std::sin(t * k.head_phase_x.z);
    float y = k.head_amp_y.x * std::cos(t * k.head_phase_y.x) +
              k.head_amp_y.y * std::sin(t * k.head_phase_y.y) +
              k.head_amp_y.z * std::cos(t * k.head_phase_y.z);
    // z is fixed at 10, hence the 100, so the length can't be zero and the amplitudes act relative
    // to 10: a sway of x = 1 tilts the direction by about 5.7 degrees.
    float length = std::sqrt(x * x + y * y + 100);
    return Vector3{x / length, y / length, 10 / length};
}

// Builds a side, up and forward basis in bone space and carries it through local_axes. Forward {0,
// 0, 1} gives up {0, 1, 0} and side {1, 0, 0}, so the basis equals local_axes and the bone keeps
// its current rotation.
Quaternion look_rotation(const Vector3& forward, const Matrix3x3& local_axes) {
    Vector3 up = vec3_cross(forward, Vector3{1, 0, 0});
    // A forward along the x axis makes the first cross product vanish, so the y axis stands in.
    if (vec3_dot(up, up) < 1e-8f) up = vec3_cross(forward, Vector3{0, 1, 0});
    up = normalized(up);
    Vector3 side = normalized(vec3_cross(up, forward));
    Matrix3x3 basis;
    const Vector3 rows[3] = {row_times(side, local_axes), row_times(up, local_axes),
                             row_times(forward, local_axes)};
    for (int32_t r = 0; r < 3; ++r) {
        basis.m[r][0] = rows[r].x;
        basis.m[r][1] = rows[r].y;
        basis.m[r][2] = rows[r].z;
    }
    Quaternion out;
    matrix3_to_quaternion(basis, out);
    return out;
}

// Ramps from 0 with a hand close by to 1 with both far off: with limits 10 and 30, a nearest hand
// at 15 gives 0.25. `position` must be in the same space as the bones' world matrices.
float hand_distance_weight(const Skeleton& skeleton, const Vector3& position, const TrackerTuning& tuning) {
    // If neither hand bone exists this value remains, and any maximum below it then yields 1.
    float nearest = 100000.0f;
    for (const char* hand : {"bip01 l hand", "bip01 r hand"}) {
        int32_t bone = skeleton.find_bone(hand);
        if (bone < 0) continue;
        Vector3 d = vec3_sub(skeleton.bones[bone].world.position, position);
        nearest = std::fmin(nearest, std::sqrt(vec3_dot(d, d)));
    }
    float lo = tuning.min_hands_distance, hi = tuning.max_hands_distance;
    if (nearest > hi) return 1;
    if (nearest < lo) return 0;
    // Reached only when the distance equals both limits, where the division would be 0 by 0.
    if (hi <= lo) return 1;
    return (nearest - lo) / (hi - lo);
}

// Turns the bone toward its look direction plus any idle sway, refuses turns too far from rest,
// then smooths the result. The first call starts the smoothing even if there is no parent matrix
// and nothing else happens.
void apply_tracker(BoneTracker& tracker, Transform40& local, const Transform40& rest,
                   const TrackerFrame& frame, const TrackerTuning& tuning) {
    if (!(tracker.flags & BoneTracker::kSmoothingStarted)) {
        tracker.smooth.reset(local.rotation, frame.time);
        tracker.flags |= BoneTracker::kSmoothingStarted;
    }
    if (!frame.parent_world) return;
    Vector3 direction{0, 0, 1};
    // At weight 0 the final blend gives back `local`, so the look-point query is skipped.
    if (frame.weight != 0) {
        Matrix4x3 bone_world;
        transform40_to_matrix(local, bone_world);
        matrix4x3_multiply(*frame.parent_world, bone_world);
        Vector3 point;
        if (frame.look && frame.look->look_point(bone_world.position, frame.look_limit, point)) {
            Matrix4x3 inverse;
            matrix4x3_inverse(bone_world, inverse);
            Vector3 p = transform_point(point, inverse);
            // The bone's +z axis points away from what it looks at: a point at {0, 0, -5} in bone
            // space gives {0, 0, 1}, which means no turn. A point almost on the bone has no usable
            // direction and falls back to the same value.
            Vector3 away{-p.x, -p.y, -p.z};
            direction = vec3_dot(away, away) <= 0.00001f ? Vector3{0, 0, 1} : normalized(away);
        }
    }
    if (tracker.kind == BoneTracker::kHead || tracker.kind == BoneTracker::kOther) {
        Vector3 idle = tracker_idle_direction(tracker.kind, static_cast<float>(frame.time), tuning);
        direction = normalized(Vector3{direction.x + idle.x, direction.y + idle.y, direction.z + idle.z});
    }
    Matrix4x3 local_matrix;
    transform40_to_matrix(local, local_matrix);
    Matrix3x3 axes;
    // These axes let look_rotation turn the bone-space direction into the parent's space, where
    // `local` is expressed.
    const Vector3* rows[3] = {&local_matrix.x_axis, &local_matrix.y_axis, &local_matrix.z_axis};
    for (int32_t r = 0; r < 3; ++r) {
        axes.m[r][0] = rows[r]->x;
        axes.m[r][1] = rows[r]->y;
        axes.m[r][2] = rows[r]->z;
    }
    // Position and scale come from rest, so the blend draws them back toward rest along with the
    // turn.
    Transform40 look{look_rotation(direction, axes), rest.position, rest.scale};
    Transform40 blended = blend_pose(local, look, tracker.blend_factor);

    float limit = 0;
    // The tuning limits are fractions of pi: 0.25 allows 45 degrees.
    if (tracker.kind == BoneTracker::kEye) limit = tuning.eye_angle_limit * kPi;
    if (tracker.kind == BoneTracker::kHead) limit = tuning.head_angle_limit * kPi;
    // The angle is measured from rest, not from the current pose. A turn past the limit is dropped
    // rather than clamped, leaving `local` as it came in.
    if (std::fabs(rotation_angle(rest.rotation, blended.rotation)) <= limit)
        local = blend_pose(local, blended, frame.weight);

    // The smoother gets the rotation whether or not the turn was accepted, and its output replaces
    // it. Without samples the rotation stays as it is.
    if (tracker.smooth.samples.count() > 0) {
        tracker.smooth.set_target(local.rotation, frame.time);
        local.rotation = tracker.smooth.update(frame.time);
    }
}
