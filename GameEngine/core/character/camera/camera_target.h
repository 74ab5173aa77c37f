#pragma once

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class GameObject;

// What camera stacks and commands aim at: an object, optionally one of its
// bones, raised by the offset.
struct CameraTarget {
    Name128 object_name;
    Name128 bone_name;
    float offset = 0;
};

// The target's pose raised by the offset. A bone that is not found is
// dropped from the target for good.
bool camera_target_pose(CameraTarget& target, Matrix4x3& out);
// The target's point raised by the offset; without an object, out moves
// the offset ahead along the reference pose's view (-z).
bool camera_target_point(CameraTarget& target, Vector3& out, const Matrix4x3& reference);

// The model's world pose turned a quarter turn about its own y axis: x row =
// the z row, z row = the negated x row. False (out untouched) when the model
// has no world pose.
bool get_model_facing_pose(GameObject& model, Matrix4x3& out);
