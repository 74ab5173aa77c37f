#pragma once

#include "core/foundation/singleton.h"

// The sky dome's buffers as the render core handles them with its other
// render objects; the dome's code installs it.
class RenderSkyHook : public EngineSingleton<RenderSkyHook> {
public:
    // Makes the dome's buffers when they are not ready; false when they can't be had.
    virtual bool allocate_buffers() = 0;
    virtual void release_buffers() = 0;

protected:
    ~RenderSkyHook() = default;
};
