#pragma once

#include "core/foundation/vector_math.h"
#include "platform/physics/physics_types.h"

// The layer's poses are column-major: column c is our row c.
inline platform::phys::Mat34 to_sdk_pose(const Matrix4x3& pose) {
    const Vector3* axes[3] = {&pose.x_axis, &pose.y_axis, &pose.z_axis};
    platform::phys::Mat34 out;
    for (int c = 0; c < 3; ++c) {
        out.m.m[0][c] = axes[c]->x;
        out.m.m[1][c] = axes[c]->y;
        out.m.m[2][c] = axes[c]->z;
    }
    out.t = platform::phys::Vec3{pose.position.x, pose.position.y, pose.position.z};
    return out;
}
