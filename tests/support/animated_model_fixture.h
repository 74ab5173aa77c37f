#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/animation/animation_sequence.h"
#include "core/animation/animation_stack.h"
#include "core/animation/model_animator.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model_element.h"
#include "support/amap_writer.h"
#include "support/animation_writer.h"
#include "support/resource_content.h"

// A model without resource or scene ("bare"), with a real animator whose
// skeleton holds the bones the test names, and the clips and tracker map the
// test adds to the package. The stack plays on the model's body channel.
class AnimatedModelTest : public ResourceContentTest {
protected:
    class BareModel : public Model {
    public:
        BareModel() : Model("bare") {}
    };

    // Call from the test's SetUp after adding clips: writes the package (with
    // a "default" tracker map holding `map` when `with_map`), then gives the
    // model its animator and skeleton.
    void build_model(const std::vector<std::string>& bones, const std::vector<AmapBone>& map = {},
                     bool with_map = true) {
        if (with_map) add(".amap", "default", amap_bytes(map));
        ASSERT_TRUE(build());
        model.animator = std::make_unique<ModelAnimator>(model);
        X4Mesh mesh;
        for (const std::string& name : bones) {
            X4MeshBone bone;
            bone.name.assign(name.c_str());
            bone.rest[3] = 1;
            bone.rest[7] = bone.rest[8] = bone.rest[9] = 1;
            mesh.bones.append(bone);
        }
        X4ModelElement element;
        animator().add_mesh_bones(mesh, element);
        animator().rebuild();
        stack.init(model);
    }

    void TearDown() override {
        stack.clear_instances();
        ResourceContentTest::TearDown();
    }

    ModelAnimator& animator() { return static_cast<ModelAnimator&>(*model.animator); }
    int32_t bone(const char* name) { return animator().find_bone(name); }

    // Parses and appends to the body stack; false when either fails.
    bool play(const char* text, bool make_idle = false) {
        AnimationSequence sequence;
        if (!sequence.parse(text)) return false;
        return stack.append_sequence(sequence, SkeletonBone::kBodyChannel, make_idle, false, false);
    }

    bool advance(double seconds, bool suppress_events = false) {
        return stack.advance(CurrentTime(seconds), suppress_events);
    }

    // The stack's pose of the bone from an identity incoming pose, all
    // channels at full weight; false when nothing contributed.
    bool sample(const char* name, Transform40& out, uint32_t mode = 0) {
        const int32_t index = bone(name);
        const float masks[SkeletonBone::kChannels] = {1, 1, 1, 1, 1};
        out = transform40_identity();
        Transform40 root{};
        return stack.sample_bone(out, root, transform40_identity(), index, masks, mode,
                                 animator().skeleton.bones[index], 0);
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
    BareModel model;
    AnimationStack stack;
};
