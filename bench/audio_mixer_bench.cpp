// Mixing 32 buffers through the audio device against a bare loop scaling and
// summing the same samples, the two in turns.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_ratio.h"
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

// The bare side: the same samples scaled by the same gains and summed into
// stereo by a plain loop: no resampling, no cursors, no lock.
struct BareMix {
    BareMix() : accumulator(kFrames * 2), out(kFrames * 2) {
        for (int32_t volume : sources().volumes) gains.push_back(platform::audio_gain(volume));
    }

    void mix() {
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

    std::vector<float> gains;
    std::vector<float> accumulator;
    std::vector<int16_t> out;
    uint32_t position = 0;
};

// The mixes of one timed batch of each side.
constexpr int64_t kMixesPerBatch = 20;

// The device mixing 32 looping buffers of the given rate into 44100 Hz
// stereo, against the bare loop, in turns (PairedTimer): "ratio" is the
// device's wall time per mix of 1024 frames over the bare loop's,
// "cpu_ratio" the same in CPU time. No target: at 22050 Hz the device also
// resamples, which the bare loop does not.
void BM_AudioMixer32BuffersAgainstBareLoop(benchmark::State& state) {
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
    BareMix bare;
    PairedTimer timer;
    for (auto _ : state) {
        timer.turn(
            kMixesPerBatch,
            [&] {
                for (int64_t i = 0; i < kMixesPerBatch; ++i) {
                    device.mix(out.data(), kFrames);
                    benchmark::DoNotOptimize(out.data());
                }
                return true;
            },
            kMixesPerBatch,
            [&] {
                for (int64_t i = 0; i < kMixesPerBatch; ++i) bare.mix();
                return true;
            });
    }
    timer.report(state);
    state.SetItemsProcessed(timer.engine().calls * kFrames * kBuffers);
}
BENCHMARK(BM_AudioMixer32BuffersAgainstBareLoop)->Arg(44100)->Arg(22050)->Apply(turns_for_seconds<2>);

}  // namespace
