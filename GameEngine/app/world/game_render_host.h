#pragma once

#include "core/render/frame/render_core_host.h"

// The game core as the render core sees it: the current scene's camera and
// camera mode, and the scene's passes before drawing.
class GameRenderHost : public RenderCoreHost {
public:
    SceneCamera* current_camera() override;
    int32_t camera_mode_index() override;
    void prepare_scene_render(const CurrentTime& time) override;
    void render_shadow_splits(SceneCamera& camera) override;
    void mark_scene_objects(uint32_t flag) override;
    const char* current_scene_name() override;
};

// The one the game core installs.
GameRenderHost& game_render_host();
