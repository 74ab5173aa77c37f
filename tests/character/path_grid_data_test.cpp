/*
 * Exercises PathGridData from its byte form up: a GridFile is described in code or by a small text
 * map, turned into bytes, read in and then queried. Cells are named by handles that combine a row
 * with a place in that row's storage, and a zero handle means no cell. Lookups turn a position
 * into a handle, and steps follow stored links from one handle to another. Reading checks counts,
 * cell size and links first, so a refused stream leaves no rows behind.
 */
#include "core/character/path_grid_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"

namespace path_grid_data_test {

namespace {

using Texts = std::vector<std::string>;

// Both halves are stored plus one, which keeps 0 free for no cell: row 0, index 1 becomes 0x20001.
// The index counts stored cells and is not the column, so the two differ in rows with gaps.
GridCellHandle handle(int32_t row, int32_t index) {
    return (static_cast<uint32_t>(index + 1) << 16) | static_cast<uint32_t>(row + 1);
}

int32_t read_grid(PathGridData& grid, const std::string& bytes) {
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so without this the grid would find nothing to read.
    stream.set_position(0);
    return grid.read_data(stream);
}

std::string written(const PathGridData& grid) {
    MemoryStream stream;
    EXPECT_GE(grid.write_data(stream), 0);
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

TEST(PathGridData, ReadGridWritesBackTheSameBytes) {
    // A space leaves a gap and an empty string makes a row without cells. In the last row index 1
    // is therefore column 2.
    GridFile file = grid_from_map({"..#", "", ". ."}, 0.5f);
    file.first_row = -3;
    file.height_offset = -2.0f;
    file.height_range = 10.0f;
    // Reserved values must survive the round trip too, so they are given values other than zero.
    file.reserved = {{7, -8, 9}};
    file.rows[0][1].height = 12345;
    file.rows[0][2].reserved = 0xab;
    const std::string bytes = grid_stream_bytes(file);

    PathGridData grid;
    ASSERT_EQ(read_grid(grid, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(grid.rows.count(), 3);
    EXPECT_EQ(grid.rows[1].count(), 0);
    EXPECT_EQ(written(grid), bytes);

    // Cell centres: rows count from the first row, heights scale into the range.
    Vector3 position{};
    ASSERT_TRUE(grid.get_cell_position(handle(0, 1), position));
    // Column 1 has its centre at 1.5 * 0.5 = 0.75, and the first row, -3, at -2.5 * 0.5 = -1.25.
    // The stored height 12345 is scaled by 10 / 32767 and added to the offset -2, giving about
    // 1.77.
    EXPECT_FLOAT_EQ(position.x, 0.75f);
    EXPECT_FLOAT_EQ(position.y, -2.0f + 12345.0f * 10.0f / 32767.0f);
    EXPECT_FLOAT_EQ(position.z, -1.25f);
}

TEST(PathGridData, NegativePositionsFallIntoTheColumnBelow) {
    // Cells in columns -3 .. 0 of one row, each at a height that names its column.
    GridFile file;
    file.cell_size = 0.5f;
    file.rows.push_back({});
    for (int16_t column = -3; column <= 0; ++column) {
        GridFileCell cell;
        cell.column = column;
        file.rows[0].push_back(cell);
    }
    PathGridData grid;
    ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);

    // The columns match a quotient cut toward zero and, for negative x, lowered by one. So -0.01
    // gives -1, and the exact edge -0.5 gives -1 - 1 = -2, one lower than rounding down would.
    const struct {
        float x;
        int16_t column;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {-0.01f, -1}, {-0.49f, -1}, {-0.5f, -2}, {-0.75f, -2}, {-1.0f, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const GridCellHandle found = grid.find_cell(Vector3{c.x, 1.0f, 0.25f}, true, -1.0f);
        ASSERT_NE(found, 0u);
        EXPECT_EQ(grid.cell(found).column, c.column);
    }
    Vector3 centre{};
    // Column -2 spans -1 to -0.5, so its centre is -1.5 * 0.5 = -0.75 although the position asked
    // for lies on its upper edge.
    ASSERT_TRUE(grid.get_cell_position(grid.find_cell(Vector3{-0.5f, 1.0f, 0.25f}, true, -1.0f), centre));
    EXPECT_FLOAT_EQ(centre.x, -0.75f);
}

TEST(PathGridData, FindCellTakesTheFloorBelowTheRaisedPosition) {
    // Column 2 of the only row holds a floor at 1 and a bridge at 4, stored
    // lowest first, beside a cell in column 1.
    GridFile file;
    file.rows.push_back({});
    // Height 0 makes the neighbour in column 1, and the other two share column 2 in rising order.
    for (uint16_t height : {0, 1, 4}) {
        GridFileCell cell;
        cell.column = height == 0 ? 1 : 2;
        cell.height = height;
        file.rows[0].push_back(cell);
    }
    const GridCellHandle floor = handle(0, 1);
    const GridCellHandle bridge = handle(0, 2);

    // The case values count on the position being raised by 0.5 and on a cell having to lie
    // strictly below it. From y 0.5 the raised height is exactly 1, so the floor at 1 is not
    // taken. From y 5 the bridge lies 5.5 - 4 = 1.5 below, inside the window of 2, while from y 3
    // the floor lies 2.5 below. A negative window sets no limit.
    const struct {
        const char* name;
        float y;
        bool bridge_blocked;
        bool skip_blocked;
        float window;
        GridCellHandle expected;
    } cases[] = {
        {"above the bridge", 4.7f, false, true, -1.0f, bridge},
        {"under the bridge", 3.0f, false, true, -1.0f, floor},
        {"below the floor", 0.4f, false, true, -1.0f, 0},
        {"on the floor exactly", 0.5f, false, true, -1.0f, 0},
        {"above the window", 7.0f, false, true, 2.0f, 0},
        {"window passes the bridge", 5.0f, false, true, 2.0f, bridge},
        {"window leaves out the floor", 3.0f, false, true, 2.0f, 0},
        {"blocked bridge skipped", 4.7f, true, true, -1.0f, floor},
        {"blocked bridge taken", 4.7f, true, false, -1.0f, bridge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is shared by the cases, so each one sets the flag itself and does not depend on
        // the one before.
        file.rows[0][2].blocked = c.bridge_blocked;
        PathGridData grid;
        ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);
        EXPECT_EQ(grid.find_cell(Vector3{2.5f, c.y, 0.5f}, c.skip_blocked, c.window), c.expected);
    }

    PathGridData grid;
    ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);
    // The first two lie past the last row and before the first, the third in a column without
    // cells. All are high enough that height cannot be the reason for the refusal.
    for (const Vector3& outside :
         {Vector3{2.5f, 9.0f, 1.5f}, Vector3{2.5f, 9.0f, -0.5f}, Vector3{3.5f, 9.0f, 0.5f}})
        EXPECT_EQ(grid.find_cell(outside, true, -1.0f), 0u);
}

TEST(PathGridData, StepsFollowLinksToUnblockedCells) {
    PathGridData grid;
    // The outer rows store one cell each, so their cell in column 1 has index 0, while the centre
    // of the full middle row has index 1.
    ASSERT_GT(read_grid(grid, grid_stream_bytes(grid_from_map({" . ", "#..", " . "}))), 0);
    const GridCellHandle centre = handle(1, 1);

    EXPECT_EQ(grid.step_previous_row(centre), handle(0, 0));
    EXPECT_EQ(grid.step_next_row(centre), handle(2, 0));
    EXPECT_EQ(grid.step_right(centre), handle(1, 2));
    EXPECT_EQ(grid.step_left(centre), 0u) << "the left neighbour is blocked";
    EXPECT_EQ(grid.step_previous_row(handle(0, 0)), 0u) << "no link";

    DynamicArray<uint32_t> cells;
    cells.append(handle(1, 0));
    // Blocking changes the loaded grid in place, and steps look at the target's current flag. The
    // links themselves stay, so unblocking opens the way again.
    grid.set_blocked(cells, false);
    EXPECT_EQ(grid.step_left(centre), handle(1, 0));
    cells[0] = handle(2, 0);
    grid.set_blocked(cells, true);
    EXPECT_EQ(grid.step_next_row(centre), 0u);

    // Handles with a zero half or past the rows name no cell.
    Vector3 untouched{9.0f, 9.0f, 9.0f};
    // In turn: both halves zero, index half zero, row half zero, a row past the last of three, and
    // an index past the three cells of row 1.
    for (GridCellHandle bad : {0u, 2u, 0x20000u, handle(3, 0), handle(1, 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(grid.step_previous_row(bad), 0u);
        EXPECT_EQ(grid.step_next_row(bad), 0u);
        EXPECT_EQ(grid.step_left(bad), 0u);
        EXPECT_EQ(grid.step_right(bad), 0u);
        EXPECT_FALSE(grid.get_cell_position(bad, untouched));
        EXPECT_FLOAT_EQ(untouched.x, 9.0f);
    }
}

TEST(PathGridData, DamagedStreamsAreRefused) {
    // Two rows of two linked cells: 18 header bytes, 24 per row, 6 reserved.
    const GridFile base = grid_from_map({"..", ".."});
    // Each row takes 4 bytes for its count and 10 for each cell, and 54 bytes follow the header.
    // Fourteen rows would need 14 * 4 = 56 bytes for their counts alone. In row 1, 54 - 24 - 4 =
    // 26 bytes are left, too few for three cells. Previous and next links hold an index in the
    // neighbouring row, while left and right hold a distance within the row.
    const struct {
        const char* name;
        std::function<void(GridFile&)> damage;
        Texts logged;
    } cases[] = {
        {"negative row count",
         [](GridFile& f) { f.row_count = -1; },
         {"Can't read path grid: row count [-1] out of range (54 bytes left)"}},
        {"more rows than bytes",
         [](GridFile& f) { f.row_count = 14; },
         {"Can't read path grid: row count [14] out of range (54 bytes left)"}},
        {"negative cell count",
         [](GridFile& f) { f.cell_counts = {-2}; },
         {"Can't read path grid row 0: cell count [-2] out of range (50 bytes left)"}},
        {"more cells than bytes",
         [](GridFile& f) {
             // The empty entry keeps the true count of row 0, so reading gets as far as row 1
             // before it fails.
             f.cell_counts = {std::nullopt, 3};
         },
         {"Can't read path grid row 1: cell count [3] out of range (26 bytes left)"}},
        {"zero cell size",
         [](GridFile& f) { f.cell_size = 0.0f; },
         {"Can't read path grid: cell size [0.000000] is not positive"}},
        {"link before the first row",
         [](GridFile& f) { f.rows[0][0].previous = 0; },
         {"Can't read path grid: cell 0 of row 0 has a previous row link outside the grid"}},
        {"link past the last row",
         [](GridFile& f) { f.rows[1][1].next = 0; },
         {"Can't read path grid: cell 1 of row 1 has a next row link outside the grid"}},
        {"link past the previous row's cells",
         [](GridFile& f) { f.rows[1][0].previous = 2; },
         {"Can't read path grid: cell 0 of row 1 has a previous row link outside the grid"}},
        {"negative link",
         [](GridFile& f) { f.rows[0][1].next = -2; },
         {"Can't read path grid: cell 1 of row 0 has a next row link outside the grid"}},
        {"right past the row",
         [](GridFile& f) { f.rows[0][1].right = 1; },
         {"Can't read path grid: cell 1 of row 0 has a right link outside the grid"}},
        {"left before the row",
         [](GridFile& f) { f.rows[1][1].left = 2; },
         {"Can't read path grid: cell 1 of row 1 has a left link outside the grid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage is done to a copy, so each case starts from the intact grid.
        GridFile file = base;
        c.damage(file);
        LogCapture log;
        PathGridData grid;
        EXPECT_LT(read_grid(grid, grid_stream_bytes(file)), 0);
        EXPECT_EQ(log.texts(), c.logged);
        // Also holds when row 0 was fine and the fault came later: no partly read rows remain.
        EXPECT_EQ(grid.rows.count(), 0);
    }

    // A stream cut anywhere is refused.
    const std::string whole = grid_stream_bytes(base);
    // The cuts fall before the header, inside it, inside the first row (bytes 18 to 42) and one
    // byte before the end of the reserved part.
    for (size_t size : {size_t{0}, size_t{13}, size_t{30}, whole.size() - 1}) {
        SCOPED_TRACE(size);
        LogCapture log;
        PathGridData grid;
        EXPECT_LT(read_grid(grid, whole.substr(0, size)), 0);
        EXPECT_EQ(grid.rows.count(), 0);
    }
}

TEST(PathGridData, NearestCellRingsStopAtTheLimit) {
    // One cell of size 0.5 in row 0 at the given column; the position lies in
    // column 0, inside row 0 or two rows before it. Limit 3.0 scans rings 0..5.
    const struct {
        const char* name;
        float z;
        int16_t column;
        bool found;
    } cases[] = {
        {"ring 5 in the row", 0.25f, 5, true},
        {"ring 6 in the row", 0.25f, 6, false},
        {"ring 5 from outside the rows", -0.75f, 3, true},
        {"ring 6 from outside the rows", -0.75f, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridFile file;
        file.cell_size = 0.5f;
        GridFileCell cell;
        cell.column = c.column;
        file.rows.push_back({cell});
        PathGridData grid;
        ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);
        // A zero direction switches off the preference for cells ahead, so distance alone decides.
        const GridCellHandle found =
            grid.find_nearest_cell(Vector3{0.25f, 0.0f, c.z}, Vector3{0, 0, 0}, 3.0f);
        EXPECT_EQ(found, c.found ? handle(0, 0) : 0u);
    }
}

TEST(PathGridData, NearestCellWithoutLimitReachesAcrossAWideSparseGrid) {
    // A blocked cell at column -32768 and a free one at column 32767 in one
    // row: an unlimited search from the first walks 65535 rings to the second.
    GridFile file;
    file.cell_size = 0.5f;
    GridFileCell blocked;
    blocked.column = -32768;
    blocked.blocked = true;
    GridFileCell free_cell;
    free_cell.column = 32767;
    file.rows.push_back({blocked, free_cell});
    PathGridData grid;
    ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);
    // x -16383.75 / 0.5 = -32767.5 falls in column -32768, right on the blocked cell. The distance
    // to the free one, 65535, does not fit a signed 16-bit number like the columns themselves, so
    // rings need a wider type. The limit -1 means no limit.
    EXPECT_EQ(grid.find_nearest_cell(Vector3{-16383.75f, 0.0f, 0.25f}, Vector3{0, 0, 0}, -1.0f),
              handle(0, 1));
}

TEST(PathGridData, NearestCellPrefersCellsAheadAndNotAbove) {
    // Row 0: column 1 twice, column 3, column 4 blocked, all at height 0.
    // Row 1: column 2 at height 1.
    GridFile file;
    file.rows.resize(2);
    auto add = [&file](size_t row, int16_t column, uint16_t height, bool blocked) {
        GridFileCell cell;
        cell.column = column;
        cell.height = height;
        cell.blocked = blocked;
        file.rows[row].push_back(cell);
    };
    // The order of these calls fixes the indices the cases expect: columns 1, 1, 3 and 4 become 0
    // to 3 in row 0.
    add(0, 1, 0, false);
    add(0, 1, 0, false);
    add(0, 3, 0, false);
    add(0, 4, 0, true);
    add(1, 2, 1, false);
    PathGridData grid;
    ASSERT_GT(read_grid(grid, grid_stream_bytes(file)), 0);

    // From x 2.2 the cells in column 1 are 0.7 away and column 3 is 1.3 away, yet direction +x
    // puts column 1 behind and column 3 wins. In the fourth case the cell at the position itself
    // lies 1 above it, so one from the row before is taken. With direction +z that row is behind
    // as well, but a penalised cell is still returned in place of 0.
    const struct {
        const char* name;
        Vector3 position;
        Vector3 direction;
        GridCellHandle expected;
    } cases[] = {
        {"equal distances: the later stored", {1.5f, 0.0f, 0.5f}, {0, 0, 0}, handle(0, 1)},
        {"behind the direction counts last", {2.2f, 0.0f, 0.5f}, {1, 0, 0}, handle(0, 2)},
        {"without a direction the nearer", {2.2f, 0.0f, 0.5f}, {0, 0, 0}, handle(0, 1)},
        {"a floor above is passed over", {2.5f, 0.0f, 1.5f}, {0, 0, 0}, handle(0, 1)},
        {"only penalised ones: the last examined", {2.5f, 0.0f, 1.5f}, {0, 0, 1}, handle(0, 2)},
        {"blocked cells are no candidates", {4.5f, 0.0f, 0.5f}, {0, 0, 0}, handle(0, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 10 keeps all the cells in reach, so the choice rests on direction, height and
        // blocking.
        EXPECT_EQ(grid.find_nearest_cell(c.position, c.direction, 10.0f), c.expected);
    }
}

}  // namespace

}  // namespace path_grid_data_test
