/*
 * Drives a walker's grid object through its working life against small grids built in memory:
 * cells are looked up, a path between them is found and turned into smoothed points, and steering
 * then consumes those points towards an end pose. The tests share one fixture, which installs the
 * repository, settings, grid records and a fake ground, and walking() performs the calls in the
 * order following needs: start cell, goal cell, find_path, start_following. Other tests cover
 * cutting the path at an obstacle, registration on the scene's record, and saving and loading.
 * Expected numbers follow from five points per cell length and a height lift of 0.05.
 */
#include "core/character/grid_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/character/character_settings.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model_action_items.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/resource_content.h"
#include "support/stream_bytes.h"

namespace grid_object_test {

namespace {

// Packs a cell handle by hand: index + 1 in the upper 16 bits, row + 1 in the lower. The added
// ones keep 0 free to mean "no cell"; cell_at(0, 19) is 0x00140001.
GridCellHandle cell_at(int32_t row, int32_t index) {
    return (static_cast<uint32_t>(index + 1) << 16) | static_cast<uint32_t>(row + 1);
}

// The ground a fixed distance under every probe.
class GroundBelow : public ModelActionServices {
public:
    // A probe shorter than the ground distance reports its full length, so a large distance acts
    // as no ground within reach. The mask is kept so that a test can check how often and with what
    // mask the ground was probed.
    float raycast(const Vector3& /*origin*/, const Vector3& /*direction*/, float length,
                  uint32_t mask) override {
        masks.push_back(mask);
        return distance < length ? distance : length;
    }
    float distance = 100.0f;
    std::vector<uint32_t> masks;
};

// Makes the walkers' grids on the scene's own record.
class WalkerGrids : public SceneServices {
public:
    // The record is found through the installed manager by the scene's name and dereferenced
    // unchecked, so a manager that knows the scene must be in place first.
    GameObject* new_grid(Scene& scene, const char* name) override {
        PathGridDataManager* grids = PathGridDataManager::instance();
        return create_grid_object(*grids->get_grid(scene.get_name(), false), &scene, name, false);
    }
};

// Stands in as the scene factory while a saved world is loaded. Only the name is used, and the
// caller owns the new scene.
GameObject* load_yard(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    return new Scene(name);
}

// Unit axes, so the pose's x axis points along the hall. Tests of the final look direction rely on
// that.
Matrix4x3 pose_at(const Vector3& position) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position};
}

// Grids on the scene "hall" (a corridor of 20 cells of 1 unit along x, floor
// at 0) and "yard" (cells of 0.5), in a repository with the default settings.
class GridObjectTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
        read_pathfind_settings();
        // One row of 20 cells of 1 unit: cell i covers x from i to i + 1, with its centre at i +
        // 0.5.
        add(".grid", "grid_hall", grid_file_bytes(grid_from_map({std::string(20, '.')})));
        add(".grid", "grid_yard", grid_file_bytes(grid_from_map({"....", "....", "...."}, 0.5f)));
        // Three bytes that cannot be read as a grid. The resource exists, so a record can be had
        // for it, but loading its data fails.
        add(".grid", "grid_broken", std::string("\x01\x02\x03", 3));
        ASSERT_TRUE(build());
    }
    // The settings are read again with a fresh store in place, so a value set through configure()
    // does not reach the next test.
    void TearDown() override {
        MainStore defaults;
        read_pathfind_settings();
    }

    // The second read is what makes the text take effect, since the code under test looks at the
    // settings already read and not at the store.
    void configure(const std::string& text) {
        store.parse("[pathfind]\n" + text);
        read_pathfind_settings();
    }

    // A grid of the scene's record, deleted with the test.
    Grid* made(const char* scene_name = "hall", const char* name = "walker") {
        // A scene without a grid file gives null, which is passed on to the test and not stored. A
        // non-null grid belongs to the fixture, so tests must not delete it.
        Grid* grid = create_grid_object(*grids.get_grid(scene_name, false), &scene, name, false);
        if (grid) owned_.emplace_back(grid);
        return grid;
    }
    // This is the data the fixture's grids search as well, so blocking a cell here is seen by a
    // grid that is already following a path.
    PathGridData& data(const char* scene_name = "hall") {
        return *grids.get_grid(scene_name, false)->load_grid();
    }

    // A grid following the hall from cell 0 to cell 19.
    Grid* walking() {
        Grid* grid = made();
        const GridCellHandle start = grid->find_start_cell(Vector3{0.5f, 0.0f, 0.5f});
        // The second position is the walker's own; it decides between free cells when the goal
        // itself is blocked.
        const GridCellHandle goal =
            grid->find_cell_near(Vector3{19.5f, 0.0f, 0.5f}, Vector3{0.5f, 0.0f, 0.5f});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_EQ(start, cell_at(0, 0));
        EXPECT_EQ(goal, cell_at(0, 19));
        EXPECT_TRUE(grid->find_path(start, goal, 100.0f));
        EXPECT_TRUE(grid->start_following(pose_at(Vector3{19.5f, 0.0f, 0.5f})));
        return grid;
    }

    // Member order matters: members are built from the top down and destroyed in reverse. The
    // repository and the grid records therefore exist before the scene and outlive it.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    MainStore store;
    LogCapture log;
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    GroundBelow ground;
    ScopedInstance<ModelActionServices> installed_ground{&ground};
    Scene scene{"hall"};

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
    // Declared last and so destroyed first: the grids go while their scene, their record and the
    // repository still stand.
    std::vector<std::unique_ptr<Grid>> owned_;
};

TEST_F(GridObjectTest, SmoothingResamplesBySpacingAndAveragesOverAShrinkingWindow) {
    const PathfindSettings& settings = character_settings().pathfind;
    struct Case {
        const char* what;
        std::vector<Vector3> list;
        float spacing;
        size_t count;
        // Expected x of the first output point. At spacing 0.5 the points lie 0.1 apart and the
        // weights fall by 0.9 per point, so the average is 0.73314 / 4.0951, about 0.179 past the
        // start.
        float first_x;
    };
    // With the defaults the first point averages itself and the four after it.
    const float one_sided = (0.9f * 0.1f + 0.81f * 0.2f + 0.729f * 0.3f + 0.6561f * 0.4f) /
                            (1.0f + 0.9f + 0.81f + 0.729f + 0.6561f);
    // The step is a fifth of the spacing. At 0.5, 2 units give 20 steps and the end, 21 points; at
    // 1.0 the step is 0.2, which gives 11 points and doubles the shift of the first one to about
    // 0.358.
    const Case cases[] = {
        {"2 units at 0.5: 20 points 0.1 apart and the end", {{0, 1, 0}, {2, 1, 0}}, 0.5f, 21, one_sided},
        {"a segment shorter than 0.1 adds no point, not even its start",
         {{0, 1, 0}, {0.0625f, 1, 0}, {1.0625f, 1, 0}},
         0.5f,
         11,
         0.0625f + one_sided},
        {"one point is kept", {{3, 1, 0}}, 0.5f, 1, 3.0f},
        {"coarser spacing, fewer points", {{0, 1, 0}, {2, 1, 0}}, 1.0f, 11, 2 * one_sided},
    };
    for (const Case& c : cases) {
        DynamicArray<Vector3> out;
        smooth_path_points(c.list.data(), static_cast<int32_t>(c.list.size()), c.spacing, settings, out);
        ASSERT_EQ(static_cast<size_t>(out.count()), c.count) << c.what;
        EXPECT_NEAR(out[0].x, c.first_x, 1e-5f) << c.what;
        // All inputs lie at height 1, so averaging leaves the height alone and the extra 0.05 is
        // the lift given to the output.
        for (const Vector3& point : out) EXPECT_FLOAT_EQ(point.y, 1.05f) << c.what;
        // The window at the end mirrors the one at the start, so the last point falls short by the
        // same shift: 2 - 0.179 = 1.821 in the first case. A single point has no neighbours and
        // does not move.
        const float last_x = c.list.back().x - (c.count > 1 ? one_sided * c.spacing / 0.5f : 0.0f);
        EXPECT_NEAR(out[out.count() - 1].x, last_x, 1e-5f) << c.what;
    }
    DynamicArray<Vector3> none;
    smooth_path_points(nullptr, 0, 0.5f, settings, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(GridObjectTest, DirectListAtCellSpacingGivesPointsAboveTheSmoothedHeight) {
    Grid* grid = made("yard");
    const Vector3 level[] = {{0, 0.25f, 0}, {2, 0.25f, 0}};
    // The negative spacing selects the grid's cell size, 0.5 in the yard. Two units at 0.1 per
    // point give the 21 points expected below.
    grid->set_points(level, 2, -1.0f);
    ASSERT_EQ(grid->get_points().count(), 21);
    for (const Vector3& point : grid->get_points()) EXPECT_FLOAT_EQ(point.y, 0.3f);
    // Points in the middle have a full window on both sides, so the averages cancel out and the
    // original 0.1 step remains.
    EXPECT_NEAR(grid->get_points()[11].x - grid->get_points()[10].x, 0.1f, 1e-5f);
    EXPECT_EQ(grid->flags & (Grid::kPathPresent | Grid::kPointsSet), Grid::kPathPresent | Grid::kPointsSet);

    // A ramp 2.5 long: inside the window the smoothed height is the ramp's own.
    const Vector3 list[] = {{0, 0, 0}, {1.5f, 2, 0}};
    grid->set_points(list, 2, -1.0f);
    const DynamicArray<Vector3>& points = grid->get_points();
    // The ramp rises 2 over 1.5, so it is 2.5 long: 25 steps of 0.1 and the end. Point 10 lies 1
    // unit along it, at (0.6, 0.8) before the lift.
    ASSERT_EQ(points.count(), 26);
    EXPECT_NEAR(points[10].x, 0.6f, 1e-5f);
    EXPECT_NEAR(points[10].y, 0.8f + 0.05f, 1e-5f);
    EXPECT_GT(points[0].y, 0.05f) << "the first point averages the points after it";

    // The pointer is valid but the count is 0. The old points must go as well as the flag, or the
    // grid would still count as having a path.
    grid->set_points(list, 0, -1.0f);
    EXPECT_TRUE(grid->get_points().empty());
    EXPECT_EQ(grid->flags & Grid::kPathPresent, 0u) << "an empty list leaves no path";
    EXPECT_TRUE(grid->is_excluded());
}

TEST_F(GridObjectTest, CellsForStartAndGoalSkipBlockedCellsAndOtherStoreys) {
    // Blocked cells keep their place in the row, so in this map the index in a handle equals the
    // column. Cells 1 and 5 are blocked.
    GridFile file = grid_from_map({".#...#."});
    add(".grid", "grid_court", grid_file_bytes(file));
    // The content has to be built again because the court was added after SetUp had built it.
    ASSERT_TRUE(build());
    Grid* grid = made("court");
    ASSERT_NE(grid, nullptr);
    // From x 1.2 on blocked cell 1, cell 0 is nearer than cell 2. The last case lies more than 20
    // units past the row's end and gives 0, no cell.
    const struct {
        const char* what;
        Vector3 position;
        GridCellHandle start;
    } starts[] = {
        {"on a free cell", {3.5f, 0.0f, 0.5f}, cell_at(0, 3)},
        {"2.5 above the floor: the nearest search gives the same cell", {3.9f, 2.5f, 0.5f}, cell_at(0, 3)},
        {"on a blocked cell: the nearest free one", {1.2f, 0.0f, 0.5f}, cell_at(0, 0)},
        {"farther than 3 from any free cell", {30.5f, 0.0f, 0.5f}, 0},
    };
    for (const auto& c : starts) EXPECT_EQ(grid->find_start_cell(c.position), c.start) << c.what;

    // The goal on the blocked cell at 5: the free cell on the walker's side.
    EXPECT_EQ(grid->find_cell_near(Vector3{5.5f, 0.0f, 0.5f}, Vector3{2.5f, 0.0f, 0.5f}), cell_at(0, 4));
    // Cells 4 and 6 are equally near the blocked goal. With the walker at 6.9 the choice moves to
    // 6, which shows that the walker's position breaks the tie.
    EXPECT_EQ(grid->find_cell_near(Vector3{5.5f, 0.0f, 0.5f}, Vector3{6.9f, 0.0f, 0.5f}), cell_at(0, 6));
    EXPECT_EQ(grid->find_cell_near(Vector3{3.5f, 0.0f, 0.5f}, Vector3{0.5f, 0.0f, 0.5f}), cell_at(0, 3));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(GridObjectTest, SteeringFollowsThePathThenAimsAtTheEndPose) {
    Grid* grid = walking();
    ASSERT_EQ(grid->path_cells().count(), 20);
    // There are 19 steps between 20 cells, each split into five, and the end point: 96 points.
    ASSERT_EQ(grid->get_points().count(), 19 * 5 + 1);
    EXPECT_FALSE(grid->is_excluded());

    // At the start: the weighted points ahead, the distance by cells left.
    float remaining = grid->update_steering(Vector3{0.5f, 0.0f, 0.5f});
    EXPECT_EQ(grid->point_index, 0);
    // The distance is counted in points left and not measured: 96 points of a fifth of a cell
    // each, 19.2.
    EXPECT_NEAR(remaining, 96 * 1.0f / 5, 1e-4f);
    EXPECT_NEAR(grid->move_direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(grid->look_direction.x, 1.0f, 1e-5f);

    // Standing exactly on point 40 also takes point 41: the index stays one before it.
    const Vector3 on_point = grid->get_points()[40];
    // Only x and z are taken from the point, since the path points are lifted off the floor on
    // which the walker stands.
    grid->update_steering(Vector3{on_point.x, 0.0f, on_point.z});
    EXPECT_EQ(grid->point_index, 40);
    grid->update_steering(Vector3{0.5f, 0.0f, 0.5f});
    EXPECT_EQ(grid->point_index, 40) << "the index never moves back";

    // Near the end: straight at the end pose, off to the side of the path.
    remaining = grid->update_steering(Vector3{18.5f, 0.0f, -0.5f});
    EXPECT_GT(grid->point_index, 85);
    // From (18.5, -0.5) to the end pose at (19.5, 0.5) is one unit in x and one in z. Distance and
    // move direction are now measured to the pose and no longer along the points.
    EXPECT_NEAR(remaining, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(grid->move_direction.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(grid->move_direction.z, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(grid->look_direction.x, 1.0f, 1e-5f) << "along the end pose's x axis";
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(GridObjectTest, EndPoseOffTheLastCellMovesToThePathEndFacingTheTarget) {
    ground.distance = 0.5f;
    Grid* grid = made();
    ASSERT_TRUE(grid->find_path(cell_at(0, 0), cell_at(0, 9), 100.0f));

    // On the last cell: kept, and lowered onto the ground found below.
    ASSERT_TRUE(grid->start_following(pose_at(Vector3{9.5f, 1.0f, 0.5f})));
    // The pose lies on the path's last cell, so its x is kept. Its height drops from 1.0 by the
    // 0.5 the probe reports.
    EXPECT_FLOAT_EQ(grid->end_pose.position.x, 9.5f);
    EXPECT_FLOAT_EQ(grid->end_pose.position.y, 0.5f);
    // Comparing the whole list also proves that a single probe was cast.
    EXPECT_EQ(ground.masks, (std::vector<uint32_t>{0x81}));

    // Off the grid: the last path point, facing from there towards the target.
    ground.distance = 100.0f;
    // The target is about 30 units off the corridor, with its x axis reversed, so the checks below
    // fail if the requested position or facing is simply copied.
    Matrix4x3 far = pose_at(Vector3{9.5f, 0.0f, 30.0f});
    far.x_axis = Vector3{-1, 0, 0};
    ASSERT_TRUE(grid->start_following(far));
    const Vector3 last = grid->get_points()[grid->get_points().count() - 1];
    EXPECT_FLOAT_EQ(grid->end_pose.position.x, last.x);
    EXPECT_FLOAT_EQ(grid->end_pose.position.z, last.z);
    // The tolerance leaves room for a small x part: the last point need not lie at exactly x 9.5,
    // while the target is almost 30 units away in z.
    EXPECT_NEAR(grid->end_pose.x_axis.z, 1.0f, 1e-3f);
    EXPECT_NEAR(grid->end_pose.z_axis.x, -1.0f, 1e-3f) << "x axis cross y axis";
    EXPECT_FLOAT_EQ(grid->end_pose.y_axis.y, 1.0f);
}

TEST_F(GridObjectTest, BlockedCellAheadCutsThePathBeforeIt) {
    const struct {
        const char* what;
        int32_t blocked;
        // Cells left once the path is cut. The cell just before the blocked one goes too: with
        // cell 6 blocked, cells 0 to 4 remain, which is 5.
        int32_t cells_left;
    } cases[] = {
        {"one cell ahead of the current cell 5", 6, 5},
        {"the current cell", 5, 4},
        {"the last cell looked at", 7, 6},
        {"beyond the lookup", 8, 20},
    };
    for (const auto& c : cases) {
        Grid* grid = walking();
        // Five points belong to a cell, so index 25 puts the walker on cell 5. The check then
        // covers cells 5, 6 and 7; a block on 8 changes nothing.
        grid->point_index = 25;
        DynamicArray<uint32_t> blocked;
        blocked.append(cell_at(0, c.blocked));
        data().set_blocked(blocked, true);
        EXPECT_TRUE(grid->check_obstacles()) << c.what;
        // The block is lifted at once because the data is shared: the next round's walking() needs
        // the whole corridor free.
        data().set_blocked(blocked, false);
        EXPECT_EQ(grid->path_cells().count(), c.cells_left) << c.what;
        const DynamicArray<Vector3>& points = grid->get_points();
        // The points are rebuilt to match the shorter path: 5 cells give 4 * 5 + 1 = 21.
        ASSERT_EQ(points.count(), (c.cells_left - 1) * 5 + 1) << c.what;
        // After a cut the end pose moves to the new last point. An uncut path keeps the pose it
        // was given, so it is not compared.
        if (c.cells_left < 20) {
            EXPECT_FLOAT_EQ(grid->end_pose.position.x, points[points.count() - 1].x) << c.what;
        }
    }

    Grid* lost = walking();
    // 100 / 5 is cell 20, one past the last cell, so there is nothing to check and the call fails
    // without touching the path.
    lost->point_index = 20 * 5;
    EXPECT_FALSE(lost->check_obstacles()) << "an index past the cells";
}

TEST_F(GridObjectTest, DisabledPathfindFindsAndFollowsNothingButKeepsPoints) {
    // The switch stops cell lookup, search and following. set_points still works, as it needs no
    // search.
    configure("debug_disable_pathfind = yes\n");
    Grid* grid = made();
    EXPECT_EQ(grid->find_start_cell(Vector3{0.5f, 0.0f, 0.5f}), 0u);
    EXPECT_EQ(grid->find_cell_near(Vector3{3.5f, 0.0f, 0.5f}, Vector3{0.5f, 0.0f, 0.5f}), 0u);
    EXPECT_FALSE(grid->find_path(cell_at(0, 0), cell_at(0, 5), 100.0f));
    EXPECT_TRUE(grid->path_cells().empty());

    const Vector3 list[] = {{0.5f, 0, 0.5f}, {5.5f, 0, 0.5f}};
    grid->set_points(list, 2, -1.0f);
    // Five units at the hall's cell size of 1, so 0.2 per point: 25 steps and the end.
    EXPECT_EQ(grid->get_points().count(), 26);
    EXPECT_FALSE(grid->start_following(pose_at(list[1])));
    EXPECT_EQ(grid->update_steering(list[0]), 0.0f);
    EXPECT_FLOAT_EQ(grid->move_direction.x, 0.0f);
    EXPECT_FALSE(grid->check_obstacles());
}

TEST_F(GridObjectTest, OnlyAGridWithAPathIsPushedAndADestroyedOneUnregisters) {
    PathGridRecord& record = *grids.get_grid("hall", false);
    Grid* idle = made();
    // A grid without a path counts as excluded. That makes push() refuse it, and pop() then
    // refuses because nothing was pushed.
    EXPECT_TRUE(idle->is_excluded());
    EXPECT_FALSE(idle->push());
    EXPECT_TRUE(log.contains("Can't push invisible grid: push only at visible phase"));
    EXPECT_FALSE(idle->pop());
    EXPECT_TRUE(log.contains("Can't pop grid [walker]: push first"));

    // Held here and not through made(), because the test has to destroy the grid itself and then
    // look at the record and the log.
    auto grid = std::unique_ptr<Grid>(create_grid_object(record, &scene, "runner", false));
    ASSERT_TRUE(grid->find_path(cell_at(0, 0), cell_at(0, 3), 100.0f));
    ASSERT_TRUE(grid->push());
    EXPECT_EQ(record.references.count(), 1);
    EXPECT_FALSE(grid->push());
    EXPECT_TRUE(log.contains("Can't push object [runner] twice"));

    // The scene releases before it would pop: the path is gone, so it does not.
    grid->release();
    // release() drops the path but not the registration. The destructor notices this, logs it and
    // takes the grid off the record, which brings the count back to 0.
    EXPECT_TRUE(grid->is_excluded());
    EXPECT_TRUE(grid->get_points().empty());
    grid.reset();
    EXPECT_TRUE(log.contains("Grid Destructor: Object [runner] is registered: Unregister before release"));
    EXPECT_EQ(record.references.count(), 0);
}

TEST_F(GridObjectTest, SceneMakesListsAndRemovesItsWalkersGrids) {
    WalkerGrids services;
    ScopedInstance<SceneServices> installed(&services);
    GameObject* walker = scene.create_grid("walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(scene.find_grid("walker"), walker);
    // A name can be used once per scene; the second request gives null and leaves the first grid
    // alone.
    EXPECT_EQ(scene.create_grid("walker"), nullptr);
    EXPECT_TRUE(log.contains("Grid with name [walker] already exist in scene [hall]"));

    // Pushed while it has a path; the removal's release leaves it unpopped,
    // so its destructor takes it off the record.
    auto* grid = dynamic_cast<Grid*>(walker);
    ASSERT_TRUE(grid->find_path(cell_at(0, 0), cell_at(0, 4), 100.0f));
    ASSERT_TRUE(grid->push());
    // Removal also destroys the grid, as the destructor's log entry shows, so neither grid nor
    // walker may be used after this line.
    EXPECT_TRUE(scene.remove_grid(grid));
    EXPECT_EQ(scene.find_grid("walker"), nullptr);
    EXPECT_TRUE(log.contains("Grid Destructor: Object [walker] is registered: Unregister before release"));
    EXPECT_EQ(grids.get_grid("hall", false)->references.count(), 0);
}

TEST_F(GridObjectTest, UnusableResourcesMakeNoGridOrLogTheGridMissing) {
    EXPECT_EQ(made("nowhere"), nullptr) << "no grid file";
    EXPECT_EQ(create_grid_for_loading("grid_nowhere", ObjectHandle(&scene), 0), nullptr);
    EXPECT_TRUE(log.contains("Can't create grid [grid_nowhere] for loading"));

    // Making a grid needs only the record. The unreadable data shows up at the first cell lookup,
    // which gives 0 and logs the grid as missing.
    Grid* grid = made("broken");
    ASSERT_NE(grid, nullptr);
    EXPECT_STREQ(grid->name().c_str(), "grid_broken");
    EXPECT_EQ(grid->find_start_cell(Vector3{0.5f, 0, 0.5f}), 0u);
    EXPECT_TRUE(log.contains("Can't find grid [grid_broken]"));
    EXPECT_FALSE(grid->find_path(1, 1, 10.0f));
    // A value the code would not produce by itself, so the check shows that a failed lookup leaves
    // the output argument as it was.
    Vector3 untouched{7, 7, 7};
    grid->get_cell_position(cell_at(0, 0), untouched);
    EXPECT_FLOAT_EQ(untouched.x, 7.0f);

    // A grid may be built without a scene. Asking for its scene then gives the zero handle and
    // logs an error under the resource's name, not the grid's.
    Grid orphan(*grids.get_grid("hall", false), nullptr, "orphan");
    EXPECT_EQ(orphan.get_scene_handle().value, 0u);
    EXPECT_TRUE(log.contains("Game object error [grid_hall]: Memory broken in GameObject index access"));
}

TEST_F(GridObjectTest, ASavedGridWithoutItsSceneIsNotLoaded) {
    Grid* other = made();
    const struct {
        const char* what;
        ObjectHandle scene;
    } cases[] = {{"no scene", ObjectHandle()}, {"a grid for a scene", ObjectHandle(other)}};
    for (const auto& c : cases) {
        // Clearing first lets the comparison cover the whole log, so an extra message would fail
        // the case too.
        log.logger().clear();
        EXPECT_EQ(create_grid_for_loading("grid_hall", c.scene, 0), nullptr) << c.what;
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Can't find parent scene for grid [grid_hall]"})
            << c.what;
    }
    GameObject* loaded = create_grid_for_loading("grid_hall", ObjectHandle(&scene), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_scene_handle(), ObjectHandle(&scene));
    // The loading function hands ownership to its caller, and this grid is not among those the
    // fixture deletes.
    delete loaded;
}

TEST_F(GridObjectTest, SavedGridLoadsUnderItsHandleAndSavesTheSameBytes) {
    // A world of its own: the fixture's scene is not in the saved game.
    ObjectRepository world;
    ScopedInstance<ObjectRepository> installed_world(&world);
    // Both factories must be registered before world.load(), which uses them to create the scene
    // and the grids again.
    register_object_factory(kObjectScene, &load_yard);
    register_grid_loading_factory();
    Scene* hall = new Scene("hall");
    // One with a route (its points are rebuilt), one with a direct list.
    auto* routed = create_grid_object(*grids.get_grid("hall", false), hall, "walker", false);
    auto* direct = create_grid_object(*grids.get_grid("hall", false), hall, "guard", false);
    ASSERT_TRUE(routed->find_path(cell_at(0, 2), cell_at(0, 8), 100.0f));
    ASSERT_TRUE(routed->start_following(pose_at(Vector3{8.5f, 0.0f, 0.5f})));
    // Moves the path index and directions off their initial values, so a loader that forgot them
    // would fail the byte comparison.
    routed->update_steering(Vector3{4.5f, 0.0f, 0.5f});
    const Vector3 list[] = {{0.5f, 0, 0.5f}, {3.5f, 0, 0.5f}};
    direct->set_points(list, 2, -1.0f);

    std::vector<std::string> records;
    std::vector<uint32_t> handles;
    for (Grid* grid : {routed, direct}) {
        MemoryStream record;
        ASSERT_GT(world.save_object(record, grid), 0);
        records.push_back(bytes_of(record));
        handles.push_back(ObjectHandle(grid).value);
    }
    // A copy, because the points disappear with the grid that is deleted before loading.
    const std::vector<Vector3> points(routed->get_points().begin(), routed->get_points().end());
    MemoryStream saved;
    ASSERT_GT(world.save(saved), 0);
    // The originals must be gone before the load so that their handles are free for the loaded
    // objects. The grids go before the scene they refer to.
    delete routed;
    delete direct;
    delete hall;

    saved.set_position(0);
    // A load that succeeds reports the bytes it consumed, so equality with the size shows that
    // nothing was left unread.
    ASSERT_EQ(world.load(saved), saved.size()) << testing::PrintToString(log.texts());
    for (size_t i = 0; i < handles.size(); ++i) {
        auto* grid = dynamic_cast<Grid*>(object_from_handle(ObjectHandle(handles[i])));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->resource(), grids.get_grid("hall", false));
        MemoryStream again;
        ASSERT_GT(world.save_object(again, grid), 0);
        // Saving the loaded grid again compares its saved state at once, without a check for each
        // field.
        EXPECT_EQ(bytes_of(again), records[i]) << i;
    }
    auto* loaded = dynamic_cast<Grid*>(object_from_handle(ObjectHandle(handles[0])));
    EXPECT_STREQ(loaded->get_name(), "walker");
    ASSERT_EQ(static_cast<size_t>(loaded->get_points().count()), points.size());
    EXPECT_FLOAT_EQ(loaded->get_points()[7].x, points[7].x);
    Scene* loaded_hall = dynamic_cast<Scene*>(object_from_handle(loaded->get_scene_handle()));
    EXPECT_NE(loaded_hall, nullptr);
    delete loaded;
    delete object_from_handle(ObjectHandle(handles[1]));
    delete loaded_hall;
    // Registrations are not tied to the test's world, so they are cleared here to keep them from
    // later tests.
    register_object_factory(kObjectScene, nullptr);
    register_object_factory(kObjectGrid, nullptr);
}

TEST_F(GridObjectTest, DamagedSavedRecordsAreRefused) {
    Grid* grid = made();
    const Vector3 list[] = {{0.5f, 0, 0.5f}, {3.5f, 0, 0.5f}};
    grid->set_points(list, 2, -1.0f);
    MemoryStream good_stream;
    ASSERT_GT(grid->save(good_stream), 0);
    const std::string good = bytes_of(good_stream);
    // Name "walker" (2 + 6 bytes), flags 4, pose 48: the cell count at 60, the
    // point count after the index and two directions at 64 + 4 + 24.
    const size_t cells_at = 2 + 6 + 4 + 48;
    const size_t points_at = cells_at + 4 + 4 + 24;
    // Overwrites four bytes of a copy, so each damaged record differs from the good one in a
    // single field.
    auto patched = [&good](size_t at, uint32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[at], &value, sizeof(value));
        return bytes;
    };
    std::string long_name = good;
    long_name[0] = static_cast<char>(128);
    // Adds 122 characters to the 6 of "walker", so the bytes really match the stated length of
    // 128. The record is refused for the length itself and not for missing data.
    long_name.insert(2, std::string(122, 'n'));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a name of 128 characters", long_name},
        {"a negative cell count", patched(cells_at, 0xffffffffu)},
        {"more cells than the record holds", patched(cells_at, 1000)},
        {"a negative point count", patched(points_at, 0x80000000u)},
        {"more points than the record holds", patched(points_at, 27)},
        {"a cut record", good.substr(0, good.size() - 5)},
    };
    for (const auto& c : cases) {
        MemoryStream stream;
        stream.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        stream.set_position(0);
        // A new grid for each case, so that nothing left by one failed load can affect the next.
        Grid* copy = made();
        EXPECT_LT(copy->load(stream), 0) << c.what;
    }

    MemoryStream stream;
    stream.write(good.data(), static_cast<int32_t>(good.size()));
    stream.set_position(0);
    // Starts without a name, and the unpatched record loads in full. Its 3 units at 0.2 per point
    // give 15 steps and the end, 16 points.
    Grid* copy = made("hall", "");
    EXPECT_EQ(copy->load(stream), static_cast<int32_t>(good.size()));
    EXPECT_EQ(copy->get_points().count(), 16);
}

}  // namespace

}  // namespace grid_object_test
