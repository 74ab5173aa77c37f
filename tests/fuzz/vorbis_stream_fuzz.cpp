// Ogg Vorbis sounds opened from memory by the audio layer's decoder: read to
// the end in chunks, then a seek into the middle and a read from there.

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/audio/vorbis_stream.h"
#include "sound_package/sound_package.h"

namespace {

// Enough for the longest seed several times over; a damaged length field
// cannot keep a run going.
constexpr int kMaxReads = 4096;

}  // namespace

// libvorbisfile 1.3.7 loses 8 bytes of its own when some damaged files
// fail to open part way (OV_EREAD), the same through a plain ov_open of
// the bytes. Not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    platform::VorbisStream stream;
    if (stream.open(input.data(), size) != platform::VorbisResult::kOk) return 0;
    const platform::VorbisInfo info = stream.info();
    if (info.channels <= 0 || info.rate <= 0) fuzz_fault("open stream without a format");
    std::vector<char> buffer(4096);
    for (int i = 0; i < kMaxReads; ++i) {
        const long got = stream.read(buffer.data(), buffer.size());
        if (got > long(buffer.size())) fuzz_fault("read past the buffer");
        if (got == 0 || got == -1) break;
    }
    if (stream.time_seek(stream.time_total() / 2)) stream.read(buffer.data(), buffer.size());
    stream.close();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    std::string bytes;
    std::string error;
    OggVorbisOptions small_pages;
    small_pages.page_bytes = 512;
    if (encode_ogg_vorbis(sine_pcm(1, 22050, 440.0, 0.2), small_pages, bytes, error)) seeds.push_back(bytes);
    if (encode_ogg_vorbis(sine_pcm(2, 48000, 660.0, 0.1), OggVorbisOptions(), bytes, error))
        seeds.push_back(bytes);
    if (encode_chained_ogg_vorbis({sine_pcm(1, 22050, 440.0, 0.1), sine_pcm(2, 44100, 220.0, 0.1)}, 0.1f,
                                  bytes, error)) {
        seeds.push_back(bytes);
        seeds.push_back(drop_ogg_page(bytes, 3));
    }
    if (seeds.empty()) fuzz_fault(("no sound to seed with: " + error).c_str());
    return seeds;
}
