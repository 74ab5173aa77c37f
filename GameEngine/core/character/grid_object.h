#pragma once

#include <cstdint>

#include "core/character/path_grid_data.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"

class PathGridRecord;
struct PathfindSettings;

// A walker's path follower on its scene's path grid: it finds the cells for
// two positions, searches the route between them, smooths the route into path
// points and steers along them each frame. The scene makes one per walking
// character. While "pathfind" debug_disable_pathfind is set, every finding and
// following step does nothing and answers false, 0 or no cell.
class Grid : public GameObject, public X4ResourceInstance {
public:
    // Set when path points were last set from a non-empty list.
    static constexpr uint32_t kPathPresent = 0x2;
    // Set each time path points are set.
    static constexpr uint32_t kPointsSet = 0x4;
    // Listed on the resource.
    static constexpr uint32_t kRegistered = 0x2000;

    // The object takes the resource's name; the instance name is its own.
    Grid(PathGridRecord& resource, GameObject* scene, const char* name);
    // Pops a grid still registered (logged), then frees the path.
    ~Grid() override;

    GameObjectType get_type() const override { return kObjectGrid; }
    const char* get_name() const override { return instance_name_.c_str(); }
    ObjectHandle get_scene_handle() const override;
    // Only a grid with a path is listed on its resource.
    bool push() override;
    bool pop() override;
    // The instance name, flags, end pose, cells, point index, directions and,
    // only without cells, the points; bytes moved or the first negative result.
    int32_t save(DataStream& stream) override;
    // A damaged record (a name over 127 characters, counts beyond the record)
    // is refused, logged. The registered mark is not restored: a loaded grid
    // is on no resource's list. Points of saved cells are rebuilt on use.
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    // A grid without a path stays out of the scene's push and pop.
    bool is_excluded() const override { return (flags & kPathPresent) == 0; }
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    // Drops the path: the cells are freed, the points emptied.
    bool release() override;

    const char* instance_name() const override { return get_name(); }
    bool pushed() const override { return (flags & kRegistered) != 0; }
    void set_pushed(bool pushed) override;

    // The unblocked cell under the position when its floor is less than 2
    // below it, else the nearest within 3; 0 when none.
    GridCellHandle find_start_cell(const Vector3& position);
    // The cell under the goal when its floor is less than 2 below it, else the
    // nearest to the goal (at the walker's height when the goal is far above
    // its cell) within 10, preferring cells on the walker's side.
    GridCellHandle find_cell_near(const Vector3& goal, const Vector3& from);
    // Output untouched when the cell or the grid cannot be had.
    void get_cell_position(GridCellHandle handle, Vector3& position);
    // The route between the cells and its points; false for cells farther
    // apart than the maximal distance (the old cells then stay). An unreachable
    // goal gives the route to the closest reached cell.
    bool find_path(GridCellHandle start, GridCellHandle goal, float max_distance);
    // Replaces the points by the smoothed list; a negative spacing is the
    // grid's cell size. Works while path finding is off.
    void set_points(const Vector3* points, int32_t count, float spacing);
    // Builds the points from the cells when there are none; answers whether a
    // path is present.
    bool build_points();
    // The points, built from the cells first when there are none.
    const DynamicArray<Vector3>& get_points();
    // Follows the path from its start towards the end pose.
    bool start_following(const Matrix4x3& end_pose);
    // Moves the end pose to the path's end when it lies off the last cell,
    // facing the target, and lowers it onto the ground below.
    bool settle_end_pose(const Vector3& target);
    // Moves the point index forward to one before the nearest upcoming point.
    void update_progress(const Vector3& position);
    // Cuts the path before a blocked cell a few cells ahead; false when the
    // current cell is outside the path or the grid cannot be had.
    bool check_obstacles();
    // Sets the move and look directions for the position and returns the
    // distance left to walk.
    float update_steering(const Vector3& position);

    PathGridRecord* resource() const { return resource_; }
    const DynamicArray<uint32_t>& path_cells() const { return cells_; }
    DynamicArray<uint32_t>& path_cells() { return cells_; }

    uint32_t flags = 0;
    Matrix4x3 end_pose = {};
    int32_t point_index = 0;
    Vector3 move_direction = {0, 0, 0};
    Vector3 look_direction = {0, 0, 0};

private:
    // The grid of the resource; logs "Can't find grid" when it cannot be had.
    PathGridData* grid_data();
    PathGridData* grid_data_silent();

    PathGridRecord* resource_;
    GameObject* scene_;
    Name128 instance_name_;
    DynamicArray<uint32_t> cells_;
    DynamicArray<Vector3> points_;
};

// A grid of the resource for the scene, named by name unless loading (a loaded
// grid takes its name from its record); none when the resource is unavailable.
Grid* create_grid_object(PathGridRecord& resource, GameObject* scene, const char* name, bool loading);

// The list resampled to path_details points per spacing, then smoothed over
// the path weights (at least one), every point raised by 0.05.
void smooth_path_points(const Vector3* points, int32_t count, float spacing, const PathfindSettings& settings,
                        DynamicArray<Vector3>& out);

// The saved-game factory of grids: the record "grid_<scene>" of the installed
// path-grid manager and the saved parent scene.
GameObject* create_grid_for_loading(const char* name, ObjectHandle scene, int32_t subtype);
void register_grid_loading_factory();
