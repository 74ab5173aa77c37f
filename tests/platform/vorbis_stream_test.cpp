/*
 * Decodes Ogg Vorbis sounds held in memory and compares format, length, position and samples with
 * the sine waves they were encoded from. The playing tests drain the stream through read_all,
 * which tells interruptions that reading survives from errors that end it. Bad input is made from
 * a good file, by dropping a page, cutting the bytes short, or changing a header byte and then
 * repairing the page checksum so that the change reaches the header parser. Expected sizes follow
 * from frames times channels times two bytes for a 16-bit sample.
 */
#include "platform/audio/vorbis_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound_package/sound_package.h"
#include "support/ogg_bytes.h"

namespace {

using platform::VorbisResult;
using platform::VorbisStream;

// What draining one stream gave. Holes and bad links are only counted, since reading goes on after
// them; failed marks an error that ended the reading, and bytes then holds what came before it.
struct ReadResult {
    std::vector<char> bytes;
    int holes = 0;
    int bad_links = 0;
    bool failed = false;
};

// Reads to the end in chunks, counting interruptions.
ReadResult read_all(VorbisStream& stream, size_t chunk = 4096) {
    ReadResult result;
    std::vector<char> buffer(chunk);
    // The limit on calls keeps a stream that never reports its end from hanging the test run.
    for (int calls = 0; calls < 1000000; ++calls) {
        const long got = stream.read(buffer.data(), buffer.size());
        if (got == 0) break;
        // The two named codes are tested ahead of the general negative check, so that an
        // interruption is counted and reading goes on instead of being taken for a failure.
        if (got == VorbisStream::kHole) {
            ++result.holes;
        } else if (got == VorbisStream::kBadLink) {
            ++result.bad_links;
        } else if (got < 0) {
            result.failed = true;
            break;
        } else {
            // Only the first got bytes are new; the rest of the buffer may still hold data from an
            // earlier, longer read.
            result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + got);
        }
    }
    return result;
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected.
uint32_t ogg_crc(const std::string& page) {
    // Ogg starts from zero and does not invert the result, unlike the common zip form of CRC-32,
    // so a ready-made routine for that form would give another value.
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= uint32_t(byte) << 24;
        // The top bit decides whether the polynomial is mixed in after the shift. For a single
        // byte 0x01 the value starts as 0x01000000, seven shifts bring it to 0x80000000, and the
        // eighth leaves 0x04c11db7.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The file with one byte of the identification header (the first packet)
// changed and the first page's checksum made right again.
std::string with_id_header_byte(std::string bytes, size_t at, char value) {
    // An Ogg page starts with 27 fixed bytes, the last of which counts the entries of the segment
    // table behind them. The packet begins after that table, so with one segment an offset of 11
    // is byte 27 + 1 + 11 = 39 of the file.
    const size_t segments = static_cast<unsigned char>(bytes[26]);
    bytes[27 + segments + at] = value;
    size_t page_size = 27 + segments;
    // Each table entry is the length of one segment, so the sum covers fixed header, table and
    // body, which is the range the checksum is taken over.
    for (size_t i = 0; i < segments; ++i) page_size += static_cast<unsigned char>(bytes[27 + i]);
    // The checksum is defined with its own four bytes as zero. With the old value left in, the sum
    // would be wrong and the decoder would reject the page before looking at the changed header.
    std::memset(&bytes[22], 0, 4);
    const uint32_t crc = ogg_crc(bytes.substr(0, page_size));
    // Stored low byte first: 0x04c11db7 becomes b7 1d c1 04.
    for (int i = 0; i < 4; ++i) bytes[22 + i] = char((crc >> (8 * i)) & 0xff);
    return bytes;
}

// The index counts 16-bit words, not frames, and the buffer must hold at least index * 2 + 2
// bytes. Copying avoids reading a char buffer through a wider pointer; the word comes out in the
// machine's own byte order.
int16_t sample_at(const std::vector<char>& bytes, size_t index) {
    int16_t value = 0;
    std::memcpy(&value, bytes.data() + index * 2, 2);
    return value;
}

TEST(VorbisStream, OpensAndReadsWholeSoundsOfEachFormat) {
    struct Case {
        int channels;
        int rate;
        double seconds;
        int64_t frames;
    };
    // A frame is one sample for every channel, so frames are rate times seconds whatever the
    // channel count: 22050 * 0.5 = 11025.
    const Case cases[] = {{1, 22050, 0.5, 11025}, {2, 48000, 0.25, 12000}, {2, 44100, 1.0, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.rate));
        const std::string bytes = encoded_ogg(sine_pcm(c.channels, c.rate, 440.0, c.seconds));
        VorbisStream stream;
        ASSERT_EQ(stream.open(bytes.data(), bytes.size()), VorbisResult::kOk);
        EXPECT_TRUE(stream.is_open());
        EXPECT_EQ(stream.info().channels, c.channels);
        EXPECT_EQ(stream.info().rate, c.rate);
        EXPECT_EQ(stream.pcm_total(), c.frames);
        EXPECT_NEAR(stream.time_total(), c.seconds, 1e-6);
        EXPECT_EQ(stream.pcm_tell(), 0);

        const ReadResult all = read_all(stream);
        EXPECT_FALSE(all.failed);
        EXPECT_EQ(all.holes, 0);
        EXPECT_EQ(all.bytes.size(), size_t(c.frames) * 2 * c.channels);
        EXPECT_EQ(stream.pcm_tell(), c.frames);
        // Reading again at the end gives zero once more, not an error. The temporary vector lives
        // until the whole statement is done, so its pointer is good during the call.
        EXPECT_EQ(stream.read(std::vector<char>(64).data(), 64), 0);
        EXPECT_TRUE(stream.close());
        EXPECT_FALSE(stream.is_open());
    }
}

TEST(VorbisStream, DecodedSamplesFollowTheSine) {
    const SoundPcm pcm = sine_pcm(1, 22050, 441.0, 0.5);
    const std::string bytes = encoded_ogg(pcm);
    VorbisStream stream;
    ASSERT_EQ(stream.open(bytes.data(), bytes.size()), VorbisResult::kOk);
    const ReadResult all = read_all(stream, 1000);
    // This has to stop the test on a mismatch, because the loop below indexes the decoded bytes by
    // the length of the source samples.
    ASSERT_EQ(all.bytes.size(), pcm.samples.size() * 2);
    // Lossy, but close: the little-endian words are the sine's samples.
    double error = 0.0;
    for (size_t i = 0; i < pcm.samples.size(); ++i)
        error += std::abs(sample_at(all.bytes, i) - pcm.samples[i]);
    // The mean absolute difference for one sample; 600 is a little under two percent of the 16-bit
    // peak of 32767.
    EXPECT_LT(error / pcm.samples.size(), 600.0);
}

TEST(VorbisStream, ChainedFileReadsEveryStreamFromTheFirst) {
    std::string bytes;
    std::string error;
    ASSERT_TRUE(encode_chained_ogg_vorbis({sine_pcm(1, 22050, 440.0, 0.5), sine_pcm(2, 48000, 660.0, 0.25)},
                                          0.4f, bytes, error))
        << error;
    VorbisStream stream;
    ASSERT_EQ(stream.open(bytes.data(), bytes.size()), VorbisResult::kOk);
    // Frames of both links are simply added, 11025 + 12000, although they last different times at
    // their two rates; the duration adds seconds instead, 0.5 + 0.25.
    EXPECT_EQ(stream.pcm_total(), 23025);
    EXPECT_NEAR(stream.time_total(), 0.75, 1e-6);
    // The first stream's format, at its start.
    EXPECT_EQ(stream.info().channels, 1);
    EXPECT_EQ(stream.info().rate, 22050);
    EXPECT_EQ(stream.pcm_tell(), 0);

    const ReadResult all = read_all(stream);
    EXPECT_FALSE(all.failed);
    // The size of a frame changes at the join: 11025 mono frames of 2 bytes and 12000 stereo
    // frames of 4 make 70050 bytes.
    EXPECT_EQ(all.bytes.size(), size_t(11025) * 2 + size_t(12000) * 4);
    // The format follows the reading position, so after the drain it describes the second link. A
    // player must ask again when a new link begins.
    EXPECT_EQ(stream.info().channels, 2);
    EXPECT_EQ(stream.info().rate, 48000);
}

TEST(VorbisStream, SeeksToATimeAndReadsOn) {
    const std::string bytes = encoded_ogg(sine_pcm(2, 44100, 440.0, 1.0));
    VorbisStream stream;
    ASSERT_EQ(stream.open(bytes.data(), bytes.size()), VorbisResult::kOk);
    std::vector<char> buffer(4096);
    // Moves the position off the start first, so the seek is made on a stream that is already
    // decoding.
    ASSERT_GT(stream.read(buffer.data(), buffer.size()), 0);

    ASSERT_TRUE(stream.time_seek(0.25));
    EXPECT_NEAR(stream.time_tell(), 0.25, 1e-6);
    // 0.25 s at 44100 frames a second is frame 11025, which leaves 33075 stereo frames of 4 bytes
    // to read.
    EXPECT_EQ(stream.pcm_tell(), 11025);
    EXPECT_EQ(read_all(stream).bytes.size(), size_t(44100 - 11025) * 4);

    // The stream stands at its end here, and a seek must make it readable again.
    ASSERT_TRUE(stream.pcm_seek(0));
    EXPECT_EQ(read_all(stream).bytes.size(), size_t(44100) * 4);

    // Past the end, or before the start, the position stays.
    ASSERT_TRUE(stream.pcm_seek(1000));
    EXPECT_FALSE(stream.time_seek(5.0));
    EXPECT_FALSE(stream.pcm_seek(-1));
    EXPECT_EQ(stream.pcm_tell(), 1000);
}

TEST(VorbisStream, LostPageGivesAHoleOrAShorterSound) {
    const std::string bytes = encoded_ogg(sine_pcm(2, 44100, 440.0, 1.0), 512);
    const std::vector<OggPageSpan> pages = ogg_pages(bytes);
    // Header pages carry a granule position of zero, so the first page above zero is where audio
    // completes. Dropping pages only from there on keeps the three headers whole, and the open can
    // still succeed.
    const auto first_audio = static_cast<size_t>(
        std::find_if(pages.begin(), pages.end(), [](const OggPageSpan& p) { return p.granule > 0; }) -
        pages.begin());
    // Also stops the test when no such page was found, as the index then equals the page count.
    ASSERT_LT(first_audio + 2, pages.size());
    for (size_t dropped = first_audio; dropped < pages.size(); ++dropped) {
        SCOPED_TRACE("page " + std::to_string(dropped) + " of " + std::to_string(pages.size()));
        const std::string damaged = drop_ogg_page(bytes, dropped);
        VorbisStream stream;
        ASSERT_EQ(stream.open(damaged.data(), damaged.size()), VorbisResult::kOk);
        const ReadResult all = read_all(stream);
        EXPECT_FALSE(all.failed);
        // A loss shows in one of two ways. A gap between pages is reported as a hole when the next
        // page arrives; after the last page no later one exists to reveal it, but the total
        // length, taken from the final granule position, changes.
        EXPECT_TRUE(all.holes > 0 || stream.pcm_total() != 44100) << "holes " << all.holes;
        EXPECT_LT(all.bytes.size(), size_t(44100) * 4);
    }
}

TEST(VorbisStream, BadBytesFailToOpenWithTheDecodersReason) {
    const std::string sound = encoded_ogg(sine_pcm(1, 22050, 440.0, 0.5));
    const std::vector<OggPageSpan> pages = ogg_pages(sound);
    ASSERT_GE(pages.size(), 2u);
    struct Case {
        const char* name;
        std::string bytes;
        VorbisResult result;
        const char* text;
    };
    // Missing or incomplete headers count as no Vorbis data, while a complete header whose content
    // is refused counts as a bad header. The changed offsets follow the seven-byte signature: 7 is
    // the version's low byte, and 7 + 4 = 11 is the channel count.
    const Case cases[] = {
        {"text", std::string(200, 'x') + "not a sound at all", VorbisResult::kNotVorbis,
         "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."},
        {"empty", "", VorbisResult::kNotVorbis, "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."},
        // The identification header: "\x01vorbis", a 32-bit version, the channel count.
        // The decoder reports any header it cannot take, a newer version too, as a bad header.
        {"version 1", with_id_header_byte(sound, 7, 1), VorbisResult::kBadHeader,
         "OV_EBADHEADER:Invalid Vorbis bitstream header."},
        {"no channels", with_id_header_byte(sound, 11, 0), VorbisResult::kBadHeader,
         "OV_EBADHEADER:Invalid Vorbis bitstream header."},
        {"first page only", sound.substr(0, pages[0].size), VorbisResult::kNotVorbis,
         "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."},
        {"cut in the headers", sound.substr(0, pages[0].size + pages[1].size / 2), VorbisResult::kNotVorbis,
         "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VorbisStream stream;
        const VorbisResult result = stream.open(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(platform::vorbis_error_name(result), c.text);
        EXPECT_FALSE(stream.is_open());
        // After a failed open the object answers like a closed one: no length, and refusals from
        // seek and close. Reading gives -1, not the zero that would mean the end of a sound.
        EXPECT_EQ(stream.pcm_total(), 0);
        char buffer[16];
        EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
        EXPECT_FALSE(stream.time_seek(0.0));
        EXPECT_FALSE(stream.close());
    }
}

TEST(VorbisStream, ErrorTextsOfEveryKind) {
    // Success has no text of its own and shares the fallback with unknown errors, so the text must
    // not be used to decide whether an open worked.
    const std::pair<VorbisResult, const char*> cases[] = {
        {VorbisResult::kReadError, "OV_EREAD:A read from media returned an error."},
        {VorbisResult::kFault, "OV_EFAULT:Internal logic fault; indicates a bug or heap/stack corruption."},
        {VorbisResult::kNotVorbis, "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."},
        {VorbisResult::kBadHeader, "OV_EBADHEADER:Invalid Vorbis bitstream header."},
        {VorbisResult::kVersion, "OV_EVERSION:Vorbis version mismatch"},
        {VorbisResult::kOther, "Unknown OGG Error"},
        {VorbisResult::kOk, "Unknown OGG Error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(platform::vorbis_error_name(c.first), c.second);
}

TEST(VorbisStream, ReopeningReplacesTheOpenSound) {
    const std::string mono = encoded_ogg(sine_pcm(1, 22050, 440.0, 0.5));
    const std::string stereo = encoded_ogg(sine_pcm(2, 48000, 440.0, 0.25));
    VorbisStream stream;
    ASSERT_EQ(stream.open(mono.data(), mono.size()), VorbisResult::kOk);
    std::vector<char> buffer(1000);
    ASSERT_GT(stream.read(buffer.data(), buffer.size()), 0);
    // Opened over a partly read sound without a close between. The full 12000 * 4 bytes read below
    // show that neither the old position nor leftover mono data carries over.
    ASSERT_EQ(stream.open(stereo.data(), stereo.size()), VorbisResult::kOk);
    EXPECT_EQ(stream.info().channels, 2);
    EXPECT_EQ(read_all(stream).bytes.size(), size_t(12000) * 4);
}

}  // namespace
