#pragma once

#include <cmath>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/scene/rain_map_data.h"
#include "support/resource_content.h"
#include "support/texture_handler_fixture.h"

// The tests' ".rain" and ".raindata" bytes come from the run-time's own writers.
inline std::string rain_header_bytes(const std::string& name, const RainHeader& header) {
    MemoryStream stream;
    if (write_rain_header(name.c_str(), header, stream) < 0) return std::string();
    return stream_text(stream);
}

inline std::string rain_data_bytes(const RainGrid& grid) {
    MemoryStream stream;
    if (write_rain_data(grid, stream) < 0) return std::string();
    return stream_text(stream);
}

// A header of R samples per unit, the rest as a new record has it.
inline RainHeader rain_header(int32_t samples_per_unit) {
    RainHeader header;
    header.samples_per_unit = samples_per_unit;
    return header;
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

// A test package that holds rain maps (and their textures), with a render
// device the test makes when it needs one.
class RainContentTest : public TextureHandlerTest {
protected:
    // The scene's ".rain" and, when a grid is given, its ".raindata".
    void add_rain(const std::string& scene, const RainHeader& header, const RainGrid* grid = nullptr) {
        add(".rain", scene, rain_header_bytes(scene, header));
        if (grid) add(".raindata", scene, rain_data_bytes(*grid));
    }
};
