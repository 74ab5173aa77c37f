// The demo's room left idle on the OpenGL backend over the headless context,
// Mesa's software rasteriser with two rasteriser threads (LP_NUM_THREADS=2),
// at 800x600 with the default texture filtering and shadows, bloom and depth
// of field switched on: the content `make run` packs, played in this process
// until the demo has done its steps and stays in its room. Each frame ends
// with the GL work finished (glFinish), so a frame's time is the whole of it.
// Reported per frame: frames a second ("fps", wall time), the process's CPU
// time, the rasteriser threads' included ("cpu_ms"), and the bytes sent to GL
// buffer objects ("uploaded_bytes"), and the same per frame of the demo's tour
// before it rests ("tour_uploaded_bytes"); the bytes of buffer storage GL made
// per frame idle and in the tour ("allocated_buffer_bytes",
// "tour_allocated_buffer_bytes"): before the batch kept its buffer, 4.4 MB
// idle and 13 to 18 MB in the tour, target at most 0.5 MB idle.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/startup/game_core.h"
#include "bench_smoke.h"
#include "core/foundation/game_paths.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gl_resources.h"
#include "platform/system/environment.h"
#include "support/demo_content.h"
#include "support/demo_room.h"

namespace {

namespace fs = std::filesystem;

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::unique_ptr<DemoRoom> g_room;
// Bytes sent to GL buffer objects per frame of the demo's tour (its first
// frames load the room's meshes too).
double g_tour_uploaded_per_frame = 0.0;
// Bytes of GL buffer storage made per frame of the tour.
double g_tour_allocated_per_frame = 0.0;

// The user's video settings of the measure, where the game keeps them.
bool write_setup_ini(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream out(folder + "/setup.ini");
    // DEMO_ROOM_GL_BENCH_EFFECTS=no measures the baseline with shadows and post-processing off.
    const char* effects_env = std::getenv("DEMO_ROOM_GL_BENCH_EFFECTS");
    const std::string effects = effects_env && std::string(effects_env) == "no" ? "no" : "yes";
    out << "[video]\ndefault_grafics = no\nwindowMode = yes\nres_width = 800\nres_height = 600\n"
        << "texture = normal\nshadows = " << effects << "\npp_depth = " << effects
        << "\npp_bloom = " << effects << "\n";
    return static_cast<bool>(out);
}

bool start_room(const std::string& folder) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LP_NUM_THREADS", "2", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    fs::create_directories(folder + "/run");
    const std::string content = folder + "/demo";
    std::string error;
    if (!pack_demo_content(folder + "/demo-source", content,
                           with_muted_voices("function demo_leave() log(\"The demo stays in its room\") end"),
                           error) ||
        !write_demo_shader_packages(content, error)) {
        std::fprintf(stderr, "demo_room_gl_bench: the demo does not pack: %s\n", error.c_str());
        return false;
    }
    fs::copy_file(std::string(DEMO_SOURCE_DIR) + "/game.ini", content + "/game.ini");
    if (!write_setup_ini(folder + "/data/Bellcrane/Demo")) {
        std::fprintf(stderr, "demo_room_gl_bench: can't write setup.ini\n");
        return false;
    }
    platform::gfx_environment().set_renderer(platform::GfxRenderer::kOpenGl);
    create_engine_globals();
    GamePaths::instance()->set(GamePaths::kAppDataFolder, platform::user_data_folder().c_str());
    GamePaths::instance()->set(GamePaths::kLocalFolderName, "Game");
    g_room = std::make_unique<DemoRoom>(content);
    if (!g_room->start()) {
        std::fprintf(stderr, "demo_room_gl_bench: the demo does not start\n");
        return false;
    }
    // The tour: its texts, overlays and dialog bands go through the dynamic batch.
    // The smoke run shows the game draws on OpenGL, without the tour's thousand frames.
    const uint64_t uploaded = platform::gl_uploaded_buffer_bytes();
    const uint64_t allocated = platform::gl_allocated_buffer_bytes();
    if (bench_smoke_run()) {
        for (int i = 0; i < 3; ++i) g_room->frame();
        glFinish();
        return true;
    }
    int frames = 0;
    while (!g_room->frames_until_logged("The demo stays in its room", 1)) {
        if (++frames >= 3000) {
            std::fprintf(stderr, "demo_room_gl_bench: the demo did not reach its room's rest\n");
            return false;
        }
    }
    g_tour_uploaded_per_frame = static_cast<double>(platform::gl_uploaded_buffer_bytes() - uploaded) /
                                static_cast<double>(frames + 1);
    g_tour_allocated_per_frame = static_cast<double>(platform::gl_allocated_buffer_bytes() - allocated) /
                                 static_cast<double>(frames + 1);
    for (int i = 0; i < 100; ++i) g_room->frame();
    glFinish();
    return true;
}

void BM_DemoRoomFrameOpenGl(benchmark::State& state) {
    if (!g_room) {
        state.SkipWithError("no room");
        return;
    }
    const uint64_t uploaded = platform::gl_uploaded_buffer_bytes();
    const uint64_t allocated = platform::gl_allocated_buffer_bytes();
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g_room->frame();
        glFinish();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double frames = static_cast<double>(state.iterations());
    if (wall > 0) state.counters["fps"] = frames / wall;
    state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_start) / frames * 1e3;
    state.counters["uploaded_bytes"] =
        static_cast<double>(platform::gl_uploaded_buffer_bytes() - uploaded) / frames;
    state.counters["tour_uploaded_bytes"] = g_tour_uploaded_per_frame;
    state.counters["allocated_buffer_bytes"] =
        static_cast<double>(platform::gl_allocated_buffer_bytes() - allocated) / frames;
    state.counters["tour_allocated_buffer_bytes"] = g_tour_allocated_per_frame;
}
BENCHMARK(BM_DemoRoomFrameOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = (fs::temp_directory_path() /
                                ("demo-room-gl-bench-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                                   .string();
    const bool started = start_room(folder);
    benchmark::Initialize(&argc, argv);
    if (started) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_room.reset();
    destroy_engine_globals();
    std::error_code code;
    fs::remove_all(folder, code);
    return started ? 0 : 1;
}
