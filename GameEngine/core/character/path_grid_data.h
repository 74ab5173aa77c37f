#pragma once

#include <cstdint>
#include <type_traits>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/model/x4_model.h"
#include "core/physics/physics_actor.h"

class DataStream;

// Names one cell of a path grid: low 16 bits the row's index + 1, high 16
// bits the cell's index in its row + 1; 0 names no cell.
using GridCellHandle = uint32_t;

// One cell, 10 bytes, the same in memory and in the stream.
struct GridCell {
    static constexpr uint16_t kBlocked = 0x8000;
    static constexpr uint16_t kHeightMask = 0x7fff;
    static constexpr int16_t kNoLink = -1;

    int16_t column;
    // Bits 0-14 the quantised height, bit 15 blocked.
    uint16_t height;
    // Index of the linked cell in the row before and in the row after.
    int16_t previous;
    int16_t next;
    // Low nibble: the right neighbour is that many entries later in the row;
    // high nibble: the left one that many entries earlier; 0 for none.
    uint8_t sides;
    uint8_t reserved;

    bool blocked() const { return (height & kBlocked) != 0; }
    int32_t right_offset() const { return sides & 0x0f; }
    int32_t left_offset() const { return sides >> 4; }
};
static_assert(sizeof(GridCell) == 10 && std::is_trivially_copyable<GridCell>::value,
              "a grid cell moves as its 10 stream bytes");

// A node of the path search, one per cell the search reached. Links are pool
// indices, -1 for none, so the pool may live in a growable array.
struct GridSearchNode {
    int32_t tree_parent;
    int32_t tree_left;  // smaller handles
    int32_t tree_right;
    uint8_t subtree_height;  // 0 without children
    int8_t balance;          // right height - left height
    int32_t open_next;
    int32_t open_previous;
    GridCellHandle cell;
    int32_t came_from;
    int32_t g;
    int32_t f;
};

// A scene's walkable floor: square cells in rows along z, each row sorted by
// column; cells that share a column are stacked layers, and the links, not
// the heights, say which cells touch. Links are checked when the grid is read,
// so every step stays inside the rows.
class PathGridData : public X4GridData, public PhysicsGridCells {
public:
    // Rows and cells a handle can name.
    static constexpr int32_t kMaxRows = 0xffff;
    static constexpr int32_t kMaxCells = 0xffff;

    ~PathGridData() override;

    // The grid stream into an empty record; bytes read, or negative (a
    // damaged stream is logged and leaves the record empty).
    int32_t read_data(DataStream& stream) override;
    int32_t write_data(DataStream& stream) const override;
    void release_all() override;

    // Frees the row's cells, then reads its count and cells.
    int32_t read_row(DataStream& stream, int32_t row);
    int32_t write_row(DataStream& stream, int32_t row) const;

    // The column (or row number) of a world coordinate; an exact negative
    // multiple of the cell size lands one lower.
    int16_t coordinate_of(float value) const;

    // The cell in the position's column and row whose floor is strictly below
    // the position raised by 0.5, examining the stacked cells from the last
    // stored; a window above 0 also skips floors farther than it from that
    // test height. 0 when none.
    GridCellHandle find_cell(const Vector3& position, bool skip_blocked, float window) const override;
    // The nearest unblocked cell scanning rings of growing size around the
    // position; cells behind the direction (when it is not zero) or whose floor
    // is more than 0.25 above the position count only while nothing better
    // exists. A limit of 0 or more stops the rings there; 0 when none.
    GridCellHandle find_nearest_cell(const Vector3& position, const Vector3& direction, float limit) const;
    // The cell's centre on its floor; false, the output untouched, for an
    // invalid handle.
    bool get_cell_position(GridCellHandle handle, Vector3& position) const override;
    float grid_cell_size() const override { return cell_size; }

    // The linked unblocked neighbour; 0 for an invalid handle, no link or a
    // blocked target.
    GridCellHandle step_previous_row(GridCellHandle handle) const;
    GridCellHandle step_next_row(GridCellHandle handle) const;
    GridCellHandle step_left(GridCellHandle handle) const;
    GridCellHandle step_right(GridCellHandle handle) const;

    // Sets or clears the blocked mark of every listed cell; invalid handles
    // are passed over.
    void set_blocked(const DynamicArray<uint32_t>& cells, bool blocked);

    // The route from start to goal, start first, into out (emptied first);
    // when the goal is out of reach or the cost budget of max distance runs
    // out, the route to the reached cell estimated closest to the goal at
    // about its height. The number of handles written; both handles must be
    // valid. Not reentrant: the search state lives in the grid.
    int32_t find_path(GridCellHandle start, GridCellHandle goal, DynamicArray<uint32_t>& out,
                      float max_distance);

    bool valid(GridCellHandle handle) const;
    // The cell of a valid handle.
    const GridCell& cell(GridCellHandle handle) const;
    // The floor height of a cell.
    float cell_height(const GridCell& cell) const;
    int32_t cell_total() const;

    DynamicArray<DynamicArray<GridCell>> rows;
    int16_t first_row = 0;
    float height_offset = 0.0f;
    float height_range = 0.0f;
    float cell_size = 0.0f;
    // Kept and written back unchanged.
    int16_t reserved[3] = {0, 0, 0};

    // Search state: the pool holds a node for every cell plus one, so nodes
    // never move during a search; it is kept between searches, and the last
    // search's nodes stay readable in it until the next.
    DynamicArray<GridSearchNode> search_nodes;
    int32_t search_node_count = 0;
    int32_t cost_budget = 0;

private:
    // The stream's fields in order; what a failure leaves is the caller's to free.
    int32_t read_fields(DataStream& stream);
    // Refuses (logged) links that leave the rows; false on the first.
    bool check_links() const;
    // Index of the first cell of the column in the row, or -1.
    int32_t find_column(const DynamicArray<GridCell>& row, int16_t column) const;
};

// Installs the path grids as the reader of the grid models.
void install_path_grid_services();
