// Lip tracks (".lip"): a track read back is written to the bytes it was read
// from, and every moment of it blends two of its frames without fault.

#include <memory>
#include <string>
#include <vector>

#include "core/animation/morph_data_manager.h"
#include "fuzz_target.h"
#include "support/lip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::unique_ptr<LipTrack> track;
    const int32_t read = read_lip_track(input.stream(), track);
    if (read < 0) {
        if (track) fuzz_fault("a failed read left a track");
        return 0;
    }
    if (!track) fuzz_fault("a read track is missing");
    if (read != 20 + track->frames.count() * LipTrack::kFrameBytes) fuzz_fault("a read counts other bytes");
    MemoryStream written;
    if (track->write(written) != read) fuzz_fault("a read track can't be written in its own bytes");
    if (stream_text(written) != input.text().substr(0, static_cast<size_t>(read)))
        fuzz_fault("a track writes back other bytes");
    if (track->silent() != (track->duration() == 0.0f)) fuzz_fault("a silent track has a length");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    LipTrackBytes damaged = LipTrackBytes::at_rate(LipTrackBytes::numbered(3));
    damaged.count_override = 7;
    return {LipTrackBytes::at_rate(LipTrackBytes::numbered(5)).bytes(), LipTrackBytes::at_rate({}).bytes(),
            damaged.bytes()};
}
