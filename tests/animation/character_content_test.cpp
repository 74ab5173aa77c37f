// The walking figure of the content tools (its model, tracker map and walk),
// read back by the engine's readers.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "animation_package/animation_package.h"
#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "model_package/model_package.h"
#include "support/resource_content.h"

namespace {

class FigureModel : public Model {
public:
    // Built from a name alone, with no model resource behind it, so the fixture has to load the
    // mesh data itself and hand the model an animator.
    FigureModel() : Model("walker01") {}
};

// The figure's header read by the model reader, its level 0 pushed into an
// animator over the figure's tracker map.
class CharacterContentTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The map has to be built before any bones are added: an animator refuses mesh bones when
        // it finds no tracker map data.
        add(".amap", "default", amap_bytes(character_tracker_map()));
        ASSERT_TRUE(build());
        const std::string header = model_header_bytes(character_model());
        constexpr int32_t kModelHeaderSize = 60;
        MemoryStream stream;
        stream.wrap(header.data(), static_cast<int32_t>(header.size()));
        // The model reader starts behind the header's first 60 bytes, so the stream is moved there
        // before the read.
        stream.set_position(kModelHeaderSize);
        ASSERT_GE(data.read(stream, true, "walker"), 0);
        ASSERT_EQ(data.elements.count(), 1);
        model.animator = std::make_unique<ModelAnimator>(model);
        ASSERT_TRUE(model.animator->add_mesh_bones(lod(), data.elements[0]));
        // Adding bones leaves the skeleton waiting for a rebuild. No update runs here to do it, so
        // it is done by hand, or the rest matrices and the bone order would not be ready for the
        // tests.
        model.animator->rebuild();
    }

    const X4Mesh& lod() const { return data.elements[0].lods[0]; }

    // Members go in reverse order: the model with its animator first, then the mesh data, then the
    // core's installation and last the core itself, so the animator is gone before what it was
    // made from.
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core{&core};
    X4ModelDefault data;
    FigureModel model;
};

}  // namespace

TEST_F(CharacterContentTest, BonesStandWhereTheFigureNeedsThemAndTheirOffsetsTakeThemHome) {
    const struct {
        const char* bone;
        Vector3 at;
    } cases[] = {
        {"root", {0, 0, 0}},
        {"bip01", {0, 0.9f, 0}},
        {"bip01 pelvis", {0, 0.9f, 0}},
        {"bip01 spine", {0, 1.0f, 0}},
        {"bip01 head", {0, 1.5f, 0}},
        {"bip01 l thigh", {0, 0.9f, -0.12f}},
        {"bip01 l foot", {0, 0.1f, -0.12f}},
        {"bip01 r thigh", {0, 0.9f, 0.12f}},
        {"bip01 r foot", {0, 0.1f, 0.12f}},
    };
    ModelAnimation& animator = *model.animator;
    // Nine is also the number of rows above, so an extra bone in the figure fails here even though
    // no row names it.
    ASSERT_EQ(animator.bone_count(), 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        const int32_t bone = animator.find_bone(c.bone);
        ASSERT_GE(bone, 0);
        const Matrix4x3& rest = *animator.bone_rest_matrix(bone);
        EXPECT_NEAR(rest.position.x, c.at.x, 1e-5f);
        EXPECT_NEAR(rest.position.y, c.at.y, 1e-5f);
        EXPECT_NEAR(rest.position.z, c.at.z, 1e-5f);
    }
    // Skinning takes a vertex through the bone's offset, then its pose: at
    // rest every mesh bone's pair leaves a vertex where it was.
    for (const X4MeshBone& mesh_bone : lod().bones) {
        SCOPED_TRACE(mesh_bone.name.c_str());
        // The product is written back into the palette. The head rests at height 1.5, so its
        // offset has to take away those 1.5 units for the position to come out as zero.
        Matrix4x3 palette = mesh_bone.offset;
        matrix4x3_multiply(*animator.bone_rest_matrix(animator.find_bone(mesh_bone.name.c_str())), palette);
        EXPECT_NEAR(palette.position.x, 0.0f, 1e-5f);
        EXPECT_NEAR(palette.position.y, 0.0f, 1e-5f);
        EXPECT_NEAR(palette.position.z, 0.0f, 1e-5f);
    }
    EXPECT_EQ(animator.first_bone_in_order(), animator.find_bone("root"));
}

TEST_F(CharacterContentTest, TheWalkLoopsOverTheFiguresBonesWithAFootstepForEachFoot) {
    const std::string bytes = character_walk_clip().bytes();
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<AnimationClip> clip;
    // The count returned must equal the clip's size, which shows that the reader took the whole of
    // it and left no bytes over.
    ASSERT_EQ(read_animation_clip(stream, "walk", clip), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(clip->frame_count, 26);
    EXPECT_TRUE(clip->loops());
    ASSERT_EQ(clip->events.count(), 2);
    EXPECT_STREQ(clip->events[0].name.c_str(), "footstep=left");
    EXPECT_EQ(clip->events[0].from, 10);
    EXPECT_EQ(clip->events[0].to, 20);
    EXPECT_STREQ(clip->events[1].name.c_str(), "footstep=right");
    EXPECT_EQ(clip->events[1].from, 23);
    EXPECT_EQ(clip->events[1].to, 25);

    for (int32_t track = 0; track < clip->tracks.count(); ++track) {
        const char* bone = clip->tracks[track].bone_name.c_str();
        SCOPED_TRACE(bone);
        EXPECT_GE(model.animator->find_bone(bone), 0);
        // The last frame is the first again, so the loop has no seam but the
        // root's stride.
        Transform40 first = transform40_identity();
        Transform40 last = transform40_identity();
        sample_bone_keys(*clip, track, 0, first);
        sample_bone_keys(*clip, track, 25, last);
        // The root moves on by 1.2 units along x in one cycle and so carries the figure forward;
        // every other track has to come back to its own start.
        const float stride = std::string(bone) == "root" ? 1.2f : 0.0f;
        EXPECT_NEAR(last.position.x - first.position.x, stride, 1e-5f);
        EXPECT_NEAR(last.rotation.z, first.rotation.z, 1e-5f);
    }
}
