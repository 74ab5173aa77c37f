#include "core/stillframe/still_frame_scroll.h"

void StillFrameScroll::reset() {
    clear_references();
    position_x = position_y = 0.0f;
    range_x = range_y = -1.0f;
    grab_pointer_x = grab_pointer_y = 0.0f;
    grab_position_x = grab_position_y = 0.0f;
    previous_x = previous_y = 1.0f;
}

void StillFrameScroll::clear_references() {
    controller_x = controller_y = controller_xy = nullptr;
}

void StillFrameScroll::update(const CurrentTime& /*time*/) {}

bool StillFrameScroll::child_position(const StillFrameScriptDataItem& /*child*/, float& /*x*/,
                                      float& /*y*/) const {
    return false;
}

bool StillFrameScroll::begin_drag(StillFrameScriptDataItem& controller) {
    return uses_controller(&controller);
}
