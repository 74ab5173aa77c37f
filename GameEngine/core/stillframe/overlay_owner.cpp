/*
 * Puts the overlay within reach of the rest of the engine by installing its button hook, screen
 * items and table loader in three global slots, and passes item requests on to the still-frame
 * manager. Callers hold plain overlay items; as_item casts them back to still-frame items before
 * their fields are touched. Each update steps physics first, then the item hierarchy, then the
 * console. Setting items aside must be followed by putting them back or dropping them, and both of
 * those also restore the console.
 */
#include "core/stillframe/overlay_owner.h"

#include "core/character/intersection/intersection_helper.h"
#include "core/foundation/time_system.h"
#include "core/stillframe/still_frame_item_handle.h"

namespace {

// Every item the overlay hands out is a still-frame item.
StillFrameScriptDataItem& as_item(OverlayItem& item) {
    return static_cast<StillFrameScriptDataItem&>(item);
}
const StillFrameScriptDataItem& as_item(const OverlayItem& item) {
    return static_cast<const StillFrameScriptDataItem&>(item);
}

}  // namespace

OverlayOwner::OverlayOwner()
    : previous_hook_(InputSystem::InputOverlayHooks::instance()),
      previous_screen_items_(ScriptScreenItems::instance()),
      previous_table_loader_(StillFrameTableHook::instance()) {
    // The previous occupants were read in the initializer list, before these calls overwrite the
    // slots.
    InputSystem::InputOverlayHooks::set_instance(&button_hook_);
    StillFrameTableHook::set_instance(&table_loader_);
    ScriptScreenItems::set_instance(&still_frame_screen_items());
    flags |= kStillFramesShown;
}

OverlayOwner::~OverlayOwner() {
    // A slot is restored only while it still holds this object's own entry, so one installed later
    // by someone else stays. The members die after this body, when the slots no longer point at
    // them.
    if (InputSystem::InputOverlayHooks::instance() == &button_hook_)
        InputSystem::InputOverlayHooks::set_instance(previous_hook_);
    if (ScriptScreenItems::instance() == &still_frame_screen_items())
        ScriptScreenItems::set_instance(previous_screen_items_);
    if (StillFrameTableHook::instance() == &table_loader_)
        StillFrameTableHook::set_instance(previous_table_loader_);
}

bool OverlayOwner::update(const CurrentTime& time) {
    // Works on a copy, so the caller's clock keeps its own game time.
    CurrentTime world_time = time;
    world_time.game = time.world;
    physics.update(world_time);
    const bool updated = still_frames.update(world_time);
    console.update();
    return updated;
}

void OverlayOwner::delete_item(OverlayItem* item) {
    // Null is passed on rather than cast through a reference, and the manager logs it.
    still_frames.delete_item(item ? &as_item(*item) : nullptr);
}

uint32_t OverlayOwner::item_serial(const OverlayItem& item) const {
    return as_item(item).serial;
}

bool OverlayOwner::set_item_texture(OverlayItem& item, const char* name) {
    StillFrameScriptDataItem& own = as_item(item);
    return own.image.set_texture(own, name);
}

TextureRef* OverlayOwner::item_texture(OverlayItem& item) {
    // The address points into the item itself, so it is good only as long as the item lives.
    return &as_item(item).image.slot.texture;
}

OverlayItemFields OverlayOwner::item_fields(const OverlayItem& item) const {
    const StillFrameScriptDataItem& own = as_item(item);
    OverlayItemFields fields;
    fields.x = own.x;
    fields.y = own.y;
    fields.width = own.width;
    fields.height = own.height;
    fields.color = own.color;
    fields.image_flags = own.image.slot.kind;
    fields.order = own.order;
    return fields;
}

void OverlayOwner::set_item_fields(OverlayItem& item, const OverlayItemFields& fields) {
    StillFrameScriptDataItem& own = as_item(item);
    own.x = fields.x;
    own.y = fields.y;
    own.width = fields.width;
    own.height = fields.height;
    own.color = fields.color;
    own.image.slot.kind = fields.image_flags;
    own.order = fields.order;
}

bool OverlayOwner::set_item_text(OverlayItem& item, const char* font, const char* text, float size) {
    return as_item(item).text.set_text(nullptr, text, size, font);
}

void OverlayOwner::load_console() {
    console.load();
}

void OverlayOwner::release_console_frames() {
    console.release_frames();
}

void OverlayOwner::set_items_aside() {
    // Read before the frames are released, so the flag holds the state the console had on entry.
    console_was_open_ = console.visible();
    console.release_frames();
    still_frames.set_items_aside();
}

void OverlayOwner::put_items_back() {
    still_frames.put_items_back();
    reopen_console();
}

void OverlayOwner::drop_items_aside() {
    still_frames.drop_items_aside();
    reopen_console();
}

void OverlayOwner::reopen_console() {
    if (console_was_open_ && !console.visible()) console.open();
    // Cleared whether or not the console was opened, so a second put back or drop does not open it
    // again.
    console_was_open_ = false;
}

void OverlayOwner::release_still_frame_physics() {
    physics.release();
}
