#pragma once

#include "core/stillframe/still_frame_services.h"

// The still frames' pointer where the test puts it.
class StillFramePointerDouble : public StillFrameServices {
public:
    void pointer_position(float& px, float& py) override {
        px = x;
        py = y;
    }

    float x = 0.0f;
    float y = 0.0f;
};
