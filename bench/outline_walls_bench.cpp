// Outline walls of a 512 x 512 mask beside one sweep that reads each pixel's
// 3 x 3 neighbourhood, the two in turns: the walls' eight passes should cost
// at most ten such sweeps ("ratio" at most 10).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_ratio.h"
#include "core/stillframe/still_frame_outline_walls.h"

namespace {

constexpr int32_t kSize = 512;

// Rings and a slope: edges in every direction.
const std::vector<uint8_t>& mask_pixels() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> made(static_cast<size_t>(kSize * kSize));
        for (int32_t r = 0; r < kSize; ++r) {
            for (int32_t c = 0; c < kSize; ++c) {
                const int32_t dx = c - kSize / 2;
                const int32_t dy = r - kSize / 2;
                const bool ring = ((dx * dx + dy * dy) / 2048) % 2 == 0;
                made[static_cast<size_t>(r * kSize + c)] = ring || c < r / 4 ? 255 : 0;
            }
        }
        return made;
    }();
    return pixels;
}

// One sweep reading each pixel's 3 x 3 neighbourhood; the count of solid neighbours.
int64_t neighbourhood_sweep(const std::vector<uint8_t>& pixels) {
    int64_t solid = 0;
    for (int32_t r = 0; r < kSize; ++r) {
        for (int32_t c = 0; c < kSize; ++c) {
            int32_t count = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const int32_t y = r + dy < 0 ? 0 : r + dy >= kSize ? kSize - 1 : r + dy;
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t x = c + dx < 0 ? 0 : c + dx >= kSize ? kSize - 1 : c + dx;
                    count += pixels[static_cast<size_t>(y * kSize + x)] > 0;
                }
            }
            solid += count;
        }
    }
    return solid;
}

// The walls and the sweep in turns (PairedTimer), one call of each a turn:
// "ratio" is the walls' wall time over the sweep's, "cpu_ratio" the same in
// CPU time. The walls' arrays are made and freed outside the timing.
void BM_OutlineWallsAgainstSweep(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = mask_pixels();
    const OutlineMask mask{pixels.data(), kSize, kSize, 1};
    PairedTimer timer;
    int32_t walls = 0;
    int64_t solid = 0;
    for (auto _ : state) {
        DynamicArray<uint32_t> indices;
        DynamicArray<OutlineWallPoint> points;
        const bool built = timer.turn(
            1, [&] { return build_outline_walls(indices, points, mask, 512.0f, 512.0f, 1024.0f); }, 1,
            [&] {
                solid += neighbourhood_sweep(pixels);
                return true;
            });
        if (!built) return state.SkipWithError("the walls were refused");
        walls = points.count() / 4;
    }
    benchmark::DoNotOptimize(solid);
    state.counters["walls"] = walls;
    timer.report(state);
}

}  // namespace

BENCHMARK(BM_OutlineWallsAgainstSweep)->Unit(benchmark::kMillisecond)->Apply(turns_for_seconds<3>);
