/*
 * Checks how a SoundBuffer picks its size, tracks its ring, ends and recovers, by driving it
 * directly on the fixture's audio device. A case builds a TestInstance, whose alias carries a
 * format and byte count instead of decoded data, allocates the buffer and reads its public cursors
 * and flags. Short sounds sit whole in a static buffer; long ones stream through a ring, where
 * free_region tells what may be filled and check_end stops playback once the sound is over.
 * Playback time is advanced by sound.mix rather than by waiting, and refusals are checked by
 * return value and mostly by logged text too.
 */
#include "core/sound/sound_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sound/sound_package.h"
#include "platform/audio/audio_device.h"
#include "support/sound_device_fixture.h"

namespace sound_buffer_test {

// A playback instance of an alias whose decoded format and size the test
// gives, without a file behind it.
struct TestInstance {
    // Rounds the length to whole frames before turning it into bytes, so the total is a multiple
    // of the block size. 0.25 s at 22050 Hz is 5512.5 frames, which llround takes to 5513; at 4
    // bytes per 16-bit stereo frame that makes 22052. The format has to be set first, because
    // block_align is read from it.
    TestInstance(int32_t channel, uint16_t channels, uint32_t rate, double seconds, bool is_3d = false)
        : alias(channel, "sample", "direct"), thread(&alias, is_3d) {
        alias.data.format = platform::AudioFormat{channels, rate, 16};
        alias.data.total_bytes =
            static_cast<int64_t>(std::llround(seconds * rate)) * alias.data.format.block_align();
    }
    // A test may have given the buffer back already or never have got one; deallocating then would
    // fail and log a message.
    ~TestInstance() {
        if (buffer().allocated()) buffer().deallocate();
    }
    SoundBuffer& buffer() { return thread.buffer; }

    // Must stay declared before thread, which is built from this object's address and is destroyed
    // first.
    SoundAlias alias;
    SoundThread thread;
};

// TEST_F names the suite after the fixture class, so the empty subclass gives these tests a suite
// of their own with the shared device setup.
class SoundBufferTest : public SoundDeviceTest {};

}  // namespace sound_buffer_test

using namespace sound_buffer_test;

// A static buffer has the sound's exact length: 0.5 s of mono 22050 Hz is 11025 frames of 2 bytes,
// 22050. A streamed one gets a ring that covers a time set by its channel: 1.5 s for Effect (22050
// × 1.5 × 2 = 66150) and 10 s for Music (44100 × 10 × 4 = 1764000). The Voice and Ambient rows of
// 1.0 s already stream, although their ring is as long as the sound. Asking for 3D on Voice is no
// error but yields a plain buffer.
TEST_F(SoundBufferTest, ShortSoundsAreStaticLongOnesGetTheChannelsRing) {
    const struct Row {
        int32_t channel;
        uint16_t channels;
        uint32_t rate;
        double seconds;
        bool asked_3d;
        bool streaming;
        uint32_t bytes;
        bool is_3d;
    } rows[] = {
        {kSoundEffect, 1, 22050, 0.5, true, false, 22050, true},
        {kSoundEffect, 1, 22050, 2.0, true, true, 66150, true},
        // 1.5 s of 11025 Hz is 16537.5 frames: the ring keeps whole frames.
        {kSoundEffect, 1, 11025, 2.0, false, true, 33074, false},
        {kSoundVoice, 1, 22050, 0.5, true, false, 22050, false},
        {kSoundVoice, 1, 22050, 1.0, false, true, 44100, false},
        {kSoundAmbient, 2, 44100, 1.0, false, true, 176400, false},
        {kSoundAmbientLoop, 2, 22050, 0.25, false, false, 22052, false},
        {kSoundMusic, 2, 44100, 15.0, false, true, 1764000, false},
        // The file's rate is kept: the mixer resamples.
        {kSoundMusic, 2, 48000, 1.0, false, false, 192000, false},
    };
    for (const Row& row : rows) {
        TestInstance instance(row.channel, row.channels, row.rate, row.seconds, row.asked_3d);
        SoundBuffer& buffer = instance.buffer();
        // Fatal on failure, because the lines below reach through buffer.buffer.
        ASSERT_TRUE(buffer.allocate()) << row.channel << " " << row.rate << " " << row.seconds;
        EXPECT_EQ(buffer.buffer->size(), row.bytes) << row.channel << " " << row.seconds;
        EXPECT_EQ(buffer.write_size, row.bytes);
        EXPECT_EQ(buffer.play_size, row.bytes);
        EXPECT_EQ(buffer.streaming(), row.streaming) << row.channel << " " << row.seconds;
        // The 3D state is kept in three places: the device buffer, has_3d and the k3D flag. They
        // have to agree with what was granted, not with what was asked.
        EXPECT_EQ(buffer.buffer->is_3d(), row.is_3d) << row.channel;
        EXPECT_EQ(buffer.has_3d, row.is_3d);
        EXPECT_EQ((buffer.flags & SoundBuffer::k3D) != 0, row.is_3d);
        EXPECT_EQ(buffer.buffer->format().rate, row.rate);
    }
    EXPECT_TRUE(sound.log.texts_with(kSeverityError).empty());
}

TEST_F(SoundBufferTest, ThreeDimensionalRequestsOutsideEffectAndVoiceAreRefused) {
    // The sample is mono, so the refusal comes from the channel and not from the sample's own
    // format, whatever the message says about stereo.
    for (const int32_t channel : {kSoundAmbient, kSoundAmbientLoop, kSoundMusic}) {
        TestInstance instance(channel, 1, 22050, 0.5, true);
        EXPECT_FALSE(instance.buffer().allocate());
        EXPECT_FALSE(instance.buffer().allocated());
    }
    EXPECT_EQ(sound.log.count("Can't create sound buffer [sample]: Stereo source can't played as 3D"), 3u);

    // The five channels are numbered from 0, so 5 is the first index past the end.
    TestInstance outside(5, 1, 22050, 0.5);
    EXPECT_FALSE(outside.buffer().allocate());
    EXPECT_TRUE(sound.log.contains("Can't allocate sound buffer [sample]: Sound channel is out of bounds"));

    // Zero seconds give total_bytes of 0, which is refused before a buffer is made.
    TestInstance empty(kSoundEffect, 1, 22050, 0.0);
    EXPECT_FALSE(empty.buffer().allocate());
    EXPECT_TRUE(sound.log.contains("Can't describe sound buffer [sample]: no decoded data"));
}

TEST_F(SoundBufferTest, AllocationNeedsADeviceAndHappensOnce) {
    TestInstance instance(kSoundEffect, 1, 22050, 0.5);
    ASSERT_TRUE(instance.buffer().allocate());
    // The refused second call leaves the first buffer in place, which is why the deallocate below
    // still succeeds.
    EXPECT_FALSE(instance.buffer().allocate());
    EXPECT_TRUE(sound.log.contains("Try to twice allocate sound buffer [sample]"));
    ASSERT_TRUE(instance.buffer().deallocate());
    EXPECT_FALSE(instance.buffer().deallocate());
    EXPECT_TRUE(sound.log.contains("Can't deallocate sound [sample]: not allocated"));

    // The buffer has been given back by now, so this allocate fails for want of a device and not
    // because of the double allocation checked above.
    sound.release();
    EXPECT_FALSE(instance.buffer().allocate());
    EXPECT_TRUE(sound.log.contains("Can't allocate sound buffer [sample]: sound device not initialized"));
}

TEST_F(SoundBufferTest, FreeRegionFollowsThePlayCursor) {
    // Mono 2000 Hz on the Effect channel: a ring of 6000 bytes, the device's
    // write cursor 40 bytes ahead of its play cursor.
    TestInstance instance(kSoundEffect, 1, 2000, 10.0);
    SoundBuffer& buffer = instance.buffer();
    ASSERT_TRUE(buffer.allocate());
    ASSERT_EQ(buffer.write_size, 6000u);

    // Before playback nothing in the ring is waiting to be heard, so the whole 6000 bytes are
    // free, starting at the write position.
    buffer.write_pos = 1000;
    ASSERT_TRUE(buffer.free_region());
    EXPECT_EQ(buffer.fill_offset, 1000u);
    EXPECT_EQ(buffer.fill_bytes, 6000u);

    // From here on the device's cursors count, so the buffer has to be playing before the rows are
    // run.
    ASSERT_TRUE(buffer.play(false));
    // Positions are compared as position plus laps, and 32 bytes are held back from the free
    // space. Writer ahead: 3000 − 1000 = 2000 bytes are unplayed, so 6000 − 2000 − 32 = 3968 are
    // free. Player wrapped: going from 5800 to 200 adds a lap, so 6500 − 6200 = 300 are unplayed
    // and 5668 are free. Ring full: 6984 − 1000 = 5984 are unplayed, and the 16 bytes left are
    // fewer than those held back, so the call returns false.
    const struct Row {
        const char* what;
        uint32_t write_pos;
        int64_t write_laps;
        uint32_t play_pos;
        int64_t play_laps;
        uint32_t device_play;
        bool ok;
        uint32_t offset;
        uint32_t bytes;
        int64_t play_laps_after;
    } rows[] = {
        {"writer ahead", 3000, 0, 0, 0, 1000, true, 3000, 3968, 0},
        {"player wrapped", 500, 6000, 5800, 0, 200, true, 500, 5668, 6000},
        {"writer inside the device's lead", 1020, 0, 0, 0, 1000, true, 1040, 5968, 0},
        {"overtaken writer", 1000, 12000, 1000, 0, 2000, true, 2040, 5928, 0},
        {"ring full", 984, 6000, 1000, 0, 1000, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // Each row sets all the cursors itself, so no row depends on the one before. A write
        // position that can't be used gives way to the device's write cursor. At play position
        // 2000 that cursor is 2040, and the overtaken writer, whose total of 13000 is more than a
        // ring away, restarts there with 6000 − 40 − 32 = 5928 bytes.
        buffer.write_pos = row.write_pos;
        buffer.write_laps = row.write_laps;
        buffer.play_pos = row.play_pos;
        buffer.play_laps = row.play_laps;
        ASSERT_EQ(buffer.buffer->set_current_position(row.device_play), platform::AudioResult::ok);
        EXPECT_EQ(buffer.free_region(), row.ok) << row.what;
        EXPECT_EQ(buffer.fill_bytes, row.bytes) << row.what;
        // Without a free region only fill_bytes has a defined result, which is 0; the offset is
        // not checked.
        if (row.ok) {
            EXPECT_EQ(buffer.fill_offset, row.offset) << row.what;
        }
        // The play cursor is brought up to date even when the ring is full and the call returns
        // false. Otherwise a wrap during that time would go uncounted.
        EXPECT_EQ(buffer.play_laps, row.play_laps_after) << row.what;
        EXPECT_EQ(buffer.play_pos, row.device_play) << row.what;
    }
}

TEST_F(SoundBufferTest, CursorsAdvanceInLapsOfTheRing) {
    // Laps are counted in bytes, a ring's length at a time, so position plus laps is the total
    // moved. 5900 + 200 = 6100 becomes position 100 and laps 6000. An advance may cross several
    // laps at once: 5000 + 13000 = 18000 is three full rings, leaving position 0. Landing exactly
    // on the end also wraps to 0.
    const struct Row {
        uint32_t pos;
        int64_t laps;
        uint32_t bytes;
        uint32_t pos_after;
        int64_t laps_after;
    } rows[] = {
        {100, 0, 200, 300, 0},
        {5900, 0, 200, 100, 6000},
        {0, 0, 6000, 0, 6000},
        // Hours of music: the laps are 64 bits.
        {5000, int64_t(6000) * 1000000, 13000, 0, int64_t(6000) * 1000003},
    };
    for (const Row& row : rows) {
        uint32_t pos = row.pos;
        int64_t laps = row.laps;
        // Both cursors are passed by reference and changed in place, hence the local copies of the
        // const row.
        SoundBuffer::advance(pos, laps, 6000, row.bytes);
        EXPECT_EQ(pos, row.pos_after);
        EXPECT_EQ(laps, row.laps_after);
    }
}

TEST_F(SoundBufferTest, NonLoopingStreamStopsAfterItsRealData) {
    TestInstance instance(kSoundEffect, 1, 2000, 10.0);
    SoundBuffer& buffer = instance.buffer();
    ASSERT_TRUE(buffer.allocate());
    ASSERT_TRUE(buffer.play(false));
    // The ring plays on in a loop; only 2000 bytes (0.5 s) are sound, silence follows.
    EXPECT_NE(buffer.buffer->status() & platform::audio_status_looping, 0u);
    // Set by hand as if the decoder had run out after 2000 bytes and filled the rest of the ring
    // with silence: data_pos marks the end of real sound, while the write total of 6000 is one
    // full ring.
    buffer.data_pos = 2000;
    buffer.write_pos = 0;
    buffer.write_laps = 6000;

    // At 4000 bytes per second 0.4 s plays 1600 of the 2000 bytes, so the sound goes on.
    // free_region comes first because it brings the play cursor up to date with the device.
    sound.mix(0.4);
    ASSERT_TRUE(buffer.free_region());
    ASSERT_TRUE(buffer.check_end());
    EXPECT_TRUE(buffer.playing());

    // The total is now 2400 bytes, past the real data, so check_end stops the device buffer, which
    // would otherwise loop.
    sound.mix(0.2);
    ASSERT_TRUE(buffer.free_region());
    ASSERT_TRUE(buffer.check_end());
    EXPECT_FALSE(buffer.playing());
    EXPECT_EQ(buffer.buffer->status() & platform::audio_status_playing, 0u);
    // Stopping clears the counters, so a later play starts counting from zero.
    EXPECT_EQ(buffer.write_pos + buffer.write_laps + buffer.play_laps + buffer.data_laps, 0);
}

TEST_F(SoundBufferTest, StaticBufferStopsWhenTheDeviceEndsIt) {
    TestInstance instance(kSoundEffect, 1, 2000, 0.5);
    SoundBuffer& buffer = instance.buffer();
    ASSERT_TRUE(buffer.allocate());
    ASSERT_FALSE(buffer.streaming());
    ASSERT_TRUE(buffer.play(false));
    // The refused second play does not disturb the first, which is still running below.
    EXPECT_FALSE(buffer.play(false));
    EXPECT_TRUE(sound.log.contains("Can't play sound buffer [sample] twice"));

    // check_end returns true whether the sound goes on or has ended; playing() tells which. The
    // sound lasts 0.5 s, so 0.3 s is inside it and 0.6 s is past it.
    sound.mix(0.3);
    ASSERT_TRUE(buffer.check_end());
    EXPECT_TRUE(buffer.playing());
    sound.mix(0.3);
    ASSERT_TRUE(buffer.check_end());
    EXPECT_FALSE(buffer.playing());

    // A looping one plays on.
    ASSERT_TRUE(buffer.play(true));
    sound.mix(0.6);
    ASSERT_TRUE(buffer.check_end());
    EXPECT_TRUE(buffer.playing());
}

TEST_F(SoundBufferTest, DuplicateSharesTheDataAndStartsSilent) {
    TestInstance source_instance(kSoundEffect, 1, 22050, 0.5, true);
    TestInstance copy_instance(kSoundEffect, 1, 22050, 0.5, true);
    SoundBuffer& source = source_instance.buffer();
    SoundBuffer& copy = copy_instance.buffer();
    ASSERT_TRUE(source.allocate());
    const uint8_t pcm[] = {1, 2, 3, 4};
    // Written before the duplication and at offset 100, so that the copy can be checked for these
    // very bytes.
    ASSERT_TRUE(source.write(pcm, sizeof(pcm), 100));
    ASSERT_TRUE(source.set_volume(-300));
    ASSERT_TRUE(source.play(true));
    source.flags |= SoundBuffer::kCached;

    // The target must not be allocated beforehand, since this call gives it its buffer; its
    // TestInstance then frees it. The source's volume of -300 is not taken over: -10000 is the
    // lowest DirectSound volume, so the copy is unheard until it gets its own. The looping flag
    // carries over, the cached flag does not.
    ASSERT_TRUE(source.duplicate_into(copy));
    EXPECT_EQ(copy.buffer->volume(), -10000);
    EXPECT_FALSE(copy.playing());
    EXPECT_EQ(copy.flags & SoundBuffer::kCached, 0u);
    EXPECT_EQ(copy.flags & SoundBuffer::kLooping, SoundBuffer::kLooping);
    EXPECT_TRUE(copy.has_3d);
    EXPECT_EQ(copy.write_size, source.write_size);

    platform::AudioLockRegion region;
    ASSERT_EQ(copy.buffer->lock(100, 4, region), platform::AudioResult::ok);
    EXPECT_EQ(std::vector<uint8_t>(region.first, region.first + 4), std::vector<uint8_t>(pcm, pcm + 4));
    // Each successful lock is paired with an unlock of the same region.
    copy.buffer->unlock(region);

    // 5 s on the Effect channel streams, and a ring holds just a moving part of the sound, so
    // there is no complete data to share. The other name shows that the message is about the
    // target, not the source.
    TestInstance streaming_instance(kSoundEffect, 1, 22050, 5.0);
    ASSERT_TRUE(streaming_instance.buffer().allocate());
    TestInstance target(kSoundEffect, 1, 22050, 5.0);
    target.alias.resource_name.assign("target");
    EXPECT_FALSE(streaming_instance.buffer().duplicate_into(target.buffer()));
    EXPECT_TRUE(sound.log.contains("The sound buffer [target] can't be duplicated"));
}

TEST_F(SoundBufferTest, LostBufferIsRestoredByVolumeWriteAndEndCheck) {
    TestInstance instance(kSoundEffect, 1, 22050, 0.5);
    SoundBuffer& buffer = instance.buffer();
    ASSERT_TRUE(buffer.allocate());
    ASSERT_TRUE(buffer.play(true));

    // The loss is noticed by the next call on the buffer. set_volume restores it and still applies
    // the new volume, but playback does not resume: the caller has to call play again.
    sound.device.audio()->lose_buffers();
    ASSERT_TRUE(buffer.set_volume(-600));
    EXPECT_EQ(buffer.buffer->volume(), -600);
    EXPECT_EQ(buffer.buffer->status() & platform::audio_status_lost, 0u);
    EXPECT_FALSE(buffer.playing());

    sound.device.audio()->lose_buffers();
    const uint8_t pcm[] = {9, 9};
    EXPECT_TRUE(buffer.write(pcm, sizeof(pcm), 0));
    EXPECT_EQ(buffer.flags & SoundBuffer::kLost, 0u);

    // A failed write marks the buffer lost: the end check makes it again.
    ASSERT_TRUE(buffer.play(true));
    buffer.flags |= SoundBuffer::kLost;
    // Kept for comparison only. check_end replaces the buffer, so this pointer must not be
    // followed afterwards.
    const platform::AudioBuffer* lost = buffer.buffer.get();
    ASSERT_TRUE(buffer.check_end());
    EXPECT_EQ(buffer.flags & SoundBuffer::kLost, 0u);
    EXPECT_TRUE(buffer.allocated());
    EXPECT_NE(buffer.buffer.get(), lost);
}

TEST_F(SoundBufferTest, OperationsWithoutABufferAreRefused) {
    TestInstance instance(kSoundEffect, 1, 22050, 0.5);
    SoundBuffer& buffer = instance.buffer();
    LogCapture log;
    const uint8_t pcm[] = {0, 0};
    EXPECT_FALSE(buffer.play(false));
    EXPECT_FALSE(buffer.stop());
    EXPECT_FALSE(buffer.write(pcm, 2, 0));
    EXPECT_FALSE(buffer.set_volume(-100));
    EXPECT_FALSE(buffer.set_3d_parameters(platform::Audio3DParameters()));
    // The whole list is compared, so each call above must log exactly one message, in this order.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Can't play sound buffer [sample]: allocate first",
                               "Can't stop sound buffer: allocate first",
                               "Can't lock sound buffer [sample]: Allocate first",
                               "Can't set volume on sound buffer [sample]: allocate first",
                               "Can't set position of sound buffer [sample]: allocate first",
                           }));

    ASSERT_TRUE(buffer.allocate());
    // An allocated buffer without 3D is refused for a different reason than a missing one, so the
    // message differs.
    EXPECT_FALSE(buffer.set_3d_parameters(platform::Audio3DParameters()));
    EXPECT_TRUE(log.contains("Can't set position of sound [sample]: this sound is not 3d"));

    TestInstance positioned(kSoundEffect, 1, 22050, 0.5, true);
    ASSERT_TRUE(positioned.buffer().allocate());
    platform::Audio3DParameters parameters;
    parameters.position = {1, 2, 3};
    EXPECT_TRUE(positioned.buffer().set_3d_parameters(parameters));
}

TEST(SoundBufferNames, DeviceResultsAreNamedForTheLog) {
    using platform::AudioResult;
    // Results without a name of their own, including ok, fall back to one common text, so the
    // function gives a printable string for these too.
    const struct {
        AudioResult result;
        const char* name;
    } rows[] = {
        {AudioResult::no_driver, "DSERR_NODRIVER"},
        {AudioResult::invalid_param, "DSERR_INVALIDPARAM"},
        {AudioResult::invalid_call, "DSERR_INVALIDCALL"},
        {AudioResult::bad_format, "DSERR_BADFORMAT"},
        {AudioResult::out_of_memory, "DSERR_OUTOFMEMORY"},
        {AudioResult::uninitialized, "DSERR_UNINITIALIZED"},
        {AudioResult::buffer_lost, "Unknown DSound Error"},
        {AudioResult::ok, "Unknown DSound Error"},
    };
    for (const auto& row : rows) EXPECT_STREQ(dsound_error_name(row.result), row.name);
}
