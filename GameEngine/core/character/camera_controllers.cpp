#include "core/character/camera_controllers.h"

#include "core/character/model_controller.h"
#include "core/foundation/game_object.h"

void FixedCameraState::set_pose(const Matrix4x3& pose, const CurrentTime& /*time*/) {
    target_pose = pose;
}

void set_eye_height_from_controller(FollowCameraState& eye_camera, ModelController* controller) {
    eye_camera.eye_height = controller ? controller->get_eye_height() : 0.0f;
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
