#pragma once

#include <memory>

#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_records.h"

namespace platform {

class GlContext;

// The OpenGL backend of one device over a current context. Every image lives
// in a framebuffer object with its first row at the top, as the device's
// surface bytes have it; present blits the first back buffer, flipped, into
// the window.
std::shared_ptr<GfxBackend> make_gl_backend(std::shared_ptr<GlContext> context, WindowHandle window);

}  // namespace platform
