/*
 * Ties an item's position to another item, the pointer or an element of a scene object. The attach
 * methods record the tie and, for a parent or a dragged item, the offset that holds the item where
 * it is. resolve turns the tie back into a position, and parent_ready tells whether the parent
 * already carries its updated flag. A nonzero target decides first, then the parent; with neither,
 * the pointer is followed.
 */
#include "core/stillframe/still_frame_link.h"

#include <cmath>

#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/still_frame_services.h"

void StillFrameLink::clear() {
    flags = 0;
    target = 0;
    parent = nullptr;
    name.clear();
    offset_x = 0.0f;
    offset_y = 0.0f;
}

bool StillFrameLink::attach_to_item(StillFrameScriptDataItem* new_parent) {
    clear();
    if (!new_parent) return false;
    parent = new_parent;
    // With the item at x 120 and the parent at 100 the offset is 20, so resolve gives 120 again
    // until a parent without scroll controllers moves.
    offset_x = owner->x - new_parent->x;
    offset_y = owner->y - new_parent->y;
    flags = kLinked;
    return true;
}

bool StillFrameLink::attach_to_name(const StillFrameData& frames, const char* parent_name) {
    clear();
    StillFrameScriptDataItem* found = parent_name && *parent_name ? frames.find(parent_name) : nullptr;
    if (!found)
        return log_error("Can't attach SF [%s] to [%s]", owner->name.c_str(), parent_name ? parent_name : "");
    attach_to_item(found);
    return true;
}

bool StillFrameLink::attach_to_pointer(const StillFrameData& frames, bool drag) {
    clear();
    if (StillFrameScriptDataItem* scroll_owner = frames.find_scroll_owner(owner)) {
        scroll_owner->scroll.begin_drag(*owner);
        return true;
    }
    if (!drag) return true;
    float pointer_x = 0.0f;
    float pointer_y = 0.0f;
    current_pointer_position(pointer_x, pointer_y);
    flags = kLinked | kDragged;
    offset_x = owner->x - pointer_x;
    offset_y = owner->y - pointer_y;
    return true;
}

bool StillFrameLink::attach_to_object(const char* object_name, const char* element_name) {
    clear();
    StillFrameServices* services = StillFrameServices::instance();
    const ObjectHandle object =
        services && object_name ? services->find_object(object_name, true) : ObjectHandle();
    if (object.empty()) {
        // The zero offsets left by clear() put the item exactly at the pointer position.
        flags = kLinked;
        return true;
    }
    int32_t element = 0;
    if (element_name) {
        element = services->find_model_element(object, element_name);
        if (element < 0) return false;
        // The index shares the target word with the handle.
        if (element > kMaxElement)
            return log_error("Can't link SF [%s] to element [%s]: element index %i is above %i",
                             owner->name.c_str(), element_name, element, kMaxElement);
    }
    // Handle 0x001234 with element 5 packs to 0x05001234, and resolve splits it at the same bit.
    // Without an element name the index is 0.
    target = (object.index_value() & kTargetHandleMask) | (static_cast<uint32_t>(element) << 24);
    flags = kLinked;
    return true;
}

bool StillFrameLink::resolve(float& x, float& y) {
    if (!linked()) return true;
    if (target != 0) {
        const uint32_t handle = target & kTargetHandleMask;
        const int32_t element = static_cast<int32_t>(target >> 24);
        StillFrameServices* services = StillFrameServices::instance();
        // The projection works on copies, so x and y change only on kProjected. Without the
        // services the answer counts as kMissing, which removes the link.
        float projected_x = x;
        float projected_y = y;
        const StillFrameServices::Projection answer =
            services
                ? services->project_model_element(ObjectHandle(handle), element, projected_x, projected_y)
                : StillFrameServices::Projection::kMissing;
        if (answer == StillFrameServices::Projection::kProjected) {
            x = projected_x + offset_x;
            y = projected_y + offset_y;
            return true;
        }
        if (answer == StillFrameServices::Projection::kNotModel) {
            log_error("Linked object [%i] must be a model at stillframe [%s]: [REMOVE LINK]", handle,
                      owner->name.c_str());
        } else {
            log_error("Broken link to game object [%i] at stillframe [%s] : [REMOVE LINK]", handle,
                      owner->name.c_str());
        }
        clear();
        return false;
    }

    float base_x = 0.0f;
    float base_y = 0.0f;
    if (!parent) {
        current_pointer_position(base_x, base_y);
    } else {
        base_x = parent->x;
        base_y = parent->y;
        // A scrolling parent may place this child itself; when child_position returns false, the
        // parent's own position stays the base.
        if (parent->scroll.has_controllers()) {
            float scrolled_x = 0.0f;
            float scrolled_y = 0.0f;
            if (parent->scroll.child_position(*owner, scrolled_x, scrolled_y)) {
                base_x = scrolled_x;
                base_y = scrolled_y;
            }
        }
    }
    // Each axis is tested alone: an offset_x of 100000 leaves x to the item while y can still
    // follow.
    if (std::fabs(offset_x) < kFreeAxis) x = base_x + offset_x;
    if (std::fabs(offset_y) < kFreeAxis) y = base_y + offset_y;
    return true;
}

bool StillFrameLink::parent_ready() {
    if (!parent) return true;
    // An item that is its own parent would be waiting for its own updated flag, so the link goes
    // before that flag is read.
    if (parent == owner) {
        log_script_error("Stillframe reference loop: [%s] parent to self [SELF LINK REMOVED]",
                         owner->name.c_str());
        clear();
        return false;
    }
    return (parent->flags & StillFrameScriptDataItem::kUpdated) != 0;
}
