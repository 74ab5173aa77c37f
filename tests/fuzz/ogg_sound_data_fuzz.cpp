// Ogg Vorbis sounds as an alias's data: opened (as 2D or as 3D data), then a
// small ring filled from them again and again, looping or not, the way the
// first fill and the streaming thread's refills read them.

#include <memory>
#include <string>
#include <vector>

#include "core/sound/ogg_sound_data.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "fuzz_target.h"
#include "platform/audio/audio_device.h"
#include "sound_package/sound_package.h"

namespace {

// A ring small enough to keep a run's memory bounded whatever the file claims.
constexpr uint32_t kRingBytes = 16384;
constexpr int kFills = 24;

// A device that is heard, so that opening works out the format.
class HeardDevice : public SoundDevice {
public:
    bool has_output() const override { return true; }
    float overall_volume() const override { return 1.0f; }
};

platform::AudioDevice& audio() {
    static platform::AudioDevice device;
    if (!device.created()) device.create(platform::AudioFormat{2, 44100, 16});
    return device;
}

}  // namespace

// libvorbisfile 1.3.7 loses 8 bytes of its own when some damaged files
// fail to open part way (OV_EREAD). Not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    static HeardDevice device;
    SoundDevice::set_instance(&device);
    const bool as_3d = size % 3 == 1;
    const bool looping = size % 2 == 0;
    SoundAlias alias(as_3d ? kSoundVoice : kSoundEffect, "fuzz", "direct");
    OggSoundData& sound = alias.data;
    if (!sound.open_bytes(input.data(), size, as_3d)) return 0;
    if (sound.total_bytes < 0) fuzz_fault("negative decoded size");
    if (sound.format.channels == 0 || (as_3d && sound.format.channels != 1))
        fuzz_fault("open without a format");

    SoundBuffer buffer(nullptr, false);
    platform::AudioBufferDesc desc;
    desc.format = sound.format;
    desc.bytes = kRingBytes - kRingBytes % sound.format.block_align();
    if (audio().create_buffer(desc, buffer.buffer) == platform::AudioResult::ok) {
        buffer.write_size = buffer.data_size = buffer.play_size = desc.bytes;
        if (looping) buffer.flags |= SoundBuffer::kLooping;
        for (int i = 0; i < kFills && !(buffer.flags & SoundBuffer::kLost); ++i) {
            const int64_t before = buffer.write_laps + buffer.write_pos;
            const uint32_t bytes = desc.bytes / 2 + static_cast<uint32_t>(i * 37) % (desc.bytes / 2);
            sound.fill(buffer, buffer.write_pos, bytes);
            if (buffer.write_laps + buffer.write_pos < before) fuzz_fault("the write cursor went backwards");
            if (buffer.data_laps + buffer.data_pos > buffer.write_laps + buffer.write_pos)
                fuzz_fault("more data than written");
        }
        buffer.buffer.reset();
    }
    if (sound.is_open()) sound.close();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    std::string bytes;
    std::string error;
    OggVorbisOptions small_pages;
    small_pages.page_bytes = 512;
    if (encode_ogg_vorbis(sine_pcm(1, 22050, 440.0, 0.3), small_pages, bytes, error)) {
        seeds.push_back(bytes);
        seeds.push_back(drop_ogg_page(bytes, 4));
    }
    if (encode_ogg_vorbis(sine_pcm(2, 48000, 660.0, 0.1), OggVorbisOptions(), bytes, error))
        seeds.push_back(bytes);
    if (encode_chained_ogg_vorbis({sine_pcm(1, 22050, 440.0, 0.1), sine_pcm(1, 32000, 220.0, 0.1)}, 0.1f,
                                  bytes, error)) {
        seeds.push_back(bytes);
        seeds.push_back(drop_ogg_page(bytes, 3));
    }
    if (seeds.size() < 5) fuzz_fault(("no sound to seed with: " + error).c_str());
    return seeds;
}
