#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Ogg Vorbis sound files for tests, fuzz seeds and the demo: PCM encoded
// through libvorbisenc, chained files, damaged copies, and a decoder over
// libvorbisfile that reads a file back from memory.

// 16-bit signed PCM, channels interleaved.
struct SoundPcm {
    int channels = 1;
    int rate = 22050;
    std::vector<int16_t> samples;

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// A sine of the frequency on every channel, round(seconds * rate) frames,
// peak amplitude as a fraction of full scale.
SoundPcm sine_pcm(int channels, int rate, double frequency, double seconds, double amplitude = 0.5);
// Zero samples, round(seconds * rate) frames.
SoundPcm silence_pcm(int channels, int rate, double seconds);

struct OggVorbisOptions {
    // Variable bit rate quality, -0.1 (smallest) to 1.0 (best).
    float quality = 0.4f;
    // Serial number of the logical stream; the streams of a chained file need
    // different ones.
    int serial = 1;
    // A page is closed once its body holds this many bytes and four packets
    // have ended on it (libogg's rule); fewer bytes make a short sound span
    // more pages, for the damaged copies.
    int page_bytes = 4096;
    // Tag and value pairs written as "TAG=value" user comments.
    std::vector<std::pair<std::string, std::string>> comments;
};

// One logical stream of the PCM (1 or 2 channels, 22050 to 48000 Hz); false
// with a reason when the PCM or the options cannot be encoded.
bool encode_ogg_vorbis(const SoundPcm& pcm, const OggVorbisOptions& options, std::string& out,
                       std::string& error);

// The streams one after another as one chained file, each with its own
// serial number (1, 2, ...) and the quality given.
bool encode_chained_ogg_vorbis(const std::vector<SoundPcm>& streams, float quality, std::string& out,
                               std::string& error);

// Where one Ogg page lies in a file, with the header fields a damaged copy is
// chosen by.
struct OggPageSpan {
    size_t offset = 0;
    size_t size = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    int64_t granule = 0;
    uint8_t flags = 0;  // 1 continued packet, 2 first page of a stream, 4 last page
};

// The pages of the file in order; parsing stops at the first byte that does
// not start a whole page.
std::vector<OggPageSpan> ogg_pages(const std::string& bytes);

// A copy of the file without its page of that index; empty when there is no
// such page.
std::string drop_ogg_page(const std::string& bytes, size_t page_index);

// One logical stream as libvorbisfile decodes it.
struct DecodedOggStream {
    int channels = 0;
    long rate = 0;
    // The stream's sample count by its last granule position (ov_pcm_total).
    int64_t total_samples = 0;
    std::string vendor;
    std::vector<std::string> comments;
    // Decoded 16-bit PCM, channels interleaved.
    std::vector<int16_t> samples;

    int64_t decoded_frames() const {
        return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
};

struct DecodedOgg {
    std::vector<DecodedOggStream> streams;
    // Samples and seconds of all streams together.
    int64_t total_samples = 0;
    double duration = 0.0;
    // Interruptions ov_read reported (OV_HOLE), e.g. where a page is missing.
    int holes = 0;
};

// Decodes a whole file from memory through ov_open_callbacks; false with the
// decoder's reason when it cannot be opened or a read fails other than by a
// hole.
bool decode_ogg_vorbis(const std::string& bytes, DecodedOgg& out, std::string& error);
