#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class GameObject;
class ModelController;

// The eye camera's following state: its orientation smoother and eye height.
// The smoothing comes with the camera code; until then nothing moves.
struct FollowCameraState {
    // Restarts the orientation smoother at the time.
    void restart(const CurrentTime& /*time*/) {}
    // Resets the smoother to the pose's orientation at the time.
    void reset_orientation(const Matrix4x3& /*pose*/, const CurrentTime& /*time*/) {}
    void update(const CurrentTime& /*time*/) {}

    // Saved with the scene: the offset, the setting, the eye height. Bytes
    // moved or the first negative result; a failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    float eye_height = 0;
    // The first-person camera's offset from the eye and its fourth setting,
    // set by the scripts.
    Vector3 fps_offset = {};
    float fps_setting = 0;
};

// The fixed camera: a target pose and a distance from it.
struct FixedCameraState {
    void set_pose(const Matrix4x3& pose, const CurrentTime& time);
    // Saved with the scene: the distance, then the target pose.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    Matrix4x3 target_pose = {};
    float distance = 0;
};

// The camera controllers the root holds in place.
struct CameraControllers {
    // Frees what the members hold; the last step of the process exit.
    void release_members() {}
    // Lines the fly camera up with the current camera.
    void sync_fly_camera() {}
    // Restarts the controllers that follow the main character.
    void reset_for_main_character(const CurrentTime& /*time*/) {}

    FollowCameraState eye_camera;
    FixedCameraState fixed_camera;
    // The third-person camera follows as the eye camera does.
    FollowCameraState gta_camera;
};

// The eye height becomes the controller's (0 without one).
void set_eye_height_from_controller(FollowCameraState& eye_camera, ModelController* controller);

// The model's world pose turned a quarter turn about its own y axis: x row =
// the z row, z row = the negated x row. False (out untouched) when the model
// has no world pose.
bool get_model_facing_pose(GameObject& model, Matrix4x3& out);
