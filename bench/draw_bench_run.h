#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.h"
#include "bench_ratio.h"

// The batches of each side drawn before the timing starts: the software
// rasteriser's first thousands of draws of a program can cost twenty times
// the later ones.
constexpr int kDrawWarmUpBatches = 3;

// One benchmark pairing two draw loops over a scene made once, in turns
// (PairedTimer): skipped with the scene's error, both sides warmed up by a few
// batches each, then reporting the paired figures ("ratio", "cpu_ratio"),
// the draws of the engine side and its allocations per draw
// ("allocations"). engine(scene) and baseline(scene) each run
// draws_per_call draws.
template <class Scene, class Engine, class Baseline>
void run_paired_draw_bench(benchmark::State& state, Scene& scene, int64_t draws_per_call, Engine engine,
                           Baseline baseline) {
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    for (int i = 0; i < kDrawWarmUpBatches; ++i) {
        engine(scene);
        baseline(scene);
    }
    PairedTimer timer;
    int64_t allocations = 0;
    for (auto _ : state) {
        timer.turn(
            draws_per_call,
            [&] {
                const int64_t before = allocation_count();
                engine(scene);
                allocations += allocation_count() - before;
                return true;
            },
            draws_per_call,
            [&] {
                baseline(scene);
                return true;
            });
    }
    timer.report(state);
    const int64_t draws_done = timer.engine().calls;
    state.counters["allocations"] =
        draws_done ? static_cast<double>(allocations) / static_cast<double>(draws_done) : 0.0;
    state.SetItemsProcessed(draws_done);
}
