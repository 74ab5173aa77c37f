#pragma once

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class GameObject;
class ModelController;
class Scene;

// What a model's script operations ask of the game: the objects of the
// current scene, the scene's path grid, the current camera's area and the
// controller's animation rules. Without an installed one nothing is found,
// there is no grid and no camera.
class ModelScriptServices : public EngineSingleton<ModelScriptServices> {
public:
    // What a path-grid probe found.
    enum class GridProbe { kNoGrid, kNoCell, kCell };

    virtual ~ModelScriptServices() = default;

    // An object of the current scene by name.
    virtual GameObject* find_object(const char* /*name*/) { return nullptr; }
    // The scene's path-grid cell under the position (its top layer at or
    // below it, searched upward) and that cell's height; no grid when the
    // scene's grid data is missing, not loaded or not a path grid.
    virtual GridProbe probe_path_grid(Scene& /*scene*/, const Vector3& /*position*/, float& /*cell_height*/) {
        return GridProbe::kNoGrid;
    }
    // The scene's current camera's area test of the world transform; false
    // without a current camera.
    virtual bool in_camera_area(Scene& /*scene*/, const Matrix4x3& /*world*/) { return false; }
    // The controller selects the animation rules map of the name.
    virtual void select_rules_map(ModelController& /*controller*/, const char* /*name*/) {}
};

// The installed services, or a shared one that finds nothing.
ModelScriptServices& model_script_services();
