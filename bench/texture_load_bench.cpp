// Creating a texture from a DDS that fits the device in its own format (a
// 1024 x 1024 DXT1 with its full mip chain) against copying the file's bytes.
// The creation should cost little more than the copy: the file's levels go
// into the texture as they are, with no decoding or encoding on the way.
// The two run in turns; the benchmark reports "copy_ratio" (and "ratio").

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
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

// The creation and the copy in turns (PairedTimer), a batch of each at a
// time: "ratio" (and "copy_ratio", the same) is the creation's wall time over
// the copy's, "cpu_ratio" the same in CPU time.
void BM_CreateFittingDxt1TextureAgainstCopy(benchmark::State& state) {
    const std::string& file = dxt1_file();
    GfxDevice& device = bench_device();
    constexpr int64_t kCallsPerBatch = 10;
    PairedTimer timer;
    for (auto _ : state) {
        const bool made = timer.turn(
            kCallsPerBatch,
            [&] {
                for (int64_t i = 0; i < kCallsPerBatch; ++i) {
                    GfxRef<Texture> texture;
                    if (create_texture_from_file_in_memory(device, file.data(),
                                                           static_cast<uint32_t>(file.size()),
                                                           TextureFileRequest(), nullptr, texture) != kOk)
                        return false;
                    benchmark::DoNotOptimize(texture.get());
                }
                return true;
            },
            kCallsPerBatch,
            [&] {
                for (int64_t i = 0; i < kCallsPerBatch; ++i) {
                    std::vector<uint8_t> copy(file.size());
                    std::memcpy(copy.data(), file.data(), file.size());
                    benchmark::DoNotOptimize(copy.data());
                    benchmark::ClobberMemory();
                }
                return true;
            });
        if (!made) {
            state.SkipWithError("the texture could not be made");
            break;
        }
    }
    timer.report(state);
    if (state.counters.count("ratio")) state.counters["copy_ratio"] = state.counters["ratio"];
    state.SetBytesProcessed(timer.engine().calls * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_CreateFittingDxt1TextureAgainstCopy)->Unit(benchmark::kMicrosecond)->Apply(turns_for_seconds<2>);

}  // namespace
