#pragma once

#include <cstdint>

#include "core/character/camera/camera_walls.h"
#include "core/foundation/smoothers.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class ModelController;

// The eye camera (first person, at the main character's head) and the GTA
// camera (third person, behind the main character).
struct FollowCameraState {
    FollowCameraState();
    ~FollowCameraState();
    FollowCameraState(FollowCameraState&& other) noexcept;
    FollowCameraState& operator=(FollowCameraState&& other) noexcept;

    // The smoother restarts; with a scene, the eye height becomes the main
    // controller's, with no blend running.
    void restart(const CurrentTime& time);
    // Restarts, then turns the smoother to the pose's rotation at once.
    void reset_to_pose(const Matrix4x3& pose, const CurrentTime& time);
    // Runs the eye-height blend and advances the smoother.
    void update_eye_height(const CurrentTime& time);
    // Starts a blend toward the height when it is a new target.
    void blend_eye_height_to(float height, const CurrentTime& time);

    // Saved with the scene: the smoother, the offset, the forward offset, the
    // eye heights and the blend. Bytes moved or the first negative result; a
    // failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // GTA camera: added to the anchor point. Eye camera: saved, not used.
    Vector3 offset = {};
    // Eye camera: how far the eye moves along its z axis (0 = none).
    float forward_offset = 0;
    // Three samples, 0.2, 0.3 and 0.4 s; the input listeners turn its target.
    QuadSmooth rotation_smoother;
    float eye_height = 0;
    float previous_eye_height = 0;
    float target_eye_height = 0;
    // Game time the blend began; 0 while none runs.
    float blend_start = 0;
    float blend_duration = 0.2f;
    // GTA camera: its turn away from a wall it was pressed against; not saved.
    CameraWallTurn wall_turn;
    // Set by a load, taken by the next reset for the main character: the GTA
    // camera keeps its own orientation there instead of the drawn pose.
    bool orientation_loaded = false;
};

// The camera's eye heights become the controller's (0 without one), no blend.
void set_eye_height_from_controller(FollowCameraState& camera, ModelController* controller);

// The frame's pose of each controller. Without a main character the eye
// camera keeps its position and the GTA camera its whole pose (false).
bool eye_camera_update(FollowCameraState& eye, Matrix4x3& out, const CurrentTime& time);
bool gta_camera_update(FollowCameraState& gta, Matrix4x3& out, const CurrentTime& time);
