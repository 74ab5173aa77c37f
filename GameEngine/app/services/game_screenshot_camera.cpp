/*
 * Holds the current camera at its default field of view for a picture and settles the camera mode
 * afterwards. The calls share no stored state: end_screenshot is told the mode to return to, and a
 * missing camera is passed over.
 */
#include "app/services/game_screenshot_camera.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"

void GameScreenshotCamera::begin_screenshot() {
    SceneCamera* camera = game_core().get_current_camera();
    if (!camera) return;
    // A still moment: the picture shows the camera where it is.
    const CurrentTime still(0.0);
    camera->set_fov(still, SceneCamera::kDefaultFov);
    camera->update(still);
}

void GameScreenshotCamera::end_screenshot(int32_t mode) {
    GameCore& core = game_core();
    const bool stack_plays = core.has_state_flag(GameCore::kCameraStackPlaying);
    const int32_t now = stack_plays ? kCameraStackMode : core.camera_mode;
    if (now != mode) {
        // While the stack plays, its mode comes from the flag, so the stored mode is left alone.
        if (!stack_plays) core.camera_mode = mode;
        core.apply_camera_mode(false, CurrentTime(0.0));
    }
    // Asked for again, because applying the mode can change which camera is current.
    if (SceneCamera* camera = core.get_current_camera())
        camera->set_fov(CurrentTime(0.0), SceneCamera::kDefaultFov);
}

bool GameScreenshotCamera::shows_screen() {
    const char* screen = game_core().get_current_screen_name();
    return screen && screen[0] != '\0';
}

GameScreenshotCamera& game_screenshot_camera() {
    static GameScreenshotCamera camera;
    return camera;
}
