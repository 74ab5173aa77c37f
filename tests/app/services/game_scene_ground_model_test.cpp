#include <gtest/gtest.h>

#include "app/services/game_scene_services.h"
#include "core/character/character_settings.h"
#include "core/character/path_grid_data_manager.h"
#include "core/physics/physics_actor.h"
#include "core/physics/physics_model_services.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "grid_package/grid_package.h"
#include "platform/physics/physics_scene.h"
#include "support/physics_role_fixture.h"

namespace {

// The scene "yard" with the game's scene services over a physics scene whose
// packages hold the yard's collision: a floor and a wall.
class GameSceneGroundModelTest : public PhysicsRoleTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        add_model("yard",
                  writer_of({role::floor(), role::box("wall", 0.5f, 2, 5, 3, 2, 0, role::kStatic, 0, 0)}));
        ASSERT_TRUE(build());
    }
    void TearDown() override {
        if (game.ground_model.value != 0) services().release_ground_model(*scene, game.ground_model);
        game.ground_model = ObjectHandle();
        PhysicsRoleTest::TearDown();
    }

    static SceneServices& services() { return game_scene_services(); }

    ScopedInstance<SceneServices> installed_services{&game_scene_services()};
    Scene game{"yard"};
};

TEST_F(GameSceneGroundModelTest, TheScenesPhysicsModelIsItsGroundModel) {
    EXPECT_EQ(game.physics_model(), nullptr);
    game.ground_model = services().create_ground_model(game, *scene);
    ASSERT_NE(game.ground_model.value, 0u);
    PhysicsModel* ground = game.physics_model();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground, physics_model_of(static_cast<int32_t>(game.ground_model.value)));
    EXPECT_EQ(ground->slots.count(), 2);

    // The element visibility command reaches the ground model's actors.
    const uint32_t actors = actor_count();
    ASSERT_TRUE(game.physics_model()->set_visible("wall", false));
    EXPECT_EQ(actor_count(), actors - 1);
    EXPECT_FALSE(ground->slots[1].created());
    ASSERT_TRUE(game.physics_model()->set_visible("wall", true));
    EXPECT_EQ(actor_count(), actors);
}

TEST_F(GameSceneGroundModelTest, AHandleNamingNoPhysicsModelGivesNone) {
    // The physics scene itself is no physics model.
    game.ground_model = ObjectHandle(scene.get());
    EXPECT_EQ(game.physics_model(), nullptr);
    game.ground_model = ObjectHandle();
}

// The yard's path grid, seven by seven 1-unit cells at height 0, and a
// dynamic crate of half size 0.25 standing in the middle cell.
class GameSceneGridBlockingTest : public GameSceneGroundModelTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        install_path_grid_services();
        read_pathfind_settings();
        const std::string row = ".......";
        add(".grid", "grid_yard", grid_file_bytes(grid_from_map({row, row, row, row, row, row, row})));
        add_model("crate",
                  writer_of({role::box("crate", 0.25f, 0.25f, 0.25f, 3.5f, 0.25f, 3.5f, 0, 4, 20.0f)}));
        ASSERT_TRUE(build());
        ASSERT_NE(make("crate"), nullptr);
    }

    bool walkable(float x, float z) {
        PathGridData* grid = grids.get_grid("yard", false)->load_grid();
        return grid && grid->find_cell({x, 0, z}, true, -1) != 0;
    }

    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
};

TEST_F(GameSceneGridBlockingTest, TheCratesCellsOfThePathGridAreBlockedAndFreed) {
    void* record = services().path_grid_record("yard", false);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(services().grid_blockable(record));
    DynamicArray<uint32_t> cells;
    DynamicArray<uint32_t> touched;
    EXPECT_TRUE(services().rasterize_physics(*scene, record, cells, &touched));
    // The cells looked at are its own and the eight around it, and the column
    // boxes, 1.5 cells wide, reach it from each of them.
    EXPECT_EQ(touched.count(), 9);
    EXPECT_EQ(cells.count(), 9);

    services().set_cells_blocked(record, cells, true);
    EXPECT_FALSE(walkable(3.5f, 3.5f));
    EXPECT_FALSE(walkable(2.5f, 4.5f));
    EXPECT_TRUE(walkable(1.5f, 3.5f));
    services().set_cells_blocked(record, cells, false);
    EXPECT_TRUE(walkable(3.5f, 3.5f));
}

TEST_F(GameSceneGridBlockingTest, NoRecordOrNoPhysicsSceneMarksNothing) {
    EXPECT_FALSE(services().grid_blockable(nullptr));
    DynamicArray<uint32_t> cells;
    void* record = services().path_grid_record("yard", false);
    EXPECT_FALSE(services().rasterize_physics(game, record, cells, nullptr));
    EXPECT_FALSE(services().rasterize_physics(*scene, nullptr, cells, nullptr));
    EXPECT_TRUE(cells.empty());
}

}  // namespace
