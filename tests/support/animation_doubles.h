#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/model/model_animation.h"

// A skeleton without animation: bones set by the test, posed where the test
// puts them, and a record of the meshes whose bones were added and removed.
class FakeModelAnimation : public ModelAnimation {
public:
    struct Bone {
        std::string name;
        Matrix4x3 pose;
    };

    bool add_mesh_bones(const X4Mesh& lod, const X4ModelElement&) override {
        added.push_back(&lod);
        return true;
    }
    void remove_mesh_bones(const X4Mesh& lod, const X4ModelElement&) override { removed.push_back(&lod); }
    int32_t find_bone(const char* name) const override {
        if (!name || !*name) return -1;
        for (size_t i = 0; i < bones.size(); ++i) {
            if (bones[i].name == name) return static_cast<int32_t>(i);
        }
        return -1;
    }
    int32_t bone_count() const override { return static_cast<int32_t>(bones.size()); }
    const char* bone_name(int32_t bone) const override {
        return valid(bone) ? bones[bone].name.c_str() : nullptr;
    }
    const Matrix4x3* bone_matrix(int32_t bone) const override {
        return valid(bone) ? &bones[bone].pose : nullptr;
    }
    const Matrix4x3* bone_rest_matrix(int32_t bone) const override { return bone_matrix(bone); }
    int16_t bone_parent(int32_t) const override { return -1; }
    int32_t first_bone_in_order() const override { return bones.empty() ? -1 : 0; }
    bool update(const CurrentTime&, bool) override { return true; }
    bool evaluate_skeleton(const CurrentTime&, bool, bool) override { return true; }
    void update_tracking(const CurrentTime&, bool) override {}
    bool root_motion_pending() const override { return motion_pending; }
    RootMotion root_motion() const override { return motion; }
    void clear_root_motion() override {
        motion_pending = false;
        motion = RootMotion();
        ++motion_clears;
    }
    void copy_animation_times(const ModelAnimation& source) override { times_from = &source; }
    float* channel_weights(int32_t& count) override {
        count = 2;
        return weights;
    }
    bool push_animations() override { return true; }
    bool pop_all() override { return true; }
    void release() override { ++releases; }
    bool is_playing() const override { return false; }
    void mark_rebuild() override { rebuild_marked = true; }
    bool rebuild_pending() const override { return rebuild_marked; }
    void rebuild() override { rebuild_marked = false; }
    bool build_mesh_remap(const X4Mesh&, DynamicArray<int32_t>&) const override { return true; }

    std::vector<Bone> bones;
    std::vector<const X4Mesh*> added;
    std::vector<const X4Mesh*> removed;
    int32_t releases = 0;
    bool rebuild_marked = false;
    // Root motion the test makes pending, and how often it was taken.
    bool motion_pending = false;
    RootMotion motion;
    int32_t motion_clears = 0;
    // The animator whose times were copied last.
    const ModelAnimation* times_from = nullptr;
    // Two morph channels.
    float weights[2] = {};

private:
    bool valid(int32_t bone) const { return bone >= 0 && bone < static_cast<int32_t>(bones.size()); }
};

// Gives every model made while installed a FakeModelAnimation; `last` is the
// most recent one (owned by its model).
class FakeAnimationServices : public AnimationServices {
public:
    std::unique_ptr<ModelAnimation> create_animator(Model&) override {
        auto animator = std::make_unique<FakeModelAnimation>();
        last = animator.get();
        return animator;
    }

    FakeModelAnimation* last = nullptr;

private:
    ScopedInstance<AnimationServices> installed_{this};
};
