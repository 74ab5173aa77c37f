#pragma once

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

// The path-grid resources.
class PathGridDataManager : public EngineSingleton<PathGridDataManager> {
public:
    // Whether a scene's grid record is loaded (its header loaded first) and
    // holds a path grid. The grid records come with the grid code; until then
    // none does.
    bool is_path_grid(void* /*record*/) { return false; }
    // The world position of the path-grid cell under the position (the top
    // layer at or below it, searched upward); false for no cell.
    bool find_cell(void* /*record*/, const Vector3& /*position*/, Vector3& /*cell*/) { return false; }
};
