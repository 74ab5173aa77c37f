// The idle game's frame on the OpenGL backend: nothing drawn, the back buffer
// and depth cleared, the scene ended and presented, on a device over the
// headless context (the software rasteriser without a GPU). Per frame the
// benchmark reports the calling thread's CPU time and, as "core_pct_at_60hz",
// the share of one core the whole process (driver threads included) spends at
// 60 frames a second. The in-memory device's frame is measured beside it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"

using namespace platform;

namespace {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

GfxRef<GfxDevice> make_idle_device(GfxRenderer renderer, const char*& backend) {
    gfx_environment().reset();
    gfx_environment().recorder().set_enabled(false);
    gfx_environment().set_renderer(renderer);
    GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
    GfxRef<GfxDevice> device;
    if (!system) return device;
    backend = system->renderer_name();
    PresentParameters params;
    params.back_buffer_width = 800;
    params.back_buffer_height = 600;
    params.back_buffer_format = kFormatX8R8G8B8;
    params.back_buffer_count = 1;
    params.swap_effect = kSwapEffectCopy;
    params.windowed = true;
    params.enable_auto_depth_stencil = true;
    params.auto_depth_stencil_format = kFormatD24S8;
    params.presentation_interval = kPresentIntervalImmediate;
    system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params, device);
    return device;
}

void idle_frames(benchmark::State& state, GfxRenderer renderer) {
    // Headless whatever the shell has: the frames are measured, not shown.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const char* backend = "";
    GfxRef<GfxDevice> device = make_idle_device(renderer, backend);
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    state.SetLabel(backend);
    // A frame the device refuses would measure nothing.
    if (failed(device->begin_scene()) ||
        failed(device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0)) ||
        failed(device->end_scene()) || failed(device->present(nullptr, nullptr, nullptr))) {
        state.SkipWithError("the device refuses the idle frame");
        return;
    }
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        device->begin_scene();
        device->clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF203040u, 1.0f, 0);
        device->end_scene();
        benchmark::DoNotOptimize(device->present(nullptr, nullptr, nullptr));
    }
    const double per_frame = (process_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
    state.counters["core_pct_at_60hz"] = per_frame * 60.0 * 100.0;
    device.reset();
    gfx_environment().reset();
}

void BM_IdleFrameOpenGl(benchmark::State& state) {
    idle_frames(state, GfxRenderer::kOpenGl);
}
BENCHMARK(BM_IdleFrameOpenGl)->Unit(benchmark::kMicrosecond);

void BM_IdleFrameMemory(benchmark::State& state) {
    idle_frames(state, GfxRenderer::kMemory);
}
BENCHMARK(BM_IdleFrameMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
