#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gfx/gfx_constants.h"

// Render and sampler state of the OpenGL backend's draws, for its own sources.
namespace platform {

struct DeviceState;

using SamplerStates = std::array<uint32_t, kSamplerStateLimit>;

// A shadow of the GL state the draws set: each call compares the device's
// states with what GL was last given and sends only the differences.
// Sampler states become sampler objects, one per distinct set, kept.
class GlStateCache {
public:
    GlStateCache();
    ~GlStateCache();
    GlStateCache(const GlStateCache&) = delete;
    GlStateCache& operator=(const GlStateCache&) = delete;

    // Blending, depth, stencil, culling, fill mode, colour masks, scissor,
    // viewport and depth range; clip_planes are the user clip distances the
    // program writes (bit per plane).
    void apply(const DeviceState& state, uint32_t clip_planes);
    // The sampler object of the states on texture unit `unit`; with compare,
    // reads of a depth texture compare with it (less or equal passes).
    void bind_sampler(uint32_t unit, const SamplerStates& states, bool compare = false);
    // resource is the texture resource's id: GL hands a deleted texture's
    // name to the next one made, and unbinds the deleted one.
    void bind_texture(uint32_t unit, GLenum target, GLuint texture, uint64_t resource);
    void use_program(GLuint program);
    // GL state was changed elsewhere: everything is sent again.
    void invalidate();
    // Sampler objects made so far.
    size_t sampler_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
