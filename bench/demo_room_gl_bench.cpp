// The demo's room left idle on the OpenGL backend over the headless context,
// Mesa's software rasteriser with two rasteriser threads (LP_NUM_THREADS=2),
// at 800x600 with the default texture filtering: the content and settings
// files `make run` packs and copies, played in this process until the demo
// has done its steps and stays in its room. Each frame ends with the GL work
// finished (glFinish), so a frame's time is the whole of it.
//
// The room starts with shadows, bloom and depth of field on, and the frame is
// timed with them on and off in turns, a batch of frames of each, the side
// going first swapping each turn: between batches the device's current video
// mode switches the three, and the device's post-processing flag follows, as
// the setup's display push does (RenderDevice::update_postprocess_flag); the
// game itself puts the settings menu's choice into that mode at its next
// start. Switched off so, the frame runs neither effect, draws no shadow
// split, and the shader set is loaded again from the package of the mode:
// without shadows, the programs that carry no shadow code, as the game
// loads them when it starts with shadows off.
// Two frames after each switch are left out of the timing. Reported per side:
// frames a second ("on_fps", "off_fps", wall time) and the process's CPU time
// per frame, the rasteriser threads' included ("on_cpu_ms", "off_cpu_ms");
// "ratio" is the frame's wall time with them on over off, "cpu_ratio" the
// same in CPU time; the target: at most 1.6. Also the bytes sent to GL buffer
// objects per frame ("uploaded_bytes"), and the same per frame of the demo's
// tour before it rests ("tour_uploaded_bytes"); the bytes of buffer storage GL
// made per frame idle and in the tour ("allocated_buffer_bytes",
// "tour_allocated_buffer_bytes"): before the batch kept its buffer, 4.4 MB idle
// and 13 to 18 MB in the tour, target at most 0.5 MB idle. The program fails
// when the game logs an error line.
//
// BM_DemoRoomUnseenIdle then runs the room as the game runs it without a
// display (one frame drawn a second): "core_pct", the share of one core its
// 100 frames a second take; target under 15.
//
// DEMO_ROOM_GL_BENCH_EFFECTS=no starts the room with the three off instead
// (as the game starts with them off in its settings: no shadow splits or
// effect targets are made), and times that frame alone ("off_fps",
// "off_cpu_ms").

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
#include "core/render/device/render_device.h"
#include "core/render/device/video_settings.h"
#include "core/render/frame/render_core.h"
#include "demo_room_start.h"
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

// Whether the room starts with shadows, bloom and depth of field on (unless
// DEMO_ROOM_GL_BENCH_EFFECTS=no).
bool effects_at_start() {
    const char* effects = std::getenv("DEMO_ROOM_GL_BENCH_EFFECTS");
    return !(effects && std::string(effects) == "no");
}

// The user's video settings of the measure, where the game keeps them.
bool write_setup_ini(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream out(folder + "/setup.ini");
    const std::string effects = effects_at_start() ? "yes" : "no";
    out << "[video]\ndefault_grafics = no\nwindowMode = yes\nres_width = 800\nres_height = 600\n"
        << "texture = normal\nshadows = " << effects << "\npp_depth = " << effects
        << "\npp_bloom = " << effects << "\n";
    return static_cast<bool>(out);
}

// False (and the lines on stderr) when the game logged an error line.
bool log_clean() {
    if (report_logged_errors("demo_room_gl_bench") == 0) return true;
    std::fprintf(stderr, "demo_room_gl_bench: the game logged errors\n");
    return false;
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
    if (!copy_demo_settings("demo_room_gl_bench", content)) return false;
    if (!write_setup_ini(folder + "/data/Bellcrane/Demo")) {
        std::fprintf(stderr, "demo_room_gl_bench: can't write setup.ini\n");
        return false;
    }
    platform::gfx_environment().set_renderer(platform::GfxRenderer::kOpenGl);
    // Every frame is drawn, as where a display shows it, and none waits for one.
    platform::gfx_environment().set_headless_pacing(false);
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
        return log_clean();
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
    return log_clean();
}

// Shadows, bloom and depth of field switched on or off in the device's current
// video mode, the post-processing flag and the shader package following it.
void switch_effects(bool on) {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return;
    VideoSettings& mode = device->current_mode();
    const int32_t value = on ? VideoSettings::kYes : VideoSettings::kNo;
    const bool shadows_change = mode.shadows != value;
    mode.shadows = value;
    mode.pp_bloom = value;
    mode.pp_depth = value;
    device->update_postprocess_flag();
    RenderCore* core = RenderCore::instance();
    if (shadows_change && core && !core->reload_shaders())
        std::fprintf(stderr, "demo_room_gl_bench: the shader package of the mode does not load\n");
}

// The frames of one side: wall and process CPU time.
struct Side {
    double wall_seconds = 0;
    double cpu_seconds = 0;
    int64_t frames = 0;
};

void timed_frames(Side& side, int frames) {
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        g_room->frame();
        glFinish();
    }
    side.wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    side.cpu_seconds += process_cpu_seconds() - cpu_start;
    side.frames += frames;
}

void report_side(benchmark::State& state, const char* name, const Side& side) {
    if (side.frames == 0) return;
    const std::string prefix(name);
    if (side.wall_seconds > 0)
        state.counters[prefix + "_fps"] = static_cast<double>(side.frames) / side.wall_seconds;
    state.counters[prefix + "_cpu_ms"] = side.cpu_seconds / static_cast<double>(side.frames) * 1e3;
}

// The frames timed after each switch, and those left out before them.
constexpr int kFramesPerBatch = 10;
constexpr int kFramesAfterSwitch = 2;

void BM_DemoRoomFrameEffectsOnAndOff(benchmark::State& state) {
    if (!g_room) {
        state.SkipWithError("no room");
        return;
    }
    const bool paired = effects_at_start();
    const uint64_t uploaded = platform::gl_uploaded_buffer_bytes();
    const uint64_t allocated = platform::gl_allocated_buffer_bytes();
    Side on;
    Side off;
    int64_t turns = 0;
    for (auto _ : state) {
        const bool on_first = (turns++ & 1) == 0;
        for (int k = 0; k < 2; ++k) {
            const bool effects = paired && (k == 0) == on_first;
            if (!paired && k == 1) break;
            switch_effects(effects);
            for (int i = 0; i < kFramesAfterSwitch; ++i) {
                g_room->frame();
                glFinish();
            }
            timed_frames(effects ? on : off, kFramesPerBatch);
        }
    }
    if (paired) switch_effects(true);
    report_side(state, "on", on);
    report_side(state, "off", off);
    if (on.frames > 0 && off.frames > 0) {
        const double on_frames = static_cast<double>(on.frames);
        const double off_frames = static_cast<double>(off.frames);
        if (off.wall_seconds > 0)
            state.counters["ratio"] = (on.wall_seconds / on_frames) / (off.wall_seconds / off_frames);
        if (off.cpu_seconds > 0)
            state.counters["cpu_ratio"] = (on.cpu_seconds / on_frames) / (off.cpu_seconds / off_frames);
    }
    const double frames = static_cast<double>(on.frames + off.frames);
    if (frames > 0)
        state.counters["uploaded_bytes"] =
            static_cast<double>(platform::gl_uploaded_buffer_bytes() - uploaded) / frames;
    state.counters["tour_uploaded_bytes"] = g_tour_uploaded_per_frame;
    if (frames > 0)
        state.counters["allocated_buffer_bytes"] =
            static_cast<double>(platform::gl_allocated_buffer_bytes() - allocated) / frames;
    state.counters["tour_allocated_buffer_bytes"] = g_tour_allocated_per_frame;
}

// The frames of one unseen batch: a second of the game's time.
constexpr int kUnseenFramesPerBatch = 100;

// The room as the game runs it without a display, where one frame a second
// is drawn and the others only prepared: the share of one core its 100 frames
// a second take, the process's CPU time over the frames' game time (the
// loop's waits between frames cost none). Target: under 15 %.
void BM_DemoRoomUnseenIdle(benchmark::State& state) {
    if (!g_room) {
        state.SkipWithError("no room");
        return;
    }
    platform::gfx_environment().set_headless_pacing(true);
    RenderDevice* device = RenderDevice::instance();
    if (!device || device->frames_seen()) {
        platform::gfx_environment().set_headless_pacing(false);
        state.SkipWithError("the frames are seen");
        return;
    }
    Side unseen;
    for (auto _ : state) timed_frames(unseen, kUnseenFramesPerBatch);
    platform::gfx_environment().set_headless_pacing(false);
    const double game_seconds =
        static_cast<double>(unseen.frames) * static_cast<double>(DemoRoom::kFrameMs) / 1000.0;
    if (game_seconds > 0) state.counters["core_pct"] = unseen.cpu_seconds / game_seconds * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = (fs::temp_directory_path() /
                                ("demo-room-gl-bench-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                                   .string();
    const bool started = start_room(folder);
    benchmark::Initialize(&argc, argv);
    // A turn takes half a second to a second and a half: a measure is some
    // thirty to sixty of them, so that the host's own swings, which slow one
    // turn's side and not the other's, even out (the smoke run's one
    // iteration makes one).
    benchmark::internal::Benchmark* frames =
        benchmark::RegisterBenchmark("BM_DemoRoomFrameEffectsOnAndOff", BM_DemoRoomFrameEffectsOnAndOff);
    frames->Unit(benchmark::kMillisecond)->UseRealTime();
    if (!bench_smoke_run()) frames->MinTime(30.0);
    benchmark::internal::Benchmark* unseen =
        benchmark::RegisterBenchmark("BM_DemoRoomUnseenIdle", BM_DemoRoomUnseenIdle);
    unseen->Unit(benchmark::kMillisecond)->UseRealTime();
    if (!bench_smoke_run()) unseen->MinTime(5.0);
    if (started) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool clean = !started || log_clean();
    g_room.reset();
    destroy_engine_globals();
    std::error_code code;
    fs::remove_all(folder, code);
    return started && clean ? 0 : 1;
}
