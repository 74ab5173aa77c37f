#pragma once

#include <cstdint>
#include <memory>

#include "core/stillframe/still_frame_effects.h"
#include "core/stillframe/still_frame_texture_slot.h"

class CurrentTime;
class Particle;
class StillFrameData;
class StillFrameScriptDataItem;

// The particle of a still-frame item: a screen particle placed at the item
// (1 particle unit is 100 screen pixels, y up from the screen's bottom), the
// mask it emits from, and the item effects that play or pause it.
struct StillFrameParticle {
    // What draw_at_layer answers when no later layer is needed.
    static constexpr int32_t kNoLayer = -200;
    // Scripts hold particle_mask_power, the particles per mask point, within 0..this.
    static constexpr float kMaskPowerLimit = 1000.0f;

    explicit StillFrameParticle(StillFrameScriptDataItem* item);
    ~StillFrameParticle();
    StillFrameParticle(const StillFrameParticle&) = delete;
    StillFrameParticle& operator=(const StillFrameParticle&) = delete;

    // The effect masks cleared; the particle goes with release.
    void clear();
    // The particle taken out of its scene and deleted, the mask released.
    void release();

    // The particle of that resource name (compared lower-cased), placed at
    // the item's centre; the same name keeps the running one, an empty name
    // removes it. Failures are logged and leave no particle.
    bool set_particle(const char* name);
    // The effect by name ("none", "show", "hide", "move", "mouse", "resize",
    // "rotate", "animate", "texture", "show_pp", "hide_pp", "scroll") or by
    // value 0..11: with play it resumes a paused particle, without it pauses a
    // running one. Anything else is logged and refused.
    bool set_effect(bool play, const char* effect);
    bool set_effect(bool play, int32_t effect);
    // False without a particle. Resuming restarts every emitter.
    bool pause(bool paused);
    // One frame with the item's working geometry: the effect triggers, the
    // mask emission points and the placement.
    void update(const CurrentTime& time, const StillFrameGeometry& geometry);
    // At the layer the particle is drawn (the batches flushed first); a
    // later layer of the particle is answered, otherwise kNoLayer.
    int32_t draw_at_layer(int32_t layer, const CurrentTime& time, StillFrameData& frames);

    StillFrameScriptDataItem* owner = nullptr;
    Particle* particle = nullptr;  // owned
    // The world time the emission points were last built.
    double mask_time = -1.0e30;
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

private:
    // Rebuilds the emission points from the mask's opaque pixels.
    void build_emission_points(const StillFrameGeometry& geometry);
    void place(const StillFrameGeometry& geometry);
};
