/*
 * Finds a script's item again by searching the living items for its address and comparing the
 * serial. When that search fails, resolve also logs an error with the member used and the stored
 * name.
 */
#include "core/stillframe/still_frame_item_handle.h"

#include "core/foundation/logger.h"
#include "core/render/frame/render_overlay.h"
#include "core/script/script_engine.h"
#include "core/stillframe/overlay_owner.h"

StillFrameItemHandle::StillFrameItemHandle(const StillFrameScriptDataItem* target) : item(target) {
    if (!target) return;
    serial = target->serial;
    // The name is copied because resolve still prints it when the item is gone.
    name.assign(target->name.c_str());
}

StillFrameScriptDataItem* StillFrameItemHandle::find() const {
    StillFrameData* frames = script_still_frames();
    if (!frames || !item) return nullptr;
    // The address alone could be a newer item's: the serial tells them apart.
    if (item == &frames->root()) return item->serial == serial ? &frames->root() : nullptr;
    for (int32_t i = 0; i < frames->count(); ++i) {
        StillFrameScriptDataItem* candidate = frames->item(i);
        // The address is compared first and the serial read through the listed item, so a stale
        // pointer is never followed.
        if (candidate == item) return candidate->serial == serial ? candidate : nullptr;
    }
    return nullptr;
}

StillFrameScriptDataItem* StillFrameItemHandle::resolve(const char* member) const {
    StillFrameScriptDataItem* found = find();
    if (found) return found;
    log_script_location();
    log_script_error("Image:%s -> item [%s] no longer exists (deleted or cleared)", member, name.c_str());
    return nullptr;
}

StillFrameData* script_still_frames() {
    auto* owner = dynamic_cast<OverlayOwner*>(RenderOverlay::instance());
    return owner ? &owner->still_frames : nullptr;
}
