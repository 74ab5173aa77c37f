// The pump with the game's window minimised: nothing is drawn and the loop
// sleeps until a message comes. Each iteration runs the pump for a stretch of
// wall time (a helper thread sends the quit message at its end) and reports,
// as "core_pct", the share of one core the whole process spent meanwhile, and
// as "passes_per_s", how often the pump went round. Headless here (SDL's
// dummy driver polls its queue each millisecond where a display's driver
// blocks), so the figure is an upper bound of what a desktop shows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "bench_smoke.h"
#include "platform/window/event_injection.h"

namespace {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A loop that counts the passes that reach it; a minimised window lets none.
class CountingLoop : public MainLoop {
public:
    bool begin() override { return true; }
    void update_frame() override { ++frames; }
    void idle() override { ++passes; }
    void release_render_objects() override {}

    int64_t passes = 0;
    int64_t frames = 0;
};

void BM_MinimisedWindowPump(benchmark::State& state) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const auto stretch = std::chrono::milliseconds(bench_smoke_run() ? 50 : 1000);
    double cpu = 0;
    double wall = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        ThisMainWindow window;
        ThisMainWindow::set_instance(&window);
        if (!window.create()) {
            state.SkipWithError("no window");
            ThisMainWindow::set_instance(nullptr);
            return;
        }
        platform::inject_minimise();
        window.pump_messages();
        game_core().exit_code = -1;
        CountingLoop loop;
        std::thread quit([stretch] {
            std::this_thread::sleep_for(stretch);
            platform::inject_quit();
        });
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        run_main_loop(loop);
        cpu += process_cpu_seconds() - cpu_start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        quit.join();
        passes += loop.passes;
        window.destroy();
        ThisMainWindow::set_instance(nullptr);
        platform::end_injection();
    }
    state.counters["core_pct"] = wall > 0 ? cpu / wall * 100.0 : 0;
    state.counters["passes_per_s"] = wall > 0 ? static_cast<double>(passes) / wall : 0;
}
BENCHMARK(BM_MinimisedWindowPump)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
