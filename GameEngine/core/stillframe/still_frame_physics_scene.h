#pragma once

// The 2D physics of the still frames: one more SDK scene whose actors follow
// the items.
class StillFramePhysicsScene {
public:
    StillFramePhysicsScene() = default;

    // The scene goes, with its actors.
    void release();
};
