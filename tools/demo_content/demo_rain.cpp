#include <algorithm>
#include <cstdint>

#include "demo_content/demo_content.h"
#include "rain_package/rain_package.h"
#include "texture_package/texture_package.h"

// The room's rain maps.
namespace demo_content {

namespace {

// The rain's grid holds samples only where the room's floor is (x = -10 to
// 15, z = -6 to 6): outside it there is no ground for rain to land on, and
// what fell there stood hidden behind the walls. Each cell numbers its kept
// sub-cells' blocks from 1; a cell without any has no first block.
void keep_room_floor(RainGrid& grid) {
    const int32_t block = grid.samples_per_unit * grid.samples_per_unit;
    int32_t blocks = 0;
    for (int32_t row = 0; row < grid.cells_z; ++row) {
        for (int32_t col = 0; col < grid.cells_x; ++col) {
            const int32_t cell = row * grid.cells_x + col;
            uint8_t kept = 0;
            for (int32_t l = 0; l < 10; ++l) {
                for (int32_t k = 0; k < 10; ++k) {
                    const float x = grid.origin.x + 10.0f * static_cast<float>(col) + static_cast<float>(k);
                    const float z = grid.origin.z + 10.0f * static_cast<float>(row) + static_cast<float>(l);
                    const bool floor = x >= -10.0f && x < 15.0f && z >= -6.0f && z < 6.0f;
                    grid.subcell_blocks[cell * RainGrid::kSubcells + l * 10 + k] = floor ? ++kept : 0;
                }
            }
            grid.first_block[cell] = kept > 0 ? blocks : -1;
            grid.sample_count[cell] = kept * block;
            blocks += kept;
        }
    }
    grid.heights.resize_exact(blocks * block);
}

}  // namespace

bool write_rain(const fs::path& dir) {
    RainHeader header;
    header.samples_per_unit = 2;
    const float drop[3] = {0.8f, 0.85f, 0.9f};
    const float ripple[3] = {0.75f, 0.8f, 0.85f};
    std::copy(drop, drop + 3, header.drop_color);
    std::copy(ripple, ripple + 3, header.ripple_color);
    RainGrid grid = flat_rain_grid(2, 4, 4, 0.0f, Vector3{-20.0f, 0.0f, -20.0f});
    keep_room_floor(grid);
    return write_file(dir / "demo_room.rain", rain_header_bytes("demo_room", header)) &&
           write_file(dir / "demo_room.raindata", rain_data_bytes(grid)) &&
           write_file(dir / "p_liquid_splat.dds", write_dds(splash_atlas(), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "p_spark_tail.dds", write_dds(ripple_ring(64), DdsStorage::kA8R8G8B8, 1));
}

}  // namespace demo_content
