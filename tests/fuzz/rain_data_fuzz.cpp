// The ".raindata" grid: a grid read back is written to the same bytes, and
// every block it names lies inside its heights; a refused one leaves no grid.

#include <cstring>
#include <string>
#include <vector>

#include "core/scene/rain_map_data.h"
#include "fuzz_target.h"

namespace {

// Reads a grid into a record whose header is set beforehand, checks it and compares what it writes
// with the input. The array sizes are tested before check_blocks(), which indexes by cell and
// sub-cell. A refused read must leave no cells, no heights and no loaded flag.
constexpr int32_t kSeedR = 2;

void check_blocks(const RainGrid& grid) {
    const int32_t block = grid.samples_per_unit * grid.samples_per_unit;
    for (int32_t cell = 0; cell < grid.cell_count(); ++cell) {
        // At most one full block for each sub-cell.
        if (grid.sample_count[cell] < 0 || grid.sample_count[cell] > block * RainGrid::kSubcells)
            fuzz_fault("a cell's sample count is out of range");
        for (int32_t k = 0; k < RainGrid::kSubcells; ++k) {
            const int32_t number = grid.subcell_blocks[cell * RainGrid::kSubcells + k];
            if (number == 0) continue;
            // Block numbers count from 1, and 0 means none. With R = 2 a block is 4 heights, so
            // number 2 after first block 0 ends at (0 + 2) * 4 = 8 and covers heights 4 to 7. The
            // cast keeps a large first block from overflowing.
            const int64_t last = (static_cast<int64_t>(grid.first_block[cell]) + number) * block;
            // A negative first block is a fault only here, where a sub-cell names a block; an
            // empty cell may hold -1.
            if (grid.first_block[cell] < 0 || last > grid.heights.count())
                fuzz_fault("a sub-cell's block lies outside the heights");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    RainMapData map("fuzz");
    map.header.samples_per_unit = kSeedR;
    const int32_t read = read_rain_data(map, input.stream());
    if (read < 0) {
        if (map.grid.cell_count() != 0 || map.grid.heights.count() != 0 ||
            (map.flags & RainMapData::kDataLoaded))
            fuzz_fault("a refused grid was kept");
        return 0;
    }
    if (map.grid.first_block.count() != map.grid.cell_count() ||
        map.grid.subcell_blocks.count() != map.grid.cell_count() * RainGrid::kSubcells)
        fuzz_fault("a grid's arrays don't match its cells");
    check_blocks(map.grid);
    MemoryStream written;
    // The sizes are compared first, so memcmp never runs past what was written. Input after the
    // grid is ignored.
    if (write_rain_data(map.grid, written) != read ||
        std::memcmp(written.buffer(), data, static_cast<size_t>(read)) != 0)
        fuzz_fault("a read grid is written to other bytes");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // Two cells: the first with two sampled sub-cells, the second empty.
    RainGrid grid;
    grid.samples_per_unit = kSeedR;
    grid.cells_x = 2;
    grid.cells_z = 1;
    grid.origin = {-10.0f, 2.0f, 5.0f};
    grid.first_block.append(0);
    grid.first_block.append(-1);
    // Two blocks of 4 make 8 heights, one of them a miss, which leaves 7 samples.
    grid.sample_count.append(7);
    grid.sample_count.append(0);
    grid.subcell_blocks.resize_exact(2 * RainGrid::kSubcells);
    grid.subcell_blocks[0] = 1;
    grid.subcell_blocks[11] = 2;
    for (int h : {32, 64, 96, int{RainGrid::kMissHeight}, 10, 20, 30, 40})
        grid.heights.append(static_cast<int16_t>(h));
    MemoryStream stream;
    write_rain_data(grid, stream);

    RainGrid empty;
    empty.samples_per_unit = kSeedR;
    MemoryStream none;
    write_rain_data(empty, none);
    return {stream_text(stream), stream_text(none)};
}
