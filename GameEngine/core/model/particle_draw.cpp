#include "core/model/particle.h"

// Stand-ins until particles draw.

bool Particle::update_visibility() {
    return false;
}
void Particle::draw_layers() {}
void Particle::draw_layer(int32_t) {}
