#pragma once

#include "core/render/frame/render_core_host.h"

// The game core as the render core sees it: the view of the current scene's
// camera in the camera mode, and the scene's passes before drawing.
class GameRenderHost : public RenderCoreHost {
public:
    // Filled from the current scene camera; the mode is kCameraStackMode while
    // a camera stack plays.
    RenderView current_view() override;
    void prepare_scene_render(const CurrentTime& time) override;
    void render_shadow_splits(const RenderView& view) override;
    void mark_scene_objects(uint32_t flag) override;
    const char* current_scene_name() override;
};

// The one the game core installs.
GameRenderHost& game_render_host();
