#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/render/frame/object_context.h"

class Particle;
class ParticleDataBlock;
class X4ParticleData;
struct DrawEntry;
struct Matrix4x3;

// The render context of one particle record: it lists the record's pushed
// particles, posts one entry into draw list 0 for each visible layer of each
// visible particle every frame (keyed by the layer's render key plus the
// particle's sort key) and draws the posted runs layer by layer.
class ParticleContext : public ObjectContext {
public:
    ParticleContext(RenderObjectLink& link, X4ParticleData& record);
    ~ParticleContext() override;

    int32_t type() const override { return kParticleContext; }
    // The camera is not used: the particles keep their own sort keys.
    void update(const Matrix4x3& camera_pose) override;
    // Every particle's visibility is evaluated, also after the first visible one.
    bool is_active() override;
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override;
    // Logs the particles still listed.
    bool check_released() override;

    // Appended; refused when listed already or when the list can't grow.
    bool add_instance(Particle& particle);
    // The last particle takes the freed place; false when not listed.
    bool remove_instance(Particle& particle);
    const DynamicArray<Particle*>& instances() const { return instances_; }

private:
    // The record's effect, its header loaded on the way; null when it can't load.
    ParticleDataBlock* ready_block();

    RenderObjectLink* link_;
    DynamicArray<Particle*> instances_;
    X4ParticleData* record_;
};
