#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/render_overlay.h"
#include "core/script/argb_color.h"
#include "core/script/script_event_table.h"
#include "core/stillframe/still_frame_effects.h"
#include "core/stillframe/still_frame_item_image.h"
#include "core/stillframe/still_frame_item_text.h"
#include "core/stillframe/still_frame_link.h"
#include "core/stillframe/still_frame_particle.h"
#include "core/stillframe/still_frame_physics_link.h"
#include "core/stillframe/still_frame_scroll.h"

class CurrentTime;
class StillFrameData;
class StillFrameItemWatch;
struct StillFrameDrawEntry;

// How the loader fits an item's picture into its row's rectangle; the item
// only keeps the value.
namespace StillFrameDataPosition {
enum background_t : int32_t {
    none = 0,
    keep_aspect_ratio = 1,
    transform_aspect_ratio = 2,
};
}  // namespace StillFrameDataPosition

// A number truncated toward zero and held inside the 32-bit range; NaN gives 0.
int32_t truncate_to_int(float value);

// A draw order moved by step, held inside the 32-bit range: companions sit
// just above or below their item whatever order a table or script gave it.
int32_t offset_order(int32_t order, int32_t step);

// Raises `bit` of a flag word when on, clears it otherwise.
inline void set_bit(uint32_t& word, uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// Where the input box puts its companion item: the rectangle of the item it
// lies beneath.
struct StillFramePlacement {
    StillFrameScriptDataItem* companion = nullptr;
    float x = 0.0f;
    float y = 0.0f;
    int32_t word1 = 0;
    int32_t word2 = 0;
    float width = 0.0f;
    float height = 0.0f;
};

// What one draw pass hands each item: the manager that batches its entries,
// the pass's time, and the two switches read once per pass.
struct StillFrameDrawContext {
    StillFrameData& frames;
    const CurrentTime& time;
    // The camera mode "Stillframe" hides the early items.
    bool hide_early = false;
    // The render core's post-processing mode keeps post effects out of entries.
    bool post_effects = true;
    // Reused for each item's blur copies.
    StillFrameBlurCopies blur_copies;
};

// One item of the 2D overlay (the script class "Image"): a textured,
// coloured, rotatable rectangle on the 1024 x 768 virtual screen with its
// text, particle, scroll, effects, physics body and script handlers. Only
// the manager makes and deletes items.
class StillFrameScriptDataItem : public OverlayItem, public ScriptEventOwner {
public:
    // Bits of the flag word.
    static constexpr uint32_t kVisible = 0x1;
    static constexpr uint32_t kInHandler = 0x2;
    static constexpr uint32_t kAlphaTest = 0x8;
    static constexpr uint32_t kUpdated = 0x1000000;

    // A null name makes the name "$auto0x%08X" from a number no living item
    // shares. Starts with the defaults of reset.
    explicit StillFrameScriptDataItem(const char* item_name);
    ~StillFrameScriptDataItem();
    StillFrameScriptDataItem(const StillFrameScriptDataItem&) = delete;
    StillFrameScriptDataItem& operator=(const StillFrameScriptDataItem&) = delete;

    // Every default again: visible, 64 x 64 at (0, 0), colour (0.5, 0.5,
    // 0.5, 1), no link, shadow offset (1, 1), order 0. Textures stay.
    void reset();
    // What the item holds on the device and in the scene goes: link,
    // textures, text elements, particle, scroll references, effects, user
    // values, physics body.
    void release();
    // One item's step of the hierarchy update; false while its parent is not
    // yet updated this frame or when its link broke. Its events go through
    // the manager that lists it.
    bool update(const CurrentTime& time, StillFrameData& frames);

    // The item's 2D transform: the unit square centred on the origin scaled,
    // turned about (rx, ry) with the screen's 4:3 correction and placed; a
    // negative width or height means the item's own.
    static void build_transform(Matrix4x3& out, const StillFrameScriptDataItem& item, float extra_x,
                                float extra_y, float width, float height);
    // The placement takes the item's rectangle and its companion lies just
    // beneath it; nothing without an item.
    static void place_companion(const StillFrameScriptDataItem* item, StillFramePlacement& placement);

    // ---- pointer events ----
    // Whether the virtual-screen point lies strictly inside the item's turned
    // rectangle and, with the alpha test, over an opaque part of its image.
    bool hit_test(int32_t px, int32_t py);
    // The handler of the event, called with the item; true when there is none
    // or scripts are off. False (logged) for an event outside the table.
    bool fire_event(int32_t event);
    // The handler's name, set once; later, empty and unknown events are refused (logged).
    bool set_event(int32_t event, const char* handler);
    // Whether any of the six pointer events has a handler.
    bool has_pointer_handler() const;
    // Calls the event's handler with the in-handler flag set for the call
    // (restored after it); false when the handler deleted the item, which
    // must then not be touched again.
    bool run_handler(const char* type_name, S_EVENT event);

    // ---- drawing ----
    // One step of the draw pass at layer `cursor`: the item (with its shadow
    // and blur copies) is drawn when its order is the layer; the cursor is
    // lowered to the next layer the item or its particle still needs. True
    // when one is needed.
    bool draw_at_layer(int32_t& cursor, StillFrameDrawContext& context);
    // The shadow entry (while its alpha is above 0), then the item's entry,
    // moved by the offset and with the alpha scaled.
    void emit_entries(const StillFrameDrawEntry& entry, float dx, float dy, float alpha_factor,
                      StillFrameData& frames) const;

    bool visible() const { return (flags & kVisible) != 0; }
    void set_flag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

    // The script properties with rules of their own.
    // 0..1, stored negated; the setter clamps.
    float scroll_x() const { return -scroll.position_x; }
    float scroll_y() const { return -scroll.position_y; }
    void set_scroll_x(float value);
    void set_scroll_y(float value);
    // Whole rings, truncated toward zero.
    float blur() const { return static_cast<float>(effects.blur); }
    void set_blur(float value) { effects.blur = truncate_to_int(value); }

    // Takes the look of a style of the global style tables ("group.style"),
    // or of a variant ("#name") of the current one; none clears the style
    // name. The name is kept even when the style is not found (logged; a
    // variant fails silently).
    bool set_style(const char* name);

    // ScriptEventOwner.
    const char* script_owner_name() const override { return name.c_str(); }
    void push_script_object(lua_State* state) override;

    uint32_t flags = 0;
    // Unique for the run: tells a new item from a deleted one at the same
    // address (scripts hold items by both).
    uint32_t serial = next_serial();
    Name128 name;
    // Geometry: the top-left corner, the origin (an offset from the centre),
    // the size and the angle in degrees.
    float x = 0.0f;
    float y = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    float width = 64.0f;
    float height = 64.0f;
    float angle = 0.0f;
    int32_t background = StillFrameDataPosition::none;
    StillFrameLink link{this};
    StillFrameItemText text{this};
    // The drop shadow, drawn beneath the item while its colour's alpha is above 0.
    float shadow_dx = 1.0f;
    float shadow_dy = 1.0f;
    float shadow_dw = 0.0f;
    float shadow_dh = 0.0f;
    StillFrameParticle particle{this};
    StillFrameScroll scroll{this};
    StillFrameEffects effects{this};
    StillFramePhysicsLink physics{this};
    // The script's own values.
    int32_t tag = 0;
    int32_t state = 0;
    float number = 0.0f;
    std::string word;
    int32_t order = 0;
    // The height handed to the text layout.
    float text_h = 0.0f;
    Name128 style_name;
    // Halved: 0.5 is full intensity.
    ARGBColor color = {0.5f, 0.5f, 0.5f, 1.0f};
    ARGBColor shadow_color = {0.0f, 0.0f, 0.0f, 0.0f};
    StillFrameItemImage image;
    StillFrameItemImage mask;
    ScriptEventTable events;

private:
    friend class StillFrameItemWatch;
    static uint32_t next_serial() {
        static uint32_t counter = 0;
        return ++counter;
    }
    void init_base(const char* item_name);
    void clear_user_values();
    void reset_shadow();

    // The innermost watch on the item; each knows the one around it.
    StillFrameItemWatch* watches_ = nullptr;
};

// Learns whether its item is deleted while the watch lives: a handler may
// delete any item, even (through a clear) the one whose handler runs. Watches
// on one item nest like the calls that hold them.
class StillFrameItemWatch {
public:
    explicit StillFrameItemWatch(StillFrameScriptDataItem& item) : item_(&item), outer_(item.watches_) {
        item.watches_ = this;
    }
    ~StillFrameItemWatch() {
        if (item_) item_->watches_ = outer_;
    }
    StillFrameItemWatch(const StillFrameItemWatch&) = delete;
    StillFrameItemWatch& operator=(const StillFrameItemWatch&) = delete;

    bool deleted() const { return item_ == nullptr; }

private:
    friend class StillFrameScriptDataItem;
    StillFrameScriptDataItem* item_;
    StillFrameItemWatch* outer_;
};
