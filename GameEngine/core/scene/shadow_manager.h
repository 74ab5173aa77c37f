#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

class Light;
class Scene;
class TextureRef;

// A caster's share of the shadow texture: the region, the slot's position
// and the slot index (-1 without a slot).
struct ShadowItem {
    int32_t region[4] = {0, 0, 0, 0};
    int32_t x = 0;
    int32_t y = 0;
    int32_t slot = -1;
};

// One model that casts dynamic shadows: its handle, its shadow items (filled
// by the model render context), whether it takes part this frame and whether
// its bounds met the light frustum in the last split fit.
struct ShadowCaster {
    int32_t handle = 0;
    DynamicArray<ShadowItem> items;
    uint8_t enabled = 0;
    uint8_t visible = 1;
};
template <>
struct is_byte_movable<ShadowCaster> : std::true_type {};

// One of the four parallel shadow splits: the light's view and projection
// fitted to the split, their product and the world-to-split transform.
struct ShadowSplit {
    Matrix4 light_view = kShadowIdentity;
    Matrix4 light_projection = kShadowIdentity;
    Matrix4 view_projection = kShadowIdentity;
    Matrix4x3 world_to_split = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

    static constexpr Matrix4 kShadowIdentity = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                                 {0.0f, 1.0f, 0.0f, 0.0f},
                                                 {0.0f, 0.0f, 1.0f, 0.0f},
                                                 {0.0f, 0.0f, 0.0f, 1.0f}}};
};

// The scene's dynamic shadows: the light they follow, the models that cast
// them (sorted by the low 24 bits of the handle) and the four splits of the
// view depth they are drawn into. The split fitting and the slot handout
// come with the shadow code; the model passes read what is here.
class ShadowManager {
public:
    static constexpr int32_t kSplitCount = 4;
    static constexpr uint32_t kHandleKeyMask = 0x00FFFFFFu;

    explicit ShadowManager(Scene& scene) : scene_(scene) {}
    ~ShadowManager() { clear(); }
    ShadowManager(const ShadowManager&) = delete;
    ShadowManager& operator=(const ShadowManager&) = delete;

    void set_light(Light* light) { shadow_light = light; }
    Light* light() const { return shadow_light; }
    // Per simulation step; nothing to do yet.
    void update() {}
    // Forgets the casters of the frame.
    void clear_casters() {
        for (ShadowCaster& caster : casters) caster.items.free();
        casters.free();
    }
    // Forgets the light and the casters.
    void clear() {
        clear_casters();
        shadow_light = nullptr;
    }
    Scene& scene() const { return scene_; }

    // Lists a caster at its sorted place; false when the handle is listed already.
    bool add_caster(int32_t handle);
    // Removes a listed caster, keeping the order; false when it is not listed.
    bool remove_caster(int32_t handle);
    // The caster's index, or -1.
    int32_t find_caster(int32_t handle) const;

    // Whether caster k met the light frustum in the last fit; an index
    // outside the casters is not seen.
    bool caster_visible(int32_t k) const { return k >= 0 && k < casters.count() && casters[k].visible != 0; }
    const ShadowSplit& current_split_record() const {
        return splits[current_split >= 0 && current_split < kSplitCount ? current_split : 0];
    }

    DynamicArray<ShadowCaster> casters;
    int32_t split_count = kSplitCount;
    Light* shadow_light = nullptr;
    ShadowSplit splits[kSplitCount];
    float split_distances[kSplitCount + 1] = {0.5f, 2.5f, 14.0f, 30.0f, 50.0f};
    float split_depth_bias[kSplitCount] = {};
    int32_t current_split = 0;
    // The render targets the splits are drawn into (the render core's shadow
    // textures); none until the shadow code renders them.
    TextureRef* split_targets[kSplitCount] = {};

private:
    Scene& scene_;
};
