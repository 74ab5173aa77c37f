/*
 * Makes test tones and silence as interleaved 16-bit PCM, encodes them to Ogg Vorbis in memory,
 * and takes the result apart by pages. An encode checks its input, then sends the header packets
 * and the audio through libvorbis into libogg, whose finished pages are appended to the output
 * string. Chained files are separate encodes laid end to end. The page functions work on the bytes
 * alone, without the libraries, so a page can be found or cut out of any such file.
 */
#include "sound_package/sound_package.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Frames handed to the analysis per call.
constexpr size_t kChunkFrames = 1024;

// Rounds to the nearest frame: 0.5 seconds at 44100 Hz is 22050 frames. Zero, negative and NaN
// durations give none.
size_t frame_count(int rate, double seconds) {
    return seconds > 0.0 ? static_cast<size_t>(std::llround(seconds * rate)) : 0;
}

// A page's header and body are separate buffers owned by libogg, valid only until the next call on
// the stream, so they are copied at once.
void append_page(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// The libvorbis and libogg states of one stream, cleared in reverse order of
// initialisation whatever step failed.
class VorbisEncoder {
public:
    VorbisEncoder() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisEncoder() {
        // The flags matter when encode returns early: a state that was never initialised must not
        // be cleared. The info and comment need no flag, as the constructor always sets them up.
        if (stream_ready_) ogg_stream_clear(&stream_);
        if (block_ready_) vorbis_block_clear(&block_);
        if (dsp_ready_) vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    // The libvorbis states hold pointers to one another, which a member by member copy would leave
    // pointing into the source object.
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    bool encode(const SoundPcm& pcm, const OggVorbisOptions& options, std::string& out, std::string& error) {
        if (vorbis_encode_init_vbr(&info_, pcm.channels, pcm.rate, options.quality) != 0) {
            error = "the encoder refuses " + std::to_string(pcm.channels) + " channels at " +
                    std::to_string(pcm.rate) + " Hz, quality " + std::to_string(options.quality);
            return false;
        }
        // Tags have to be in place before the header packets are made below, since the comment
        // packet is built from them.
        for (const auto& [tag, value] : options.comments) {
            vorbis_comment_add_tag(&comment_, tag.c_str(), value.c_str());
        }
        if (vorbis_analysis_init(&dsp_, &info_) != 0) {
            error = "the encoder cannot start its analysis";
            return false;
        }
        dsp_ready_ = true;
        vorbis_block_init(&dsp_, &block_);
        block_ready_ = true;
        ogg_stream_init(&stream_, options.serial);
        page_bytes_ = options.page_bytes;
        stream_ready_ = true;

        ogg_packet identification;
        ogg_packet comments;
        ogg_packet codebooks;
        // Vorbis requires these three packets first and in this order; a decoder cannot read audio
        // before it has the codebooks.
        vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
        ogg_stream_packetin(&stream_, &identification);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        // The audio starts on a page of its own, as decoders expect.
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) append_page(out, page);

        const size_t frames = pcm.frames();
        const size_t channels = static_cast<size_t>(pcm.channels);
        for (size_t first = 0; first < frames; first += kChunkFrames) {
            // The last chunk may be shorter: 2500 frames go in as 1024, 1024 and 452.
            const size_t count = std::min(kChunkFrames, frames - first);
            float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
            for (size_t frame = 0; frame < count; ++frame) {
                for (size_t channel = 0; channel < channels; ++channel) {
                    // Splits the interleaved samples into one float array per channel, scaled so
                    // that -32768 becomes -1.0. In stereo, frame 3 of channel 1 is sample 7.
                    buffer[channel][frame] = pcm.samples[(first + frame) * channels + channel] / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
            drain(out);
        }
        // Zero frames tells libvorbis that the input has ended. The drain after it collects the
        // blocks still held back and the final packet, and the flush writes out the last, partly
        // filled page.
        vorbis_analysis_wrote(&dsp_, 0);
        drain(out);
        while (ogg_stream_flush(&stream_, &page) != 0) append_page(out, page);
        return true;
    }

private:
    // Moves everything the analysis has ready into pages. One chunk may complete no block or
    // several, hence the loops; what is left over waits in the states for the next call. Pages are
    // taken once they hold about page_bytes_ of body, so a smaller value gives more pages.
    void drain(std::string& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&stream_, &packet);
                while (ogg_stream_pageout_fill(&stream_, &page, page_bytes_) != 0) append_page(out, page);
            }
        }
    }

    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    ogg_stream_state stream_;
    int page_bytes_ = 4096;
    bool dsp_ready_ = false;
    bool block_ready_ = false;
    bool stream_ready_ = false;
};

// Reads little-endian whatever the host's byte order: 01 02 00 00 gives 513. The caller makes sure
// that four bytes follow.
uint32_t read_u32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

}  // namespace

// Every channel gets the same sample. A tone of 441 Hz at 44100 Hz repeats every 100 frames and
// peaks at frame 25. A channel count or rate that is not positive gives no samples but is still
// stored in the result.
SoundPcm sine_pcm(int channels, int rate, double frequency, double seconds, double amplitude) {
    SoundPcm pcm;
    pcm.channels = channels;
    pcm.rate = rate;
    if (channels <= 0 || rate <= 0) return pcm;
    const size_t frames = frame_count(rate, seconds);
    pcm.samples.reserve(frames * static_cast<size_t>(channels));
    // Clamped to full scale so that the rounded value always fits in 16 bits.
    const double peak = std::clamp(amplitude, 0.0, 1.0) * 32767.0;
    for (size_t frame = 0; frame < frames; ++frame) {
        const double value = peak * std::sin(2.0 * kPi * frequency * static_cast<double>(frame) / rate);
        const auto sample = static_cast<int16_t>(std::lround(value));
        for (int channel = 0; channel < channels; ++channel) pcm.samples.push_back(sample);
    }
    return pcm;
}

SoundPcm silence_pcm(int channels, int rate, double seconds) {
    SoundPcm pcm;
    pcm.channels = channels;
    pcm.rate = rate;
    if (channels <= 0 || rate <= 0) return pcm;
    pcm.samples.assign(frame_count(rate, seconds) * static_cast<size_t>(channels), 0);
    return pcm;
}

bool encode_ogg_vorbis(const SoundPcm& pcm, const OggVorbisOptions& options, std::string& out,
                       std::string& error) {
    out.clear();
    if (pcm.channels != 1 && pcm.channels != 2) {
        error = "only mono and stereo are written, not " + std::to_string(pcm.channels) + " channels";
        return false;
    }
    if (pcm.rate < 22050 || pcm.rate > 48000) {
        error = "the rate " + std::to_string(pcm.rate) + " Hz is outside 22050 to 48000 Hz";
        return false;
    }
    // Five samples in stereo would leave half a frame at the end.
    if (pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) {
        error = "the sample count is not a whole number of frames";
        return false;
    }
    if (options.page_bytes <= 0) {
        error = "the page size is not positive";
        return false;
    }
    // Written as a negated range so that NaN is refused too.
    if (!(options.quality >= -0.1f && options.quality <= 1.0f)) {
        error = "the quality is outside -0.1 to 1.0";
        return false;
    }
    VorbisEncoder encoder;
    if (encoder.encode(pcm, options, out, error)) return true;
    out.clear();
    return false;
}

bool encode_chained_ogg_vorbis(const std::vector<SoundPcm>& streams, float quality, std::string& out,
                               std::string& error) {
    out.clear();
    OggVorbisOptions options;
    options.quality = quality;
    for (size_t i = 0; i < streams.size(); ++i) {
        // Each link needs a serial number of its own, as that is how a decoder tells the logical
        // streams apart; they count from 1 here.
        options.serial = static_cast<int>(i) + 1;
        std::string link;
        if (!encode_ogg_vorbis(streams[i], options, link, error)) {
            error = "stream " + std::to_string(i) + ": " + error;
            out.clear();
            return false;
        }
        // Links are simply joined, each with its own headers. An empty list succeeds with an empty
        // output.
        out += link;
    }
    return true;
}

// Walks from page to page by computed size and stops at the first position without a complete
// page, returning those found before it. Checksums are not verified.
std::vector<OggPageSpan> ogg_pages(const std::string& bytes) {
    constexpr size_t kHeaderSize = 27;
    std::vector<OggPageSpan> pages;
    size_t at = 0;
    while (at + kHeaderSize <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<uint8_t>(bytes[at + 26]);
        if (at + kHeaderSize + segments > bytes.size()) break;
        size_t body = 0;
        // The body length is the sum of the segment table. A body of one 4500-byte packet has 17
        // segments of 255 and one of 165, so its page takes 27 + 18 + 4500 = 4545 bytes.
        for (size_t i = 0; i < segments; ++i) body += static_cast<uint8_t>(bytes[at + kHeaderSize + i]);
        OggPageSpan page;
        page.offset = at;
        page.size = kHeaderSize + segments + body;
        if (at + page.size > bytes.size()) break;
        page.flags = static_cast<uint8_t>(bytes[at + 5]);
        // The granule position is 64 bits wide, stored low half first.
        page.granule = static_cast<int64_t>(static_cast<uint64_t>(read_u32(bytes, at + 6)) |
                                            static_cast<uint64_t>(read_u32(bytes, at + 10)) << 32);
        page.serial = read_u32(bytes, at + 14);
        page.sequence = read_u32(bytes, at + 18);
        pages.push_back(page);
        at += page.size;
    }
    return pages;
}

// The other pages keep their sequence numbers, so dropping page 2 leaves 0, 1, 3, a gap that a
// decoder can detect. An index past the last page gives an empty string.
std::string drop_ogg_page(const std::string& bytes, size_t page_index) {
    const std::vector<OggPageSpan> pages = ogg_pages(bytes);
    if (page_index >= pages.size()) return {};
    const OggPageSpan& page = pages[page_index];
    return bytes.substr(0, page.offset) + bytes.substr(page.offset + page.size);
}
