#pragma once

#include "core/foundation/singleton.h"

// Animation playback and the animation, morph, tracker-map and rule managers.
class AnimationCore : public EngineSingleton<AnimationCore> {
public:
    virtual ~AnimationCore() = default;

    bool initialize();
    // Allocates every referenced animation (progress stage 10).
    virtual bool allocate_animations();
    // Deallocates every animation item, releases every animation and the
    // morph, tracker-map and control-rule managers.
    void release();
};
