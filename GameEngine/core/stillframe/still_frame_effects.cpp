#include "core/stillframe/still_frame_effects.h"

void StillFrameEffects::reset() {
    StillFrameScriptDataItem* const kept = owner;
    *this = StillFrameEffects();
    owner = kept;
}

void StillFrameEffects::update(const CurrentTime& /*time*/, StillFrameGeometry& /*geometry*/) {}

void StillFrameEffects::finish_done() {
    done_mask = 0;
}
