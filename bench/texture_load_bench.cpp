// Creating a texture from a DDS that fits the device in its own format (a
// 1024 x 1024 DXT1 with its full mip chain) against copying the file's bytes.
// The creation should cost little more than the copy: the file's levels go
// into the texture as they are, with no decoding or encoding on the way.
// Each run records its mean per iteration; the creation reports its
// "copy_ratio" against the copy's time measured in the same process.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/texture_files.h"
#include "texture_package/texture_package.h"

using namespace platform;

namespace {

const std::string& dxt1_file() {
    static const std::string file = write_dds(RgbaPixels::pattern(1024, 1024), DdsStorage::kDxt1, 0);
    return file;
}

GfxDevice& bench_device() {
    static GfxRef<GfxDevice> device = [] {
        gfx_environment().recorder().set_enabled(false);
        GfxRef<GfxSystem> system = create_gfx_system(kSdkVersion);
        PresentParameters params;
        params.back_buffer_width = 64;
        params.back_buffer_height = 64;
        params.back_buffer_format = kFormatX8R8G8B8;
        params.back_buffer_count = 1;
        params.swap_effect = kSwapEffectCopy;
        params.windowed = true;
        GfxRef<GfxDevice> made;
        system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params, made);
        return made;
    }();
    return *device;
}

// Seconds per copy of the file into a fresh buffer, measured once.
double copy_seconds() {
    static const double seconds = [] {
        const std::string& file = dxt1_file();
        const int rounds = 200;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::vector<uint8_t> copy(file.size());
            std::memcpy(copy.data(), file.data(), file.size());
            benchmark::DoNotOptimize(copy.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }();
    return seconds;
}

void BM_CopyDdsBytes(benchmark::State& state) {
    const std::string& file = dxt1_file();
    for (auto _ : state) {
        std::vector<uint8_t> copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_CopyDdsBytes)->Unit(benchmark::kMicrosecond);

void BM_CreateFittingDxt1Texture(benchmark::State& state) {
    const std::string& file = dxt1_file();
    GfxDevice& device = bench_device();
    double copy = copy_seconds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        GfxRef<Texture> texture;
        if (create_texture_from_file_in_memory(device, file.data(), static_cast<uint32_t>(file.size()),
                                               TextureFileRequest(), nullptr, texture) != kOk) {
            state.SkipWithError("the texture could not be made");
            break;
        }
        benchmark::DoNotOptimize(texture.get());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) state.counters["copy_ratio"] = seconds / state.iterations() / copy;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_CreateFittingDxt1Texture)->Unit(benchmark::kMicrosecond);

}  // namespace
