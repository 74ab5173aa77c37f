#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/scene/rain_map_data.h"

// ".rain" and ".raindata" files for tests, fuzz seeds and the demo, written
// by the run-time's own writers; empty when a writer refuses.
inline std::string rain_file_text(MemoryStream& stream, int32_t written) {
    if (written < 0 || stream.size() <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

inline std::string rain_header_bytes(const std::string& name, const RainHeader& header) {
    MemoryStream stream;
    const int32_t written = write_rain_header(name.c_str(), header, stream);
    return rain_file_text(stream, written);
}

inline std::string rain_data_bytes(const RainGrid& grid) {
    MemoryStream stream;
    const int32_t written = write_rain_data(grid, stream);
    return rain_file_text(stream, written);
}

// A grid of cells_x by cells_z cells from the origin, R samples per unit,
// every sample of every sub-cell hit at the height: each sub-cell owns one
// block, in cell order.
inline RainGrid flat_rain_grid(int32_t samples_per_unit, int32_t cells_x, int32_t cells_z, float height,
                               Vector3 origin = {0, 0, 0}) {
    RainGrid grid;
    grid.samples_per_unit = samples_per_unit;
    grid.cells_x = cells_x;
    grid.cells_z = cells_z;
    grid.origin = origin;
    const int32_t cells = cells_x * cells_z;
    const int32_t block = samples_per_unit * samples_per_unit;
    grid.first_block.resize_exact(cells);
    grid.sample_count.resize_exact(cells);
    grid.subcell_blocks.resize_exact(cells * RainGrid::kSubcells);
    grid.heights.resize_exact(cells * RainGrid::kSubcells * block);
    for (int32_t cell = 0; cell < cells; ++cell) {
        grid.first_block[cell] = cell * RainGrid::kSubcells;
        grid.sample_count[cell] = RainGrid::kSubcells * block;
        for (int32_t k = 0; k < RainGrid::kSubcells; ++k)
            grid.subcell_blocks[cell * RainGrid::kSubcells + k] = static_cast<uint8_t>(k + 1);
    }
    const int16_t stored = static_cast<int16_t>(std::floor(height * 32.0f));
    for (int16_t& sample : grid.heights) sample = stored;
    return grid;
}
