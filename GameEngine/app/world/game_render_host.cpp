/*
 * Answers the render core from the game root and the current scene. Both are looked up again on
 * each call, so the host keeps no state and follows a scene change by itself. Without a scene,
 * marking does nothing and the name is empty.
 */
#include "app/world/game_render_host.h"

#include "app/world/current_scene.h"
#include "app/startup/game_core.h"
#include "core/scene/scene.h"

SceneCamera* GameRenderHost::current_camera() {
    return game_core().get_current_camera();
}

// A playing camera stack hides the stored mode.
int32_t GameRenderHost::camera_mode_index() {
    const GameCore& core = game_core();
    return core.has_state_flag(GameCore::kCameraStackPlaying) ? kCameraStackMode : core.camera_mode;
}

void GameRenderHost::prepare_scene_render(const CurrentTime& time) {
    game_core().prepare_scene_render(time);
}

// The scene's shadow maps come with the shadow code.
void GameRenderHost::render_shadow_splits(SceneCamera& /*camera*/) {}

void GameRenderHost::mark_scene_objects(uint32_t flag) {
    if (Scene* scene = current_scene()) scene->mark_objects(flag);
}

const char* GameRenderHost::current_scene_name() {
    Scene* scene = current_scene();
    return scene ? scene->get_name() : "";
}

GameRenderHost& game_render_host() {
    static GameRenderHost host;
    return host;
}
