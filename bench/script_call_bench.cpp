// One engine-to-Lua call through ScriptEngine::run_function, and one queued
// call (posted, then drained by process_events), each against a bare
// lua_getfield and lua_pcall of the same Lua function in the same state. The
// state is built by the engine from a small content folder. Each benchmark
// runs the engine path and the bare calls in turns, batch by batch, so that
// both meet the same load: "ratio" divides the engine path's wall time per
// call by the bare call's, "cpu_ratio" its CPU time per call: what the host
// adds to a call.

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <cstdint>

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

// Calls of a batch: tens of microseconds of either side.
constexpr int32_t kCallsPerBatch = 1000;
constexpr int32_t kPassesPerBatch = 10;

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

// The bare calls: the function looked up by name and called, as a host
// without the engine's checks and error handler would.
bool bare_calls(lua_State* lua, int32_t calls) {
    for (int32_t i = 0; i < calls; ++i) {
        lua_getfield(lua, LUA_GLOBALSINDEX, kHandler);
        if (lua_pcall(lua, 0, 0, 0) != 0) return false;
    }
    return true;
}

void BM_RunFunction(benchmark::State& state) {
    Host& data = host();
    if (!data.ready()) return state.SkipWithError("no script engine");
    ScriptEngine& engine = data.engine();
    lua_State* lua = data.state();
    PairedTimer timer;
    for (auto _ : state) {
        const bool done = timer.turn(
            kCallsPerBatch,
            [&] {
                for (int32_t i = 0; i < kCallsPerBatch; ++i) {
                    if (!engine.run_function(kHandler)) return false;
                }
                return true;
            },
            kCallsPerBatch, [&] { return bare_calls(lua, kCallsPerBatch); });
        if (!done) return state.SkipWithError("a call failed");
    }
    if (data.log_entries() > 0) return state.SkipWithError("run_function logged");
    timer.report(state);
}

// A batch posts full passes of calls and drains each; the time per call
// covers the post's copy, the drain's copy and move, and the call.
void BM_PostAndDrainQueue(benchmark::State& state) {
    Host& data = host();
    if (!data.ready()) return state.SkipWithError("no script engine");
    ScriptEngine& engine = data.engine();
    lua_State* lua = data.state();
    ScriptEvent event;
    event.init1(kHandler);
    event.label.assign("script event");
    constexpr int32_t kCalls = kPassesPerBatch * ScriptEngine::kEventsPerPass;
    PairedTimer timer;
    for (auto _ : state) {
        const bool done = timer.turn(
            kCalls,
            [&] {
                for (int32_t pass = 0; pass < kPassesPerBatch; ++pass) {
                    for (int32_t i = 0; i < ScriptEngine::kEventsPerPass; ++i) engine.push_event(event);
                    engine.process_events();
                }
                return engine.queue().count() == 0;
            },
            kCalls, [&] { return bare_calls(lua, kCalls); });
        if (!done) return state.SkipWithError("a queued call was not served");
    }
    if (data.log_entries() > 0) return state.SkipWithError("a queued call failed");
    timer.report(state);
}

}  // namespace

BENCHMARK(BM_RunFunction);
BENCHMARK(BM_PostAndDrainQueue);
