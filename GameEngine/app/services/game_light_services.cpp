/*
 * Supplies light code with the current camera's position, the sky light mode and a model's light
 * set, read from the root or the target on demand.
 */
#include "app/services/game_light_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/model/model.h"
#include "core/scene/light.h"

namespace {

class GameLightServices : public LightServices {
public:
    bool camera_position(Vector3& out) override {
        const SceneCamera* camera = game_core().get_current_camera();
        if (!camera) return false;
        out = camera->pose.position;
        return true;
    }
    int32_t sky_light_mode() override { return game_core().get_sky_light_mode(); }
    const char* model_light_set(GameObject& target) override {
        const Model* model = dynamic_cast<const Model*>(&target);
        // The pointer refers to the model's own string, so it must not outlive the model or a
        // change of that string. Null means the target is not a model.
        return model ? model->light_set.c_str() : nullptr;
    }
};

GameLightServices g_light_services;

}  // namespace

LightServices& game_light_services() {
    return g_light_services;
}
