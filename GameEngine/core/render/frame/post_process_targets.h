#pragma once

#include <cstdint>

#include "core/foundation/image_buffer.h"
#include "core/render/resources/proc_tex_map.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_resources.h"

class TextureRef;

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

    platform::Surface* color_surface() const { return color_surface_.get(); }
    platform::Surface* depth_surface() const { return depth_surface_.get(); }

    uint32_t clear_color = 0;
    bool use_own_clear_color = false;
    bool dynamic = true;  // usage gets the dynamic bit and the pool becomes default
    bool uses_depth = true;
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
};

// A procedural render target of the post-processing chain: it takes a copy
// of the back buffer or is drawn from other targets. The passes themselves
// (their shaders and quads) belong to the procedural textures; each answers
// false until a target class draws it.
class ProcHDR : public ProcRenderTarget {
public:
    // Sized by the environment; -1 x -1 until then.
    explicit ProcHDR(const char* name) : ProcRenderTarget(name) {
        width = -1;
        height = -1;
    }

    bool allocate() override { return false; }

    virtual bool capture_back_buffer();
    // A Gaussian blur of the source along the offsets; a negative power
    // scales the source up by 2^-power and the offsets down as much.
    virtual bool render_blur(int32_t power, const TextureRef& source, float offset_x, float offset_y,
                             float coefficient);
    virtual bool render_bright(const TextureRef& source);
    virtual bool render_depth_of_field(const TextureRef& sharp, const TextureRef& blurred);
};

// The water mirror's target: the scene reflected in a plane.
class ProcMirror : public ProcRenderTarget {
public:
    explicit ProcMirror(const char* name) : ProcRenderTarget(name) {}

    bool allocate() override { return false; }

    void set_plane(const float normal[3], const float point[3]);
    // False while not allocated; true without drawing when the plane was not
    // set since the last pass.
    virtual bool render();

    float plane_normal[3] = {0.0f, 1.0f, 0.0f};
    float plane_point[3] = {0.0f, 0.0f, 0.0f};
    bool plane_set = false;

protected:
    // The reflected scene into the target.
    virtual bool render_reflection() { return false; }
};

// "procdepth": the scene's depth, at the back buffer's size.
class ProcDepth : public ProcRenderTarget {
public:
    ProcDepth();
    bool allocate() override;
};

// "procsavescreenshot": the save game's screenshot, at the screenshot size.
class ProcScreenShotExport : public ProcRenderTarget {
public:
    ProcScreenShotExport();
    bool allocate() override;

    // The [game] screenshot size; its owner sets it before allocation.
    int32_t screenshot_width = 320;
    int32_t screenshot_height = 240;
};

// "procsavescreenshot0" ... "procsavescreenshot3": a saved game's picture in
// the save list, loaded from the image it was given.
class ProcScreenShotImport : public ProcRenderTarget {
public:
    explicit ProcScreenShotImport(const char* name);

    // Without an image: success without a texture.
    bool allocate() override;
    // Keeps a copy of the image and loads it.
    bool import_image(const ImageBuffer& image) override;

    const ImageBuffer& image() const { return image_; }

private:
    ImageBuffer image_;
};
