#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"

namespace platform {

// One buffer's playback state; the PCM may be shared with its duplicates.
struct AudioVoice {
    AudioFormat format;
    std::shared_ptr<std::vector<uint8_t>> pcm;
    uint32_t frames = 0;
    bool is_3d = false;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    // In source frames, 32.32 fixed point; the fraction is the resampler's phase.
    uint64_t position = 0;
    int32_t volume = 0;
    // The mixer's linear gain for gain_volume, worked out again when volume changes.
    int32_t gain_volume = 0;
    float gain = 1.0f;
    uint32_t frequency = 0;
    Audio3DParameters parameters;
};

// The state the device, its buffers and the output's thread share; `mutex`
// guards all of it but the PCM bytes, which the lock holder writes.
struct AudioCore {
    std::mutex mutex;
    bool created = false;
    AudioFormat primary;
    AudioListener listener;
    bool soft_attenuation = true;
    std::vector<AudioVoice*> voices;
    std::vector<float> scratch;
};

// Mixes frames of every playing voice into out at the core's rate; the
// caller holds the core's mutex.
void mix_voices(AudioCore& core, int16_t* out, uint32_t frames);

}  // namespace platform
