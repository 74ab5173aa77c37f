#pragma once

#include <cmath>
#include <cstdint>

#include "core/physics/physics_actor.h"

// Header only: the support library does not link the physics code.

// Every cell of the plane y = 0, one unit wide, for marking physics bodies:
// the cell at column x, row z (the unit square from (x, z)) has the handle
// (z + 1001) | (x + 1001) << 16.
class FlatGridCells : public PhysicsGridCells {
public:
    uint32_t find_cell(const Vector3& p, bool /*skip_blocked*/, float /*window*/) const override {
        return cell_at(static_cast<int32_t>(std::floor(p.x)), static_cast<int32_t>(std::floor(p.z)));
    }
    bool get_cell_position(uint32_t cell, Vector3& p) const override {
        const float row = static_cast<float>((cell & 0xFFFF) - 1) - 1000;
        const float column = static_cast<float>((cell >> 16) - 1) - 1000;
        p = {column + 0.5f, 0.0f, row + 0.5f};
        return true;
    }
    float grid_cell_size() const override { return 1.0f; }

    static uint32_t cell_at(int32_t x, int32_t z) {
        return static_cast<uint32_t>(z + 1000 + 1) | (static_cast<uint32_t>(x + 1000 + 1) << 16);
    }
};
