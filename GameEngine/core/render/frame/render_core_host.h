#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/render/frame/render_view.h"

class CurrentTime;

// What the render core's frame needs of the game above it besides the camera:
// the scene's own passes before drawing and its objects. The game core
// installs itself here and as the camera source.
class RenderCoreHost : public RenderCameraSource, public EngineSingleton<RenderCoreHost> {
public:
    // The scene's pre-render pass.
    virtual void prepare_scene_render(const CurrentTime& time) = 0;
    // The scene's dynamic shadows for the view's camera.
    virtual void render_shadow_splits(const RenderView& view) = 0;
    // Sets the flag in every object of the current scene; nothing without one.
    virtual void mark_scene_objects(uint32_t flag) = 0;
    // Empty without a current scene.
    virtual const char* current_scene_name() = 0;

    using EngineSingleton<RenderCoreHost>::instance;
    using EngineSingleton<RenderCoreHost>::set_instance;
};
