#pragma once

#include "core/render/frame/screenshot_camera.h"

// The current scene camera and camera mode around the save game's screenshot.
class GameScreenshotCamera : public ScreenshotCamera {
public:
    void begin_screenshot() override;
    void end_screenshot(int32_t mode) override;
    bool shows_screen() override;
};

// The one the game core installs.
GameScreenshotCamera& game_screenshot_camera();
