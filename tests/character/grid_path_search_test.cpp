/*
 * Checks the route search on grids drawn as text maps, and the bookkeeping under it on its own. A
 * map is turned into stream bytes, read back into grid data and searched, and the resulting
 * handles are translated to rows and columns for comparison. After a search its nodes stay in the
 * grid data, so costs can be read until the next search replaces them. The GridSearch tests skip
 * the maps and work directly on the node pool, the sorted open list and the balanced tree that
 * finds a node by its cell.
 */
#include "core/character/grid_path_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "grid_package/grid_package.h"

namespace {

using Cells = std::vector<std::pair<int32_t, int16_t>>;  // (row, column) of a route

// Index + 1 goes in the upper half and row + 1 in the lower, so 0 never names a cell. handle(1, 2)
// is 0x00030002.
GridCellHandle handle(int32_t row, int32_t index) {
    return (static_cast<uint32_t>(index + 1) << 16) | static_cast<uint32_t>(row + 1);
}

void load(PathGridData& grid, const GridFile& file) {
    const std::string bytes = grid_stream_bytes(file);
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
    // A failed ASSERT leaves only this helper, not the calling test, which would carry on with an
    // unloaded grid.
    ASSERT_EQ(grid.read_data(stream), static_cast<int32_t>(bytes.size()));
}

// The cell of a row and column in a grid of one layer.
GridCellHandle at(const PathGridData& grid, int32_t row, int16_t column) {
    // The index has to be searched for because missing cells take no place in a row: in "...  ."
    // the cell in column 5 has index 3. No match gives 0, the handle of no cell.
    for (int32_t i = 0; i < grid.rows[row].count(); ++i)
        if (grid.rows[row][i].column == column) return handle(row, i);
    return 0;
}

Cells route_cells(const PathGridData& grid, const DynamicArray<uint32_t>& route) {
    Cells cells;
    // The row comes straight from the lower half of the handle, but the column must be read from
    // the cell, as the index may differ from it.
    for (uint32_t cell : route)
        cells.emplace_back(static_cast<int32_t>(cell & 0xffff) - 1, grid.cell(cell).column);
    return cells;
}

Cells route(PathGridData& grid, std::pair<int32_t, int16_t> from, std::pair<int32_t, int16_t> to,
            float max_distance = 100.0f) {
    DynamicArray<uint32_t> out;
    const int32_t count =
        grid.find_path(at(grid, from.first, from.second), at(grid, to.first, to.second), out, max_distance);
    // The returned count and the length of the list must agree; tests that use this helper check
    // that along the way.
    EXPECT_EQ(count, out.count());
    return route_cells(grid, out);
}

const GridSearchNode* node_of(const PathGridData& grid, GridCellHandle cell) {
    // Only the first search_node_count entries belong to the latest search, so the scan stops
    // there and not at the end of the pool.
    for (int32_t i = 0; i < grid.search_node_count; ++i)
        if (grid.search_nodes[i].cell == cell) return &grid.search_nodes[i];
    return nullptr;
}

TEST(GridPathSearch, CorridorRouteRunsCellByCell) {
    PathGridData grid;
    load(grid, grid_from_map({"....."}));

    EXPECT_EQ(route(grid, {0, 0}, {0, 4}), (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    const GridSearchNode* goal = node_of(grid, at(grid, 0, 4));
    ASSERT_NE(goal, nullptr);
    // Four straight steps at 10 each. This is read before the next route() call, which reuses the
    // nodes.
    EXPECT_EQ(goal->g, 40);

    // With start and goal the same, the route is that one cell and not empty.
    EXPECT_EQ(route(grid, {0, 2}, {0, 2}), (Cells{{0, 2}}));
}

TEST(GridPathSearch, DiagonalNeedsBothNeighboursItPassesBetween) {
    // Blocking or removing either neighbour turns one diagonal into two straight steps through the
    // other. A missing cell, the blank in the last map, counts like a blocked one.
    const struct {
        const char* name;
        std::vector<std::string> map;
        Cells expected;
    } cases[] = {
        {"open square", {"..", ".."}, {{0, 0}, {1, 1}}},
        {"row neighbour blocked", {"..", "#."}, {{0, 0}, {0, 1}, {1, 1}}},
        {"column neighbour blocked", {".#", ".."}, {{0, 0}, {1, 0}, {1, 1}}},
        {"column neighbour missing", {". ", ".."}, {{0, 0}, {1, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathGridData grid;
        load(grid, grid_from_map(c.map));
        EXPECT_EQ(route(grid, {0, 0}, {1, 1}), c.expected);
    }

    // Round a corner: the diagonal step past the blocked cell is never taken.
    PathGridData corner;
    load(corner, grid_from_map({"...", "##.", "..."}));
    EXPECT_EQ(route(corner, {0, 0}, {2, 0}), (Cells{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}}));
}

TEST(GridPathSearch, UnreachableGoalEndsAtTheClosestCellNearItsHeight) {
    // Columns 0..2 and the goal in column 5 are not linked; the goal stands at 0.
    const struct {
        const char* name;
        // Heights of the cells in columns 1 and 2, in the file's whole counts. A cell may end the
        // route only within 1.5 counts of the goal's height, so 1 passes and 2 does not.
        uint16_t height1;
        uint16_t height2;
        Cells expected;
    } cases[] = {
        {"all at the goal's height", 0, 0, {{0, 0}, {0, 1}, {0, 2}}},
        {"nearest cell 2 above", 0, 2, {{0, 0}, {0, 1}}},
        {"only the start near the height", 2, 2, {{0, 0}}},
        {"within 1.5 counts", 1, 1, {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two blanks leave columns 3 and 4 without cells, so no link leads to the goal and the
        // search must settle for a substitute.
        GridFile file = grid_from_map({"...  ."});
        file.at(0, 1)->height = c.height1;
        file.at(0, 2)->height = c.height2;
        PathGridData grid;
        load(grid, file);
        EXPECT_EQ(route(grid, {0, 0}, {0, 5}), c.expected);
    }
}

TEST(GridPathSearch, BudgetStopsAtTheFirstNodeBeyondIt) {
    PathGridData grid;
    load(grid, grid_from_map({std::string(100, '.')}, 0.5f));

    // 30 / 0.5 = 60 cells, budget 600: cell 61 (g 610) is the first beyond it.
    const Cells budgeted = route(grid, {0, 0}, {0, 99}, 30.0f);
    EXPECT_EQ(grid.cost_budget, 600);
    // Cells 0 to 61 make 62: the node that breaks the budget still ends the route. Below, 0.4 /
    // 0.5 is less than one whole cell, so the search runs unlimited through all 100.
    ASSERT_EQ(budgeted.size(), 62u);
    EXPECT_EQ(budgeted.back(), (std::pair<int32_t, int16_t>{0, 61}));

    // Below one cell there is no budget at all.
    EXPECT_EQ(route(grid, {0, 0}, {0, 99}, 0.4f).size(), 100u);
}

TEST(GridPathSearch, ExpandedCellsReachedMoreCheaplyAreOpenedAgain) {
    // The estimate draws the search first down the diagonal and along row 1;
    // row 0 is found cheaper afterwards and its cells, already expanded, are
    // expanded again from their new route.
    PathGridData grid;
    load(grid, grid_from_map({"........", "......#."}));

    EXPECT_EQ(route(grid, {0, 0}, {1, 7}),
              (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 7}}));
    const GridSearchNode* goal = node_of(grid, at(grid, 1, 7));
    ASSERT_NE(goal, nullptr);
    // Seven steps along row 0 and one down, at 10 each. The blocked cell rules out a diagonal into
    // the goal.
    EXPECT_EQ(goal->g, 80);
}

TEST(GridPathSearch, StackedCellsAreWalkedThroughTheirLinks) {
    // Row 1 holds a floor in column 1, linked only along the row, and a
    // bridge above it at height 3, linked only to rows 0 and 2.
    GridFile file = grid_from_map({"...", "...", "..."});
    GridFileCell bridge;
    bridge.column = 1;
    bridge.height = 3;
    bridge.previous = 1;
    bridge.next = 1;
    std::vector<GridFileCell>& middle = file.rows[1];
    // Goes in behind the floor so that the row stays sorted by column. Column 2 moves from index 2
    // to 3, which is why links to it change below.
    middle.insert(middle.begin() + 2, bridge);
    middle[1].previous = -1;
    middle[1].next = -1;
    // left and right count entries within the row, while previous and next are indices in the
    // neighbouring row. From the floor at index 1, two entries on is column 2 at index 3, past the
    // bridge.
    middle[1].right = 2;
    middle[3].left = 2;
    // Index 2 of row 1 is the bridge, so the way from row 0 to row 2 in column 1 leads over it.
    file.rows[0][1].next = 2;
    file.rows[0][2].next = 3;
    file.rows[2][1].previous = 2;
    file.rows[2][2].previous = 3;
    PathGridData grid;
    load(grid, file);

    DynamicArray<uint32_t> out;
    ASSERT_EQ(grid.find_path(handle(0, 1), handle(2, 1), out, 100.0f), 3);
    EXPECT_EQ(out[1], handle(1, 2));
    // Along the row the floor is the way.
    ASSERT_EQ(grid.find_path(handle(1, 0), handle(1, 3), out, 100.0f), 3);
    EXPECT_EQ(out[1], handle(1, 1));
}

// The open list: ascending f, a tie placed directly after the first entry of
// its f.
TEST(GridSearch, OpenListPlacesTiesAfterTheFirstEqualEntry) {
    // In {5, 7, 7, 6} node 2 goes behind node 1, its equal, and node 3 then fits between 5 and 7,
    // giving 0, 3, 1, 2. With three equal values the third lands directly behind the first: 0, 2,
    // 1.
    const struct {
        std::vector<int32_t> f;  // inserted in order; node i has f[i]
        std::vector<int32_t> order;
    } cases[] = {
        {{5, 9, 7}, {0, 2, 1}},       {{9, 5}, {1, 0}},       {{5, 5}, {0, 1}}, {{5, 5, 5}, {0, 2, 1}},
        {{5, 7, 7, 6}, {0, 3, 1, 2}}, {{3, 4, 8}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        DynamicArray<GridSearchNode> nodes;
        // The pool needs its full size up front, since add_node never enlarges it.
        ASSERT_TRUE(nodes.resize_exact(static_cast<int32_t>(c.f.size())));
        GridSearch search(nodes);
        // The nodes can share one cell because they are never entered in the cell index here; only
        // their place by f matters.
        for (size_t i = 0; i < c.f.size(); ++i) search.open_insert(search.add_node(1, 0, c.f[i], -1));
        std::vector<int32_t> order;
        for (int32_t node = search.take_head(); node != GridSearch::kNone; node = search.take_head())
            order.push_back(node);
        EXPECT_EQ(order, c.order) << ::testing::PrintToString(c.f);
    }
}

TEST(GridSearch, MovedNodeTakesItsNewPlace) {
    DynamicArray<GridSearchNode> nodes;
    ASSERT_TRUE(nodes.resize_exact(4));
    GridSearch search(nodes);
    for (int32_t f : {4, 6, 8}) search.open_insert(search.add_node(1, 0, f, -1));
    // The fourth node takes the last place in the pool but is never put in the open list, so it
    // does not appear in the order below.
    EXPECT_EQ(search.add_node(1, 0, 0, -1), 3);
    EXPECT_EQ(search.add_node(1, 0, 0, -1), GridSearch::kNone) << "the pool never grows";

    // f changes while the node is still listed, so removal must not depend on the list being
    // sorted by f.
    nodes[2].f = 5;
    search.open_remove(2);
    search.open_insert(2);
    const int32_t expanded = search.take_head();
    EXPECT_FALSE(search.in_open(expanded));
    // Node 0, the head with 4, goes back in with 9. The list then holds node 2 at 5, node 1 at 6
    // and node 0 at 9.
    nodes[expanded].f = 9;
    search.open_insert(expanded);

    std::vector<int32_t> order;
    for (int32_t node = search.take_head(); node != GridSearch::kNone; node = search.take_head())
        order.push_back(node);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
}

TEST(GridSearch, IndexFindsEveryCellAndStaysBalanced) {
    // For 1000 nodes the limit checked below is 1.45 * log2(1002), about 14.45, so the tree may be
    // at most 14 high.
    constexpr int32_t kCount = 1000;
    std::vector<std::vector<GridCellHandle>> orders(3);
    // These handles ascend, as the index fills the upper half and the row the lower. Without
    // balancing, this order and its reverse would chain all 1000 nodes in a line.
    for (int32_t i = 0; i < kCount; ++i) orders[0].push_back(handle(i % 40, i / 40));
    orders[1].assign(orders[0].rbegin(), orders[0].rend());
    orders[2] = orders[0];
    // A fixed seed gives the same shuffle on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (size_t i = orders[2].size() - 1; i > 0; --i) {
        state = state * 1103515245u + 12345u;
        std::swap(orders[2][i], orders[2][(state >> 8) % (i + 1)]);
    }
    for (const std::vector<GridCellHandle>& order : orders) {
        DynamicArray<GridSearchNode> nodes;
        ASSERT_TRUE(nodes.resize_exact(kCount));
        GridSearch search(nodes);
        for (GridCellHandle cell : order) search.index_insert(search.add_node(cell, 0, 0, -1));
        // Nodes are numbered in the order they were added, so the cell at position i must be found
        // as node i, wherever balancing has moved it in the tree.
        for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(search.find(order[i]), i);
        EXPECT_EQ(search.find(handle(99, 99)), GridSearch::kNone);
        // A height-balanced tree of n nodes is below 1.45 log2(n + 2) high.
        EXPECT_LE(nodes[search.root()].subtree_height, 1.45 * std::log2(kCount + 2.0));
        // Balancing can put another node at the top, and that node must then lose its old parent
        // link.
        EXPECT_EQ(nodes[search.root()].tree_parent, GridSearch::kNone);
    }
}

}  // namespace
