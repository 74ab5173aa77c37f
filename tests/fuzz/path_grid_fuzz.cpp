// The path grid stream: a grid read is written back to the bytes it was read
// from, and every lookup, step and search on it stays inside its rows.

#include <cstring>
#include <string>
#include <vector>

#include "core/character/path_grid_data.h"
#include "fuzz_target.h"
#include "grid_package/grid_package.h"

// Reads a grid, compares its written form with the input, then walks every cell by handle. Each
// handle a grid call gives back must be zero, meaning none, or valid in the rows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    PathGridData grid;
    const int32_t read = grid.read_data(input.stream());
    if (read < 0) {
        // A refused read must leave the grid empty, not half filled.
        if (grid.rows.count() != 0) fuzz_fault("a refused grid kept its rows");
        return 0;
    }
    MemoryStream written;
    // The read returns the bytes it used, so only that much of the input is compared and anything
    // after it is ignored. The length is tested first, so the bytes are compared only when both
    // lengths agree.
    if (grid.write_data(written) != read ||
        std::memcmp(written.buffer(), data, static_cast<size_t>(read)) != 0)
        fuzz_fault("a written grid differs from the bytes read");

    // Every cell's steps, a lookup at its centre and a search to the last cell.
    GridCellHandle last = 0;
    // Finds the last cell of the last row that has any. A handle holds the cell number in its high
    // 16 bits and the row number in its low 16, both counted from one, so zero is free to mean no
    // cell. Four cells in row index 2 give 0x00040003.
    for (int32_t row = grid.rows.count() - 1; row >= 0 && !last; --row)
        if (grid.rows[row].count() > 0)
            last = (static_cast<uint32_t>(grid.rows[row].count()) << 16) | static_cast<uint32_t>(row + 1);
    int32_t searches = 0;
    DynamicArray<uint32_t> route;
    for (int32_t row = 0; row < grid.rows.count(); ++row) {
        for (int32_t index = 0; index < grid.rows[row].count(); ++index) {
            const GridCellHandle cell =
                (static_cast<uint32_t>(index + 1) << 16) | static_cast<uint32_t>(row + 1);
            // A step off the edge may answer zero; only a nonzero answer has to name a real cell.
            for (GridCellHandle next : {grid.step_previous_row(cell), grid.step_next_row(cell),
                                        grid.step_left(cell), grid.step_right(cell)})
                if (next && !grid.valid(next)) fuzz_fault("a step left the rows");
            Vector3 centre{};
            if (!grid.get_cell_position(cell, centre)) fuzz_fault("a cell has no position");
            const GridCellHandle found = grid.find_cell(centre, false, -1.0f);
            if (found && !grid.valid(found)) fuzz_fault("a found cell is outside the rows");
            const GridCellHandle near = grid.find_nearest_cell(centre, Vector3{1.0f, 0.0f, 0.0f}, 3.0f);
            if (near && !grid.valid(near)) fuzz_fault("a nearest cell is outside the rows");
            // Only the first sixteen cells start a search, which bounds the time a large grid can
            // take. The steps and lookups above still run for every cell.
            if (searches++ < 16) {
                // A search must give at least its start cell, even when the last cell can't be
                // reached. The length is tested first so that an empty route is never indexed.
                const int32_t length = grid.find_path(cell, last, route, 30.0f);
                if (length < 1 || route[0] != cell) fuzz_fault("a search lost its start");
                for (uint32_t step : route)
                    if (!grid.valid(step)) fuzz_fault("a route left the rows");
            }
        }
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    GridFile open = grid_from_map({"....", ".#..", "... ", "  .."}, 0.5f);
    open.first_row = -2;
    open.reserved = {{1, 2, 3}};
    GridFile layered = grid_from_map({"...", "...", "..."});
    GridFileCell bridge;
    bridge.column = 1;
    bridge.height = 3;
    bridge.previous = 1;
    bridge.next = 1;
    // The row's old third cell moves from index 2 to index 3 here, so the two link changes below
    // have to follow the insert.
    layered.rows[1].insert(layered.rows[1].begin() + 2, bridge);
    layered.rows[1][3].left = 2;
    layered.rows[1][1].right = 2;
    return {grid_stream_bytes(open), grid_stream_bytes(layered), grid_stream_bytes(GridFile())};
}
