#pragma once

class CurrentTime;
class StillFrameScriptDataItem;

// The scroll record of a still-frame item: its scroll position, the items
// that control it and the range its children exceed it by.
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
    // One frame: the position from a dragged controller, or the controllers
    // from the position.
    void update(const CurrentTime& time);
    // Where an attached child sits with the scroll applied; false when the
    // owner places it at its own corner.
    bool child_position(const StillFrameScriptDataItem& child, float& x, float& y) const;
    // The controller starts following the pointer; true when it is one of ours.
    bool begin_drag(StillFrameScriptDataItem& controller);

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
};
