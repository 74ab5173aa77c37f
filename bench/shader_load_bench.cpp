// Loading the demo's shader package (every key of the shader set, holding the
// demo's programs, written as the package tool writes it for the demo) through
// the shader set on the in-memory device, and reading the package's container
// alone. Target: the whole load, container and shader objects, takes at most
// 0.3 s; "load_to_target" is its time over 0.3 s, so at most 1. The counters
// report the bytes still allocated after the step ("heap_bytes", from the
// allocation counter), the resident memory it added ("resident_bytes") and
// how much of that is private rather than the package file's own pages
// ("private_resident_bytes"), and the loaded shader objects.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "core/foundation/data_container.h"
#include "core/foundation/game_paths.h"
#include "core/render/device/render_device.h"
#include "core/render/shaders/shader_set.h"
#include "memory_video_device.h"
#include "platform/system/paths.h"
#include "shader_package/shader_package.h"

namespace {

// The process's resident set, in bytes.
int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// The process's private resident memory (not backed by a file), in bytes.
int64_t private_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
    }
    return 0;
}

constexpr double kTargetSeconds = 0.3;

// The package file in a temporary folder named as the executable's folder,
// and a render device on the in-memory graphics device.
struct World {
    World() {
        folder = std::filesystem::temp_directory_path() / ("shader_load_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::string bytes;
        std::string error;
        if (!demo_shader_package_bytes(complete_shader_package_keys(), bytes, error)) return;
        std::ofstream(folder / "shaders.0050", std::ios::binary) << bytes;
        paths.set(GamePaths::kExecutableFolder, platform::to_engine_path(folder.string()).c_str());
        paths.set(GamePaths::kShaderPackageName, "shaders.0050");
        GamePaths::set_instance(&paths);

        ready = start_memory_video_device(device, 640, 480);
    }
    ~World() {
        RenderDevice::set_instance(nullptr);
        GamePaths::set_instance(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    GamePaths paths;
    RenderDevice device;
    bool ready = false;
};

World& world() {
    static World instance;
    return instance;
}

// Runs one step per iteration on a fresh shader set, timing the step only,
// and reports what the last step left allocated and resident and the mean
// time of a step.
template <typename Step>
void measure(benchmark::State& state, Step step) {
    if (!world().ready) {
        state.SkipWithError("no demo package or no in-memory device");
        return;
    }
    int64_t heap = 0;
    int64_t resident = 0;
    int64_t private_resident = 0;
    int64_t loads = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto set = std::make_unique<ShaderSet>();
        // Freed pages go back first, so the resident figure is what the step needs.
        malloc_trim(0);
        const int64_t heap_before = allocated_bytes();
        const int64_t resident_before = resident_bytes();
        const int64_t private_before = private_resident_bytes();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool done = step(*set);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done) {
            state.SkipWithError("the step failed");
            break;
        }
        state.PauseTiming();
        heap = allocated_bytes() - heap_before;
        resident = resident_bytes() - resident_before;
        private_resident = private_resident_bytes() - private_before;
        loads = set->load_counter();
        set.reset();
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = static_cast<double>(heap);
    state.counters["resident_bytes"] = static_cast<double>(resident);
    state.counters["private_resident_bytes"] = static_cast<double>(private_resident);
    state.counters["shader_loads"] = static_cast<double>(loads);
    if (state.iterations() > 0) {
        state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    }
}

void BM_ReadShaderPackageContainer(benchmark::State& state) {
    measure(state, [](ShaderSet& set) { return set.package().load(); });
}

void BM_LoadShaderSet(benchmark::State& state) {
    measure(state, [](ShaderSet& set) { return set.load(); });
    auto seconds = state.counters.find("seconds");
    if (seconds != state.counters.end())
        state.counters["load_to_target"] = seconds->second.value / kTargetSeconds;
}

BENCHMARK(BM_ReadShaderPackageContainer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadShaderSet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
