/*
 * Runs PathGridDataManager against grid files placed in test resource content. get_grid turns a
 * scene name into a record without loading anything, and the first query on the record reads the
 * file. A reload drops the loaded data but keeps the record, so a later query reads the file
 * again. Files that are missing, damaged or hold another kind of model leave the record marked
 * unavailable.
 */
#include "core/character/path_grid_data_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/model/x4_model.h"
#include "grid_package/grid_package.h"
#include "model_package/model_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

class PathGridDataManagerTest : public ResourceContentTest {
protected:
    // The base fixture is set up first, and the grid services are installed on top of it.
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
    }

    // Row 4 starts at z = 4 * 0.5 = 2, so the two rows cover z 2 to 3. The blocked cell is column
    // 1 of the second row.
    GridFile yard_grid() {
        GridFile file = grid_from_map({"...", ".#."}, 0.5f);
        file.first_row = 4;
        return file;
    }

    LogCapture log;
    PathGridDataManager grids;

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
};

TEST_F(PathGridDataManagerTest, SceneGridLoadsOnUseAndAgainAfterReload) {
    add(".grid", "grid_yard", grid_file_bytes(yard_grid()));
    ASSERT_TRUE(build());

    PathGridRecord* record = grids.get_grid("yard", false);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name(), "grid_yard");
    EXPECT_EQ(record->grid(), nullptr) << "nothing loads before its use";

    ASSERT_TRUE(grids.is_path_grid(record));
    Vector3 cell{};
    // x 1.1 / 0.5 falls in column 2 and z 2.3 / 0.5 in row 4, whose centres are 2.5 * 0.5 = 1.25
    // and 4.5 * 0.5 = 2.25.
    ASSERT_TRUE(grids.find_cell(record, Vector3{1.1f, 0.0f, 2.3f}, cell));
    EXPECT_FLOAT_EQ(cell.x, 1.25f);
    EXPECT_FLOAT_EQ(cell.z, 2.25f);
    EXPECT_FALSE(grids.find_cell(record, Vector3{0.7f, 0.0f, 2.7f}, cell)) << "a blocked cell";

    // The model writes the grid back as it was read.
    MemoryStream header;
    // The cast needs the header to be loaded, which the queries above have done.
    ASSERT_GT(write_model_header(header, record->name(), *static_cast<X4Model*>(record->entry.data.get())),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.buffer()), static_cast<size_t>(header.size())),
              grid_file_bytes(yard_grid()));

    EXPECT_EQ(grids.get_grid("yard", false), record);
    EXPECT_NE(record->grid(), nullptr);
    // The record pointer stays valid across a reload, but a pointer taken from grid() before it
    // does not. The is_path_grid call below succeeds because it reads the header again.
    EXPECT_EQ(grids.get_grid("yard", true), record);
    EXPECT_EQ(record->grid(), nullptr) << "released by the reload";
    EXPECT_FALSE(record->entry.has(kResourceHeaderLoaded));
    EXPECT_TRUE(grids.is_path_grid(record));
    EXPECT_EQ(grids.count(), 1);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(PathGridDataManagerTest, RecordsThatHoldNoGridAreRefused) {
    ModelFile sprite = sprite_model();
    GridFile damaged = yard_grid();
    // Row 1 is the last row, so a link to cell 0 of a next row leads nowhere.
    damaged.rows[1][0].next = 0;
    add(".grid", "grid_icons", model_header_bytes(sprite));
    add(".grid", "grid_broken", grid_file_bytes(damaged));
    ASSERT_TRUE(build());

    const struct {
        const char* scene;
        Texts logged;
    } cases[] = {
        {"icons",
         {"Can't read path grid [grid_icons]: the model is not a path grid",
          "Fail read pathfind [grid_icons] header"}},
        {"broken",
         {"Can't read path grid: cell 0 of row 1 has a next row link outside the grid",
          "Fail read pathfind [grid_broken] header"}},
        {"missing",
         {"Fail while create pathfind [grid_missing]: Resource file [grid_missing.grid] not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        // The log is shared by the cases, so each one compares just the messages added after this
        // point.
        const size_t before = log.texts().size();
        PathGridRecord* record = grids.get_grid(c.scene, false);
        // Even a scene without a file gets a record; the refusal shows when the record is used.
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(grids.is_path_grid(record));
        Vector3 cell{};
        // The expected messages appear once although two queries ran, so a record marked
        // unavailable is not read a second time.
        EXPECT_FALSE(grids.find_cell(record, Vector3{0.2f, 0.0f, 2.2f}, cell));
        EXPECT_TRUE(record->entry.has(kResourceUnavailable));
        const Texts all = log.texts();
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()), c.logged);
    }
}

}  // namespace
