#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// A frame and its neighbour, read as one word.
int32_t load32(const int16_t* from) {
    int32_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

long long load64(const int16_t* from) {
    long long word;
    std::memcpy(&word, from, sizeof word);
    return word;
}
#endif

// Adds n frames of the buffer's own rate: a plain scale-and-add. Kept out of
// line so the resampling loop's registers do not crowd this one.
template <bool Stereo>
__attribute__((noinline)) void mix_unit_run(const int16_t* from, Gains gains, float* left, float* right,
                                            uint32_t n) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four frames a step; the same multiply then add per sample as the tail.
    const __m128 left_gain = _mm_set1_ps(gains.left);
    const __m128 right_gain = _mm_set1_ps(gains.right);
    for (; i + 4 <= n; i += 4) {
        __m128 first;
        __m128 second;
        if (Stereo) {
            __m128i pcm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
            __m128 low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pcm, pcm), 16));
            __m128 high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(pcm, pcm), 16));
            first = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
            second = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        } else {
            __m128i pcm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
            first = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pcm, pcm), 16));
            second = first;
        }
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(first, left_gain)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(second, right_gain)));
    }
#endif
    for (; i < n; ++i) {
        left[i] += from[Stereo ? 2 * i : i] * gains.left;
        right[i] += from[Stereo ? 2 * i + 1 : i] * gains.right;
    }
}

// Adds n frames interpolated between frames i0 and i0 + 1 while both lie
// inside the buffer, so the loop needs no wrap test.
template <bool Stereo>
void mix_run(const int16_t* samples, uint64_t& position, uint64_t step, Gains gains, float* left,
             float* right, uint32_t n) {
    uint64_t p = position;
    if (step == fraction_one && (p & (fraction_one - 1)) == 0) {
        mix_unit_run<Stereo>(samples + (p >> 32) * (Stereo ? 2 : 1), gains, left, right, n);
        position = p + step * n;
        return;
    }
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four frames a step: each frame's pair of neighbours comes in one load,
    // and the blend and the gains use the same operations as the tail below.
    const __m128 left_gain = _mm_set1_ps(gains.left);
    const __m128 right_gain = _mm_set1_ps(gains.right);
    const __m128i low_half = _mm_set1_epi32(0xffff);
    // -1 for a frame, +1 for its neighbour.
    const __m128i backward_forward = _mm_set1_epi32(0x0001ffff);
    const __m128 high_scale = _mm_set1_ps(65536.0f * fraction_scale);
    const __m128 scale = _mm_set1_ps(fraction_scale);
    // The fractions alone: their low words never need the carry into the frame.
    const auto fraction_step = static_cast<uint32_t>(step);
    __m128i fraction = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(p)),
                                      static_cast<int32_t>(static_cast<uint32_t>(p + step)),
                                      static_cast<int32_t>(static_cast<uint32_t>(p + 2 * step)),
                                      static_cast<int32_t>(static_cast<uint32_t>(p + 3 * step)));
    const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(4 * fraction_step));
    // Two steps an iteration hide the sample fetches' latency.
#pragma GCC unroll 2
    for (; i + 4 <= n; i += 4) {
        // The four fractions in two exact halves; their scaled sum rounds
        // once, as one unsigned conversion would.
        __m128 t = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fraction, 16)), high_scale),
                              _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(fraction, low_half)), scale));
        fraction = _mm_add_epi32(fraction, advance);
        auto i0 = static_cast<uint32_t>(p >> 32);
        auto i1 = static_cast<uint32_t>((p + step) >> 32);
        auto i2 = static_cast<uint32_t>((p + 2 * step) >> 32);
        auto i3 = static_cast<uint32_t>((p + 3 * step) >> 32);
        p += 4 * step;
        __m128 left_value;
        __m128 right_value;
        if (Stereo) {
            // Frames 0 and 2, then 1 and 3, so each side's four land in order.
            __m128i frames02 = _mm_set_epi64x(load64(samples + 2 * i2), load64(samples + 2 * i0));
            __m128i frames13 = _mm_set_epi64x(load64(samples + 2 * i3), load64(samples + 2 * i1));
            // Interleaved by frame, then by side: each side's neighbours in frame order.
            __m128i frames01 = _mm_unpacklo_epi16(frames02, frames13);
            __m128i frames23 = _mm_unpackhi_epi16(frames02, frames13);
            __m128i first = _mm_unpacklo_epi32(frames01, frames23);
            __m128i next = _mm_unpackhi_epi32(frames01, frames23);
            __m128 l0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(first, first), 16));
            __m128 r0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(first, first), 16));
            __m128 l1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(next, next), 16));
            __m128 r1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(next, next), 16));
            left_value = _mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), t));
            right_value = _mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(r1, r0), t));
        } else {
            // Each lane a frame and its neighbour as two 16-bit halves; the
            // difference comes exact from one multiply-add.
            __m128i pairs01 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(load32(samples + i0)),
                                                 _mm_cvtsi32_si128(load32(samples + i1)));
            __m128i pairs23 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(load32(samples + i2)),
                                                 _mm_cvtsi32_si128(load32(samples + i3)));
            __m128i pairs = _mm_unpacklo_epi64(pairs01, pairs23);
            __m128 s0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
            __m128 difference = _mm_cvtepi32_ps(_mm_madd_epi16(pairs, backward_forward));
            left_value = _mm_add_ps(s0, _mm_mul_ps(difference, t));
            right_value = left_value;
        }
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(left_value, left_gain)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(right_value, right_gain)));
    }
#endif
    for (; i < n; ++i) {
        auto i0 = static_cast<uint32_t>(p >> 32);
        float t = static_cast<float>(p & (fraction_one - 1)) * fraction_scale;
        if (Stereo) {
            float l0 = samples[2 * i0], r0 = samples[2 * i0 + 1];
            left[i] += (l0 + (samples[2 * i0 + 2] - l0) * t) * gains.left;
            right[i] += (r0 + (samples[2 * i0 + 3] - r0) * t) * gains.right;
        } else {
            float s0 = samples[i0];
            float value = s0 + (samples[i0 + 1] - s0) * t;
            left[i] += value * gains.left;
            right[i] += value * gains.right;
        }
        p += step;
    }
    position = p;
}

// One frame at the buffer's last frame, which interpolates towards the first
// one when looping and holds otherwise.
void mix_edge_frame(const AudioVoice& voice, const int16_t* samples, uint64_t position, Gains gains,
                    float* left_out, float* right_out) {
    auto i0 = static_cast<uint32_t>(position >> 32);
    uint32_t i1 = i0 + 1 < voice.frames ? i0 + 1 : (voice.looping ? 0 : i0);
    float t = static_cast<float>(position & (fraction_one - 1)) * fraction_scale;
    uint32_t channels = voice.format.channels;
    float left = samples[channels * i0] + (samples[channels * i1] - samples[channels * i0]) * t;
    float right = left;
    if (channels == 2) right = samples[2 * i0 + 1] + (samples[2 * i1 + 1] - samples[2 * i0 + 1]) * t;
    *left_out += left * gains.left;
    *right_out += right * gains.right;
}

// Adds the voice's next frames to the stereo accumulator, resampling
// linearly from its rate to the output's; stops a non-looping voice at its end.
void mix_voice(const AudioCore& core, AudioVoice& voice, float* left, float* right, uint32_t frames) {
    if (voice.gain_volume != voice.volume) {
        voice.gain = audio_gain(voice.volume);
        voice.gain_volume = voice.volume;
    }
    const float gain = voice.gain;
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
                mix_run<true>(samples, position, step, gains, left + done, right + done, run);
            } else {
                mix_run<false>(samples, position, step, gains, left + done, right + done, run);
            }
            done += run;
            continue;
        }
        mix_edge_frame(voice, samples, position, gains, left + done, right + done);
        ++done;
        position += step;
    }
    wrap();
    voice.position = position;
}

}  // namespace

void mix_voices(AudioCore& core, int16_t* out, uint32_t frames) {
    // The left side's frames, then the right side's a little further on, so
    // the two sides' same frames never share their low address bits.
    constexpr uint32_t side_gap = 16;
    core.scratch.assign(static_cast<size_t>(frames) * 2 + side_gap, 0.0f);
    float* left = core.scratch.data();
    float* right = left + frames + side_gap;
    for (AudioVoice* voice : core.voices) {
        if (voice->playing && !voice->lost) mix_voice(core, *voice, left, right, frames);
    }
    uint32_t i = 0;
#if defined(__SSE2__)
    // Clamped, rounded to nearest and interleaved four frames a step; a NaN
    // side comes out 0, as the tail's conversion makes it.
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; i + 4 <= frames; i += 4) {
        __m128 sides[2] = {_mm_loadu_ps(left + i), _mm_loadu_ps(right + i)};
        __m128i rounded[2];
        for (int side = 0; side < 2; ++side) {
            __m128 value = _mm_min_ps(highest, _mm_max_ps(lowest, sides[side]));
            value = _mm_and_ps(value, _mm_cmpord_ps(sides[side], sides[side]));
            rounded[side] = _mm_cvtps_epi32(value);
        }
        __m128i pairs_low = _mm_unpacklo_epi32(rounded[0], rounded[1]);
        __m128i pairs_high = _mm_unpackhi_epi32(rounded[0], rounded[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(pairs_low, pairs_high));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(std::lrint(std::clamp(left[i], -32768.0f, 32767.0f)));
        out[2 * i + 1] = static_cast<int16_t>(std::lrint(std::clamp(right[i], -32768.0f, 32767.0f)));
    }
}

}  // namespace platform
