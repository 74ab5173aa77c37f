#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Reports the time per call ("ns_per_call") and, once the baseline loop ran,
// its ratio to the baseline's time per call ("ratio").
inline void report_per_call(benchmark::State& state, double seconds, int64_t calls,
                            double baseline_seconds_per_call) {
    const double per_call = seconds / static_cast<double>(calls);
    state.counters["ns_per_call"] = per_call * 1e9;
    if (baseline_seconds_per_call > 0) state.counters["ratio"] = per_call / baseline_seconds_per_call;
}
