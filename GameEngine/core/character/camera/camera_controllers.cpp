/*
 * Keeps the shared fly, eye, GTA and fixed controllers in step with the scene and hands their
 * poses to the scene cameras. controller_pose() routes by camera kind, while
 * reset_for_main_character() restarts the two follow cameras before it syncs the fly camera. The
 * current camera is asked for only after scene_loaded() has succeeded, which also proves that the
 * services are installed.
 */
#include "core/character/camera/camera_controllers.h"

#include "core/character/camera/camera_controller_support.h"
#include "core/character/model_controller.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"

ModelController* CameraControllerServices::controller_of(GameObject& model) {
    // The type check makes the downcast to Model valid; the result is still null for a model
    // without a controller.
    if (model.get_type() != kObjectModel) return nullptr;
    return static_cast<Model&>(model).controller;
}

void CameraControllers::release_members() {
    eye_camera.rotation_smoother.release();
    gta_camera.rotation_smoother.release();
    fixed_camera.rotation_smoother.release();
}

void CameraControllers::sync_fly_camera() {
    if (!camera_support::scene_loaded()) return;
    if (ModelController* controller = camera_support::main_controller()) controller->stop_running();
    if (SceneCamera* camera = controller_services()->current_camera()) {
        fly_camera.sync_pose = camera->pose;
        fly_camera.has_sync_pose = true;
        fly_camera.flags = (fly_camera.flags | FlyCamera::kFreeFlight) & ~FlyCamera::kFromSyncPose;
    }
}

void CameraControllers::reset_for_main_character(const CurrentTime& time) {
    fly_camera.reset(3.0f);
    fly_camera.last_step_time = fly_camera.last_look_time = 0;
    fly_camera.yaw_input = fly_camera.pitch_input = 0;

    SceneCamera* camera = camera_support::scene_loaded() ? controller_services()->current_camera() : nullptr;
    for (FollowCameraState* follow : {&eye_camera, &gta_camera}) {
        // The GTA camera's drawn pose holds its turn away from a wall and its
        // tilt towards the feet, which the next frames add again: right after a
        // load it keeps the orientation the player had turned it to.
        Matrix4x3 pose = camera ? camera->pose : Matrix4x3{};
        // Only the axes are replaced, so the position still comes from the drawn camera. The
        // smoothed value is read before restart() runs on the same state.
        if (follow == &gta_camera && follow->orientation_loaded)
            camera_support::set_axes_from(pose, follow->rotation_smoother.value);
        follow->restart(time);
        if (camera) follow->reset_to_pose(pose, time);
        // A loaded orientation counts for one reset; a later one starts from the drawn pose again.
        follow->orientation_loaded = false;
    }
    // Comes after fly_camera.reset() above, so the pose and flags set here are the ones that
    // remain.
    sync_fly_camera();
}

bool CameraControllerPoses::controller_pose(CameraKind kind, SceneCamera& camera, const CurrentTime& time,
                                            Matrix4x3& pose) {
    switch (kind) {
        case CAMERA_KIND_FLY:
            // Without a synced pose the fly camera is seeded from the scene camera's own before
            // its update.
            if (!controllers_.fly_camera.has_sync_pose)
                controllers_.fly_camera.set_pose(camera.pose, {}, true);
            return controllers_.fly_camera.update(time, pose);
        case CAMERA_KIND_EYE:
            return eye_camera_update(controllers_.eye_camera, pose, time);
        case CAMERA_KIND_GTA:
            return gta_camera_update(controllers_.gta_camera, pose, time);
        case CAMERA_KIND_FIXED:
            return fixed_camera_update(time, pose, controllers_.fixed_camera);
        default:
            return false;
    }
}

void CameraControllerPoses::reset_controller(CameraKind kind, const Matrix4x3& target,
                                             const CurrentTime& time) {
    if (kind == CAMERA_KIND_EYE) controllers_.eye_camera.reset_to_pose(target, time);
    if (kind == CAMERA_KIND_GTA) controllers_.gta_camera.reset_to_pose(target, time);
}
