#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/audio_device.h"

class SoundThread;

// The description a buffer is made from: the device's buffer description and
// the channel's decision on streaming and 3D.
struct SoundBufferDesc {
    platform::AudioBufferDesc audio;
    bool streaming = false;
    bool is_3d = false;
};

// One playback instance's buffer: static (the whole decoded sound) or a
// streaming ring the decoder refills while it plays. Every call that touches
// the device takes the sound lock.
class SoundBuffer {
public:
    static constexpr uint32_t kPlaying = 0x1;
    static constexpr uint32_t kLooping = 0x4;
    static constexpr uint32_t k3D = 0x8;
    static constexpr uint32_t kStreaming = 0x10;
    static constexpr uint32_t kLost = 0x20;
    static constexpr uint32_t kCached = 0x80;

    // Distance kept from the play cursor on both bounds of a refill.
    static constexpr int64_t kGuardBytes = 32;

    SoundBuffer(SoundThread* thread, bool is_3d);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Fills the description from the alias's channel and format and decides
    // streaming and 3D; false (logged) for a refused combination.
    bool describe(SoundBufferDesc& desc);
    bool allocate();
    bool deallocate();
    // Makes the target share this static buffer's PCM.
    bool duplicate_into(SoundBuffer& target);
    bool reset();
    bool rewind();
    bool query_status();
    // Computes fill_offset and fill_bytes.
    bool free_region();
    bool write(const uint8_t* data, uint32_t bytes, uint32_t offset);
    bool play(bool loop);
    bool stop();
    bool restore(bool refill);
    // The streaming thread's end and loss check.
    bool check_end();
    // Hundredths of decibels, -10000..0.
    bool set_volume(int32_t millibels);
    bool set_3d_parameters(const platform::Audio3DParameters& parameters);

    bool allocated() const { return buffer != nullptr; }
    bool playing() const { return (flags & kPlaying) != 0; }
    bool streaming() const { return (flags & kStreaming) != 0; }
    // The name in messages: the alias's resource name.
    const char* name() const;

    // Advances a cursor by bytes, adding a lap of `size` when it wraps.
    static void advance(uint32_t& pos, int64_t& laps, uint32_t size, uint32_t bytes);

    SoundThread* thread = nullptr;
    std::unique_ptr<platform::AudioBuffer> buffer;
    // The 3D side of the buffer is the buffer itself: is_3d() on it.
    bool has_3d = false;
    uint32_t status = 0;
    // Seconds into the decoder from which the next fill continues.
    double stream_time = 0.0;
    // Real sound data written; total = data_laps + data_pos. Laps are byte
    // counts, 64 bits so that long music never wraps.
    uint32_t data_pos = 0;
    int64_t data_laps = 0;
    uint32_t data_size = 0;
    // Every byte written, silence after the end of a stream included.
    uint32_t write_pos = 0;
    int64_t write_laps = 0;
    uint32_t write_size = 0;
    // Bytes played, from the device's play position.
    uint32_t play_pos = 0;
    int64_t play_laps = 0;
    uint32_t play_size = 0;
    uint32_t fill_offset = 0;
    uint32_t fill_bytes = 0;
    uint32_t device_play = 0;
    uint32_t device_write = 0;
    uint32_t flags = 0;
    double cache_time = 0.0;
};

// The name of a device result for the log ("DSERR_NODRIVER", ...); "Unknown
// DSound Error" for any other.
const char* dsound_error_name(platform::AudioResult result);
