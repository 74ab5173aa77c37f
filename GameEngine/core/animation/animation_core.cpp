#include "core/animation/animation_core.h"

bool AnimationCore::initialize() {
    return true;
}

void AnimationCore::release() {}

bool AnimationCore::allocate_animations() {
    return true;
}
