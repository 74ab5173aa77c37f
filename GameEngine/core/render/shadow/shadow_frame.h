#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/render/shadow/shadow_caster_bounds.h"

class TextureRef;
struct RenderView;

// One of the four parallel shadow splits: the light's view and projection
// fitted to the split, their product, the world-to-split transform (to the
// split's tile of the shadow atlas, and the depth along the light), the same
// from the light space the splits share (x and y across the light, in
// metres: u = x * scale u + offset u, v = y * scale v + offset v), where the
// tile starts in the atlas's texture coordinates, and how far a receiver's
// position moves along its normal before it is looked up: kNormalOffsetTexels
// of the split's texels in world units, which keeps a surface out of its own
// shadow, the filter's texels beside it included, up to steep slopes to the light.
struct ShadowSplit {
    static constexpr Matrix4 kShadowIdentity = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                                 {0.0f, 1.0f, 0.0f, 0.0f},
                                                 {0.0f, 0.0f, 1.0f, 0.0f},
                                                 {0.0f, 0.0f, 0.0f, 1.0f}}};

    Matrix4 light_view = kShadowIdentity;
    Matrix4 light_projection = kShadowIdentity;
    Matrix4 view_projection = kShadowIdentity;
    Matrix4x3 world_to_split = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    // (scale u, scale v, offset u, offset v).
    Vector4 light_to_tile = {1.0f, 1.0f, 0.0f, 0.0f};
    float tile_u = 0.0f;
    float tile_v = 0.0f;
    float normal_offset = 0.0f;
};

// A box the shadows take in: its eight world corners.
struct ShadowBox {
    Vector3 corners[8];
};

// What the scene hands the shadows for a frame: the light they follow (its
// world axes, the third along the light; none, no shadows), the [shadow]
// extra depth offset, each caster's boxes in the scene's caster order, and
// the boxes of the models shown that may receive.
struct ShadowFrameRecord {
    bool has_light = false;
    Vector3 light_axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    float extra_offset = 0.0f;
    // Caster k's boxes run from the end of caster k - 1's (0 for the first)
    // to `caster_box_ends[k]`.
    DynamicArray<ShadowBox> caster_boxes;
    DynamicArray<int32_t> caster_box_ends;
    DynamicArray<ShadowBox> receiver_boxes;

    // Starts the next caster's run of boxes; false when out of memory.
    bool add_caster() { return caster_box_ends.append(caster_boxes.count()); }
    // A box of the caster added last; false when out of memory or none was added.
    bool add_caster_box(const ShadowBox& box) {
        if (caster_box_ends.empty() || !caster_boxes.append(box)) return false;
        caster_box_ends[caster_box_ends.count() - 1] = caster_boxes.count();
        return true;
    }
    int32_t caster_count() const { return caster_box_ends.count(); }
    int32_t caster_box_begin(int32_t k) const { return k > 0 ? caster_box_ends[k - 1] : 0; }
};

// Draws the casters into one split's tile of the shadow atlas.
class ShadowSplitDrawing {
public:
    virtual ~ShadowSplitDrawing() = default;
    // False when that drawing cannot start.
    virtual bool draw_split(TextureRef& atlas, int32_t split) = 0;
};

// A frame's dynamic shadows as the renderer keeps them: the four splits of
// the view depth fitted to the view and the light, the light space they
// share, which splits each caster meets, where across the light the
// casters' shadows can fall, and the atlas the splits were drawn into.
class ShadowFrame {
public:
    static constexpr int32_t kSplitCount = 4;
    // The light eye stands this far behind the camera along the light.
    static constexpr float kEyeDistance = 30.0f;
    // The light frustum of the depth fit and of each split.
    static constexpr float kFitNear = 0.1f;
    static constexpr float kSplitNear = 1.0f;
    static constexpr float kSplitFar = 80.0f;
    // Each split's depth bias, before the [shadow] extra offset.
    static constexpr float kSplitDepthBias = 0.00005f;
    // A receiver moves this many of its split's texels along its normal.
    static constexpr float kNormalOffsetTexels = 2.5f;
    // Each split's frustum reaches this many of its texels past what it
    // holds of the view on every side: a receiver moved along its normal,
    // and the texels its filter reads beside it, stay in the split's tile.
    static constexpr float kTileMarginTexels = 4.0f;
    // The casters' bounds' margin beyond the normal offset: the filter's
    // texel and one more for the caster's rasterised edge.
    static constexpr float kBoundsMarginTexels = 2.0f;

    // Fits the split distances to the view depths the record's receivers
    // take in the view (within the camera situation's range; the
    // situation's range when none is seen), the four split frusta around
    // their parts of the view, marks the casters each split's frustum meets
    // and bounds where across the light their shadows can fall. Without a
    // camera or a light the splits stay and the bounds are not known.
    void fit(const ShadowFrameRecord& record, const RenderView& view);
    // Draws each split into its tile of the render core's atlas, in order;
    // nothing without an atlas with a texture or while the video mode has
    // shadows off. A split that cannot start releases the atlas and leaves
    // no split to read.
    void render_atlas(ShadowSplitDrawing& drawing);

    // Whether caster k met a split's frustum in the last fit; a caster the
    // last fit did not list (none fitted yet) meets them all.
    bool caster_visible(int32_t k) const { return caster_splits_of(k) != 0; }
    // Whether caster k met the frustum of the split being drawn in the last fit.
    bool caster_in_current_split(int32_t k) const {
        return current_split >= 0 && current_split < kSplitCount &&
               (caster_splits_of(k) >> current_split & 1) != 0;
    }
    const ShadowSplit& current_split_record() const {
        return splits[current_split >= 0 && current_split < kSplitCount ? current_split : 0];
    }
    // Whether a receiver within `box` may take a caster's shadow: its extent
    // across the light meets a box of the casters' bounds (edges included)
    // and reaches past that box's nearest point along the light; always
    // while the bounds are not known.
    bool may_shadow(const ShadowBox& box) const;
    // Forgets the fitted casters' marks and bounds.
    void clear_casters() {
        caster_splits.free();
        bounds = ShadowCasterBounds();
    }

    ShadowSplit splits[kSplitCount];
    int32_t split_count = kSplitCount;
    // The light space the splits share: x and y across the light, z along
    // it from the light's eye, all in metres; and the depth the atlas keeps
    // of a z: z * depth_scale + depth_offset (0 at the near plane, 1 at the far).
    Matrix4x3 world_to_light = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    float depth_scale = 1.0f;
    float depth_offset = 0.0f;
    float split_distances[kSplitCount + 1] = {0.5f, 2.5f, 14.0f, 30.0f, 50.0f};
    float split_depth_bias[kSplitCount] = {};
    int32_t current_split = 0;
    // The render target each split was last drawn into (the render core's
    // shadow atlas, the same for all); none until the splits are drawn.
    TextureRef* split_targets[kSplitCount] = {};
    ShadowCasterBounds bounds;
    // Which splits' frusta each caster of the last fit met, bit k for split k.
    DynamicArray<uint8_t> caster_splits;

private:
    uint8_t caster_splits_of(int32_t k) const {
        if (k < 0) return 0;
        return k < caster_splits.count() ? caster_splits[k] : static_cast<uint8_t>((1u << kSplitCount) - 1);
    }
};

// The render core's shadow frame; none without a render core.
ShadowFrame* current_shadow_frame();
