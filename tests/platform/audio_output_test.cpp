/*
 * Runs the SDL output on SDL's dummy driver, where SDL rather than the test decides when frames
 * are mixed. The test therefore polls frames_consumed(), closes the output and then compares the
 * buffer's cursor with that count.
 */
#include "platform/audio/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/audio_buffers.h"
#include "support/scoped_environment.h"

using platform::AudioResult;

TEST(PlatformSdlAudioOutput, RunsOnTheDummyDriverAndConsumesTheMix) {
    // Has to be set before open() starts SDL audio.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    platform::AudioDevice device;
    platform::AudioFormat primary;
    primary.rate = 22050;
    ASSERT_EQ(device.create(primary), AudioResult::ok);
    auto buffer = make_audio_buffer(device, audio_sine(440.0, 22050, 2205, 8000.0), 22050);
    ASSERT_NE(buffer, nullptr);
    // Looped because 2205 frames would run out before the 4096 waited for.
    ASSERT_EQ(buffer->play(true), AudioResult::ok);

    platform::SdlAudioOutput output;
    ASSERT_TRUE(output.open(device)) << output.error_text();
    EXPECT_TRUE(output.is_open());

    uint32_t play = 0, write = 0;
    // Only bounds the wait if the driver takes nothing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output.frames_consumed() < 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(output.frames_consumed(), 4096u);
    ASSERT_EQ(buffer->current_position(play, write), AudioResult::ok);
    // Closing first keeps the count and the cursor from moving between the two reads.
    output.close();
    EXPECT_FALSE(output.is_open());
    // The buffer's cursor moved with every frame SDL took.
    uint64_t consumed = output.frames_consumed();
    uint32_t after = 0;
    ASSERT_EQ(buffer->current_position(after, write), AudioResult::ok);
    // Both rates are 22050 Hz, so frames match one to one: 4096 consumed would give 1891 * 2 =
    // 3782 bytes.
    EXPECT_EQ(after, static_cast<uint32_t>((consumed % 2205) * 2));
    EXPECT_EQ(buffer->status(), platform::audio_status_playing | platform::audio_status_looping);
}

TEST(PlatformSdlAudioOutput, RefusesADeviceNotCreated) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    platform::AudioDevice device;
    platform::SdlAudioOutput output;
    EXPECT_FALSE(output.open(device));
    EXPECT_FALSE(output.error_text().empty());
    EXPECT_FALSE(output.is_open());
}
