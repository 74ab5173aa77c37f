#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Reports the time per call ("ns_per_call") and, once the baseline loop ran,
// its ratio to the baseline's time per call ("ratio").
inline void report_per_call(benchmark::State& state, double seconds, int64_t calls,
                            double baseline_seconds_per_call) {
    const double per_call = seconds / static_cast<double>(calls);
    state.counters["ns_per_call"] = per_call * 1e9;
    if (baseline_seconds_per_call > 0) state.counters["ratio"] = per_call / baseline_seconds_per_call;
}

// Times a path of the engine and its baseline in turns inside one benchmark,
// so that a change of the machine's load falls on both sides alike: each turn
// runs one batch of each, the side that goes first swapping every turn, and
// sums each side's wall time and this thread's CPU time. A batch should take
// tens of microseconds at least, so that reading the clocks costs little
// beside it.
class PairedTimer {
public:
    struct Side {
        double wall_seconds = 0;
        double cpu_seconds = 0;
        int64_t calls = 0;
    };

    // One batch of each side: `engine_batch()` makes `engine_calls` calls and
    // `baseline_batch()` makes `baseline_calls`; each returns false when a
    // call failed, and then the turn stops with false.
    template <typename EngineBatch, typename BaselineBatch>
    bool turn(int64_t engine_calls, EngineBatch&& engine_batch, int64_t baseline_calls,
              BaselineBatch&& baseline_batch) {
        const bool engine_first = (turns_++ & 1) == 0;
        if (engine_first && !timed(engine_, engine_calls, engine_batch)) return false;
        if (!timed(baseline_, baseline_calls, baseline_batch)) return false;
        return engine_first || timed(engine_, engine_calls, engine_batch);
    }

    const Side& engine() const { return engine_; }
    const Side& baseline() const { return baseline_; }

    // "ns_per_call" and "cpu_ns_per_call" of the engine path, the baseline's
    // "baseline_ns_per_call", and the engine's time per call over the
    // baseline's: "ratio" in wall time, "cpu_ratio" in CPU time.
    void report(benchmark::State& state) const {
        if (engine_.calls == 0 || baseline_.calls == 0) return;
        const double engine_wall = engine_.wall_seconds / static_cast<double>(engine_.calls);
        const double engine_cpu = engine_.cpu_seconds / static_cast<double>(engine_.calls);
        const double baseline_wall = baseline_.wall_seconds / static_cast<double>(baseline_.calls);
        const double baseline_cpu = baseline_.cpu_seconds / static_cast<double>(baseline_.calls);
        state.counters["ns_per_call"] = engine_wall * 1e9;
        state.counters["cpu_ns_per_call"] = engine_cpu * 1e9;
        state.counters["baseline_ns_per_call"] = baseline_wall * 1e9;
        if (baseline_wall > 0) state.counters["ratio"] = engine_wall / baseline_wall;
        if (baseline_cpu > 0) state.counters["cpu_ratio"] = engine_cpu / baseline_cpu;
    }

private:
    static double thread_cpu_seconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    template <typename Batch>
    static bool timed(Side& side, int64_t calls, Batch& batch) {
        const double cpu_start = thread_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        const bool done = batch();
        const auto wall_end = std::chrono::steady_clock::now();
        side.cpu_seconds += thread_cpu_seconds() - cpu_start;
        side.wall_seconds += std::chrono::duration<double>(wall_end - wall_start).count();
        side.calls += calls;
        return done;
    }

    Side engine_;
    Side baseline_;
    uint64_t turns_ = 0;
};

// For `->Apply(...)`: a benchmark whose sides run in turns runs at least
// `Seconds` seconds, enough turns for a steady ratio; the smoke run keeps its
// one iteration.
template <int Seconds>
void turns_for_seconds(benchmark::internal::Benchmark* benchmark) {
    const char* smoke = std::getenv("BENCH_SMOKE");
    if (smoke && *smoke && std::strcmp(smoke, "0") != 0) return;
    benchmark->MinTime(static_cast<double>(Seconds));
}
