/*
 * Forwards the render core's rain map calls to the installed data manager, looking it up on each
 * call so that it may be installed or removed at different times.
 */
#include "app/services/game_rain_maps.h"

#include "core/render/frame/render_rain_hook.h"
#include "core/scene/rain_map_data.h"

namespace {

class GameRainMaps : public RenderRainHook {
public:
    bool initialize() override {
        RainMapDataManager* maps = RainMapDataManager::instance();
        // A missing manager reports success, so a game without rain maps does not fail render
        // start-up; false comes only from the manager itself.
        return !maps || maps->initialize();
    }
    bool allocate_rain_maps() override {
        RainMapDataManager* maps = RainMapDataManager::instance();
        return !maps || maps->allocate_all();
    }
    void release_rain_maps() override {
        if (RainMapDataManager* maps = RainMapDataManager::instance()) maps->release_all();
    }
    void release() override {
        if (RainMapDataManager* maps = RainMapDataManager::instance()) maps->release();
    }
};

GameRainMaps g_rain_maps;

}  // namespace

RenderRainHook& game_render_rain_hook() {
    return g_rain_maps;
}
