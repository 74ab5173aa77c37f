/*
 * Decides whether a particle is seen and draws its layers. update_visibility rebuilds the
 * particle's kInView and kVisible bits from its emitters and sets its sort key;
 * ParticleContext::update reads both, so it has to run afterwards. Drawing goes through
 * draw_layer, which checks the layer, the emitter and its material before the emitter draws.
 */
#include <cmath>

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"

namespace {

// The sort key of a particle at this distance from the camera: nearer is larger.
int32_t distance_sort_key(float distance) {
    // A distance of 25 gives 99750000 and 10000 gives 0. Floats of this size step by 8, so
    // distances less than about 0.0008 apart can share a key.
    return static_cast<int32_t>(100000000.0f - distance * 10000.0f);
}

// Whether the particle's link target is a model that lost its visibility bit.
bool link_target_hidden(const Particle& particle) {
    const ObjectHandle target = particle.link().target();
    if (target.empty()) return false;
    const Model* model = dynamic_cast<const Model*>(object_from_handle(target));
    return model && (model->flags & Model::kPvsVisible) == 0;
}

}  // namespace

bool Particle::update_visibility() {
    // Cleared first, so that each early return below leaves the particle unseen.
    flags &= ~(kInView | kVisible);
    if (!active()) return false;

    ParticleServices& services = particle_services();
    if (scene_ && !is_screen()) {
        Vector3 camera;
        if (!services.camera_position(camera)) return false;
        if (services.view_3d()) {
            const float dx = world.position.x - camera.x;
            const float dy = world.position.y - camera.y;
            const float dz = world.position.z - camera.z;
            sort_key = distance_sort_key(std::sqrt(dx * dx + dy * dy + dz * dz));
            if (services.hidden_by_screen(*this)) return false;
        } else {
            sort_key = 0;
        }
    }

    for (const std::unique_ptr<ParticleEmitter>& emitter : emitters) {
        if (!emitter) continue;
        // Called for every emitter, even after a visible one, because each refreshes its own bits;
        // kInView is read only after that.
        if (emitter->update_visibility()) flags |= kVisible;
        if (emitter->flags & ParticleEmitter::kInView) flags |= kInView;
    }
    // A hidden link target takes away kVisible alone; the particle still counts as in view.
    if (link_target_hidden(*this)) flags &= ~kVisible;
    return (flags & kVisible) != 0;
}

void Particle::draw_layers() {
    if (!active()) return;
    for (int32_t j = 0; j < static_cast<int32_t>(emitters.size()); ++j) draw_layer(j);
}

void Particle::draw_layer(int32_t layer) {
    const ParticleDataBlock* data = block();
    if (!data || layer < 0 || layer >= data->layers.count()) return;
    if (layer >= static_cast<int32_t>(emitters.size()) || !emitters[static_cast<size_t>(layer)]) return;
    ParticleEmitter& emitter = *emitters[static_cast<size_t>(layer)];
    if (!(emitter.flags & ParticleEmitter::kEnabled) || !emitter.ensure_material()) return;
    emitter.draw(data->layers[layer]);
}
