// The demo's room left idle, frame by frame, on the in-memory device with the
// device's call records off: the content and settings files `make run` packs
// and copies, played in this process until the demo has done its steps and
// stays in its room. The program fails when the game logs an error line. Per frame
// the benchmark reports the engine's own CPU time (this thread), the same
// frame with the scene's simulate and draw passes skipped and, as a counter,
// the operator-new calls per frame after the first frames (0 when the frame
// allocates nothing).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_paths.h"
#include "demo_room_start.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/environment.h"
#include "support/cpu_time.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace {

namespace fs = std::filesystem;

// The room, started once for every benchmark of the run.
std::unique_ptr<DemoRoom> g_room;
// The full frame's CPU time, for the ratio of the frame without the scene's passes.
double g_full_frame_seconds = 0.0;

bool start_room(const std::string& folder) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    fs::create_directories(folder + "/run");
    const std::string content = folder + "/demo";
    std::string error;
    // Voices muted as the demo tests play it: the dialog then runs on the game clock.
    if (!pack_demo_content(folder + "/demo-source", content,
                           with_muted_voices("function demo_leave() log(\"The demo stays in its room\") end"),
                           error) ||
        !write_demo_shader_packages(content, error)) {
        std::fprintf(stderr, "demo_room_bench: the demo does not pack: %s\n", error.c_str());
        return false;
    }
    if (!copy_demo_settings("demo_room_bench", content)) return false;
    platform::gfx_environment().set_renderer(platform::GfxRenderer::kMemory);
    // Every frame is drawn, as where a display shows it, and none waits for one.
    platform::gfx_environment().set_headless_pacing(false);
    create_engine_globals();
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    g_room = std::make_unique<DemoRoom>(content);
    // The demo's steps take some ten seconds of game time; then its first frames in the room.
    if (!g_room->start() || !g_room->frames_until_logged("The demo stays in its room", 3000)) {
        std::fprintf(stderr, "demo_room_bench: the demo did not reach its room's rest\n");
        return false;
    }
    for (int i = 0; i < 300; ++i) g_room->frame();
    if (report_logged_errors("demo_room_bench") > 0) {
        std::fprintf(stderr, "demo_room_bench: the demo's start logged errors\n");
        return false;
    }
    return true;
}

void frames(benchmark::State& state, bool scene_passes) {
    if (!g_room) {
        state.SkipWithError("no room");
        return;
    }
    ThisMainLoop::instance()->set_scene_passes(scene_passes);
    const int64_t allocations = allocation_count();
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) g_room->frame();
    const double per_frame = (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocation_count() - allocations) / static_cast<double>(state.iterations());
    state.counters["cpu_us"] = per_frame * 1e6;
    if (scene_passes) {
        g_full_frame_seconds = per_frame;
    } else if (g_full_frame_seconds > 0) {
        state.counters["of_full_frame"] = per_frame / g_full_frame_seconds;
    }
    ThisMainLoop::instance()->set_scene_passes(true);
}

void BM_DemoRoomFrame(benchmark::State& state) {
    frames(state, true);
}
BENCHMARK(BM_DemoRoomFrame)->Unit(benchmark::kMicrosecond);

void BM_DemoRoomFrameWithoutScenePasses(benchmark::State& state) {
    frames(state, false);
}
BENCHMARK(BM_DemoRoomFrameWithoutScenePasses)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string folder =
        (fs::temp_directory_path() /
         ("demo-room-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
            .string();
    const bool started = start_room(folder);
    benchmark::Initialize(&argc, argv);
    if (started) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool clean = !started || report_logged_errors("demo_room_bench") == 0;
    g_room.reset();
    destroy_engine_globals();
    std::error_code code;
    fs::remove_all(folder, code);
    return started && clean ? 0 : 1;
}
