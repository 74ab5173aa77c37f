// The scene's path-grid blocking: the bodies of its physics scene block the
// cells under them, and cells they left are freed at the next refresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/physics/physics_actor.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_settings.h"
#include "platform/physics/physics_scene.h"
#include "support/flat_grid_cells.h"
#include "support/physics_role_fixture.h"

namespace scene_grid_blocking_test {

namespace {

Matrix4x3 at(float x, float y, float z) {
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// The flat grid as the scene's path grid, marked by the physics scene, with
// the cells' blocked marks kept by handle.
class FlatGridServices : public SceneServices {
public:
    void* path_grid_record(const char* /*scene_name*/, bool /*reload*/) override { return &cells; }
    bool grid_blockable(void* record) override { return blockable && record == &cells; }
    bool rasterize_physics(GameObject& physics, void* record, DynamicArray<uint32_t>& blocked,
                           DynamicArray<uint32_t>* touched) override {
        auto* made = dynamic_cast<PhysicsScene*>(&physics);
        return made && record == &cells && made->rasterize_into_grid(cells, blocked, touched);
    }
    void set_cells_blocked(void* /*record*/, const DynamicArray<uint32_t>& list, bool blocked) override {
        for (uint32_t cell : list) marks[cell] = blocked;
        ++calls;
    }

    std::vector<uint32_t> blocked_cells() const {
        std::vector<uint32_t> out;
        for (const auto& [cell, blocked] : marks)
            if (blocked) out.push_back(cell);
        return out;
    }

    FlatGridCells cells;
    bool blockable = true;
    std::map<uint32_t, bool> marks;
    int calls = 0;
};

// A dynamic crate of half size 0.25 whose centre sits at (x, 0.25, z).
class SceneGridBlockingTest : public PhysicsRoleTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        saved_scene_settings_ = scene_settings();
        scene_settings().general.grid_update_period = 0.0f;
        add_model("crate", writer_of({role::box("crate", 0.25f, 0.25f, 0.25f, 0, 0, 0, 0, 4, 20.0f)}));
        ASSERT_TRUE(build());
        crate = make("crate");
        ASSERT_NE(crate, nullptr);
        ASSERT_TRUE(crate->slots[0].has(PhysicsActor::kLocksGrid));
        game.physics_scene_handle = ObjectHandle(scene.get());
    }
    void TearDown() override {
        game.physics_scene_handle = ObjectHandle();
        scene_settings() = saved_scene_settings_;
        PhysicsRoleTest::TearDown();
    }

    void place_crate(float x, float z) { ASSERT_TRUE(crate->slots[0].move_to(at(x, 0.25f, z), *crate)); }

    // The cells a 0.5-wide box centred in the cell (x, z) blocks: its own and
    // the eight around it, since the column box is 1.5 cells wide.
    static std::vector<uint32_t> around(int32_t x, int32_t z) {
        std::vector<uint32_t> out;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dz = -1; dz <= 1; ++dz) out.push_back(FlatGridCells::cell_at(x + dx, z + dz));
        std::sort(out.begin(), out.end());
        return out;
    }

    FlatGridServices services;
    ScopedInstance<SceneServices> installed_services{&services};
    Scene game{"yard"};
    PhysicsModel* crate = nullptr;

private:
    SceneSettings saved_scene_settings_;
};

TEST_F(SceneGridBlockingTest, CellsUnderABodyAreBlockedAndFreedWhenItMoves) {
    place_crate(0.5f, 0.5f);
    game.refresh_grid_blocking();
    EXPECT_EQ(services.blocked_cells(), around(0, 0));

    place_crate(5.5f, 0.5f);
    game.refresh_grid_blocking();
    EXPECT_EQ(services.blocked_cells(), around(5, 0));
    // Every cell it left was freed.
    for (uint32_t cell : around(0, 0)) EXPECT_FALSE(services.marks.at(cell));
}

TEST_F(SceneGridBlockingTest, NothingIsMarkedWithoutABlockableGridOrWithoutBodies) {
    services.blockable = false;
    place_crate(0.5f, 0.5f);
    game.refresh_grid_blocking();
    EXPECT_EQ(services.calls, 0);

    services.blockable = true;
    drop(crate);
    game.refresh_grid_blocking();
    // Nothing blocked before, nothing now: no cell is touched.
    EXPECT_EQ(services.calls, 0);
}

TEST_F(SceneGridBlockingTest, AHiddenBodyFreesItsCells) {
    place_crate(2.5f, 2.5f);
    game.refresh_grid_blocking();
    ASSERT_EQ(services.blocked_cells(), around(2, 2));

    ASSERT_TRUE(crate->set_visible(nullptr, false));
    game.refresh_grid_blocking();
    EXPECT_TRUE(services.blocked_cells().empty());
    EXPECT_EQ(services.marks.size(), around(2, 2).size());
}

}  // namespace

}  // namespace scene_grid_blocking_test
