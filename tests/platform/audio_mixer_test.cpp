/*
 * Checks the mixer's arithmetic by playing known samples through a NullAudioOutput and comparing
 * captured frames with worked values. Most buffers hold a constant 10000, so a captured sample
 * reads directly as a gain: 2958 means 0.2958. The tests cover volume, the end of a buffer,
 * resampling, 3D panning, distance, clipping and the clock's fractions of frames. The capture
 * grows with each mixed frame, so loops clear it before mixing to find the new frame at index 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_output.h"
#include "support/audio_buffers.h"

using platform::Audio3DMode;
using platform::Audio3DParameters;
using platform::AudioDevice;
using platform::AudioFormat;
using platform::AudioListener;
using platform::AudioResult;
using platform::AudioVector;

namespace audio_mixer_test {

class PlatformAudioMixer : public ::testing::Test {
protected:
    void SetUp() override {
        AudioFormat primary;
        // Buffers made at 44100 Hz then advance one source frame per mixed frame; the other fields
        // keep AudioFormat's defaults.
        primary.rate = 44100;
        ASSERT_EQ(device.create(primary), AudioResult::ok);
    }

    // The first mixed frame of a constant mono 3D buffer at the given place.
    std::pair<int, int> spatial_frame(const AudioListener& listener, const Audio3DParameters& parameters) {
        // The listener stays on the device after the call, so every case passes its own.
        device.set_listener(listener);
        // The buffer is gone when the function returns, so its sound does not add to the next
        // case.
        auto buffer = make_audio_buffer(device, std::vector<int16_t>(64, 10000), 44100, 1, true);
        EXPECT_NE(buffer, nullptr);
        // An ASSERT needs a void function, so a missing buffer is reported above and the pair
        // comes back as zeros.
        if (!buffer) return {};
        EXPECT_EQ(buffer->set_3d_parameters(parameters), AudioResult::ok);
        EXPECT_EQ(buffer->play(false), AudioResult::ok);
        output.clear();
        output.advance_frames(1);
        return {output.captured()[0], output.captured()[1]};
    }

    AudioDevice device;
    platform::NullAudioOutput output{device};
};

}  // namespace audio_mixer_test

using audio_mixer_test::PlatformAudioMixer;

TEST(PlatformAudioGain, FollowsTwentiethsOfDecibelsDownToSilence) {
    // The gain is 10^(millibels / 2000): -1058 gives 10^-0.529 = 0.2958. At -10000 the formula
    // leaves 0.00001, which the tolerance of 1e-4 counts as silence.
    const struct {
        int32_t millibels;
        float gain;
    } cases[] = {{0, 1.0f}, {-1058, 0.29581f}, {-2058, 0.09354f}, {-10000, 0.0f}, {-20000, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(platform::audio_gain(c.millibels), c.gain, 1e-4f) << c.millibels;
    }
}

TEST_F(PlatformAudioMixer, AppliesEachBuffersVolume) {
    // Samples are 10000 times the gain, with a tolerance of 1 so that rounding and truncation both
    // pass.
    const struct {
        int32_t millibels;
        int sample;
    } cases[] = {{0, 10000}, {-1058, 2958}, {-2058, 935}, {-10000, 0}};
    for (const auto& c : cases) {
        // Made anew for each case and destroyed at its end, so volumes do not add up across the
        // loop.
        auto buffer = make_audio_buffer(device, std::vector<int16_t>(16, 10000), 44100);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->set_volume(c.millibels), AudioResult::ok);
        ASSERT_EQ(buffer->play(false), AudioResult::ok);
        output.clear();
        output.advance_frames(1);
        EXPECT_NEAR(output.captured()[0], c.sample, 1) << c.millibels;
        EXPECT_NEAR(output.captured()[1], c.sample, 1) << c.millibels;
    }
}

TEST_F(PlatformAudioMixer, StaticBufferPlaysToItsEndThenReportsStopped) {
    std::vector<int16_t> samples(200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 == 0 ? 700 : -300);
    auto buffer = make_audio_buffer(device, samples, 44100, 2);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->play(false), AudioResult::ok);
    // 200 samples in two channels are 100 frames, so one frame is still to come here.
    output.advance_frames(99);
    EXPECT_EQ(buffer->status(), platform::audio_status_playing);
    // Plays the last frame and then 50 frames of silence, up to mixed frame 149.
    output.advance_frames(51);
    EXPECT_EQ(buffer->status(), 0u);
    const auto& mixed = output.captured();
    EXPECT_EQ(mixed[2 * 99], 700);
    EXPECT_EQ(mixed[2 * 99 + 1], -300);
    EXPECT_EQ(mixed[2 * 100], 0);
    EXPECT_EQ(mixed[2 * 149 + 1], 0);
    // Starting at 1 shows that the call really wrote the zeros: a finished buffer goes back to its
    // start.
    uint32_t play = 1, write = 1;
    ASSERT_EQ(buffer->current_position(play, write), AudioResult::ok);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
}

TEST_F(PlatformAudioMixer, ResamplesFromEachBuffersRate) {
    // 100 source frames last 100 * 44100 / frequency mixed frames, where a frequency of 0 means
    // the buffer's own rate. At 88200 each mixed frame passes two source frames, which leaves 50.
    const struct {
        uint32_t rate;
        uint32_t frequency;
        uint64_t frames;
    } cases[] = {{44100, 0, 100}, {22050, 0, 200}, {11025, 0, 400}, {44100, 22050, 200}, {22050, 88200, 50}};
    for (const auto& c : cases) {
        auto buffer = make_audio_buffer(device, std::vector<int16_t>(100, 1000), c.rate);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->set_frequency(c.frequency), AudioResult::ok);
        ASSERT_EQ(buffer->play(false), AudioResult::ok);
        output.clear();
        uint64_t frames = 0;
        // The limit of 1000 ends the loop if a buffer does not stop.
        while (buffer->status() != 0 && frames < 1000) {
            output.advance_frames(1);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.rate << " Hz at " << c.frequency;
    }
}

TEST_F(PlatformAudioMixer, ResamplingKeepsASinesFrequency) {
    // 0.1 s of 441 Hz at 22050 Hz plays as 4410 frames at 44100 Hz that follow
    // the same sine sampled at 44100 Hz.
    auto buffer = make_audio_buffer(device, audio_sine(441.0, 22050, 2205, 10000.0), 22050);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->play(false), AudioResult::ok);
    // One frame short of the end, so the length is checked to the exact frame.
    output.advance_frames(4409);
    EXPECT_EQ(buffer->status(), platform::audio_status_playing);
    output.advance_frames(1);
    EXPECT_EQ(buffer->status(), 0u);

    std::vector<int16_t> native = audio_sine(441.0, 44100, 4410, 10000.0);
    const auto& mixed = output.captured();
    int rising = 0;
    int worst = 0;
    // Stops one frame early because the crossing test also reads the frame after i.
    for (size_t i = 0; i + 1 < native.size(); ++i) {
        if (mixed[2 * i] < 0 && mixed[2 * i + 2] >= 0) ++rising;
        worst = std::max(worst, std::abs(mixed[2 * i] - native[i]));
    }
    // One cycle is 100 frames at 44100 Hz, so 4410 frames hold 44.1 cycles and rise through zero
    // 44 times.
    EXPECT_EQ(rising, 44);
    // Straight lines between source samples miss the sine by up to about 10000 * (2 * pi * 441 /
    // 22050)^2 / 8 = 20, so 30 leaves room for that and rounding.
    EXPECT_LT(worst, 30);
}

TEST_F(PlatformAudioMixer, PansThreeDBuffersFromTheListener) {
    AudioListener facing_away;
    // The default listener looks along +z with +x on its right; turned to -z, it hears +x on its
    // left.
    facing_away.front = {0.0f, 0.0f, -1.0f};
    AudioListener aside;
    aside.position = {10.0f, 0.0f, 0.0f};
    // The ear on the source's side keeps full level and the other loses the sideways share of the
    // direction. For (5, 0, 5) that share is 5 / 7.071 = 0.7071, which leaves 0.2929 on the left.
    // Soft attenuation is on by default, so distance takes nothing away here.
    const struct {
        const char* name;
        AudioListener listener;
        AudioVector position;
        Audio3DMode mode;
        int left;
        int right;
    } cases[] = {
        {"right", AudioListener{}, {5, 0, 0}, Audio3DMode::normal, 0, 10000},
        {"left", AudioListener{}, {-5, 0, 0}, Audio3DMode::normal, 10000, 0},
        {"ahead", AudioListener{}, {0, 0, 5}, Audio3DMode::normal, 10000, 10000},
        {"at the listener", AudioListener{}, {0, 0, 0}, Audio3DMode::normal, 10000, 10000},
        {"ahead and right", AudioListener{}, {5, 0, 5}, Audio3DMode::normal, 2929, 10000},
        {"right of a listener facing away", facing_away, {5, 0, 0}, Audio3DMode::normal, 10000, 0},
        {"left of a listener moved aside", aside, {5, 0, 0}, Audio3DMode::normal, 10000, 0},
        {"head-relative left", aside, {-3, 0, 0}, Audio3DMode::head_relative, 10000, 0},
        {"3D off", AudioListener{}, {5, 0, 0}, Audio3DMode::disabled, 10000, 10000},
    };
    for (const auto& c : cases) {
        Audio3DParameters parameters;
        parameters.position = c.position;
        parameters.mode = c.mode;
        auto [left, right] = spatial_frame(c.listener, parameters);
        EXPECT_NEAR(left, c.left, 1) << c.name;
        EXPECT_NEAR(right, c.right, 1) << c.name;
    }
}

TEST_F(PlatformAudioMixer, InverseDistanceAttenuatesOnlyWithoutSoftAttenuation) {
    EXPECT_TRUE(device.soft_attenuation());
    // Minimum 1, maximum 100, rolloff 0.2: 1 / (1 + 0.2 * (d - 1)), held
    // outside the two distances.
    const struct {
        // At 11 the gain is 1 / (1 + 0.2 * 10) = 0.3333 and at 100 it is 1 / 20.8 = 0.0481. 0.5
        // counts as 1, and 1000 counts as 100.
        float distance;
        int inverse;
    } cases[] = {{0.5f, 10000}, {1.0f, 10000}, {11.0f, 3333}, {100.0f, 481}, {1000.0f, 481}};
    Audio3DParameters parameters;
    parameters.min_distance = 1.0f;
    parameters.max_distance = 100.0f;
    for (const auto& c : cases) {
        // Straight ahead, so panning leaves both ears equal and only distance can change the
        // level.
        parameters.position = {0.0f, 0.0f, c.distance};
        // Has to be set on every pass because the pass before left it off.
        device.set_soft_attenuation(true);
        EXPECT_NEAR(spatial_frame(AudioListener{}, parameters).first, 10000, 1) << "soft at " << c.distance;
        device.set_soft_attenuation(false);
        auto [left, right] = spatial_frame(AudioListener{}, parameters);
        EXPECT_NEAR(left, c.inverse, 1) << "inverse at " << c.distance;
        EXPECT_NEAR(right, c.inverse, 1) << "inverse at " << c.distance;
    }
}

TEST_F(PlatformAudioMixer, SumsBuffersAndClipsTheSum) {
    auto a = make_audio_buffer(device, std::vector<int16_t>(8, 20000), 44100);
    auto b = make_audio_buffer(device, std::vector<int16_t>(8, 20000), 44100);
    auto c = make_audio_buffer(device, std::vector<int16_t>(8, -5000), 44100);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(a->play(false), AudioResult::ok);
    ASSERT_EQ(c->play(false), AudioResult::ok);
    output.advance_frames(1);
    // 20000 - 5000.
    EXPECT_EQ(output.captured()[0], 15000);
    ASSERT_EQ(b->play(false), AudioResult::ok);
    output.advance_frames(1);
    // The sum is 35000 and is cut to the 16-bit maximum. Clipping has to wait for the full sum:
    // cutting 40000 first and then adding -5000 would give 27767.
    EXPECT_EQ(output.captured()[2], 32767);
}

TEST_F(PlatformAudioMixer, NullOutputCarriesTheClocksFractionsOfFrames) {
    // A millisecond is 44.1 frames. Dropping the fraction each time would end at 440 instead of
    // 441.
    for (int i = 0; i < 10; ++i) output.advance(0.001);
    EXPECT_EQ(output.frames(), 441u);
    // Time running backwards mixes nothing and takes no frames back.
    output.advance(-1.0);
    EXPECT_EQ(output.frames(), 441u);
}
