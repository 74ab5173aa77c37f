/*
 * Runs OggSoundData through opening, filling a ring buffer and closing, and compares the PCM it
 * writes with a direct decode of the same Ogg bytes. The tests first add sounds to a package and
 * build it, then open a record through a SoundAlias, fill a Ring made in the record's format and
 * read the bytes back; one test hands its bytes straight to the record instead. Which SoundDevice
 * is installed matters at opening, because without output or volume the record gets no format. The
 * captured log is mostly compared as a whole, so an extra, missing or reordered line fails a test.
 */
#include "core/sound/ogg_sound_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/sound/sound_buffer.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "platform/audio/audio_device.h"
#include "sound_package/sound_package.h"
#include "support/log_capture.h"
#include "support/ogg_bytes.h"
#include "support/sound_content.h"

namespace ogg_sound_data_test {

using Texts = std::vector<std::string>;

// A device that has an output at full master volume, or none.
class OutputDevice : public SoundDevice {
public:
    explicit OutputDevice(bool output, float volume = 1.0f) : output_(output), volume_(volume) {}
    bool has_output() const override { return output_; }
    float overall_volume() const override { return volume_; }

private:
    bool output_;
    float volume_;
};

// The PCM bytes a direct decode of the file gives, all streams in order.
std::string decoded_bytes(const std::string& ogg) {
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function returning a string. A failed decode is therefore reported, and the function still
    // returns whatever streams were filled.
    DecodedOgg decoded;
    std::string error;
    EXPECT_TRUE(decode_ogg_vorbis(ogg, decoded, error)) << error;
    std::string bytes;
    for (const DecodedOggStream& stream : decoded.streams) {
        // Samples are two bytes wide, so 11025 mono samples append 22050 bytes.
        bytes.append(reinterpret_cast<const char*>(stream.samples.data()), stream.samples.size() * 2);
    }
    return bytes;
}

// A ring of the data's format on a device of its own, with the ring sizes an
// allocation gives a buffer.
class Ring {
public:
    // The layer's buffer goes with the ring; a record still holding one reports it.
    ~Ring() { buffer.buffer.reset(); }

    bool make(const platform::AudioFormat& format, uint32_t bytes) {
        // The device runs at 44.1 kHz stereo whatever the ring's own format is, so a mono 22050 Hz
        // ring is also made on it.
        if (device_.create(platform::AudioFormat{2, 44100, 16}) != platform::AudioResult::ok) return false;
        platform::AudioBufferDesc desc;
        desc.format = format;
        desc.bytes = bytes;
        if (device_.create_buffer(desc, buffer.buffer) != platform::AudioResult::ok) return false;
        // The three sizes have to equal the platform buffer's size, since the cursors wrap by them
        // while the locks go by the real buffer.
        buffer.write_size = buffer.data_size = buffer.play_size = bytes;
        return true;
    }
    // The ring's bytes from offset, wrapping at its end.
    std::string read(uint32_t offset, uint32_t bytes) {
        platform::AudioLockRegion region;
        // A failed lock gives an empty string, which then fails the caller's comparison with the
        // expected PCM.
        if (buffer.buffer->lock(offset, bytes, region) != platform::AudioResult::ok) return std::string();
        std::string out(reinterpret_cast<const char*>(region.first), region.first_bytes);
        // The second region is present just when the range runs past the ring's end; appending it
        // after the first puts the bytes back in stream order.
        if (region.second) out.append(reinterpret_cast<const char*>(region.second), region.second_bytes);
        buffer.buffer->unlock(region);
        return out;
    }
    // The laps are counted in bytes, not in turns, so adding the position gives the distance
    // covered since the start. After exactly one full turn of a 30000 byte ring the position is 0,
    // the laps are 30000 and the total is 30000.
    int64_t data_total() const { return buffer.data_laps + buffer.data_pos; }
    int64_t write_total() const { return buffer.write_laps + buffer.write_pos; }

    SoundBuffer buffer{nullptr, false};

private:
    // Declared after buffer, so it is destroyed before it. That is why the destructor resets the
    // platform buffer by hand: otherwise the buffer would outlive the device that created it.
    platform::AudioDevice device_;
};

class OggSoundDataTest : public SoundContentTest {
protected:
    LogCapture log;
    OutputDevice device{true};
    // Declared after device, so the registration ends before the device it points to is destroyed.
    ScopedInstance<SoundDevice> installed{&device};
};

}  // namespace ogg_sound_data_test

using namespace ogg_sound_data_test;

TEST_F(OggSoundDataTest, OpeningGivesTheStreamsFormatAndSize) {
    struct Case {
        int32_t channel;
        const char* name;
        int channels;
        int rate;
        double seconds;
    };
    const Case cases[] = {
        {kSoundEffect, "mono22", 1, 22050, 0.5},  {kSoundEffect, "stereo44", 2, 44100, 0.25},
        {kSoundVoice, "voice", 1, 32000, 0.3},    {kSoundAmbientLoop, "wind", 2, 24000, 0.4},
        {kSoundMusic, "music48", 2, 48000, 0.75},
    };
    for (const Case& c : cases) add_sine(c.channel, c.name, c.channels, c.rate, c.seconds);
    ASSERT_TRUE(build());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundAlias alias(c.channel, c.name, "direct");
        OggSoundData& data = alias.data;
        // The channel's own 3D setting is passed, as a 3D opening accepts only mono data; the
        // stereo cases here depend on their channels not asking for 3D.
        ASSERT_TRUE(data.open(sound_channel_info(c.channel)->opened_3d));
        EXPECT_TRUE(data.is_open());
        EXPECT_NE(data.handle, 0u);
        EXPECT_EQ(data.format.channels, c.channels);
        // A 48 kHz file keeps its rate beside a 44.1 kHz device: the mixer resamples.
        EXPECT_EQ(data.format.rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(data.format.bits, 16);
        // Adding 0.5 rounds to the nearest frame, since a product such as 0.3 * 32000 may land
        // just under 9600 and would be cut to 9599. For music48 this gives 36000 frames, and 36000
        // * 2 * 2 = 144000 bytes.
        const int64_t frames = static_cast<int64_t>(c.seconds * c.rate + 0.5);
        EXPECT_EQ(data.total_bytes, frames * 2 * c.channels);
        EXPECT_NEAR(data.duration, c.seconds, 1e-3);
        EXPECT_TRUE(data.close());
        EXPECT_FALSE(data.is_open());
        EXPECT_EQ(data.handle, 0u);
    }
    EXPECT_EQ(log.texts(), Texts{});
}

TEST_F(OggSoundDataTest, RefusedOpeningsAreLogged) {
    add_sine(kSoundVoice, "talk", 2, 22050, 0.2);
    add_sine(kSoundEffect, "beep", 1, 22050, 0.2);
    add_sound(kSoundEffect, "junk", std::string(300, 'x'));
    ASSERT_TRUE(build());

    SoundAlias voice(kSoundVoice, "talk", "direct");
    // The file itself is valid; it is refused because it has two channels and 3D is asked for.
    EXPECT_FALSE(voice.data.open(true));
    EXPECT_FALSE(voice.data.is_open());
    // Closed again: the next opening maps the entry afresh.
    EXPECT_EQ(voice.data.handle, 0u);

    SoundAlias beep(kSoundEffect, "beep", "direct");
    ASSERT_TRUE(beep.data.open(false));
    // The refused second opening leaves the first one intact, which the successful close after it
    // shows. The close after that finds nothing open and is refused in turn.
    EXPECT_FALSE(beep.data.open(false));
    EXPECT_TRUE(beep.data.close());
    EXPECT_FALSE(beep.data.close());

    // Names are looked up per channel: "beep" exists among the effects, so asking the music
    // channel for it misses.
    SoundAlias missing(kSoundMusic, "beep", "direct");
    EXPECT_FALSE(missing.data.open(false));
    SoundAlias junk(kSoundEffect, "junk", "direct");
    EXPECT_FALSE(junk.data.open(false));

    // A refusal may log twice, first the cause and then the record's own failure, as the missing
    // and the junk sound do.
    EXPECT_EQ(log.texts(),
              (Texts{
                  "Cannot play multichannel with OGG 3D fx data [talk]: ",
                  "OGG Sound data [beep] already initialized",
                  "Can't release not-initialized OGG data [beep]",
                  "Missed sound [beep..ogg] from channel music",
                  "Can't load OGG [beep]",
                  "Can't open VORBIS OGG data [junk]: OV_ENOTVORBIS:Bitstream does not contain any "
                  "Vorbis data.",
                  "Can't open OGG Sound data [junk]",
              }));
}

TEST_F(OggSoundDataTest, WithoutOutputOrVolumeTheDataOpensWithoutFormat) {
    add_sine(kSoundEffect, "beep", 1, 22050, 0.5);
    ASSERT_TRUE(build());
    for (bool output : {false, true}) {
        // The first pass has no output at full volume, the second has output at volume 0. Either
        // one is enough to leave the format and the byte count at zero, while the duration is
        // still read from the file.
        OutputDevice muted(output, output ? 0.0f : 1.0f);
        ScopedInstance<SoundDevice> in_place(&muted);
        SoundAlias alias(kSoundEffect, "beep", "direct");
        ASSERT_TRUE(alias.data.open(false));
        EXPECT_NEAR(alias.data.duration, 0.5, 1e-3);
        EXPECT_EQ(alias.data.format.channels, 0);
        EXPECT_EQ(alias.data.total_bytes, 0);
        EXPECT_TRUE(alias.data.close());
    }
}

TEST_F(OggSoundDataTest, AnOpenRecordIsClosedByItsDestructor) {
    add_sine(kSoundEffect, "beep", 1, 22050, 0.2);
    ASSERT_TRUE(build());
    {
        SoundAlias alias(kSoundEffect, "beep", "direct");
        ASSERT_TRUE(alias.data.open(false));
        // This buffer has no platform buffer behind it, so decoding into it is refused although
        // the record is open.
        SoundBuffer buffer(nullptr, false);
        EXPECT_FALSE(alias.data.decode_into(buffer));
    }
    SoundAlias closed(kSoundEffect, "beep", "direct");
    SoundBuffer buffer(nullptr, false);
    // Filling from a record that was never opened fails and logs; it does not open the record on
    // demand.
    EXPECT_FALSE(closed.data.fill(buffer, 0, 64));
    EXPECT_EQ(log.texts(), (Texts{"Can't decode OGG [beep] data: Sound buffer not allocated",
                                  "Expected release call for OGG sound data [beep]",
                                  "OGG Sound data [beep] not allocate"}));
    // The entry's view was given back: it maps again.
    ASSERT_TRUE(closed.data.open(false));
    EXPECT_TRUE(closed.data.close());
}

TEST_F(OggSoundDataTest, FillEndsWithSilenceOrLoopsFromTheStart) {
    const std::string ogg = add_sine(kSoundEffect, "beep", 1, 22050, 0.5);
    ASSERT_TRUE(build());
    const std::string pcm = decoded_bytes(ogg);
    ASSERT_EQ(pcm.size(), 22050u);
    // Larger than the 22050 bytes of the sound, so one fill passes the end of the stream and has
    // 7950 bytes left over for silence or for the next loop.
    constexpr uint32_t kRing = 30000;

    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        SoundAlias alias(kSoundEffect, "beep", "direct");
        ASSERT_TRUE(alias.data.open(false));
        Ring ring;
        ASSERT_TRUE(ring.make(alias.data.format, kRing));
        if (looping) ring.buffer.flags |= SoundBuffer::kLooping;

        ASSERT_TRUE(alias.data.fill(ring.buffer, 0, kRing));
        const std::string written = ring.read(0, kRing);
        EXPECT_EQ(written.substr(0, pcm.size()), pcm);
        const std::string rest = written.substr(pcm.size());
        if (looping) {
            // Within the same fill the stream goes on from time 0.
            EXPECT_EQ(rest, pcm.substr(0, rest.size()));
            EXPECT_EQ(ring.data_total(), kRing);
        } else {
            EXPECT_EQ(rest, std::string(rest.size(), '\0'));
            // The data cursor stops at the last real byte; the writer goes on.
            EXPECT_EQ(ring.data_total(), static_cast<int64_t>(pcm.size()));
        }
        EXPECT_EQ(ring.write_total(), kRing);
        // The fill covers the ring exactly, so the writer is back at 0 and the full turn shows
        // only in its laps.
        EXPECT_EQ(ring.buffer.write_pos, 0u);
        EXPECT_TRUE(alias.data.close());
    }
    EXPECT_EQ(log.texts(), Texts{});
}

TEST_F(OggSoundDataTest, RefillsOfAMusicRingFollowTheStreamAcrossItsLoop) {
    const std::string ogg = add_sine(kSoundMusic, "theme", 2, 44100, 15.0, 330.0);
    ASSERT_TRUE(build());
    const std::string pcm = decoded_bytes(ogg);
    ASSERT_EQ(pcm.size(), 15u * 176400u);

    SoundAlias alias(kSoundMusic, "theme", "direct");
    ASSERT_TRUE(alias.data.open(false));
    constexpr uint32_t kRing = 1764000;  // 10 s of 44.1 kHz stereo
    Ring ring;
    ASSERT_TRUE(ring.make(alias.data.format, kRing));
    ring.buffer.flags |= SoundBuffer::kLooping;

    // Refills of uneven lengths, each from where the writer stands.
    std::string captured;
    // The five refills add up to 4664000 bytes against 2646000 in the stream. They start at 0,
    // 700000, 36000, 936000 and 136000, so the second and the fourth wrap at the ring's end. The
    // third crosses the end of the stream, taking its last 846000 bytes and then 54000 from the
    // start.
    const uint32_t chunks[] = {700000, 1100000, 900000, 964000, 1000000};
    for (uint32_t chunk : chunks) {
        // Taken before the fill, which moves the writer on. The bytes must also be read back
        // before the next refill, because later chunks overwrite earlier ones in the ring.
        const uint32_t offset = ring.buffer.write_pos;
        ASSERT_TRUE(alias.data.fill(ring.buffer, offset, chunk));
        captured += ring.read(offset, chunk);
    }
    // One whole pass of the stream followed by the first 2018000 bytes of the second.
    const std::string expected = pcm + pcm.substr(0, captured.size() - pcm.size());
    ASSERT_EQ(captured.size(), expected.size());
    // Compared as a bool so that a mismatch prints the short message and not megabytes of PCM.
    EXPECT_TRUE(captured == expected) << "the refills differ from a direct decode";
    EXPECT_EQ(ring.data_total(), static_cast<int64_t>(captured.size()));
    EXPECT_TRUE(alias.data.close());
}

TEST_F(OggSoundDataTest, AChainedFileDecodesAcrossItsLinks) {
    std::string ogg;
    std::string error;
    // Both links are mono at 22050 Hz, so one buffer format serves the whole chain. Their 6615 and
    // 4410 frames make 11025, which is 22050 bytes and half a second.
    ASSERT_TRUE(encode_chained_ogg_vorbis({sine_pcm(1, 22050, 440.0, 0.3), sine_pcm(1, 22050, 660.0, 0.2)},
                                          0.4f, ogg, error))
        << error;
    add_sound(kSoundEffect, "chain", ogg);
    ASSERT_TRUE(build());
    const std::string pcm = decoded_bytes(ogg);

    SoundAlias alias(kSoundEffect, "chain", "direct");
    ASSERT_TRUE(alias.data.open(false));
    EXPECT_EQ(alias.data.total_bytes, static_cast<int64_t>(pcm.size()));
    EXPECT_NEAR(alias.data.duration, 0.5, 1e-3);
    Ring ring;
    ASSERT_TRUE(ring.make(alias.data.format, static_cast<uint32_t>(pcm.size())));
    ASSERT_TRUE(alias.data.fill(ring.buffer, 0, static_cast<uint32_t>(pcm.size())));
    EXPECT_TRUE(ring.read(0, static_cast<uint32_t>(pcm.size())) == pcm);
    EXPECT_TRUE(alias.data.close());
    EXPECT_EQ(log.texts(), Texts{});
}

TEST_F(OggSoundDataTest, ALostPageMarksTheBufferLost) {
    const std::string whole = encoded_ogg(sine_pcm(2, 44100, 440.0, 1.0), 512);
    // The first audio page whose loss the decoder reports as a hole.
    std::string broken;
    const size_t pages = ogg_pages(whole).size();
    // The last page is left out, because a gap is noticed by the page that follows it. The loop
    // ends at the first page whose loss still decodes but counts a hole.
    for (size_t page = 3; page + 1 < pages && broken.empty(); ++page) {
        DecodedOgg decoded;
        std::string error;
        const std::string damaged = drop_ogg_page(whole, page);
        if (decode_ogg_vorbis(damaged, decoded, error) && decoded.holes > 0) broken = damaged;
    }
    ASSERT_FALSE(broken.empty());
    add_sound(kSoundEffect, "broken", broken);
    ASSERT_TRUE(build());

    SoundAlias alias(kSoundEffect, "broken", "direct");
    ASSERT_TRUE(alias.data.open(false));
    constexpr uint32_t kRing = 44100 * 4;
    Ring ring;
    ASSERT_TRUE(ring.make(alias.data.format, kRing));
    // The ring holds the full second of sound, so a fill that stops short is due to the gap and
    // not to a lack of room.
    EXPECT_FALSE(alias.data.fill(ring.buffer, 0, kRing));
    EXPECT_TRUE(ring.buffer.flags & SoundBuffer::kLost);
    // The cursors keep what was decoded before the gap.
    EXPECT_GT(ring.data_total(), 0);
    EXPECT_LT(ring.data_total(), kRing);
    EXPECT_TRUE(alias.data.close());
    EXPECT_EQ(log.texts(), Texts{"OGG Sound data interrupt for [broken]"});
}

TEST_F(OggSoundDataTest, BytesOfTheCallerOpenAsTheResourceWould) {
    const std::string ogg = encoded_ogg(sine_pcm(2, 44100, 440.0, 0.2));
    // No package is built here; the alias gives the record just its channel and name, and the name
    // appears in the log. The bytes are declared before the alias and so outlive its record.
    SoundAlias alias(kSoundMusic, "loose", "direct");
    ASSERT_TRUE(alias.data.open_bytes(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(), false));
    EXPECT_EQ(alias.data.format.channels, 2);
    EXPECT_EQ(alias.data.total_bytes, 8820 * 4);
    // Relinking succeeds and keeps the record open even though its bytes came from the caller and
    // not from a package.
    EXPECT_TRUE(alias.data.relink());
    EXPECT_TRUE(alias.data.is_open());
    EXPECT_TRUE(alias.data.close());
    EXPECT_FALSE(alias.data.open_bytes(nullptr, 0, false));
    EXPECT_EQ(log.texts(), (Texts{"Can't open OGG sound data [loose]", "Can't open OGG Sound data [loose]"}));
}
