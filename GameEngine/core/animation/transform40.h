#pragma once

#include "core/foundation/vector_math.h"

// A local bone pose: rotation, then position, then scale; ten floats in files.
struct Transform40 {
    Quaternion rotation;
    Vector3 position;
    Vector3 scale;
};

static_assert(sizeof(Transform40) == 40, "Transform40 is ten floats");

// The ten floats in their stored order.
inline float* transform40_components(Transform40& pose) {
    return &pose.rotation.x;
}
inline const float* transform40_components(const Transform40& pose) {
    return &pose.rotation.x;
}

// Rotation (0, 0, 0, 1), position 0, scale 1.
Transform40 transform40_identity();
// From the ten stored floats in their order.
Transform40 transform40_from_floats(const float (&values)[10]);
// Axis rows: the identity rows scaled by the scale, times the rotation;
// position row: the position.
void transform40_to_matrix(const Transform40& pose, Matrix4x3& out);
