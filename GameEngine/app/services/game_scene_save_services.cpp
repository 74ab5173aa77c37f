/*
 * Moves game-side scene state to and from a DataStream by forwarding to each object's own save and
 * load. Every save is paired with a load that must consume the same form, since whatever follows
 * in the stream starts where the previous part ended. Where the scene passes null for an optional
 * part, a temporary stands in for it, so the record has the same sequence of parts with or without
 * it. The returned integers are the counts those calls give.
 */
#include "app/services/game_scene_save_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/teleport_points.h"
#include "core/foundation/data_stream.h"
#include "core/scene/scene_save_services.h"
#include "game/screen_action_state.h"
#include "game/triggers_core.h"

namespace {

class GameSceneSaveServices : public SceneSaveServices {
public:
    int32_t save_camera(DataStream& stream, SceneCamera& camera) override { return camera.save(stream); }
    int32_t load_camera(DataStream& stream, SceneCamera& camera) override { return camera.load(stream); }

    // A scene without a set writes an empty one and drops a stored one.
    int32_t save_triggers(DataStream& stream, TriggersCore* triggers) override {
        if (triggers) return triggers->save(stream);
        return TriggersCore().save(stream);
    }
    int32_t load_triggers(DataStream& stream, TriggersCore* triggers) override {
        if (triggers) return triggers->load(stream);
        // Read past and dropped: the handles name no trigger of this scene.
        TriggersCore dropped;
        const int32_t read = dropped.load(stream);
        // The set lives for this call alone, so what it loaded is freed here, after the count has
        // been taken.
        dropped.triggers.free();
        return read;
    }

    // A scene without a list writes an empty one and drops a stored one.
    int32_t save_teleport_points(DataStream& stream, TeleportPointList* points) override {
        if (points) return points->save(stream);
        return TeleportPointList().save(stream);
    }
    int32_t load_teleport_points(DataStream& stream, TeleportPointList* points) override {
        if (points) return points->load(stream);
        TeleportPointList dropped;
        return dropped.load(stream);
    }

    int32_t save_screen_actions(DataStream& stream, ScreenActionState* actions) override {
        if (actions) return actions->save(stream);
        return ScreenActionState().save(stream);
    }
    int32_t load_screen_actions(DataStream& stream, ScreenActionState* actions) override {
        if (actions) return actions->load(stream);
        ScreenActionState dropped;
        return dropped.load(stream);
    }

    int32_t save_camera_states(DataStream& stream) override {
        const CameraControllers& controllers = game_core().camera_controllers;
        int32_t total = 0;
        // Eye, fixed and third-person states are written in this order, and load_camera_states
        // reads them in the same one. When add_count returns false the remaining controllers are
        // skipped and the total so far is returned.
        if (!add_count(total, controllers.eye_camera.save(stream)) ||
            !add_count(total, controllers.fixed_camera.save(stream)))
            return total;
        add_count(total, controllers.gta_camera.save(stream));
        return total;
    }
    int32_t load_camera_states(DataStream& stream) override {
        CameraControllers& controllers = game_core().camera_controllers;
        int32_t total = 0;
        if (!add_count(total, controllers.eye_camera.load(stream)) ||
            !add_count(total, controllers.fixed_camera.load(stream)))
            return total;
        add_count(total, controllers.gta_camera.load(stream));
        return total;
    }
};

}  // namespace

SceneSaveServices& game_scene_save_services() {
    // Built on the first call and shared by later ones.
    static GameSceneSaveServices services;
    return services;
}
