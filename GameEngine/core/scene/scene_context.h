#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/render/frame/object_context.h"

class Scene;
class X4SceneDataInstance;

// The render context of one scene data record: it lists the record's pushed
// scenes in push order and posts the scene-wide draw entries (sky and rain)
// of the first of them each frame. Models, sprites and particles draw
// through contexts of their own.
class SceneContext : public ObjectContext {
public:
    // The kinds of entry this context posts, in the entry's pass word.
    enum EntryKind : int32_t { kSkyEntry = 0, kRainEntry = 1 };
    // The sky goes into list 1 under key 0; the rain into list 0 under its own key.
    static constexpr int32_t kSkyList = 1;
    static constexpr int32_t kSkyKey = 0;
    static constexpr int32_t kRainList = 0;

    SceneContext(RenderObjectLink& link, X4SceneDataInstance& record);

    // Lists the scene under its record, creating the record's context on the
    // first push, and puts the scene on stack. Refused while the registry is
    // locked, for a scene already on stack, an invalid record that is not a
    // debug scene, and a scene that cannot be listed: nothing changes then.
    static bool push_scene(X4SceneDataInstance& record, Scene& scene);
    // Unlists the scene and takes it off stack; the record's last scene
    // deletes the context. Refused while the registry is locked and for a
    // scene not on stack.
    static bool pop_scene(X4SceneDataInstance& record, Scene& scene);
    // The record's context; null while none of its scenes is pushed.
    static SceneContext* of(X4SceneDataInstance& record);

    int32_t type() const override { return kSceneContext; }
    void update(const Matrix4x3& camera_pose) override;
    bool is_active() override { return instances_.count() > 0; }
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override;
    // Everything of a scene is drawn through its entries.
    void draw_all() override {}
    // The rain occluders: the scene itself has none.
    bool target_pass(float a, float b, float c) override;
    bool check_released() override { return true; }

    // The pushed scenes of the record, in push order as changed by pops.
    const DynamicArray<Scene*>& instances() const { return instances_; }
    X4SceneDataInstance& record() const { return *record_; }

protected:
    // Appends the scene to the instances; false when the list cannot grow.
    virtual bool add_instance(Scene& scene) { return instances_.append(&scene); }

private:
    RenderObjectLink* link_;
    DynamicArray<Scene*> instances_;
    X4SceneDataInstance* record_;
};
