/*
 * Keeps a scene's rain state only while the rain is shown: show_rain(true) creates it when there
 * is none, show_rain(false) deletes it, and hiding without one succeeds.
 */
#include "core/foundation/logger.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"

bool Scene::show_rain(bool visible) {
    log_message("<<%s Rain>>", visible ? "Show" : "Hide");
    if (visible && !rain) create_rain();
    if (!visible && !rain) return true;
    // Reached when create_rain() left no state, for example because no map entry was found or made
    // for the scene's name.
    if (!rain) return log_error("Can't show rain: Create rain for scene first");
    rain->flags = visible ? rain->flags | RainState::kShown : rain->flags & ~RainState::kShown;
    if (!(rain->flags & RainState::kShown)) destroy_rain();
    return true;
}

bool Scene::create_rain() {
    if (rain) return log_error("Can't create rain map: already exist for scene [%s]", get_name());
    RainMapDataManager* maps = RainMapDataManager::instance();
    X4RainMapData* entry = maps ? maps->find_or_create(get_name()) : nullptr;
    if (!entry) return log_error("Required rain map for scene [%s]", get_name());
    rain = RainState::create(*entry, *this);
    return true;
}

bool Scene::destroy_rain() {
    if (rain) {
        // Popping comes first because it needs the state alive.
        if (rain->pushed()) rain->pop();
        delete rain;
        rain = nullptr;
    }
    return true;
}
