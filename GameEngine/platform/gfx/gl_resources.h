#pragma once

#include <epoxy/gl.h>

#include <cstdint>

// GL objects of the device's resources, for the OpenGL backend's own sources.
namespace platform {

struct DeviceState;
class BaseTexture;
class BufferResource;
class Surface;

// Makes each resource's GL object when it is first used and fills it from
// the resource's bytes, again whenever a lock has changed them since. Images
// keep their first row first (the top, as in surface bytes).
class GlResources {
public:
    GlResources();
    ~GlResources();
    GlResources(const GlResources&) = delete;
    GlResources& operator=(const GlResources&) = delete;

    // The texture object with its levels current; target is GL_TEXTURE_2D or
    // GL_TEXTURE_CUBE_MAP. 0 when the format has no GL form.
    GLuint texture(BaseTexture& texture, GLenum& target);
    // The buffer object with the bytes written since its last use uploaded.
    GLuint buffer(BufferResource& buffer);
    // Binds, for drawing, the framebuffer of the state's render targets and
    // depth-stencil surface; false when GL finds it incomplete.
    bool bind_targets(const DeviceState& state);
    // Binds, for drawing, a framebuffer with the surface as its only colour
    // (or depth) attachment.
    bool bind_surface(Surface& surface);
};

}  // namespace platform
