#pragma once

#include <cstdint>

class CurrentTime;
class SceneCamera;

// What the render core's frame needs of the game above it: the current camera
// and camera mode, and the scene's own passes before drawing. The game core
// installs itself here; without a host no 3D pass runs.
class RenderCoreHost {
public:
    // The mode that stands in for every mode while a camera stack plays.
    static constexpr int32_t kCameraStackModeIndex = 12;
    static constexpr int32_t kCameraModeStillframe = 6;

    virtual ~RenderCoreHost() = default;

    // The current scene's active camera; null when there is none. Opaque to
    // the render core, which hands it back to the host and the registry.
    virtual SceneCamera* current_camera() = 0;
    virtual int32_t camera_kind(const SceneCamera& camera) = 0;
    // The camera mode, or kCameraStackModeIndex while a camera stack plays.
    virtual int32_t camera_mode_index() = 0;
    // The scene's pre-render pass.
    virtual void prepare_scene_render(const CurrentTime& time) = 0;
    // The scene's dynamic shadows for the camera.
    virtual void render_shadow_splits(SceneCamera& camera) = 0;
    // Sets the flag in every object of the current scene; nothing without one.
    virtual void mark_scene_objects(uint32_t flag) = 0;
    // Empty without a current scene.
    virtual const char* current_scene_name() = 0;

    static RenderCoreHost* instance();
    static void set_instance(RenderCoreHost* host);
};
