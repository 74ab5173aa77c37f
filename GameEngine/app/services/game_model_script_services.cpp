/*
 * Serves model script operations with object lookup, path grid probes, a camera area test and a
 * change of animation rules. The two spatial queries work on the scene passed in, while object
 * lookup goes through the game root.
 */
#include "app/services/game_model_script_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model_script_ops.h"
#include "core/scene/scene.h"

namespace {

class GameModelScriptServices : public ModelScriptServices {
public:
    GameObject* find_object(const char* name) override {
        return object_from_handle(game_core().find_object(name, false));
    }

    // The result separates no usable grid from a position outside its cells. The height is written
    // only for kCell, so callers must check the result before using it.
    GridProbe probe_path_grid(Scene& scene, const Vector3& position, float& cell_height) override {
        PathGridDataManager* grids = PathGridDataManager::instance();
        void* record = scene.get_grid_data();
        // The record's kind is checked before find_cell, so other grid data is not searched as a
        // path grid.
        if (!grids || !record || !grids->is_path_grid(record)) return GridProbe::kNoGrid;
        Vector3 cell;
        if (!grids->find_cell(record, position, cell)) return GridProbe::kNoCell;
        cell_height = cell.y;
        return GridProbe::kCell;
    }

    bool in_camera_area(Scene& scene, const Matrix4x3& world) override {
        SceneCamera* camera = scene.camera(scene.active_camera_index());
        // The test gets a default-constructed time, not the frame's.
        return camera && camera->test_area(world, CurrentTime());
    }

    void select_rules_map(ModelController& controller, const char* name) override {
        controller.load_animation_rules(name);
    }
};

}  // namespace

ModelScriptServices& game_model_script_services() {
    static GameModelScriptServices services;
    return services;
}
