#include "core/model/particle_emitter.h"

// Stand-ins until the emitters draw.

bool ParticleEmitter::update_visibility() {
    return false;
}
bool ParticleEmitter::setup_material(const ParticleLayer&) {
    return true;
}
bool ParticleEmitter::ensure_material() {
    return true;
}
void ParticleEmitter::release_material(bool) {}
void ParticleEmitter::draw(const ParticleLayer&) {}
