// 1,000 quest commands, each pushed and served at once by QuestLogic::run,
// against a bare loop that calls the same Lua functions through
// ScriptEngine::run_function. The "ratio" counter divides the quest run's
// time per command by the bare loop's: what the command stack, the run loop
// and the Lua name add to a call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "bench_script_host.h"
#include "core/script/script_engine.h"
#include "game/quest_logic.h"

namespace {

constexpr int32_t kCommands = 1000;
// The commands cycle through a few functions, as a quest's would.
const char* const kNames[] = {"open", "close", "look", "take"};
const char* const kLuaNames[] = {"quest_open", "quest_close", "quest_look", "quest_take"};
constexpr int32_t kNameCount = 4;

const char* const kMainLua =
    "calls = 0\n"
    "function quest_open() calls = calls + 1 end\n"
    "function quest_close() calls = calls + 1 end\n"
    "function quest_look() calls = calls + 1 end\n"
    "function quest_take() calls = calls + 1 end\n"
    "function system_script_precompilation() end\n"
    "function system_reset() end\n";

class Host : public BenchScriptHost {
public:
    Host() : BenchScriptHost("quest_run_bench", kMainLua) {}

    QuestCommandStack& stack() { return runtime_.stack; }

private:
    QuestRuntime runtime_;
};

Host& host() {
    static Host instance;
    return instance;
}

double g_bare_seconds_per_call = 0;

void report(benchmark::State& state, double seconds) {
    const int64_t calls = state.iterations() * kCommands;
    state.SetItemsProcessed(calls);
    report_per_call(state, seconds, calls, g_bare_seconds_per_call);
}

void BM_BareRunFunction(benchmark::State& state) {
    Host& bench = host();
    if (!bench.ready()) return state.SkipWithError("no script host");
    double seconds = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kCommands; ++i)
            failed = !bench.engine().run_function(kLuaNames[i % kNameCount]) || failed;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (failed) return state.SkipWithError("a Lua function did not run");
    g_bare_seconds_per_call = seconds / static_cast<double>(state.iterations() * kCommands);
    report(state, seconds);
}

void BM_QuestPushAndRun(benchmark::State& state) {
    Host& bench = host();
    if (!bench.ready()) return state.SkipWithError("no script host");
    QuestCommandStack& stack = bench.stack();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kCommands; ++i) {
            stack.push(kNames[i % kNameCount], "arg1", "arg2", 0);
            QuestLogic::run(stack, false);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!stack.commands.empty() || stack.pending != 0) return state.SkipWithError("a command was not served");
    if (bench.logger().entry_count() > 0) return state.SkipWithError("the quest run logged");
    report(state, seconds);
}

}  // namespace

// The bare loop first: the quest run's ratio divides by its time.
BENCHMARK(BM_BareRunFunction);
BENCHMARK(BM_QuestPushAndRun);
