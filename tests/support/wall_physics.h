#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/physics/physics_scene.h"

// A physics scene with a wall at a fixed distance along every ray; the last
// ray is noted.
class WallPhysics : public PhysicsScene {
public:
    float raycast_closest(const Vector3& origin, const Vector3& direction, Vector3& /*normal*/, float maximum,
                          uint32_t group_mask) override {
        ray_origin = origin;
        ray_direction = direction;
        ray_maximum = maximum;
        ray_mask = group_mask;
        return wall < maximum ? wall : maximum;
    }

    float wall = 1000;
    Vector3 ray_origin = {};
    Vector3 ray_direction = {};
    float ray_maximum = 0;
    uint32_t ray_mask = 0;
};
