#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// What a device or buffer call answers; the sound code names these for its log.
enum class AudioResult {
    ok,
    no_driver,
    invalid_param,
    invalid_call,
    bad_format,
    out_of_memory,
    buffer_lost,
    uninitialized,
};

// PCM layout of a buffer or of the device's primary format.
struct AudioFormat {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;

    uint32_t block_align() const { return channels * (bits / 8u); }
    uint32_t bytes_per_second() const { return rate * block_align(); }
};

struct AudioVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// How a 3D buffer's position is read: in world space, relative to the
// listener's head (x right, y up, z ahead), or not at all (plays as 2D).
enum class Audio3DMode { normal, head_relative, disabled };

struct Audio3DParameters {
    AudioVector position;
    float min_distance = 1.0f;
    float max_distance = 1e9f;
    Audio3DMode mode = Audio3DMode::normal;
};

struct AudioListener {
    AudioVector position;
    AudioVector front{0.0f, 0.0f, 1.0f};
    AudioVector top{0.0f, 1.0f, 0.0f};
    // Used only when soft attenuation is off.
    float rolloff = 0.2f;
};

struct AudioBufferDesc {
    AudioFormat format;
    uint32_t bytes = 0;
    // A 3D buffer must be mono.
    bool is_3d = false;
};

// Bits of AudioBuffer::status.
constexpr uint32_t audio_status_playing = 0x1;
constexpr uint32_t audio_status_lost = 0x2;
constexpr uint32_t audio_status_looping = 0x4;

constexpr int32_t audio_volume_min = -10000;
constexpr int32_t audio_volume_max = 0;

// The linear gain of a volume in hundredths of a decibel: 10^(mB/2000);
// the minimum and anything below it is silence.
float audio_gain(int32_t millibels);

// The two parts of a locked region of a ring; second is null when the region
// does not wrap.
struct AudioLockRegion {
    uint8_t* first = nullptr;
    uint32_t first_bytes = 0;
    uint8_t* second = nullptr;
    uint32_t second_bytes = 0;
};

struct AudioCore;
struct AudioVoice;

// A secondary buffer: PCM in a ring that the device's mixer plays from. A
// buffer may outlive its device; the mixer state it shares stays alive with it.
class AudioBuffer {
public:
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    const AudioFormat& format() const;
    uint32_t size() const;
    bool is_3d() const;

    // Starts at the play cursor; a looping buffer wraps at its end, another
    // stops there and rewinds. Playing a playing buffer changes only its looping.
    AudioResult play(bool looping);
    // Stops and keeps the play cursor where it was.
    AudioResult stop();
    uint32_t status() const;

    // The play cursor, and the write cursor: the first byte that is safe to
    // write, a little ahead of the play cursor while playing.
    AudioResult current_position(uint32_t& play, uint32_t& write) const;
    AudioResult set_current_position(uint32_t play);

    // Locks bytes from offset, wrapping at the end of the ring. bytes 0 locks
    // the whole ring. Writes land in the PCM the mixer reads.
    AudioResult lock(uint32_t offset, uint32_t bytes, AudioLockRegion& region);
    AudioResult unlock(const AudioLockRegion& region);

    // A lost buffer refuses locks and play until restored; its PCM is then silence.
    AudioResult restore();

    // Hundredths of a decibel, audio_volume_min..audio_volume_max.
    AudioResult set_volume(int32_t millibels);
    int32_t volume() const;
    // The source rate in Hz (100..200000); 0 puts back the format's rate.
    AudioResult set_frequency(uint32_t hz);
    uint32_t frequency() const;

    // Only for 3D buffers.
    AudioResult set_3d_parameters(const Audio3DParameters& parameters);
    AudioResult get_3d_parameters(Audio3DParameters& parameters) const;

private:
    friend class AudioDevice;
    AudioBuffer(std::shared_ptr<AudioCore> core, std::shared_ptr<AudioVoice> voice);

    std::shared_ptr<AudioCore> core_;
    std::shared_ptr<AudioVoice> voice_;
    bool locked_ = false;
};

// The sound device: owns the listener and the mixer that plays every buffer
// into stereo 16-bit samples at the primary rate. Every call may be made from
// any thread; an output pulls `mix` from its own.
class AudioDevice {
public:
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the device with its primary format (1 or 2 channels, 8 or 16
    // bits, 8000..192000 Hz). Fails with the injected failure when one is set.
    AudioResult create(const AudioFormat& primary);
    bool created() const;
    // The primary format as set; the mix itself is always stereo 16-bit.
    AudioFormat primary_format() const;
    uint32_t output_rate() const;

    // 16-bit PCM, 1 or 2 channels (1 for 3D), 100..200000 Hz, at least one block.
    AudioResult create_buffer(const AudioBufferDesc& desc, std::unique_ptr<AudioBuffer>& buffer);
    // A stopped buffer at the start sharing the source's PCM, format, volume,
    // frequency and 3D parameters.
    AudioResult duplicate_buffer(const AudioBuffer& source, std::unique_ptr<AudioBuffer>& buffer);

    void set_listener(const AudioListener& listener);
    AudioListener listener() const;
    // Soft attenuation (the default): 3D buffers are only panned, and the
    // caller attenuates their volume itself. Off: inverse distance with the
    // listener's rolloff between each buffer's minimum and maximum distance.
    void set_soft_attenuation(bool on);
    bool soft_attenuation() const;

    // Marks every buffer lost and stops it, as when the output is taken away.
    void lose_buffers();
    // Restores every lost buffer.
    AudioResult restore();

    // Mixes the next frames of every playing buffer into out (stereo,
    // interleaved) and moves their cursors on. Silence before `create`.
    void mix(int16_t* out, uint32_t frames);

private:
    std::shared_ptr<AudioCore> core_;
};

// Makes every AudioDevice::create fail with the given result for the life of
// the object (ok: no failure), and puts back the previous setting.
class ScopedAudioDeviceFailure {
public:
    explicit ScopedAudioDeviceFailure(AudioResult result);
    ~ScopedAudioDeviceFailure();
    ScopedAudioDeviceFailure(const ScopedAudioDeviceFailure&) = delete;
    ScopedAudioDeviceFailure& operator=(const ScopedAudioDeviceFailure&) = delete;

private:
    AudioResult saved_;
};

// The failure AudioDevice::create answers (ok: none); for the sound code's
// own switch that disables the device.
void set_audio_device_failure(AudioResult result);
AudioResult audio_device_failure();

}  // namespace platform
