#include "platform/gfx/gl_resources.h"

#include "platform/gfx/device_state.h"

namespace platform {

GlResources::GlResources() = default;

GlResources::~GlResources() = default;

GLuint GlResources::texture(BaseTexture&, GLenum& target) {
    target = GL_TEXTURE_2D;
    return 0;
}

GLuint GlResources::buffer(BufferResource&) {
    return 0;
}

bool GlResources::bind_targets(const DeviceState&) {
    return false;
}

bool GlResources::bind_surface(Surface&) {
    return false;
}

}  // namespace platform
