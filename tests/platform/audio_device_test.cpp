/*
 * Checks an audio device and its PCM buffers without sound hardware. Tests write 16-bit samples
 * through lock and unlock, start a buffer, and let a NullAudioOutput mix as many frames as they
 * ask for. The mixed frames pile up in captured() as left and right in turn, so frame n sits at 2n
 * and 2n + 1. Lock offsets and cursors count bytes, while advance_frames counts frames. The device
 * has to be created before it gives out buffers.
 */
#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/audio/audio_output.h"
#include "support/audio_buffers.h"

using platform::AudioBuffer;
using platform::AudioBufferDesc;
using platform::AudioDevice;
using platform::AudioFormat;
using platform::AudioLockRegion;
using platform::AudioResult;

namespace audio_device_test {

AudioFormat primary_format() {
    AudioFormat format;
    format.channels = 2;
    format.rate = 44100;
    format.bits = 16;
    return format;
}

class PlatformAudioDevice : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a device that
    // was not created.
    void SetUp() override { ASSERT_EQ(device.create(primary_format()), AudioResult::ok); }

    AudioDevice device;
    // Declared after the device because it is built from it; members are destroyed in reverse, so
    // the output goes first.
    platform::NullAudioOutput output{device};
};

}  // namespace audio_device_test

using audio_device_test::PlatformAudioDevice;

TEST(PlatformAudioDeviceCreate, InjectedFailureRefusesTheDeviceAndItsBuffers) {
    AudioDevice device;
    {
        // The failure lasts as long as this object. After the block audio_device_failure() reads
        // ok again and the same device can be created.
        platform::ScopedAudioDeviceFailure failure(AudioResult::no_driver);
        EXPECT_EQ(device.create(audio_device_test::primary_format()), AudioResult::no_driver);
        EXPECT_FALSE(device.created());
        AudioBufferDesc desc;
        desc.format.channels = 1;
        desc.bytes = 64;
        std::unique_ptr<AudioBuffer> buffer;
        EXPECT_EQ(device.create_buffer(desc, buffer), AudioResult::uninitialized);
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_EQ(platform::audio_device_failure(), AudioResult::ok);
    EXPECT_EQ(device.create(audio_device_test::primary_format()), AudioResult::ok);
    EXPECT_TRUE(device.created());
    // A device that is already created refuses a second create, even with the same format.
    EXPECT_EQ(device.create(audio_device_test::primary_format()), AudioResult::invalid_call);
}

TEST(PlatformAudioDeviceCreate, RefusesPrimaryFormatsItCannotMix) {
    // The first three rows each break one limit: three channels, 24 bits, 4000 Hz. The last has no
    // channels and 8 bits.
    const AudioFormat formats[] = {{3, 44100, 16}, {2, 44100, 24}, {2, 4000, 16}, {0, 22050, 8}};
    for (const AudioFormat& format : formats) {
        AudioDevice device;
        EXPECT_EQ(device.create(format), AudioResult::bad_format)
            << format.channels << " channels " << format.rate << " Hz " << format.bits << " bits";
    }
}

TEST_F(PlatformAudioDevice, RefusesBadBufferDescriptions) {
    struct Case {
        AudioFormat format;
        uint32_t bytes;
        bool is_3d;
        AudioResult result;
    };
    // A block is one 16-bit sample per channel, 4 bytes in stereo: 2 bytes are less than a block,
    // and 66 bytes are 16 blocks with 2 left over.
    const Case cases[] = {
        {{1, 22050, 8}, 64, false, AudioResult::bad_format},      // only 16-bit
        {{2, 22050, 16}, 64, true, AudioResult::bad_format},      // 3D must be mono
        {{1, 50, 16}, 64, false, AudioResult::bad_format},        // rate too low
        {{2, 22050, 16}, 2, false, AudioResult::invalid_param},   // less than one block
        {{2, 22050, 16}, 66, false, AudioResult::invalid_param},  // not whole blocks
        {{1, 22050, 16}, 64, true, AudioResult::ok},
    };
    for (const Case& c : cases) {
        AudioBufferDesc desc;
        desc.format = c.format;
        desc.bytes = c.bytes;
        desc.is_3d = c.is_3d;
        std::unique_ptr<AudioBuffer> buffer;
        EXPECT_EQ(device.create_buffer(desc, buffer), c.result) << c.format.channels << "ch " << c.bytes;
        // A refusal must leave the pointer null, so callers can test either the result or the
        // pointer.
        EXPECT_EQ(buffer != nullptr, c.result == AudioResult::ok);
    }
}

TEST_F(PlatformAudioDevice, LoopingRingWrapsThroughTheTwoPartLock) {
    // 500 mono frames: a ring of 1000 bytes.
    auto buffer = make_audio_buffer(device, std::vector<int16_t>(500, 0), 44100);
    ASSERT_NE(buffer, nullptr);
    AudioLockRegion region;
    // 400 bytes from byte 800 of a 1000-byte ring give 200 up to its end and 200 more from its
    // start.
    ASSERT_EQ(buffer->lock(800, 400, region), AudioResult::ok);
    EXPECT_EQ(region.first_bytes, 200u);
    EXPECT_EQ(region.second_bytes, 200u);
    ASSERT_NE(region.second, nullptr);
    // Frames 400..499 then 0..99 get the values 1..200.
    auto* first = reinterpret_cast<int16_t*>(region.first);
    auto* second = reinterpret_cast<int16_t*>(region.second);
    for (int i = 0; i < 100; ++i) first[i] = static_cast<int16_t>(1 + i);
    for (int i = 0; i < 100; ++i) second[i] = static_cast<int16_t>(101 + i);
    ASSERT_EQ(buffer->unlock(region), AudioResult::ok);

    // Byte 800 is frame 400, where the value 1 was written, so playback crosses the ring's end on
    // its way to 200.
    ASSERT_EQ(buffer->set_current_position(800), AudioResult::ok);
    ASSERT_EQ(buffer->play(true), AudioResult::ok);
    // Plays ring frames 400..499 and then 0..199; only the first 200 of these 300 frames were
    // given values.
    output.advance_frames(300);
    EXPECT_EQ(buffer->status(), platform::audio_status_playing | platform::audio_status_looping);
    const auto& mixed = output.captured();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(mixed[2 * i], 1 + i) << "frame " << i;
        EXPECT_EQ(mixed[2 * i + 1], 1 + i) << "frame " << i;
    }
    // Mixed frame 250 is ring frame 150, which still holds zero.
    EXPECT_EQ(mixed[2 * 250], 0);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(buffer->current_position(play, write), AudioResult::ok);
    EXPECT_EQ(play, 400u);  // frame 400 + 300, wrapped at 500
    EXPECT_NE(write, play);
    // The write cursor runs ahead of the play cursor by less than half the ring. Adding 1000 first
    // keeps the unsigned difference from going below zero when the write cursor has already
    // wrapped.
    EXPECT_LT((write + 1000 - play) % 1000, 1000u / 2);
}

TEST_F(PlatformAudioDevice, LockAndPositionRefuseRegionsOutsideTheRing) {
    auto buffer = make_audio_buffer(device, std::vector<int16_t>(100, 0), 44100);
    ASSERT_NE(buffer, nullptr);
    AudioLockRegion region;
    // The ring is 200 bytes, so offset 200 is one past its last byte and a length of 202 is one
    // frame too long.
    EXPECT_EQ(buffer->lock(200, 2, region), AudioResult::invalid_param);
    EXPECT_EQ(buffer->lock(0, 202, region), AudioResult::invalid_param);
    EXPECT_EQ(region.first, nullptr);
    // The refused lock left the region empty, and an empty region cannot be unlocked.
    EXPECT_EQ(buffer->unlock(region), AudioResult::invalid_param);
    EXPECT_EQ(buffer->set_current_position(200), AudioResult::invalid_param);
    // bytes 0 is the whole ring from the offset.
    ASSERT_EQ(buffer->lock(50, 0, region), AudioResult::ok);
    // From offset 50 that is 150 bytes up to the end and 50 from the start.
    EXPECT_EQ(region.first_bytes + region.second_bytes, 200u);
    EXPECT_EQ(buffer->unlock(region), AudioResult::ok);
}

TEST_F(PlatformAudioDevice, VolumeFrequencyAnd3DParametersKeepTheirRanges) {
    auto flat = make_audio_buffer(device, std::vector<int16_t>(100, 0), 22050);
    auto spatial = make_audio_buffer(device, std::vector<int16_t>(100, 0), 22050, 1, true);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(spatial, nullptr);
    // Volume runs from -10000 to 0 in hundredths of a decibel; 1 and -10001 lie just outside.
    EXPECT_EQ(flat->set_volume(1), AudioResult::invalid_param);
    EXPECT_EQ(flat->set_volume(-10001), AudioResult::invalid_param);
    EXPECT_EQ(flat->set_volume(-600), AudioResult::ok);
    EXPECT_EQ(flat->volume(), -600);
    EXPECT_EQ(flat->frequency(), 22050u);
    // 99 Hz is too low, but 0 further down is no rate at all: it brings back the buffer's own
    // 22050 Hz.
    EXPECT_EQ(flat->set_frequency(99), AudioResult::invalid_param);
    EXPECT_EQ(flat->set_frequency(11025), AudioResult::ok);
    EXPECT_EQ(flat->frequency(), 11025u);
    EXPECT_EQ(flat->set_frequency(0), AudioResult::ok);
    EXPECT_EQ(flat->frequency(), 22050u);

    platform::Audio3DParameters parameters;
    parameters.position = {1.0f, 2.0f, 3.0f};
    parameters.min_distance = 2.0f;
    parameters.max_distance = 50.0f;
    // This buffer was not made as a 3D one, so the call itself is wrong whatever the parameters
    // are.
    EXPECT_EQ(flat->set_3d_parameters(parameters), AudioResult::invalid_call);
    EXPECT_EQ(spatial->set_3d_parameters(parameters), AudioResult::ok);
    platform::Audio3DParameters read;
    ASSERT_EQ(spatial->get_3d_parameters(read), AudioResult::ok);
    EXPECT_EQ(read.position.z, 3.0f);
    EXPECT_EQ(read.min_distance, 2.0f);
    // A maximum of 1 would lie below the minimum of 2.
    parameters.max_distance = 1.0f;
    EXPECT_EQ(spatial->set_3d_parameters(parameters), AudioResult::invalid_param);
}

TEST_F(PlatformAudioDevice, DuplicatesShareThePcmAndPlayIndependently) {
    auto original = make_audio_buffer(device, std::vector<int16_t>(100, 1000), 44100);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->set_volume(-2000), AudioResult::ok);
    std::unique_ptr<AudioBuffer> copy;
    ASSERT_EQ(device.duplicate_buffer(*original, copy), AudioResult::ok);
    ASSERT_NE(copy, nullptr);
    // The duplicate starts with its original's volume, and from then on each has its own: the next
    // call leaves the original at -2000.
    EXPECT_EQ(copy->volume(), -2000);
    ASSERT_EQ(copy->set_volume(0), AudioResult::ok);

    // A write through the original is what the duplicate plays.
    AudioLockRegion region;
    ASSERT_EQ(original->lock(0, 0, region), AudioResult::ok);
    reinterpret_cast<int16_t*>(region.first)[0] = 1234;
    ASSERT_EQ(original->unlock(region), AudioResult::ok);

    ASSERT_EQ(copy->play(false), AudioResult::ok);
    // Only samples are shared; status and cursor belong to each buffer.
    EXPECT_EQ(original->status(), 0u);
    output.advance_frames(40);
    EXPECT_EQ(output.captured()[0], 1234);
    EXPECT_EQ(output.captured()[2], 1000);

    // The original starts over at its own cursor while the copy goes on.
    ASSERT_EQ(original->play(false), AudioResult::ok);
    // The copy has 60 of its 100 frames left, so it ends during this run and mixed frames 100..119
    // carry the original alone.
    output.advance_frames(80);
    EXPECT_EQ(copy->status(), 0u);
    EXPECT_EQ(original->status(), platform::audio_status_playing);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(original->current_position(play, write), AudioResult::ok);
    // 80 mono frames of 2 bytes.
    EXPECT_EQ(play, 160u);
    // Both mixed together for the 60 frames the copy had left, at gains 1 and 0.1.
    EXPECT_EQ(output.captured()[2 * 41], 1100);
    // Frame 100 holds only 1000 * 0.1. The sum above is read at frame 41, not 40, because at frame
    // 40 the original plays its changed first sample, 1234.
    EXPECT_EQ(output.captured()[2 * 100], 100);

    // The duplicate lives on after its original.
    original.reset();
    ASSERT_EQ(copy->play(false), AudioResult::ok);
    // Emptying the capture makes index 0 the first frame of the new run.
    output.clear();
    output.advance_frames(1);
    EXPECT_EQ(output.captured()[0], 1234);
}

TEST_F(PlatformAudioDevice, LostBuffersRefuseWorkUntilRestored) {
    auto buffer = make_audio_buffer(device, std::vector<int16_t>(100, 500), 44100);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->play(true), AudioResult::ok);
    device.lose_buffers();
    // Losing a buffer also ends its playback: the playing and looping flags are gone.
    EXPECT_EQ(buffer->status(), platform::audio_status_lost);
    AudioLockRegion region;
    EXPECT_EQ(buffer->lock(0, 0, region), AudioResult::buffer_lost);
    EXPECT_EQ(buffer->play(false), AudioResult::buffer_lost);
    std::unique_ptr<AudioBuffer> copy;
    EXPECT_EQ(device.duplicate_buffer(*buffer, copy), AudioResult::buffer_lost);

    EXPECT_EQ(buffer->restore(), AudioResult::ok);
    // Restoring brings the memory back but does not resume the loop; play has to be called again.
    EXPECT_EQ(buffer->status(), 0u);
    ASSERT_EQ(buffer->play(false), AudioResult::ok);
    output.advance_frames(10);
    // A restored buffer holds silence until it is written again.
    EXPECT_EQ(output.captured()[0], 0);

    device.lose_buffers();
    // Restoring through the device clears the loss without a call on the buffer itself.
    EXPECT_EQ(device.restore(), AudioResult::ok);
    EXPECT_EQ(buffer->status() & platform::audio_status_lost, 0u);
}
