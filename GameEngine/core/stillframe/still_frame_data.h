#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/render/frame/batch_records.h"
#include "core/stillframe/still_frame_script_data_item.h"

class CurrentTime;
struct lua_State;

// The manager of the 2D overlay: every still-frame item in one flat list,
// named, made, found and deleted here; the root item that stands for the
// whole virtual screen; the item under the pointer. Lookups lower-case the
// key and compare it byte for byte; a key of 256 characters or more finds
// nothing.
class StillFrameData {
public:
    // Passes of the hierarchy update before the links left over are broken.
    static constexpr int32_t kMaxUpdatePasses = 11;
    static constexpr const char* kAutoName = "$auto";

    StillFrameData();
    ~StillFrameData();
    // Registers "Image" and "StillFrame" and sets the globals "stillframe"
    // and "window"; scripts reach the installed overlay owner's manager.
    static bool initialize(lua_State* state);
    StillFrameData(const StillFrameData&) = delete;
    StillFrameData& operator=(const StillFrameData&) = delete;

    // A new item under the lower-cased name, or "$auto" for a made-up one;
    // none (logged) for a missing, empty or taken name.
    StillFrameScriptDataItem* create(const char* name);
    // The first item of the name; the index is written only when found.
    StillFrameScriptDataItem* find(const char* name, int32_t* index = nullptr) const;
    // As find, with the name checked as create checks it; a missing item is logged.
    StillFrameScriptDataItem* get(const char* name) const;
    bool test(const char* name) const;
    // Refused (logged) for no item, one not in the list, or one whose own
    // handler runs; otherwise its children are detached and it goes, the last
    // item taking its place.
    void delete_item(StillFrameScriptDataItem* item);
    void delete_by_name(const char* name);
    // Every item released, then deleted.
    void clear();
    // A game load's keeping of the items: set aside, they are out of the list.
    // Their particles, objects the load deletes with the rest, are let go and
    // known by handle, and their physics actors go, the load releasing their
    // scene. Put back, each item takes the screen particle of its handle again
    // (the kept world, read back, made it), a body that was enabled is enabled
    // again, and an item made since under a kept item's name goes. Dropped,
    // they are released and deleted.
    void set_items_aside();
    void put_items_back();
    void drop_items_aside();
    int32_t count() const { return items_.count(); }
    StillFrameScriptDataItem* item(int32_t index) const { return items_[index]; }
    StillFrameScriptDataItem& root() { return *root_; }

    // ---- device resources ----
    // The quad's buffer, once; false without a device (silently) or when it
    // cannot be made.
    bool allocate_vertex_buffer();
    // Every item's textures again; true when all came.
    bool allocate_textures();
    void deallocate();
    bool gpu_ready() const { return gpu_ready_; }

    // ---- the tree ----
    // Every child of the parent loses its link; true when one did.
    bool detach_children(const StillFrameScriptDataItem* parent);
    // The first item whose scroll the item controls.
    StillFrameScriptDataItem* find_scroll_owner(const StillFrameScriptDataItem* item) const;
    // The box of the parent's visible children; false (with 1024, 768, 0, 0) without one.
    bool children_bounds(const StillFrameScriptDataItem* parent, float& left, float& top, float& right,
                         float& bottom) const;
    // The n-th child (from 1) in list order; none (logged) outside.
    StillFrameScriptDataItem* get_child_object(const StillFrameScriptDataItem* parent, int32_t n) const;
    // The item named like this one with "_text" after it.
    StillFrameScriptDataItem* find_text_item(const StillFrameScriptDataItem& item) const;
    // Deletes the items whose names begin with "debug#"; how many.
    int32_t delete_debug_items();

    // Parents before children, in at most 11 passes; what is left then loses
    // its links. Always true. Each pass walks the items listed when it began
    // that are still listed when their turn comes: handlers may delete or
    // create any item, or clear the list; items they create wait for the next
    // pass.
    bool update(const CurrentTime& time);
    // ---- pointer events ----
    // The item the pointer would hover now, raising nothing: of the visible,
    // undragged items with a pointer handler that the pointer hits, the
    // highest order (0 or above), the later in the list among equals.
    StillFrameScriptDataItem* selected() const;
    // Moves the hover to the item under the pointer: "onMouseOut" to the one
    // left (unless dragged), then "onMouseOver" to the new one. Always true.
    bool update_hover();
    StillFrameScriptDataItem* hovered() const { return hovered_; }
    void clear_hovered() { hovered_ = nullptr; }

    // The pointer buttons, from the virtual input: the hover step, then the
    // event to the hovered item (true when it had a handler for it), then to
    // every dragged item with one. Handlers may delete other items.
    bool on_primary_button(bool pressed);
    bool on_secondary_button(bool pressed);
    // Fires the event on the item, or on the parent a text item carries it
    // for, with that item's in-handler flag set meanwhile. False (logged) for
    // no item or an event outside the table.
    bool send_event(StillFrameScriptDataItem* item, int32_t event);
    // Whether the item is still one of the list's (a handler may have deleted it).
    bool contains(const StillFrameScriptDataItem* item) const;

    // Calls the trigger handler at once with the two actors' names; nothing
    // while it is empty.
    void raise_trigger_event(bool enter, const char* trigger_actor, const char* other_actor);

    // The draw pass: 1 draws the early items (image bit 12), 0 the others;
    // visible items layer by layer from order -100 up (equal orders in list
    // order), each item's particle at its own layer.
    void render(int32_t pass);
    // Into the first batch in use that is empty, or whose last entry has an
    // equal state and the same order, or that is the last in use; else a new
    // batch. Always true.
    bool add_draw_entry(const StillFrameDrawEntry& entry);
    // Every batch in use drawn through the render core's batch, in order, and emptied.
    void flush_batches();
    // The batches of the pass so far, kept allocated between passes.
    const std::vector<StillFrameBatch>& batches() const { return batches_; }
    int32_t batches_in_use() const { return batches_used_; }

    bool event_debug = false;
    std::string trigger_enter_handler;
    std::string trigger_leave_handler;

private:
    // The hover step and the button's event to the hovered and dragged items.
    bool on_button(S_EVENT event);
    // Children detached, hovered cleared, item freed, last entry into its place.
    void remove_at(int32_t index);
    // The root no longer refers to the item: its link and scroll controllers
    // let go of it.
    void root_forgets(const StillFrameScriptDataItem* item);

    class Walk;

    DynamicArray<StillFrameScriptDataItem*> items_;  // owned
    // Moves on whenever the list gains or loses items, so a walk knows when
    // its items need checking again.
    uint32_t revision_ = 0;
    struct AsideItem {
        StillFrameScriptDataItem* item;  // owned
        uint32_t particle_handle;
        bool physics_enabled;
    };
    std::vector<AsideItem> aside_;
    std::unique_ptr<StillFrameScriptDataItem> root_;
    StillFrameScriptDataItem* hovered_ = nullptr;
    bool gpu_ready_ = false;
    // The draw entries of the current pass; those from batches_used_ on are empty.
    std::vector<StillFrameBatch> batches_;
    int32_t batches_used_ = 0;
};
