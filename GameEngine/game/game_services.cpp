/*
 * Looks up the installed services on every call, falling back to one shared default object.
 */
#include "game/game_services.h"

GameServices& game_services() {
    static GameServices defaults;
    GameServices* installed = GameServices::instance();
    return installed ? *installed : defaults;
}
