#include <algorithm>
#include <cmath>

#include "platform/audio/audio_core.h"

namespace platform {

namespace {

struct Gains {
    float left = 1.0f;
    float right = 1.0f;
};

float dot(const AudioVector& a, const AudioVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

AudioVector cross(const AudioVector& a, const AudioVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const AudioVector& v) {
    return std::sqrt(dot(v, v));
}

// Pans a 3D voice by the side it lies on as the listener hears it: full
// volume at the centre and on the near side, fading to silence on the far
// side at a right angle. Without soft attenuation the distance law applies too.
Gains spatial_gains(const AudioCore& core, const AudioVoice& voice) {
    const Audio3DParameters& p = voice.parameters;
    if (!voice.is_3d || p.mode == Audio3DMode::disabled) return {};
    const AudioListener& listener = core.listener;
    float side = 0.0f;
    float distance = 0.0f;
    if (p.mode == Audio3DMode::head_relative) {
        side = p.position.x;
        distance = length(p.position);
    } else {
        AudioVector relative{p.position.x - listener.position.x, p.position.y - listener.position.y,
                             p.position.z - listener.position.z};
        AudioVector right = cross(listener.top, listener.front);
        float right_length = length(right);
        if (right_length > 0.0f) side = dot(relative, right) / right_length;
        distance = length(relative);
    }
    float pan = distance > 1e-6f ? std::clamp(side / distance, -1.0f, 1.0f) : 0.0f;
    Gains gains{std::min(1.0f, 1.0f - pan), std::min(1.0f, 1.0f + pan)};
    if (!core.soft_attenuation) {
        float d = std::clamp(distance, p.min_distance, p.max_distance);
        float attenuation = p.min_distance / (p.min_distance + listener.rolloff * (d - p.min_distance));
        gains.left *= attenuation;
        gains.right *= attenuation;
    }
    return gains;
}

// Adds the voice's next frames to the stereo accumulator, resampling
// linearly from its rate to the output's; stops a non-looping voice at its end.
void mix_voice(const AudioCore& core, AudioVoice& voice, float* accumulator, uint32_t frames) {
    float gain = audio_gain(voice.volume);
    Gains gains = spatial_gains(core, voice);
    gains.left *= gain;
    gains.right *= gain;
    uint32_t rate = voice.frequency != 0 ? voice.frequency : voice.format.rate;
    double step = static_cast<double>(rate) / core.primary.rate;
    const auto* samples = reinterpret_cast<const int16_t*>(voice.pcm->data());
    const uint32_t count = voice.frames;
    const bool stereo = voice.format.channels == 2;
    double position = voice.position;
    for (uint32_t i = 0; i < frames; ++i) {
        auto i0 = static_cast<uint32_t>(position);
        float t = static_cast<float>(position - i0);
        uint32_t i1 = i0 + 1;
        if (i1 >= count) i1 = voice.looping ? 0 : i0;
        float left, right;
        if (stereo) {
            left = samples[2 * i0] + (samples[2 * i1] - samples[2 * i0]) * t;
            right = samples[2 * i0 + 1] + (samples[2 * i1 + 1] - samples[2 * i0 + 1]) * t;
        } else {
            left = right = samples[i0] + (samples[i1] - samples[i0]) * t;
        }
        accumulator[2 * i] += left * gains.left;
        accumulator[2 * i + 1] += right * gains.right;
        position += step;
        if (position >= count) {
            if (!voice.looping) {
                voice.playing = false;
                position = 0.0;
                break;
            }
            position = std::fmod(position, static_cast<double>(count));
        }
    }
    voice.position = position;
}

}  // namespace

void mix_voices(AudioCore& core, int16_t* out, uint32_t frames) {
    core.scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
    float* accumulator = core.scratch.data();
    for (AudioVoice* voice : core.voices) {
        if (voice->playing && !voice->lost) mix_voice(core, *voice, accumulator, frames);
    }
    for (size_t i = 0; i < core.scratch.size(); ++i) {
        float value = std::clamp(accumulator[i], -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(std::lrint(value));
    }
}

}  // namespace platform
