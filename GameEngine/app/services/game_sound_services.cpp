/*
 * Answers the sound code's questions from the game core, the main window and the saved game,
 * reading them at each call and keeping no copy. A source that does not exist gets a neutral
 * answer: no window counts as active, and no saved game gives an empty scene name.
 */
#include "app/services/game_sound_services.h"

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "core/scene/x4_pose.h"
#include "core/sound/sound_services.h"

namespace {

class GameSoundServices : public SoundServices {
public:
    bool hard_paused() override { return game_core().hard_pause; }
    bool window_active() override {
        const ThisMainWindow* window = ThisMainWindow::instance();
        return !window || window->active();
    }
    // A negative exit code means the game goes on, so 0 already counts as quitting.
    bool quitting() override { return game_core().exit_code >= 0; }
    const char* scene_name() override {
        const SaveGame* game = SaveGame::instance();
        return game ? game->scene.c_str() : "";
    }
    bool find_waypoint(const char* name, Vector3& position) override {
        // Sounds go to point waypoints; a missing one is logged.
        const X4Pose* waypoint = game_core().find_waypoint(X4Pose::kPoint, name, true);
        if (!waypoint) return false;
        position = waypoint->pose.position;
        return true;
    }
};

GameSoundServices g_sound_services;

}  // namespace

SoundServices& game_sound_services() {
    return g_sound_services;
}
