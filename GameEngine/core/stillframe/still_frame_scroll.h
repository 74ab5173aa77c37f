#pragma once

class CurrentTime;
class StillFrameData;
class StillFrameScriptDataItem;

// The scroll record of a still-frame item: its scroll position, the items
// that control it and the range its children exceed it by. A controller
// serves one owner at a time.
struct StillFrameScroll {
    explicit StillFrameScroll(StillFrameScriptDataItem* item) : owner(item) { reset(); }

    // No controllers, position 0, range -1, previous positions 1.
    void reset();
    // The controllers dropped.
    void clear_references();
    bool has_controllers() const { return controller_x || controller_y || controller_xy; }
    bool uses_controller(const StillFrameScriptDataItem* item) const {
        return item && (controller_x == item || controller_y == item || controller_xy == item);
    }

    // The controllers by name ("setupScroll"); an absent or empty name sets
    // none. A name not found fails (logged) and changes nothing.
    bool setup(const StillFrameData& frames, const char* x_name, const char* y_name, const char* xy_name);
    // Stores all three (absent ones as none) only when no item of the
    // manager already uses one of them; each one in use is logged.
    bool assign_controllers(const StillFrameData& frames, StillFrameScriptDataItem* x,
                            StillFrameScriptDataItem* y, StillFrameScriptDataItem* xy);
    // One frame: the ranges from the children, the scroll events, then the
    // position from a dragged controller, or the controllers from the
    // position. Run only while the owner has a controller. False when an
    // event's handler deleted the owner (and so this record).
    bool update(const CurrentTime& time);
    // The corner an attached child's offset counts from: the owner's corner
    // moved by the scrolled part of the ranges. Always true.
    bool child_position(const StillFrameScriptDataItem& child, float& x, float& y) const;
    // The controller starts following the pointer and the other controllers
    // let go; false when it is not one of ours.
    bool begin_drag(StillFrameScriptDataItem& controller);

    // Pixels as a fraction of the range ("wrapScrollX"/"wrapScrollY"); with
    // no range the current scroll value (0..1), so the position stays.
    float wrap_x(float value) const;
    float wrap_y(float value) const;

    StillFrameScriptDataItem* owner = nullptr;
    // The scroll fraction negated: 0 shows the start, -1 the end.
    float position_x = 0.0f;
    float position_y = 0.0f;
    StillFrameScriptDataItem* controller_x = nullptr;
    StillFrameScriptDataItem* controller_y = nullptr;
    StillFrameScriptDataItem* controller_xy = nullptr;
    float range_x = -1.0f;
    float range_y = -1.0f;
    float grab_pointer_x = 0.0f;
    float grab_pointer_y = 0.0f;
    float grab_position_x = 0.0f;
    float grab_position_y = 0.0f;
    float previous_x = 1.0f;
    float previous_y = 1.0f;
    // The manager the controllers were assigned from; its items give the
    // children's bounds.
    const StillFrameData* frames = nullptr;
};
