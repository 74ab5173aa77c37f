#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"

namespace {

constexpr int kBuffers = 32;
constexpr uint32_t kFrames = 1024;
constexpr uint32_t kBufferFrames = 44100;

// Mono noise for each of the 32 buffers, and a volume each.
struct MixSources {
    MixSources() {
        uint32_t seed = 12345;
        for (int b = 0; b < kBuffers; ++b) {
            std::vector<int16_t> pcm(kBufferFrames);
            for (int16_t& sample : pcm) {
                seed = seed * 214013u + 2531011u;
                sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 4000 - 2000);
            }
            samples.push_back(std::move(pcm));
            volumes.push_back(-50 * b);
        }
    }

    std::vector<std::vector<int16_t>> samples;
    std::vector<int32_t> volumes;
};

const MixSources& sources() {
    static const MixSources instance;
    return instance;
}

// The device mixing 32 looping buffers of the given rate into 44100 Hz stereo.
void BM_AudioMixer32Buffers(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    platform::AudioDevice device;
    platform::AudioFormat primary;
    primary.rate = 44100;
    if (device.create(primary) != platform::AudioResult::ok) {
        state.SkipWithError("the device was not created");
        return;
    }
    std::vector<std::unique_ptr<platform::AudioBuffer>> buffers;
    for (int b = 0; b < kBuffers; ++b) {
        platform::AudioBufferDesc desc;
        desc.format.channels = 1;
        desc.format.rate = rate;
        desc.bytes = kBufferFrames * 2;
        std::unique_ptr<platform::AudioBuffer> buffer;
        device.create_buffer(desc, buffer);
        platform::AudioLockRegion region;
        buffer->lock(0, 0, region);
        std::memcpy(region.first, sources().samples[b].data(), region.first_bytes);
        buffer->unlock(region);
        buffer->set_volume(sources().volumes[b]);
        buffer->play(true);
        buffers.push_back(std::move(buffer));
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        device.mix(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_AudioMixer32Buffers)->Arg(44100)->Arg(22050);

// The same samples scaled by the same gains and summed into stereo by a bare
// loop: no resampling, no cursors, no lock.
void BM_BareScaleAndSum32Buffers(benchmark::State& state) {
    std::vector<float> gains;
    for (int32_t volume : sources().volumes) gains.push_back(platform::audio_gain(volume));
    std::vector<float> accumulator(kFrames * 2);
    std::vector<int16_t> out(kFrames * 2);
    uint32_t position = 0;
    for (auto _ : state) {
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
        for (int b = 0; b < kBuffers; ++b) {
            const int16_t* samples = sources().samples[b].data() + position;
            const float gain = gains[b];
            for (uint32_t i = 0; i < kFrames; ++i) {
                const float value = samples[i] * gain;
                accumulator[2 * i] += value;
                accumulator[2 * i + 1] += value;
            }
        }
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<int16_t>(std::lrint(std::clamp(accumulator[i], -32768.0f, 32767.0f)));
        }
        benchmark::DoNotOptimize(out.data());
        position = (position + kFrames) % (kBufferFrames - kFrames);
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_BareScaleAndSum32Buffers);

}  // namespace
