#include "app/services/game_rain_services.h"

#include "core/model/x4_material.h"
#include "core/scene/light_set.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"

namespace {

// A rain material is a plain material of the block's group: its colour rows
// are those of the scene's light set in force at the sky's time of day.
class GameRainServices : public RainServices {
public:
    bool load_material(Scene& scene, const char* name, RainMaterial& material) override {
        if (!name || !*name) return false;
        const LightSet* light_set =
            scene.light_sets().get_default_light_set(SceneLightSets::kCurrentTimeOfDay);
        if (!light_set) return false;
        X4Material colors;
        colors.params.group = material.group;
        colors.apply_color_set(*light_set);
        material.rows[0] = colors.colors[0];
        material.rows[1] = colors.colors[1];
        return true;
    }
};

}  // namespace

RainServices& game_rain_services() {
    static GameRainServices services;
    return services;
}
