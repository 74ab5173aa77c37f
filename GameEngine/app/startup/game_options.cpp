#include "app/startup/game_options.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

GameOptions& game_options() {
    static ListedRecord<GameOptions> options;
    return options.get();
}

void read_game_options() {
    GameOptions& s = game_options() = GameOptions();
    read_setting("game", "start_quest", s.start_quest);
    read_setting("game", "publisher", s.publisher);
    read_setting("game", "intro", s.intro);
    read_setting("game", "outro", s.outro);
    read_setting("game", "screenshot_width", s.screenshot_width);
    read_setting("game", "screenshot_height", s.screenshot_height);
}
