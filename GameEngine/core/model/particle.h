#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"

// A particle effect placed in a scene. The effect comes with the particle
// code; until then the commands do nothing.
class Particle : public GameObject {
public:
    // Deleted by the scene once the effect has played.
    static constexpr uint32_t kSelfReleasing = 0x800000;

    explicit Particle(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectParticle; }

    // The script "teleport": to a named place.
    virtual bool teleport(const char* /*place*/, float /*value*/) { return false; }
    virtual void set_visible(bool /*visible*/) {}
    // Restarts the effect from time zero.
    virtual void reset() {}
    // Plays, or pauses when play is false.
    virtual void set_play(bool /*play*/) {}

    uint32_t flags = 0;
    // The record index in the scene's visible sets; -1 when not registered.
    int32_t pvs_index = -1;
};
