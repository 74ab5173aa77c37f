#pragma once

#include <cstdint>

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/game_object.h"
#include "core/render/frame/camera_modes.h"

// A loaded scene as the input system sees it: the main character's handle,
// the controller its model answers with and the current camera, each set by
// the test.
class MainCharacterScene : public CameraControllerServices {
public:
    bool scene_loaded() override { return true; }
    ObjectHandle main_character() override { return main; }
    ModelController* controller_of(GameObject& /*model*/) override { return controller; }
    SceneCamera* current_camera() override { return camera; }

    ObjectHandle main;
    ModelController* controller = nullptr;
    SceneCamera* camera = nullptr;
};

// The root's camera mode and whether a camera stack plays.
class CameraModeDouble : public CameraServices {
public:
    int32_t camera_mode() override { return mode; }
    bool camera_stack_playing() override { return stack_playing; }

    int32_t mode = kCameraModeGame;
    bool stack_playing = false;
};
