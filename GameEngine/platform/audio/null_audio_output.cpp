/*
 * Turns elapsed time into whole frames and appends what the mixer renders for them to the captured
 * samples.
 */
#include <cmath>

#include "platform/audio/audio_output.h"

namespace platform {

NullAudioOutput::NullAudioOutput(AudioDevice& device) : device_(device) {}

void NullAudioOutput::advance(double seconds) {
    if (!(seconds > 0.0)) return;
    // At 1000 frames a second, 0.0015 s mixes 1 frame and carries 0.5; the same again mixes 2.
    double frames = seconds * device_.output_rate() + carry_;
    double whole = std::floor(frames);
    carry_ = frames - whole;
    advance_frames(static_cast<uint32_t>(whole));
}

void NullAudioOutput::advance_frames(uint32_t frames) {
    if (frames == 0) return;
    size_t start = captured_.size();
    captured_.resize(start + static_cast<size_t>(frames) * 2);
    device_.mix(captured_.data() + start, frames);
}

}  // namespace platform
