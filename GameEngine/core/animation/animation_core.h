#pragma once

#include "core/foundation/singleton.h"

// Animation playback and the animation, morph, tracker-map and rule managers.
class AnimationCore : public EngineSingleton<AnimationCore> {
public:
    bool initialize();
    // Deallocates every animation item, releases every animation and the
    // morph, tracker-map and control-rule managers.
    void release();
};
