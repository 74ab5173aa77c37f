/*
 * Keeps the particles of one record and gets them drawn layer by layer. In a frame, is_active
 * refreshes the visibility bits, update reads those bits and posts draw entries to the registry,
 * and draw later walks a run of entries and passes each to its particle. An entry names its
 * particle by index in instances_, so adding or removing particles between update and draw changes
 * what an entry points to.
 */
#include "core/model/particle_context.h"

#include <cstdint>

#include "core/foundation/logger.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"

ParticleContext::ParticleContext(RenderObjectLink& link, X4ParticleData& record)
    : link_(&link), record_(&record) {}

ParticleContext::~ParticleContext() = default;

// The search keeps a particle listed at most once, so one remove_instance call takes it out
// completely.
bool ParticleContext::add_instance(Particle& particle) {
    for (const Particle* listed : instances_) {
        if (listed == &particle) return false;
    }
    return instances_.append(&particle);
}

bool ParticleContext::remove_instance(Particle& particle) {
    for (int32_t i = 0; i < instances_.count(); ++i) {
        if (instances_[i] != &particle) continue;
        instances_.remove_at(i);
        return true;
    }
    return false;
}

ParticleDataBlock* ParticleContext::ready_block() {
    X4ResourceEntry& entry = record_->entry;
    // A loaded header is used at once, and a record marked unavailable is not tried again;
    // otherwise the header is loaded here, on first use.
    if (!entry.has(kResourceHeaderLoaded) && (entry.has(kResourceUnavailable) || !record_->load_header()))
        return nullptr;
    return dynamic_cast<ParticleDataBlock*>(entry.data.get());
}

bool ParticleContext::is_active() {
    bool visible = false;
    for (Particle* particle : instances_) {
        if (particle && particle->update_visibility()) visible = true;
    }
    return visible;
}

void ParticleContext::update(const Matrix4x3& /*camera_pose*/) {
    ParticleDataBlock* block = ready_block();
    RenderObjectRegistry* registry = link_->registry();
    if (!block || !registry || !link_->chained()) return;
    const uint32_t drawn = ParticleEmitter::kEnabled | ParticleEmitter::kVisible;
    // Layer by layer, so that the entries of one layer lie together in their bucket.
    for (int32_t j = 0; j < block->layers.count(); ++j) {
        for (int32_t i = 0; i < instances_.count(); ++i) {
            const Particle* particle = instances_[i];
            if (!particle || particle->is_screen() || !(particle->flags & Particle::kVisible) ||
                !particle->active())
                continue;
            if (j >= static_cast<int32_t>(particle->emitters.size())) continue;
            const ParticleEmitter* emitter = particle->emitters[static_cast<size_t>(j)].get();
            if (!emitter || (emitter->flags & drawn) != drawn) continue;
            // The sum is made in 64 bits and a key outside int32 is dropped, not clamped:
            // 2100000000 plus 99000000 is above 2147483647, so that layer isn't posted.
            const int64_t key = static_cast<int64_t>(block->layers[j].render_key) + particle->sort_key;
            if (key < INT32_MIN || key > INT32_MAX) continue;
            const DrawEntry entry{link_, i, j, 0, 0.0f, 0, 0};
            registry->post(0, static_cast<int32_t>(key), entry);
        }
    }
}

int32_t ParticleContext::draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) {
    const int32_t count = entries.count();
    // Both ends are tested because a negative step walks the list backwards; an entry of another
    // link ends the run.
    auto inside = [&](int32_t i) { return i >= 0 && i < count && entries[i].link == link_; };
    const bool loaded = record_->entry.has(kResourceHeaderLoaded) && record_->entry.data;
    while (inside(index)) {
        const DrawEntry& entry = entries[index];
        // Moved on before the checks, so a skipped entry can't stall the loop and the result is
        // the first index past the run.
        index += step;
        if (!loaded || entry.instance < 0 || entry.instance >= instances_.count()) continue;
        if (Particle* particle = instances_[entry.instance]) particle->draw_layer(entry.pass);
    }
    return index;
}

bool ParticleContext::check_released() {
    if (instances_.empty()) return true;
    log_error("Not all particle references release for model [%s]", record_->name());
    for (int32_t i = 0; i < instances_.count(); ++i)
        log_message("%2i) %s", i, instances_[i] ? instances_[i]->get_name() : "");
    return false;
}
