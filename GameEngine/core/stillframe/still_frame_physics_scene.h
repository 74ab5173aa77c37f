#pragma once

class CurrentTime;

// The 2D physics of the still frames: one more SDK scene whose actors follow
// the items.
class StillFramePhysicsScene {
public:
    StillFramePhysicsScene() = default;

    // Steps the scene on the overlay's clock and moves the items after it.
    void update(const CurrentTime& time);
    // The scene goes, with its actors.
    void release();
};
