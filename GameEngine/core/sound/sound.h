#pragma once

#include <cstdint>

#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/script/blender.h"

// One playing or playable sound. Playback comes with the sound code; until
// then the operations do nothing.
class Sound : public GameObject {
public:
    static constexpr uint32_t kPlaying = 0x2;
    static constexpr uint32_t kOnStack = 0x4;
    // Set while one of its own event handlers runs.
    static constexpr uint32_t kInHandler = 0x10;
    // Deleted by the device once it has played.
    static constexpr uint32_t kSelfReleasing = 0x2000;
    static constexpr uint32_t kMarkedForDeletion = 0x8000;

    explicit Sound(const char* name) : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectSound; }

    // The script "teleport": to a named place.
    virtual bool teleport(const char* /*place*/, float /*value*/) { return false; }
    virtual bool play() { return false; }
    // Ends playback; the stop event fires when asked.
    virtual bool stop(bool /*fire_stop_event*/) {
        flags &= ~kPlaying;
        return true;
    }
    // Applies the channel's and its own volume again; true at once when not playing.
    virtual bool refresh_volume() { return true; }
    virtual void set_fade(float /*start*/, float /*time*/) {}
    // Starts a fade-out over the seconds unless a sooner one runs; 0 cancels.
    virtual void fade_out(float /*seconds*/) {}
    virtual void set_position(const Vector3& /*position*/) {}

    uint32_t flags = 0;
    // The device channel it was made in: a scene's sound row.
    int32_t channel = 0;
    // Seconds of its data; known once the sound code reads it.
    float length = 0;
    // The volume envelope; while it is active it starts and fades the sound.
    BlenderHeader blend;
};
