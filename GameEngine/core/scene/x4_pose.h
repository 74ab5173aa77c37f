#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

// A named placement of a scene: a waypoint.
struct X4Pose {
    enum Kind : int32_t {
        kPoint = 0,
        kTrigger = 1,
        kModel = 2,
        kCamera = 3,
        kParticle = 4,
        kLight = 5,
        kVolume = 6,
    };

    Name128 name;
    int32_t kind = kPoint;
    Matrix4x3 pose = {};
};
