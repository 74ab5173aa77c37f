#include "core/model/particle_emitter.h"

#include "core/model/particle_layer.h"

// Stand-ins until the particle system is built.

CurveSample curve_sample_at(double) {
    return CurveSample();
}
float sample_curve(const ParticleCurve& curve, const CurveSample& at) {
    return static_cast<float>(curve.points[at.index]);
}

ParticleEmitter::~ParticleEmitter() = default;

void ParticleEmitter::init(Particle& o, int32_t layer_index, const CurrentTime&) {
    owner = &o;
    layer = layer_index;
}
bool ParticleEmitter::set_scale(const Vector3& value) {
    scale = value;
    return false;
}
void ParticleEmitter::reset(const CurrentTime&) {
    flags |= kEnabled;
}
bool ParticleEmitter::update(const ParticleDataBlock&, const CurrentTime&, bool) {
    return true;
}
void ParticleEmitter::prewarm(const ParticleDataBlock&) {}
void ParticleEmitter::update_bounds() {}
int32_t ParticleEmitter::save(DataStream&) {
    return -1;
}
int32_t ParticleEmitter::load(DataStream&) {
    return -1;
}
void ParticleEmitter::free_points() {
    points.free();
}
const ParticleLayer* ParticleEmitter::layer_data() const {
    return nullptr;
}
void ParticleEmitter::remove_point(int32_t index) {
    points.remove_at(index);
}
