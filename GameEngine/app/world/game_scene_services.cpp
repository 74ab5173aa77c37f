/*
 * Lets the scene code reach the game root through the SceneServices interface. One stateless
 * object forwards each request, fetching the root anew where it needs it.
 */
#include "app/world/game_scene_services.h"

#include "app/startup/game_core.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/time_system.h"
#include "core/scene/scene_services.h"

namespace {

class GameSceneServices : public SceneServices {
public:
    void report_progress(int32_t stage, float fraction) override { report_loading_progress(stage, fraction); }
    int32_t camera_mode() override {
        GameCore& root = game_core();
        // A playing camera stack reports 12 whatever mode is stored.
        return (root.state_flags & GameCore::kCameraStackPlaying) ? 12 : root.camera_mode;
    }
    ObjectHandle main_character() override { return game_core().get_main_character(); }
    // The handle is ignored: the root acts on the character the scene names at that moment.
    bool unselect_character(ObjectHandle /*handle*/) override {
        return game_core().signal_main_character_unselected();
    }
    bool select_character(ObjectHandle /*handle*/) override {
        const CurrentTime now;
        return game_core().signal_main_character_selected(now);
    }
};

GameSceneServices g_services;

}  // namespace

SceneServices& game_scene_services() {
    return g_services;
}
