#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/scene/pvs_system.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kAreas = 64;

// A thousand records of one to four parts, each part in up to two areas (some
// in none), against a walk that sees every third area.
struct VisibilityWorld {
    VisibilityWorld() {
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t range) {
            seed = seed * 214013u + 2531011u;
            return static_cast<int32_t>((seed >> 16) % range);
        };
        for (int i = 0; i < kObjects; ++i) {
            auto record = std::make_unique<PvsObject>();
            record->handle = static_cast<uint32_t>(i + 1);
            record->parts.resize(static_cast<size_t>(1 + next(4)));
            for (PvsPart& part : record->parts) {
                const int32_t in = next(3);
                for (int32_t a = 0; a < in; ++a) part.areas.push_back(next(kAreas));
            }
            records.push_back(std::move(record));
        }
        walk.visible_areas.resize(kAreas);
        for (int a = 0; a < kAreas; ++a) walk.visible_areas[static_cast<size_t>(a)] = a % 3 == 0 ? 1 : 0;
        walk.camera_areas = {3};
    }

    std::vector<std::unique_ptr<PvsObject>> records;
    PvsWalk walk;
};

// Every record's verdict against the walk.
void BM_PvsVisibility(benchmark::State& state) {
    VisibilityWorld world;
    for (auto _ : state) {
        int32_t visible = 0;
        for (auto& record : world.records) visible += record->update_visibility(world.walk) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PvsVisibility);

// The baseline: a loop reading the walk's byte of every area of every part
// and storing each part's answer.
void BM_AreaBytesLoop(benchmark::State& state) {
    VisibilityWorld world;
    const std::vector<uint8_t>& seen = world.walk.visible_areas;
    for (auto _ : state) {
        int32_t visible = 0;
        for (auto& record : world.records) {
            for (PvsPart& part : record->parts) {
                uint8_t any = 0;
                for (int32_t area : part.areas) any |= seen[static_cast<size_t>(area)];
                part.visible = any;
                visible += any;
            }
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_AreaBytesLoop);

}  // namespace
