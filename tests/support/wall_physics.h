#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/physics/physics_scene.h"

// A physics scene with a wall at a fixed distance along every ray, facing
// the ray unless given a normal of its own; the first ray cast since `rays`
// was last set to 0 is noted.
class WallPhysics : public PhysicsScene {
public:
    float raycast_closest(const Vector3& origin, const Vector3& direction, Vector3& normal, float maximum,
                          uint32_t group_mask) override {
        if (rays++ == 0) {
            ray_origin = origin;
            ray_direction = direction;
            ray_maximum = maximum;
            ray_mask = group_mask;
        }
        if (wall >= maximum) return maximum;
        const bool own = wall_normal.x != 0 || wall_normal.y != 0 || wall_normal.z != 0;
        normal = own ? wall_normal : Vector3{-direction.x, -direction.y, -direction.z};
        return wall;
    }

    float wall = 1000;
    Vector3 wall_normal = {};
    Vector3 ray_origin = {};
    Vector3 ray_direction = {};
    float ray_maximum = 0;
    uint32_t ray_mask = 0;
    int rays = 0;
};
