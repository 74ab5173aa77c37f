#pragma once

#include "core/character/path_grid_data.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"

class MemoryStream;

// A scene's path grid resource "grid_<scene>" (".grid"): a model of the grid
// kind whose header is the grid. The grid objects that walk on it are listed
// on it.
class PathGridRecord : public X4ResourceItem {
public:
    explicit PathGridRecord(const char* name);
    ~PathGridRecord() override;

    // The loaded grid; null while the header is not loaded.
    PathGridData* grid() const;
    // The grid, its header loaded first when it is neither loaded nor
    // invalid; null when it cannot be had.
    PathGridData* load_grid();

    // Registration of a grid object; refused (logged) when it is registered
    // already, listed already or the record is invalid.
    bool push_instance(X4ResourceInstance& grid) { return push(grid); }
    // Refused (logged) when it is not registered or not listed.
    bool pop_instance(X4ResourceInstance& grid) { return pop(grid); }

protected:
    // A model header of the grid kind; any other kind is refused.
    int32_t read_header(MemoryStream& stream) override;
};

// The path-grid resources.
class PathGridDataManager : public EngineSingleton<PathGridDataManager>,
                            public X4ResourceManager<PathGridRecord, 17, 17> {
public:
    // The scene's record, made in sorted place when missing. With reload a
    // loaded grid is released, so that it loads again on its next use.
    PathGridRecord* get_grid(const char* scene_name, bool reload);

    // Whether a scene's grid record (from get_grid, or null) holds a path grid,
    // its header loaded first.
    bool is_path_grid(void* record);
    // The world position of the unblocked cell under the position; false for
    // no cell.
    bool find_cell(void* record, const Vector3& position, Vector3& cell);
};
