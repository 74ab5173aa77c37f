// Quest commands, each pushed and served at once by QuestLogic::run, against
// a bare loop that calls the same Lua functions through
// ScriptEngine::run_function. The two run in turns, 1,000 calls a batch, so
// that both meet the same load: "ratio" divides the quest run's wall time per
// command by the bare loop's, "cpu_ratio" its CPU time per command: what the
// command stack, the run loop and the Lua name add to a call.

#include <benchmark/benchmark.h>

#include <cstdint>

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
    // The runtime is installed, as the game's is: the run asks it whether to log.
    Host() : BenchScriptHost("quest_run_bench", kMainLua) { QuestRuntime::set_instance(&runtime_); }
    ~Host() { QuestRuntime::set_instance(nullptr); }

    QuestCommandStack& stack() { return runtime_.stack; }

private:
    QuestRuntime runtime_;
};

Host& host() {
    static Host instance;
    return instance;
}

void BM_QuestPushAndRun(benchmark::State& state) {
    Host& bench = host();
    if (!bench.ready()) return state.SkipWithError("no script host");
    ScriptEngine& engine = bench.engine();
    QuestCommandStack& stack = bench.stack();
    PairedTimer timer;
    for (auto _ : state) {
        const bool done = timer.turn(
            kCommands,
            [&] {
                for (int32_t i = 0; i < kCommands; ++i) {
                    stack.push(kNames[i % kNameCount], "arg1", "arg2", 0);
                    QuestLogic::run(stack, false);
                }
                return stack.commands.empty() && stack.pending == 0;
            },
            kCommands,
            [&] {
                bool called = true;
                for (int32_t i = 0; i < kCommands; ++i)
                    called = engine.run_function(kLuaNames[i % kNameCount]) && called;
                return called;
            });
        if (!done) return state.SkipWithError("a command was not served");
    }
    if (bench.logger().entry_count() > 0) return state.SkipWithError("a call logged");
    timer.report(state);
}

}  // namespace

BENCHMARK(BM_QuestPushAndRun);
