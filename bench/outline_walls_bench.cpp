// Outline walls of a 512 x 512 mask beside one sweep that reads each pixel's
// 3 x 3 neighbourhood: the walls' eight passes should cost at most ten such sweeps.

#include <benchmark/benchmark.h>

#include <chrono>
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

double g_sweep_seconds_per_call = 0;

void BM_NeighbourhoodSweep(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = mask_pixels();
    double seconds = 0;
    int64_t solid = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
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
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(solid);
    g_sweep_seconds_per_call = seconds / static_cast<double>(state.iterations());
    report_per_call(state, seconds, state.iterations(), 0);
}

void BM_OutlineWalls(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = mask_pixels();
    const OutlineMask mask{pixels.data(), kSize, kSize, 1};
    double seconds = 0;
    int32_t walls = 0;
    for (auto _ : state) {
        DynamicArray<uint32_t> indices;
        DynamicArray<OutlineWallPoint> points;
        const auto start = std::chrono::steady_clock::now();
        if (!build_outline_walls(indices, points, mask, 512.0f, 512.0f, 1024.0f))
            return state.SkipWithError("the walls were refused");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        walls = points.count() / 4;
    }
    state.counters["walls"] = walls;
    report_per_call(state, seconds, state.iterations(), g_sweep_seconds_per_call);
}

}  // namespace

// The sweep first: the walls' ratio divides by its time.
BENCHMARK(BM_NeighbourhoodSweep);
BENCHMARK(BM_OutlineWalls);
