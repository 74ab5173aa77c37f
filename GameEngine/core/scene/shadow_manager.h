#pragma once

#include <cfloat>
#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/scene/scene_settings.h"

class DataStream;
class Light;
class Scene;
class TextureRef;

// A caster's share of the shadow texture: the region, the slot's position
// and the slot index (-1 without a slot).
// The fields the model render context fills travel with a saved scene: two
// vectors, three values and the link record without its fourth word.
struct ShadowItemLink {
    uint32_t words[4] = {0, 0, 0, 0};
    double range[2] = {0.0, 0.0};
};

struct ShadowItem {
    // Bytes of an item in the scene record.
    static constexpr int32_t kSavedSize = 64;

    int32_t region[4] = {0, 0, 0, 0};
    int32_t x = 0;
    int32_t y = 0;
    int32_t slot = -1;
    Vector3 vectors[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    uint32_t values[3] = {0, 0, 0};
    ShadowItemLink link;
};

// One model that casts dynamic shadows: its handle, its shadow items (filled
// by the model render context), whether it takes part this frame, whether
// its bounds met the light frustum in the last split fit and which splits'
// frusta they met (bit k for split k).
struct ShadowCaster {
    int32_t handle = 0;
    DynamicArray<ShadowItem> items;
    uint8_t enabled = 0;
    uint8_t visible = 1;
    uint8_t splits = 0x0F;
};
template <>
struct is_byte_movable<ShadowCaster> : std::true_type {};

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

    static constexpr Matrix4 kShadowIdentity = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                                 {0.0f, 1.0f, 0.0f, 0.0f},
                                                 {0.0f, 0.0f, 1.0f, 0.0f},
                                                 {0.0f, 0.0f, 0.0f, 1.0f}}};
};

// A rectangle of a view's device coordinates (x right, y up, -1 to 1), and
// the part of the light's space its casters can shadow: across the light
// (x, y) within `light_least` and `light_most`, away from it (z) from
// `light_least.z` on. Unbounded unless given.
struct ShadowFootprintRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
    Vector3 light_least = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    Vector3 light_most = {FLT_MAX, FLT_MAX, FLT_MAX};
};

// Where on the screen a caster's shadow can fall this frame: for each split,
// the boxes of the casters drawn into it swept away from the light, widened
// by what a receiver's normal offset and the atlas's filter reach there,
// within the boxes of the scene's shown models and cut to the view between
// the split's depths, each box's projection (under `view_projection`) a
// rectangle, those gathered into at most `kMaxRects`, one for each group of
// them (`gather_footprint_rects`; they may overlap). Receivers' pixels
// outside them take no shadow. Not known (anywhere, then) until the splits
// are fitted; none with no caster in view. The light's space: `light_eye`
// at its origin, `light_axes` its x, y and z (z along the light).
struct ShadowFootprint {
    static constexpr int32_t kMaxRects = 4;
    static constexpr int32_t kMaxPlanes = 5;
    bool known = false;
    int32_t count = 0;
    ShadowFootprintRect rects[kMaxRects];
    Matrix4 view_projection = ShadowSplit::kShadowIdentity;
    Vector3 light_eye = {0.0f, 0.0f, 0.0f};
    Vector3 light_axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // Receivers' draws over it so far this frame.
    uint32_t receiver_draws = 0;
};

// The world planes (a, b, c, d: a x + b y + c z + d >= 0 inside) that bound
// the light's space a footprint rectangle's casters can shadow, one for each
// bound it has; their count.
int32_t footprint_light_planes(const ShadowFootprint& footprint, int32_t rect,
                               float (&planes)[ShadowFootprint::kMaxPlanes][4]);

// Gathers rectangles into `out`'s, replacing them: each cut to the view's
// -1 to 1 (dropped when nothing is left); two merged into the rectangle
// around both where that adds at most a quarter to what they cover (one
// within another, much overlapping or side by side), and while more than
// `kMaxRects` remain the two whose merge adds the least. Overlapping ones may
// stay. Deterministic: the result depends on the rectangles and their order.
void gather_footprint_rects(const ShadowFootprintRect* rects, int32_t count, ShadowFootprint& out);

// A region of the shadow texture that one shadow item can take: its top left
// texel and its bounds {left, top, right, bottom}, right and bottom exclusive.
struct ShadowSlot {
    uint8_t used = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t region[4] = {0, 0, 0, 0};
};

// What the shadows need of a caster: whether it takes part and where it is.
struct ShadowCasterState {
    Vector3 position = {0.0f, 0.0f, 0.0f};
    // The squared diagonal of its world bounding box.
    float diagonal_squared = 0.0f;
};

// Visits the eight world corners of each box a caster draws this frame.
class ShadowBoxVisitor {
public:
    virtual ~ShadowBoxVisitor() = default;
    virtual void box(const Vector3 (&corners)[8]) = 0;
};

// The shadows' view of the casters' models and of the split pass. The scene
// code owns the interface and the model code installs it; without it no
// caster takes part and no split is drawn.
class ShadowCasterSource : public EngineSingleton<ShadowCasterSource> {
public:
    virtual ~ShadowCasterSource() = default;
    // True for a model that is pushed, shown and visible; fills its state.
    virtual bool caster_state(int32_t handle, ShadowCasterState& out) = 0;
    // Each element's current-LOD box of the caster's model.
    virtual void visit_caster_boxes(int32_t handle, ShadowBoxVisitor& visitor) = 0;
    // Draws the scene's casters into the split's tile of the atlas target;
    // false when that drawing cannot start.
    virtual bool render_split(Scene& scene, TextureRef& target, int32_t split) = 0;
};

// The scene's dynamic shadows: the light they follow, the models that cast
// them (sorted by the low 24 bits of the handle) and those that receive them,
// the regions of the shadow texture handed to the casters nearest the camera,
// and the four splits of the view depth they are drawn into.
class ShadowManager {
public:
    static constexpr int32_t kSplitCount = 4;
    static constexpr uint32_t kHandleKeyMask = 0x00FFFFFFu;
    // The light eye stands this far behind the camera along the light.
    static constexpr float kEyeDistance = 30.0f;
    // The light frustum of the depth fit and of each split.
    static constexpr float kFitExtent = 100.0f;
    static constexpr float kFitNear = 0.1f;
    static constexpr float kFitFar = 50.0f;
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
    // The footprint's margin beyond the normal offset: the filter's texel
    // and one more for the caster's rasterised edge.
    static constexpr float kFootprintMarginTexels = 2.0f;
    // How far along the light the footprint sweeps a caster's boxes (metres);
    // the view's depth range cuts it.
    static constexpr float kFootprintReach = 1000.0f;
    // The share of a split's depths the footprint takes more at each end,
    // for a pixel's depth between its vertices'.
    static constexpr float kFootprintDepthSlack = 0.01f;
    // Added to the order key of small casters.
    static constexpr float kSmallKey1 = 1000.0f;
    static constexpr float kSmallKey2 = 10000.0f;
    // The slot list never holds more tiles than this; smaller items grow.
    static constexpr int32_t kMaxSlots = 4096;
    // Taken for a texture size or item size that is not positive.
    static constexpr int32_t kDefaultTextureSide = ShadowSettings::kDefaultTextureSide;
    static constexpr int32_t kDefaultItemSide = ShadowSettings::kDefaultItemSide;

    // The split texture's side for a [shadow] width or height limit, at least
    // the smallest texture size and at most `largest`. A limit that is not
    // positive is logged and the default taken; a limit or smallest size
    // above `largest` is held to it with a warning.
    static int32_t split_texture_side(int32_t limit, const char* key, int32_t largest);
    // The largest split side whose atlas the device's textures hold across
    // (down with `down`); without a device, the largest an int can size.
    static int32_t largest_split_side(bool down);

    // Gives the render core the split texture size of the shadow settings.
    explicit ShadowManager(Scene& scene);
    ~ShadowManager() { clear(); }
    ShadowManager(const ShadowManager&) = delete;
    ShadowManager& operator=(const ShadowManager&) = delete;

    // The light the shadows follow; none clears it.
    void set_light(Light* light);
    // The light the shadows follow while it still resolves to itself through
    // its handle; none after it was deleted.
    Light* light() const;
    // Per simulation step while the scene runs: hands out the texture slots.
    void update() { assign_slots(); }
    // Forgets the casters and their items.
    void clear_casters() {
        for (ShadowCaster& caster : casters) caster.items.free();
        casters.free();
    }
    // Empties the slot list; the next assignment lays it out again.
    void clear_slots() {
        slots.free();
        layout_width = 0;
        layout_height = 0;
    }
    // The casters with their items' saved fields, then the receivers. Load
    // empties the manager first; a read item has no slot, its link range
    // becomes (0.0, 0.1). Bytes moved or the first negative result (logged).
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // Empties the slot, caster and receiver lists.
    void clear() {
        clear_slots();
        clear_casters();
        receivers.free();
    }
    Scene& scene() const { return scene_; }

    // Lists a caster at its sorted place; false (logged) when a caster with the
    // handle's object index (its low 24 bits) is listed already.
    bool add_caster(int32_t handle);
    // Removes a listed caster, keeping the order; false when it is not listed.
    bool remove_caster(int32_t handle);
    // The caster's index, or -1.
    int32_t find_caster(int32_t handle) const;
    // Appends a receiver; false when the handle is listed already.
    bool add_receiver(int32_t handle);
    // Removes a receiver (the last one takes its place); false when not listed.
    bool remove_receiver(int32_t handle);

    // Tiles a shadow texture of the given size into the slot list, row by row
    // from the top left, in squares of the smallest item size (grown while
    // the tiles would pass kMaxSlots, shrunk to fit a smaller texture). False
    // (logged, the list empty) for a texture without texels.
    bool lay_out_slots(int32_t width, int32_t height);
    // Hands the free texture slots to the items of the enabled casters,
    // nearest the camera first; the slots are laid out again when the
    // current split texture's size differs from the last layout's.
    void assign_slots();
    // Fits the split distances to the view depths the scene's shown models
    // take in the view (within the camera situation's range; the
    // situation's range when none is seen), the four split frusta around
    // their parts of the view, and marks the casters each split's frustum
    // meets.
    void fit_splits();
    // Fits the splits and draws the casters into each split's tile of the
    // atlas; nothing without an atlas with a texture.
    void render();

    // Whether caster k met the light frustum in the last fit; an index
    // outside the casters is not seen.
    bool caster_visible(int32_t k) const { return k >= 0 && k < casters.count() && casters[k].visible != 0; }
    // Whether caster k met the frustum of the split being drawn in the last fit.
    bool caster_in_current_split(int32_t k) const {
        return caster_visible(k) && current_split >= 0 && current_split < kSplitCount &&
               (casters[k].splits >> current_split & 1) != 0;
    }
    const ShadowSplit& current_split_record() const {
        return splits[current_split >= 0 && current_split < kSplitCount ? current_split : 0];
    }

    DynamicArray<ShadowSlot> slots;
    // The texture size the slots were laid out for; 0 x 0 while none.
    int32_t layout_width = 0;
    int32_t layout_height = 0;
    DynamicArray<ShadowCaster> casters;
    DynamicArray<int32_t> receivers;
    int32_t split_count = kSplitCount;
    Light* shadow_light = nullptr;
    ObjectHandle shadow_light_handle;
    ShadowSplit splits[kSplitCount];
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
    // shadow atlas, the same for all); none until the splits are rendered.
    TextureRef* split_targets[kSplitCount] = {};
    ShadowFootprint footprint;

private:
    Scene& scene_;
};
