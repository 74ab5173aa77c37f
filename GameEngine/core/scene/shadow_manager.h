#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/scene/scene_settings.h"

class DataStream;
class Light;
struct RenderView;
struct ShadowFrameRecord;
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
// by the model render context) and whether it takes part this frame.
struct ShadowCaster {
    int32_t handle = 0;
    DynamicArray<ShadowItem> items;
    uint8_t enabled = 0;
};
template <>
struct is_byte_movable<ShadowCaster> : std::true_type {};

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
// and the regions of the shadow texture handed to the casters nearest the
// camera. Each frame it hands the render core's shadow frame a record of
// them, which fits the splits and draws them.
class ShadowManager {
public:
    static constexpr uint32_t kHandleKeyMask = 0x00FFFFFFu;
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
    // The frame's record: the light's axes while it lives, the [shadow]
    // extra offset, each caster's boxes in list order and the boxes of the
    // scene's shown models. False when out of memory.
    bool fill_frame_record(ShadowFrameRecord& record) const;
    // The render core's shadow frame fitted to the view from this frame's
    // record (nothing without a render core).
    void fit_splits(const RenderView& view);
    // Fits the splits to the view and draws the casters into each split's
    // tile of the atlas; nothing without an atlas with a texture.
    void render(const RenderView& view);

    // Whether caster k met a split's frustum in the last fit (all of them
    // before a fit or without a render core); an index outside the casters
    // is not seen.
    bool caster_visible(int32_t k) const;
    // Whether caster k met the frustum of the split being drawn in the last fit.
    bool caster_in_current_split(int32_t k) const;

    DynamicArray<ShadowSlot> slots;
    // The texture size the slots were laid out for; 0 x 0 while none.
    int32_t layout_width = 0;
    int32_t layout_height = 0;
    DynamicArray<ShadowCaster> casters;
    DynamicArray<int32_t> receivers;
    Light* shadow_light = nullptr;
    ObjectHandle shadow_light_handle;

private:
    Scene& scene_;
};
