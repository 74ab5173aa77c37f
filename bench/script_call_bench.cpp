// One engine-to-Lua call through ScriptEngine::run_function, and one queued
// call (posted, then drained by process_events), against a bare lua_pcall of
// the same Lua function in the same state. The state is built by the engine
// from a small content folder. The "ratio" counters divide each engine path's
// time per call by the bare call's: what the host adds to a call.

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "bench_script_host.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"

namespace {

// The called function does a little work, as a small event handler does.
const char* const kMainLua =
    "calls = 0\n"
    "function handler() calls = calls + 1 end\n"
    "function system_script_precompilation() end\n"
    "function system_reset() end\n";

const char* const kHandler = "handler";

class Host : public BenchScriptHost {
public:
    Host() : BenchScriptHost("script_call_bench", kMainLua) {}

    lua_State* state() { return engine().state(); }
    // Entries logged while calling: each one is a failed call.
    int32_t log_entries() { return logger().entry_count(); }
};

Host& host() {
    static Host instance;
    return instance;
}

// Seconds per call of the bare loop, kept for the engine paths' ratios.
double g_bare_seconds_per_call = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double seconds, int64_t calls) {
    report_per_call(state, seconds, calls, g_bare_seconds_per_call);
}

void BM_BareLuaPcall(benchmark::State& state) {
    Host& data = host();
    if (!data.ready()) return state.SkipWithError("no script engine");
    lua_State* lua = data.state();
    bool failed = false;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lua_getfield(lua, LUA_GLOBALSINDEX, kHandler);
        if (lua_pcall(lua, 0, 0, 0) != 0) {
            failed = true;
            break;
        }
    }
    const double seconds = seconds_since(start);
    if (failed) return state.SkipWithError("the bare call failed");
    g_bare_seconds_per_call = seconds / static_cast<double>(state.iterations());
    report(state, seconds, state.iterations());
}

void BM_RunFunction(benchmark::State& state) {
    Host& data = host();
    if (!data.ready()) return state.SkipWithError("no script engine");
    ScriptEngine& engine = data.engine();
    bool failed = false;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!engine.run_function(kHandler)) {
            failed = true;
            break;
        }
    }
    const double seconds = seconds_since(start);
    if (failed || data.log_entries() > 0) return state.SkipWithError("run_function failed");
    report(state, seconds, state.iterations());
}

// Each iteration posts a full pass of calls and drains it; the time per call
// covers the post's copy, the drain's copy and move, and the call.
void BM_PostAndDrainQueue(benchmark::State& state) {
    Host& data = host();
    if (!data.ready()) return state.SkipWithError("no script engine");
    ScriptEngine& engine = data.engine();
    ScriptEvent event;
    event.init1(kHandler);
    event.label.assign("script event");
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int32_t i = 0; i < ScriptEngine::kEventsPerPass; ++i) engine.push_event(event);
        engine.process_events();
    }
    const double seconds = seconds_since(start);
    if (data.log_entries() > 0 || engine.queue().count() != 0)
        return state.SkipWithError("a queued call failed");
    const int64_t calls = state.iterations() * ScriptEngine::kEventsPerPass;
    state.SetItemsProcessed(calls);
    report(state, seconds, calls);
}

}  // namespace

// The bare loop first: the others' ratios divide by its time.
BENCHMARK(BM_BareLuaPcall);
BENCHMARK(BM_RunFunction);
BENCHMARK(BM_PostAndDrainQueue);
