/*
 * Keeps a single sky dome in a function-local static and registers that one object both as the Sky
 * and as the render core's hook, so the two pointers have to change together.
 */
#include "app/startup/game_sky.h"

#include <memory>

#include "core/model/model_settings.h"
#include "core/render/frame/render_sky_hook.h"
#include "core/scene/sky.h"

namespace {

// The "render-cache" settings that keep the dome's buffers are read with the model code's.
class GameSky : public Sky {
public:
    bool buffers_cached() const override {
        return model_settings().render_cache.enable_render_caching[CacheRenderTime_SKY];
    }
};

std::unique_ptr<GameSky>& installed_dome() {
    static std::unique_ptr<GameSky> dome;
    return dome;
}

}  // namespace

void install_sky_dome() {
    std::unique_ptr<GameSky>& dome = installed_dome();
    dome = std::make_unique<GameSky>();
    Sky::set_instance(dome.get());
    RenderSkyHook::set_instance(dome.get());
}

void remove_sky_dome() {
    std::unique_ptr<GameSky>& dome = installed_dome();
    if (!dome) return;
    // Both pointers are cleared before the dome is deleted, so neither ever names a freed object.
    RenderSkyHook::set_instance(nullptr);
    Sky::set_instance(nullptr);
    dome.reset();
}
