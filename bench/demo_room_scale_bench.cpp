// The demo's room left idle, frame by frame, on the in-memory device, as
// demo_room_bench plays it, with 1, 4 and 16 times its objects: at k times,
// the packing tool adds k - 1 copies of the figure (each a character with its
// animator) and k - 1 of the cloth banner, so that each keeps its share of the
// room, and crates (each with its model, lamp, smoke and body) until the room
// holds that many. Per frame the benchmark reports the engine's CPU time
// (this thread) and its ratio to the 1x room's; after the room's start, the
// bytes live through operator new and the process's resident memory. The
// program fails when the game logs an error line.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "bench_smoke.h"
#include "core/foundation/game_paths.h"
#include "demo_room_start.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/environment.h"
#include "support/cpu_time.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace {

namespace fs = std::filesystem;

// The process's resident memory in kB ("VmRSS" of /proc/self/status), 0 when unread.
double resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

std::string g_folder;
std::unique_ptr<DemoRoom> g_room;
int g_scale = 0;
bool g_globals = false;
// A room failed to start, or its game logged an error line.
bool g_failed = false;
double g_live_bytes = 0;
double g_resident_kb = 0;
double g_base_frame_seconds = 0;

// The log entries already looked at for error lines.
int32_t g_log_checked = 0;

// False (and the lines on stderr) when the game logged an error line since the last look.
bool log_clean() {
    const int errors = report_logged_errors("demo_room_scale_bench", g_log_checked);
    if (const Logger* logger = Logger::instance()) g_log_checked = logger->entry_count();
    if (errors > 0) g_failed = true;
    return errors == 0;
}

void stop_room() {
    if (g_globals) log_clean();
    g_room.reset();
    if (g_globals) destroy_engine_globals();
    g_globals = false;
    g_scale = 0;
}

// Packs the demo with the room at `scale` times its objects and plays it
// until it rests in its room.
bool start_room(int scale) {
    stop_room();
    const std::string folder = g_folder + "/x" + std::to_string(scale);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    fs::create_directories(folder + "/run");
    setenv("DEMO_ROOM_SCALE", std::to_string(scale).c_str(), 1);
    const std::string content = folder + "/demo";
    std::string error;
    const bool packed =
        pack_demo_content(folder + "/demo-source", content,
                          with_muted_voices("function demo_leave() log(\"The demo stays in its room\") end"),
                          error) &&
        write_demo_shader_packages(content, error);
    unsetenv("DEMO_ROOM_SCALE");
    if (!packed) {
        std::fprintf(stderr, "demo_room_scale_bench: the demo does not pack: %s\n", error.c_str());
        g_failed = true;
        return false;
    }
    if (!copy_demo_settings("demo_room_scale_bench", content)) {
        g_failed = true;
        return false;
    }
    // Every frame is drawn, as where a display shows it, and none waits for one.
    platform::gfx_environment().set_headless_pacing(false);
    create_engine_globals();
    g_globals = true;
    g_log_checked = 0;
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    g_room = std::make_unique<DemoRoom>(content);
    if (!g_room->start() || !g_room->frames_until_logged("The demo stays in its room", 3000)) {
        std::fprintf(stderr, "demo_room_scale_bench: the %dx demo did not reach its room's rest\n", scale);
        g_failed = true;
        g_room.reset();
        return false;
    }
    for (int i = 0; i < 100; ++i) g_room->frame();
    if (!log_clean()) {
        std::fprintf(stderr, "demo_room_scale_bench: the %dx demo's start logged errors\n", scale);
        g_room.reset();
        return false;
    }
    g_scale = scale;
    g_live_bytes = static_cast<double>(allocated_bytes());
    g_resident_kb = resident_kb();
    return true;
}

// Argument: the room's objects as a multiple of the demo's.
void BM_DemoRoomFrameScaled(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    if (g_scale != scale && !start_room(scale)) {
        state.SkipWithError("the room did not start");
        return;
    }
    const int64_t allocations = allocation_count();
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) g_room->frame();
    const double per_frame = (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
    state.counters["cpu_us"] = per_frame * 1e6;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocation_count() - allocations) / static_cast<double>(state.iterations());
    state.counters["live_mb"] = g_live_bytes / (1024.0 * 1024.0);
    state.counters["rss_mb"] = g_resident_kb / 1024.0;
    if (scale == 1) g_base_frame_seconds = per_frame;
    if (g_base_frame_seconds > 0) state.counters["of_1x_frame"] = per_frame / g_base_frame_seconds;
}
BENCHMARK(BM_DemoRoomFrameScaled)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_folder = (fs::temp_directory_path() /
                ("demo-room-scale-bench-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    platform::gfx_environment().set_renderer(platform::GfxRenderer::kMemory);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool started = g_scale != 0;
    stop_room();
    std::error_code code;
    fs::remove_all(g_folder, code);
    return started && !g_failed ? 0 : 1;
}
