#pragma once

#include <cstdint>

#include "core/stillframe/still_frame_data.h"

class CurrentTime;

// The render core's overlay: still frames, the console and the input box.
class OverlayOwner {
public:
    // Bits of the flag word.
    static constexpr uint32_t kStillFramesShown = 0x1;
    static constexpr uint32_t kStillFrameBufferAllocated = 0x2;
    static constexpr uint32_t kStillFrameDeviceData = 0x4;

    virtual ~OverlayOwner() = default;
    // Still-frame physics, still frames and the console, once per frame.
    virtual void update(const CurrentTime& time);
    // The still-frame draw pass: 1 before the batch's flush, 0 after it.
    virtual void render_still_frames(int32_t pass) { still_frames.render(pass); }

    bool still_frames_shown() const { return (flags & kStillFramesShown) != 0; }

    uint32_t flags = kStillFramesShown;
    StillFrameData still_frames;
};
