#pragma once

#include "core/character/camera/camera_target.h"
#include "core/character/camera/camera_walls.h"
#include "core/character/camera/fixed_camera.h"
#include "core/character/camera/fly_camera.h"
#include "core/character/camera/follow_camera.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
struct CameraControllers;
class ModelController;
class PhysicsScene;

// What the camera controllers ask of the game. The application installs the
// real one; without one there is no scene, no main character and no camera.
class CameraControllerServices : public EngineSingleton<CameraControllerServices> {
public:
    virtual ~CameraControllerServices() = default;

    virtual bool scene_loaded() { return false; }
    // Empty without a main character.
    virtual ObjectHandle main_character() { return ObjectHandle(); }
    // The model's controller; none for an object that is no model or has none.
    virtual ModelController* controller_of(GameObject& model);
    // The current scene's active camera.
    virtual SceneCamera* current_camera() { return nullptr; }
    // The game's shared controllers, which the input listeners steer.
    virtual CameraControllers* controllers() { return nullptr; }
    virtual PhysicsScene* physics_scene() { return nullptr; }
    // The pose of an object (or one of its bones) or waypoint by name; quiet
    // when the object or its bone is missing.
    virtual bool get_pose(const char* /*object*/, const char* /*bone*/, Matrix4x3& /*out*/) { return false; }
};

// The installed services; none without.
inline CameraControllerServices* controller_services() {
    return CameraControllerServices::instance();
}

// The four shared camera controllers.
struct CameraControllers {
    // Frees the smoothers' samples; the last step of the process exit.
    void release_members();
    // With a scene: the main controller stops running and the fly camera
    // restarts from the active camera's pose.
    void sync_fly_camera();
    // Restarts every controller for a newly selected main character.
    void reset_for_main_character(const CurrentTime& time);

    FlyCamera fly_camera;
    FollowCameraState eye_camera;
    FixedCameraState fixed_camera;
    FollowCameraState gta_camera;
};

// The scene cameras' way to the shared controllers.
class CameraControllerPoses : public CameraPoseSources {
public:
    explicit CameraControllerPoses(CameraControllers& controllers) : controllers_(controllers) {}

    // The fly, eye, GTA or fixed camera's pose; false for any other kind and
    // when the controller keeps the pose.
    bool controller_pose(CameraKind kind, SceneCamera& camera, const CurrentTime& time,
                         Matrix4x3& pose) override;
    // The eye or GTA camera restarts turned to the target.
    void reset_controller(CameraKind kind, const Matrix4x3& target, const CurrentTime& time) override;

private:
    CameraControllers& controllers_;
};
