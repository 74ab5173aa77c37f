/*
 * Checks how the scene services pick a grid cell for a position: the walkable cell under it, or
 * else a near one chosen by the side the walker comes from. The fixture packs a small grid file,
 * lets the path grid manager load it and builds a grid object from that record. The tests then
 * hand this object, or one that is no grid, to find_grid_cell().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/game_scene_services.h"
#include "core/character/character_settings.h"
#include "core/character/grid_object.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/x4_model.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/resource_content.h"
#include "support/test_objects.h"

namespace {

// The yard's grid: a row of five 1-unit cells at height 0, the middle one
// blocked, so that its two neighbours lie on either side of it.
class GameSceneGridCellTest : public ResourceContentTest {
protected:
    // The order matters: the grid services and pathfinding settings are set up first, the file is
    // added and the package built next, and get_grid() can find the record after that. The file is
    // named "grid_yard", while the manager is asked for plain "yard".
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
        read_pathfind_settings();
        add(".grid", "grid_yard", grid_file_bytes(grid_from_map({"..#.."})));
        ASSERT_TRUE(build());
        grid.reset(create_grid_object(*grids.get_grid("yard", false), &scene, "aimPoint", false));
        ASSERT_NE(grid, nullptr);
    }

    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    MainStore store;
    LogCapture log;
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    Scene scene{"yard"};
    std::unique_ptr<Grid> grid;

private:
    // Holds the place of the grid services around SetUp's install_path_grid_services(), so that
    // what it installs doesn't outlast the test.
    ScopedInstance<GridDataServices> restored_{nullptr};
};

TEST_F(GameSceneGridCellTest, FindsTheCellUnderThePositionOrTheNearestOnTheWalkersSide) {
    struct Case {
        const char* what;
        Vector3 position;
        Vector3 direction;  // from the walker to the position
        bool found;
        Vector3 cell;
    };
    // Cells run from x = 0 to 5 with centres at 0.5, 1.5 and so on, and the blocked one spans 2 to
    // 3. So 3.2 lies in the cell centred at 3.5, and 7.2 falls back to the last cell at 4.5. At
    // 2.5 both neighbours are equally far, so the direction decides: a walker heading +x stands at
    // smaller x and gets 1.5.
    const Case cases[] = {
        {"under", {3.2f, 0.4f, 0.7f}, {1, 0, 0}, true, {3.5f, 0, 0.5f}},
        {"off the end, walker on the grid", {7.2f, 0, 0.5f}, {1, 0, 0}, true, {4.5f, 0, 0.5f}},
        {"blocked, walker from -x", {2.5f, 0, 0.5f}, {1, 0, 0}, true, {1.5f, 0, 0.5f}},
        {"blocked, walker from +x", {2.5f, 0, 0.5f}, {-1, 0, 0}, true, {3.5f, 0, 0.5f}},
        {"more than 10 away", {30, 0, 0.5f}, {1, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A start value that no cell has, so a success that left the result unwritten would show.
        Vector3 cell = {-99, -99, -99};
        ASSERT_EQ(game_scene_services().find_grid_cell(*grid, c.position, c.direction, cell), c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(cell.x, c.cell.x);
        EXPECT_NEAR(cell.y, c.cell.y, 1e-4);
        EXPECT_FLOAT_EQ(cell.z, c.cell.z);
    }
}

TEST_F(GameSceneGridCellTest, AnObjectThatIsNoGridHasNoCell) {
    TestObject other("other");
    Vector3 cell = {};
    EXPECT_FALSE(game_scene_services().find_grid_cell(other, Vector3{0.5f, 0, 0.5f}, Vector3{1, 0, 0}, cell));
}

}  // namespace
