#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/texture_ref.h"
#include "platform/gfx/gfx_records.h"

// How a surface of a model or a particle layer draws: its pass state, its
// device material, its texture and its colour.
class Material : public BatchMaterial {
public:
    Material() = default;
    ~Material() override { texture_ref.release(false); }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // The pass state applied, then the device material into the cache.
    void apply(RenderStateCache& cache, ShaderSet* shaders) override;
    // Equal flags, colour and alpha, and the same texture handlers.
    bool same_texture(const BatchMaterial& other) const override;
    TextureRef& texture() override { return texture_ref; }
    Vector3 color() const override { return diffuse; }
    float alpha() const override { return opacity; }

    uint32_t flags = 0;
    PassState pass;
    platform::Material device_material;
    TextureRef texture_ref;
    Vector3 diffuse = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
};
