#pragma once

#include <cstdint>

#include "core/render/resources/dx_texture_handler.h"

class TextureRef;

// A procedural render target of the post-processing chain: it takes a copy
// of the back buffer or is drawn from other targets. The passes themselves
// (their shaders and quads) belong to the procedural textures; each answers
// false until a target class draws it.
class ProcHDR : public DXTextureHandler {
public:
    explicit ProcHDR(const char* name) : DXTextureHandler(name) {}

    int32_t kind() const override { return kKindProcedural; }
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
class ProcMirror : public DXTextureHandler {
public:
    explicit ProcMirror(const char* name) : DXTextureHandler(name) {}

    int32_t kind() const override { return kKindProcedural; }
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
