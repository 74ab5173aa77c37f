#include "core/stillframe/still_frame_particle.h"

#include "core/model/particle.h"

StillFrameParticle::StillFrameParticle(StillFrameScriptDataItem* item) : owner(item) {}

StillFrameParticle::~StillFrameParticle() {
    release();
}

void StillFrameParticle::clear() {
    play_effects = 0;
    pause_effects = 0;
}

void StillFrameParticle::release() {
    delete particle;
    particle = nullptr;
    mask.release_texture();
}

void StillFrameParticle::update(const CurrentTime& /*time*/, const StillFrameGeometry& /*geometry*/) {}
