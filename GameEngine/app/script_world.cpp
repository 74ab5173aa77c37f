/*
 * Ends the main loop on request of the scripts, for quitting or for a restart.
 */
#include "app/script_world.h"

#include "app/game_core.h"
#include "app/main_loop.h"
#include "core/foundation/logger.h"

namespace {

void leave_game() {
    GameCore& core = game_core();
    core.exit_code = 2;
    if (core.main_loop) core.main_loop->stop();
    log_system("Exit");
    if (Logger* logger = Logger::instance()) logger->flush();
}

}  // namespace

void ScriptWorld::quit_game() {
    log_message("Called exit from script");
    leave_game();
}

void ScriptWorld::restart_game() {
    log_message("Called restart from script");
    // Set before the loop is stopped, so the request already stands when the loop ends.
    game_core().relaunch_requested = true;
    leave_game();
}
