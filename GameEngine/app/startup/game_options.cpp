/*
 * Fills one process-wide record of start-up options from the "game" settings. Each read starts
 * again from a default record, so nothing of an earlier read stays behind.
 */
#include "app/startup/game_options.h"

#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

namespace {

// The key's text; none when the key or its value is absent.
std::optional<std::string> read_text(const char* key) {
    IniVariable* variable = find_setting("game", key);
    // A key that is there without a value counts as absent, so no string is built from a null
    // pointer.
    if (!variable || !variable->value()) return std::nullopt;
    return std::string(variable->value());
}

}  // namespace

GameOptions& game_options() {
    static ListedRecord<GameOptions> options;
    return options.get();
}

void read_game_options() {
    GameOptions& s = game_options() = GameOptions();
    s.start_quest = read_text("start_quest");
    s.publisher = read_text("publisher");
    s.intro = read_text("intro");
    s.outro = read_text("outro");
    read_setting("game", "screenshot_width", s.screenshot_width, 1, GameOptions::kMaxScreenshotSide);
    read_setting("game", "screenshot_height", s.screenshot_height, 1, GameOptions::kMaxScreenshotSide);
}
