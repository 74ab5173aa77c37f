#pragma once

#include "core/foundation/singleton.h"

// The rain maps as the render core handles them with its other render
// objects; the rain maps' owner installs it.
class RenderRainHook : public EngineSingleton<RenderRainHook> {
public:
    virtual bool initialize() = 0;
    // The GPU data of every rain map in use, loading what is missing; false
    // when any failed.
    virtual bool allocate_rain_maps() = 0;
    // The GPU data of every rain map; what is loaded stays.
    virtual void release_rain_maps() = 0;
    // Destroys every rain map.
    virtual void release() = 0;

protected:
    ~RenderRainHook() = default;
};
