#include <cstdio>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "game/scene_action_data_manager.h"

// "actions": a scene's screen actions as the game reads them.

namespace content_tool {

// Reads the scene's screen actions through their resource record, as the
// game does, and prints its screens and actions.
bool show_screen_actions(const char* scene) {
    X4SceneActionData record(scene);
    if (record.entry.has(kResourceUnavailable)) return log_error("Can't find screen actions [%s.as]", scene);
    if (!record.load_header()) return false;
    for (const ScreenActionScreen& screen : record.screens()->screens) {
        std::printf("screen\t%s\t%zu\n", screen.name.c_str(), screen.items.size());
        for (const ScreenAction& action : screen.items) {
            int32_t cells = 0;
            for (uint32_t word : action.grid.words) cells += __builtin_popcount(word);
            std::printf("action\t%s\t%i\t%i\t%i\t%g\t%g\t%g\t%i\t%i\n", action.name.c_str(), action.order,
                        action.help_x, action.help_y, action.color[0], action.color[1], action.color[2],
                        action.flags, cells);
        }
    }
    return true;
}

}  // namespace content_tool
