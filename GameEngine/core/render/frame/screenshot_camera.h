#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"

// The current camera as the save game's screenshot needs it. The camera code
// installs it; without one the picture is drawn from the camera as it is.
class ScreenshotCamera : public EngineSingleton<ScreenshotCamera> {
public:
    virtual ~ScreenshotCamera() = default;

    // Readies the current camera for the picture: its default field of view,
    // then one update at a still time. Nothing without a camera.
    virtual void begin_screenshot() = 0;
    // The camera mode put back to `mode` when it changed since
    // begin_screenshot, and the camera's default field of view.
    virtual void end_screenshot(int32_t mode) = 0;
    // Whether the current scene shows a 2D screen: the picture then draws no scene.
    virtual bool shows_screen() = 0;
};
