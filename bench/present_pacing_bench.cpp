// Presents of an idle game where the context refuses vsync: each frame clears
// and presents on the OpenGL backend over the headless context, then waits
// for its slot on the present pacer (the steady clock, a 60 Hz display, one
// period a present) as the backend does before swapping. Reported: presents
// a second ("presents_per_second") against the refresh target
// ("target_hz"), their ratio ("of_target", at most 1 when paced) and the
// share of one core the process spends ("core_pct"). The unpaced frame, as
// the game drew before, is measured beside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/present_pacer.h"

using namespace platform;

namespace {

constexpr uint32_t kRefreshHz = 60;

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

GfxRef<GfxDevice> make_device() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    gfx_environment().reset();
    gfx_environment().recorder().set_enabled(false);
    gfx_environment().set_renderer(GfxRenderer::kOpenGl);
    GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
    GfxRef<GfxDevice> device;
    if (!system) return device;
    PresentParameters params;
    params.back_buffer_width = 800;
    params.back_buffer_height = 600;
    params.back_buffer_format = kFormatX8R8G8B8;
    params.back_buffer_count = 1;
    params.swap_effect = kSwapEffectCopy;
    params.windowed = true;
    params.enable_auto_depth_stencil = true;
    params.auto_depth_stencil_format = kFormatD24S8;
    system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params, device);
    return device;
}

void idle_presents(benchmark::State& state, bool paced) {
    GfxRef<GfxDevice> device = make_device();
    if (!device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    PresentPacer pacer(steady_pacer_clock());
    pacer.set_rate(paced ? kRefreshHz : 0, 1);
    // The grid starts at the first present, before the clocks are read.
    pacer.wait_for_slot();
    device->present(nullptr, nullptr, nullptr);
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device->begin_scene();
        device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF203040u, 1.0f, 0);
        device->end_scene();
        pacer.wait_for_slot();
        benchmark::DoNotOptimize(device->present(nullptr, nullptr, nullptr));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double presents = static_cast<double>(state.iterations());
    if (wall > 0) {
        state.counters["presents_per_second"] = presents / wall;
        state.counters["of_target"] = presents / wall / kRefreshHz;
        state.counters["core_pct"] = (process_cpu_seconds() - cpu_start) / wall * 100.0;
    }
    state.counters["target_hz"] = kRefreshHz;
    device.reset();
    gfx_environment().reset();
}

void BM_IdlePresentsPaced(benchmark::State& state) {
    idle_presents(state, true);
}
BENCHMARK(BM_IdlePresentsPaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdlePresentsUnpaced(benchmark::State& state) {
    idle_presents(state, false);
}
BENCHMARK(BM_IdlePresentsUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
