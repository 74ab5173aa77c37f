#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.h"

// One draw benchmark over a scene made once: skipped with the scene's error,
// warmed up by one call, then reporting the draws done and the allocations
// per draw. draws(scene) runs draws_per_call draws.
template <class Scene, class Draws>
void run_draw_bench(benchmark::State& state, Scene& scene, int64_t draws_per_call, Draws draws) {
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    draws(scene);
    int64_t draws_done = 0;
    const int64_t before = allocation_count();
    for (auto _ : state) {
        draws(scene);
        draws_done += draws_per_call;
    }
    state.counters["allocations"] =
        draws_done ? static_cast<double>(allocation_count() - before) / static_cast<double>(draws_done) : 0.0;
    state.SetItemsProcessed(draws_done);
}
