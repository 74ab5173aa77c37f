#pragma once

class CurrentTime;

// The render core's overlay: still frames, the console and the input box.
class OverlayOwner {
public:
    virtual ~OverlayOwner() = default;
    // Still-frame physics, still frames and the console, once per frame.
    virtual void update(const CurrentTime& time);
};
