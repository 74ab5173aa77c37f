#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

// What the sound code asks of the game around it. The game installs one;
// without it the game is never paused, its window is active, it is not
// quitting, no scene is named and no waypoint is found.
class SoundServices : public EngineSingleton<SoundServices> {
public:
    virtual ~SoundServices() = default;

    // The streaming thread rests while the game is hard-paused or its window
    // is not active.
    virtual bool hard_paused() { return false; }
    virtual bool window_active() { return true; }
    // The game's exit code is 0 or above: it is quitting, and what was not
    // released is reported.
    virtual bool quitting() { return false; }
    // The current scene's name as the saved-game record keeps it (alias tables).
    virtual const char* scene_name() { return ""; }
    // The position of the named waypoint; false when there is none.
    virtual bool find_waypoint(const char* /*name*/, Vector3& /*position*/) { return false; }
};

// The installed services, or defaults that answer as above.
SoundServices& sound_services();
