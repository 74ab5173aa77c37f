/*
 * Lets the camera controllers reach the game through the game core, and gives the scene cameras
 * their poses from those controllers. Both objects are made at their first use.
 */
#include "app/services/game_camera_controller_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/camera_controllers.h"

namespace {

class GameCameraControllerServices : public CameraControllerServices {
public:
    bool scene_loaded() override { return game_core().is_scene_loaded(); }
    ObjectHandle main_character() override {
        // An empty handle while no scene is loaded; the core is asked for the character only after
        // that test.
        return game_core().is_scene_loaded() ? game_core().get_main_character() : ObjectHandle();
    }
    SceneCamera* current_camera() override { return game_core().get_current_camera(); }
    CameraControllers* controllers() override { return &game_core().camera_controllers; }
    PhysicsScene* physics_scene() override { return game_core().get_physics_scene(); }
    bool get_pose(const char* object, const char* bone, Matrix4x3& out) override {
        // A missing bone fails quietly: the target then drops it.
        return ::get_pose(object, out, bone,
                          GameCore::kPoseMarkModel | GameCore::kPoseMissingBoneGivesObject |
                              GameCore::kPoseMissingBoneFails);
    }
};

}  // namespace

CameraControllerServices& game_camera_controller_services() {
    static GameCameraControllerServices services;
    return services;
}

CameraPoseSources& game_camera_pose_sources() {
    // The core's controllers are bound once, at the first call.
    static CameraControllerPoses poses(game_core().camera_controllers);
    return poses;
}
