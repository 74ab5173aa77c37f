/*
 * Gives the render core its view and scene operations by asking the game core and the current
 * scene at each call. Nothing is cached, so a frame without a scene or camera gets defaults or no
 * work.
 */
#include "app/services/game_render_host.h"

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/scene/scene.h"
#include "core/scene/shadow_manager.h"

RenderView GameRenderHost::current_view() {
    GameCore& core = game_core();
    RenderView view;
    const bool stack_plays = core.has_state_flag(GameCore::kCameraStackPlaying);
    view.camera_mode = stack_plays ? kCameraStackMode : core.camera_mode;
    const SceneCamera* camera = core.get_current_camera();
    // The camera mode is set before this exit, so even a view without a camera carries the right
    // mode.
    if (!camera) return view;
    camera->fill_view(view);
    return view;
}

void GameRenderHost::prepare_scene_render(const CurrentTime& time) {
    game_core().prepare_scene_render(time);
}

// The current scene's shadow splits, fitted to the view the frame draws.
void GameRenderHost::render_shadow_splits(const RenderView& view) {
    Scene* scene = current_scene();
    // The shadows use the view passed in, not a fresh one, so they match what the frame draws.
    if (scene && scene->shadow_manager) scene->shadow_manager->render(view);
}

// The render core's GPU allocation: every model rebuilds its elements.
void GameRenderHost::mark_scene_objects(uint32_t /*flag*/) {
    if (Scene* scene = current_scene()) scene->mark_models_elements_dirty();
}

const char* GameRenderHost::current_scene_name() {
    Scene* scene = current_scene();
    // No scene gives an empty name, never null.
    return scene ? scene->get_name() : "";
}

GameRenderHost& game_render_host() {
    static GameRenderHost host;
    return host;
}
