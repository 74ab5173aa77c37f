#pragma once

#include <cstdint>

#include "core/render/resources/proc_tex_map.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_resources.h"

namespace platform {
class GfxDevice;
}

// A texture the renderer draws into: a colour texture with, when renderable,
// its level-0 surface and a D24X8 depth texture of the same size.
class ProcRenderTarget : public ProcTexMap {
public:
    explicit ProcRenderTarget(const char* name);
    ~ProcRenderTarget() override;

    // Releases the colour and depth-stencil surfaces and the depth texture.
    void release_extra() override;

    // Makes the texture at the handler's width and height (halving them
    // while creation fails) and, when renderable, its surfaces.
    bool create_target();

    // Makes the target the device's render target 0 (and its depth surface the
    // depth-stencil one when it uses depth), the viewport the whole target
    // (or the area given, which must lie inside it), and clears the viewport
    // (its colour only while clears_color) unless told not to. False when the
    // target is not renderable, there is no device, or a step fails (logged);
    // a failed step leaves the rest undone.
    bool begin_render(const platform::Viewport* area = nullptr, bool clear = true);
    // Ends the device scene and puts back what begin_render replaced.
    bool end_render();

    platform::Surface* color_surface() const { return color_surface_.get(); }
    platform::Surface* depth_surface() const { return depth_surface_.get(); }
    platform::Texture* depth_texture() const { return depth_texture_.get(); }

    uint32_t clear_color = 0;
    bool use_own_clear_color = false;
    // Off for a target whose colour nothing reads: begin_render clears its depth only.
    bool clears_color = true;
    bool dynamic = true;  // usage gets the dynamic bit and the pool becomes default
    bool uses_depth = true;
    // The format of the depth-stencil texture made with the target.
    platform::Format depth_format = platform::kFormatD24X8;
    bool renderable = true;

protected:
    // Logs and answers true for a target that already holds a texture.
    bool refuse_twice() const;

private:
    // The depth texture and the level-0 surfaces of colour and depth.
    bool make_surfaces(platform::GfxDevice& device, platform::Texture& color, uint32_t levels,
                       platform::Pool pool);

    platform::GfxRef<platform::Surface> color_surface_;
    platform::GfxRef<platform::Surface> depth_surface_;
    platform::GfxRef<platform::Texture> depth_texture_;
    // The device's state while drawing into the target.
    platform::GfxRef<platform::Surface> saved_target_;
    platform::GfxRef<platform::Surface> saved_depth_;
    platform::Viewport saved_viewport_;
};
