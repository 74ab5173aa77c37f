/*
 * Tests of an Ogg Vorbis encoder and decoder, run entirely on byte strings in memory. Tones and
 * silence are generated as 16-bit PCM, encoded, decoded again and compared with the source in
 * format, length and signal. Other tests cut the encoded bytes into pages, to look at chained
 * streams or to take a page out and see that the decoder's result shows the loss. The last ones
 * hand both directions input they must refuse with an error text. Each test builds its own data,
 * so they can run in any order.
 */
#include "sound_package/sound_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ogg_bytes.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failed decode the test therefore carries on, so callers assert streams.size() before
// they index streams.
DecodedOgg decoded(const std::string& bytes) {
    DecodedOgg sound;
    std::string error;
    EXPECT_TRUE(decode_ogg_vorbis(bytes, sound, error)) << error;
    return sound;
}

// Signal to error ratio in decibels of a decoded copy against its source.
double signal_to_error_db(const std::vector<int16_t>& source, const std::vector<int16_t>& copy) {
    double signal = 0.0;
    double noise = 0.0;
    // Stops at the shorter copy, so missing samples don't lower the ratio; lengths have to be
    // checked separately.
    for (size_t i = 0; i < std::min(source.size(), copy.size()); ++i) {
        signal += double(source[i]) * source[i];
        // The cast comes before the product because two int16_t values can differ by 65535, whose
        // square doesn't fit a 32-bit int.
        noise += double(source[i] - copy[i]) * (source[i] - copy[i]);
    }
    // The floor of 1 avoids a division by zero when the copy is exact.
    return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

TEST(SoundPackage, SineRoundTripsWithItsFormatAndLength) {
    struct Case {
        int channels;
        int rate;
        double seconds;
        int64_t frames;
    };
    // Frames are rate times seconds, for example 48000 * 0.25 = 12000, whatever the channel count.
    for (const Case& c : {Case{1, 22050, 0.5, 11025}, Case{2, 44100, 0.5, 22050}, Case{2, 48000, 0.25, 12000},
                          Case{1, 32000, 1.0, 32000}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        const SoundPcm pcm = sine_pcm(c.channels, c.rate, 440.0, c.seconds);
        ASSERT_EQ(pcm.frames(), static_cast<size_t>(c.frames));

        const DecodedOgg sound = decoded(encoded_ogg(pcm));
        ASSERT_EQ(sound.streams.size(), 1u);
        const DecodedOggStream& stream = sound.streams[0];
        EXPECT_EQ(stream.channels, c.channels);
        EXPECT_EQ(stream.rate, c.rate);
        EXPECT_EQ(stream.total_samples, c.frames);
        EXPECT_EQ(sound.total_samples, c.frames);
        EXPECT_EQ(stream.decoded_frames(), c.frames);
        EXPECT_NEAR(sound.duration, c.seconds, 1e-6);
        EXPECT_EQ(sound.holes, 0);
        // Lossy, but the same tone in the same place.
        EXPECT_GT(signal_to_error_db(pcm.samples, stream.samples), 20.0);
    }
}

TEST(SoundPackage, SilenceDecodesQuiet) {
    const SoundPcm pcm = silence_pcm(2, 44100, 1.0);
    // Samples are counted per channel: 44100 frames of 2 channels make 88200.
    ASSERT_EQ(pcm.samples.size(), 88200u);
    const DecodedOgg sound = decoded(encoded_ogg(pcm));
    ASSERT_EQ(sound.streams.size(), 1u);
    const std::vector<int16_t>& samples = sound.streams[0].samples;
    ASSERT_EQ(samples.size(), 88200u);
    // The codec is lossy, so zeros may come back up to two 16-bit steps off.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return std::abs(s) <= 2; }));
}

TEST(SoundPackage, CommentsAreWrittenAsTagAndValue) {
    OggVorbisOptions options;
    options.comments = {{"TITLE", "crate hit"}, {"CHANNEL", "effect"}};
    const DecodedOgg sound = decoded(encoded_ogg(sine_pcm(1, 22050, 880.0, 0.1), options));
    ASSERT_EQ(sound.streams.size(), 1u);
    EXPECT_EQ(sound.streams[0].comments, (std::vector<std::string>{"TITLE=crate hit", "CHANNEL=effect"}));
    EXPECT_FALSE(sound.streams[0].vendor.empty());
}

TEST(SoundPackage, ChainedFileDecodesEachStreamInItsFormat) {
    std::string bytes;
    std::string error;
    ASSERT_TRUE(encode_chained_ogg_vorbis({sine_pcm(1, 22050, 440.0, 0.5), sine_pcm(2, 48000, 660.0, 0.25)},
                                          0.4f, bytes, error))
        << error;

    // Two logical streams, one after the other, each opening and closing.
    const std::vector<OggPageSpan> pages = ogg_pages(bytes);
    ASSERT_GE(pages.size(), 4u);
    EXPECT_EQ(pages.front().serial, 1u);
    EXPECT_EQ(pages.back().serial, 2u);
    // In an Ogg page header, flag 2 marks the first page of a logical stream and flag 4 its last.
    EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](const OggPageSpan& p) { return p.flags & 2; }), 2);
    EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](const OggPageSpan& p) { return p.flags & 4; }), 2);

    const DecodedOgg sound = decoded(bytes);
    ASSERT_EQ(sound.streams.size(), 2u);
    EXPECT_EQ(sound.streams[0].channels, 1);
    EXPECT_EQ(sound.streams[0].rate, 22050);
    EXPECT_EQ(sound.streams[0].total_samples, 11025);
    EXPECT_EQ(sound.streams[0].decoded_frames(), 11025);
    EXPECT_EQ(sound.streams[1].channels, 2);
    EXPECT_EQ(sound.streams[1].rate, 48000);
    EXPECT_EQ(sound.streams[1].total_samples, 12000);
    EXPECT_EQ(sound.streams[1].decoded_frames(), 12000);
    // Frames add up across streams even though the rates differ: 11025 + 12000. The duration has
    // to be summed stream by stream, 0.5 + 0.25 s, since dividing 23025 by either rate gives
    // another number.
    EXPECT_EQ(sound.total_samples, 23025);
    EXPECT_NEAR(sound.duration, 0.75, 1e-6);
}

TEST(SoundPackage, CopyWithoutAnAudioPageIsDetected) {
    OggVorbisOptions small_pages;
    // Small pages spread one second of sound over enough pages to lose a first, an inner and a
    // last one.
    small_pages.page_bytes = 512;
    const std::string bytes = encoded_ogg(sine_pcm(2, 44100, 440.0, 1.0), small_pages);
    const std::vector<OggPageSpan> pages = ogg_pages(bytes);
    // The headers take the pages of granule 0; each audio page in turn goes missing.
    const auto first_audio = static_cast<size_t>(
        std::find_if(pages.begin(), pages.end(), [](const OggPageSpan& p) { return p.granule > 0; }) -
        pages.begin());
    // Requires at least three audio pages, and also fails if the search found none.
    ASSERT_LT(first_audio + 2, pages.size());
    for (size_t dropped = first_audio; dropped < pages.size(); ++dropped) {
        SCOPED_TRACE("page " + std::to_string(dropped) + " of " + std::to_string(pages.size()));
        const std::string damaged = drop_ogg_page(bytes, dropped);
        ASSERT_EQ(damaged.size(), bytes.size() - pages[dropped].size);
        ASSERT_EQ(ogg_pages(damaged).size(), pages.size() - 1);

        const DecodedOgg sound = decoded(damaged);
        ASSERT_EQ(sound.streams.size(), 1u);
        // A page lost inside reads as a hole; the first or last one changes the length.
        EXPECT_TRUE(sound.holes > 0 || sound.total_samples != 44100) << "holes " << sound.holes;
        EXPECT_LT(sound.streams[0].decoded_frames(), 44100);
    }
}

TEST(SoundPackage, DroppingAPageThatIsNotThereGivesNothing) {
    const std::string bytes = encoded_ogg(sine_pcm(1, 22050, 440.0, 0.1));
    // The page count is one past the last valid index.
    EXPECT_EQ(drop_ogg_page(bytes, ogg_pages(bytes).size()), "");
    EXPECT_EQ(drop_ogg_page("not an ogg file", 0), "");
}

TEST(SoundPackage, UnsupportedPcmIsRefused) {
    SoundPcm uneven = sine_pcm(2, 44100, 440.0, 0.1);
    // 4410 stereo frames are 8820 samples; with 8819 the last frame lacks its right channel.
    uneven.samples.pop_back();
    OggVorbisOptions too_good;
    too_good.quality = 1.5f;
    OggVorbisOptions no_pages;
    no_pages.page_bytes = 0;
    struct Case {
        const char* what;
        SoundPcm pcm;
        OggVorbisOptions options;
    };
    for (const Case& c :
         {Case{"three channels", sine_pcm(3, 44100, 440.0, 0.1), {}},
          Case{"11025 Hz", sine_pcm(1, 11025, 440.0, 0.1), {}},
          Case{"96000 Hz", sine_pcm(2, 96000, 440.0, 0.1), {}}, Case{"half a frame", uneven, {}},
          Case{"quality above 1", sine_pcm(1, 22050, 440.0, 0.1), too_good},
          Case{"empty pages", sine_pcm(1, 22050, 440.0, 0.1), no_pages}}) {
        SCOPED_TRACE(c.what);
        // Filled beforehand so that the check below proves a refused encode empties the output.
        std::string bytes = "stale";
        std::string error;
        EXPECT_FALSE(encode_ogg_vorbis(c.pcm, c.options, bytes, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(bytes, "");
    }
}

TEST(SoundPackage, DecoderRefusesWhatIsNotVorbis) {
    const std::string bytes = encoded_ogg(sine_pcm(1, 22050, 440.0, 0.5));
    const std::vector<OggPageSpan> pages = ogg_pages(bytes);
    ASSERT_GE(pages.size(), 2u);
    // The third input is intact Ogg, but its single page ends before the Vorbis headers are
    // complete.
    for (const std::string& bad :
         {std::string("plain text, not a sound"), std::string(), bytes.substr(0, pages[0].size)}) {
        DecodedOgg sound;
        std::string error;
        EXPECT_FALSE(decode_ogg_vorbis(bad, sound, error));
        // OV_ is the prefix of libvorbisfile's error names, so the message must carry the
        // library's reason.
        EXPECT_NE(error.find("OV_"), std::string::npos) << error;
    }
}

}  // namespace
