// Ogg Theora clips (".ogv"): opened from memory, and the frames of their first
// seconds decoded and taken as a player would. Each input is also read with
// its pages' checksums made right, so that changes reach the decoder.

#include <ogg/ogg.h>

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "movie_package/movie_package.h"
#include "platform/system/layer_log.h"
#include "platform/video/video_clip.h"

namespace {

// Steps are counted in frames of the clip, not in seconds: at 12 frames a second, 24 steps cover
// the first two seconds.
constexpr int kSteps = 24;
constexpr int kWaitMs = 2000;

void ignore_line(platform::LayerLogLevel, const std::string&) {}

void play(const std::string& bytes) {
    auto clip = platform::VideoClip::open_memory(bytes, "fuzz.ogv");
    if (!clip) return;
    // Four bytes a pixel with rows packed tight, so the stride given to current_frame is width *
    // 4. A 24 by 20 clip takes 1920 bytes in rows of 96. The cast comes first so that the product
    // is computed in size_t.
    std::vector<uint8_t> pixels(size_t(clip->width()) * clip->height() * 4);
    clip->start();
    const double step = 1.0 / clip->frame_rate();
    for (int i = 0; i < kSteps && !clip->finished(); ++i) {
        clip->wait_decoded(i * step, kWaitMs);
        clip->current_frame(i * step, pixels.data(), size_t(clip->width()) * 4);
    }
}

// Sets the checksum of every whole page found where a page starts.
std::string with_page_checksums(std::string bytes) {
    // Pages are walked from the very first byte. The walk ends at the first place that does not
    // start with "OggS" and does not search for a later page, so what follows stays as it was.
    size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        auto* header = reinterpret_cast<unsigned char*>(&bytes[at]);
        // An Ogg page header has 27 fixed bytes, the last of them the count of segments, and then
        // one length byte for each segment. The body is the sum of those lengths: segments of 255
        // and 10 give a header of 29 bytes, a body of 265, and the next page 294 bytes further on.
        const size_t segments = header[26];
        if (at + 27 + segments > bytes.size()) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += header[27 + i];
        // A page cut short by the end of the input keeps its checksum, as its body can't be summed
        // without reading past the string.
        if (at + 27 + segments + body > bytes.size()) break;
        ogg_page page;
        page.header = header;
        page.header_len = static_cast<long>(27 + segments);
        page.body = header + 27 + segments;
        page.body_len = static_cast<long>(body);
        // The page points into the string itself, so the checksum is written straight into the
        // copy that is returned.
        ogg_page_checksum_set(&page);
        at += 27 + segments + body;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::set_layer_log_sink(&ignore_line), true);
    (void)quiet;
    FuzzInput input(data, size);
    const std::string bytes = input.text();
    play(bytes);
    const std::string fixed = with_page_checksums(bytes);
    // Equal bytes mean that no checksum changed, and a second play would only repeat the first.
    if (fixed != bytes) play(fixed);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    using movie_package::Chroma;
    std::vector<std::string> seeds;
    for (Chroma chroma : {Chroma::k420, Chroma::k422, Chroma::k444}) {
        movie_package::ClipDesc desc;
        desc.width = 24;
        desc.height = 20;
        desc.fps_numerator = 12;
        desc.chroma = chroma;
        desc.with_other_stream = chroma == Chroma::k422;
        desc.frames = movie_package::moving_bar(desc.width, desc.height, 5, 5);
        seeds.push_back(movie_package::write_clip(desc));
    }
    movie_package::ClipDesc solid;
    solid.width = 16;
    solid.height = 16;
    solid.frames = movie_package::solid_frames(16, 16, {{255, 0, 0}, {0, 255, 0}});
    seeds.push_back(movie_package::write_clip(solid));
    return seeds;
}
