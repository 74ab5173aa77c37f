/*
 * Resolves what a camera aims at into a pose or a point, and derives a turned pose from a model.
 * Both target functions share one lookup, which asks the controller services for the object or
 * bone and edits the target when a bone is missing. A failed lookup leaves the caller's output
 * untouched.
 */
#include "core/character/camera/camera_target.h"

#include "core/character/camera/camera_controllers.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"

namespace {

// The target's pose; a bone not found is dropped from the target.
bool find_target_pose(CameraTarget& target, Matrix4x3& pose) {
    CameraControllerServices* s = controller_services();
    if (s && s->get_pose(target.object_name.c_str(), target.bone_name.c_str(), pose)) return true;
    if (target.bone_name.empty()) return log_error("Expected object name for camera target");
    log_error("Camera target: Can't find bone [%s] in model [%s]", target.bone_name.c_str(),
              target.object_name.c_str());
    log_error("Remove bone link from this camera target");
    target.bone_name.clear();
    return false;
}

}  // namespace

bool camera_target_pose(CameraTarget& target, Matrix4x3& out) {
    Matrix4x3 pose;
    // Read before the lookup, because a failed lookup empties bone_name and the offset is reset
    // only for a target that had a bone.
    const bool had_bone = !target.bone_name.empty();
    if (!find_target_pose(target, pose)) {
        if (had_bone) target.offset = 0;
        return false;
    }
    out = pose;
    out.position.y += target.offset;
    return true;
}

bool camera_target_point(CameraTarget& target, Vector3& out, const Matrix4x3& reference) {
    if (target.object_name.empty()) {
        // Here out is input as well: with out at the origin, z axis (0, 0, 1) and offset 5 it
        // becomes (0, 0, -5).
        out = vec3_sub(out, vec3_scaled(reference.z_axis, target.offset));
        return true;
    }
    Matrix4x3 pose;
    if (!find_target_pose(target, pose)) return false;
    out = pose.position;
    out.y += target.offset;
    return true;
}

bool get_model_facing_pose(GameObject& model, Matrix4x3& out) {
    Matrix4x3 world;
    if (!model.get_world_matrix(world)) return false;
    out.x_axis = world.z_axis;
    out.y_axis = world.y_axis;
    out.z_axis = {-world.x_axis.x, -world.x_axis.y, -world.x_axis.z};
    out.position = world.position;
    return true;
}
