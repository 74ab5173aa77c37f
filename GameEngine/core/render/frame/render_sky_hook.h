#pragma once

#include "core/foundation/singleton.h"

// The sky dome as the render core handles it with its other render objects;
// the dome's code installs it.
class RenderSkyHook : public EngineSingleton<RenderSkyHook> {
public:
    // Builds the dome from the start-up settings; false (logged) when none could be built.
    virtual bool initialize() = 0;
    // Makes the dome's buffers when they are not ready; false when they can't be had.
    virtual bool allocate_buffers() = 0;
    virtual void release_buffers() = 0;
    // Releases the buffers and the built dome.
    virtual void release() = 0;
    // True while the render cache keeps the dome's buffers: they are then made
    // by its first draw, not when render data is allocated for a scene.
    virtual bool buffers_cached() const = 0;

protected:
    ~RenderSkyHook() = default;
};
