#pragma once

#include "core/foundation/singleton.h"

class DXTextureHandler;

// The video player as the texture handlers use it. The sound subsystem
// implements it and installs it; without one installed no clip is ever loaded.
class MoviePlayer : public EngineSingleton<MoviePlayer> {
public:
    virtual ~MoviePlayer() = default;

    // Plays the clip of that name into the handler: the player sets the
    // handler's movie mark, width and height, and asks it for
    // create_dynamic_texture (at play or at the next update) when it holds
    // no texture.
    virtual bool play(const char* name, DXTextureHandler* handler) = 0;
    virtual void stop() = 0;
    // Whether a clip is loaded.
    virtual bool clip_loaded() const = 0;
    // Whether the loaded clip has not yet played to its end.
    virtual bool clip_in_progress() const { return clip_loaded(); }
    // Once a frame from the render core: the clip moves on by the game
    // clock's step and its newest picture goes into the handler's texture.
    virtual void update(double /*game_delta*/) {}
};
