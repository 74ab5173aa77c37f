#pragma once

#include <memory>

#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/present_pacer.h"

namespace platform {

class GlContext;

// The OpenGL backend of one device over a current context. Every image lives
// in a framebuffer object with its first row at the top, as the device's
// surface bytes have it; present blits the first back buffer, flipped, into
// the window. Where the context refuses the swap interval the presentation
// interval asks for, presents to the window are paced on the clock to that
// many periods of the display mode's refresh rate.
std::shared_ptr<GfxBackend> make_gl_backend(std::shared_ptr<GlContext> context, WindowHandle window,
                                            PacerClock& clock = steady_pacer_clock());

}  // namespace platform
