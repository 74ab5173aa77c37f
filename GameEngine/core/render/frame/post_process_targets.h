#pragma once

#include <cstdint>

#include "core/foundation/image_buffer.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/proc_tex_map.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"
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

// The shadow splits share one texture (the atlas), two tiles across and two
// down, each tile of the split size: split k lies in tile k, left to right,
// then top to bottom.
constexpr int32_t kShadowAtlasColumns = 2;
constexpr int32_t kShadowAtlasRows = 2;
// Split k's tile of an atlas of the given size, in texels.
platform::Viewport shadow_split_tile(int32_t split, int32_t atlas_width, int32_t atlas_height);

// A shadow split drawn by the caller's caster drawing into its tile of the
// atlas: the split samplers' settings applied again, then the tile cleared
// and the casters drawn between begin_render and end_render, with the colour
// writes off (the receivers read the atlas's depth only) and the colour
// write state put back and sent to the device after them. False when the
// reference holds no target with a texture, there is no device, or drawing
// into it is refused.
bool render_shadow_split(TextureRef& target, int32_t split, bool (*draw_casters)(void* user), void* user);

// A procedural render target of the post-processing chain: it takes a copy
// of the back buffer or is drawn from other targets through a full-screen pass.
class ProcHDR : public ProcRenderTarget {
public:
    // Sized by the environment; -1 x -1 and the back buffer's format until then.
    explicit ProcHDR(const char* name) : ProcRenderTarget(name) {
        width = -1;
        height = -1;
        format = platform::kFormatUnknown;
        uses_depth = false;
    }

    // Refuses a target the environment has not sized.
    bool allocate() override;

    virtual bool capture_back_buffer();
    // A Gaussian blur of the source along the offsets; a negative power
    // scales the source up by 2^-power and the offsets down as much. Weighed
    // by alpha (the depth of field's blur factor), a texel sharper than the
    // pixel's own counts by its factor over the pixel's, so that a sharp
    // foreground adds no colour to the blurred background beside it; the
    // colours come out premultiplied by their weights, and alpha holds the weight.
    virtual bool render_blur(int32_t power, const TextureRef& source, float offset_x, float offset_y,
                             float coefficient, bool weigh_by_alpha = false);
    virtual bool render_bright(const TextureRef& source);
    // With a glow (the bloom), the pass adds it and writes its colours
    // premultiplied by the blur factor, for one item to show both effects.
    virtual bool render_depth_of_field(const TextureRef& sharp, const TextureRef& blurred,
                                       const TextureRef* glow);
};

// The water mirror's target: the scene reflected in a plane.
// "procscreenshot": the last frame as it was shown, taken from the back
// buffer when the texture is allocated and again on request. The camera
// shots' screen blend fades it out over the new shot.
class ProcScreenShot : public ProcHDR {
public:
    ProcScreenShot() : ProcHDR("procscreenshot") {}

    // Sized by the back buffer, then filled from it.
    bool allocate() override;
};

class ProcMirror : public ProcRenderTarget {
public:
    explicit ProcMirror(const char* name) : ProcRenderTarget(name) {
        width = -1;
        height = -1;
        format = platform::kFormatUnknown;
    }

    // Refuses a target the environment has not sized.
    bool allocate() override;

    void set_plane(const float normal[3], const float point[3]);
    // False while not allocated; true without drawing when the plane was not
    // set since the last pass.
    virtual bool render();

    float plane_normal[3] = {0.0f, 1.0f, 0.0f};
    float plane_point[3] = {0.0f, 0.0f, 0.0f};
    bool plane_set = false;

protected:
    // The scene seen from the installed reflection camera, mirrored in the
    // plane, drawn into the target. False when drawing into it is refused.
    virtual bool render_reflection();
};

// A rain map's target: the occluders of a ground area seen from straight
// above, world height as depth. The rain-map code sets its size and area.
class ProcTopView : public ProcRenderTarget {
public:
    explicit ProcTopView(const char* name);

    // The texture at the set size: A8R8G8B8, dynamic, one level.
    bool allocate() override;

    // The ground area drawn: its origin (x, z) and extent, and the value
    // passed on to the occluders with the origin.
    float area_x = 0.0f;
    float area_z = 0.0f;
    float area_width = 1.0f;
    float area_height = 1.0f;
    float area_value = 0.0f;
};

// The top-down orthographic projection of a ground area: screen x =
// 2 (x - area_x) / width, screen y = -2 (z - area_z) / height, depth =
// 0.5 - 0.0005 y. A side of 0 is taken as 1.
Matrix4 top_view_projection(float area_x, float area_z, float width, float height);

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

// The tap tables of the blur and depth-of-field shaders: (u offset, v offset,
// weight) for the Gaussian taps, (u offset, v offset, 0) for the Poisson taps.
struct PassTap {
    float u = 0.0f;
    float v = 0.0f;
    float weight = 0.0f;
};

// What a full-screen pass writes into its pixel shader's tap tables (each only
// when the shader declares it): Gaussian taps of 13 and 5 from the source size,
// steps and coefficient; Poisson taps from the Poisson size and the low size.
struct PassTapPlan {
    float source_width = 0.0f;
    float source_height = 0.0f;
    float step_x = 0.0f;
    float step_y = 0.0f;
    float coefficient = 0.0f;
    float poisson_width = 0.0f;
    float poisson_height = 0.0f;
    float low_width = 0.0f;
    float low_height = 0.0f;
    // 1: the blur weighs each texel by its alpha against the pixel's; 0: plainly.
    float alpha_weight = 0.0f;
};

// `count` taps of a Gaussian along (step_x, step_y) texels of a width x height
// source: the centre, then pairs at +-1, +-3, +-5 ... steps; weights sum to 1.
void gaussian_taps(int32_t count, float width, float height, float step_x, float step_y, float sigma,
                   PassTap* taps);
// The seven Poisson-disc taps scaled by (offset_x / width, offset_y / height).
constexpr int32_t kPoissonTapCount = 7;
void poisson_taps(float width, float height, float offset_x, float offset_y, PassTap* taps);
