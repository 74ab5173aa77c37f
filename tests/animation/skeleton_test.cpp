/*
 * Exercises a skeleton that several meshes share by bone name, and the pose functions that act on
 * single bones. The skeleton tests describe mesh bones in short lists, add them one at a time and
 * read back the sorted bones; parents, world matrices and the evaluation order are read only after
 * build_hierarchy has run. Bones are stored by name, so an index can shift when another bone comes
 * or goes, and the tests look bones up again with find_bone after such changes. The BonePose tests
 * call pose functions with inputs whose results can be worked out by hand.
 */
#include "core/animation/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/x4_mesh.h"
#include "support/bone_pose_doubles.h"
#include "support/log_capture.h"

namespace {

// Bits of a mesh bone's word.
constexpr uint32_t kOffsetPresent = 0x1;
// This field counts from one: 0x1 picks entry 0 of the morph set list handed to add_bone and 0x2
// picks entry 1, which leaves zero for a bone without a set.
constexpr uint32_t kMorphSet0 = 0x1 << 16;
constexpr uint32_t kMeshRootMotion = 1u << 26;
constexpr uint32_t kMeshMark = 1u << 28;
constexpr uint32_t kMeshUpdateWhenHidden = 1u << 29;

// Parents are plain list indices here and mesh_bones packs them. The extra bits are ORed in as
// they stand, so they must stay clear of bits 8 to 15, where the parent goes.
struct BoneDesc {
    const char* name;
    int32_t parent;  // index in the same list, -1 none
    uint32_t extra_word_bits;
    Transform40 rest;
};

// Rotation and scale stay at identity, so world positions in a chain of such bones simply add up
// and can be stated by hand.
Transform40 at(float x, float y, float z) {
    Transform40 pose = transform40_identity();
    pose.position = Vector3{x, y, z};
    return pose;
}

// The ten floats go in the order rotation x, y, z, w, then position, then scale. morph_record lays
// out its raw poses in the same order.
void store_rest(X4MeshBone& bone, const Transform40& pose) {
    const float values[10] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w,
                              pose.position.x, pose.position.y, pose.position.z, pose.scale.x,
                              pose.scale.y,    pose.scale.z};
    for (int32_t i = 0; i < 10; ++i) bone.rest[i] = values[i];
}

// Keeps the order of the descriptions, because the parent indices refer to it. Both matrices start
// as identity; a test that needs another offset sets it on the returned list.
DynamicArray<X4MeshBone> mesh_bones(const std::vector<BoneDesc>& descs) {
    DynamicArray<X4MeshBone> bones;
    for (const BoneDesc& desc : descs) {
        X4MeshBone bone;
        bone.name.assign(desc.name);
        // The parent is stored plus one, so -1 becomes 0 and no sign is needed: parent 0 gives
        // 0x100 and parent 3 gives 0x400.
        bone.word = (static_cast<uint32_t>(desc.parent + 1) << 8) | desc.extra_word_bits;
        matrix4x3_init_diagonal(bone.offset, 1);
        matrix4x3_init_diagonal(bone.reference, 1);
        store_rest(bone, desc.rest);
        bones.append(bone);
    }
    return bones;
}

Matrix4x3 identity_matrix() {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    return m;
}

// Leaves out the morph sets and trackers, so bones added here get neither, and does not build the
// hierarchy; tests that need parents or world matrices do that themselves.
void add_all(Skeleton& skeleton, const DynamicArray<X4MeshBone>& bones) {
    for (int32_t i = 0; i < bones.count(); ++i) skeleton.add_bone(bones, i, identity_matrix());
}

// The names come in storage order, so comparing the list checks the sorting as well as which bones
// are present.
std::vector<std::string> names_of(const Skeleton& skeleton) {
    std::vector<std::string> names;
    for (const SkeletonBone& bone : skeleton.bones) names.push_back(bone.name.str());
    return names;
}

void expect_row(const Vector3& row, float x, float y, float z) {
    EXPECT_NEAR(row.x, x, 1e-5f);
    EXPECT_NEAR(row.y, y, 1e-5f);
    EXPECT_NEAR(row.z, z, 1e-5f);
}

// The position in the evaluation order, -1 when absent.
int32_t order_place(const Skeleton& skeleton, int32_t bone) {
    // The entries are indices into bones, so a parent is evaluated before its child when its place
    // here is the smaller one.
    for (int32_t i = 0; i < skeleton.order.count(); ++i) {
        if (skeleton.order[i] == bone) return i;
    }
    return -1;
}

}  // namespace

// Upper-case letters have smaller byte values than lower-case ones, so "Bip01" and "Zed" come
// before "arm", and "Bip01" and "bip01" are two separate bones.
TEST(Skeleton, KeepsBonesSortedByteWiseAndFindsThem) {
    Skeleton skeleton;
    add_all(skeleton, mesh_bones({{"spine", -1, 0, at(0, 0, 0)},
                                  {"bip01", -1, 0, at(0, 0, 0)},
                                  {"Bip01", -1, 0, at(0, 0, 0)},
                                  {"arm", -1, 0, at(0, 0, 0)},
                                  {"Zed", -1, 0, at(0, 0, 0)}}));

    EXPECT_EQ(names_of(skeleton), (std::vector<std::string>{"Bip01", "Zed", "arm", "bip01", "spine"}));
    for (int32_t i = 0; i < skeleton.bones.count(); ++i)
        EXPECT_EQ(skeleton.find_bone(skeleton.bones[i].name.c_str()), i);
    // A lookup needs the whole name in the right case: "BIP01" matches neither spelling present,
    // and "sp" is not taken for "spine". A null name gives -1 as well.
    EXPECT_EQ(skeleton.find_bone("BIP01"), -1);
    EXPECT_EQ(skeleton.find_bone("sp"), -1);
    EXPECT_EQ(skeleton.find_bone(""), -1);
    EXPECT_EQ(skeleton.find_bone(nullptr), -1);
    EXPECT_TRUE(skeleton.flags & Skeleton::kRebuild);
}

// Both meshes bring a "root". The second add finds the existing bone and raises its use_count to 2
// instead of storing a fourth entry. Each removal lowers the count and the bone leaves only when
// nobody uses it, so taking one mesh off keeps the other's parent in place.
TEST(Skeleton, SharedBoneStaysUntilItsLastUserLeaves) {
    DynamicArray<X4MeshBone> body = mesh_bones({{"root", -1, 0, at(0, 0, 0)}, {"body", 0, 0, at(0, 1, 0)}});
    DynamicArray<X4MeshBone> head = mesh_bones({{"root", -1, 0, at(0, 0, 0)}, {"head", 0, 0, at(0, 2, 0)}});
    Skeleton skeleton;
    add_all(skeleton, body);
    add_all(skeleton, head);
    ASSERT_EQ(names_of(skeleton), (std::vector<std::string>{"body", "head", "root"}));
    EXPECT_EQ(skeleton.bones[skeleton.find_bone("root")].use_count, 2);

    // Adding bones raises kRebuild too, so it is cleared here; otherwise the check after the
    // removals would prove nothing about them.
    skeleton.flags = 0;
    for (int32_t i = 0; i < body.count(); ++i) skeleton.remove_bone(body, i);
    EXPECT_EQ(names_of(skeleton), (std::vector<std::string>{"head", "root"}));
    EXPECT_EQ(skeleton.bones[skeleton.find_bone("root")].use_count, 1);
    EXPECT_TRUE(skeleton.flags & Skeleton::kRebuild);

    for (int32_t i = 0; i < head.count(); ++i) skeleton.remove_bone(head, i);
    EXPECT_TRUE(skeleton.bones.empty());
    // Nothing is left by now, so removing the same mesh bone again finds no match and reports -1.
    EXPECT_EQ(skeleton.remove_bone(head, 0), -1);
}

TEST(Skeleton, HierarchyPlacesParentsBeforeChildren) {
    // Sorted by name the children come first; an out-of-range parent makes a root.
    DynamicArray<X4MeshBone> bones = mesh_bones({{"c_root", -1, 0, at(0, 0, 0)},
                                                 {"b_arm", 0, kMeshUpdateWhenHidden, at(1, 0, 0)},
                                                 {"a_hand", 1, 0, at(1, 0, 0)},
                                                 {"d_tail", -1, 0, at(0, 0, 0)}});
    bones[3].word |= 0x0900;  // parent index 8 of a list of 4
    Skeleton skeleton;
    add_all(skeleton, bones);
    // Parent indices refer to the mesh list and have to be translated into skeleton indices:
    // "c_root" is 0 in the list but 2 in the sorted skeleton, so the arm's parent 0 becomes 2.
    skeleton.build_hierarchy();

    ASSERT_EQ(skeleton.order.count(), 4);
    int32_t hand = skeleton.find_bone("a_hand");
    int32_t arm = skeleton.find_bone("b_arm");
    int32_t root = skeleton.find_bone("c_root");
    EXPECT_EQ(skeleton.bones[hand].parent_index, arm);
    EXPECT_EQ(skeleton.bones[arm].parent_index, root);
    EXPECT_EQ(skeleton.bones[root].parent_index, -1);
    EXPECT_EQ(skeleton.bones[skeleton.find_bone("d_tail")].parent_index, -1);
    EXPECT_LT(order_place(skeleton, root), order_place(skeleton, arm));
    EXPECT_LT(order_place(skeleton, arm), order_place(skeleton, hand));
    // The arm carries kMeshUpdateWhenHidden, so the leading part of the order has to reach as far
    // as the arm. Its root lies before it and is included; the hand comes later and is left out.
    EXPECT_EQ(skeleton.partial_count, order_place(skeleton, arm) + 1);
    // The hand sits 1 from the arm and the arm 1 from the root, so the offsets add up to 2 along
    // x.
    expect_row(skeleton.bones[hand].world.position, 2, 0, 0);
}

TEST(Skeleton, ParentLoopLeavesTheBonesStillWaitingAsRoots) {
    // m and n are each other's parent, c hangs below m, s is its own parent,
    // r is a plain root and k hangs below r.
    Skeleton skeleton;
    // The numbers are positions in this list: "m" at 0 names 1, "n" at 1 names 0, and "s" at 4
    // names itself. Waiting for their parents to be placed first would never end, so these bones,
    // and "c" that depends on them, are placed as roots.
    add_all(skeleton, mesh_bones({{"m", 1, 0, at(0, 0, 0)},
                                  {"n", 0, 0, at(0, 1, 0)},
                                  {"c", 0, 0, at(0, 0, 0)},
                                  {"r", -1, 0, at(0, 0, 0)},
                                  {"s", 4, 0, at(0, 0, 0)},
                                  {"k", 3, 0, at(0, 0, 2)}}));
    skeleton.build_hierarchy();

    ASSERT_EQ(skeleton.order.count(), 6);
    // Six entries in the order and a place for each of the six bones together mean that no bone is
    // missing or evaluated twice.
    for (int32_t bone = 0; bone < 6; ++bone) EXPECT_GE(order_place(skeleton, bone), 0);
    for (const char* name : {"m", "n", "c", "s", "r"}) {
        EXPECT_EQ(skeleton.bones[skeleton.find_bone(name)].parent_index, -1) << name;
    }
    int32_t k = skeleton.find_bone("k"), r = skeleton.find_bone("r");
    EXPECT_EQ(skeleton.bones[k].parent_index, r);
    EXPECT_LT(order_place(skeleton, r), order_place(skeleton, k));
    // With its parent link cut, "n" has its own rest position as its world position.
    expect_row(skeleton.bones[skeleton.find_bone("n")].world.position, 0, 1, 0);
}

TEST(Skeleton, RestMatricesComposeScaleRotationAndParent) {
    // Parent: a quarter turn about y (x goes to -z, z to +x), scale (2, 3, 4), at (1, 0, 0).
    Transform40 turned = at(1, 0, 0);
    // A quaternion holds the sine and cosine of half the angle, here 45 degrees, and both are the
    // square root of one half.
    turned.rotation = Quaternion{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
    turned.scale = Vector3{2, 3, 4};
    Skeleton skeleton;
    add_all(skeleton, mesh_bones({{"parent", -1, 0, turned}, {"child", 0, 0, at(0, 0, 1)}}));
    skeleton.build_hierarchy();

    const SkeletonBone& parent = skeleton.bones[skeleton.find_bone("parent")];
    // The x row has length 2 and points to -z, the z row has length 4 and points to +x. So the
    // scale applies before the rotation; the other way round the lengths 2 and 4 would change
    // places.
    expect_row(parent.world.x_axis, 0, 0, -2);
    expect_row(parent.world.y_axis, 0, 3, 0);
    expect_row(parent.world.z_axis, 4, 0, 0);
    expect_row(parent.world.position, 1, 0, 0);
    const SkeletonBone& child = skeleton.bones[skeleton.find_bone("child")];
    expect_row(child.world.x_axis, 0, 0, -2);
    expect_row(child.world.z_axis, 4, 0, 0);
    // The child's (0, 0, 1) goes through the parent's z row: 1 * (4, 0, 0) plus the parent's
    // position (1, 0, 0) gives (5, 0, 0).
    expect_row(child.world.position, 5, 0, 0);
    expect_row(child.reference.position, 5, 0, 0);
}

// The names "JAW" and "EyeLBlink_D" put a bone on the face channel alone, while a "jaw" whose word
// names a morph set is on both. "jawbone" stays on the body channel, so the start of a name does
// not decide.
TEST(Skeleton, NewBoneTakesChannelMasksAndFlagsFromItsMeshBone) {
    struct Case {
        const char* name;
        uint32_t word_bits;
        float body;
        float face;
        uint32_t flags;
    };
    const Case cases[] = {
        {"JAW", 0, 0, 1, 0},
        {"jaw", kMorphSet0, 1, 1, 0},
        {"EyeLBlink_D", 0, 0, 1, 0},
        {"jawbone", 0, 1, 0, 0},
        {"bip01 head", kMeshUpdateWhenHidden, 1, 0, SkeletonBone::kUpdateWhenHidden},
        {"bip01", kMeshRootMotion | kMeshMark, 1, 0, SkeletonBone::kRootMotion | SkeletonBone::kMeshMark},
        {"hand", kOffsetPresent, 1, 0, SkeletonBone::kHasOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Skeleton skeleton;
        add_all(skeleton, mesh_bones({{c.name, -1, c.word_bits, at(0, 0, 0)}}));
        const SkeletonBone& bone = skeleton.bones[0];
        EXPECT_EQ(bone.channel_masks[SkeletonBone::kBodyChannel], c.body);
        EXPECT_EQ(bone.channel_masks[SkeletonBone::kFaceChannel], c.face);
        // One sum covers three channels, which have to start at zero whatever the bone is called.
        EXPECT_EQ(bone.channel_masks[1] + bone.channel_masks[2] + bone.channel_masks[4], 0.0f);
        EXPECT_EQ(bone.flags, c.flags);
        // add_all hands over no morph set list, so even the "jaw" whose word names a set ends up
        // without one.
        EXPECT_EQ(bone.morph_set, -1);
        EXPECT_EQ(bone.tracker, -1);
        EXPECT_EQ(bone.use_count, 1);
    }
}

TEST(Skeleton, AttachmentOffsetCarriesTheMeshOffsetThroughTheElementMatrix) {
    DynamicArray<X4MeshBone> bones =
        mesh_bones({{"with", -1, kOffsetPresent, at(0, 0, 0)}, {"without", -1, 0, at(0, 0, 0)}});
    bones[0].offset.position = Vector3{1, 2, 3};
    // This offset has to be ignored: the word of "without" lacks kOffsetPresent, so neither the
    // sevens nor the element matrix may show in its attachment offset.
    bones[1].offset.position = Vector3{7, 7, 7};
    Matrix4x3 element = identity_matrix();
    element.x_axis = Vector3{0, 1, 0};
    element.y_axis = Vector3{-1, 0, 0};
    element.position = Vector3{10, 0, 0};
    Skeleton skeleton;
    for (int32_t i = 0; i < bones.count(); ++i) skeleton.add_bone(bones, i, element);

    const SkeletonBone& with = skeleton.bones[skeleton.find_bone("with")];
    expect_row(with.attachment_offset.x_axis, 0, 1, 0);
    // The mesh offset is a row vector put through the element's rows: 1 * (0, 1, 0) + 2 * (-1, 0,
    // 0) + 3 * (0, 0, 1) + (10, 0, 0) = (8, 1, 3).
    expect_row(with.attachment_offset.position, 8, 1, 3);
    const SkeletonBone& without = skeleton.bones[skeleton.find_bone("without")];
    expect_row(without.attachment_offset.x_axis, 1, 0, 0);
    expect_row(without.attachment_offset.position, 0, 0, 0);
}

TEST(Skeleton, MeshRemapMapsMissingNamesToBoneZero) {
    Skeleton skeleton;
    add_all(skeleton,
            mesh_bones({{"a", -1, 0, at(0, 0, 0)}, {"b", 0, 0, at(0, 0, 0)}, {"c", 1, 0, at(0, 0, 0)}}));
    skeleton.build_hierarchy();
    // build_mesh_remap refuses to work while a rebuild is pending, so the flags must be clear
    // before it is called.
    skeleton.flags = 0;

    DynamicArray<int32_t> remap;
    EXPECT_TRUE(
        skeleton.build_mesh_remap(mesh_bones({{"c", -1, 0, at(0, 0, 0)}, {"b", -1, 0, at(0, 0, 0)}}), remap));
    EXPECT_EQ(std::vector<int32_t>(remap.begin(), remap.end()), (std::vector<int32_t>{2, 1}));

    // "x" is unknown and gets 0, the same number that "a" gets rightly, so the entries cannot tell
    // a miss from a hit; only the false result does. The old entries are replaced, not extended.
    EXPECT_FALSE(skeleton.build_mesh_remap(
        mesh_bones({{"c", -1, 0, at(0, 0, 0)}, {"x", -1, 0, at(0, 0, 0)}, {"a", -1, 0, at(0, 0, 0)}}),
        remap));
    EXPECT_EQ(std::vector<int32_t>(remap.begin(), remap.end()), (std::vector<int32_t>{2, 0, 0}));
}

TEST(Skeleton, MeshRemapWaitsForAPendingRebuild) {
    Skeleton skeleton;
    add_all(skeleton, mesh_bones({{"a", -1, 0, at(0, 0, 0)}}));
    DynamicArray<int32_t> remap;
    // A marker: finding it unchanged shows that the refused call neither cleared nor filled the
    // list.
    remap.append(5);
    LogCapture log;

    EXPECT_FALSE(skeleton.build_mesh_remap(mesh_bones({{"a", -1, 0, at(0, 0, 0)}}), remap));
    EXPECT_TRUE(log.contains("break mesh skeleton remap: re-order model skeleton first"));
    EXPECT_EQ(std::vector<int32_t>(remap.begin(), remap.end()), (std::vector<int32_t>{5}));
}

namespace {

// A lip-sync set whose target i lies at (base + i, 0, 0).
MeshBoneLimit morph_record(float base) {
    MeshBoneLimit record{};
    for (int32_t i = 0; i < BoneMorphTargets::kChannels; ++i) {
        // An identity rotation, the position and a unit scale. Each target has its own x, so one
        // number tells which set and which target was read: base 10 and target 7 give 17.
        const float pose[10] = {0, 0, 0, 1, base + i, 0, 0, 1, 1, 1};
        std::memcpy(record.bytes + i * sizeof(pose), pose, sizeof(pose));
    }
    return record;
}

}  // namespace

// Bones refer to their morph sets and trackers by index into two side arrays. When a bone leaves,
// its entries go with it, and a bone whose entry moves has to be given the new index.
TEST(Skeleton, BonesLeaveWithTheirMorphSetsAndTrackers) {
    constexpr uint32_t kMorphSet1 = 0x2 << 16;
    DynamicArray<X4MeshBone> first = mesh_bones({{"root", -1, 0, at(0, 0, 0)},
                                                 {"jaw", 0, kMorphSet1, at(0, 0, 0)},
                                                 {"bip01 head", 0, 0, at(0, 0, 0)}});
    DynamicArray<MeshBoneLimit> first_sets;
    first_sets.append(morph_record(100));
    // The jaw's field holds 0x2, so it takes this second record and not the one based at 100.
    first_sets.append(morph_record(10));
    DynamicArray<X4MeshBone> second = mesh_bones(
        {{"root", -1, 0, at(0, 0, 0)}, {"lipsU", 0, kMorphSet0, at(0, 0, 0)}, {"eyeL", 0, 0, at(0, 0, 0)}});
    DynamicArray<MeshBoneLimit> second_sets;
    second_sets.append(morph_record(20));
    // One name from each mesh gets a tracker, so removing the first mesh leaves exactly one
    // behind.
    NamedTrackers trackers({"bip01 head", "eyeL"});
    LogCapture log;

    Skeleton skeleton;
    for (int32_t i = 0; i < 3; ++i) skeleton.add_bone(first, i, identity_matrix(), &first_sets, &trackers);
    for (int32_t i = 0; i < 3; ++i) skeleton.add_bone(second, i, identity_matrix(), &second_sets, &trackers);
    ASSERT_EQ(skeleton.morph_sets.count(), 2);
    ASSERT_EQ(skeleton.trackers.count(), 2);
    const SkeletonBone& head = skeleton.bones[skeleton.find_bone("bip01 head")];
    EXPECT_TRUE(head.flags & SkeletonBone::kHasTracker);
    const BoneTracker& tracker = skeleton.trackers[head.tracker];
    ASSERT_EQ(tracker.smooth.samples.count(), 3);
    EXPECT_FLOAT_EQ(tracker.smooth.samples[2].delay, 0.8f);
    EXPECT_EQ(skeleton.bones[skeleton.find_bone("root")].tracker, -1);
    const SkeletonBone& jaw = skeleton.bones[skeleton.find_bone("jaw")];
    EXPECT_EQ(skeleton.morph_sets[jaw.morph_set].targets[7].position.x, 17.0f);

    // The first element's jaw set and head tracker go; the second's move into their slots.
    for (int32_t i = 0; i < 3; ++i) skeleton.remove_bone(first, i);
    EXPECT_EQ(names_of(skeleton), (std::vector<std::string>{"eyeL", "lipsU", "root"}));
    ASSERT_EQ(skeleton.morph_sets.count(), 1);
    ASSERT_EQ(skeleton.trackers.count(), 1);
    const SkeletonBone& lips = skeleton.bones[skeleton.find_bone("lipsU")];
    ASSERT_EQ(lips.morph_set, 0);
    // Base 20 plus target 1 gives 21: the set now in slot 0 is the one the lips brought.
    EXPECT_EQ(skeleton.morph_sets[0].targets[1].position.x, 21.0f);
    EXPECT_EQ(skeleton.bones[skeleton.find_bone("eyeL")].tracker, 0);
    // The three samples are still there, so the smoothing data moved along with its tracker.
    EXPECT_EQ(skeleton.trackers[0].smooth.samples.count(), 3);

    for (int32_t i = 0; i < 3; ++i) skeleton.remove_bone(second, i);
    EXPECT_TRUE(skeleton.bones.empty());
    EXPECT_TRUE(skeleton.morph_sets.empty());
    EXPECT_TRUE(skeleton.trackers.empty());
    // The message concerns a smoother destroyed before its release, so removing bones has to
    // release the smoothers of their trackers first.
    EXPECT_FALSE(log.contains("Release quad smooth before destructor call"));
}

namespace {

Quaternion about_y(float angle) {
    return Quaternion{0, std::sin(angle / 2), 0, std::cos(angle / 2)};
}

Matrix3x3 identity3() {
    Matrix3x3 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    return m;
}

// The rotation's third row: where the pose's forward axis points.
Vector3 forward_of(const Quaternion& q) {
    Matrix3x3 m;
    quaternion_to_matrix3(q, m);
    return Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
}

}  // namespace

TEST(BonePose, LipSyncTargetsAddTheirWeightedDeltas) {
    BoneMorphTargets set{};
    for (Transform40& target : set.targets) target = transform40_identity();
    set.targets[0].position = Vector3{10, 0, 0};
    set.targets[1].position = Vector3{0, 4, 0};
    set.targets[2].rotation = about_y(1.0f);
    struct Case {
        const char* label;
        float weights[BoneMorphTargets::kChannels];
        Vector3 position;
        float angle;  // about y
        float scale;
    };
    // The local scale starts at 2. With all weights zero the pose keeps it; in the other cases it
    // ends at 1, even at half weight, where a blend would give 1.5. A negative weight moves the
    // opposite way: -0.5 of 10 is -5.
    const Case cases[] = {
        {"silent", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0, 2},
        {"half way", {0.5f, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 0}, 0, 1},
        {"turned away", {-0.5f, 0, 0, 0, 0, 0, 0, 0}, {-5, 0, 0}, 0, 1},
        {"two channels add", {1, 0.5f, 0, 0, 0, 0, 0, 0}, {10, 2, 0}, 0, 1},
        {"full rotation", {0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0}, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Transform40 local = transform40_identity();
        local.scale = Vector3{2, 2, 2};
        apply_morph_targets(set, c.weights, local);
        expect_row(local.position, c.position.x, c.position.y, c.position.z);
        expect_row(local.scale, c.scale, c.scale, c.scale);
        const Quaternion expected = about_y(c.angle);
        EXPECT_NEAR(local.rotation.y, expected.y, 1e-5f);
        EXPECT_NEAR(local.rotation.w, expected.w, 1e-5f);
    }
}

TEST(BonePose, LookBasisIsARotationForEveryDirection) {
    const float h = std::sqrt(0.5f);
    // The list includes directions that are awkward for a basis built from cross products: (0, 1,
    // 0) runs along the y axis and (0, 0, -1) points straight back. Normalising a zero-length
    // product would give a NaN, so the values are checked for being finite first.
    const Vector3 forwards[] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {h, h, 0}};
    for (const Vector3& forward : forwards) {
        SCOPED_TRACE(testing::Message() << forward.x << " " << forward.y << " " << forward.z);
        Quaternion q = look_rotation(forward, identity3());
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
        Vector3 turned = forward_of(q);
        expect_row(turned, forward.x, forward.y, forward.z);
    }
}

TEST(BonePose, IdleDriftTurnsHeadsButNotEyes) {
    TrackerTuning tuning;
    // An eye gets the zero vector, not a unit vector straight ahead.
    Vector3 eye = tracker_idle_direction(BoneTracker::kEye, 1.3f, tuning);
    expect_row(eye, 0, 0, 0);
    // At time 0 only the cosine terms count: x = -0.05, y = 0.05 + 0.04.
    Vector3 head = tracker_idle_direction(BoneTracker::kHead, 0, tuning);
    // The sideways parts are set against a forward part of 10 before normalising, which keeps the
    // drift small: 0.09 over 10 is about half a degree.
    const float length = std::sqrt(0.05f * 0.05f + 0.09f * 0.09f + 100);
    expect_row(head, -0.05f / length, 0.09f / length, 10 / length);
    for (float t : {0.7f, 5.0f, 123.0f}) {
        Vector3 d = tracker_idle_direction(BoneTracker::kOther, t, tuning);
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
        EXPECT_GT(d.z, 0.99f);
    }
}

TEST(BonePose, HandDistanceWeightRampsBetweenTheLimits) {
    Skeleton hands;
    add_all(hands, mesh_bones({{"bip01 l hand", -1, 0, at(1, 0, 0)}, {"bip01 r hand", -1, 0, at(-1, 0, 0)}}));
    hands.build_hierarchy();
    Skeleton handless;
    add_all(handless, mesh_bones({{"bip01 head", -1, 0, at(0, 0, 0)}}));
    handless.build_hierarchy();
    TrackerTuning ramp;  // 0.3 .. 0.45
    TrackerTuning step;
    // Equal limits turn the ramp into a step. Dividing by their difference would be a division by
    // zero, so the case exactly on the limit must still give a finite weight of 1.
    step.min_hands_distance = step.max_hands_distance = 0.5f;
    struct Case {
        const Skeleton* skeleton;
        const TrackerTuning* tuning;
        float x;  // the position (x, 0, 0)
        float weight;
    };
    // The hands stand at x = 1 and x = -1 and the nearer one decides. At -0.625 the distance is
    // 0.375, and (0.375 - 0.3) / 0.15 = 0.5. At 0.9 the near hand is 0.1 away, which gives 0
    // although the other is 1.9 away. A skeleton without hands gives full weight.
    const Case cases[] = {
        {&hands, &ramp, 0, 1},     {&hands, &ramp, 0.9f, 0}, {&hands, &ramp, -0.625f, 0.5f},
        {&hands, &ramp, 0.55f, 1}, {&handless, &ramp, 0, 1}, {&hands, &step, 0.45f, 1},
        {&hands, &step, 0.55f, 0}, {&hands, &step, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.tuning->min_hands_distance);
        float weight = hand_distance_weight(*c.skeleton, Vector3{c.x, 0, 0}, *c.tuning);
        EXPECT_TRUE(std::isfinite(weight));
        EXPECT_NEAR(weight, c.weight, 1e-4f);
    }
}

TEST(BonePose, TrackerTurnsTheBoneOnlyWithinItsAngleLimit) {
    // Turning away from (-5, 0, -5) points the forward axis at (h, 0, h), 45 degrees from rest.
    // Half the weight gives 22.5 degrees, with sine 0.3826834 and cosine 0.9238795. The point (-5,
    // 0, 0) asks for 90 degrees, and the eye then stays where it was.
    const float h = std::sqrt(0.5f);
    Matrix4x3 parent = identity_matrix();
    struct Case {
        const char* label;
        int32_t kind;
        Vector3 point;  // the look point, the bone at the origin
        bool with_parent;
        float weight;
        Vector3 forward;  // the bone's forward axis afterwards
    };
    // The bone turns its forward axis away from the point it looks at.
    const Case cases[] = {
        {"within the eye limit", BoneTracker::kEye, {-5, 0, -5}, true, 1, {h, 0, h}},
        {"a quarter turn is past it", BoneTracker::kEye, {-5, 0, 0}, true, 1, {0, 0, 1}},
        {"half weight goes half way",
         BoneTracker::kEye,
         {-5, 0, -5},
         true,
         0.5f,
         {0.3826834f, 0, 0.9238795f}},
        {"no weight looks ahead", BoneTracker::kEye, {-5, 0, -5}, true, 0, {0, 0, 1}},
        {"a root stays", BoneTracker::kEye, {-5, 0, -5}, false, 1, {0, 0, 1}},
        {"other trackers never turn", BoneTracker::kOther, {-5, 0, -5}, true, 1, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new tracker for each case keeps directions from earlier cases out. Its smoother has
        // not been sized, and the whole turn is expected from a single call.
        BoneTracker tracker;
        tracker.kind = c.kind;
        tracker.blend_factor = 1;
        FixedLookPoint look(c.point);
        TrackerFrame frame;
        frame.parent_world = c.with_parent ? &parent : nullptr;
        frame.look = &look;
        frame.look_limit = 1;
        frame.weight = c.weight;
        Transform40 local = transform40_identity();
        apply_tracker(tracker, local, transform40_identity(), frame, TrackerTuning{});
        expect_row(forward_of(local.rotation), c.forward.x, c.forward.y, c.forward.z);
        // The flag is expected even where the bone does not turn, as for a root.
        EXPECT_TRUE(tracker.flags & BoneTracker::kSmoothingStarted);
    }
}

TEST(BonePose, SmoothedTrackerTurnsOverTime) {
    const float h = std::sqrt(0.5f);
    Matrix4x3 parent = identity_matrix();
    BoneTracker tracker;
    tracker.kind = BoneTracker::kEye;
    tracker.blend_factor = 1;
    ASSERT_TRUE(tracker.smooth.resize(3, 0.1f, 0.1f));
    FixedLookPoint look({-5, 0, -5});
    TrackerFrame frame;
    frame.parent_world = &parent;
    frame.look = &look;
    frame.weight = 1;

    std::vector<float> turned;  // forward x after each step
    for (double t = 0; t <= 3.0; t += 0.05) {
        frame.time = t;
        // The pose starts from identity at each step, so whatever grows from one step to the next
        // is kept in the tracker.
        Transform40 local = transform40_identity();
        apply_tracker(tracker, local, transform40_identity(), frame, TrackerTuning{});
        turned.push_back(forward_of(local.rotation).x);
    }
    // The smoother has to be released before its destructor runs, which happens when the tracker
    // goes out of scope.
    tracker.smooth.release();

    EXPECT_LT(turned.front(), 0.1f);
    // Apart from rounding, the turn may not swing back between steps, and after about 3 seconds it
    // has to be within 0.005 of the full 45-degree turn.
    for (size_t i = 1; i < turned.size(); ++i) EXPECT_GE(turned[i], turned[i - 1] - 1e-5f);
    EXPECT_NEAR(turned.back(), h, 5e-3f);
}
