#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sound/ogg_sound_data.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/vorbis_stream.h"
#include "sound_package/sound_package.h"

namespace {

constexpr double kSeconds = 60.0;
// One refill: a second of 44.1 kHz stereo, into a 10 s music ring.
constexpr uint32_t kChunk = 176400;
constexpr uint32_t kRing = 10 * kChunk;

// A minute of stereo "music", encoded once: a tone under noise, so that the
// decoder has as much to do as with a real recording (a pure tone is nearly free).
const std::string& music() {
    static const std::string bytes = [] {
        SoundPcm pcm = sine_pcm(2, 44100, 330.0, kSeconds, 0.3);
        uint32_t seed = 12345;
        for (int16_t& sample : pcm.samples) {
            seed = seed * 214013u + 2531011u;
            sample = static_cast<int16_t>(sample + static_cast<int32_t>(seed >> 16) % 8000 - 4000);
        }
        std::string out;
        std::string error;
        encode_ogg_vorbis(pcm, OggVorbisOptions(), out, error);
        return out;
    }();
    return bytes;
}

// A device that is heard, so that the data works out its format.
class HeardDevice : public SoundDevice {
public:
    bool has_output() const override { return true; }
    float overall_volume() const override { return 1.0f; }
};

// The alias's data refilling a looping music ring second by second, through
// the buffer's cursors and its locked write.
void BM_OggSoundDataFill(benchmark::State& state) {
    HeardDevice device;
    SoundDevice::set_instance(&device);
    SoundAlias alias(kSoundMusic, "theme", "direct");
    const std::string& bytes = music();
    if (!alias.data.open_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false)) {
        state.SkipWithError("the music did not open");
        return;
    }
    platform::AudioDevice audio;
    audio.create(platform::AudioFormat{2, 44100, 16});
    SoundBuffer buffer(nullptr, false);
    platform::AudioBufferDesc desc;
    desc.format = alias.data.format;
    desc.bytes = kRing;
    if (audio.create_buffer(desc, buffer.buffer) != platform::AudioResult::ok) {
        state.SkipWithError("the ring was not made");
        return;
    }
    buffer.write_size = buffer.data_size = buffer.play_size = kRing;
    buffer.flags |= SoundBuffer::kLooping;
    for (auto _ : state) {
        if (!alias.data.fill(buffer, buffer.write_pos, kChunk)) {
            state.SkipWithError("a fill failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk));
    buffer.buffer.reset();
    alias.data.close();
    SoundDevice::set_instance(nullptr);
}
BENCHMARK(BM_OggSoundDataFill)->Unit(benchmark::kMillisecond);

// The same bytes decoded by a bare read loop into one buffer, starting over at
// the end: no ring, no cursors, no lock.
void BM_BareVorbisRead(benchmark::State& state) {
    platform::VorbisStream stream;
    const std::string& bytes = music();
    if (stream.open(bytes.data(), bytes.size()) != platform::VorbisResult::kOk) {
        state.SkipWithError("the music did not open");
        return;
    }
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        uint32_t done = 0;
        while (done < kChunk) {
            const long got = stream.read(out.data() + done, kChunk - done);
            if (got > 0) {
                done += static_cast<uint32_t>(got);
            } else if (got == 0) {
                stream.time_seek(0.0);
            } else {
                state.SkipWithError("a read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kChunk));
}
BENCHMARK(BM_BareVorbisRead)->Unit(benchmark::kMillisecond);

}  // namespace
