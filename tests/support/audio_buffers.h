/*
 * Makes sound data for tests: one function computes a sine as 16-bit samples, the other puts
 * samples into a new device buffer and hands the caller its ownership.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"

// A 16-bit buffer of the device holding the given samples (interleaved when
// stereo), written through the buffer's own lock.
inline std::unique_ptr<platform::AudioBuffer> make_audio_buffer(platform::AudioDevice& device,
                                                                const std::vector<int16_t>& samples,
                                                                uint32_t rate, uint16_t channels = 1,
                                                                bool is_3d = false) {
    platform::AudioBufferDesc desc;
    desc.format.channels = channels;
    desc.format.rate = rate;
    desc.format.bits = 16;
    // The size counts samples, not frames: 100 stereo values make 200 bytes, which is 50 frames.
    desc.bytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    desc.is_3d = is_3d;
    std::unique_ptr<platform::AudioBuffer> buffer;
    EXPECT_EQ(device.create_buffer(desc, buffer), platform::AudioResult::ok);
    // EXPECT_EQ records a failure but lets the function go on, so a missing buffer has to end it
    // here, before the lock.
    if (!buffer) return nullptr;
    platform::AudioLockRegion region;
    EXPECT_EQ(buffer->lock(0, desc.bytes, region), platform::AudioResult::ok);
    std::memcpy(region.first, samples.data(), region.first_bytes);
    EXPECT_EQ(buffer->unlock(region), platform::AudioResult::ok);
    return buffer;
}

// frames mono samples of a sine of the given frequency and amplitude.
inline std::vector<int16_t> audio_sine(double frequency, uint32_t rate, uint32_t frames, double amplitude) {
    std::vector<int16_t> samples(frames);
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < frames; ++i) {
        // The product is a double, so i / rate loses no fraction: 1000 Hz at rate 8000 peaks at i
        // = 2. The amplitude must stay within 32767 to fit the cast.
        samples[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2.0 * pi * frequency * i / rate)));
    }
    return samples;
}
