#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/byte_writer.h"

// The bytes of a ".lip" track, written from its layout: f64 rate, f64 step,
// i32 frame count, then eight f32 weights per frame.
struct LipTrackBytes {
    using Frame = std::array<float, 8>;

    // The compiler's timing: rate = (samples per second) / n, step = 1 / n.
    static LipTrackBytes at_rate(std::vector<Frame> frames, double samples_per_second = 22050.0 / 256.0) {
        LipTrackBytes track;
        const double n = static_cast<double>(frames.size());
        track.rate = frames.empty() ? 0 : samples_per_second / n;
        track.step = frames.empty() ? 0 : 1.0 / n;
        track.frames = std::move(frames);
        return track;
    }

    // n frames whose channel 0 weight is the frame's index, channel 7 its negative.
    static std::vector<Frame> numbered(int32_t n) {
        std::vector<Frame> out(static_cast<size_t>(n), Frame{});
        for (int32_t i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)][0] = static_cast<float>(i);
            out[static_cast<size_t>(i)][7] = -static_cast<float>(i);
        }
        return out;
    }

    std::string bytes() const {
        ByteWriter out;
        out.f64(rate).f64(step).u32(count_override >= 0 ? static_cast<uint32_t>(count_override)
                                                        : static_cast<uint32_t>(frames.size()));
        for (const Frame& frame : frames) {
            for (float weight : frame) {
                uint32_t bits = 0;
                std::memcpy(&bits, &weight, sizeof(bits));
                out.u32(bits);
            }
        }
        return out.str();
    }

    double rate = 0;
    double step = 0;
    std::vector<Frame> frames;
    // A stored count other than the frames' (a damaged file); -1 keeps theirs.
    int64_t count_override = -1;
};
