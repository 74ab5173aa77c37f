#pragma once

#include <cstddef>
#include <cstdint>

#include "core/render/resources/dx_texture_handler.h"
#include "platform/gfx/gfx_constants.h"

// Textures computed instead of read: the small lookup maps of the materials
// and shaders, and (below this family) the render targets. Each is a handler
// under a fixed name, made with the usage, levels, format and pool it keeps.
class ProcTexMap : public DXTextureHandler {
public:
    explicit ProcTexMap(const char* name);

    int32_t kind() const override { return kKindProcedural; }
    void release_extra() override {}
    int32_t get_format() override { return static_cast<int32_t>(format); }

    // "*** Procedural texture ***", cut to the buffer.
    virtual void describe(char* buffer, size_t size) const;
    virtual void set_format(int32_t new_format) { format = static_cast<platform::Format>(new_format); }
    // The map's value at a texel: out is (r, g, b, a) in 0..1; coordinate is
    // (u, v) at the texel centre for a 2D map, the direction through the texel
    // for a cube; texel_size is one texel at that level. Zero by default.
    virtual void evaluate(float out[4], const float* coordinate, const float* texel_size) const;

    uint32_t mip_levels = 0;  // 0: the full chain
    platform::Format format = platform::kFormatA8R8G8B8;
    platform::Pool pool = platform::kPoolDefault;
    int32_t width_hint = 1;
    int32_t height_hint = 1;
};

// A 2D map: sized from its hints, made through create_texture_with_fallback
// and filled level by level from evaluate.
class Proc2DTexMap : public ProcTexMap {
public:
    using ProcTexMap::ProcTexMap;
    bool allocate() override;
};

// A cube map of edge procedural_texture_size(width_hint), filled face by face.
class ProcCubeTexMap : public ProcTexMap {
public:
    using ProcTexMap::ProcTexMap;
    bool allocate() override;
};

// (0.5, 0.5, 0.5, 1): a mid-grey texel.
class ProcWhiteMap : public Proc2DTexMap {
public:
    ProcWhiteMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// The rim ramp: with a = 1 - u, min(1 - a^3, a^2 + 0.1).
class ProcGhostMap : public Proc2DTexMap {
public:
    ProcGhostMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// The specular-power table: column i is n = i / (width - 1), row v the power
// (v + 1)^7, scaled by 0.9 v^2 + 0.1.
class ProcSpecularNHxKMap : public Proc2DTexMap {
public:
    ProcSpecularNHxKMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// A round spot: 1 at the centre, 0 at and beyond the inscribed circle.
class ProcSpotIntensityMap : public Proc2DTexMap {
public:
    ProcSpotIntensityMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// The distance falloff: 1 - u^2.
class ProcFalloffMap : public Proc2DTexMap {
public:
    ProcFalloffMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// Unit directions encoded as colours: 0.5 d + 0.5 per channel, alpha 1.
class ProcNormalizerTexMap : public ProcCubeTexMap {
public:
    ProcNormalizerTexMap();
    void evaluate(float out[4], const float* coordinate, const float* texel_size) const override;
};

// The smallest power of two not below the hint (at least 1), halved or
// doubled as the active video preset's details level asks.
int32_t procedural_texture_size(int32_t hint);
