#pragma once

#include <cstdint>
#include <memory>

#include "core/stillframe/still_frame_effects.h"
#include "core/stillframe/still_frame_texture_slot.h"

class CurrentTime;
class Particle;
class StillFrameScriptDataItem;

// The particle of a still-frame item: the effect object, where it sits on
// the item, the mask it emits from, and the item effects that play or
// pause it.
struct StillFrameParticle {
    explicit StillFrameParticle(StillFrameScriptDataItem* item);
    ~StillFrameParticle();
    StillFrameParticle(const StillFrameParticle&) = delete;
    StillFrameParticle& operator=(const StillFrameParticle&) = delete;

    // The effect masks cleared; the particle goes with release.
    void clear();
    // The particle taken out of its scene and deleted, the mask released.
    void release();
    // One frame with the item's working geometry.
    void update(const CurrentTime& time, const StillFrameGeometry& geometry);

    StillFrameScriptDataItem* owner = nullptr;
    Particle* particle = nullptr;  // owned
    double mask_time = 0.0;
    // The draw order of the particle.
    int32_t particle_order = 0;
    // Offset from the item's top-left corner.
    float particle_x = 0.0f;
    float particle_y = 0.0f;
    StillFrameTextureSlot mask;
    float particle_mask_power = 0.0f;
    // Bit k: effect k of STILLFRAME_EFFECT.
    uint32_t play_effects = 0;
    uint32_t pause_effects = 0;
};
