/*
 * Scrolls the children of an owner item by a position per axis that runs from 0 (start) to -1
 * (end), and by a range, the length by which the children overflow the owner. Setup attaches
 * controller items, and a drag begun on one of them lets go of the others. Each update then
 * measures the ranges, sends the owner's script events, reads positions from a dragged controller
 * and places the undragged ones to match. Children take their origin from the same range and
 * position, so controllers and content agree.
 */
#include "core/stillframe/still_frame_scroll.h"

#include <algorithm>

#include "core/foundation/logger.h"
#include "core/script/script_event_table.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/still_frame_services.h"

namespace {

bool controller_dragged(const StillFrameScriptDataItem* item) {
    return item && (item->link.flags & StillFrameLink::kDragged) != 0;
}

// The owner's handler runs with its in-handler flag set, so it cannot delete
// the owner by name; false when it went all the same (a clear).
bool send(StillFrameScriptDataItem& item, S_EVENT event) {
    return item.run_handler("struct StillFrameScriptDataItem", event);
}

// The events of one axis from its old range and the positions; false once a
// handler deleted the owner.
bool send_axis_events(StillFrameScriptDataItem& owner, float old_range, float range, float previous,
                      float position, S_EVENT show, S_EVENT hide, S_EVENT limit_enter, S_EVENT limit_leave) {
    // A range of -1, as left by a reset, counts as unknown: the first update sends show if there
    // is overflow and hide if there is none. After that only a change between zero and non-zero
    // sends either.
    if (old_range <= 0.0f && range != 0.0f && !send(owner, show)) return false;
    if (old_range != 0.0f && range == 0.0f && !send(owner, hide)) return false;
    // Entering a limit needs a changed position, so resting at 0 or -1 does not repeat the event.
    // A previous value above 0 is the reset mark and lets the first update report as well.
    if ((previous > 0.0f || position != previous) && (position == 0.0f || position == -1.0f) &&
        !send(owner, limit_enter))
        return false;
    if ((previous >= 0.0f || previous == -1.0f) && position > -1.0f && position < 0.0f &&
        !send(owner, limit_leave))
        return false;
    return true;
}

// The lookup of one controller for setup; false (logged) for a name not found.
bool find_controller(const StillFrameData& frames, const StillFrameScriptDataItem& owner, const char* name,
                     const char* axis, StillFrameScriptDataItem*& found) {
    found = nullptr;
    // A missing or empty name means the axis has no such controller, which counts as success with
    // a null result.
    if (!name || !*name) return true;
    found = frames.find(name);
    if (!found)
        return log_error("Fail setup scroll [%s]: controller sf %s [%s] not found", owner.name.c_str(), axis,
                         name);
    return true;
}

}  // namespace

void StillFrameScroll::reset() {
    clear_references();
    position_x = position_y = 0.0f;
    // Both this -1 and the 1 in the previous positions lie outside the values an update computes
    // or a position normally takes, so the first update sees a change on an axis that has a
    // controller.
    range_x = range_y = -1.0f;
    grab_pointer_x = grab_pointer_y = 0.0f;
    grab_position_x = grab_position_y = 0.0f;
    previous_x = previous_y = 1.0f;
}

void StillFrameScroll::clear_references() {
    controller_x = controller_y = controller_xy = nullptr;
}

bool StillFrameScroll::setup(const StillFrameData& frames, const char* x_name, const char* y_name,
                             const char* xy_name) {
    StillFrameScriptDataItem* x = nullptr;
    StillFrameScriptDataItem* y = nullptr;
    StillFrameScriptDataItem* xy = nullptr;
    // All three names are resolved before anything is assigned, so an unknown name leaves the
    // present controllers as they were.
    if (!find_controller(frames, *owner, x_name, "X", x)) return false;
    if (!find_controller(frames, *owner, y_name, "Y", y)) return false;
    if (!find_controller(frames, *owner, xy_name, "XY", xy)) return false;
    return assign_controllers(frames, x, y, xy);
}

bool StillFrameScroll::assign_controllers(const StillFrameData& manager, StillFrameScriptDataItem* x,
                                          StillFrameScriptDataItem* y, StillFrameScriptDataItem* xy) {
    // Each conflict is logged before giving up, and no pointer is stored until all the controllers
    // have passed. Null entries are skipped, as an axis may go without one.
    bool free = true;
    for (StillFrameScriptDataItem* controller : {x, y, xy}) {
        if (!controller) continue;
        StillFrameScriptDataItem* user = manager.find_scroll_owner(controller);
        if (!user) continue;
        log_error("Can't assign scroll controller [%s] to [%s] : Already assigned to [%s]",
                  controller->name.c_str(), owner->name.c_str(), user->name.c_str());
        free = false;
    }
    if (!free) return false;
    controller_x = x;
    controller_y = y;
    controller_xy = xy;
    frames = &manager;
    return true;
}

bool StillFrameScroll::begin_drag(StillFrameScriptDataItem& controller) {
    if (!uses_controller(&controller)) return false;
    float pointer_x = 0.0f;
    float pointer_y = 0.0f;
    current_pointer_position(pointer_x, pointer_y);
    StillFrameLink& link = controller.link;
    link.clear();
    link.flags = StillFrameLink::kLinked | StillFrameLink::kDragged;
    // The distance from pointer to item at the grab is kept, so the knob need not jump to the
    // pointer.
    link.offset_x = controller.x - pointer_x;
    link.offset_y = controller.y - pointer_y;

    // The other controllers stop following the pointer; an item serving on
    // two axes keeps its own drag.
    auto let_go = [&controller](StillFrameScriptDataItem* other) {
        if (other && other != &controller) other->link.clear();
    };
    // The XY role is tested first, so an item that also serves as X or Y drags as XY. Its zero
    // offsets put its coordinates in the same terms as the grab pointer, which update subtracts
    // them from.
    if (&controller == controller_xy) {
        let_go(controller_x);
        let_go(controller_y);
        grab_pointer_x = pointer_x;
        grab_pointer_y = pointer_y;
        grab_position_x = position_x;
        grab_position_y = position_y;
        link.offset_x = 0.0f;
        link.offset_y = 0.0f;
    } else if (&controller == controller_x) {
        let_go(controller_y);
        let_go(controller_xy);
    } else {
        let_go(controller_x);
        let_go(controller_xy);
    }
    return true;
}

bool StillFrameScroll::update(const CurrentTime& /*time*/) {
    const float old_range_x = range_x;
    const float old_range_y = range_y;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    if (frames && frames->children_bounds(owner, left, top, right, bottom)) {
        // Only the span of the children counts, not where they have been scrolled to. Children 500
        // wide in an owner 300 wide give a range of 200; children that fit give 0.
        range_x = std::max(0.0f, (right - left) - owner->width);
        range_y = std::max(0.0f, (bottom - top) - owner->height);
    } else {
        range_x = range_y = 0.0f;
    }

    // Handlers may change the controllers (a deleted one is dropped from the
    // record), so each is read afresh after the events.
    if ((controller_x || controller_xy) &&
        !send_axis_events(*owner, old_range_x, range_x, previous_x, position_x, kOnScrollXShow,
                          kOnScrollXHide, kOnScrollXLimitEnter, kOnScrollXLimitLeave))
        return false;
    if ((controller_y || controller_xy) &&
        !send_axis_events(*owner, old_range_y, range_y, previous_y, position_y, kOnScrollYShow,
                          kOnScrollYHide, kOnScrollYLimitEnter, kOnScrollYLimitLeave))
        return false;
    // Recorded after the events but before the drag below moves the positions, so the limit events
    // caused by a drag go out on the next update.
    previous_x = position_x;
    previous_y = position_y;

    const StillFrameScriptDataItem& box = *owner;
    // A knob as wide (or tall) as its track has no travel: the position stays.
    if (controller_dragged(controller_x) && box.width != controller_x->width)
        position_x = (box.x - controller_x->x) / (box.width - controller_x->width);
    // The inverse of the placement further down. With a box at y 100 and height 200, a knob of
    // height 40 dragged to y 180 gives (100 - 180) / 160 = -0.5.
    if (controller_dragged(controller_y) && box.height != controller_y->height)
        position_y = (box.y - controller_y->y) / (box.height - controller_y->height);
    if (controller_dragged(controller_xy)) {
        // The content moves as far as the pointer does. With range 200, grabbed at position -0.25
        // and pointer 300, a move to 260 gives -0.25 - 40 / 200 = -0.45, so the content offset
        // goes from -50 to -90. A zero range would divide by zero, so the position is then kept.
        if (range_x != 0.0f) position_x = grab_position_x - (grab_pointer_x - controller_xy->x) / range_x;
        if (range_y != 0.0f) position_y = grab_position_y - (grab_pointer_y - controller_xy->y) / range_y;
        position_x = std::clamp(position_x, -1.0f, 0.0f);
        position_y = std::clamp(position_y, -1.0f, 0.0f);
    }

    if (controller_x && !controller_dragged(controller_x))
        controller_x->x = box.x - (box.width - controller_x->width) * position_x;
    // Runs after the positions are final, so a bar knob follows an XY drag within the same update.
    // A dragged knob is left alone, since it is the source of the position.
    if (controller_y && !controller_dragged(controller_y))
        controller_y->y = box.y - (box.height - controller_y->height) * position_y;
    if (controller_xy && !controller_dragged(controller_xy)) {
        controller_xy->x = box.x - (box.width - controller_xy->width) * position_x;
        controller_xy->y = box.y - (box.height - controller_xy->height) * position_y;
    }
    return true;
}

bool StillFrameScroll::child_position(const StillFrameScriptDataItem& /*child*/, float& x, float& y) const {
    // The position is zero or negative, so scrolling shifts children left and up: range 200 at
    // -0.5 puts them 100 left of the owner's edge. The origin is the same for every child.
    x = owner->x + range_x * position_x;
    y = owner->y + range_y * position_y;
    return true;
}

float StillFrameScroll::wrap_x(float value) const {
    // Turns a distance into a fraction of the range, so 50 in a range of 200 is 0.25. Without
    // overflow there is nothing to divide by, and the current position is returned with its sign
    // turned, in the same positive sense.
    return range_x != 0.0f ? value / range_x : -position_x;
}

float StillFrameScroll::wrap_y(float value) const {
    return range_y != 0.0f ? value / range_y : -position_y;
}
