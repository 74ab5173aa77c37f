#pragma once

#include <cstdint>

#include "core/foundation/image_buffer.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/pass_taps.h"
#include "core/render/frame/proc_render_target.h"

class TextureRef;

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
