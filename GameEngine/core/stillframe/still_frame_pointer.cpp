#include <algorithm>
#include <cmath>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/vector_math.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/still_frame_services.h"

namespace {

// The item class as its handler messages name it.
constexpr const char* kPointerTypeName = "struct StillFrameScriptDataItem";

// The pointer events: over, out, and the two buttons' down and up.
constexpr int32_t kPointerEventCount = 6;

// Far beyond the virtual screen, yet safely inside an int.
constexpr float kPointerLimit = 1.0e6f;

bool valid_event(int32_t event) {
    return event >= 0 && event < kScriptEventCount;
}

// The virtual pointer in whole pixels, halves rounded away from zero; false
// while it is not a number, so nothing is under it.
bool pointer_pixel(int32_t& x, int32_t& y) {
    float fx = 0.0f;
    float fy = 0.0f;
    if (StillFrameServices* services = StillFrameServices::instance()) services->pointer_position(fx, fy);
    if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
    x = static_cast<int32_t>(std::lround(std::clamp(fx, -kPointerLimit, kPointerLimit)));
    y = static_cast<int32_t>(std::lround(std::clamp(fy, -kPointerLimit, kPointerLimit)));
    return true;
}

bool dragged(const StillFrameScriptDataItem& item) {
    return (item.link.flags & StillFrameLink::kDragged) != 0;
}

bool carries_text(const StillFrameScriptDataItem& item) {
    return item.text.elements && !item.text.elements->empty();
}

// An item found before a handler ran, still listed after it: the same item,
// not a newer one made at its address.
struct SeenItem {
    StillFrameScriptDataItem* item;
    uint32_t serial;
};

bool still_there(const StillFrameData& frames, const SeenItem& seen) {
    return frames.contains(seen.item) && seen.item->serial == seen.serial;
}

}  // namespace

// ---- the item ----

bool StillFrameScriptDataItem::hit_test(int32_t px, int32_t py) {
    Matrix4x3 transform;
    build_transform(transform, *this, 0.0f, 0.0f, -1.0f, -1.0f);
    // The plane's part of the inverse, divided by the determinant last so an
    // unturned item's border maps exactly onto 0.5.
    const Vector3& a = transform.x_axis;
    const Vector3& b = transform.y_axis;
    const float determinant = a.x * b.y - a.y * b.x;
    if (determinant == 0.0f) return false;
    const float dx = static_cast<float>(px) - transform.position.x;
    const float dy = static_cast<float>(py) - transform.position.y;
    const float local_x = (dx * b.y - dy * b.x) / determinant;
    const float local_y = (dy * a.x - dx * a.y) / determinant;
    // Strictly inside: the border belongs to no item.
    if (!(std::fabs(local_x) < 0.5f && std::fabs(local_y) < 0.5f)) return false;
    if (!(flags & kAlphaTest)) return true;
    return image.sample_hit(local_x + 0.5f, local_y + 0.5f);
}

bool StillFrameScriptDataItem::fire_event(int32_t event) {
    // The table refuses (and logs) an event it does not have.
    return events.fire_event(kPointerTypeName, this, static_cast<S_EVENT>(event));
}

bool StillFrameScriptDataItem::set_event(int32_t event, const char* handler) {
    return events.set_event(kPointerTypeName, *this, event, handler);
}

bool StillFrameScriptDataItem::has_pointer_handler() const {
    for (int32_t event = 0; event < kPointerEventCount; ++event) {
        if (!events.is_empty(event)) return true;
    }
    return false;
}

// ---- the manager ----

bool StillFrameData::contains(const StillFrameScriptDataItem* item) const {
    if (!item) return false;
    for (const StillFrameScriptDataItem* listed : items_) {
        if (listed == item) return true;
    }
    return false;
}

StillFrameScriptDataItem* StillFrameData::selected() const {
    int32_t x = 0;
    int32_t y = 0;
    if (!pointer_pixel(x, y)) return nullptr;
    StillFrameScriptDataItem* best = nullptr;
    int32_t best_order = -1;
    for (int32_t i = items_.count() - 1; i >= 0; --i) {
        StillFrameScriptDataItem* item = items_[i];
        // The handler check comes before the hit test: with the alpha test the
        // hit test spends the image's pending animation.
        if (!item || item->order <= best_order || !item->visible() || dragged(*item) ||
            !item->has_pointer_handler() || !item->hit_test(x, y))
            continue;
        best = item;
        best_order = item->order;
    }
    return best;
}

bool StillFrameData::update_hover() {
    StillFrameScriptDataItem* chosen = selected();
    const SeenItem seen{chosen, chosen ? chosen->serial : 0};
    if (hovered_ && hovered_ != chosen) {
        StillFrameScriptDataItem* left = hovered_;
        if (!dragged(*left)) send_event(left, kOnMouseOut);
        hovered_ = nullptr;
    }
    // The out handler may have deleted the chosen item.
    if (!hovered_ && chosen && still_there(*this, seen)) {
        hovered_ = chosen;
        send_event(chosen, kOnMouseOver);
    }
    return true;
}

bool StillFrameData::on_primary_button(bool pressed) {
    return on_button(pressed ? kOnMouseDown : kOnMouseUp);
}

bool StillFrameData::on_secondary_button(bool pressed) {
    return on_button(pressed ? kOnMouse1Down : kOnMouse1Up);
}

bool StillFrameData::on_button(S_EVENT event) {
    update_hover();
    bool handled = false;
    if (hovered_ && !hovered_->events.is_empty(event)) {
        send_event(hovered_, event);
        handled = true;
    }
    // Handlers may delete items, and a deletion reorders the list: walk the
    // dragged items found now, each one checked again before its call.
    std::vector<SeenItem> dragged_items;
    for (StillFrameScriptDataItem* item : items_) {
        if (dragged(*item) && !item->events.is_empty(event)) dragged_items.push_back({item, item->serial});
    }
    for (const SeenItem& seen : dragged_items) {
        StillFrameScriptDataItem* item = seen.item;
        if (!still_there(*this, seen) || !dragged(*item) || item->events.is_empty(event)) continue;
        send_event(item, event);
    }
    return handled;
}

bool StillFrameData::send_event(StillFrameScriptDataItem* item, int32_t event) {
    if (!valid_event(event))
        return log_script_error("Can't send event [%i] to SF [%s]: No such event", event,
                                item ? item->name.c_str() : "NULL");
    // A text item passes its events to the item carrying it; a chain longer
    // than the list is a loop the tree update has not broken yet.
    StillFrameScriptDataItem* target = item;
    for (int32_t steps = 0; target && steps <= items_.count(); ++steps) {
        if (!carries_text(*target) || !target->link.parent) break;
        target = target->link.parent;
    }
    if (!target) return log_error("Can't send event [%s] to null SF", script_event_name(event));

    const bool listed = contains(target);
    // A handler calling its own item's event keeps the flag for the outer call.
    const bool was_in_handler = (target->flags & StillFrameScriptDataItem::kInHandler) != 0;
    target->flags |= StillFrameScriptDataItem::kInHandler;
    target->fire_event(event);
    // A clear inside the handler frees even the item whose handler runs.
    if (!listed || contains(target)) target->set_flag(StillFrameScriptDataItem::kInHandler, was_in_handler);
    return true;
}
