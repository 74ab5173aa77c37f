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

constexpr uint64_t fraction_one = uint64_t{1} << 32;
constexpr float fraction_scale = 1.0f / 4294967296.0f;

// Adds n frames interpolated between frames i0 and i0 + 1 while both lie
// inside the buffer, so the loop needs no wrap test.
template <bool Stereo>
void mix_run(const int16_t* samples, uint64_t& position, uint64_t step, Gains gains, float* accumulator,
             uint32_t n) {
    uint64_t p = position;
    if (step == fraction_one && (p & (fraction_one - 1)) == 0) {
        // The buffer's own rate: no interpolation, and a loop the compiler vectorises.
        const int16_t* __restrict from = samples + (p >> 32) * (Stereo ? 2 : 1);
        float* __restrict to = accumulator;
        const float left_gain = gains.left;
        const float right_gain = gains.right;
        for (uint32_t i = 0; i < n; ++i) {
            to[2 * i] += from[Stereo ? 2 * i : i] * left_gain;
            to[2 * i + 1] += from[Stereo ? 2 * i + 1 : i] * right_gain;
        }
        position = p + step * n;
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        auto i0 = static_cast<uint32_t>(p >> 32);
        float t = static_cast<float>(p & (fraction_one - 1)) * fraction_scale;
        if (Stereo) {
            float l0 = samples[2 * i0], r0 = samples[2 * i0 + 1];
            accumulator[2 * i] += (l0 + (samples[2 * i0 + 2] - l0) * t) * gains.left;
            accumulator[2 * i + 1] += (r0 + (samples[2 * i0 + 3] - r0) * t) * gains.right;
        } else {
            float s0 = samples[i0];
            float value = s0 + (samples[i0 + 1] - s0) * t;
            accumulator[2 * i] += value * gains.left;
            accumulator[2 * i + 1] += value * gains.right;
        }
        p += step;
    }
    position = p;
}

// One frame at the buffer's last frame, which interpolates towards the first
// one when looping and holds otherwise.
void mix_edge_frame(const AudioVoice& voice, const int16_t* samples, uint64_t position, Gains gains,
                    float* accumulator) {
    auto i0 = static_cast<uint32_t>(position >> 32);
    uint32_t i1 = i0 + 1 < voice.frames ? i0 + 1 : (voice.looping ? 0 : i0);
    float t = static_cast<float>(position & (fraction_one - 1)) * fraction_scale;
    uint32_t channels = voice.format.channels;
    float left = samples[channels * i0] + (samples[channels * i1] - samples[channels * i0]) * t;
    float right = left;
    if (channels == 2) right = samples[2 * i0 + 1] + (samples[2 * i1 + 1] - samples[2 * i0 + 1]) * t;
    accumulator[0] += left * gains.left;
    accumulator[1] += right * gains.right;
}

// Adds the voice's next frames to the stereo accumulator, resampling
// linearly from its rate to the output's; stops a non-looping voice at its end.
void mix_voice(const AudioCore& core, AudioVoice& voice, float* accumulator, uint32_t frames) {
    float gain = audio_gain(voice.volume);
    Gains gains = spatial_gains(core, voice);
    gains.left *= gain;
    gains.right *= gain;
    uint64_t rate = voice.frequency != 0 ? voice.frequency : voice.format.rate;
    const uint64_t step = (rate << 32) / core.primary.rate;
    const auto* samples = reinterpret_cast<const int16_t*>(voice.pcm->data());
    const uint64_t end = static_cast<uint64_t>(voice.frames) << 32;
    const uint64_t last = end - fraction_one;
    uint64_t position = voice.position;
    // A voice that reaches its end stops at once, even on the last frame of a mix.
    auto wrap = [&]() {
        if (position < end) return true;
        if (!voice.looping) {
            voice.playing = false;
            position = 0;
            return false;
        }
        position %= end;
        return true;
    };
    uint32_t done = 0;
    while (done < frames && wrap()) {
        // Frames whose position lies before the last frame.
        uint64_t inside = position < last ? (last - position + step - 1) / step : 0;
        auto run = static_cast<uint32_t>(std::min<uint64_t>(inside, frames - done));
        if (run > 0) {
            if (voice.format.channels == 2) {
                mix_run<true>(samples, position, step, gains, accumulator + 2 * done, run);
            } else {
                mix_run<false>(samples, position, step, gains, accumulator + 2 * done, run);
            }
            done += run;
            continue;
        }
        mix_edge_frame(voice, samples, position, gains, accumulator + 2 * done);
        ++done;
        position += step;
    }
    wrap();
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
