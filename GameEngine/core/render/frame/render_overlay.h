#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/script/argb_color.h"

class CurrentTime;
class TextureRef;

// An item of the overlay. The overlay makes, owns and deletes its items;
// render knows one only as this handle and reaches it through the overlay's
// item service.
class OverlayItem {
protected:
    OverlayItem() = default;
    ~OverlayItem() = default;
};

// What render writes into an overlay item: its rectangle on the 1024 x 768
// virtual screen, its colour (halved: 0.5 is full intensity), the flag word
// of its image (the BatchTextureState bits 2, 3, 10 and 12) and its draw order.
struct OverlayItemFields {
    float x = 0.0f;
    float y = 0.0f;
    float width = 64.0f;
    float height = 64.0f;
    ARGBColor color = {0.5f, 0.5f, 0.5f, 1.0f};
    uint32_t image_flags = 0;
    int32_t order = 0;
};

// The render core's overlay: the still frames, the console and the input box
// over the scene. The still frames' overlay owner implements it and the game
// core installs that with the render core; without one the render core keeps
// the flags of a plain one, which has no items.
class RenderOverlay : public EngineSingleton<RenderOverlay> {
public:
    // Bits of the flag word. Bit 0 is the owner's constructed bit: a
    // constructed overlay shows its still frames.
    static constexpr uint32_t kStillFramesShown = 0x1;
    static constexpr uint32_t kStillFrameBufferAllocated = 0x2;
    static constexpr uint32_t kStillFrameDeviceData = 0x4;

    virtual ~RenderOverlay() = default;

    // ---- the overlay ----
    // Still-frame physics, still frames and the console, once per frame, on
    // the world clock.
    virtual bool update(const CurrentTime& /*time*/) { return true; }
    // The first rendered frame's device resources: the still-frame quad. A
    // second call is refused with "Can't allocate stillframe twice".
    bool allocate();
    // The quad's vertex buffer (the render core's); false when it cannot be made.
    virtual bool allocate_vertex_buffer();
    // The items' textures again after the device was restored; true when all came.
    virtual bool allocate_textures() { return true; }
    // What the overlay holds on the device, before a reset and at exit.
    virtual void deallocate() {}
    // The still-frame draw pass: 1 before the batch's flush, 0 after it.
    virtual void render_still_frames(int32_t /*pass*/) {}
    // Deletes every item.
    virtual void clear_items() {}
    // Forgets the item under the pointer.
    virtual void clear_hovered_item() {}
    // The console's background texture and "console.ini", when the render
    // core initialises its device objects.
    virtual void load_console() {}
    // Deletes the console's items and hides it.
    virtual void release_console_frames() {}
    // A game load sets the items aside, the console's released: until put
    // back (the load failed) or dropped (it succeeded) they are neither drawn
    // nor found. Either way a console that was open opens again.
    virtual void set_items_aside() {}
    virtual void put_items_back() {}
    virtual void drop_items_aside() {}
    // The still-frame physics scene goes, with its actors.
    virtual void release_still_frame_physics() {}

    // ---- the item service ----
    // The item of the name (compared lower-cased), or null.
    virtual OverlayItem* find_item(const char* /*name*/) { return nullptr; }
    // A new item under the name (stored lower-cased); null when the name is
    // taken or none can be made.
    virtual OverlayItem* create_item(const char* /*name*/) { return nullptr; }
    // Deletes the item of the name, when there is one.
    virtual void delete_item_by_name(const char* /*name*/) {}
    // Deletes the item, when it is one of the overlay's.
    virtual void delete_item(OverlayItem* /*item*/) {}
    // Deletes every item whose name begins with "debug#"; how many went.
    virtual int32_t delete_debug_items() { return 0; }
    // A number no other item of the run shares, so a holder can tell its item
    // from a newer one made under the same name, perhaps at the same address.
    virtual uint32_t item_serial(const OverlayItem& /*item*/) const { return 0; }
    // Shows the texture of that resource name on the item's image. False for
    // an empty name, which changes nothing.
    virtual bool set_item_texture(OverlayItem& /*item*/, const char* /*name*/) { return false; }
    // The item image's texture reference (null without an item image); its
    // requested name is the empty text until a texture is set.
    virtual TextureRef* item_texture(OverlayItem& /*item*/) { return nullptr; }
    virtual OverlayItemFields item_fields(const OverlayItem& /*item*/) const { return OverlayItemFields(); }
    virtual void set_item_fields(OverlayItem& /*item*/, const OverlayItemFields& /*fields*/) {}
    // The 8-bit text the item shows in the font at the size (below 0: the
    // item's own); false when it cannot.
    virtual bool set_item_text(OverlayItem& /*item*/, const char* /*font*/, const char* /*text*/,
                               float /*size*/ = -1.0f) {
        return false;
    }

    bool still_frames_shown() const { return (flags & kStillFramesShown) != 0; }

    uint32_t flags = kStillFramesShown;
};
